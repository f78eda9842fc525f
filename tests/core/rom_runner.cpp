// Test-only headless runner: runs a ROM image interpreted for a bounded emulated time and prints what the
// cartridge reported, over the serial port or in cartridge RAM (status at A000, signature DE B0 61 at A001,
// text from A004). Exit status 0 when the report holds "Passed", 1 otherwise.
//   core_rom_runner <rom> [dmg|cgb] [seconds] [frame.ppm]
// With a frame path the last frame is written as a PPM image (for comparing screens of tests that report on
// the screen only); the run then always lasts the given emulated time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/gb_core.h"

namespace {

std::string g_serial;

void collect_serial(GBContext*, uint8_t byte) { g_serial.push_back(static_cast<char>(byte)); }

// The text a test left in cartridge RAM once its status byte says it has finished; empty before that.
void write_frame(GBContext* ctx, const char* path) {
    const uint32_t* pixels = gb_get_framebuffer(ctx);
    FILE* out = pixels ? std::fopen(path, "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "cannot write frame %s\n", path);
        return;
    }
    std::fprintf(out, "P6\n160 144\n255\n");
    for (int i = 0; i < 160 * 144; ++i) {
        const uint8_t rgb[3] = {static_cast<uint8_t>(pixels[i] >> 16), static_cast<uint8_t>(pixels[i] >> 8),
                                static_cast<uint8_t>(pixels[i])};
        std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
}

std::string ram_report(const GBContext* ctx) {
    const uint8_t* ram = ctx->eram;
    if (!ram || ctx->eram_size < 0x100 || ram[1] != 0xDE || ram[2] != 0xB0 || ram[3] != 0x61) return "";
    if (ram[0] == 0x80) return "";
    std::string text;
    for (size_t i = 4; i < ctx->eram_size && ram[i] != 0; ++i) text.push_back(static_cast<char>(ram[i]));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <rom> [dmg|cgb] [seconds]\n", argv[0]);
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "Failed to open ROM file: %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> image;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) image.insert(image.end(), buffer, buffer + got);
    std::fclose(file);

    GBConfig config = *zanthor_default_config();
    config.model = (argc > 2 && std::strcmp(argv[2], "cgb") == 0) ? GB_MODEL_CGB : GB_MODEL_DMG;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 60.0;
    const char* frame_path = argc > 4 ? argv[4] : nullptr;
    dova_rgb_framebuffer_enabled = 1;

    GBContext* ctx = gb_context_create(&config);
    if (!ctx) return 2;
    GBPlatformCallbacks callbacks{};
    callbacks.serial_byte = collect_serial;
    gb_set_platform_callbacks(ctx, &callbacks);
    gb_context_load_rom(ctx, image.data(), image.size());
    gb_context_reset(ctx, true);

    // System cycles; CGB double speed counts half, so the limit is in emulated time either way.
    const uint64_t limit = static_cast<uint64_t>(seconds * 4194304.0);
    int verdict = 1;
    while (ctx->total_cycles < limit) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, 70224);
        if (frame_path) continue;
        const std::string report = ram_report(ctx);
        if (!report.empty()) {
            g_serial = report;
            verdict = report.find("Passed") != std::string::npos ? 0 : 1;
            break;
        }
        if (g_serial.find("Passed") != std::string::npos) {
            verdict = 0;
            break;
        }
        if (g_serial.find("Failed") != std::string::npos) break;
    }
    if (frame_path) {
        write_frame(ctx, frame_path);
        verdict = 0;  // the screen comparison decides
    }
    std::printf("%s\n", g_serial.c_str());
    std::printf("[%s] %s after %.2f s\n", frame_path ? "FRAME" : verdict == 0 ? "PASS" : "FAIL", argv[1],
                static_cast<double>(ctx->total_cycles) / 4194304.0);
    gb_context_destroy(ctx);
    return verdict;
}
