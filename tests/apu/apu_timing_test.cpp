// Sample clock and frame-sequencer timing, in normal and CGB double speed.
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "apu/audio_stats.h"

#include "apu_fixture.h"

namespace {

class ApuTiming : public ApuFixture {};

TEST_F(ApuTiming, SampleCountIsExactPerSecondAndDoesNotDrift) {
    struct Case {
        bool double_speed;
        bool random_segments;  // arbitrary segment lengths instead of segments ending at sample points
    };
    for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "double_speed=" << c.double_speed << " random=" << c.random_segments);
        restart();
        start_square2(0x700);  // a playing channel, so every path of the advance runs
        const uint64_t cpu_per_second = c.double_speed ? 2 * 4194304ull : 4194304ull;
        std::mt19937 rng(7);
        for (int second = 1; second <= 60; ++second) {
            if (c.random_segments) {
                uint64_t left = cpu_per_second;
                while (left > 0) {
                    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 1 + rng() % 20000));
                    feed(n, c.double_speed);
                    left -= n;
                }
            } else {
                run(cpu_per_second, c.double_speed);
            }
            ASSERT_EQ(samples.size(), 44100u * second) << "after second " << second;
        }
    }
}

TEST_F(ApuTiming, SamplesWithoutCallbackAreCountedAndDropped) {
    audio_stats_init();
    ctx()->callbacks.audio_sample = nullptr;
    start_square2(0x700);
    run(4194304);
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(g_audio_stats.generated, 44100u);
    EXPECT_EQ(g_audio_stats.total_generated, 44100u);
    g_audio_stats.enabled = 0;  // counted only while enabled
    run(4194304);
    EXPECT_EQ(g_audio_stats.total_generated, 44100u);
}

TEST_F(ApuTiming, CyclesUntilSampleIsAllOnesOnlyWithoutUnit) {
    EXPECT_EQ(gb_audio_cycles_until_sample(nullptr), 0xFFFFFFFFu);
    // From phase 0 the first sample falls due after ceil(0x400000 / 44100) = 96 cycles.
    EXPECT_EQ(gb_audio_cycles_until_sample(apu()), 96u);
    feed(95);
    EXPECT_EQ(gb_audio_cycles_until_sample(apu()), 1u);
    EXPECT_TRUE(samples.empty());
    feed(1);
    EXPECT_EQ(samples.size(), 1u);
}

// Length expiry observed through NR52 bit 1: a length of 64 runs out at the 64th length clock, the 127th
// frame-sequencer step after reset (steps 0, 2, 4, ... clock lengths), that is 127 x 8192 CPU cycles in normal
// speed and twice as many CPU cycles in double speed: the sequencer keeps its 512 Hz in real time.
TEST_F(ApuTiming, FrameSequencerKeepsRealTimeInDoubleSpeed) {
    for (bool double_speed : {false, true}) {
        SCOPED_TRACE(double_speed ? "double speed" : "normal speed");
        restart();
        write(0xFF16, 0x00);  // length 64
        write(0xFF17, 0xF0);
        write(0xFF19, 0xC0);  // trigger with length enabled
        const uint64_t expiry = 127ull * 8192 * (double_speed ? 2 : 1);
        run(expiry - 1, double_speed);
        EXPECT_EQ(read(0xFF26) & 0x02, 0x02);
        run(1, double_speed);
        EXPECT_EQ(read(0xFF26) & 0x02, 0x00);
    }
}

TEST_F(ApuTiming, DivWriteClocksSequencerOnlyWithWatchedBitSet) {
    struct Case {
        uint16_t div_before;
        uint8_t double_speed;
        bool clocks;
    };
    const Case cases[] = {
        {0x1000, 0, true}, {0x0FFF, 0, false}, {0xEFFF, 0, false}, {0x2000, 1, true}, {0x1FFF, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "div=" << c.div_before << " ds=" << int(c.double_speed));
        restart();
        write(0xFF16, 0x3F);  // length 1: the next length clock (step 0 after reset) ends it
        write(0xFF17, 0xF0);
        write(0xFF19, 0xC0);
        gb_audio_div_reset(apu(), c.div_before, c.double_speed);
        EXPECT_EQ((read(0xFF26) & 0x02) == 0, c.clocks);
    }
}

