// Lock-step steps per second of the differential tester on a CPU test ROM (both machines interpreted).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/gb_core.h"
#include "difftest/difftest.h"

namespace {

// Loads one test ROM and times gb_run_differential over pairs of fresh machines that both hold it.
// Each iteration builds and resets two contexts while the timer is paused, so only the lock-step
// run is measured. The step counts that come back are summed over the iterations and turned into a
// rate.
std::vector<uint8_t> load_rom() {
    std::ifstream in(ZANTHOR_TESTROMS "/blargg/cpu_instrs/individual/09-op r,r.gb", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void lock_step(benchmark::State& state) {
    // Read once and kept for both benchmark arguments; a file that can't be opened gives an empty
    // vector, which skips the run below.
    static const std::vector<uint8_t> rom = load_rom();
    if (rom.empty()) {
        state.SkipWithError("test ROM not found");
        return;
    }
    GBDiffOptions options{};
    options.max_steps = 200000;
    options.compare_memory = static_cast<uint8_t>(state.range(0));
    uint64_t steps = 0;
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the tester reports on standard error
    (void)quiet;
    for (auto _ : state) {
        state.PauseTiming();
        GBContext* a = gb_context_create(nullptr);
        GBContext* b = gb_context_create(nullptr);
        gb_context_load_rom(a, rom.data(), rom.size());
        gb_context_load_rom(b, rom.data(), rom.size());
        gb_context_reset(a, true);
        gb_context_reset(b, true);
        state.ResumeTiming();
        GBDiffResult result;
        gb_run_differential(a, b, &options, &result);
        // Adds the steps reported rather than max_steps, so a run that ends early doesn't inflate
        // the rate.
        steps += result.steps;
        state.PauseTiming();
        gb_context_destroy(a);
        gb_context_destroy(b);
        state.ResumeTiming();
    }
    state.counters["steps_per_second"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(lock_step)->Arg(1)->Arg(0)->ArgNames({"compare_memory"})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
