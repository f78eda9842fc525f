// Shared machine records: the configuration, the callback table, the statistics records and the machine context.
// Every runtime function takes a GBContext first; translated code receives it as its only argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GBContext;
struct GBPPUState;    // runtime/ppu/ppu.h
struct GBAudioState;  // runtime/apu/apu.h
struct GBDataModState;
struct GBPortModule;

enum GBModel : uint32_t { GB_MODEL_DMG = 0, GB_MODEL_CGB = 1 };

constexpr uint16_t GB_NO_CONTINUATION = 0xFFFF;  // GBContext::continuation_bank

// 256-byte configuration record; stored whole inside save-state files, so its layout is a file format.
struct GBHostConfiguration {
    uint8_t present;              // offset 40
    uint8_t applied;              // 41
    uint8_t enabled;              // 42
    uint8_t reserved_43[69];      // 43-111
    char policy_id[76];           // 112-187, zero-terminated
    char sha256[68];              // 188-255, zero-terminated
};

struct GBConfig {
    uint32_t model;                  // 0: GBModel; any value but 1 behaves as DMG
    uint8_t cgb_compatibility_mode;  // 4
    uint8_t cgb_supported;           // 5
    uint8_t cgb_only;                // 6
    uint8_t reserved_7;              // 7
    uint8_t audio_enabled;           // 8
    uint8_t serial_enabled;          // 9
    uint8_t reserved_10[2];          // 10-11
    uint32_t reserved_value;         // 12
    uint8_t rtc_override_enabled;    // 16
    uint8_t reserved_17[7];          // 17-23
    uint64_t rtc_override_time;      // 24: Unix seconds
    uint8_t ignore_rtc_persistence;  // 32
    uint8_t native_presentation;     // 33
    uint8_t reserved_34[6];          // 34-39
    GBHostConfiguration host_configuration;  // 40-255
};
static_assert(sizeof(GBConfig) == 256, "GBConfig is a 256-byte file record");
static_assert(offsetof(GBConfig, rtc_override_time) == 24);
static_assert(offsetof(GBConfig, ignore_rtc_persistence) == 32);
static_assert(offsetof(GBConfig, host_configuration) == 40);
static_assert(offsetof(GBConfig, host_configuration) + offsetof(GBHostConfiguration, policy_id) == 112);
static_assert(offsetof(GBConfig, host_configuration) + offsetof(GBHostConfiguration, sha256) == 188);

struct GBPlatformCallbacks {
    void (*reserved_slot0)(void);
    void (*audio_sample)(GBContext* ctx, int16_t left, int16_t right);
    void (*reserved_slot2)(void);
    void (*serial_byte)(GBContext* ctx, uint8_t byte);
    bool (*load_battery_ram)(GBContext* ctx, const char* save_name, uint8_t* dest, size_t size);
    bool (*save_battery_ram)(GBContext* ctx, const char* save_name, const uint8_t* src, size_t size);
    bool (*load_rtc_data)(GBContext* ctx, const char* save_name, uint8_t* dest, size_t size);
    bool (*save_rtc_data)(GBContext* ctx, const char* save_name, const uint8_t* src, size_t size);
};

enum GBDispatchFallbackReason : uint32_t {
    GB_FALLBACK_ADDRESS_NOT_COMPILED = 1,
    GB_FALLBACK_BANK_NOT_COMPILED = 2,
    GB_FALLBACK_PAGE_NOT_COMPILED = 3,
    GB_FALLBACK_WRITABLE_HRAM = 4,
};

struct GBFallbackSite {
    uint8_t used;
    uint32_t reason;  // GBDispatchFallbackReason
    uint16_t bank;
    uint16_t address;
    uint16_t compiled_bank_variants;
    uint64_t entries;
    uint64_t instructions;
    uint64_t cycles;
    uint64_t first_frame;
    uint64_t last_frame;
};