TEST_F(ApuTiming, PoweredOffUnitKeepsProducingSilence) {
    start_square2(0x700);
    run(4194304 / 4);
    write(0xFF26, 0x00);
    size_t before = samples.size();
    run(4194304);
    ASSERT_EQ(samples.size() - before, 44100u);
    // The filter's output settles once the input is gone; nothing else moves.
    EXPECT_LE(peak_abs(samples, samples.size() - 1000, samples.size()), 255);
    EXPECT_EQ(read(0xFF26), 0x70);
}

// Long segments make the very samples and the very unit state that segments ending at every sample point make:
// held values, the filter's decay to silence, steps of the heard channels between samples, unheard channels and
// a powered-off unit, in normal and double speed.
TEST_F(ApuTiming, LongSegmentsMakeTheSamplesOfPerSampleSegments) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    };
    const Case cases[] = {
        {"all four, sweep and envelopes",
         {{0xFF25, 0xFF}, {0xFF10, 0x15}, {0xFF11, 0x80}, {0xFF12, 0xF1}, {0xFF13, 0x40}, {0xFF14, 0x87},
          {0xFF16, 0x40}, {0xFF17, 0x93}, {0xFF18, 0x10}, {0xFF19, 0x86}, {0xFF30, 0x1F}, {0xFF31, 0xE2},
          {0xFF1A, 0x80}, {0xFF1C, 0x40}, {0xFF1D, 0x00}, {0xFF1E, 0x87}, {0xFF21, 0xF2}, {0xFF22, 0x25},
          {0xFF23, 0x80}}},
        {"7-bit noise, left only", {{0xFF25, 0x80}, {0xFF24, 0x35}, {0xFF21, 0xA0}, {0xFF22, 0x0B}, {0xFF23, 0x80}}},
        {"a wave of two flat halves",
         {{0xFF30, 0x00}, {0xFF31, 0x00}, {0xFF32, 0x00}, {0xFF33, 0x00}, {0xFF34, 0x00}, {0xFF35, 0x00},
          {0xFF36, 0x00}, {0xFF37, 0x0F}, {0xFF38, 0xFF}, {0xFF39, 0xFF}, {0xFF3A, 0xFF}, {0xFF3B, 0xFF},
          {0xFF3C, 0xFF}, {0xFF3D, 0xFF}, {0xFF3E, 0xFF}, {0xFF3F, 0xF0}, {0xFF1A, 0x80}, {0xFF1C, 0x20},
          {0xFF1D, 0x00}, {0xFF1E, 0x87}}},
        {"a flat wave", {{0xFF30, 0x77}, {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1E, 0x87}}},
        {"a short tone, then the filter's decay", {{0xFF16, 0x3C}, {0xFF17, 0xF0}, {0xFF18, 0x00}, {0xFF19, 0xC7}}},
        {"wave at level 0 and panned nowhere", {{0xFF25, 0x00}, {0xFF1A, 0x80}, {0xFF1C, 0x00}, {0xFF1E, 0x86}}},
        {"silence", {}},
        {"powered off while playing", {{0xFF17, 0xF0}, {0xFF19, 0x87}, {0xFF26, 0x00}}},
    };
    for (bool double_speed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (double_speed ? ", double speed" : ""));
            const uint64_t cycles = 4194304ull / 2 * (double_speed ? 2 : 1);
            uint8_t state[192];
            restart();
            for (const auto& [address, value] : c.writes) write(address, value);
            run(cycles, double_speed);
            const std::vector<StereoSample> expected = samples;
            ASSERT_TRUE(gb_audio_save_state(apu(), state, sizeof state));

            restart();
            for (const auto& [address, value] : c.writes) write(address, value);
            std::mt19937 rng(11);
            for (uint64_t left = cycles; left > 0;) {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 1 + rng() % 30000));
                feed(n, double_speed);
                left -= n;
            }
            ASSERT_EQ(samples.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(samples[i].left, expected[i].left) << "sample " << i;
                ASSERT_EQ(samples[i].right, expected[i].right) << "sample " << i;
            }
            uint8_t after[192];
            ASSERT_TRUE(gb_audio_save_state(apu(), after, sizeof after));
            EXPECT_EQ(std::memcmp(state, after, sizeof state), 0);
        }
    }
}

}  // namespace
