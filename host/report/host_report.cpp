// Serial mirror and interpreter summary. The summary is reachable three ways (the run's end, the instruction-limit
// callback and process exit); whichever comes first prints and disarms it.
#include "report/host_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/fallback.h"

extern "C" {
// Both verdict words are six bytes long, so a compare covers the whole window and needs no
// terminator. It starts as zeros, which match neither word.
uint8_t dova_serial_verdict_window[6] = {};
uint8_t dova_serial_verdict_seen = 0;

// Borrowed, not owned: a flush reads through it, so the summary must be flushed or disarmed before
// the context is destroyed.
GBContext* dova_interpreter_summary_ctx = nullptr;
uint32_t dova_interpreter_summary_limit = 8;
uint8_t dova_interpreter_summary_enabled = 0;
// Stays set after disarming, because an exit handler cannot be unregistered and a second arming
// must not add another.
uint8_t dova_interpreter_summary_atexit_registered = 0;

uint8_t dova_visibility_estimator_enabled = 0;
}

namespace {
unsigned long long u64(uint64_t value) { return static_cast<unsigned long long>(value); }

// Harmless after an earlier flush or disarm, since the flush then returns at its first check.
void flush_at_exit() { dova_flush_interpreter_summary(); }
}  // namespace

void dova_serial_stdout(GBContext*, uint8_t byte) {
    std::fputc(byte, stdout);
    std::fflush(stdout);
    // The ranges overlap, hence memmove. With "xPasse" in the window and 'd' arriving, "Passe"
    // moves to the front and the last slot completes "Passed".
    std::memmove(dova_serial_verdict_window, dova_serial_verdict_window + 1, 5);
    dova_serial_verdict_window[5] = byte;
    if (std::memcmp(dova_serial_verdict_window, "Passed", 6) == 0 ||
        std::memcmp(dova_serial_verdict_window, "Failed", 6) == 0)
        dova_serial_verdict_seen = 1;
}

void dova_disarm_interpreter_summary() {
    dova_interpreter_summary_ctx = nullptr;
    dova_interpreter_summary_enabled = 0;
    // Clears the callback only while it is still this one, so a different callback set since
    // arming survives.
    if (dova_instruction_limit_callback == dova_flush_interpreter_summary) dova_instruction_limit_callback = nullptr;
}

// Arming again replaces the context and the limit. A limit of 0 drops the hotspot lines but keeps
// the rest of the summary.
void dova_arm_interpreter_summary(GBContext* ctx, uint32_t hotspot_limit) {
    dova_interpreter_summary_ctx = ctx;
    dova_interpreter_summary_limit = hotspot_limit;
    dova_interpreter_summary_enabled = 1;
    dova_instruction_limit_callback = dova_flush_interpreter_summary;
    if (!dova_interpreter_summary_atexit_registered) {
        dova_interpreter_summary_atexit_registered = 1;
        std::atexit(flush_at_exit);
    }
}

void dova_flush_interpreter_summary() {
    GBContext* ctx = dova_interpreter_summary_ctx;
    if (!dova_interpreter_summary_enabled || !ctx) return;
    std::fprintf(stderr, "[INTERP] Fallback inventory: sites=%u dropped=%llu complete=%s\n",
                 static_cast<unsigned>(ctx->fallback_site_count), u64(ctx->fallback_sites_dropped),
                 ctx->fallback_sites_dropped == 0 ? "yes" : "no");
    // The line above prints the count as recorded; the loop bound is clamped so that it cannot run
    // past the site array.
    const unsigned site_count =
        std::min<unsigned>(ctx->fallback_site_count, GB_FALLBACK_SITE_CAPACITY);
    for (unsigned i = 0; i < site_count; ++i) {
        const GBFallbackSite& site = ctx->fallback_sites[i];
        if (!site.used) continue;
        std::fprintf(stderr,
                     "[INTERP] Fallback site #%u %03X:%04X reason=%s entries=%llu instructions=%llu cycles=%llu "
                     "first_frame=%llu last_frame=%llu compiled_bank_variants=%u\n",
                     i + 1, site.bank, site.address, dova_dispatch_fallback_reason_name(site.reason),
                     u64(site.entries), u64(site.instructions), u64(site.cycles), u64(site.first_frame),
                     u64(site.last_frame), static_cast<unsigned>(site.compiled_bank_variants));
    }
    // A coverage gap is enough to print the totals, even when both counters are zero.
    if (ctx->dispatch_fallbacks || ctx->interpreter_entries || ctx->coverage_gap.flag) {
        std::fprintf(stderr,
                     "[INTERP] Summary: fallbacks=%llu interpreter_entries=%llu interpreter_instructions=%llu "
                     "interpreter_cycles=%llu\n",
                     u64(ctx->dispatch_fallbacks), u64(ctx->interpreter_entries), u64(ctx->interpreter_instructions),
                     u64(ctx->interpreter_cycles));
        unsigned printed = 0;
        // Hotspots are taken in table order, without sorting: a limit of 8 prints the first eight
        // used slots. Skipped slots use up neither the limit nor a number, whereas site numbers
        // above follow the slot index.
        for (unsigned i = 0; i < GB_INTERPRETER_HOTSPOT_COUNT && printed < dova_interpreter_summary_limit; ++i) {
            const GBInterpreterHotspot& spot = ctx->interpreter_hotspots[i];
            if (!spot.used || spot.entries == 0) continue;
            ++printed;
            std::fprintf(stderr,
                         "[INTERP] Hotspot #%u %03X:%04X entries=%llu instructions=%llu cycles=%llu last_frame=%llu\n",
                         printed, spot.bank, spot.address, u64(spot.entries), u64(spot.instructions),
                         u64(spot.cycles), u64(spot.last_frame));
        }
        if (ctx->coverage_gap.flag)
            std::fprintf(stderr, "[INTERP] Coverage gap: opcode=%02X at %03X:%04X\n", ctx->coverage_gap.opcode,
                         ctx->coverage_gap.bank, ctx->coverage_gap.address);
    } else {
        std::fprintf(stderr, "[INTERP] No interpreter fallback recorded.\n");
    }
    // Disarming comes last, once the context has been read; it makes a later callback or the exit
    // handler print nothing.
    dova_disarm_interpreter_summary();
}
