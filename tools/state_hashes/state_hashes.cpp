// Developer tool: a hash of the whole machine after every frame, for showing that a change which must not change
// behaviour does not, and that a run with every shortcut off (the reference run) ends every frame in the same
// state as a normal one. Each frame's hash is FNV-1a over the save state the runtime makes at that point (the
// bytes of its file), so it covers everything a save state holds (CPU, bus, timers, DMA, memories, PPU, APU and
// the counters).
//
//   state-hashes[-interp] --rom FILE --frames N --state-path P [--model auto|dmg|cgb] [--benchmark] [--reference]
//                         [--input SCRIPT] [--every K] [--sound] [--max-machine-cycles M]
//   state-hashes[-interp] --rom FILE --compare-states A B [--model ...] [--benchmark] [--without-statistics]
//
// Prints "frame N HASH" for every K-th frame (default 1) and "final HASH" for the last one, saving the state only
// there (the state path holds the last frame's). A program that keeps the LCD off completes no frame: the run ends
// after M machine cycles (4 clock cycles each at normal speed; 70,224 for every frame asked for, four frames' time,
// when not given), printing "bound F HASH" for the state there, F being the frame it was in, before the "final"
// line. Runs frames back to back as the benchmark loop does, with sound on
// unless --benchmark. --reference runs with every shortcut off
// (dova_set_reference_run); the benchmark paths are a machine of their own, so it refuses --benchmark. --input
// plays an input script (the host's --input text) as the host's frame loop does: frames in slices of 70,224
// cycles, the script applied after each. --compare-states loads two save states of the ROM and prints the first
// field that differs (status 1), or that they are equal (status 0); --without-statistics leaves out the fallback
// and interpreter statistics, in which a translated and an interpreted run of one cartridge differ by nature.
// --sound folds every sample pair the sound unit hands out, in order, into each frame's hash, so the hashes also
// cover the sample stream (which no save state holds: the samples made so far and where each one falls).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "debug/trace.h"
#include "difftest/difftest.h"
#include "os/files.h"
#include "os/streams.h"
#include "run/startup.h"
#include "state/savestate.h"

namespace {

constexpr uint32_t kSliceCycles = 70224;  // the host's slice while smooth LCD transitions are on

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;

uint64_t fnv1a_bytes(uint64_t hash, const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

uint64_t fnv1a(const std::vector<unsigned char>& bytes) { return fnv1a_bytes(kFnvBasis, bytes.data(), bytes.size()); }

uint64_t g_samples_hash = kFnvBasis;  // every sample pair so far, left then right, little-endian

void hash_sample(GBContext*, int16_t left, int16_t right) {
    const unsigned char pair[4] = {static_cast<unsigned char>(left), static_cast<unsigned char>(left >> 8),
                                   static_cast<unsigned char>(right), static_cast<unsigned char>(right >> 8)};
    g_samples_hash = fnv1a_bytes(g_samples_hash, pair, sizeof pair);
}

bool read_file(const char* path, std::vector<unsigned char>* out) {
    FILE* file = dova_os_fopen(path, "r");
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
                         "[--benchmark] [--reference] [--input SCRIPT] [--every K] [--sound]\n"
                         "                    [--max-machine-cycles M]\n"
                         "       state-hashes --rom FILE --compare-states A B [--model auto|dmg|cgb] [--benchmark]\n"
                         "                    [--without-statistics]\n");
    return 2;
}

struct Machine {
    uint8_t* rom = nullptr;
    GBContext* ctx = nullptr;
    ~Machine() {
        gb_context_destroy(ctx);
        std::free(rom);
    }
};

bool make_machine(const GBHostOptions& options, const char* rom_path, Machine* m) {
    size_t size = 0;
    m->rom = gb_host_read_rom(rom_path, &size);
    if (!m->rom) return false;
    GBConfig config;
    if (!gb_host_build_config(options, m->rom, size, &config)) return false;
    m->ctx = gb_context_create(&config);
    if (!m->ctx || !gb_context_load_rom(m->ctx, m->rom, size)) return false;
    gb_context_reset(m->ctx, true);
    return true;
}

// The save-state file's blocks in their order, for naming where two files first differ.
std::string file_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    GBSaveStateHeader header{};
    if (a.size() >= sizeof header) std::memcpy(&header, a.data(), sizeof header);
    const struct {
        const char* name;
        size_t size;
    } blocks[] = {{"header", sizeof header},        {"core block", sizeof(GBCoreState)}, {"ERAM", header.eram_size},
                  {"WRAM", header.wram_size},        {"VRAM", header.vram_size},         {"OAM", header.oam_size},
                  {"HRAM", header.hram_size},        {"IO", header.io_size},             {"PPU block", header.ppu_size},
                  {"APU block", header.apu_size}};
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    size_t at = 0;
    while (at < common && a[at] == b[at]) ++at;
    if (at == common && a.size() == b.size()) return std::string();
    char text[160];
    size_t start = 0;
    for (const auto& block : blocks) {
        if (at < start + block.size) {
            if (at == common) {
                std::snprintf(text, sizeof text, "file length %zu != %zu", a.size(), b.size());
            } else {
                std::snprintf(text, sizeof text, "save-state %s at offset 0x%zX: %02X != %02X", block.name,
                              at - start, a[at], b[at]);
            }
            return text;
        }
        start += block.size;
    }
    std::snprintf(text, sizeof text, "save-state file at byte %zu (past its blocks)", at);
    return text;
}

