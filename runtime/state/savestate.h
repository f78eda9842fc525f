// Save-state files ("GBSV" version 9): the whole machine except the ROM. A file only loads into a context that
// holds the same ROM with the same memory, PPU and APU layout; everything is read and checked before the
// context is touched.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gb_types.h"

static_assert(std::endian::native == std::endian::little, "save-state records are stored as held in memory");

enum : uint32_t {
    GB_SAVESTATE_MAGIC = 0x56534247u,  // the bytes "GBSV"
    GB_SAVESTATE_VERSION = 9u,
    GB_SAVESTATE_WRAM_SIZE = 0x8000u,
    GB_SAVESTATE_VRAM_SIZE = 0x4000u,
    GB_SAVESTATE_OAM_SIZE = 160u,
    GB_SAVESTATE_HRAM_SIZE = 127u,
    GB_SAVESTATE_IO_SIZE = 129u,
    GB_SAVESTATE_PPU_SIZE = 161520u,
};

struct GBSaveStateHeader {
    uint32_t magic;
    uint32_t version;
    uint64_t rom_hash;
    uint32_t rom_size;
    uint32_t eram_size;
    uint32_t wram_size;
    uint32_t vram_size;
    uint32_t oam_size;
    uint32_t hram_size;
    uint32_t io_size;
    uint32_t ppu_size;
    uint32_t apu_size;
    uint32_t zero;
};
static_assert(sizeof(GBSaveStateHeader) == 56, "GBSaveStateHeader is a 56-byte file record");
static_assert(offsetof(GBSaveStateHeader, rom_hash) == 8);
static_assert(offsetof(GBSaveStateHeader, apu_size) == 48);

