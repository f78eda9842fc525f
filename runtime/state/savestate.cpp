// Save-state files: writing through a staged replacement, reading into scratch buffers that are checked whole
// before anything of the running machine changes.
#include "state/savestate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "apu/apu.h"
#include "core/gb_core.h"
#include "ppu/ppu.h"
#include "state/staged_file.h"

static_assert(sizeof(GBPPUState) == GB_SAVESTATE_PPU_SIZE, "the PPU block is the record as held in memory");

namespace {

// Starting value of the ROM identity hash; files load only where the same value is used.
constexpr uint64_t kRomHashSeed = 0x6A09E667F3BCC908ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr const char* kStageSuffix = ".tmp-v1";

bool has_required_memories(const GBContext* ctx) {
    return ctx && ctx->rom && ctx->rom_size != 0 && ctx->wram && ctx->vram && ctx->oam && ctx->hram && ctx->io;
}

bool flag(uint8_t value) { return value <= 1; }

bool terminated(const char* text, size_t capacity) { return memchr(text, 0, capacity) != nullptr; }

std::unique_ptr<uint8_t[]> allocate(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size ? size : 1]);
}

}  // namespace

uint64_t dova_savestate_rom_hash(const GBContext* ctx) {
    if (!ctx || !ctx->rom) return 0;
    uint64_t hash = kRomHashSeed;
    for (uint64_t i = 0; i < ctx->rom_size; ++i) {
        hash ^= ctx->rom[i];
        hash *= kFnvPrime;
    }
    return hash;
}