struct Span {
    size_t offset;
    size_t size;
};
#define STATISTIC(field) Span{offsetof(GBCoreState, field), sizeof(GBCoreState::field)}
// The core block's fields that count fallbacks and interpreted code.
constexpr Span kStatistics[] = {
    STATISTIC(fallback_in_step),          STATISTIC(last_fallback_bank),
    STATISTIC(frame_first_fallback_bank), STATISTIC(frame_last_fallback_bank),
    STATISTIC(last_fallback_address),     STATISTIC(frame_first_fallback_address),
    STATISTIC(frame_last_fallback_address), STATISTIC(frame_fallbacks),
    STATISTIC(dispatch_fallbacks),        STATISTIC(interpreter_entries),
    STATISTIC(interpreter_instructions),  STATISTIC(interpreter_cycles),
    STATISTIC(frame_interpreter_instructions), STATISTIC(frame_interpreter_cycles),
    STATISTIC(interpreter_hotspots),
};
#undef STATISTIC

void clear_statistics(std::vector<unsigned char>* file) {
    if (file->size() < sizeof(GBSaveStateHeader) + sizeof(GBCoreState)) return;
    unsigned char* core = file->data() + sizeof(GBSaveStateHeader);
    for (const Span& span : kStatistics) std::memset(core + span.offset, 0, span.size);
}

