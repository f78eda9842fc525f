// Placeholder definitions so that every module links while the core is filled in.
#include <cstdlib>
#include <cstring>

#include "core/gb_core.h"

namespace {
// Fields not named in the lambda are zero through value initialisation.
const GBConfig kDefaultConfig = [] {
    GBConfig config{};
    config.audio_enabled = 1;
    config.serial_enabled = 1;
    config.reserved_value = 100;
    return config;
}();
}  // namespace

const GBConfig* zanthor_default_config() { return &kDefaultConfig; }

// Builds only the context and its five zeroed memories; the PPU and audio pointers stay null from
// calloc. The configuration is copied as given, or taken from the defaults when null.
GBContext* gb_context_create(const GBConfig* config) {
    auto* ctx = static_cast<GBContext*>(std::calloc(1, sizeof(GBContext)));
    if (!ctx) return nullptr;
    ctx->config = config ? *config : kDefaultConfig;
    ctx->wram = static_cast<uint8_t*>(std::calloc(0x8000, 1));
    ctx->vram = static_cast<uint8_t*>(std::calloc(0x4000, 1));
    ctx->oam = static_cast<uint8_t*>(std::calloc(160, 1));
    ctx->hram = static_cast<uint8_t*>(std::calloc(127, 1));
    ctx->io = static_cast<uint8_t*>(std::calloc(129, 1));
    // Destroying a partly allocated context works because calloc left the missing pointers null.
    if (!ctx->wram || !ctx->vram || !ctx->oam || !ctx->hram || !ctx->io) {
        gb_context_destroy(ctx);
        return nullptr;
    }
    // WRAM bank 1 is the power-on choice for the switchable half; bank 0 is the fixed half.
    ctx->wram_bank = 1;
    return ctx;
}
// Frees the members before the context that holds their pointers. Nothing is saved first.
void gb_context_destroy(GBContext* ctx) {
    if (!ctx) return;
    std::free(ctx->wram);
    std::free(ctx->vram);
    std::free(ctx->oam);
    std::free(ctx->hram);
    std::free(ctx->io);
    std::free(ctx->eram);
    std::free(ctx->rom);
    std::free(ctx);
}
void gb_context_reset(GBContext*, bool) {}
bool gb_context_load_rom(GBContext* ctx, const uint8_t* image, size_t size) {
    // Checked before the old ROM is freed, so a null image leaves the current one in place.
    if (!ctx || !image) return false;
    std::free(ctx->rom);
    // Asks for at least one byte because malloc(0) may return null, which would look like a failed
    // allocation.
    ctx->rom = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!ctx->rom) return false;
    std::memcpy(ctx->rom, image, size);
    ctx->rom_size = size;
    return true;
}
void gb_set_platform_callbacks(GBContext* ctx, const GBPlatformCallbacks* callbacks) {
    if (ctx && callbacks) ctx->callbacks = *callbacks;
}

