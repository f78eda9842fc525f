// Audio output: the ring, SDL's callback, thresholds, pause state and a real run through SDL's disk driver.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "apu/audio_stats.h"
#include "sdl_test_env.h"

namespace {

class AudioTest : public SdlFrontEndTest {
protected:
    void SetUp() override {
        SdlFrontEndTest::SetUp();
        gb_platform_test_speed_percent() = 100;
        gb_platform_test_fast_forward() = false;
        gb_platform_test_max_speed() = false;
        gb_platform_test_set_volume(100);
        gb_platform_test_set_muted(false);
        gb_platform_test_audio_target_device().clear();
    }
    void open_device(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        audio_stats_init();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(gb_platform_test_open_audio(nullptr, false)) << SDL_GetError();
        opened_line_ = testing::internal::GetCapturedStderr();
        device_ = gb_platform_test_audio_state().device;
    }
    void TearDown() override {
        gb_platform_test_set_pacing_clock(nullptr);
        gb_platform_test_close_audio();
        SDL_Quit();
        SdlFrontEndTest::TearDown();
    }
    // Runs the consumer once with the device's own thread held off.
    std::vector<int16_t> drain(uint32_t frames) {
        std::vector<int16_t> out(frames * 2, 0x5A5A);
        SDL_LockAudioDevice(device_);
        gb_platform_test_audio_callback(reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(frames * 4));
        SDL_UnlockAudioDevice(device_);
        return out;
    }
    void push(uint32_t frames, int16_t left, int16_t right) {
        SDL_LockAudioDevice(device_);
        for (uint32_t i = 0; i < frames; ++i) gb_platform_test_audio_sample(left, right);
        SDL_UnlockAudioDevice(device_);
    }
    SDL_AudioDeviceID device_ = 0;
    std::string opened_line_;
};

TEST(AudioThresholds, LatencyToStartAndLowWatermark) {
    struct Case {
        uint32_t latency_ms;
        int rate;
        uint32_t buffer;
        uint32_t start, low;
    };
    // The low watermark is half the start threshold, but never below one device buffer: a ring whose mean is at
    // the low watermark must still hold what the device takes at once.
    const Case cases[] = {
        {80, 44100, 512, 3528, 1764},     // the default latency on a device with short periods
        {80, 44100, 2048, 3528, 2048},    // the default latency and the requested buffer
        {20, 44100, 2048, 2048, 2048},    // neither below one device buffer
        {250, 44100, 2048, 11025, 5512},  // the longest the menu offers is not capped
        {80, 0, 512, 3528, 1764},         // unknown rate counts as 44,100
        {1, 44100, 0, 512, 512},          // unknown buffer counts as 512
        {81, 44100, 512, 3573, 1786},     // 3,572.1 rounds up
        {4294967291u, 44100, 2048, 12288, 6144},  // no wrap in the product
    };
    for (const Case& c : cases) {
        uint32_t start = 0, low = 0;
        gb_platform_test_compute_thresholds(c.latency_ms, c.rate, c.buffer, &start, &low);
        EXPECT_EQ(start, c.start) << c.latency_ms << " ms";
        EXPECT_EQ(low, c.low) << c.latency_ms << " ms";
    }
}

// At every target the menu offers, on devices with short and long periods, a stall must be seen above the target
// and the ring be trimmed before it fills: the overfull limit lies above the start threshold and its device's
// sawtooth, and a frame's sound below the ring's capacity.
TEST(AudioThresholds, OverfullLimitLeavesRoomAtEveryTarget) {
    for (const int rate : {44100, 48000}) {
        for (const uint32_t buffer : {512u, 2048u, 4096u}) {
            for (uint32_t ms = 20; ms <= 250; ++ms) {
                uint32_t start = 0, low = 0;
                gb_platform_test_compute_thresholds(ms, rate, buffer, &start, &low);
                const uint32_t limit = gb_platform_test_overfull_limit(start, buffer);
                SCOPED_TRACE(testing::Message() << ms << " ms, " << rate << " Hz, buffer " << buffer);
                EXPECT_EQ(start, std::max((ms * static_cast<uint32_t>(rate) + 999) / 1000, buffer));
                EXPECT_GE(limit, start + std::min(buffer, 2048u));
                EXPECT_LE(limit + 1024, 16383u);
            }
        }
    }
}

TEST_F(AudioTest, DeviceStaysPausedUntilTheStartThreshold) {
    open_device("dummy");
    EXPECT_NE(opened_line_.find("[SDL] Audio initialized: "), std::string::npos) << opened_line_;
    EXPECT_NE(opened_line_.find("device 'System Default'"), std::string::npos) << opened_line_;
    const GBTestAudioState s = gb_platform_test_audio_state();
    ASSERT_GT(s.start_threshold, 64u);
    const uint32_t below = (s.start_threshold - 1) / 32 * 32;  // published in batches of 32 frames
    push(below, 100, -100);
    EXPECT_FALSE(gb_platform_test_audio_state().started);
    EXPECT_EQ(gb_platform_test_audio_state().ring_level, below);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(device_), SDL_AUDIO_PAUSED);
    push(64, 100, -100);
    EXPECT_TRUE(gb_platform_test_audio_state().started);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(device_), SDL_AUDIO_PLAYING);
    EXPECT_EQ(g_audio_stats.total_queued, below + 64);
}

