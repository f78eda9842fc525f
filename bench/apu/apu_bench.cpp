// Cost of audio per emulated second. One iteration is one emulated second (4,194,304 cycles) with all four
// channels playing.
// - BM_TickSecond/mode: the whole time base through gb_tick in 4-cycle steps; mode 0 without a sound unit
//   (the baseline), 1 batched audio (segments ending at sample points), 2 the eager-audio switch on (the unit
//   stepped inside every tick). The audio cost is the difference to mode 0.
// - BM_ApuSecond/eager: the sound unit alone, fed in segments to each sample point (0) or 4 cycles at a time (1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "apu/apu.h"
#include "core/gb_core.h"

namespace {

constexpr uint32_t kCyclesPerSecond = 4194304;

struct ContextDeleter {
    void operator()(GBContext* ctx) const { gb_context_destroy(ctx); }
};

int64_t g_sample_sum = 0;
void sink(GBContext*, int16_t left, int16_t right) { g_sample_sum += left + right; }

void start_all_channels(GBContext* ctx, void (*write)(GBContext*, uint16_t, uint8_t)) {
    const uint16_t writes[][2] = {
        {0xFF26, 0x80}, {0xFF24, 0x77}, {0xFF25, 0xFF},                                    // power, volume, panning
        {0xFF10, 0x00}, {0xFF11, 0x80}, {0xFF12, 0xF0}, {0xFF13, 0x83}, {0xFF14, 0x86},  // square 1
        {0xFF16, 0x40}, {0xFF17, 0xA0}, {0xFF18, 0x10}, {0xFF19, 0x87},                  // square 2
        {0xFF30, 0x01}, {0xFF31, 0x23}, {0xFF32, 0x45}, {0xFF33, 0x67}, {0xFF34, 0x89},  // wave pattern
        {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x00}, {0xFF1E, 0x86},                  // wave
        {0xFF21, 0xF0}, {0xFF22, 0x31}, {0xFF23, 0x80},                                  // noise
    };
    for (const auto& w : writes) write(ctx, w[0], static_cast<uint8_t>(w[1]));
}

std::unique_ptr<GBContext, ContextDeleter> make_context(bool audio) {
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = audio ? 1 : 0;
    std::unique_ptr<GBContext, ContextDeleter> ctx(gb_context_create(&config));
    if (ctx) {
        GBPlatformCallbacks callbacks{};
        callbacks.audio_sample = sink;
        gb_set_platform_callbacks(ctx.get(), &callbacks);
    }
    return ctx;
}

void BM_TickSecond(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    auto ctx = make_context(mode != 0);
    if (!ctx || (mode != 0 && !ctx->audio)) {
        state.SkipWithError("no context");
        return;
    }
    start_all_channels(ctx.get(), [](GBContext* c, uint16_t a, uint8_t v) { gb_write8(c, a, v); });
    const uint8_t saved_eager = dova_force_eager_audio;
    dova_force_eager_audio = mode == 2 ? 1 : 0;
    for (auto _ : state) {
        for (uint32_t done = 0; done < kCyclesPerSecond; done += 4) gb_tick(ctx.get(), 4);
        ctx->frame_done = 0;
        ctx->stopped = 0;
    }
    dova_audio_sync(ctx.get());
    dova_force_eager_audio = saved_eager;
    benchmark::DoNotOptimize(g_sample_sum);
    state.counters["emulated_s"] = benchmark::Counter(static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TickSecond)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ApuSecond(benchmark::State& state) {
    const bool eager = state.range(0) != 0;
    auto ctx = make_context(true);
    if (!ctx || !ctx->audio) {
        state.SkipWithError("no context");
        return;
    }
    start_all_channels(ctx.get(), gb_audio_write);
    uint16_t div = 0;
    for (auto _ : state) {
        uint32_t done = 0;
        while (done < kCyclesPerSecond) {
            uint32_t span = eager ? 4 : gb_audio_cycles_until_sample(ctx->audio);
            if (span > kCyclesPerSecond - done) span = kCyclesPerSecond - done;
            gb_audio_step_timed(ctx.get(), div, span, 0, 0);
            div = static_cast<uint16_t>(div + span);
            done += span;
        }
    }
    benchmark::DoNotOptimize(g_sample_sum);
    state.counters["samples_per_s"] =
        benchmark::Counter(44100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApuSecond)->ArgName("eager")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