uint8_t gb_read8(GBContext* ctx, uint16_t address) { return dova_read8_impl(ctx, address, true); }
void gb_write8(GBContext* ctx, uint16_t address, uint8_t value) { dova_write8_impl(ctx, address, value, true); }
uint8_t dova_read8_impl(GBContext*, uint16_t, bool) { return 0xFF; }
void dova_write8_impl(GBContext*, uint16_t, uint8_t, bool) {}
// Little-endian: the low byte comes from the lower address. The cast wraps the second address, so
// a read at FFFF takes its high byte from 0000.
uint16_t gb_read16(GBContext* ctx, uint16_t address) {
    return static_cast<uint16_t>(gb_read8(ctx, address) | (gb_read8(ctx, static_cast<uint16_t>(address + 1)) << 8));
}
// Writes the low byte first: 1234 at C000 stores 34 there, then 12 at C001.
void gb_write16(GBContext* ctx, uint16_t address, uint16_t value) {
    gb_write8(ctx, address, static_cast<uint8_t>(value));
    gb_write8(ctx, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}
uint16_t gb_resolve_rom_bank(const GBContext*, uint16_t) { return 0; }
// Returns false without writing the output offset, so a caller must not read it.
bool gb_resolve_rom_offset(const GBContext*, uint16_t, uint64_t*) { return false; }
uint8_t gb_direct_read_dma_source(GBContext*, uint16_t) { return 0xFF; }
bool gb_oam_dma_blocks_cpu_addr(const GBContext*, uint16_t) { return false; }
bool gb_ppu_blocks_cpu_oam_write(const GBContext*) { return false; }

void gb_tick(GBContext* ctx, uint32_t cycles) { gb_add_cycles(ctx, cycles); }
// Advances three counters together. gb_reset_frame clears only frame_cycles, so the other two keep
// running across frames.
void gb_add_cycles(GBContext* ctx, uint32_t n) {
    ctx->cycles += n;
    ctx->total_cycles += n;
    ctx->frame_cycles += n;
}
void gb_sync(GBContext*) {}
void dova_audio_sync(GBContext*) {}
void gb_dma_tick(GBContext*, uint32_t) {}
void gb_dma_advance_active(GBContext*, uint32_t) {}
void gb_dma_request(GBContext*, uint8_t) {}
void gb_serial_tick(GBContext*, uint32_t) {}
void gb_serial_write_control(GBContext*, uint8_t) {}
void gb_timer_tick(GBContext*, uint32_t) {}
void gb_timer_tick_scalar(GBContext*, uint32_t) {}
void gb_timer_write_div(GBContext*) {}
void gb_timer_write_tac(GBContext*, uint8_t) {}
// Gives the DIV counter bit whose falling edge clocks TIMA. TAC 05 has low bits 1 and selects
// 0008; bit 3 falls once every 16 cycles. The enable bit is masked off and does not affect the
// result.
uint16_t gb_timer_mask(uint8_t tac) {
    static const uint16_t masks[4] = {0x0200, 0x0008, 0x0020, 0x0080};
    return masks[tac & 3];
}
void gb_hdma_start(GBContext*, uint8_t) {}
void gb_hdma_copy_block(GBContext*) {}
void dova_hdma_hblank(GBContext*) {}
uint8_t gb_hdma_status_read(GBContext*) { return 0xFF; }
void gb_hdma_refresh_registers(GBContext*) {}

// Reports zero cycles and executes nothing, so a loop that waits for cycles to add up would not
// end.
uint32_t gb_run_cycles(GBContext*, uint32_t) { return 0; }
uint32_t gb_step(GBContext*) { return 0; }
uint32_t gb_debug_step(GBContext*, bool) { return 0; }
void gb_handle_interrupts(GBContext*) {}
// The PC moves past the instruction before time advances, so execution can resume at next_pc.
void dova_execute_halt(GBContext* ctx, uint16_t next_pc, uint32_t cycles) {
    ctx->pc = next_pc;
    ctx->halted = 1;
    gb_tick(ctx, cycles);
}
void gb_stop(GBContext* ctx) {
    if (ctx) ctx->stopped = 1;
}
bool gb_stop_should_resume(GBContext*) { return false; }
void gb_reset_frame(GBContext* ctx) {
    ctx->frame_done = 0;
    ctx->frame_cycles = 0;
}
// There is no picture here, so callers must accept null.
const uint32_t* gb_get_framebuffer(GBContext*) { return nullptr; }
// Samples are dropped when no audio callback is installed.
void gb_audio_callback(GBContext* ctx, int16_t left, int16_t right) {
    if (ctx && ctx->callbacks.audio_sample) ctx->callbacks.audio_sample(ctx, left, right);
}

bool dova_dmg_accessed_oam_row(GBContext*, size_t*) { return false; }
void dova_trigger_oam_bug_write(GBContext*, uint16_t) {}
void dova_trigger_oam_bug_read(GBContext*, uint16_t) {}