TEST_F(AudioTest, VolumeMuteAndUnderruns) {
    open_device("dummy");
    struct Case {
        uint32_t volume;
        bool muted;
        int16_t in_left, in_right, out_left, out_right;
    };
    const Case cases[] = {
        {100, false, 30000, -30000, 30000, -30000}, {150, false, 30000, -30000, 32767, -32768},
        {50, false, 301, -301, 150, -150},          {200, false, -16384, 16383, -32768, 32766},
        {0, false, 1234, -1234, 0, 0},              {100, true, 1234, -1234, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << (c.muted ? " muted" : ""));
        gb_platform_test_reset_audio(true);
        gb_platform_test_set_volume(c.volume);
        gb_platform_test_set_muted(c.muted);
        push(32, c.in_left, c.in_right);
        const std::vector<int16_t> out = drain(32);
        EXPECT_EQ(out[0], c.out_left);
        EXPECT_EQ(out[1], c.out_right);
        EXPECT_EQ(out[62], c.out_left);
        EXPECT_EQ(out[63], c.out_right);
        EXPECT_EQ(gb_platform_test_audio_state().ring_level, 0u);  // consumed even when silent
    }

    // 100 frames queued, 2,048 asked: the rest is silence, counted as underrun frames.
    gb_platform_test_set_volume(100);
    gb_platform_test_set_muted(false);
    gb_platform_test_reset_audio(false);
    push(100, 7, 7);  // 96 published, 4 pending
    const std::vector<int16_t> out = drain(2048);
    EXPECT_EQ(out[95 * 2], 7);
    EXPECT_EQ(out[96 * 2], 0);
    EXPECT_EQ(out[2047 * 2 + 1], 0);
    EXPECT_EQ(gb_platform_test_audio_state().underruns, 2048u - 96u);
}

TEST_F(AudioTest, FullRingKeepsOneSlotFreeAndCountsTheDrop) {
    open_device("dummy");
    SDL_LockAudioDevice(device_);  // no consumer while filling
    for (int i = 0; i < 16383; ++i) gb_platform_test_audio_sample(1, 1);
    EXPECT_EQ(gb_platform_test_audio_state().ring_level, 16352u);  // 31 frames wait for their batch
    EXPECT_EQ(g_audio_stats.total_dropped, 0u);
    gb_platform_test_audio_sample(1, 1);  // refused: the full ring publishes what is pending
    EXPECT_EQ(gb_platform_test_audio_state().ring_level, 16383u);
    EXPECT_EQ(g_audio_stats.total_dropped, 1u);
    EXPECT_EQ(g_audio_stats.dropped, 1u);
    SDL_UnlockAudioDevice(device_);
}

