// Trace files: the entry-point trace (one line per dispatch) and the PPU trace (lines, register writes, STAT line,
// interrupt services, VRAM/OAM writes, OAM DMA starts). Both belong to a context: opened when it is created and
// closed when it is destroyed. Write errors are ignored; a file that cannot be opened disables its trace.
#pragma once

#include <cstdint>

#include "core/trace_hooks.h"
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
// Installs the trace files.
void dova_set_trace_file(const char* path);

// Reads the PPU trace environment the first time it is called in the process; later calls do nothing.
void dova_ppu_trace_load_config(void);
// Parses a DOVA_PPU_TRACE_FRAMES value: "N" or "FIRST-LAST"; unparsable numbers read as 0. Empty or null: 0, 0.
void dova_ppu_trace_parse_frames(const char* text, uint64_t* first, uint64_t* last);

// Fills the core's trace table (core/trace_hooks.h) with the trace files: from then on each context made opens
// the entry-point trace and the PPU trace when their paths are set (loading the environment the first time), and
// a context destroyed flushes and closes them. A path that another live context already traces to is opened with
// ".interp" appended (the second context of a differential run), so the two never truncate each other's file.
// Programs that honour the trace settings call it before they make a context; dova_set_trace_file calls it.
void dova_trace_install(void);