void dova_capture_core_state(const GBContext* ctx, GBCoreState* out) {
    memset(out, 0, sizeof *out);
    out->f = ctx->f;
    out->a = ctx->a;
    out->c = ctx->c;
    out->b = ctx->b;
    out->e = ctx->e;
    out->d = ctx->d;
    out->l = ctx->l;
    out->h = ctx->h;
    out->sp = ctx->sp;
    out->pc = ctx->pc;
    out->f_z = ctx->f_z;
    out->f_n = ctx->f_n;
    out->f_h = ctx->f_h;
    out->f_c = ctx->f_c;
    out->ime = ctx->ime;
    out->ime_pending = ctx->ime_pending;
    out->halted = ctx->halted;
    out->stopped = ctx->stopped;
    out->stop_mode_active = ctx->stop_mode_active;
    out->halt_bug = ctx->halt_bug;
    out->single_step = ctx->single_step;
    out->cgb_double_speed = ctx->cgb_double_speed;
    out->cgb_system_cycle_remainder = ctx->cgb_system_cycle_remainder;
    out->config = ctx->config;
    memcpy(out->save_id, ctx->save_id, sizeof out->save_id);
    out->save_id[sizeof out->save_id - 1] = '\0';
    out->rom_bank = ctx->rom_bank;
    out->ram_bank = ctx->ram_bank;
    out->wram_bank = ctx->wram_bank;
    out->vram_bank = ctx->vram_bank;
    out->mbc_type = ctx->mbc_type;
    out->ram_enabled = ctx->ram_enabled;
    out->mbc_mode = ctx->mbc_mode;
    out->rom_bank_low = ctx->rom_bank_low;
    out->rom_bank_upper = ctx->rom_bank_upper;
    out->mbc1_multicart = ctx->mbc1_multicart;
    out->rtc_mode = ctx->rtc_mode;
    out->rtc_reg = ctx->rtc_reg;
    out->last_joypad = ctx->last_joypad;
    out->fallback_in_step = ctx->fallback_in_step;
    out->last_fallback_bank = ctx->last_fallback_bank;
    out->coverage_gap_flag = ctx->coverage_gap.flag;
    out->coverage_gap_opcode = ctx->coverage_gap.opcode;
    out->coverage_gap_bank = ctx->coverage_gap.bank;
    out->frame_first_fallback_bank = ctx->frame_first_fallback_bank;
    out->frame_last_fallback_bank = ctx->frame_last_fallback_bank;
    out->last_fallback_address = ctx->last_fallback_address;
    out->frame_first_fallback_address = ctx->frame_first_fallback_address;
    out->frame_last_fallback_address = ctx->frame_last_fallback_address;
    out->div_counter = ctx->div_counter;
    out->tima_reload_delay = ctx->tima_reload_delay;
    out->dma_active = ctx->dma.active;
    out->dma_start_pending = ctx->dma.start_pending;
    out->dma_source_high = ctx->dma.source_high;
    out->dma_active_source_high = ctx->dma.active_source_high;
    out->dma_progress = ctx->dma.progress;
    out->dma_cycles_remaining = ctx->dma.cycles_remaining;
    out->dma_start_delay = ctx->dma.start_delay;
    out->hdma_source = ctx->hdma.source;
    out->hdma_dest = ctx->hdma.dest;
    out->hdma_blocks_remaining = ctx->hdma.blocks_remaining;
    out->hdma_active = ctx->hdma.active;
    out->hdma_hblank_mode = ctx->hdma.hblank_mode;
    out->deferred_tick_cycles = ctx->deferred_tick_cycles;
    out->deferred_tick_active = ctx->deferred_tick_active;
    out->serial_active = ctx->serial_active;
    out->serial_fast_clock = ctx->serial_fast_clock;
    out->serial_cycles_remaining = ctx->serial_cycles_remaining;
    out->rtc_s = ctx->rtc.s;
    out->rtc_m = ctx->rtc.m;
    out->rtc_h = ctx->rtc.h;
    out->rtc_dl = ctx->rtc.dl;
    out->rtc_dh = ctx->rtc.dh;
    out->rtc_latched_s = ctx->rtc.latched_s;
    out->rtc_latched_m = ctx->rtc.latched_m;
    out->rtc_latched_h = ctx->rtc.latched_h;
    out->rtc_latched_dl = ctx->rtc.latched_dl;
    out->rtc_latched_dh = ctx->rtc.latched_dh;
    out->rtc_latch_state = ctx->rtc.latch_state;
    out->rtc_last_time = ctx->rtc.last_time;
    out->rtc_active = ctx->rtc.active;
    out->cycles = ctx->cycles;
    out->total_cycles = ctx->total_cycles;
    out->frame_cycles = ctx->frame_cycles;
    out->last_sync_cycles = ctx->last_sync_cycles;
    out->run_budget_cycles = ctx->run_budget_cycles;
    out->run_budget_start = ctx->run_budget_start;
    out->frame_done = ctx->frame_done;
    out->lcd_off = ctx->lcd_off;
    const GBLcdTransitionStats& lcd = ctx->lcd_transition_stats;
    out->lcd_off_start_cycles = lcd.lcd_off_start_cycles;
    out->lcd_off_start_frame_cycles = lcd.lcd_off_start_frame_cycles;
    out->frame_lcd_off_cycles = lcd.frame_lcd_off_cycles;
    out->frame_lcd_transitions = lcd.frame_lcd_transitions;
    out->frame_lcd_spans = lcd.frame_lcd_spans;
    out->last_lcd_off_span = lcd.last_lcd_off_span;
    out->total_lcd_off_cycles = lcd.total_lcd_off_cycles;
    out->total_lcd_transitions = lcd.total_lcd_transitions;
    out->total_lcd_spans = lcd.total_lcd_spans;
    out->frame_fallbacks = ctx->frame_fallbacks;
    out->dispatch_fallbacks = ctx->dispatch_fallbacks;
    out->interpreter_entries = ctx->interpreter_entries;
    out->interpreter_instructions = ctx->interpreter_instructions;
    out->interpreter_cycles = ctx->interpreter_cycles;
    out->frame_interpreter_instructions = ctx->frame_interpreter_instructions;
    out->frame_interpreter_cycles = ctx->frame_interpreter_cycles;
    out->coverage_gap_address = ctx->coverage_gap.address;
    memcpy(out->interpreter_hotspots, ctx->interpreter_hotspots, sizeof out->interpreter_hotspots);
    out->completed_frames = ctx->completed_frames;
}