// Once the device has drained for a while, a ring it does not drain is trimmed as soon as it passes the overfull
// limit: the oldest frames go and the newest, as much as the target, stay. A mean that stays well above the target for a second loses its excess;
// less than a second, or a mean back near the target in between, keeps every frame. Trimmed frames count as
// dropped.
TEST_F(AudioTest, StalledOrFarTooFullRingIsTrimmedToItsTarget) {
    open_device("dummy");
    SDL_LockAudioDevice(device_);  // the device thread stays out; this test is its consumer
    const uint32_t target = gb_platform_test_audio_state().start_threshold;
    ASSERT_EQ(target, 3528u);
    const uint32_t limit = gb_platform_test_overfull_limit(target, gb_platform_test_audio_state().device_buffer);
    int16_t next_value = 1;  // every frame carries its number, so what is played shows what was dropped
    auto produce = [&](uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i, ++next_value) gb_platform_test_audio_sample(next_value, next_value);
    };
    auto first_taken = [&](uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        gb_platform_test_audio_callback(reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(frames * 4));
        return out[0];
    };

    // Nothing is trimmed at start-up, before the device has drained the target and a device buffer.
    produce(limit / 32 * 32 + 64);
    gb_platform_test_hold_ring_at_target(900);
    EXPECT_EQ(gb_platform_test_audio_state().ring_level, limit / 32 * 32 + 64);
    first_taken(limit / 32 * 32 + 64);
    gb_platform_test_hold_ring_at_target(950);

    produce(limit / 32 * 32);  // at the limit: kept
    gb_platform_test_hold_ring_at_target(1000);
    EXPECT_EQ(gb_platform_test_audio_state().ring_level, limit / 32 * 32);
    produce(64);
    gb_platform_test_hold_ring_at_target(1017);
    EXPECT_EQ(gb_platform_test_audio_state().ring_level, target);
    EXPECT_EQ(first_taken(32), static_cast<int16_t>(next_value - target));
    gb_platform_test_update_audio_stats();
    const uint64_t stall_trim = limit / 32 * 32 + 64 - target;
    EXPECT_EQ(g_audio_stats.total_dropped, stall_trim);
    EXPECT_EQ(g_audio_stats.dropped, stall_trim);
    EXPECT_EQ(gb_platform_test_audio_state().underruns, 0u);

    // 30.5 ms above the target: the mean passes the target by 15 ms within a frame or two and stays there.
    produce(32 + 1344);
    int16_t oldest = static_cast<int16_t>(next_value - target - 1344);
    for (uint64_t ms = 1100; ms < 2100; ms += 17) gb_platform_test_hold_ring_at_target(ms);
    EXPECT_EQ(gb_platform_test_audio_state().ring_level, target + 1344);  // less than a second: kept
    gb_platform_test_hold_ring_at_target(2300);
    const uint32_t after = gb_platform_test_audio_state().ring_level;
    EXPECT_NEAR(after, target, 60);  // the mean's excess went
    EXPECT_NEAR(gb_platform_test_ring_hold().mean_frames, target, 60);
    EXPECT_EQ(first_taken(32), static_cast<int16_t>(oldest + target + 1344 - after));
    gb_platform_test_update_audio_stats();
    EXPECT_EQ(g_audio_stats.total_dropped, stall_trim + (target + 1344 - after));

    // Above, then near the target in between: the second starts anew.
    produce(1344);
    for (uint64_t ms = 3000; ms < 3600; ms += 17) gb_platform_test_hold_ring_at_target(ms);
    first_taken(1344);
    for (uint64_t ms = 3600; ms < 4000; ms += 17) gb_platform_test_hold_ring_at_target(ms);
    produce(1344);
    for (uint64_t ms = 4000; ms < 4900; ms += 17) gb_platform_test_hold_ring_at_target(ms);
    gb_platform_test_update_audio_stats();
    EXPECT_EQ(g_audio_stats.total_dropped, stall_trim + (target + 1344 - after));
    SDL_UnlockAudioDevice(device_);
}

TEST_F(AudioTest, OutputStopsOffNormalSpeed) {
    open_device("dummy");
    struct Case {
        int speed;
        bool fast_forward, max_speed, runs;
    };
    const Case cases[] = {{100, false, false, true}, {0, false, false, true},  {200, false, false, false},
                          {50, false, false, false}, {100, true, false, false}, {100, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        gb_platform_test_speed_percent() = c.speed;
        gb_platform_test_fast_forward() = c.fast_forward;
        gb_platform_test_max_speed() = c.max_speed;
        EXPECT_EQ(gb_platform_test_audio_should_run(), c.runs);
    }
    // At 200 % every pair is dropped without being counted, and the device stays paused.
    gb_platform_test_speed_percent() = 200;
    gb_platform_test_fast_forward() = false;
    gb_platform_test_max_speed() = false;
    push(8192, 5, 5);
    EXPECT_EQ(gb_platform_test_audio_state().ring_level, 0u);
    EXPECT_EQ(g_audio_stats.total_dropped, 0u);
    EXPECT_EQ(g_audio_stats.total_queued, 0u);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(device_), SDL_AUDIO_PAUSED);
}

// A clock that moves by a microsecond per read and exactly as long as asked per sleep, so waits are exact.
uint64_t g_step_clock_ns = 0;
uint64_t step_clock_counter() { return g_step_clock_ns += 1000; }
uint64_t step_clock_frequency() { return 1000000000; }
void step_clock_delay(uint32_t ms) { g_step_clock_ns += ms * 1000000ull; }
uint64_t step_clock_milliseconds() { return g_step_clock_ns / 1000000; }

