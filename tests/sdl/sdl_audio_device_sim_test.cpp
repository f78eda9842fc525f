// The audio ring and frame pacing together against simulated output devices. The clock moves only when pacing
// reads or sleeps on it (and while the emulation works), the emulation makes each frame's sound in 2 ms of it, and
// the device takes its period from the ring at fixed intervals, as SDL's thread would. No real time passes, so a
// run of half a minute takes a fraction of a second and its figures are the same every time.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "apu/audio_stats.h"
#include "sdl_test_env.h"

namespace {

constexpr uint64_t kNsPerMs = 1000000;
constexpr uint64_t kFrameCycles = 70224;
constexpr uint64_t kKeyEveryFrames = 120;   // a key press every two seconds
constexpr uint64_t kToneFrames = 20;        // each press sounds for a third of a second, silence otherwise
constexpr uint64_t kSteadyFromMs = 5000;    // what the first seconds do is not judged
constexpr double kLatencyLimitMs = 150.0;   // key press to its sound taken by the device, with an 80 ms target
constexpr double kSpreadLimitMs = 2.0;      // longest minus shortest presentation interval

struct DeviceProfile {
    const char* name;
    uint32_t period;       // frames the device takes at once
    uint64_t interval_ns;  // between two takes
    uint64_t stall_ns;     // after its first take the device takes nothing for this long
    uint32_t latency_ms;   // the target latency setting
};

void PrintTo(const DeviceProfile& profile, std::ostream* out) { *out << profile.name; }

// The simulated world. Plain globals: the clock is a table of plain functions.
struct World {
    uint64_t now_ns = 0;
    DeviceProfile device{};
    SDL_AudioDeviceID sdl_device = 0;
    uint64_t next_take_ns = 0;
    uint64_t takes = 0;
    uint64_t frames_taken = 0;
    std::vector<int16_t> buffer;
    bool sound_awaited = false;
    uint64_t key_ns = 0;
    std::vector<double> latencies_ms;  // of the presses in the steady state
};
World g_world;

void take_from_ring(uint64_t at_ns) {
    World& w = g_world;
    w.buffer.assign(w.device.period * 2u, 0x5A5A);
    gb_platform_test_audio_callback(reinterpret_cast<uint8_t*>(w.buffer.data()), static_cast<int>(w.device.period * 4));
    w.frames_taken += w.device.period;
    ++w.takes;
    if (w.sound_awaited && std::any_of(w.buffer.begin(), w.buffer.end(), [](int16_t v) { return v != 0; })) {
        w.sound_awaited = false;
        if (w.key_ns >= kSteadyFromMs * kNsPerMs)
            w.latencies_ms.push_back(static_cast<double>(at_ns - w.key_ns) / kNsPerMs);
    }
}

// A paused device takes nothing (SDL plays silence without calling back) but keeps its schedule.
void run_device() {
    World& w = g_world;
    while (w.next_take_ns <= w.now_ns) {
        const uint64_t at = w.next_take_ns;
        w.next_take_ns += w.device.interval_ns;
        if (SDL_GetAudioDeviceStatus(w.sdl_device) != SDL_AUDIO_PLAYING) continue;
        take_from_ring(at);
        if (w.takes == 1) w.next_take_ns += w.device.stall_ns;
    }
}

void advance(uint64_t ns) {
    g_world.now_ns += ns;
    run_device();
}

uint64_t sim_counter() {
    advance(1000);  // every read costs a microsecond, so pacing's spin comes to an end
    return g_world.now_ns;
}
uint64_t sim_frequency() { return 1000000000; }
void sim_delay(uint32_t ms) { advance(ms * kNsPerMs + 100000); }  // sleeps overrun by 0.1 ms
uint64_t sim_milliseconds() { return g_world.now_ns / kNsPerMs; }

struct RunFigures {
    uint64_t steady_underruns = 0;
    double spread_ms = 0;
    double max_latency_ms = 0;
    size_t presses = 0;
    uint32_t max_level = 0;
};

class AudioDeviceSim : public SdlFrontEndTest, public testing::WithParamInterface<DeviceProfile> {
protected:
    void SetUp() override {
        SdlFrontEndTest::SetUp();
        gb_platform_test_speed_percent() = 100;
        gb_platform_test_fast_forward() = false;
        gb_platform_test_max_speed() = false;
        gb_platform_test_audio_target_device().clear();
        gb_platform_test_set_audio_latency(GetParam().latency_ms);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        audio_stats_init();
        testing::internal::CaptureStderr();
        const bool opened = gb_platform_test_open_audio(nullptr, false);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened) << SDL_GetError();
        g_world = World{};
        g_world.device = GetParam();
        g_world.sdl_device = gb_platform_test_audio_state().device;
        SDL_LockAudioDevice(g_world.sdl_device);  // SDL's own device thread stays out; run_device is the consumer
        const GBTestPacingClock clock = {sim_counter, sim_frequency, sim_delay, sim_milliseconds};
        gb_platform_test_set_pacing_clock(&clock);
        gb_platform_test_reset_pacing();
    }
    void TearDown() override {
        gb_platform_test_set_pacing_clock(nullptr);
        if (g_world.sdl_device) SDL_UnlockAudioDevice(g_world.sdl_device);
        gb_platform_test_close_audio();
        SDL_Quit();
        SdlFrontEndTest::TearDown();
    }

