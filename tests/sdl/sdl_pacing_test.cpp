// Frame pacing arithmetic: frame lengths in counter ticks over speeds, counter rates and long stretches.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform_sdl/platform_sdl.h"

namespace {

constexpr uint64_t kLinuxCounter = 1000000000;  // SDL's counter on Linux: clock_gettime, nanoseconds
constexpr uint64_t kWindowsCounter = 10000000;

TEST(FramePacing, EffectiveSpeed) {
    struct Case {
        int setting;
        bool fast_forward, max_speed;
        int effective;
    };
    const Case cases[] = {
        {100, false, false, 100}, {0, false, false, 100},  {-20, false, false, 100}, {50, false, false, 50},
        {100, true, false, 250},  {300, true, false, 300}, {10, true, false, 250},   {100, false, true, 500},
        {300, true, true, 500},   {0, true, false, 250},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gb_platform_effective_speed(c.setting, c.fast_forward, c.max_speed), c.effective)
            << c.setting << " ff " << c.fast_forward << " max " << c.max_speed;
}

TEST(FramePacing, FrameLengthTable) {
    struct Case {
        uint32_t cycles;
        uint64_t frequency;
        uint32_t speed;
        uint64_t ticks, remainder;
    };
    const Case cases[] = {
        // 70,224 / 4,194,304 s = 16.742706... ms at 100 %.
        {70224, kLinuxCounter, 100, 16742706, 125337600},
        {70224, kWindowsCounter, 100, 167427, 26419200},
        // Half speed doubles the length; 250 % (fast forward) and 500 % (max speed) shorten it.
        {70224, kLinuxCounter, 50, 33485412, 125337600},
        {70224, kLinuxCounter, 250, 6697082, 544768000},
        {70224, kLinuxCounter, 500, 3348541, 544768000},
        // A whole stretch of 2^32 - 1 cycles (17 emulated minutes with the LCD off): no 64-bit wrap.
        {0xFFFFFFFFu, kLinuxCounter, 100, 1023999999761ull, 243865600},
        {0xFFFFFFFFu, kLinuxCounter, 10, 10239999997615ull, 34150400},
        // Too short for one tick still lasts one.
        {1, 1000, 100, 1, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cycles << " cycles at " << c.speed << " % with f=" << c.frequency);
        const GBFrameLength l = gb_platform_frame_length(c.cycles, c.frequency, c.speed, 0);
        EXPECT_EQ(l.ticks, c.ticks);
        EXPECT_EQ(l.remainder, c.remainder);
        EXPECT_LT(l.remainder, static_cast<uint64_t>(c.speed) * 4194304u);
    }
}

TEST(FramePacing, CarriedRemainderLeavesNoDrift) {
    // 600 frames (about ten seconds) sum to the exact tick count of 600 x 70,224 cycles.
    struct Case {
        uint64_t frequency;
        uint32_t speed;
    };
    const Case cases[] = {{kLinuxCounter, 100}, {kWindowsCounter, 100}, {kLinuxCounter, 37}, {kLinuxCounter, 500}};
    for (const Case& c : cases) {
        uint64_t remainder = 0;
        uint64_t total = 0;
        for (int i = 0; i < 600; ++i) {
            const GBFrameLength l = gb_platform_frame_length(70224, c.frequency, c.speed, remainder);
            total += l.ticks;
            remainder = l.remainder;
        }
        const unsigned __int128 exact =
            static_cast<unsigned __int128>(600u * 70224u) * c.frequency * 100u / (static_cast<uint64_t>(c.speed) * 4194304u);
        EXPECT_EQ(total, static_cast<uint64_t>(exact)) << c.frequency << " " << c.speed;
    }
}

}  // namespace
