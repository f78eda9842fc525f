// Machine context lifecycle: create, reset to the post-boot state, load a ROM image, install callbacks, destroy.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/audio_stats.h"
#include "core/core_internal.h"
#include "core/multicart.h"
#include "core/trace_hooks.h"
#include "dispatch/dispatch.h"
#include "io_registers.h"
#include "port/extension_port.h"
#include "ppu/ppu.h"
#include "state/persistence.h"

using namespace gb_core;

namespace {

// Whether the program carries a translation at all (the empty one was made from no image).
bool translation_linked() { return zanthor_translation_source.image_size != 0; }

// Whether the linked translation was made from exactly these bytes.
bool translation_made_from(const uint8_t* image, size_t size) {
    // The size check comes first, so an image of the wrong length is turned down without being
    // hashed.
    if (!translation_linked() || size != zanthor_translation_source.image_size) return false;
    uint8_t digest[32];
    dova_sha256(image, size, digest);
    return std::memcmp(digest, zanthor_translation_source.image_sha256, sizeof digest) == 0;
}

// Value initialisation zeroes every field the lambda does not set, so the default model is 0.
const GBConfig kDefaultConfig = [] {
    GBConfig config{};
    config.audio_enabled = 1;
    config.serial_enabled = 1;
    config.reserved_value = 100;
    return config;
}();

constexpr size_t kHeaderDecodeSize = 330;  // up to and including the RAM size byte 0149

// Decides whether gb_context_load_rom tries to restore saved data after allocating external RAM.
// With a type outside this list the RAM simply starts zeroed.
bool is_battery_type(uint8_t type) {
    switch (type) {
        case 0x03: case 0x06: case 0x09: case 0x0D: case 0x0F: case 0x10: case 0x13:
        case 0x1B: case 0x1E: case 0x22: case 0xFF:
            return true;
        default:
            return false;
    }
}

// The RAM code is ignored for types 05 and 06, whose RAM sits inside the controller. For other
// types it picks the size: type 03 with code 03 gives 32768 bytes. An unknown code gives 0, which
// makes gb_context_load_rom allocate nothing.
size_t external_ram_size(uint8_t type, uint8_t ram_code) {
    if (type == 0x05 || type == 0x06) return 512;  // MBC2's built-in 512 x 4 bits
    switch (ram_code) {
        case 0x01: return 2 * 1024;
        case 0x02: return 8 * 1024;
        case 0x03: return 32 * 1024;
        case 0x04: return 128 * 1024;
        case 0x05: return 64 * 1024;
        default: return 0;
    }
}

// Clears both the running and the latched copy of the time and leaves the clock active. It runs on
// create and on each accepted image, but not on reset, so a machine reset keeps the cartridge
// time.
void clear_clock(GBContext* ctx) {
    GBRtcState& rtc = ctx->rtc;
    rtc.s = rtc.m = rtc.h = rtc.dl = rtc.dh = 0;
    rtc.latched_s = rtc.latched_m = rtc.latched_h = rtc.latched_dl = rtc.latched_dh = 0;
    rtc.latch_state = 0;
    rtc.last_time = 0;
    rtc.active = 1;
}

// Title checksum the CGB boot ROM computes for licensed cartridges without CGB support; 0 otherwise.
// Byte 014B lies at offset 331, so the header must hold at least 332 bytes.
uint8_t compatibility_title_checksum(const GBContext* ctx) {
    if (!ctx->rom || ctx->rom_size < 332) return 0;
    const uint8_t* rom = ctx->rom;
    // The old licensee byte 014B must be 01, or 33, which defers to the two-character code at
    // 0144; that code must then read "01".
    const bool licensed = rom[0x14B] == 0x01 || (rom[0x14B] == 0x33 && rom[0x144] == '0' && rom[0x145] == '1');
    if (!licensed) return 0;
    uint8_t sum = 0;
    // Sums the 16 title bytes modulo 256: a running sum of F0 plus a byte of 20 becomes 10.
    for (size_t i = 0x134; i <= 0x143; ++i) sum = static_cast<uint8_t>(sum + rom[i]);
    return sum;
}

// Holds F as one packed byte; gb_context_reset copies it and also spreads it over the separate
// flag fields.
struct PostBootRegisters {
    uint8_t a, f, b, c, d, e, h, l;
    uint16_t div_counter;
};

// Chooses among three register sets: one for machines other than the CGB, or a compatibility value
// above 1; one for a CGB cartridge; and one for compatibility mode 1, which depends on the title.
PostBootRegisters post_boot_registers(const GBContext* ctx) {
    const GBConfig& config = ctx->config;
    if (config.model != GB_MODEL_CGB || config.cgb_compatibility_mode > 1) {
        return {0x01, 0xB0, 0x00, 0x13, 0x00, 0xD8, 0x01, 0x4D, 0xABCC};
    }
    if (config.cgb_compatibility_mode == 0) return {0x11, 0x80, 0x00, 0x00, 0xFF, 0x56, 0x00, 0x0D, 0x0000};
    const uint8_t k = compatibility_title_checksum(ctx);
    // Checksums 43 and 58 leave HL at 991A; any other value, including 0 for an unlicensed
    // cartridge, leaves 007C.
    const bool alternate = k == 0x43 || k == 0x58;
    return {0x11, 0x80, 0x00, k, 0x00, 0x08, static_cast<uint8_t>(alternate ? 0x99 : 0x00),
            static_cast<uint8_t>(alternate ? 0x1A : 0x7C), 0x0000};
}

// Relies on gb_context_reset having zeroed the I/O bytes and set div_counter just before.
// Registers not written here stay zero at this point.
void apply_post_boot_io(GBContext* ctx) {
    uint8_t* io = ctx->io;
    const bool model1 = is_model1(ctx);
    io[GB_IO_P1] = 0xCF;
    io[GB_IO_SC] = model1 ? 0x7F : 0x7E;
    // DIV shows the upper half of the 16-bit counter, so ABCC reads back as AB.
    io[GB_IO_DIV] = static_cast<uint8_t>(ctx->div_counter >> 8);
    io[GB_IO_TAC] = 0xF8;
    io[GB_IO_IF] = 0xE1;
    io[GB_IO_NR10] = 0x80;
    io[GB_IO_NR11] = 0xBF;
    io[GB_IO_NR12] = 0xF3;
    io[GB_IO_NR13] = 0xFF;
    io[GB_IO_NR14] = 0xBF;
    io[GB_IO_NR21] = 0x3F;
    io[GB_IO_NR23] = 0xFF;
    io[GB_IO_NR24] = 0xBF;
    io[GB_IO_NR30] = 0x7F;
    io[GB_IO_NR31] = 0xFF;
    io[GB_IO_NR32] = 0x9F;
    io[GB_IO_NR33] = 0xFF;
    io[GB_IO_NR34] = 0xBF;
    io[GB_IO_NR41] = 0xFF;
    io[GB_IO_NR44] = 0xBF;
    io[GB_IO_NR50] = 0x77;
    io[GB_IO_NR51] = 0xF3;
    io[GB_IO_NR52] = 0xF1;
    io[GB_IO_DMA] = model1 ? 0x00 : 0xFF;
    if (model1) {
        io[GB_IO_KEY1] = 0x7E;
        io[GB_IO_VBK] = 0xFE;
        // FF51 to FF55 are the five HDMA registers; FF in the last one reads as no transfer in
        // progress.
        for (unsigned reg = 0x51; reg <= 0x55; ++reg) io[reg] = 0xFF;
        io[GB_IO_RP] = 0x3E;
        io[GB_IO_BGPI] = 0xC0;
        io[GB_IO_OBPI] = 0xC0;
        io[GB_IO_SVBK] = 0xF8;
    }
}

// Battery RAM first, then the clock record; each load checks its own conditions.
void load_persisted_data(GBContext* ctx) {
    gb_context_try_load_battery_ram(ctx);
    gb_context_try_load_rtc(ctx);
}

// Also serves a half-built context: calloc left the unset pointers null, and freeing null does
// nothing. The data mod is not released here, so gb_context_destroy unloads it beforehand.
void free_memories(GBContext* ctx) {
    std::free(ctx->wram);
    std::free(ctx->vram);
    std::free(ctx->oam);
    std::free(ctx->hram);
    std::free(ctx->io);
    std::free(ctx->eram);
    std::free(ctx->ppu);
    std::free(ctx->held_frame);
    if (ctx->audio) gb_audio_destroy(ctx->audio);
    std::free(ctx->rom);
}

}  // namespace

