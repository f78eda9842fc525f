// Plays a tune of the guest image from a request, as the game asks for one (the home bank's tune request 1EB4
// with bank 1 mapped and the frame interrupts on), in the translated form, and records what comes out:
//   writes.txt        one line per sound register write: the update it belongs to, register, value
//   updates.txt       one line per sound update: its number and the sample of the capture it starts at
//   debug_audio.raw   the sound unit's debug capture (44,100 Hz interleaved int16 stereo)
// usage: guest_sound_capture OUT_DIR TUNE_ID SECONDS [VOICE]
// With VOICE, the tune's header is patched to that one voice, so that it is heard alone.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "core/gb_core.h"
#include "guest_machine.h"
#include "sound_support.h"

using namespace guest_test;

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: guest_sound_capture OUT_DIR TUNE_ID SECONDS [VOICE]\n");
        return 2;
    }
    const std::string out = argv[1];
    const int tune = static_cast<int>(std::strtol(argv[2], nullptr, 0));
    const int seconds = std::atoi(argv[3]);
    std::vector<Patch> patches;
    if (argc == 5) {
        const std::vector<uint8_t> image = guest_image();
        const size_t table = 5 * 0x4000 + (0x79F3 - 0x4000) + 2 * static_cast<size_t>(tune);
        const uint16_t header = static_cast<uint16_t>(image[table] | image[table + 1] << 8);
        const size_t at = 5 * 0x4000 + (header - 0x4000u);
        const int k = std::atoi(argv[4]);
        if (k < 0 || k >= image[at]) {
            std::fprintf(stderr, "tune %d has no voice %d\n", tune, k);
            return 2;
        }
        const size_t entry = at + 1 + 3 * static_cast<size_t>(k);
        patches.push_back({5, header, {1, image[entry], image[entry + 1], image[entry + 2]}});
    }
    if (chdir(out.c_str()) != 0) {
        std::perror(out.c_str());
        return 1;
    }
    GuestMachine m(Form::Translated, patches, true);
    m.map_bank(5);
    if (!m.call(0x21BB) || !m.call(0x4B30) || !m.call(0x4C4A)) return 1;
    m.enable_frames();
    gb_audio_set_debug_capture_seconds(static_cast<uint32_t>(seconds));
    gb_audio_set_debug(true);
    const uint64_t capture_start = m.total_cycles();
    m.ctx()->a = static_cast<uint8_t>(tune);
    std::vector<SoundWrite> writes;
    if (!call_logging(m, 0x1EB4, &writes)) return 1;  // the request's own writes: none expected

    FILE* write_log = std::fopen("writes.txt", "w");
    FILE* update_log = std::fopen("updates.txt", "w");
    if (!write_log || !update_log) return 1;
    const uint64_t end = capture_start + static_cast<uint64_t>(seconds) * 4194304u;
    int update = 0;
    while (m.total_cycles() < end) {
        const GBContext* c = m.ctx();
        if (c->pc == 0x4E0B && gb_resolve_rom_bank(c, 0x4000) == 5) {
            ++update;
            const double sample = static_cast<double>(m.total_cycles() - capture_start) * 44100.0 / 4194304.0;
            std::fprintf(update_log, "%d %.1f\n", update, sample);
        }
        writes.clear();
        step_logging(m, &writes);
        for (const SoundWrite& w : writes) std::fprintf(write_log, "%d %04X %02X\n", update, w.reg, w.value);
    }
    std::fclose(write_log);
    std::fclose(update_log);
    gb_audio_set_debug(false);
    return 0;
}
