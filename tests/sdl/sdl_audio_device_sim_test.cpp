// The audio ring and frame pacing together against simulated output devices. The clock moves only when pacing
// reads or sleeps on it (and while the emulation works), the emulation makes each frame's sound in 2 ms of it, and
// the device takes its period from the ring at fixed intervals, as SDL's thread would. No real time passes, so a
// run of ten minutes takes a few seconds and its figures are the same every time.
#include <algorithm>
#include <cmath>
#include <utility>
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
constexpr double kSpreadLimitMs = 2.0;      // longest minus shortest presentation interval
constexpr double kHeldWithinMs = 10.0;      // each second's mean ring level from the target
constexpr uint64_t kSettleAfterStallMs = 3000;   // not judged: a stall of the device and this long after it...
constexpr uint64_t kSettleAfterHiccupMs = 1000;  // ...or one of the machine
constexpr double kFrameMs = 1000.0 * 70224 / 4194304;

struct DeviceProfile {
    const char* name;
    uint32_t period;       // frames the device takes at once
    uint64_t interval_ns;  // between two takes
    uint64_t stall_at_ns;  // the device takes nothing from here (0: from its first take)...
    uint64_t stall_ns;     // ...for this long
    uint32_t latency_ms;   // the target latency setting
    uint64_t seconds;      // length of the run
    bool held;             // a device the correction can follow: the ring's mean is judged against the target
    bool machine_stalls = false;  // the stall is the emulation's (a busy machine), not the device's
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
    bool stalled = false;
    uint64_t stall_end_ns = 0;
    uint64_t key_ns = 0;
    std::vector<std::pair<uint64_t, double>> latencies_ms;  // key press time, latency
    uint64_t dropped_before_first_sound = UINT64_MAX;
    uint64_t first_key_ns = 0;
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
        if (w.latencies_ms.empty()) w.dropped_before_first_sound = g_audio_stats.total_dropped;
        w.latencies_ms.emplace_back(w.key_ns, static_cast<double>(at_ns - w.key_ns) / kNsPerMs);
    }
}

// A paused device takes nothing (SDL plays silence without calling back) but keeps its schedule.
void run_device() {
    World& w = g_world;
    while (w.next_take_ns <= w.now_ns) {
        const uint64_t at = w.next_take_ns;
        w.next_take_ns += w.device.interval_ns;
        if (SDL_GetAudioDeviceStatus(w.sdl_device) != SDL_AUDIO_PLAYING) continue;
        if (!w.stalled && !w.device.machine_stalls && w.device.stall_ns != 0 && w.device.stall_at_ns != 0 &&
            at >= w.device.stall_at_ns) {
            w.stalled = true;
            w.next_take_ns = at + w.device.stall_ns;
            w.stall_end_ns = w.next_take_ns;
            continue;
        }
        take_from_ring(at);
        if (w.takes == 1 && w.device.stall_at_ns == 0 && w.device.stall_ns != 0 && !w.device.machine_stalls) {
            w.next_take_ns += w.device.stall_ns;
            w.stall_end_ns = w.next_take_ns;
        }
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
    double worst_second_ms = 0;  // the judged second whose mean ring level lay farthest from the target
    uint64_t worst_second_at_ms = 0;
    uint64_t seconds_judged = 0;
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

    // Judged: after the first seconds, outside a stall and the settling after it.
    static bool judged(uint64_t ns) {
        const World& w = g_world;
        if (ns < kSteadyFromMs * kNsPerMs) return false;
        if (w.device.stall_at_ns == 0) return true;  // a stall at the start is over by then
        const uint64_t settle_ms = w.device.machine_stalls ? kSettleAfterHiccupMs : kSettleAfterStallMs;
        return ns < w.device.stall_at_ns || (w.stall_end_ns != 0 && ns >= w.stall_end_ns + settle_ms * kNsPerMs);
    }

    // Frames of emulation, each followed by its presentation and pacing, as the run loop does.
    RunFigures run(uint64_t frames) {
        World& w = g_world;
        RunFigures figures;
        std::vector<uint64_t> presents;
        uint64_t made = 0;
        uint64_t tone_left = 0;
        uint64_t underruns_seen = 0;
        const double per_ms = gb_platform_test_audio_state().device_rate / 1000.0;
        const double target_ms = gb_platform_test_audio_state().start_threshold / per_ms;
        uint64_t second = 0;
        double level_sum = 0;
        uint64_t level_count = 0;
        bool second_judged = true;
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
                if (!w.first_key_ns) w.first_key_ns = w.key_ns;
                w.sound_awaited = true;
                tone_left = kToneFrames;
            }
            if (w.device.machine_stalls && !w.stalled && w.now_ns >= w.device.stall_at_ns) {
                w.stalled = true;
                advance(w.device.stall_ns);
                w.stall_end_ns = w.now_ns;
            }
            const uint64_t underruns = gb_platform_test_audio_state().underruns;
            if (judged(w.now_ns)) figures.steady_underruns += underruns - underruns_seen;
            underruns_seen = underruns;
            if (w.now_ns / (1000 * kNsPerMs) != second) {
                if (second_judged && level_count) {
                    const double off = std::abs(level_sum / static_cast<double>(level_count) / per_ms - target_ms);
                    ++figures.seconds_judged;
                    if (off > figures.worst_second_ms) {
                        figures.worst_second_ms = off;
                        figures.worst_second_at_ms = second * 1000;
                    }
                }
                second = w.now_ns / (1000 * kNsPerMs);
                level_sum = 0;
                level_count = 0;
                second_judged = true;
            }
            second_judged = second_judged && judged(w.now_ns);
            if (judged(w.now_ns)) presents.push_back(w.now_ns);
            gb_platform_vsync(static_cast<uint32_t>(kFrameCycles));
            // Where the statistics see the ring: after the wait, before the next frame's sound.
            level_sum += gb_platform_test_audio_state().ring_level;
            ++level_count;
        }
        uint64_t shortest = UINT64_MAX, longest = 0;
        for (size_t i = 1; i < presents.size(); ++i) {
            if (presents[i] - presents[i - 1] > 1000 * kNsPerMs) continue;  // across a stretch not judged
            shortest = std::min(shortest, presents[i] - presents[i - 1]);
            longest = std::max(longest, presents[i] - presents[i - 1]);
        }
        figures.spread_ms = static_cast<double>(longest - shortest) / kNsPerMs;
        for (const auto& [key_ns, latency] : w.latencies_ms) {
            if (!judged(key_ns)) continue;
            ++figures.presses;
            figures.max_latency_ms = std::max(figures.max_latency_ms, latency);
        }
        return figures;
    }
    uint64_t produced_ = 0;
};

