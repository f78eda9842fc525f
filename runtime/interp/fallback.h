// The dispatch fallback with its site inventory, and the interpreter's session totals and hotspot table.
#pragma once

#include <cstdint>

#include "gb_types.h"
#include "interp/interpreter.h"

// "address_not_compiled", "bank_not_compiled", "page_not_compiled", "writable_hram", or "unknown".
const char* dova_dispatch_fallback_reason_name(uint32_t reason);
// dova_execute_dispatch_fallback with fallback tracking on: the interpreter run and its site's record.
void dova_execute_tracked_fallback(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t reason,
                                   uint16_t compiled_bank_variants);
// Runs the interpreter at address; with fallback tracking on, also records the site and its cost. Inline, so
// that a page dispatcher's fallback with tracking off is the interpreter call itself.
inline void dova_execute_dispatch_fallback(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t reason,
                                           uint16_t compiled_bank_variants) {
    if (!ctx) return;
    if (dova_dispatch_fallback_tracking_enabled != 1) {
        dova_interpret_dispatched(ctx, address, bank);
        return;
    }
    dova_execute_tracked_fallback(ctx, bank, address, reason, compiled_bank_variants);
}
// Called by gb_interpret at the end of every session.
void dova_note_interpreter_session(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t instructions,
                                   uint32_t cycles);
// Hotspot order: negative when a comes first.
int dova_compare_hotspots_desc(const GBInterpreterHotspot* a, const GBInterpreterHotspot* b);
