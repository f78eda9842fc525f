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
// The frame number the fallback and hotspot records carry: the frame under way, completed frames + 1.
inline uint64_t dova_statistics_frame(const GBContext* ctx) { return ctx->completed_frames + 1; }
// A session's figures added to its hotspot entry.
inline void dova_add_hotspot_session(const GBContext* ctx, GBInterpreterHotspot* entry, uint32_t instructions,
                                     uint32_t cycles) {
    entry->entries += 1;
    entry->instructions += instructions;
    entry->cycles += cycles;
    entry->last_frame = dova_statistics_frame(ctx);
}
// The hotspot table's part of dova_note_interpreter_session: finds or makes the session's entry, adds to it and
// keeps the table sorted.
void dova_note_hotspot_session(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t instructions,
                               uint32_t cycles);
// Called by gb_interpret at the end of every session: the interpreter totals and the hotspot table. Inline for
// its common case, a place entered session after session (a wait loop), which is mostly the costliest, first in
// the sorted table, where its growing figures keep it: nothing to look for and nothing to move.
inline void dova_note_interpreter_session(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t instructions,
                                          uint32_t cycles) {
    if (!ctx) return;
    ctx->interpreter_entries += 1;
    ctx->interpreter_instructions += instructions;
    ctx->interpreter_cycles += cycles;
    ctx->frame_interpreter_instructions += instructions;
    ctx->frame_interpreter_cycles += cycles;
    GBInterpreterHotspot* first = &ctx->interpreter_hotspots[0];
    if (ctx->interpreter_hotspots_sorted && first->used && first->bank == bank && first->address == address) {
        dova_add_hotspot_session(ctx, first, instructions, cycles);
        return;
    }
    dova_note_hotspot_session(ctx, bank, address, instructions, cycles);
}
// Hotspot order: negative when a comes first.
int dova_compare_hotspots_desc(const GBInterpreterHotspot* a, const GBInterpreterHotspot* b);
