// The dispatch fallback with its site inventory, the interpreter session totals and hotspot table. These figures
// measure how much of the cartridge runs translated; a fallback always runs the interpreter whatever happens to
// the bookkeeping.
#include <cstdio>
#include <cstring>

#include "core/gb_core.h"
#include "interp/fallback.h"
#include "interp/interpreter.h"

const char* dova_dispatch_fallback_reason_name(uint32_t reason) {
    switch (reason) {
        case GB_FALLBACK_ADDRESS_NOT_COMPILED: return "address_not_compiled";
        case GB_FALLBACK_BANK_NOT_COMPILED: return "bank_not_compiled";
        case GB_FALLBACK_PAGE_NOT_COMPILED: return "page_not_compiled";
        case GB_FALLBACK_WRITABLE_HRAM: return "writable_hram";
        default: return "unknown";
    }
}

void dova_execute_tracked_fallback(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t reason,
                                   uint16_t compiled_bank_variants) {
    if (ctx->frame_fallbacks == 0) {
        ctx->frame_first_fallback_bank = bank;
        ctx->frame_first_fallback_address = address;
    }
    const uint64_t instructions_before = ctx->interpreter_instructions;
    const uint32_t cycles_before = ctx->cycles;

    ctx->fallback_in_step = 1;
    ctx->last_fallback_bank = bank;
    ctx->last_fallback_address = address;
    ctx->frame_last_fallback_bank = bank;
    ctx->frame_last_fallback_address = address;
    ctx->frame_fallbacks += 1;
    ctx->dispatch_fallbacks += 1;

    GBFallbackSite* site = nullptr;
    for (uint16_t i = 0; i < ctx->fallback_site_count && i < GB_FALLBACK_SITE_CAPACITY; ++i) {
        GBFallbackSite* candidate = &ctx->fallback_sites[i];
        if (candidate->bank == bank && candidate->address == address && candidate->reason == reason) {
            site = candidate;
            break;
        }
    }
    if (!site) {
        if (ctx->fallback_site_count >= GB_FALLBACK_SITE_CAPACITY) {
            ctx->fallback_sites_dropped += 1;
            dova_interpret_dispatched(ctx, address, bank);
            return;
        }
        site = &ctx->fallback_sites[ctx->fallback_site_count++];
        std::memset(site, 0, sizeof *site);
        site->used = 1;
        site->reason = reason;
        site->bank = bank;
        site->address = address;
        site->compiled_bank_variants = compiled_bank_variants;
        site->first_frame = dova_statistics_frame(ctx);
        site->last_frame = site->first_frame;
    }

    dova_interpret_dispatched(ctx, address, bank);

    site->entries += 1;
    site->instructions += ctx->interpreter_instructions - instructions_before;
    site->cycles += static_cast<uint32_t>(ctx->cycles - cycles_before);
    site->last_frame = dova_statistics_frame(ctx);
}

namespace {

// Hotspot order: used entries first, then by cycles, entries and instructions (larger first), then bank and
// address (smaller first).
inline int compare_hotspots(const GBInterpreterHotspot* a, const GBInterpreterHotspot* b) {
    if (a->used != b->used) return a->used ? -1 : 1;
    if (!a->used) return 0;
    if (a->cycles != b->cycles) return a->cycles > b->cycles ? -1 : 1;
    if (a->entries != b->entries) return a->entries > b->entries ? -1 : 1;
    if (a->instructions != b->instructions) return a->instructions > b->instructions ? -1 : 1;
    if (a->bank != b->bank) return a->bank < b->bank ? -1 : 1;
    if (a->address != b->address) return a->address < b->address ? -1 : 1;
    return 0;
}

}  // namespace

int dova_compare_hotspots_desc(const GBInterpreterHotspot* a, const GBInterpreterHotspot* b) {
    return compare_hotspots(a, b);
}

void dova_note_hotspot_session(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t instructions,
                               uint32_t cycles) {
    GBInterpreterHotspot* table = ctx->interpreter_hotspots;
    GBInterpreterHotspot* entry = nullptr;
    for (int i = 0; i < GB_INTERPRETER_HOTSPOT_COUNT; ++i) {
        GBInterpreterHotspot* candidate = &table[i];
        if (!candidate->used) {
            std::memset(candidate, 0, sizeof *candidate);
            candidate->used = 1;
            candidate->bank = bank;
            candidate->address = address;
            entry = candidate;
            break;
        }
        if (candidate->bank == bank && candidate->address == address) {
            entry = candidate;
            break;
        }
    }
    if (!entry) {
        // All entries hold other locations: the weakest (the last, since the table stays sorted) gives way.
        GBInterpreterHotspot* weakest = &table[0];
        for (int i = 1; i < GB_INTERPRETER_HOTSPOT_COUNT; ++i) {
            if (compare_hotspots(&table[i], weakest) > 0) weakest = &table[i];
        }
        std::memset(weakest, 0, sizeof *weakest);
        weakest->used = 1;
        weakest->bank = bank;
        weakest->address = address;
        entry = weakest;
    }
    dova_add_hotspot_session(ctx, entry, instructions, cycles);

    // Stable insertion sort: an entry moves only in front of entries that the order puts after it. On a table
    // that was sorted before this report only the updated entry can be out of place, and only too far back (its
    // figures grew, or it is new in the first free or the last slot), so the sort comes down to moving it forward.
    if (ctx->interpreter_hotspots_sorted) {
        int j = static_cast<int>(entry - table);
        if (j == 0 || compare_hotspots(entry, &table[j - 1]) >= 0) return;
        const GBInterpreterHotspot moving = *entry;
        while (j > 0 && compare_hotspots(&moving, &table[j - 1]) < 0) {
            table[j] = table[j - 1];
            --j;
        }
        table[j] = moving;
        return;
    }
    for (int i = 1; i < GB_INTERPRETER_HOTSPOT_COUNT; ++i) {
        if (compare_hotspots(&table[i], &table[i - 1]) >= 0) continue;
        GBInterpreterHotspot moving = table[i];
        int j = i;
        while (j > 0 && compare_hotspots(&moving, &table[j - 1]) < 0) {
            table[j] = table[j - 1];
            --j;
        }
        table[j] = moving;
    }
    ctx->interpreter_hotspots_sorted = 1;
}