// Stored byte for byte in save-state files: a 40-byte little-endian file record.
struct GBInterpreterHotspot {
    uint8_t used;
    uint8_t zero_1;
    uint16_t bank;
    uint16_t address;
    uint16_t zero_6;
    uint64_t entries;
    uint64_t instructions;
    uint64_t cycles;
    uint64_t last_frame;
};
static_assert(sizeof(GBInterpreterHotspot) == 40, "GBInterpreterHotspot is a 40-byte file record");
static_assert(offsetof(GBInterpreterHotspot, entries) == 8);
static_assert(offsetof(GBInterpreterHotspot, last_frame) == 32);

enum { GB_PERF_COUNTER_COUNT = 17, GB_INTERPRETER_HOTSPOT_COUNT = 16, GB_FALLBACK_SITE_CAPACITY = 256 };

struct GBDirtyRange {
    uint8_t space;
    uint16_t bank;
    uint16_t address;
    uint32_t width;
};

struct GBSemanticTransaction {
    uint64_t sequence;
    uint32_t outcome;
    uint8_t range_count;  // up to 16
    GBDirtyRange ranges[16];
};

struct GBOamDmaState {
    uint8_t active;
    uint8_t start_pending;
    uint8_t source_high;
    uint8_t active_source_high;
    uint8_t progress;           // bytes written, 0-160
    uint16_t cycles_remaining;  // CPU cycles, 640 at the start
    uint8_t start_delay;        // CPU cycles before a requested transfer starts (8 at the FF46 write)
};

struct GBHdmaState {
    uint16_t source;
    uint16_t dest;  // 8000-9FF0
    uint8_t blocks_remaining;
    uint8_t active;
    uint8_t hblank_mode;
};

struct GBRtcState {
    uint8_t s, m, h, dl, dh;
    uint8_t latched_s, latched_m, latched_h, latched_dl, latched_dh;
    uint8_t latch_state;
    uint64_t last_time;  // system cycles counted toward the next clock second (0 to 0x3FFFFF)
    uint8_t active;
};

struct GBLcdTransitionStats {
    uint32_t lcd_off_start_cycles;
    uint32_t lcd_off_start_frame_cycles;
    uint32_t frame_lcd_off_cycles;
    uint32_t frame_lcd_transitions;
    uint32_t frame_lcd_spans;
    uint32_t last_lcd_off_span;
    uint64_t total_lcd_off_cycles;
    uint64_t total_lcd_transitions;
    uint64_t total_lcd_spans;
};

struct GBCoverageGap {
    uint8_t flag;
    uint8_t opcode;
    uint16_t bank;
    uint16_t address;
};

// The parts of the larger memories written since the differential tester last compared the two machines: one bit
// per 64-byte block of work RAM and video RAM, per 512 bytes of external RAM, per screen line of the PPU's frame
// buffers. Every store into them marks its block, so that after each instruction the tester, knowing both machines
// equal after the one before, need compare only the blocks either machine marked. No machine state: nothing reads
// it but the tester, and no save state holds it.
struct GBWrittenBlocks {
    uint64_t wram[8];          // 32 KiB in 64-byte blocks
    uint64_t vram[4];          // 16 KiB in 64-byte blocks
    uint64_t eram[4];          // up to 128 KiB in 512-byte blocks
    uint64_t screen_lines[3];  // 144 lines
};
enum : uint32_t { GB_WRITTEN_RAM_BLOCK = 64, GB_WRITTEN_ERAM_BLOCK = 512 };