const GBConfig* zanthor_default_config() { return &kDefaultConfig; }

// The configuration is copied, so the caller's struct need not outlive the call; null selects the
// defaults. Returns null only when the context or one of the five basic memories cannot be
// allocated. PPU, held frame and audio may each be absent in a context that is returned.
GBContext* gb_context_create(const GBConfig* config) {
    auto* ctx = static_cast<GBContext*>(std::calloc(1, sizeof(GBContext)));
    if (!ctx) return nullptr;
    ctx->config = config ? *config : kDefaultConfig;
    // The compatibility byte has meaning only on the CGB model. Clearing it elsewhere keeps later
    // checks from seeing a stale value; gb_context_reset repeats this in case the configuration
    // changed.
    if (ctx->config.model != GB_MODEL_CGB) ctx->config.cgb_compatibility_mode = 0;

    ctx->wram = static_cast<uint8_t*>(std::calloc(WRAM_SIZE, 1));
    ctx->vram = static_cast<uint8_t*>(std::calloc(VRAM_SIZE, 1));
    ctx->oam = static_cast<uint8_t*>(std::calloc(OAM_SIZE, 1));
    ctx->hram = static_cast<uint8_t*>(std::calloc(HRAM_SIZE, 1));
    ctx->io = static_cast<uint8_t*>(std::calloc(IO_SIZE, 1));
    if (!ctx->wram || !ctx->vram || !ctx->oam || !ctx->hram || !ctx->io) {
        gb_context_destroy(ctx);
        return nullptr;
    }
    // Without a PPU record the machine still runs: every PPU path falls back to the stored I/O bytes.
    ctx->ppu = static_cast<GBPPUState*>(std::calloc(1, sizeof(GBPPUState)));
    if (ctx->ppu) ppu_init(ctx->ppu);
    // Without the copy, each frame is converted at the start of VBlank.
    if (ctx->ppu) ctx->held_frame = static_cast<uint16_t*>(std::calloc(PPU_SCREEN_PIXELS, sizeof(uint16_t)));
    // Only the exact value 1 creates audio. Otherwise the pointer stays null, which reset and
    // destroy test before using it.
    if (ctx->config.audio_enabled == 1) {
        ctx->audio = gb_audio_create();
        audio_stats_init();
    }
    clear_clock(ctx);
    // Comes after the PPU and audio exist, because the reset also initialises them.
    gb_context_reset(ctx, true);
    dova_trace_hooks.context_created(ctx);
    return ctx;
}

