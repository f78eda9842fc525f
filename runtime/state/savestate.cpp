// Save-state files: writing through a staged replacement, reading into scratch buffers that are checked whole
// before anything of the running machine changes.
#include "state/savestate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "apu/apu.h"
#include "core/gb_core.h"
#include "ppu/ppu.h"
#include "os/regular_file.h"
#include "os/staged_file.h"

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

namespace {

// Copies one field of the core block either way: context to record on capture, record to context on restore.
struct ToRecord {
    template <class Field, class Slot>
    void operator()(const Field& field, Slot& slot) const {
        if constexpr (std::is_array_v<Slot>) {
            static_assert(sizeof field == sizeof slot);
            memcpy(&slot, &field, sizeof slot);
        } else {
            slot = field;
        }
    }
};
struct ToContext {
    template <class Field, class Slot>
    void operator()(Field& field, const Slot& slot) const {
        if constexpr (std::is_array_v<Slot>) {
            static_assert(sizeof field == sizeof slot);
            memcpy(&field, &slot, sizeof field);
        } else {
            field = slot;
        }
    }
};

// Every context field the core block holds, each with its record slot: capture and restore both walk this one
// list, so a field cannot be saved and forgotten on load. The record's layout (savestate.h) is the file format.
template <class Context, class Record, class Copy>
void for_each_core_field(Context& ctx, Record& rec, Copy copy) {
    copy(ctx.f, rec.f);
    copy(ctx.a, rec.a);
    copy(ctx.c, rec.c);
    copy(ctx.b, rec.b);
    copy(ctx.e, rec.e);
    copy(ctx.d, rec.d);
    copy(ctx.l, rec.l);
    copy(ctx.h, rec.h);
    copy(ctx.sp, rec.sp);
    copy(ctx.pc, rec.pc);
    copy(ctx.f_z, rec.f_z);
    copy(ctx.f_n, rec.f_n);
    copy(ctx.f_h, rec.f_h);
    copy(ctx.f_c, rec.f_c);
    copy(ctx.ime, rec.ime);
    copy(ctx.ime_pending, rec.ime_pending);
    copy(ctx.halted, rec.halted);
    copy(ctx.stopped, rec.stopped);
    copy(ctx.stop_mode_active, rec.stop_mode_active);
    copy(ctx.halt_bug, rec.halt_bug);
    copy(ctx.single_step, rec.single_step);
    copy(ctx.cgb_double_speed, rec.cgb_double_speed);
    copy(ctx.cgb_system_cycle_remainder, rec.cgb_system_cycle_remainder);
    copy(ctx.config, rec.config);
    copy(ctx.save_id, rec.save_id);
    copy(ctx.rom_bank, rec.rom_bank);
    copy(ctx.ram_bank, rec.ram_bank);
    copy(ctx.wram_bank, rec.wram_bank);
    copy(ctx.vram_bank, rec.vram_bank);
    copy(ctx.mbc_type, rec.mbc_type);
    copy(ctx.ram_enabled, rec.ram_enabled);
    copy(ctx.mbc_mode, rec.mbc_mode);
    copy(ctx.rom_bank_low, rec.rom_bank_low);
    copy(ctx.rom_bank_upper, rec.rom_bank_upper);
    copy(ctx.mbc1_multicart, rec.mbc1_multicart);
    copy(ctx.rtc_mode, rec.rtc_mode);
    copy(ctx.rtc_reg, rec.rtc_reg);
    copy(ctx.last_joypad, rec.last_joypad);
    copy(ctx.fallback_in_step, rec.fallback_in_step);
    copy(ctx.last_fallback_bank, rec.last_fallback_bank);
    copy(ctx.coverage_gap.flag, rec.coverage_gap_flag);
    copy(ctx.coverage_gap.opcode, rec.coverage_gap_opcode);
    copy(ctx.coverage_gap.bank, rec.coverage_gap_bank);
    copy(ctx.frame_first_fallback_bank, rec.frame_first_fallback_bank);
    copy(ctx.frame_last_fallback_bank, rec.frame_last_fallback_bank);
    copy(ctx.last_fallback_address, rec.last_fallback_address);
    copy(ctx.frame_first_fallback_address, rec.frame_first_fallback_address);
    copy(ctx.frame_last_fallback_address, rec.frame_last_fallback_address);
    copy(ctx.div_counter, rec.div_counter);
    copy(ctx.tima_reload_delay, rec.tima_reload_delay);
    copy(ctx.dma.active, rec.dma_active);
    copy(ctx.dma.start_pending, rec.dma_start_pending);
    copy(ctx.dma.source_high, rec.dma_source_high);
    copy(ctx.dma.active_source_high, rec.dma_active_source_high);
    copy(ctx.dma.progress, rec.dma_progress);
    copy(ctx.dma.cycles_remaining, rec.dma_cycles_remaining);
    copy(ctx.dma.start_delay, rec.dma_start_delay);
    copy(ctx.hdma.source, rec.hdma_source);
    copy(ctx.hdma.dest, rec.hdma_dest);
    copy(ctx.hdma.blocks_remaining, rec.hdma_blocks_remaining);
    copy(ctx.hdma.active, rec.hdma_active);
    copy(ctx.hdma.hblank_mode, rec.hdma_hblank_mode);
    copy(ctx.deferred_tick_cycles, rec.deferred_tick_cycles);
    copy(ctx.deferred_tick_active, rec.deferred_tick_active);
    copy(ctx.serial_active, rec.serial_active);
    copy(ctx.serial_fast_clock, rec.serial_fast_clock);
    copy(ctx.serial_cycles_remaining, rec.serial_cycles_remaining);
    copy(ctx.rtc.s, rec.rtc_s);
    copy(ctx.rtc.m, rec.rtc_m);
    copy(ctx.rtc.h, rec.rtc_h);
    copy(ctx.rtc.dl, rec.rtc_dl);
    copy(ctx.rtc.dh, rec.rtc_dh);
    copy(ctx.rtc.latched_s, rec.rtc_latched_s);
    copy(ctx.rtc.latched_m, rec.rtc_latched_m);
    copy(ctx.rtc.latched_h, rec.rtc_latched_h);
    copy(ctx.rtc.latched_dl, rec.rtc_latched_dl);
    copy(ctx.rtc.latched_dh, rec.rtc_latched_dh);
    copy(ctx.rtc.latch_state, rec.rtc_latch_state);
    copy(ctx.rtc.last_time, rec.rtc_last_time);
    copy(ctx.rtc.active, rec.rtc_active);
    copy(ctx.cycles, rec.cycles);
    copy(ctx.total_cycles, rec.total_cycles);
    copy(ctx.frame_cycles, rec.frame_cycles);
    copy(ctx.last_sync_cycles, rec.last_sync_cycles);
    copy(ctx.run_budget_cycles, rec.run_budget_cycles);
    copy(ctx.run_budget_start, rec.run_budget_start);
    copy(ctx.frame_done, rec.frame_done);
    copy(ctx.lcd_off, rec.lcd_off);
    copy(ctx.lcd_transition_stats.lcd_off_start_cycles, rec.lcd_off_start_cycles);
    copy(ctx.lcd_transition_stats.lcd_off_start_frame_cycles, rec.lcd_off_start_frame_cycles);
    copy(ctx.lcd_transition_stats.frame_lcd_off_cycles, rec.frame_lcd_off_cycles);
    copy(ctx.lcd_transition_stats.frame_lcd_transitions, rec.frame_lcd_transitions);
    copy(ctx.lcd_transition_stats.frame_lcd_spans, rec.frame_lcd_spans);
    copy(ctx.lcd_transition_stats.last_lcd_off_span, rec.last_lcd_off_span);
    copy(ctx.lcd_transition_stats.total_lcd_off_cycles, rec.total_lcd_off_cycles);
    copy(ctx.lcd_transition_stats.total_lcd_transitions, rec.total_lcd_transitions);
    copy(ctx.lcd_transition_stats.total_lcd_spans, rec.total_lcd_spans);
    copy(ctx.frame_fallbacks, rec.frame_fallbacks);
    copy(ctx.dispatch_fallbacks, rec.dispatch_fallbacks);
    copy(ctx.interpreter_entries, rec.interpreter_entries);
    copy(ctx.interpreter_instructions, rec.interpreter_instructions);
    copy(ctx.interpreter_cycles, rec.interpreter_cycles);
    copy(ctx.frame_interpreter_instructions, rec.frame_interpreter_instructions);
    copy(ctx.frame_interpreter_cycles, rec.frame_interpreter_cycles);
    copy(ctx.coverage_gap.address, rec.coverage_gap_address);
    copy(ctx.interpreter_hotspots, rec.interpreter_hotspots);
    copy(ctx.completed_frames, rec.completed_frames);
}

}  // namespace

