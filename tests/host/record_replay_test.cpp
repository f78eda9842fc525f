// Input recording with real live input: the program runs in this process with SDL's dummy video driver while a
// second thread presses and releases keys through SDL's event queue. The recording is then replayed by the
// headless program as its input script, and the dumped frames of both runs must be identical.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zanthor_main.h"

namespace {

// LCD on, then forever copy the held buttons (A, B, Select, Start, active low) into BGP.
const uint8_t kJoypadLoop[] = {0x3E, 0x91, 0xE0, 0x40, 0x3E, 0x10, 0xE0, 0x00,
                               0xF0, 0x00, 0xE6, 0x0F, 0xE0, 0x47, 0x18, 0xF4};

// Returns the file's bytes unchanged, or an empty string when it cannot be opened. Callers
// therefore check for empty text before they trust a comparison, since two missing files would
// compare equal.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Queues one key change as SDL itself would report it. SDL copies the event into its queue and
// allows pushing from another thread, so a local event is enough.
void push_key(SDL_Scancode code, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&event);
}

TEST(InputRecording, RecordingReplaysToTheSameFrames) {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir_template[] = "/tmp/recordXXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::vector<uint8_t> rom(0x8000);
    // At the entry point 0x100: a NOP, then a jump to 0x0150 (low byte first), past the cartridge
    // header to the loop.
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(kJoypadLoop), std::end(kJoypadLoop), rom.begin() + 0x150);
    const std::string rom_path = dir + "/loop.gb";
    // The temporary stream is closed at the end of this statement, so the ROM is complete on disk
    // before the program opens it.
    std::ofstream(rom_path, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), 0x8000);

    // Set before the second thread starts and before SDL initialises; the replay process inherits
    // them too.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);

    std::string frames;
    for (int n = 5; n <= 150; n += 5) frames += (frames.empty() ? "" : ",") + std::to_string(n);
    const std::string record = dir + "/record.txt";

    // Live presses while the recording run paces its frames in real time (about 60 per second).
    std::thread presser([] {
        while (!SDL_WasInit(SDL_INIT_VIDEO)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Each wait counts from the step before, 1900 ms in all, while 150 frames last about 2500
        // ms, so the last release falls inside the recording. Z and X are held together from 1050
        // to 1300 ms, which covers overlapping buttons.
        const struct {
            int wait_ms;
            SDL_Scancode code;
            bool down;
        } steps[] = {{400, SDL_SCANCODE_Z, true},  {300, SDL_SCANCODE_Z, false}, {200, SDL_SCANCODE_X, true},
                     {150, SDL_SCANCODE_Z, true},  {250, SDL_SCANCODE_X, false}, {100, SDL_SCANCODE_Z, false},
                     {200, SDL_SCANCODE_RETURN, true}, {300, SDL_SCANCODE_RETURN, false}};
        for (const auto& step : steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.wait_ms));
            push_key(step.code, step.down);
        }
    });
    const std::string live_prefix = dir + "/live";
    std::vector<std::string> args = {"zanthor", "--rom", rom_path, "--save-dir", dir, "--record-input", record,
                                     "--limit-frames", "150", "--dump-frames", frames, "--screenshot-prefix",
                                     live_prefix, "--no-audio"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = zanthor_main(static_cast<int>(args.size()), argv.data());
    // Joined before the first ASSERT: returning from the test with the thread still joinable would
    // terminate the process.
    presser.join();
    ASSERT_EQ(status, 0);

    const std::string script = read_file(record);
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.back(), '\n');
    EXPECT_NE(script.find('A'), std::string::npos) << script;
    EXPECT_NE(script.find('B'), std::string::npos) << script;
    EXPECT_NE(script.find('S'), std::string::npos) << script;

    // Replay headless in a separate process.
    const std::string replay_prefix = dir + "/replay";
    // A new program image starts without any state the live run left in this process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string text = script;
        execl(ZANTHOR_INTERP_PATH, ZANTHOR_INTERP_PATH, "--rom", rom_path.c_str(), "--headless", "--save-dir",
              dir.c_str(), "--input", text.c_str(), "--limit-frames", "150", "--dump-frames", frames.c_str(),
              "--screenshot-prefix", replay_prefix.c_str(), "--no-audio", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the test program's exit
        // handlers, and 127 fails the status check below.
        _exit(127);
    }
    int replay_status = 0;
    ASSERT_EQ(waitpid(child, &replay_status, 0), child);
    // A child killed by a signal has no exit status, so this comes before reading one.
    ASSERT_TRUE(WIFEXITED(replay_status));
    ASSERT_EQ(WEXITSTATUS(replay_status), 0);

    // Guards against an empty success: if both runs ignored the keys, all frames would match and
    // the comparisons alone would pass.
    int differing_from_first = 0;
    std::string first;
    for (int n = 5; n <= 150; n += 5) {
        char name[32];
        // Frame 5 becomes "_00005.ppm", added to each run's prefix.
        std::snprintf(name, sizeof name, "_%05d.ppm", n);
        const std::string live = read_file(live_prefix + name);
        const std::string replay = read_file(replay_prefix + name);
        ASSERT_FALSE(live.empty()) << n;
        EXPECT_EQ(live, replay) << "frame " << n;
        // Frame 5 is the reference, shown some 80 ms in at normal pace, well before the first
        // press at 400 ms.
        if (first.empty()) first = live;
        if (live != first) ++differing_from_first;
    }
    EXPECT_GT(differing_from_first, 0) << "the presses must show in the frames";
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