// Loads both states into machines of the ROM; the lock-step tester's comparison names most fields, the files'
// blocks the rest (statistics, the sound unit's state, the PPU record's working fields).
int compare_states(const GBHostOptions& options, const char* rom_path, const char* path_a, const char* path_b,
                   bool without_statistics) {
    Machine a, b;
    if (!make_machine(options, rom_path, &a) || !make_machine(options, rom_path, &b)) return 2;
    if (!gb_context_load_state_file(a.ctx, path_a) || !gb_context_load_state_file(b.ctx, path_b)) return 2;
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    if (!gb_diff_compare_machines(a.ctx, b.ctx, true, message)) {
        std::fprintf(stderr, "first difference: %s\n", message);
        return 1;
    }
    std::vector<unsigned char> bytes_a, bytes_b;
    if (!read_file(path_a, &bytes_a) || !read_file(path_b, &bytes_b)) {
        std::fprintf(stderr, "cannot read %s or %s\n", path_a, path_b);
        return 2;
    }
    if (without_statistics) {
        clear_statistics(&bytes_a);
        clear_statistics(&bytes_b);
    }
    const std::string difference = file_difference(bytes_a, bytes_b);
    if (!difference.empty()) {
        std::fprintf(stderr, "first difference: %s\n", difference.c_str());
        return 1;
    }
    std::fprintf(stderr, "states equal\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    GBHostOptions options;
    const char* rom_path = nullptr;
    const char* state_path = nullptr;
    const char* script = nullptr;
    const char* compare_a = nullptr;
    const char* compare_b = nullptr;
    bool reference = false, without_statistics = false, sound = false;
    long frames = 0, every = 1;
    uint64_t machine_cycles = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--rom" && has_value) rom_path = argv[++i];
        else if (arg == "--frames" && has_value) frames = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--every" && has_value) every = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--max-machine-cycles" && has_value) machine_cycles = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--model" && has_value) options.model = argv[++i];
        else if (arg == "--state-path" && has_value) state_path = argv[++i];
        else if (arg == "--input" && has_value) script = argv[++i];
        else if (arg == "--compare-states" && i + 2 < argc) {
            compare_a = argv[++i];
            compare_b = argv[++i];
        } else if (arg == "--benchmark") options.benchmark = true;
        else if (arg == "--reference") reference = true;
        else if (arg == "--without-statistics") without_statistics = true;
        else if (arg == "--sound") sound = true;
        else return usage();
    }
    if (!rom_path) return usage();
    dova_rgb_framebuffer_enabled = options.benchmark ? 0 : 1;
    dova_benchmark_fast_tick_enabled = options.benchmark ? 1 : 0;
    dova_trace_install();  // a PPU trace from the environment, as in the host program
    if (compare_a) {
        DovaOsResult diverted;
        FILE* kept = dova_os_divert_stdout(&diverted);  // the loads' reports go nowhere
        if (!kept) {
            std::fprintf(stderr, "state-hashes: cannot divert standard output: %s\n", diverted.text.c_str());
            return 1;
        }
        std::fclose(kept);
        return compare_states(options, rom_path, compare_a, compare_b, without_statistics);
    }

    if (!state_path || frames <= 0 || every <= 0) return usage();
    if (reference && options.benchmark) {
        std::fprintf(stderr, "state-hashes: --reference runs the full time base; the benchmark paths keep their own "
                             "rules\n");
        return 2;
    }
    // Before the context exists: the switch is read when a context is made.
    dova_set_reference_run(reference);

    auto table = std::make_unique<GBDiffInputTable>();
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    if (script && !gb_diff_parse_input_script(script, table.get(), message)) {
        std::fprintf(stderr, "state-hashes: %s\n", message);
        return 2;
    }
    Machine m;
    if (!make_machine(options, rom_path, &m)) return 1;
    GBContext* ctx = m.ctx;
    // The runtime reports every save on standard output: the hashes go to a copy of it, the reports to nowhere.
    DovaOsResult diverted;
    FILE* out = dova_os_divert_stdout(&diverted);
    if (!out) {
        std::fprintf(stderr, "state-hashes: cannot divert standard output: %s\n", diverted.text.c_str());
        return 1;
    }
    if (sound) ctx->callbacks.audio_sample = hash_sample;
    uint8_t joypad[2] = {0xFF, 0xFF};
    if (script) {
        ctx->joypad_source = joypad;
        gb_diff_apply_input_state(table.get(), ctx, joypad);
    }

    // The bound in the clock cycles the machine counts; the budgets below end the run exactly there.
    const uint64_t bound_end =
        ctx->total_cycles + 4 * (machine_cycles ? machine_cycles : static_cast<uint64_t>(frames) * kSliceCycles);
    auto budget = [&](uint64_t cycles) {
        const uint64_t left = bound_end - ctx->total_cycles;
        return static_cast<uint32_t>(left < cycles ? left : cycles);
    };
    std::vector<unsigned char> bytes;
    uint64_t hash = 0;
    for (long frame = 1; frame <= frames; ++frame) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        bool bounded = false;
        while (!ctx->frame_done && !(bounded = ctx->total_cycles >= bound_end)) {
            if (script) {
                gb_run_cycles(ctx, budget(kSliceCycles));
                gb_diff_apply_input_state(table.get(), ctx, joypad);
            } else {
                gb_run_cycles(ctx, budget(0xFFFFFFFEu));  // all ones would be no budget
            }
        }
        if (script && !bounded) table->frame_counter += 1;
        // Only the frames shown are saved: a save is a catch-up point of the PPU and the sound unit, which changes
        // no state (the hashes of a frame are the same with or without the saves before it).
        if (!bounded && frame % every != 0 && frame != frames) continue;
        // The last frame's state goes to the state path as a file; the others are hashed from memory, the same
        // bytes without a file's write, sync and lock each frame.
        const bool last = bounded || frame == frames;
        if (last ? !gb_context_save_state_file(ctx, state_path) || !read_file(state_path, &bytes)
                 : !gb_context_save_state_bytes(ctx, &bytes)) {
            std::fprintf(stderr, "cannot write or read %s\n", state_path);
            return 1;
        }
        hash = fnv1a(bytes);
        if (sound) {
            const uint64_t samples = g_samples_hash;
            hash = fnv1a_bytes(hash, reinterpret_cast<const unsigned char*>(&samples), sizeof samples);
        }
        if (bounded) {
            std::fprintf(out, "bound %ld %016llx\n", frame, (unsigned long long)hash);
            std::fprintf(stderr, "state-hashes: the machine-cycle bound ended the run in frame %ld at %03X:%04X\n",
                         frame, gb_resolve_rom_bank(ctx, ctx->pc), ctx->pc);
            break;
        }
        if (frame % every == 0) std::fprintf(out, "frame %ld %016llx\n", frame, (unsigned long long)hash);
    }
    std::fprintf(out, "final %016llx\n", (unsigned long long)hash);
    std::fclose(out);
    ctx->joypad_source = nullptr;
    return 0;
}
