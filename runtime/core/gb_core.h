// The machine core: context lifecycle, memory bus and bank controllers, time base, execution control,
// interrupts and the DMG OAM corruption. Every function takes the context first; none reports errors by
// exception. Cycle arguments are CPU cycles (4 per machine cycle) unless a name says system cycles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb_types.h"
#include "io_registers.h"

// ---- Context and configuration ----

// The constant default configuration record.
const GBConfig* zanthor_default_config();

// A new zero-filled context at the post-boot state without a ROM, or null when memory runs out.
// A null configuration gives the defaults.
GBContext* gb_context_create(const GBConfig* config);
// Saves battery RAM and the clock record when allowed, then frees everything the context owns. Null is ignored.
void gb_context_destroy(GBContext* ctx);
// Saves battery RAM and the clock record now, as the destruction would, which then saves nothing more: the
// shut-down keeps the player's data first, before writing dumps that may fail or be slow.
void gb_context_save_persistence(GBContext* ctx);
// Reset to power-on (post_boot false) or to the state the boot ROM leaves (post_boot true). Null is ignored.
void gb_context_reset(GBContext* ctx, bool post_boot);
// Copies the image, decodes its header and allocates external RAM. True when the ROM copy exists.
bool gb_context_load_rom(GBContext* ctx, const uint8_t* image, size_t size);
// True when the program carries a translation that was made from another image than the context's: the
// context then runs its image wholly interpreted. False for a program without a translation.
bool gb_context_image_untranslated(const GBContext* ctx);
// The same judgement on an image before it is loaded.
bool gb_image_untranslated(const uint8_t* image, size_t size);
// Installs a copy of the callback table; the first table with a battery loader loads battery RAM and clock.
void gb_set_platform_callbacks(GBContext* ctx, const GBPlatformCallbacks* callbacks);

// ---- Memory bus (no cycles: callers tick around these) ----

uint8_t gb_read8(GBContext* ctx, uint16_t address);
void gb_write8(GBContext* ctx, uint16_t address, uint8_t value);
// oam_check: an access to FE00-FEFF runs the DMG OAM corruption trigger first.
uint8_t dova_read8_impl(GBContext* ctx, uint16_t address, bool oam_check);
void dova_write8_impl(GBContext* ctx, uint16_t address, uint8_t value, bool oam_check);
uint16_t gb_read16(GBContext* ctx, uint16_t address);
void gb_write16(GBContext* ctx, uint16_t address, uint16_t value);

// ROM bank mapped at `address` (0 from 8000 up, and for a null context).
uint16_t gb_resolve_rom_bank(const GBContext* ctx, uint16_t address);
// Byte offset into the ROM image of `address`; false outside the image.
bool gb_resolve_rom_offset(const GBContext* ctx, uint16_t address, uint64_t* offset);
// Recomputes `rom_map` from the controller state, the image and its size.
void gb_refresh_rom_map(GBContext* ctx);
// ---- May a memory cell be accessed directly ----
// Every path that reads or writes guest memory without the bus asks these, so the rule is kept once.

