// Trace files: the entry-point trace (one line per dispatch) and the PPU trace (lines, register writes, STAT line,
// interrupt services, VRAM/OAM writes, OAM DMA starts). Both belong to a context: opened when it is created and
// closed when it is destroyed. Write errors are ignored; a file that cannot be opened disables its trace.
#pragma once

#include <cstdint>

#include "gb_types.h"

extern "C" {
// Process-wide settings. The PPU trace settings come from DOVA_PPU_TRACE and DOVA_PPU_TRACE_FRAMES and are read
// once per process (by the first context creation).
extern char* dova_trace_filename;
extern char* dova_ppu_trace_filename;
extern uint64_t dova_ppu_trace_start_frame;
extern uint64_t dova_ppu_trace_end_frame;
extern uint8_t dova_ppu_trace_config_loaded;
}

// Keeps a private copy of `path` (null clears it); only contexts created afterwards write the entry trace.
void dova_set_trace_file(const char* path);

// Reads the PPU trace environment the first time it is called in the process; later calls do nothing.
void dova_ppu_trace_load_config(void);
// Parses a DOVA_PPU_TRACE_FRAMES value: "N" or "FIRST-LAST"; unparsable numbers read as 0. Empty or null: 0, 0.
void dova_ppu_trace_parse_frames(const char* text, uint64_t* first, uint64_t* last);

// Called by gb_context_create after the reset: loads the environment once, then opens the entry-point trace and
// the PPU trace when their paths are set. A path that another live context already traces to is opened with
// ".interp" appended (the second context of a differential run), so the two never truncate each other's file.
void dova_trace_open_context_files(GBContext* ctx);
// Called by gb_context_destroy: flushes and closes both files.
void dova_trace_close_context_files(GBContext* ctx);

void dova_log_trace(GBContext* ctx, uint16_t bank, uint16_t address);
void dova_log_ppu_scanline(GBContext* ctx, uint8_t ly, uint8_t mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                           uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                           uint8_t window_line, uint8_t window_triggered);
void dova_log_ppu_register_write(GBContext* ctx, uint16_t address, uint8_t old_value, uint8_t new_value, uint8_t ly,
                                 uint8_t mode);
void dova_log_oam_snapshot(GBContext* ctx, const char* reason);
void dova_log_stat_irq_check(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                             uint8_t state, uint8_t enable, uint8_t active, uint8_t previous_line, uint8_t line);
void dova_log_stat_irq_request(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                               uint8_t active, uint8_t if_before, uint8_t if_after);
void dova_log_interrupt_service(GBContext* ctx, const char* name, uint16_t vector, uint8_t if_before, uint8_t ie,
                                uint8_t bit, uint16_t pc, uint16_t sp);
void dova_log_vram_write(GBContext* ctx, uint16_t address, uint8_t value, bool accepted, const char* reason);
void dova_log_oam_write(GBContext* ctx, uint16_t address, uint8_t value, bool accepted, const char* reason);
void dova_log_dma_start(GBContext* ctx, uint8_t value);