void dova_restore_core_state(GBContext* ctx, const GBCoreState* in) {
    ctx->f = in->f;
    ctx->a = in->a;
    ctx->c = in->c;
    ctx->b = in->b;
    ctx->e = in->e;
    ctx->d = in->d;
    ctx->l = in->l;
    ctx->h = in->h;
    ctx->sp = in->sp;
    ctx->pc = in->pc;
    ctx->f_z = in->f_z;
    ctx->f_n = in->f_n;
    ctx->f_h = in->f_h;
    ctx->f_c = in->f_c;
    ctx->ime = in->ime;
    ctx->ime_pending = in->ime_pending;
    ctx->ime_just_enabled = 0;
    ctx->halted = in->halted;
    ctx->stopped = in->stopped;
    ctx->stop_mode_active = in->stop_mode_active;
    ctx->halt_bug = in->halt_bug;
    ctx->single_step = in->single_step;
    ctx->cgb_double_speed = in->cgb_double_speed;
    ctx->cgb_system_cycle_remainder = in->cgb_system_cycle_remainder;
    ctx->config = in->config;
    memcpy(ctx->save_id, in->save_id, sizeof ctx->save_id);
    ctx->save_id[sizeof ctx->save_id - 1] = '\0';
    ctx->rom_bank = in->rom_bank;
    ctx->ram_bank = in->ram_bank;
    ctx->wram_bank = in->wram_bank;
    ctx->vram_bank = in->vram_bank;
    ctx->mbc_type = in->mbc_type;
    ctx->ram_enabled = in->ram_enabled;
    ctx->mbc_mode = in->mbc_mode;
    ctx->rom_bank_low = in->rom_bank_low;
    ctx->rom_bank_upper = in->rom_bank_upper;
    ctx->mbc1_multicart = in->mbc1_multicart;
    ctx->rtc_mode = in->rtc_mode;
    ctx->rtc_reg = in->rtc_reg;
    ctx->last_joypad = in->last_joypad;
    ctx->fallback_in_step = in->fallback_in_step;
    ctx->last_fallback_bank = in->last_fallback_bank;
    ctx->coverage_gap.flag = in->coverage_gap_flag;
    ctx->coverage_gap.opcode = in->coverage_gap_opcode;
    ctx->coverage_gap.bank = in->coverage_gap_bank;
    ctx->frame_first_fallback_bank = in->frame_first_fallback_bank;
    ctx->frame_last_fallback_bank = in->frame_last_fallback_bank;
    ctx->last_fallback_address = in->last_fallback_address;
    ctx->frame_first_fallback_address = in->frame_first_fallback_address;
    ctx->frame_last_fallback_address = in->frame_last_fallback_address;
    ctx->div_counter = in->div_counter;
    ctx->tima_reload_delay = in->tima_reload_delay;
    ctx->dma.active = in->dma_active;
    ctx->dma.start_pending = in->dma_start_pending;
    ctx->dma.source_high = in->dma_source_high;
    ctx->dma.active_source_high = in->dma_active_source_high;
    ctx->dma.progress = in->dma_progress;
    ctx->dma.cycles_remaining = in->dma_cycles_remaining;
    ctx->dma.start_delay = in->dma_start_delay;
    ctx->hdma.source = in->hdma_source;
    ctx->hdma.dest = in->hdma_dest;
    ctx->hdma.blocks_remaining = in->hdma_blocks_remaining;
    ctx->hdma.active = in->hdma_active;
    ctx->hdma.hblank_mode = in->hdma_hblank_mode;
    ctx->deferred_tick_cycles = in->deferred_tick_cycles;
    ctx->deferred_tick_active = in->deferred_tick_active;
    ctx->serial_active = in->serial_active;
    ctx->serial_fast_clock = in->serial_fast_clock;
    ctx->serial_cycles_remaining = in->serial_cycles_remaining;
    ctx->rtc.s = in->rtc_s;
    ctx->rtc.m = in->rtc_m;
    ctx->rtc.h = in->rtc_h;
    ctx->rtc.dl = in->rtc_dl;
    ctx->rtc.dh = in->rtc_dh;
    ctx->rtc.latched_s = in->rtc_latched_s;
    ctx->rtc.latched_m = in->rtc_latched_m;
    ctx->rtc.latched_h = in->rtc_latched_h;
    ctx->rtc.latched_dl = in->rtc_latched_dl;
    ctx->rtc.latched_dh = in->rtc_latched_dh;
    ctx->rtc.latch_state = in->rtc_latch_state;
    ctx->rtc.last_time = in->rtc_last_time;
    ctx->rtc.active = in->rtc_active;
    ctx->cycles = in->cycles;
    ctx->total_cycles = in->total_cycles;
    ctx->frame_cycles = in->frame_cycles;
    ctx->last_sync_cycles = in->last_sync_cycles;
    ctx->ppu_quiet_cycles = 0;
    ctx->tick_room = 0;
    ctx->run_budget_cycles = in->run_budget_cycles;
    ctx->run_budget_start = in->run_budget_start;
    ctx->frame_done = in->frame_done;
    ctx->lcd_off = in->lcd_off;
    GBLcdTransitionStats& lcd = ctx->lcd_transition_stats;
    lcd.lcd_off_start_cycles = in->lcd_off_start_cycles;
    lcd.lcd_off_start_frame_cycles = in->lcd_off_start_frame_cycles;
    lcd.frame_lcd_off_cycles = in->frame_lcd_off_cycles;
    lcd.frame_lcd_transitions = in->frame_lcd_transitions;
    lcd.frame_lcd_spans = in->frame_lcd_spans;
    lcd.last_lcd_off_span = in->last_lcd_off_span;
    lcd.total_lcd_off_cycles = in->total_lcd_off_cycles;
    lcd.total_lcd_transitions = in->total_lcd_transitions;
    lcd.total_lcd_spans = in->total_lcd_spans;
    ctx->frame_fallbacks = in->frame_fallbacks;
    ctx->dispatch_fallbacks = in->dispatch_fallbacks;
    ctx->interpreter_entries = in->interpreter_entries;
    ctx->interpreter_instructions = in->interpreter_instructions;
    ctx->interpreter_cycles = in->interpreter_cycles;
    ctx->frame_interpreter_instructions = in->frame_interpreter_instructions;
    ctx->frame_interpreter_cycles = in->frame_interpreter_cycles;
    ctx->coverage_gap.address = in->coverage_gap_address;
    memcpy(ctx->interpreter_hotspots, in->interpreter_hotspots, sizeof ctx->interpreter_hotspots);
    ctx->interpreter_hotspots_sorted = 0;
    ctx->completed_frames = in->completed_frames;
    gb_refresh_rom_map(ctx);
}

