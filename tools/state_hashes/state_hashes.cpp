// Developer tool: a hash of the whole machine after every frame, for showing that a change which must not change
// behaviour does not. Each frame's hash is FNV-1a over the save-state file the runtime writes at that point, so it
// covers everything a save state holds (CPU, bus, timers, DMA, memories, PPU, APU and the counters).
//
//   state-hashes[-interp] --rom FILE --frames N [--model auto|dmg|cgb] [--benchmark] [--every K] --state-path P
//
// Prints "frame N HASH" for every K-th frame (default 1) and "final HASH" for the last one. Runs frames back to
// back as the benchmark loop does (no input), with sound on unless --benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "run/startup.h"
#include "state/savestate.h"

namespace {

uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool read_file(const char* path, std::vector<unsigned char>* out) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    out->clear();
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out->insert(out->end(), buffer, buffer + n);
    std::fclose(file);
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: state-hashes --rom FILE --frames N --state-path P [--model auto|dmg|cgb] "
                         "[--benchmark] [--every K]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    GBHostOptions options;
    const char* rom_path = nullptr;
    const char* state_path = nullptr;
    long frames = 0, every = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--rom" && has_value) rom_path = argv[++i];
        else if (arg == "--frames" && has_value) frames = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--every" && has_value) every = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--model" && has_value) options.model = argv[++i];
        else if (arg == "--state-path" && has_value) state_path = argv[++i];
        else if (arg == "--benchmark") options.benchmark = true;
        else return usage();
    }
    if (!rom_path || !state_path || frames <= 0 || every <= 0) return usage();

    size_t size = 0;
    uint8_t* rom = gb_host_read_rom(rom_path, &size);
    if (!rom) return 1;
    GBConfig config;
    if (!gb_host_build_config(options, rom, size, &config)) return 1;
    GBContext* ctx = gb_context_create(&config);
    if (!ctx || !gb_context_load_rom(ctx, rom, size)) return 1;
    gb_context_reset(ctx, true);
    dova_rgb_framebuffer_enabled = options.benchmark ? 0 : 1;
    dova_benchmark_fast_tick_enabled = options.benchmark ? 1 : 0;

    // The runtime reports every save on standard output: the hashes go to a copy of it, the reports to nowhere.
    FILE* out = fdopen(dup(fileno(stdout)), "w");
    if (!out || !std::freopen("/dev/null", "w", stdout)) return 1;
    std::vector<unsigned char> bytes;
    uint64_t hash = 0;
    for (long frame = 1; frame <= frames; ++frame) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        while (!ctx->frame_done) gb_run_cycles(ctx, 0xFFFFFFFFu);
        if (!gb_context_save_state_file(ctx, state_path) || !read_file(state_path, &bytes)) {
            std::fprintf(stderr, "cannot write or read %s\n", state_path);
            return 1;
        }
        hash = fnv1a(bytes);
        if (frame % every == 0) std::fprintf(out, "frame %ld %016llx\n", frame, (unsigned long long)hash);
    }
    std::fprintf(out, "final %016llx\n", (unsigned long long)hash);
    std::fclose(out);
    gb_context_destroy(ctx);
    std::free(rom);
    return 0;
}