    // Frames of emulation, each followed by its presentation and pacing, as the run loop does.
    RunFigures run(uint64_t frames) {
        World& w = g_world;
        RunFigures figures;
        std::vector<uint64_t> presents;
        uint64_t made = 0;
        uint64_t tone_left = 0;
        uint64_t underruns_at_steady = 0;
        bool steady = false;
        for (uint64_t frame = 0; frame < frames; ++frame) {
            const uint64_t frame_end = (frame + 1) * kFrameCycles * 44100 / 4194304;
            const int16_t value = tone_left > 0 ? 1000 : 0;
            for (int part = 1; part <= 4; ++part) {
                const uint64_t upto = made + (frame_end - made) / static_cast<uint64_t>(5 - part);
                for (; made < upto; ++made) gb_platform_test_audio_sample(value, value);
                advance(500000);
            }
            produced_ = made;
            if (tone_left > 0) --tone_left;
            if (frame % kKeyEveryFrames == kKeyEveryFrames / 2) {
                // The poll after this frame sees the key; the next frame sounds.
                w.key_ns = w.now_ns;
                w.sound_awaited = true;
                tone_left = kToneFrames;
            }
            if (!steady && w.now_ns >= kSteadyFromMs * kNsPerMs) {
                steady = true;
                underruns_at_steady = gb_platform_test_audio_state().underruns;
            }
            if (steady) {
                presents.push_back(w.now_ns);
                figures.max_level = std::max(figures.max_level, gb_platform_test_audio_state().ring_level);
            }
            gb_platform_vsync(static_cast<uint32_t>(kFrameCycles));
        }
        figures.steady_underruns = gb_platform_test_audio_state().underruns - underruns_at_steady;
        uint64_t shortest = UINT64_MAX, longest = 0;
        for (size_t i = 1; i < presents.size(); ++i) {
            shortest = std::min(shortest, presents[i] - presents[i - 1]);
            longest = std::max(longest, presents[i] - presents[i - 1]);
        }
        figures.spread_ms = static_cast<double>(longest - shortest) / kNsPerMs;
        figures.presses = w.latencies_ms.size();
        for (double l : w.latencies_ms) figures.max_latency_ms = std::max(figures.max_latency_ms, l);
        return figures;
    }
    uint64_t produced_ = 0;
};

// Half a minute of play: after the first seconds no underrun, presentations evenly spaced, every key heard within
// the limit, and the ring no fuller than twice its target latency. Every frame made is played, counted as
// dropped or still queued (the last few may wait for their publication).
TEST_P(AudioDeviceSim, SteadyStateHasNoUnderrunsEvenPacingAndLowLatency) {
    const RunFigures f = run(30 * 60);
    const GBTestAudioState s = gb_platform_test_audio_state();
    EXPECT_EQ(f.steady_underruns, 0u);
    EXPECT_LE(f.spread_ms, kSpreadLimitMs);
    ASSERT_GE(f.presses, 10u);
    EXPECT_LE(f.max_latency_ms, kLatencyLimitMs);
    EXPECT_LE(f.max_level, 2 * s.start_threshold);

    const uint64_t played = g_world.frames_taken - s.underruns;
    const uint64_t accounted = played + g_audio_stats.total_dropped + s.ring_level;
    EXPECT_LE(accounted, produced_);
    EXPECT_LT(produced_ - accounted, 32u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, AudioDeviceSim,
    testing::Values(
        // SDL's dummy driver: 2,048 frames every 45.87 ms, 1.2 % faster than the sound is made.
        DeviceProfile{"dummy_driver", 2048, 45870000, 0, 80},
        // The same with the shortest latency the menu offers: the ring's thresholds are a device period.
        DeviceProfile{"dummy_driver_20ms", 2048, 45870000, 0, 20},
        // A sound server: 2,048 frames at exactly 44,100 Hz, but nothing for 1.88 s after its first take.
        DeviceProfile{"sound_server", 2048, 46439909, 1880000000, 80},
        // A device with short periods at exactly 44,100 Hz.
        DeviceProfile{"short_periods", 512, 11609977, 0, 80}),
    [](const testing::TestParamInfo<DeviceProfile>& info) { return std::string(info.param.name); });

}  // namespace