// Whether OAM DMA owns the bus or may take it over before the access: a transfer runs, or a requested one waits
// out its start delay (the bus is already taken over during that delay's last four cycles). While it does, the
// bus decides what each access sees.
inline bool dova_oam_dma_may_own_bus(const GBContext* ctx) { return ctx->dma.active || ctx->dma.start_pending; }
// Index into `wram` of a C000-DFFF address: bank 0 below D000, the selected bank (1-7) above.
inline uint32_t dova_wram_index(const GBContext* ctx, uint16_t address) {
    if (address < 0xD000) return address - 0xC000u;
    return (ctx->wram_bank & 7u) * 0x1000u + (address - 0xD000u);
}
// Marks a store for the differential tester (GBWrittenBlocks): `offset` into work, video or external RAM, or a
// screen line the PPU drew into.
inline void dova_mark_written(uint64_t* map, uint32_t block) { map[block >> 6] |= uint64_t(1) << (block & 63u); }
inline void dova_mark_wram_written(GBContext* ctx, uint32_t offset) {
    dova_mark_written(ctx->written.wram, offset / GB_WRITTEN_RAM_BLOCK);
}
inline void dova_mark_vram_written(GBContext* ctx, uint32_t offset) {
    dova_mark_written(ctx->written.vram, offset / GB_WRITTEN_RAM_BLOCK);
}
inline void dova_mark_eram_written(GBContext* ctx, uint64_t offset) {
    dova_mark_written(ctx->written.eram, static_cast<uint32_t>(offset / GB_WRITTEN_ERAM_BLOCK));
}
inline void dova_mark_screen_line_written(GBContext* ctx, uint32_t line) {
    dova_mark_written(ctx->written.screen_lines, line);
}
inline void dova_mark_every_screen_line_written(GBContext* ctx) {
    for (uint64_t& word : ctx->written.screen_lines) word = ~uint64_t(0);
}
// The work RAM (C000-DFFF, no echo) or high RAM (FF80-FFFE) cell behind `address`, else null. These cells have
// no access side effect; only OAM DMA can stand between them and the CPU.
[[gnu::always_inline]] inline const uint8_t* dova_ram_cell(const GBContext* ctx, uint16_t address) {
    if (address >= 0xC000 && address < 0xE000) return &ctx->wram[dova_wram_index(ctx, address)];
    if (address >= 0xFF80 && address < 0xFFFF) return &ctx->hram[address - 0xFF80u];
    return nullptr;
}
// The same cell for a store, marked as written (a caller that then takes the bus instead stores the same byte).
[[gnu::always_inline]] inline uint8_t* dova_ram_store_cell(GBContext* ctx, uint16_t address) {
    if (address >= 0xC000 && address < 0xE000) {
        const uint32_t offset = dova_wram_index(ctx, address);
        dova_mark_wram_written(ctx, offset);
        return &ctx->wram[offset];
    }
    if (address >= 0xFF80 && address < 0xFFFF) return &ctx->hram[address - 0xFF80u];
    return nullptr;
}
// The cell of the byte gb_read8 would return with no side effect, where it can be read directly: mapped ROM
// (when no data mod overlays the image), work RAM and high RAM while no OAM DMA may own the bus; else null.
inline const uint8_t* dova_code_cell(const GBContext* ctx, uint16_t address) {
    if (dova_oam_dma_may_own_bus(ctx)) return nullptr;
    if (address < 0x8000) {
        if (ctx->data_mod) return nullptr;
        const uint8_t* area = ctx->rom_map[address >> 14];
        return area ? &area[address & 0x3FFFu] : nullptr;
    }
    return dova_ram_cell(ctx, address);
}
// What gb_read8 returns, directly where dova_code_cell finds the byte; everything else goes through the bus.
inline uint8_t dova_code_read8(GBContext* ctx, uint16_t address) {
    if (const uint8_t* cell = dova_code_cell(ctx, address)) return *cell;
    return gb_read8(ctx, address);
}
// The OAM DMA / HDMA source read: no side effect, no access rule.
uint8_t gb_direct_read_dma_source(GBContext* ctx, uint16_t address);
// Whether a CPU access to `address` collides with a running (or about to start) OAM DMA.
bool gb_oam_dma_blocks_cpu_addr(const GBContext* ctx, uint16_t address);
// Whether the bus of `address` is held by a running OAM DMA or will be by a requested one, however much of its start
// delay is left.
bool dova_oam_dma_claims_cpu_addr(const GBContext* ctx, uint16_t address);
// Whether the PPU currently locks OAM against CPU writes.
bool gb_ppu_blocks_cpu_oam_write(const GBContext* ctx);

// ---- The reference run ----

// For test tools: turns every shortcut off at once, in contexts created or reset afterwards, so that a run follows
// the hardware cycle by cycle and its states can be compared with a normal run's. There is no tick room (no run, wait
// loop, stack access or halted step of translated or interpreted code counts its cycles at once); the PPU, while
// the LCD is on, is caught up at every tick, steps dot by dot (no span, idle, quiet-line or line-to-line steps) and
// scans OAM entry by entry; a halted CPU ticks 4 cycles a step; OAM DMA copies one byte a step by the source rule;
// the frame's conversion takes one pixel at a time; the ROM bank, for every read, fetch and choice of translated
// code, is reckoned from the controller's registers, never taken from the bank map; the timer counts cycle by cycle
// and the sound unit is fed at every tick. The benchmark paths are a machine of their own and keep their rules.
void dova_set_reference_run(bool on);

// ---- Joypad ----

// The pressed lines changed from the `before` bytes to the new ones ({direction, button} nibbles, active low, as
// the joypad register reads them; the caller stores the new bytes where the bus reads them). A line of a group
// selected in P1 that went from released to pressed requests the joypad interrupt and ends a HALT; a release, or
// a press in a group not selected, requests nothing. A null context (or one without I/O bytes) is ignored.
void gb_joypad_lines_changed(GBContext* ctx, uint8_t before_dpad, uint8_t before_buttons, uint8_t dpad,
                             uint8_t buttons);

// ---- Time base ----