// Runs at most once per context, since the flag is set before the save is attempted. An explicit
// call therefore turns the later one in gb_context_destroy into a no-op.
void gb_context_save_persistence(GBContext* ctx) {
    if (!ctx || ctx->persistence_saved) return;
    ctx->persistence_saved = 1;
    // Rejected persisted data blocks the automatic save, so the RAM of this session does not
    // overwrite it.
    if (ctx->eram && ctx->callbacks.save_battery_ram && !ctx->persistence_rejected) {
        gb_context_save_ram(ctx);
    } else if (ctx->persistence_rejected) {
        std::fprintf(stderr,
                     "[DOVA] Automatic persistence save suppressed because persisted data was rejected during "
                     "load\n");
    }
}

// The order matters: saving needs the external RAM and the callbacks, and the trace hook receives
// a context whose memories still exist, so both come before free_memories. The context itself goes
// last because it holds the pointers.
void gb_context_destroy(GBContext* ctx) {
    if (!ctx) return;
    dova_port_detach(ctx);
    dova_data_mod_unload(ctx);
    gb_context_save_persistence(ctx);
    dova_trace_hooks.context_destroyed(ctx);
    free_memories(ctx);
    std::free(ctx);
}

// Returns the machine to its start state but keeps the ROM image, the contents of WRAM, VRAM and
// external RAM, and the cartridge time. With post_boot false, the I/O bytes are cleared while the
// CPU registers and div_counter keep their old values.
void gb_context_reset(GBContext* ctx, bool post_boot) {
    if (!ctx) return;
    // A PPU left behind would later run its lag on the reset record.
    dova_sync_lazy_ppu(ctx);
    if (ctx->audio) gb_audio_reset(ctx->audio);
    if (ctx->config.model != GB_MODEL_CGB) ctx->config.cgb_compatibility_mode = 0;

    ctx->ime = ctx->ime_pending = ctx->ime_just_enabled = ctx->halted = ctx->stopped = 0;
    ctx->stop_mode_active = ctx->halt_bug = ctx->single_step = 0;
    ctx->cgb_double_speed = ctx->cgb_system_cycle_remainder = 0;
    ctx->dma = GBOamDmaState{};
    ctx->hdma = GBHdmaState{};
    ctx->deferred_tick_cycles = 0;
    ctx->deferred_tick_active = 0;
    ctx->audio_pending_cycles = 0;
    ctx->audio_cycles_until_sample = 0;
    ctx->audio_segment_div = 0;
    ctx->audio_segment_remainder = 0;
    ctx->audio_segment_double_speed = 0;
    ctx->serial_active = 0;
    ctx->serial_fast_clock = 0;
    ctx->serial_cycles_remaining = 0;
    ctx->rtc_mode = 0;
    ctx->rtc_reg = 0;
    ctx->lcd_off = 0;
    ctx->lcd_transition_stats = GBLcdTransitionStats{};

    ctx->fallback_in_step = 0;
    ctx->continuation_bank = GB_NO_CONTINUATION;
    ctx->last_fallback_bank = 0;
    ctx->last_fallback_address = 0;
    ctx->frame_fallbacks = 0;
    ctx->dispatch_fallbacks = 0;
    ctx->frame_first_fallback_bank = 0;
    ctx->frame_first_fallback_address = 0;
    ctx->frame_last_fallback_bank = 0;
    ctx->frame_last_fallback_address = 0;
    ctx->interpreter_entries = 0;
    ctx->interpreter_instructions = 0;
    ctx->interpreter_cycles = 0;
    ctx->frame_interpreter_instructions = 0;
    ctx->frame_interpreter_cycles = 0;
    ctx->coverage_gap = GBCoverageGap{};
    std::memset(ctx->interpreter_hotspots, 0, sizeof ctx->interpreter_hotspots);
    ctx->interpreter_hotspots_sorted = 0;
    std::memset(ctx->fallback_sites, 0, sizeof ctx->fallback_sites);
    ctx->fallback_site_count = 0;
    ctx->fallback_sites_dropped = 0;
    ctx->completed_frames = 0;
    std::memset(ctx->perf_counters, 0, sizeof ctx->perf_counters);
    ctx->last_joypad = 0xFF;

    ctx->ram_enabled = 0;
    ctx->mbc_mode = 0;
    // The switchable ROM window starts at bank 1, as bank 0 is already mapped below it. The map is
    // refreshed only after all bank fields are set.
    ctx->rom_bank_low = 1;
    ctx->rom_bank_upper = 0;
    ctx->rom_bank = 1;
    ctx->ram_bank = 0;
    ctx->wram_bank = 1;
    ctx->vram_bank = 0;
    gb_refresh_rom_map(ctx);

    std::memset(ctx->io, 0, IO_SIZE);
    if (post_boot) {
        const PostBootRegisters regs = post_boot_registers(ctx);
        ctx->sp = 0xFFFE;
        ctx->pc = 0x0100;
        ctx->a = regs.a;
        ctx->f = regs.f;
        ctx->b = regs.b;
        ctx->c = regs.c;
        ctx->d = regs.d;
        ctx->e = regs.e;
        ctx->h = regs.h;
        ctx->l = regs.l;
        // Z is set and N clear in every post-boot set, so both are constants. H and C differ: F =
        // B0 gives 1 and 1, F = 80 gives 0 and 0.
        ctx->f_z = 1;
        ctx->f_n = 0;
        ctx->f_h = (regs.f >> 5) & 1;
        ctx->f_c = (regs.f >> 4) & 1;
        ctx->div_counter = regs.div_counter;
        apply_post_boot_io(ctx);
    }
    // Follows the I/O setup because ppu_reset receives the whole context, including those bytes.
    if (ctx->ppu) ppu_reset(ctx->ppu, ctx);
    dova_ppu_dot_by_dot_refresh(ctx);  // the reference switch may have changed
}