struct GBContext {
    // CPU registers; the unpacked flags are the authoritative copy, `f` is written by PUSH/POP AF and reset.
    uint8_t f;
    uint8_t a;
    uint8_t c, b;
    uint8_t e, d;
    uint8_t l, h;
    uint16_t sp;
    uint16_t pc;
    uint8_t f_z, f_n, f_h, f_c;
    uint8_t ime;
    uint8_t ime_pending;
    uint8_t ime_just_enabled;  // the last tick was that of the EI that turned interrupts on: the next instruction
                               // runs before any interrupt service
    uint8_t halted;
    uint8_t stopped;  // yield request to the scheduler (not the STOP state)
    uint8_t stop_mode_active;
    uint8_t halt_bug;
    uint8_t single_step;
    // Set by translated code leaving at a safepoint from which it would have gone on in translated code: the bank
    // of that code (GB_NO_CONTINUATION: none). A single step clears it first; the lock step checks it against the
    // bank mapped at pc, which a normal run would have to run.
    uint16_t continuation_bank;
    uint8_t cgb_double_speed;
    uint8_t cgb_system_cycle_remainder;

    GBOamDmaState dma;
    GBHdmaState hdma;
    uint16_t deferred_tick_cycles;  // CPU cycles owed by HBlank DMA blocks
    uint8_t deferred_tick_active;

    uint16_t rom_bank;
    uint8_t ram_bank;
    uint8_t wram_bank;  // 1-7
    uint8_t vram_bank;  // 0-1

    GBConfig config;
    char save_id[64];
    uint8_t persistence_rejected;
    uint8_t persistence_saved;  // battery RAM and clock already saved at shut-down: the destruction saves nothing
    GBSemanticTransaction semantic_transaction;
    GBPortModule* port_module;

    uint8_t mbc_type;
    uint8_t ram_enabled;
    uint8_t mbc_mode;
    uint8_t rom_bank_low;
    uint8_t rom_bank_upper;
    uint8_t mbc1_multicart;
    uint8_t rtc_mode;
    uint8_t rtc_reg;

    // Time-base counters, in system cycles (half as many as CPU cycles in CGB double speed).
    uint32_t cycles;
    uint64_t total_cycles;
    uint32_t frame_cycles;
    uint32_t last_sync_cycles;
    // System cycles from last_sync_cycles on during which the PPU can change nothing outside its own record (no
    // interrupt request, frame end or HBlank DMA block): the full time base lets it run behind that long. Set by
    // each catch-up; 0 (dova_ppu_quiet_clear) wherever its inputs change outside it, which makes the next tick
    // catch up again.
    uint32_t ppu_quiet_cycles;
    // Ticks (normal speed) of fewer CPU cycles than this need nothing beyond the counters, the divider and, with
    // `tick_feeds_audio`, the pending audio segment: no device acts, no yield, no budget end (dova_fast_tick).
    // Set at the end of gb_tick; 0 wherever an input of that reckoning changes outside a tick.
    uint32_t tick_room;
    uint8_t tick_feeds_audio;
    uint32_t run_budget_cycles;
    uint32_t run_budget_start;
    uint8_t frame_done;
    uint8_t lcd_off;
    GBLcdTransitionStats lcd_transition_stats;
    uint16_t div_counter;
    uint8_t tima_reload_delay;  // 0 idle, 4-1 reload pending, 84h-81h just reloaded

    uint32_t audio_pending_cycles;  // CPU cycles not yet given to the APU
    uint32_t audio_cycles_until_sample;  // system cycles the segment may still run: all ones but with the trace
    uint16_t audio_segment_div;
    uint8_t audio_segment_remainder;
    uint8_t audio_segment_double_speed;

    uint8_t serial_active;
    uint8_t serial_fast_clock;
    uint32_t serial_cycles_remaining;  // CPU cycles