// Advances the whole machine by `cycles` CPU cycles.
void gb_tick(GBContext* ctx, uint32_t cycles);
// Whether the last tick found room for these cycles (`tick_room`) and no EI is taking effect: then a tick of
// them moves only the counters, the divider and the pending audio segment, exactly as gb_tick would move them.
inline bool dova_tick_room_holds(const GBContext* ctx, uint32_t cycles) {
    return cycles < ctx->tick_room && !ctx->ime_pending;
}
// Forgets the tick room, so the next tick reckons it afresh: called wherever an input of its reckoning (interrupt
// flags, a register, the run budget, pending audio, the machine state) changes outside a tick.
inline void dova_tick_room_clear(GBContext* ctx) { ctx->tick_room = 0; }
// Forgets the PPU's quiet bound (`ppu_quiet_cycles`), so the next tick catches the PPU up and that catch-up reckons
// the bound afresh: called wherever an input of its reckoning (a PPU register, an armed HBlank DMA, the trace, the
// machine state) changes outside a catch-up. The tick room was reckoned from the bound, so it goes too.
inline void dova_ppu_quiet_clear(GBContext* ctx) {
    ctx->ppu_quiet_cycles = 0;
    dova_tick_room_clear(ctx);
}
// Works out `ppu_dot_by_dot` afresh wherever the trace opens or closes and at a reset; the quiet bound goes with it.
inline void dova_ppu_dot_by_dot_refresh(GBContext* ctx) {
    ctx->ppu_dot_by_dot = ctx->ppu_trace_file != nullptr || dova_reference_run_enabled;
    dova_ppu_quiet_clear(ctx);
}
// That tick's counting: `cycles` CPU cycles, which the system counters see as `system_cycles`.
inline void dova_count_split_cycles(GBContext* ctx, uint32_t cycles, uint32_t system_cycles) {
    ctx->tick_room -= cycles;
    ctx->cycles += system_cycles;
    ctx->total_cycles += system_cycles;
    ctx->frame_cycles += system_cycles;
    if (ctx->lcd_off) {
        ctx->lcd_transition_stats.frame_lcd_off_cycles += system_cycles;
        ctx->lcd_transition_stats.total_lcd_off_cycles += system_cycles;
    }
    ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + cycles);
    ctx->io[GB_IO_DIV] = static_cast<uint8_t>(ctx->div_counter >> 8);  // DIV
    if (ctx->tick_feeds_audio) {
        ctx->audio_pending_cycles += cycles;
        ctx->audio_cycles_until_sample -= system_cycles;
    }
}
// That tick, for cycles the room holds. In double speed the system counters take half the CPU cycles, an odd one
// carried. Two such ticks in a row move everything as one of their sum does. There is no room right after the EI
// that turned interrupts on (`ime_just_enabled`), so the mark is already clear here.
[[gnu::noinline]] inline void dova_count_cycles_at_any_speed(GBContext* ctx, uint32_t cycles) {
    uint32_t system_cycles = cycles;
    if (ctx->cgb_double_speed) {
        const uint32_t carried = cycles + ctx->cgb_system_cycle_remainder;
        system_cycles = carried >> 1;
        ctx->cgb_system_cycle_remainder = static_cast<uint8_t>(carried & 1u);
    }
    dova_count_split_cycles(ctx, cycles, system_cycles);
}
// The same; in normal speed, where system cycles are CPU cycles, without the halving.
inline void dova_count_cycles(GBContext* ctx, uint32_t cycles) {
    if (ctx->cgb_double_speed) {
        dova_count_cycles_at_any_speed(ctx, cycles);
        return;
    }
    dova_count_split_cycles(ctx, cycles, cycles);
}
// gb_tick with its most common case inline.
inline void dova_fast_tick(GBContext* ctx, uint32_t cycles) {
    if (!dova_tick_room_holds(ctx, cycles)) {
        gb_tick(ctx, cycles);
        return;
    }
    dova_count_cycles(ctx, cycles);
}
// Whole turns of a translated wait loop, from its taken closing jump: a turn reads only RAM and registers it does
// not change, so while the fast-tick room lasts every turn finds what the last one found, and counting the
// cycles of the turns the room holds (`period` each) is what running them would do. One step at a time while
// single-stepping; nothing counted while EI is taking effect.
inline void dova_fast_tick_spin(GBContext* ctx, uint32_t period) {
    if (ctx->single_step || ctx->ime_pending || ctx->tick_room <= period) return;
    dova_fast_tick(ctx, (ctx->tick_room - 1) / period * period);
}
// Whether a register-addressed access of a wait loop or a run is of work RAM or high RAM (no side effects).
inline bool dova_spin_ram(uint16_t address) {
    return (address >= 0xC000 && address < 0xE000) || (address >= 0xFF80 && address < 0xFFFF);
}
// Adds system cycles to the counters and checks the run budget.
void gb_add_cycles(GBContext* ctx, uint32_t system_cycles);
// Catches the PPU up to `cycles` and runs the CPU stall cycles owed by HBlank DMA.
void gb_sync(GBContext* ctx);
// Hands the pending audio segment to the APU.
void dova_audio_sync(GBContext* ctx);
// gb_sync for code that looks at the PPU's state or its I/O copies directly, where the full time base lets the
// PPU run behind; the benchmark paths in normal speed keep the PPU where their own catch-up points left it.
void dova_sync_lazy_ppu(GBContext* ctx);