bool dova_validate_core_state(const GBContext* ctx, const GBCoreState* in) {
    if (!ctx || !in) return false;
    const uint8_t flags[] = {
        in->f_z, in->f_n, in->f_h, in->f_c, in->ime, in->ime_pending, in->halted, in->stopped,
        in->stop_mode_active, in->halt_bug, in->single_step, in->cgb_double_speed, in->cgb_system_cycle_remainder,
        in->ram_enabled, in->mbc_mode, in->rtc_mode, in->fallback_in_step, in->coverage_gap_flag,
        in->dma_active, in->dma_start_pending, in->hdma_active, in->hdma_hblank_mode, in->deferred_tick_active,
        in->serial_active, in->serial_fast_clock, in->rtc_latch_state, in->rtc_active, in->frame_done,
        in->lcd_off};
    for (uint8_t value : flags)
        if (!flag(value)) return false;

    // Text fields end inside their buffers.
    if (!terminated(in->save_id, sizeof in->save_id) ||
        !terminated(in->config.host_configuration.policy_id, sizeof in->config.host_configuration.policy_id) ||
        !terminated(in->config.host_configuration.sha256, sizeof in->config.host_configuration.sha256))
        return false;

    // The cartridge controller is a property of the ROM, which the header check proved identical.
    if (in->mbc_type != ctx->mbc_type || in->mbc1_multicart != ctx->mbc1_multicart) return false;

    // Bank registers: WRAM D000-DFFF and VRAM are indexed by these without further checks.
    if (in->wram_bank < 1 || in->wram_bank > 7 || in->vram_bank > 1) return false;
    // ROM banks resolve modulo the bank count, except that plain cartridges keep a 5-bit register.
    const uint64_t rom_banks = ctx->rom_size / 0x4000;
    if (in->rom_bank >= (rom_banks > 32 ? rom_banks : 32)) return false;
    if (in->ram_bank > 0x0F || in->rom_bank_upper > 3) return false;
    if (in->rtc_reg != 0 && (in->rtc_reg < 0x08 || in->rtc_reg > 0x0C)) return false;

    // OAM DMA: progress indexes OAM (160 bytes); a transfer lasts 640 cycles after an 8-cycle start delay.
    if (in->dma_progress > 160 || in->dma_cycles_remaining > 640 || in->dma_start_delay > 8) return false;
    // HDMA: at most 128 blocks; the destination stays in 8000-A000 once a transfer was set up.
    if (in->hdma_blocks_remaining > 128) return false;
    if (in->hdma_dest != 0 && (in->hdma_dest < 0x8000 || in->hdma_dest > 0xA000)) return false;
    // Serial: 4,096 cycles per byte at the slow clock.
    if (in->serial_cycles_remaining > 4096) return false;
    // TIMA overflow state machine: idle, 4..1 before the reload, 84..81 after it.
    const uint8_t t = in->tima_reload_delay;
    if (!(t <= 4 || (t >= 81 && t <= 84))) return false;

    // Cartridge clock: the bus stores seconds and minutes modulo 60 and hours modulo 24.
    if (in->rtc_s >= 60 || in->rtc_m >= 60 || in->rtc_h >= 24 || in->rtc_latched_s >= 60 ||
        in->rtc_latched_m >= 60 || in->rtc_latched_h >= 24 || in->rtc_last_time > 0x3FFFFF)
        return false;

    // The PPU catch-up runs over cycles - last_sync_cycles: the core syncs at least every 1,024 cycles, so a
    // gap beyond a frame (or one that wraps) is no machine's, and would run the PPU for billions of dots.
    if (static_cast<uint32_t>(in->cycles - in->last_sync_cycles) > 70224u) return false;
    // The re-entry guard of the HBlank DMA stall is only set inside a catch-up, never between instructions.
    if (in->deferred_tick_active != 0) return false;

    for (const GBInterpreterHotspot& spot : in->interpreter_hotspots)
        if (!flag(spot.used)) return false;
    return true;
}

