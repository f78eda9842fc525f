// Test-only runner for the sound test ROMs until the program's own headless run can stop on their verdict:
// runs a ROM interpreted, with the sound unit, for a bounded emulated time and prints the text the ROM left
// in cartridge RAM (status at A000, signature DE B0 61 at A001, text from A004). Exit status 0 on "Passed".
//   sound_rom_runner <rom> dmg|cgb [seconds]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/gb_core.h"

namespace {

// Status byte 0x80 means the test is still running.
bool ram_report(const GBContext* ctx, std::string* text) {
    const uint8_t* ram = ctx->eram;
    if (!ram || ctx->eram_size < 0x100 || ram[1] != 0xDE || ram[2] != 0xB0 || ram[3] != 0x61) return false;
    if (ram[0] == 0x80) return false;
    text->clear();
    for (size_t i = 4; i < ctx->eram_size && ram[i] != 0; ++i) text->push_back(static_cast<char>(ram[i]));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <rom> dmg|cgb [seconds]\n", argv[0]);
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
    config.model = std::strcmp(argv[2], "cgb") == 0 ? GB_MODEL_CGB : GB_MODEL_DMG;
    config.audio_enabled = 1;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 40.0;

    GBContext* ctx = gb_context_create(&config);
    if (!ctx || !ctx->audio) return 2;
    gb_context_load_rom(ctx, image.data(), image.size());
    gb_context_reset(ctx, true);

    const uint64_t limit = static_cast<uint64_t>(seconds * 4194304.0);
    std::string text;
    bool finished = false;
    while (!finished && ctx->total_cycles < limit) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, 70224);
        finished = ram_report(ctx, &text);
    }
    const bool passed = finished && text.find("Passed") != std::string::npos;
    std::printf("%s\n[%s] %s after %.2f s\n", text.c_str(), passed ? "PASS" : "FAIL", argv[1],
                static_cast<double>(ctx->total_cycles) / 4194304.0);
    gb_context_destroy(ctx);
    return passed ? 0 : 1;
}