// Catches the PPU up to `target` (system cycles, at most `cycles`); the HBlank DMA stall waits for gb_sync.
void dova_sync_ppu_until(GBContext* ctx, uint32_t target);

void gb_dma_tick(GBContext* ctx, uint32_t cycles);
// gb_dma_tick inside gb_tick's full path, the tick having begun at `start_cycles` with the double-speed carry
// `remainder`: the PPU is caught up before each byte the transfer writes (dma.cpp says to which dot).
void dova_dma_tick_in_step(GBContext* ctx, uint32_t cycles, uint32_t start_cycles, uint8_t remainder);
void gb_dma_advance_active(GBContext* ctx, uint32_t cycles);
// FF46 write after the PPU catch-up: records the source page and arms the 8-cycle start delay.
void gb_dma_request(GBContext* ctx, uint8_t value);

void gb_serial_tick(GBContext* ctx, uint32_t cycles);
// FF02 write: stores SC and starts an internally clocked transfer when asked.
void gb_serial_write_control(GBContext* ctx, uint8_t value);

void gb_timer_tick(GBContext* ctx, uint32_t cycles);
void gb_timer_tick_scalar(GBContext* ctx, uint32_t cycles);
void gb_timer_write_div(GBContext* ctx);
void gb_timer_write_tac(GBContext* ctx, uint8_t value);
// Divider bit watched by the timer for the TAC clock select (bits 0-1).
uint16_t gb_timer_mask(uint8_t tac);

void gb_hdma_start(GBContext* ctx, uint8_t value);
void gb_hdma_copy_block(GBContext* ctx);
// Called by the PPU at the start of each HBlank.
void dova_hdma_hblank(GBContext* ctx);
uint8_t gb_hdma_status_read(GBContext* ctx);
void gb_hdma_refresh_registers(GBContext* ctx);

// ---- Execution control and interrupts ----

// Runs until the frame is done or the budget (system cycles; 0 or FFFFFFFF: none) is used; returns the
// system cycles run.
uint32_t gb_run_cycles(GBContext* ctx, uint32_t budget);
// One scheduler step: the cycles of a translated step, 0 after an interpreted one.
uint32_t gb_step(GBContext* ctx);
// One instruction for the differential tester; returns the system cycles run.
uint32_t gb_debug_step(GBContext* ctx, bool use_interpreter);
void gb_handle_interrupts(GBContext* ctx);
// HALT: sets pc to next_pc, enters HALT or arms the HALT bug, then ticks `cycles`.
void dova_execute_halt(GBContext* ctx, uint16_t next_pc, uint32_t cycles);
// STOP: the CGB speed switch when armed through KEY1, else the STOP state. The caller sets pc and ticks.
void gb_stop(GBContext* ctx);
bool gb_stop_should_resume(GBContext* ctx);
void gb_reset_frame(GBContext* ctx);
// 160x144 32-bit pixels, or null without a PPU.
const uint32_t* gb_get_framebuffer(GBContext* ctx);
// The same buffer before the last frame's conversion, for a caller that hands it on: whoever then reads it calls
// gb_settle_framebuffer first.
const uint32_t* gb_peek_framebuffer(GBContext* ctx);
void gb_settle_framebuffer(GBContext* ctx);
// Per APU output sample; forwards to the audio_sample callback.
void gb_audio_callback(GBContext* ctx, int16_t left, int16_t right);

// ---- DMG OAM corruption ----

// Whether a CPU access now would disturb the OAM row the PPU is scanning, and that row's byte offset (8-152).
bool dova_dmg_accessed_oam_row(GBContext* ctx, size_t* row_offset);
void dova_trigger_oam_bug_write(GBContext* ctx, uint16_t address);
void dova_trigger_oam_bug_read(GBContext* ctx, uint16_t address);