bool gb_context_save_state_file(GBContext* ctx, const char* path) {
    if (!has_required_memories(ctx) || !path || !path[0]) return false;
    if (ctx->rom_size > UINT32_MAX || ctx->eram_size > UINT32_MAX) return false;

    dova_audio_sync(ctx);
    dova_sync_lazy_ppu(ctx);

    DovaStagedFile staged;
    if (!dova_staged_open(&staged, path, kStageSuffix)) {
        fprintf(stderr, "[DOVA] Savestate stage '%s': %s\n", staged.stage_path.c_str(), strerror(staged.error));
        fprintf(stderr, "[DOVA] Failed to open savestate for writing: %s\n", path);
        return false;
    }

    GBSaveStateHeader header{};
    header.magic = GB_SAVESTATE_MAGIC;
    header.version = GB_SAVESTATE_VERSION;
    header.rom_hash = dova_savestate_rom_hash(ctx);
    header.rom_size = static_cast<uint32_t>(ctx->rom_size);
    header.eram_size = static_cast<uint32_t>(ctx->eram_size);
    header.wram_size = GB_SAVESTATE_WRAM_SIZE;
    header.vram_size = GB_SAVESTATE_VRAM_SIZE;
    header.oam_size = GB_SAVESTATE_OAM_SIZE;
    header.hram_size = GB_SAVESTATE_HRAM_SIZE;
    header.io_size = GB_SAVESTATE_IO_SIZE;
    header.ppu_size = ctx->ppu ? static_cast<uint32_t>(GB_SAVESTATE_PPU_SIZE) : 0u;
    header.apu_size = ctx->audio ? static_cast<uint32_t>(gb_audio_state_size()) : 0;

    auto core = std::make_unique<GBCoreState>();
    dova_capture_core_state(ctx, core.get());

    bool ok = true;
    std::unique_ptr<uint8_t[]> apu_block;
    if (ctx->audio) {
        apu_block = allocate(header.apu_size);
        if (!apu_block || !gb_audio_save_state(ctx->audio, apu_block.get(), header.apu_size)) {
            fprintf(stderr, "[DOVA] Failed to serialize APU state for savestate: %s\n", path);
            ok = false;
        }
    }
    ok = ok && dova_staged_write(&staged, &header, sizeof header);
    ok = ok && dova_staged_write(&staged, core.get(), sizeof *core);
    if (ok && ctx->eram_size != 0) ok = ctx->eram && dova_staged_write(&staged, ctx->eram, ctx->eram_size);
    ok = ok && dova_staged_write(&staged, ctx->wram, GB_SAVESTATE_WRAM_SIZE);
    ok = ok && dova_staged_write(&staged, ctx->vram, GB_SAVESTATE_VRAM_SIZE);
    ok = ok && dova_staged_write(&staged, ctx->oam, GB_SAVESTATE_OAM_SIZE);
    ok = ok && dova_staged_write(&staged, ctx->hram, GB_SAVESTATE_HRAM_SIZE);
    ok = ok && dova_staged_write(&staged, ctx->io, GB_SAVESTATE_IO_SIZE);
    if (ok && header.ppu_size) ok = dova_staged_write(&staged, ctx->ppu, header.ppu_size);
    if (ok && header.apu_size) ok = dova_staged_write(&staged, apu_block.get(), header.apu_size);
    // The stream's last buffer only reaches the disk at the flush: its failure is a failed save too.
    ok = ok && dova_staged_sync_close(&staged);
    if (ok && !dova_staged_commit(&staged)) {
        fprintf(stderr, "[DOVA] Savestate could not replace '%s': %s\n", path, strerror(staged.error));
        ok = false;
    } else if (!ok && staged.error) {
        fprintf(stderr, "[DOVA] Savestate stage '%s': %s\n", staged.stage_path.c_str(), strerror(staged.error));
    }
    if (!ok) {
        dova_staged_discard(&staged);
        fprintf(stderr, "[DOVA] Failed to write savestate: %s\n", path);
        return false;
    }
    printf("[DOVA] Saved state to %s\n", path);
    return true;
}