// A run of play: the first key press heard in time with nothing trimmed before it; after the first seconds (and
// outside a stall and the seconds after it) no underrun, presentations evenly spaced, every key heard within the
// target, a device buffer and two frames, and, on a device the correction can follow, every second's mean ring
// level within 10 ms of the target. Every frame made is played,
// counted as dropped or still queued (the last few may wait for their publication).
TEST_P(AudioDeviceSim, RingHeldAtItsTargetWithoutUnderrunsAndWithEvenPacing) {
    const DeviceProfile& p = GetParam();
    const RunFigures f = run(p.seconds * 4194304 / kFrameCycles);
    const GBTestAudioState s = gb_platform_test_audio_state();
    const double target_ms = s.start_threshold * 1000.0 / s.device_rate;
    EXPECT_EQ(f.steady_underruns, 0u);
    EXPECT_LE(f.spread_ms, kSpreadLimitMs);
    ASSERT_GE(f.presses, p.seconds / 4);
    const double latency_limit_ms = target_ms + p.period * 1000.0 / s.device_rate + 2 * kFrameMs;
    EXPECT_LE(f.max_latency_ms, latency_limit_ms);
    // Start-up: the first press is heard as soon as the others, and nothing made before it was trimmed away.
    ASSERT_FALSE(g_world.latencies_ms.empty());
    EXPECT_EQ(g_world.latencies_ms.front().first, g_world.first_key_ns);
    EXPECT_LE(g_world.latencies_ms.front().second, latency_limit_ms);
    EXPECT_EQ(g_world.dropped_before_first_sound, 0u);
    if (p.held) {
        EXPECT_GE(f.seconds_judged, p.seconds / 2);
        EXPECT_LE(f.worst_second_ms, kHeldWithinMs) << "the second from " << f.worst_second_at_ms << " ms";
    }

    const uint64_t played = g_world.frames_taken - s.underruns;
    const uint64_t accounted = played + g_audio_stats.total_dropped + s.ring_level;
    EXPECT_LE(accounted, produced_);
    EXPECT_LT(produced_ - accounted, 32u);
}

constexpr uint64_t kExactInterval = 46439909;  // 2,048 frames at exactly 44,100 Hz

INSTANTIATE_TEST_SUITE_P(
    Devices, AudioDeviceSim,
    testing::Values(
        // SDL's dummy driver: 2,048 frames every 45.87 ms, 1.2 % faster than the sound is made: more than the
        // correction follows; refilling keeps it playing.
        DeviceProfile{"dummy_driver", 2048, 45870000, 0, 0, 80, 30, false},
        // The same with the shortest latency the menu offers: the ring's target is a device period.
        DeviceProfile{"dummy_driver_20ms", 2048, 45870000, 0, 0, 20, 30, false},
        // A sound server: 2,048 frames at exactly 44,100 Hz, but nothing for 1.88 s after its first take (the
        // emulation waits for it).
        DeviceProfile{"sound_server", 2048, kExactInterval, 0, 1880000000, 80, 30, true},
        // A device with short periods at exactly 44,100 Hz.
        DeviceProfile{"short_periods", 512, 11609977, 0, 0, 80, 30, true},
        // Devices whose clocks run 0.3 % slow and 0.3 % fast against the emulation's, for ten minutes, at the
        // default target and at the shortest and longest the menu offers.
        DeviceProfile{"slow_clock", 2048, kExactInterval * 1003 / 1000, 0, 0, 80, 600, true},
        DeviceProfile{"fast_clock", 2048, kExactInterval * 997 / 1000, 0, 0, 80, 600, true},
        DeviceProfile{"slow_clock_20ms", 2048, kExactInterval * 1003 / 1000, 0, 0, 20, 120, true},
        DeviceProfile{"fast_clock_250ms", 2048, kExactInterval * 997 / 1000, 0, 0, 250, 120, true},
        // A sound server stopped for 2 s in mid-run, at the longest target and the default one.
        DeviceProfile{"stall_250ms", 2048, kExactInterval, 20000000000, 2000000000, 250, 40, true},
        DeviceProfile{"stall_80ms", 2048, kExactInterval, 20000000000, 2000000000, 80, 40, true},
        // The machine too busy to run the emulation for 200 ms: the ring drains and must be refilled, at the
        // longest target and the default one.
        DeviceProfile{"busy_machine_250ms", 2048, kExactInterval, 20000000000, 200000000, 250, 40, true, true},
        DeviceProfile{"busy_machine_80ms", 2048, kExactInterval, 20000000000, 200000000, 80, 40, true, true}),
    [](const testing::TestParamInfo<DeviceProfile>& info) { return std::string(info.param.name); });

}  // namespace