// Pacing holds the ring at its target: a ring below it gets frames shortened by up to half a percent, one 15 ms
// or more below it is refilled by frames a sixteenth short until the mean is back near the target, and only while
// samples arrive: with the guest's sound unit off nothing reaches the ring, and pacing must keep its pace or the
// game runs fast for good.
TEST_F(AudioTest, LowRingHurriesPacingOnlyWhileSamplesArrive) {
    open_device("dummy");
    const GBTestPacingClock clock = {step_clock_counter, step_clock_frequency, step_clock_delay,
                                     step_clock_milliseconds};
    gb_platform_test_set_pacing_clock(&clock);
    gb_platform_test_reset_pacing();
    SDL_LockAudioDevice(device_);  // the device thread stays out; this test is its consumer
    for (int i = 0; i < 3584; ++i) gb_platform_test_audio_sample(1, 1);
    ASSERT_TRUE(gb_platform_test_audio_state().started);
    std::vector<int16_t> out(3000 * 2);
    gb_platform_test_audio_callback(reinterpret_cast<uint8_t*>(out.data()), 3000 * 4);
    ASSERT_LT(gb_platform_test_audio_state().ring_level, gb_platform_test_audio_state().low_watermark);
    gb_platform_test_hold_ring_at_target(step_clock_milliseconds());
    EXPECT_TRUE(gb_platform_test_ring_hold().refilling);
    EXPECT_TRUE(gb_platform_test_pacing_hurries());
    GBPlatformTimingInfo timing = {};
    gb_platform_vsync(70224);
    gb_platform_get_timing_info(&timing);
    EXPECT_NEAR(timing.vsync_ms, 16.743 - 1.046, 0.02);  // a frame less a sixteenth
    EXPECT_FALSE(gb_platform_test_pacing_hurries());     // a new frame, without samples yet
    gb_platform_vsync(70224);
    gb_platform_get_timing_info(&timing);
    EXPECT_NEAR(timing.vsync_ms, 16.743, 0.02);  // nor the correction
    EXPECT_EQ(gb_platform_test_ring_hold().correction, -0.005);
    gb_platform_test_audio_sample(1, 1);
    EXPECT_TRUE(gb_platform_test_pacing_hurries());

    // Refilled to near the target: the sixteenth ends, the correction goes on.
    for (int i = 0; i < 2800; ++i) gb_platform_test_audio_sample(1, 1);
    for (int frame = 0; frame < 40; ++frame) gb_platform_test_hold_ring_at_target(step_clock_milliseconds() + frame * 17);
    EXPECT_FALSE(gb_platform_test_ring_hold().refilling);
    EXPECT_FALSE(gb_platform_test_pacing_hurries());
    const double correction = gb_platform_test_ring_hold().correction;
    EXPECT_LT(correction, -0.001);
    gb_platform_vsync(70224);
    gb_platform_get_timing_info(&timing);
    EXPECT_NEAR(timing.vsync_ms, 16.743 * (1.0 + correction), 0.01);
    SDL_UnlockAudioDevice(device_);
}

TEST_F(AudioTest, RequestedDeviceFallsBackToTheDefault) {
    open_device("dummy");
    gb_platform_test_audio_target_device() = "no such output";
    testing::internal::CaptureStderr();
    gb_platform_test_reopen_audio(true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[SDL] Failed to open requested audio device 'no such output': "), std::string::npos) << err;
    EXPECT_NE(err.find("Falling back to default output.\n"), std::string::npos) << err;
    EXPECT_NE(gb_platform_test_audio_state().device, 0u);
}

// The real consumer on SDL's disk driver thread: every frame produced reaches the file once, in order, between
// the silence written while paused and the silence of the underruns after the ring ran dry. Run under the
// ThreadSanitizer build this is the ring's cross-thread check.
TEST_F(AudioTest, DiskDriverReceivesEveryFrameInOrder) {
    const std::string file = scratch_ + "/audio.raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    open_device("disk");
    constexpr uint32_t kFrames = 60000;
    uint32_t produced = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (produced < kFrames && std::chrono::steady_clock::now() < give_up) {
        // Stay below a full ring so no frame is dropped; publish in whole batches.
        if (gb_platform_test_audio_state().ring_level + 64 < 16383) {
            for (int i = 0; i < 32 && produced < kFrames; ++i, ++produced) {
                const int16_t v = static_cast<int16_t>(1 + produced % 30000);
                gb_platform_test_audio_sample(v, static_cast<int16_t>(-v));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_EQ(produced, kFrames);
    while (gb_platform_test_audio_state().ring_level > 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gb_platform_test_close_audio();
    EXPECT_EQ(g_audio_stats.total_queued, kFrames);
    EXPECT_EQ(g_audio_stats.total_dropped, 0u);

    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> samples;
    int16_t buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, sizeof(int16_t), 4096, f)) > 0) samples.insert(samples.end(), buffer, buffer + n);
    std::fclose(f);
    // Frames after the first data frame are either the produced sequence or underrun silence.
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    uint32_t next = 0;
    uint32_t mismatches = 0;
    uint64_t silent_frames = 0;
    for (size_t i = first; i + 1 < samples.size(); i += 2) {
        if (samples[i] == 0 && samples[i + 1] == 0) {
            ++silent_frames;
            continue;
        }
        const int16_t v = static_cast<int16_t>(1 + next % 30000);
        if (samples[i] != v || samples[i + 1] != -v) ++mismatches;
        ++next;
    }
    EXPECT_EQ(next, kFrames);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(silent_frames, gb_platform_test_audio_state().underruns);
}

}  // namespace
