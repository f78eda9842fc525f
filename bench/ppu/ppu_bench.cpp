// PPU throughput: frames per second of a PPU-heavy loop (LCD on, background scrolling every frame, optionally ten
// sprites on every line), drawn through the span path (trace closed) or the dot path (trace open).
// Arguments: path (0 span, 1 dot), sprites (0 none, 1 ten a line), catch-up slice in dots.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "core/gb_core.h"
#include "debug/trace.h"
#include "ppu/ppu.h"

namespace {

struct ContextDeleter {
    void operator()(GBContext* ctx) const { gb_context_destroy(ctx); }
};

void BM_PpuFrames(benchmark::State& state) {
    const bool dot_path = state.range(0) != 0;
    const bool sprites = state.range(1) != 0;
    const uint32_t slice = static_cast<uint32_t>(state.range(2));

    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    std::unique_ptr<GBContext, ContextDeleter> ctx(gb_context_create(&config));
    if (!ctx || !ctx->ppu) {
        state.SkipWithError("no context");
        return;
    }
    GBPPUState* ppu = ctx->ppu;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 0x2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        ctx->vram[i] = static_cast<uint8_t>(seed >> 24);
    }
    if (sprites) {
        // 8x16 sprites: forty cover 64 lines with ten each; they move down 64 lines twice a frame (as a game
        // multiplexing its sprites would), so every visible line has ten.
        for (unsigned i = 0; i < 40; ++i) {
            ctx->oam[i * 4 + 1] = static_cast<uint8_t>(8 + (i % 10) * 16);
            ctx->oam[i * 4 + 2] = static_cast<uint8_t>(i * 2);
            ctx->oam[i * 4 + 3] = static_cast<uint8_t>((i & 3) << 4);
        }
        ppu_write_register(ppu, ctx.get(), 0xFF40, 0x97);
    }
    const auto place_band = [&](unsigned band) {
        for (unsigned i = 0; i < 40; ++i) ctx->oam[i * 4] = static_cast<uint8_t>(16 + band * 64 + (i / 10) * 16);
    };
    FILE* trace = nullptr;
    if (dot_path) {
        dova_trace_install();  // the PPU's trace calls reach the trace files, as in a traced run
        trace = std::tmpfile();
        ctx->ppu_trace_file = trace;
    }
    const uint8_t saved_rgb = dova_rgb_framebuffer_enabled;
    dova_rgb_framebuffer_enabled = 1;

    // Line 0, dot 0: run to the end of the current frame first.
    while (!(ppu->line_counter == 0 && ppu->mode == PPU_MODE_OAM_SCAN && ppu->mode_cycles == 0)) ppu_tick(ppu, ctx.get(), 1);
    uint64_t frames = 0;
    uint8_t scroll = 0;
    for (auto _ : state) {
        ppu_write_register(ppu, ctx.get(), 0xFF43, ++scroll);
        ppu_write_register(ppu, ctx.get(), 0xFF42, static_cast<uint8_t>(scroll / 2));
        // The frame starts at line 0 (the loop keeps whole frames); bands of 64 lines.
        constexpr uint32_t kBandDots = 64 * PPU_DOTS_PER_LINE;
        for (uint32_t done = 0, band = 0; done < PPU_DOTS_PER_FRAME; ++band) {
            if (sprites) place_band(band);
            const uint32_t band_end = done + kBandDots < PPU_DOTS_PER_FRAME ? done + kBandDots : PPU_DOTS_PER_FRAME;
            while (done < band_end) {
                const uint32_t n = band_end - done < slice ? band_end - done : slice;
                ppu_tick(ppu, ctx.get(), n);
                done += n;
            }
        }
        ppu_settle_rgb_framebuffer(ctx.get());  // every frame shown, as in a window
        benchmark::DoNotOptimize(ppu->rgb_framebuffer[1234]);
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(dot_path ? "dot path" : "span path") + (sprites ? ", 10 sprites/line" : ", no sprites"));

    dova_rgb_framebuffer_enabled = saved_rgb;
    ctx->ppu_trace_file = nullptr;
    if (trace) std::fclose(trace);
}

// Slices of 4 dots stand for per-instruction catch-up, 456 for a line, 29,184 for a whole band of 64 lines.
BENCHMARK(BM_PpuFrames)
    ->ArgNames({"dot_path", "sprites", "slice"})
    ->ArgsProduct({{0, 1}, {0, 1}, {4, 456, 29184}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
