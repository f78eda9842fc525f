// The trace's way into the machine. The core and the devices report the events a trace records through this
// table; the trace files (debug/trace.cpp) fill it when they are installed, and until then every entry does
// nothing. So the machine never calls up into debug/: the arrow runs from the trace down to the core only.
// Callers test the context's trace file first (or `trace_entries_enabled`), so a run without a trace pays one
// compare, as before.
#pragma once

#include <cstdint>

#include "gb_types.h"

struct DovaTraceHooks {
    // A context was made (after its reset) and is about to be destroyed: open and close its files.
    void (*context_created)(GBContext* ctx);
    void (*context_destroyed)(GBContext* ctx);
    void (*entry)(GBContext* ctx, uint16_t bank, uint16_t address);
    void (*ppu_scanline)(GBContext* ctx, uint8_t ly, uint8_t mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                         uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                         uint8_t window_line, uint8_t window_triggered);
    void (*ppu_register_write)(GBContext* ctx, uint16_t address, uint8_t old_value, uint8_t new_value, uint8_t ly,
                               uint8_t mode);
    void (*oam_snapshot)(GBContext* ctx, const char* reason);
    void (*stat_irq_check)(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                           uint8_t state, uint8_t enable, uint8_t active, uint8_t previous_line, uint8_t line);
    void (*stat_irq_request)(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                             uint8_t active, uint8_t if_before, uint8_t if_after);
    void (*interrupt_service)(GBContext* ctx, const char* name, uint16_t vector, uint8_t if_before, uint8_t ie,
                              uint8_t bit, uint16_t pc, uint16_t sp);
    void (*vram_write)(GBContext* ctx, uint16_t address, uint8_t value, bool accepted, const char* reason);
    void (*oam_write)(GBContext* ctx, uint16_t address, uint8_t value, bool accepted, const char* reason);
    void (*dma_start)(GBContext* ctx, uint8_t value);
};

// Process-wide; every entry is set (to a function that does nothing when no trace is installed).
extern DovaTraceHooks dova_trace_hooks;

// The machine's side of the table, one call per event.
inline void dova_log_trace(GBContext* ctx, uint16_t bank, uint16_t address) {
    dova_trace_hooks.entry(ctx, bank, address);
}
inline void dova_log_ppu_scanline(GBContext* ctx, uint8_t ly, uint8_t mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                                  uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                                  uint8_t window_line, uint8_t window_triggered) {
    dova_trace_hooks.ppu_scanline(ctx, ly, mode, lcdc, stat, scx, scy, wx, wy, bgp, obp0, obp1, window_line,
                                  window_triggered);
}
inline void dova_log_ppu_register_write(GBContext* ctx, uint16_t address, uint8_t old_value, uint8_t new_value,
                                        uint8_t ly, uint8_t mode) {
    dova_trace_hooks.ppu_register_write(ctx, address, old_value, new_value, ly, mode);
}
inline void dova_log_oam_snapshot(GBContext* ctx, const char* reason) { dova_trace_hooks.oam_snapshot(ctx, reason); }
inline void dova_log_stat_irq_check(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                                    uint8_t state, uint8_t enable, uint8_t active, uint8_t previous_line,
                                    uint8_t line) {
    dova_trace_hooks.stat_irq_check(ctx, reason, ly, mode, stat, state, enable, active, previous_line, line);
}
inline void dova_log_stat_irq_request(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                                      uint8_t active, uint8_t if_before, uint8_t if_after) {
    dova_trace_hooks.stat_irq_request(ctx, reason, ly, mode, stat, active, if_before, if_after);
}
inline void dova_log_interrupt_service(GBContext* ctx, const char* name, uint16_t vector, uint8_t if_before,
                                       uint8_t ie, uint8_t bit, uint16_t pc, uint16_t sp) {
    dova_trace_hooks.interrupt_service(ctx, name, vector, if_before, ie, bit, pc, sp);
}
inline void dova_log_vram_write(GBContext* ctx, uint16_t address, uint8_t value, bool accepted, const char* reason) {
    dova_trace_hooks.vram_write(ctx, address, value, accepted, reason);
}
inline void dova_log_oam_write(GBContext* ctx, uint16_t address, uint8_t value, bool accepted, const char* reason) {
    dova_trace_hooks.oam_write(ctx, address, value, accepted, reason);
}
inline void dova_log_dma_start(GBContext* ctx, uint8_t value) { dova_trace_hooks.dma_start(ctx, value); }