namespace {

struct ScratchState {
    GBCoreState core;
    std::unique_ptr<uint8_t[]> eram, wram, vram, oam, hram, io, ppu, apu;
};

bool read_exact(FILE* file, void* out, size_t size) { return size == 0 || fread(out, 1, size, file) == size; }

bool load_failed(FILE* file, const char* format, const char* path) {
    fprintf(stderr, format, path);
    if (file) fclose(file);
    return false;
}

}  // namespace

bool gb_context_load_state_file(GBContext* ctx, const char* path) {
    if (!has_required_memories(ctx) || !path || !path[0]) return false;

    FILE* file = fopen(path, "rb");
    if (!file) return load_failed(nullptr, "[DOVA] Failed to open savestate for reading: %s\n", path);

    GBSaveStateHeader header;
    if (!read_exact(file, &header, sizeof header))
        return load_failed(file, "[DOVA] Failed to read savestate header: %s\n", path);
    if (header.magic != GB_SAVESTATE_MAGIC)
        return load_failed(file, "[DOVA] Savestate has invalid magic: %s\n", path);
    if (header.version != GB_SAVESTATE_VERSION) {
        fprintf(stderr, "[DOVA] Savestate version mismatch for %s (got %u, expected %u)\n", path, header.version,
                GB_SAVESTATE_VERSION);
        fclose(file);
        return false;
    }
    if (header.rom_size != ctx->rom_size || header.rom_hash != dova_savestate_rom_hash(ctx))
        return load_failed(file, "[DOVA] Savestate ROM mismatch for %s\n", path);
    if (header.eram_size != ctx->eram_size || header.wram_size != GB_SAVESTATE_WRAM_SIZE ||
        header.vram_size != GB_SAVESTATE_VRAM_SIZE || header.oam_size != GB_SAVESTATE_OAM_SIZE ||
        header.hram_size != GB_SAVESTATE_HRAM_SIZE || header.io_size != GB_SAVESTATE_IO_SIZE)
        return load_failed(file, "[DOVA] Savestate memory layout mismatch for %s\n", path);
    if (header.ppu_size != (ctx->ppu ? static_cast<uint32_t>(GB_SAVESTATE_PPU_SIZE) : 0u))
        return load_failed(file, "[DOVA] Savestate PPU layout mismatch for %s\n", path);
    const uint32_t apu_size = ctx->audio ? static_cast<uint32_t>(gb_audio_state_size()) : 0;
    if (header.apu_size != apu_size)
        return load_failed(file, "[DOVA] Savestate APU layout mismatch for %s\n", path);

    // Everything goes into scratch buffers first; the machine is changed only once all of it passed.
    constexpr const char* kDataFailure = "[DOVA] Failed to load savestate data: %s\n";
    auto scratch = std::unique_ptr<ScratchState>(new (std::nothrow) ScratchState());
    if (!scratch) return load_failed(file, kDataFailure, path);
    scratch->eram = allocate(header.eram_size);
    scratch->wram = allocate(GB_SAVESTATE_WRAM_SIZE);
    scratch->vram = allocate(GB_SAVESTATE_VRAM_SIZE);
    scratch->oam = allocate(GB_SAVESTATE_OAM_SIZE);
    scratch->hram = allocate(GB_SAVESTATE_HRAM_SIZE);
    scratch->io = allocate(GB_SAVESTATE_IO_SIZE);
    scratch->ppu = allocate(header.ppu_size);
    scratch->apu = allocate(header.apu_size);
    if (!scratch->eram || !scratch->wram || !scratch->vram || !scratch->oam || !scratch->hram || !scratch->io ||
        !scratch->ppu || !scratch->apu)
        return load_failed(file, kDataFailure, path);
    bool ok = read_exact(file, &scratch->core, sizeof scratch->core) &&
              read_exact(file, scratch->eram.get(), header.eram_size) &&
              read_exact(file, scratch->wram.get(), GB_SAVESTATE_WRAM_SIZE) &&
              read_exact(file, scratch->vram.get(), GB_SAVESTATE_VRAM_SIZE) &&
              read_exact(file, scratch->oam.get(), GB_SAVESTATE_OAM_SIZE) &&
              read_exact(file, scratch->hram.get(), GB_SAVESTATE_HRAM_SIZE) &&
              read_exact(file, scratch->io.get(), GB_SAVESTATE_IO_SIZE) &&
              read_exact(file, scratch->ppu.get(), header.ppu_size) &&
              read_exact(file, scratch->apu.get(), header.apu_size);
    // A file with bytes beyond its last block is not one this writer made.
    ok = ok && fgetc(file) == EOF && !ferror(file);
    if (!ok) return load_failed(file, kDataFailure, path);
    fclose(file);

    // A state file is outside input: every index and bounded count is checked before the machine uses it.
    bool valid = dova_validate_core_state(ctx, &scratch->core);
    if (valid && header.ppu_size) {
        GBPPUState* ppu_record = new (std::nothrow) GBPPUState;
        valid = ppu_record != nullptr;
        if (valid) {
            memcpy(static_cast<void*>(ppu_record), scratch->ppu.get(), sizeof *ppu_record);
            valid = ppu_state_validate(ppu_record);
            delete ppu_record;
        }
    }
    if (valid && header.apu_size) valid = gb_audio_state_validate(scratch->apu.get(), header.apu_size);
    if (!valid) return load_failed(nullptr, kDataFailure, path);

    // Commit. The APU goes first: it is the only step that can refuse, and nothing has changed yet then.
    if (header.apu_size && !gb_audio_load_state(ctx->audio, scratch->apu.get(), header.apu_size))
        return load_failed(nullptr, "[DOVA] Failed to restore APU state from savestate: %s\n", path);
    if (header.eram_size) memcpy(ctx->eram, scratch->eram.get(), header.eram_size);
    memcpy(ctx->wram, scratch->wram.get(), GB_SAVESTATE_WRAM_SIZE);
    memcpy(ctx->vram, scratch->vram.get(), GB_SAVESTATE_VRAM_SIZE);
    memcpy(ctx->oam, scratch->oam.get(), GB_SAVESTATE_OAM_SIZE);
    memcpy(ctx->hram, scratch->hram.get(), GB_SAVESTATE_HRAM_SIZE);
    memcpy(ctx->io, scratch->io.get(), GB_SAVESTATE_IO_SIZE);
    if (header.ppu_size) memcpy(static_cast<void*>(ctx->ppu), scratch->ppu.get(), header.ppu_size);
    dova_restore_core_state(ctx, &scratch->core);

    // The pending audio segment restarts at the restored time base.
    ctx->audio_pending_cycles = 0;
    ctx->audio_cycles_until_sample = 0;
    ctx->audio_segment_div = ctx->div_counter;
    ctx->audio_segment_remainder = ctx->cgb_system_cycle_remainder & 1;
    ctx->audio_segment_double_speed = ctx->cgb_double_speed;

    printf("[DOVA] Loaded state from %s\n", path);
    return true;
}