    uint8_t* rom;
    uint64_t rom_size;
    // The image bytes mapped at 0000-3FFF and 4000-7FFF when the whole area lies inside the image (null
    // otherwise, and in a reference run): kept by gb_refresh_rom_map whenever the mapping can change, so that code
    // fetches and ROM reads need not resolve the bank anew.
    const uint8_t* rom_map[2];
    // The bank number of each area, as gb_resolve_rom_bank gives it outside a reference run; kept with rom_map.
    uint16_t rom_map_bank[2];
    // Whether the program's translation was made from this image (set when the image is loaded): translated
    // code runs only then, any other image is wholly interpreted.
    uint8_t translation_applies;
    GBDataModState* data_mod;
    uint8_t* eram;
    uint64_t eram_size;
    uint8_t* wram;  // 0x8000
    uint8_t* vram;  // 0x4000
    uint8_t* oam;   // 160
    uint8_t* hram;  // 127, FF80-FFFE
    uint8_t* io;    // 129: FF00-FF7F at 0-127, IE at 128
    GBWrittenBlocks written;

    GBRtcState rtc;

    GBPPUState* ppu;
    GBAudioState* audio;
    const uint8_t* joypad_source;  // {direction nibble, button nibble}, active low; null reads the globals
    uint8_t last_joypad;

    // Fallback and interpreter statistics.
    uint8_t fallback_in_step;
    uint16_t last_fallback_bank;
    uint16_t last_fallback_address;
    uint32_t frame_fallbacks;
    uint64_t dispatch_fallbacks;
    uint16_t frame_first_fallback_bank;
    uint16_t frame_first_fallback_address;
    uint16_t frame_last_fallback_bank;
    uint16_t frame_last_fallback_address;
    uint64_t interpreter_entries;
    uint64_t interpreter_instructions;
    uint64_t interpreter_cycles;
    uint64_t frame_interpreter_instructions;
    uint64_t frame_interpreter_cycles;
    GBCoverageGap coverage_gap;
    GBInterpreterHotspot interpreter_hotspots[GB_INTERPRETER_HOTSPOT_COUNT];
    // Set once the session report has sorted the table; cleared wherever the table is written wholesale (reset,
    // a restored state), whose order is then checked anew.
    uint8_t interpreter_hotspots_sorted;
    GBFallbackSite fallback_sites[GB_FALLBACK_SITE_CAPACITY];
    uint16_t fallback_site_count;
    uint64_t fallback_sites_dropped;

    uint64_t completed_frames;
    uint64_t perf_counters[GB_PERF_COUNTER_COUNT];

    GBPlatformCallbacks callbacks;
    FILE* trace_file;
    uint8_t trace_entries_enabled;
    FILE* ppu_trace_file;
    // The PPU keeps step with the CPU dot by dot: a PPU trace is open, whose lines fall at their dots, or this is a
    // reference run (dova_ppu_dot_by_dot_refresh). Then no catch-up lets it run behind and none of its steps takes
    // several dots or lines at once.
    uint8_t ppu_dot_by_dot;
    // The frame that VBlank handed over, kept in its RGB555 form until a reader of ppu->rgb_framebuffer asks for
    // it (ppu_settle_rgb_framebuffer): most frames of a run without a window are never looked at.
    uint16_t* held_frame;
    uint8_t rgb_conversion_pending;
};

// Runtime switches: set by the host program from its options before the run.
extern "C" {
extern uint8_t dova_trace_enabled;
extern uint8_t dova_test_breakpoint_enabled;
extern uint8_t dova_benchmark_fast_tick_enabled;
extern uint8_t dova_rgb_framebuffer_enabled;
extern uint8_t dova_force_scalar_timer;
extern uint8_t dova_force_eager_audio;
extern uint8_t dova_dispatch_fallback_tracking_enabled;
extern uint8_t dova_log_lcd_transitions;
// The reference run, for test tools only (dova_set_reference_run): every shortcut off.
extern uint8_t dova_reference_run_enabled;
extern uint64_t dova_instruction_count;
extern uint64_t dova_instruction_limit;
extern void (*dova_instruction_limit_callback)(void);

// Active-low joypad nibbles written by the front end and read by the bus for FF00.
extern uint8_t g_joypad_buttons;  // bit 0 A, 1 B, 2 Select, 3 Start
extern uint8_t g_joypad_dpad;     // bit 0 Right, 1 Left, 2 Up, 3 Down
}