void dova_capture_core_state(const GBContext* ctx, GBCoreState* out) {
    memset(out, 0, sizeof *out);
    for_each_core_field(*ctx, *out, ToRecord{});
    out->save_id[sizeof out->save_id - 1] = '\0';
}

void dova_restore_core_state(GBContext* ctx, const GBCoreState* in) {
    // The file holds the machine; how this run is set up stays this run's. Of the configuration only the
    // hardware model belongs to the machine (the registers, palettes and banks saved were that model's); the
    // clock's time source, whether the clock record was loaded, whether this context has an APU, the serial
    // switch and the host's choices are the run's, as is the name its battery RAM, clock and slots go under.
    // A state saved with a fixed clock time would otherwise stamp this run's clock record with that time.
    const GBConfig run_config = ctx->config;
    char run_save_id[sizeof ctx->save_id];
    memcpy(run_save_id, ctx->save_id, sizeof run_save_id);
    for_each_core_field(*ctx, *in, ToContext{});
    const uint32_t model = ctx->config.model;
    const uint8_t cgb_compatibility_mode = ctx->config.cgb_compatibility_mode;
    ctx->config = run_config;
    ctx->config.model = model;
    ctx->config.cgb_compatibility_mode = cgb_compatibility_mode;
    memcpy(ctx->save_id, run_save_id, sizeof run_save_id);
    ctx->save_id[sizeof ctx->save_id - 1] = '\0';
    // Not saved: state that only holds between two instructions of one run, or that is rebuilt from the rest.
    ctx->ime_just_enabled = 0;
    dova_ppu_quiet_clear(ctx);
    ctx->interpreter_hotspots_sorted = 0;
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
    // TIMA overflow state machine: idle, 4..1 before the reload, 84h..81h (bit 7 set) after it.
    const uint8_t t = in->tima_reload_delay;
    if (!(t <= 4 || (t >= 0x81 && t <= 0x84))) return false;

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

namespace {

// The records of a save state in their order, each handed to `write` (a pointer and a size, false on a failure).
// `path` names the save in a message.
template <typename Write>
bool write_records(GBContext* ctx, const char* path, Write write) {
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
    ok = ok && write(&header, sizeof header);
    ok = ok && write(core.get(), sizeof *core);
    if (ok && ctx->eram_size != 0) ok = ctx->eram && write(ctx->eram, ctx->eram_size);
    ok = ok && write(ctx->wram, GB_SAVESTATE_WRAM_SIZE);
    ok = ok && write(ctx->vram, GB_SAVESTATE_VRAM_SIZE);
    ok = ok && write(ctx->oam, GB_SAVESTATE_OAM_SIZE);
    ok = ok && write(ctx->hram, GB_SAVESTATE_HRAM_SIZE);
    ok = ok && write(ctx->io, GB_SAVESTATE_IO_SIZE);
    ppu_settle_rgb_framebuffer(ctx);
    if (ok && header.ppu_size) ok = write(ctx->ppu, header.ppu_size);
    if (ok && header.apu_size) ok = write(apu_block.get(), header.apu_size);
    return ok;
}

bool can_save(const GBContext* ctx) {
    return has_required_memories(ctx) && ctx->rom_size <= UINT32_MAX && ctx->eram_size <= UINT32_MAX;
}

}  // namespace

bool gb_context_save_state_file(GBContext* ctx, const char* path) {
    if (!can_save(ctx) || !path || !path[0]) return false;

    dova_audio_sync(ctx);
    dova_sync_lazy_ppu(ctx);

    DovaStagedFile staged;
    if (!dova_staged_open(&staged, path, kStageSuffix)) {
        if (staged.refused)
            fprintf(stderr, "[DOVA] Savestate target '%s' is not a regular file; left as it is\n", path);
        else
            fprintf(stderr, "[DOVA] Savestate stage '%s': %s\n", staged.stage_path.c_str(), staged.result.text.c_str());
        fprintf(stderr, "[DOVA] Failed to open savestate for writing: %s\n", path);
        return false;
    }
    if (staged.target_write_protected) {
        dova_staged_discard(&staged);
        fprintf(stderr, "[DOVA] Savestate target '%s' is write-protected; left as it is\n", path);
        fprintf(stderr, "[DOVA] Failed to open savestate for writing: %s\n", path);
        return false;
    }

    bool ok = write_records(ctx, path,
                            [&](const void* data, size_t size) { return dova_staged_write(&staged, data, size); });
    // The stream's last buffer only reaches the disk at the flush: its failure is a failed save too.
    ok = ok && dova_staged_sync_close(&staged);
    if (ok && !dova_staged_commit(&staged)) {
        fprintf(stderr, "[DOVA] Savestate could not replace '%s': %s\n", path, staged.result.text.c_str());
        ok = false;
    } else if (!ok && staged.failed_step) {
        fprintf(stderr, "[DOVA] Savestate stage '%s': %s\n", staged.stage_path.c_str(), staged.result.text.c_str());
    }
    if (!ok) {
        dova_staged_discard(&staged);
        fprintf(stderr, "[DOVA] Failed to write savestate: %s\n", path);
        return false;
    }
    printf("[DOVA] Saved state to %s\n", path);
    return true;
}

bool gb_context_save_state_bytes(GBContext* ctx, std::vector<uint8_t>* out) {
    if (!out || !can_save(ctx)) return false;
    dova_audio_sync(ctx);
    dova_sync_lazy_ppu(ctx);
    out->clear();
    return write_records(ctx, "(in memory)", [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
        return true;
    });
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

    // A FIFO or device under the name (a slot file is looked up by name) would block or never end.
    FILE* file = dova_open_regular_file(path).file;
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
    ctx->rgb_conversion_pending = 0;  // the record's RGB buffer is the state's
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
