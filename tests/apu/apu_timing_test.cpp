// Sample clock and frame-sequencer timing, in normal and CGB double speed.
#include <random>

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

}  // namespace