// The old image is dropped before the new one is judged, so a failed load leaves the context
// without a ROM.
bool gb_context_load_rom(GBContext* ctx, const uint8_t* image, size_t size) {
    if (!ctx) return false;
    // A mod is verified against one exact ROM, so it cannot outlive the image it was loaded for.
    dova_data_mod_unload(ctx);
    std::free(ctx->rom);
    ctx->rom = nullptr;
    ctx->rom_size = 0;
    ctx->translation_applies = 0;
    gb_refresh_rom_map(ctx);
    // A null image of size 0 passes and works as an eject: the result is an empty ROM and a return
    // of true.
    if (!image && size != 0) return false;
    // One spare byte so that an empty image still has a (zero-length) copy.
    ctx->rom = static_cast<uint8_t*>(std::malloc(size + 1));
    if (!ctx->rom) return false;
    if (size) std::memcpy(ctx->rom, image, size);
    ctx->rom_size = size;
    // Judged on the image as loaded: a data mod changes bytes only as the bus reads them, later.
    ctx->translation_applies = translation_made_from(ctx->rom, size) ? 1 : 0;
    gb_refresh_rom_map(ctx);
    clear_clock(ctx);
    if (size < kHeaderDecodeSize) return true;

    ctx->mbc_type = ctx->rom[0x147];
    ctx->mbc1_multicart = gb_is_mbc1_multicart(ctx->rom, size) ? 1 : 0;
    // Refreshed again because the controller type and the multicart flag have only now been read
    // from the header.
    gb_refresh_rom_map(ctx);

    const size_t ram_size = external_ram_size(ctx->mbc_type, ctx->rom[0x149]);
    std::free(ctx->eram);
    ctx->eram = nullptr;
    ctx->eram_size = 0;
    if (ram_size == 0) return true;
    ctx->eram = static_cast<uint8_t*>(std::calloc(ram_size, 1));
    // A failed RAM allocation does not fail the load: the cartridge runs with eram null and
    // eram_size 0, and the automatic save later skips it.
    if (!ctx->eram) {
        std::fprintf(stderr, "[DOVA] Failed to allocate %zu bytes for External RAM\n", ram_size);
        return true;
    }
    ctx->eram_size = ram_size;
    std::printf("[DOVA] Allocated %zu bytes for External RAM\n", ram_size);
    if (is_battery_type(ctx->mbc_type)) load_persisted_data(ctx);
    return true;
}

// Hashes the given bytes, so it can judge an image before it is loaded. With no translation linked
// the answer is false, as there is nothing to mismatch.
bool gb_image_untranslated(const uint8_t* image, size_t size) {
    return translation_linked() && !translation_made_from(image, size);
}

// Uses the verdict stored by gb_context_load_rom instead of hashing again, so it is cheap to call
// repeatedly.
bool gb_context_image_untranslated(const GBContext* ctx) {
    return ctx && translation_linked() && !ctx->translation_applies;
}

// Persisted data is loaded only when a battery loader appears where there was none. This covers a
// ROM loaded before the callbacks; replacing one loader with another does not overwrite RAM the
// game has already changed.
void gb_set_platform_callbacks(GBContext* ctx, const GBPlatformCallbacks* callbacks) {
    if (!ctx || !callbacks) return;
    const bool had_loader = ctx->callbacks.load_battery_ram != nullptr;
    ctx->callbacks = *callbacks;
    if (!had_loader && ctx->callbacks.load_battery_ram) load_persisted_data(ctx);
}