// Core block: CPU, control and timing state, configuration and statistics. "zero" fields are written as 0
// and ignored on load.
struct GBCoreState {
    uint8_t f, a, c, b, e, d, l, h;
    uint16_t sp;
    uint16_t pc;
    uint8_t f_z, f_n, f_h, f_c;
    uint8_t ime;
    uint8_t ime_pending;
    uint8_t halted;
    uint8_t stopped;
    uint8_t stop_mode_active;
    uint8_t halt_bug;
    uint8_t single_step;
    uint8_t cgb_double_speed;
    uint8_t cgb_system_cycle_remainder;
    uint8_t zero_25[7];
    GBConfig config;  // 32
    char save_id[64];  // 288
    uint16_t rom_bank;  // 352
    uint8_t ram_bank;
    uint8_t wram_bank;
    uint8_t vram_bank;
    uint8_t mbc_type;
    uint8_t ram_enabled;
    uint8_t mbc_mode;
    uint8_t rom_bank_low;  // 360
    uint8_t rom_bank_upper;
    uint8_t mbc1_multicart;
    uint8_t rtc_mode;
    uint8_t rtc_reg;
    uint8_t last_joypad;
    uint8_t fallback_in_step;
    uint8_t zero_367;
    uint16_t last_fallback_bank;  // 368
    uint8_t coverage_gap_flag;    // 370
    uint8_t coverage_gap_opcode;
    uint16_t coverage_gap_bank;   // 372
    uint16_t frame_first_fallback_bank;
    uint16_t frame_last_fallback_bank;
    uint16_t last_fallback_address;  // 378
    uint16_t frame_first_fallback_address;
    uint16_t frame_last_fallback_address;
    uint16_t div_counter;  // 384
    uint8_t tima_reload_delay;
    uint8_t zero_387;
    uint8_t dma_active;  // 388
    uint8_t dma_start_pending;
    uint8_t dma_source_high;
    uint8_t dma_active_source_high;
    uint8_t dma_progress;  // 392
    uint8_t zero_393;
    uint16_t dma_cycles_remaining;  // 394
    uint8_t dma_start_delay;        // 396
    uint8_t zero_397;
    uint16_t hdma_source;  // 398
    uint16_t hdma_dest;    // 400
    uint8_t hdma_blocks_remaining;
    uint8_t hdma_active;
    uint8_t hdma_hblank_mode;  // 404
    uint8_t zero_405;
    uint16_t deferred_tick_cycles;  // 406
    uint8_t deferred_tick_active;   // 408
    uint8_t zero_409[3];
    uint8_t serial_active;  // 412
    uint8_t serial_fast_clock;
    uint8_t zero_414[2];
    uint32_t serial_cycles_remaining;  // 416
    uint32_t zero_420;
    uint8_t rtc_s, rtc_m, rtc_h, rtc_dl, rtc_dh;  // 424
    uint8_t rtc_latched_s, rtc_latched_m, rtc_latched_h, rtc_latched_dl, rtc_latched_dh;
    uint8_t rtc_latch_state;  // 434
    uint8_t zero_435[5];
    uint64_t rtc_last_time;  // 440
    uint8_t rtc_active;      // 448
    uint8_t zero_449[7];
    uint32_t cycles;  // 456
    uint32_t zero_460;
    uint64_t total_cycles;  // 464
    uint32_t frame_cycles;
    uint32_t last_sync_cycles;
    uint32_t run_budget_cycles;  // 480
    uint32_t run_budget_start;
    uint8_t frame_done;  // 488
    uint8_t lcd_off;
    uint8_t zero_490[2];
    uint32_t lcd_off_start_cycles;  // 492
    uint32_t lcd_off_start_frame_cycles;
    uint32_t frame_lcd_off_cycles;  // 500
    uint32_t frame_lcd_transitions;
    uint32_t frame_lcd_spans;
    uint32_t last_lcd_off_span;  // 512
    uint32_t zero_516;
    uint64_t total_lcd_off_cycles;  // 520
    uint64_t total_lcd_transitions;
    uint64_t total_lcd_spans;
    uint32_t frame_fallbacks;  // 544
    uint32_t zero_548;
    uint64_t dispatch_fallbacks;  // 552
    uint64_t interpreter_entries;
    uint64_t interpreter_instructions;
    uint64_t interpreter_cycles;
    uint64_t frame_interpreter_instructions;  // 584
    uint64_t frame_interpreter_cycles;
    uint16_t coverage_gap_address;  // 600
    uint8_t zero_602[6];
    GBInterpreterHotspot interpreter_hotspots[GB_INTERPRETER_HOTSPOT_COUNT];  // 608
    uint64_t completed_frames;  // 1248
};
static_assert(sizeof(GBCoreState) == 1256, "GBCoreState is a 1,256-byte file record");
static_assert(offsetof(GBCoreState, config) == 32);
static_assert(offsetof(GBCoreState, save_id) == 288);
static_assert(offsetof(GBCoreState, rom_bank) == 352);
static_assert(offsetof(GBCoreState, rom_bank_low) == 360);
static_assert(offsetof(GBCoreState, last_fallback_bank) == 368);
static_assert(offsetof(GBCoreState, coverage_gap_bank) == 372);
static_assert(offsetof(GBCoreState, last_fallback_address) == 378);
static_assert(offsetof(GBCoreState, div_counter) == 384);
static_assert(offsetof(GBCoreState, dma_active) == 388);
static_assert(offsetof(GBCoreState, dma_progress) == 392);
static_assert(offsetof(GBCoreState, dma_cycles_remaining) == 394);
static_assert(offsetof(GBCoreState, dma_start_delay) == 396);
static_assert(offsetof(GBCoreState, hdma_source) == 398);
static_assert(offsetof(GBCoreState, hdma_hblank_mode) == 404);
static_assert(offsetof(GBCoreState, deferred_tick_cycles) == 406);
static_assert(offsetof(GBCoreState, deferred_tick_active) == 408);
static_assert(offsetof(GBCoreState, serial_active) == 412);
static_assert(offsetof(GBCoreState, serial_cycles_remaining) == 416);
static_assert(offsetof(GBCoreState, rtc_s) == 424);
static_assert(offsetof(GBCoreState, rtc_latch_state) == 434);
static_assert(offsetof(GBCoreState, rtc_last_time) == 440);
static_assert(offsetof(GBCoreState, rtc_active) == 448);
static_assert(offsetof(GBCoreState, cycles) == 456);
static_assert(offsetof(GBCoreState, total_cycles) == 464);
static_assert(offsetof(GBCoreState, run_budget_cycles) == 480);
static_assert(offsetof(GBCoreState, frame_done) == 488);
static_assert(offsetof(GBCoreState, lcd_off_start_cycles) == 492);
static_assert(offsetof(GBCoreState, last_lcd_off_span) == 512);
static_assert(offsetof(GBCoreState, total_lcd_off_cycles) == 520);
static_assert(offsetof(GBCoreState, frame_fallbacks) == 544);
static_assert(offsetof(GBCoreState, dispatch_fallbacks) == 552);
static_assert(offsetof(GBCoreState, frame_interpreter_instructions) == 584);
static_assert(offsetof(GBCoreState, coverage_gap_address) == 600);
static_assert(offsetof(GBCoreState, interpreter_hotspots) == 608);
static_assert(offsetof(GBCoreState, completed_frames) == 1248);

// Both print their outcome as "[DOVA]" lines and return false on every failure. A failed save leaves the
// previous file under the path as it was; a failed load leaves the context as it was.
bool gb_context_save_state_file(GBContext* ctx, const char* path);
bool gb_context_load_state_file(GBContext* ctx, const char* path);
// The bytes such a file would hold at this moment, written nowhere: for tools that hash every frame, where a
// file's write, sync and lock would be most of the work. False where the file save would refuse the context.
bool gb_context_save_state_bytes(GBContext* ctx, std::vector<uint8_t>* out);

// Zero-fills the record and copies the context fields into it.
void dova_capture_core_state(const GBContext* ctx, GBCoreState* out);
// Copies the same fields back (zero entries skipped), except what belongs to the run rather than the machine:
// the context keeps its save id and every configuration field but the hardware model (`model`,
// `cgb_compatibility_mode`). The record must have passed dova_validate_core_state.
void dova_restore_core_state(GBContext* ctx, const GBCoreState* in);
// Range checks of every field the machine uses as an index or a bounded count.
bool dova_validate_core_state(const GBContext* ctx, const GBCoreState* in);

// 64-bit FNV-1a identity of the context's ROM (0 without a ROM).
uint64_t dova_savestate_rom_hash(const GBContext* ctx);
