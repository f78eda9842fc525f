// Interpreter throughput on the CPU instruction test ROM: every guest address falls back to the interpreter, so
// this measures the interpreter with the whole machine around it (time base, PPU, APU when present).
// Reports guest_cycles_per_second (system cycles, 4,194,304 per emulated second) and emulated seconds per host
// second, the speed as a multiple of real time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/gb_core.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return data;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.insert(data.end(), buffer, buffer + got);
    std::fclose(file);
    return data;
}

// Runs `frames` frames of the ROM from reset; args: model (0 DMG, 1 CGB), audio (0/1).
void BM_InterpretCpuInstrs(benchmark::State& state) {
    const std::vector<uint8_t> rom = read_file(std::string(ZANTHOR_TESTROMS) + "/blargg/cpu_instrs/cpu_instrs.gb");
    if (rom.empty()) {
        state.SkipWithError("cpu_instrs.gb not found");
        return;
    }
    GBConfig config = *zanthor_default_config();
    config.model = state.range(0) ? GB_MODEL_CGB : GB_MODEL_DMG;
    config.audio_enabled = static_cast<uint8_t>(state.range(1));
    constexpr int kFrames = 600;  // about ten emulated seconds
    uint64_t guest_cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GBContext* ctx = gb_context_create(&config);
        gb_context_load_rom(ctx, rom.data(), rom.size());
        gb_context_reset(ctx, true);
        state.ResumeTiming();
        for (int frame = 0; frame < kFrames; ++frame) {
            gb_reset_frame(ctx);
            ctx->stopped = 0;
            gb_run_cycles(ctx, 70224);
        }
        guest_cycles += ctx->total_cycles;
        state.PauseTiming();
        gb_context_destroy(ctx);
        state.ResumeTiming();
    }
    state.counters["guest_cycles_per_second"] =
        benchmark::Counter(static_cast<double>(guest_cycles), benchmark::Counter::kIsRate);
    state.counters["emulated_seconds_per_second"] =
        benchmark::Counter(static_cast<double>(guest_cycles) / 4194304.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_InterpretCpuInstrs)->ArgNames({"cgb", "audio"})->Args({0, 0})->Args({0, 1})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
