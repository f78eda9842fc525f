// The "[PERF-COUNTERS]" line of a run.
#include "debug/perf_counters.h"

#include <cstdio>

#include "core/gb_core.h"

// The values are printed by position: entries 0 to 16 of the counter array must stay in the order
// of the names in the format string. A null context prints nothing.
void dova_report_performance_counters(GBContext* ctx) {
    if (!ctx) return;
    // Runs before the counters are read, so anything it adds to them is included.
    dova_audio_sync(ctx);
    const uint64_t* c = ctx->perf_counters;
    // The cast matches %llu where uint64_t is a different type.
    auto v = [c](int i) { return static_cast<unsigned long long>(c[i]); };
    std::fprintf(stderr,
                 "[PERF-COUNTERS] available=0 tick_commits=%llu tick_cycles=%llu generated_safepoints=%llu "
                 "direct_transitions=%llu indirect_dispatches=%llu generic_reads=%llu specialized_reads=%llu "
                 "generic_writes=%llu specialized_writes=%llu interpreter_fallbacks=%llu ppu_tick_calls=%llu "
                 "ppu_dots=%llu ppu_draw_dots=%llu ppu_rendered_pixels=%llu ppu_stable_spans=%llu "
                 "ppu_stable_span_dots=%llu audio_samples=%llu\n",
                 v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9), v(10), v(11), v(12), v(13), v(14),
                 v(15), v(16));
}
