// Channel behaviour observed on the produced samples: tone, amplitude, panning, envelope, sweep, length,
// noise periods, wave levels and the output filter.
#include <cmath>
#include <string>

#include "apu_fixture.h"

namespace {

class ApuChannels : public ApuFixture {};

constexpr uint64_t kSequencerStep = 8192;  // CPU cycles per frame-sequencer step in normal speed
constexpr int kFullStep = 2 * 15 * 8 * 64;  // output step of a volume-15 square edge at NR50 = 77

// Largest sample-to-sample step over [begin, end).
int largest_step(const std::vector<StereoSample>& s, size_t begin, size_t end, bool left = true) {
    int largest = 0;
    for (size_t i = std::max<size_t>(begin, 1); i < end && i < s.size(); ++i) {
        int a = left ? s[i - 1].left : s[i - 1].right;
        int b = left ? s[i].left : s[i].right;
        largest = std::max(largest, std::abs(b - a));
    }
    return largest;
}

double tone_hz(uint16_t frequency) { return 131072.0 / (2048 - frequency); }

TEST_F(ApuChannels, SquareToneHasItsFrequencyAndAmplitude) {
    for (uint16_t f : {uint16_t{0x6D6}, uint16_t{0x400}, uint16_t{0x783}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "frequency " << f);
        restart();
        start_square2(f);
        run(4194304);
        double expected_changes = 2 * tone_hz(f);
        EXPECT_NEAR(count_sign_changes(samples, 0, samples.size()), expected_changes, 2.0);
        EXPECT_NEAR(largest_step(samples, 0, samples.size()), kFullStep, 100);
    }
}

TEST_F(ApuChannels, PanningAndMasterVolumeScaleEachSide) {
    struct Case {
        uint8_t nr50;
        uint8_t nr51;
        int left_step;   // expected edge size, 0 = silent side
        int right_step;
    };
    const Case cases[] = {
        {0x77, 0x22, kFullStep, kFullStep},
        {0x77, 0x20, kFullStep, 0},
        {0x77, 0x02, 0, kFullStep},
        {0x70, 0x22, kFullStep, kFullStep / 8},
        {0x03, 0x22, kFullStep / 8, kFullStep / 2},
        {0x77, 0xDD, 0, 0},  // channel 2 routed nowhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "NR50=" << int(c.nr50) << " NR51=" << int(c.nr51));
        restart();
        write(0xFF24, c.nr50);
        write(0xFF25, c.nr51);
        start_square2(0x700);
        run(4194304 / 4);
        for (bool left : {true, false}) {
            int expected = left ? c.left_step : c.right_step;
            int step = largest_step(samples, 0, samples.size(), left);
            if (expected == 0) {
                EXPECT_EQ(peak_abs(samples, 0, samples.size(), left), 0) << (left ? "left" : "right");
            } else {
                EXPECT_NEAR(step, expected, expected / 50 + 20) << (left ? "left" : "right");
            }
        }
    }
}

// Envelope ticks fall on sequencer step 7: the 8th step after reset, then every 8 steps (64 Hz).
TEST_F(ApuChannels, EnvelopeShapesTheOutput) {
    const uint64_t first_tick = 8 * kSequencerStep;
    struct Case {
        uint8_t nr22;
        int first_step;         // edge size before the first envelope tick
        int final_step;         // edge size in the last tenth of a second
        uint64_t silent_after;  // cycle from which no edge may follow, 0 = plays on
    };
    const Case cases[] = {
        {0x09, 0, 2 * 15 * 512, 0},         // volume 0 going up, period 1: audible from the first tick
        {0x08, 0, 0, 1},                    // period 0: stays at volume 0 (DAC on, channel on)
        {0xF1, kFullStep, 0, first_tick + 14 * 8 * kSequencerStep},  // down to 0 over 15 ticks
        {0x1A, 2 * 1 * 512, kFullStep, 0},  // volume 1 up every other tick, reaching 15
        {0xF0, kFullStep, kFullStep, 0},    // no envelope
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "NR22=" << int(c.nr22));
        restart();
        start_square2(0x783, c.nr22);
        EXPECT_EQ(read(0xFF26) & 0x02, 0x02);
        run(4194304);
        size_t tick_sample = sample_at_cycle(first_tick);
        EXPECT_NEAR(largest_step(samples, 0, tick_sample), c.first_step, c.first_step / 50 + 20);
        EXPECT_NEAR(largest_step(samples, samples.size() - 4410, samples.size()), c.final_step,
                    c.final_step / 50 + 20);
        if (c.nr22 == 0x09) {
            // Silent up to the first tick, then volume 1.
            EXPECT_EQ(peak_abs(samples, 0, tick_sample), 0);
            EXPECT_NEAR(largest_step(samples, tick_sample, tick_sample + 200), 2 * 512, 40);
        }
        if (c.silent_after != 0) {
            EXPECT_LE(last_edge(samples, 200), static_cast<long>(sample_at_cycle(c.silent_after)) + 1);
        }
    }
}

// Sweep clocks fall on sequencer steps 2 and 6: the 3rd step after reset, then every 4th.
TEST_F(ApuChannels, SweepChangesTheToneAndStopsOnOverflow) {
    auto sweep_clock = [](int n) { return (3 + 4 * uint64_t(n - 1)) * kSequencerStep; };
    struct Window {
        uint64_t begin, end;  // cycles
        double hz;
    };
    struct Case {
        uint8_t nr10;
        uint16_t frequency;
        std::vector<Window> windows;
        uint64_t off_at;  // cycle at which the channel stops, 0 = never within the second
    };
    const Case cases[] = {
        // Period 7, up, shift 3: 0x600 -> 0x6C0 at the 7th sweep clock, and at the 14th the next step
        // would pass 2047 after 0x798 is written: the channel stops.
        {0x73, 0x600, {{0, sweep_clock(7), tone_hz(0x600)}, {sweep_clock(7), sweep_clock(14), tone_hz(0x6C0)}},
         sweep_clock(14)},
        // Period 7, down, shift 1: 0x700 -> 0x380.
        {0x79, 0x700, {{0, sweep_clock(7), tone_hz(0x700)}, {sweep_clock(7), sweep_clock(14), tone_hz(0x380)}},
         0},
        // Period 1, up, shift 1: 0x400 -> 0x600, whose next step (0x900) overflows: off at the first clock.
        {0x11, 0x400, {{0, sweep_clock(1), tone_hz(0x400)}}, sweep_clock(1)},
        // Shift 0 with a period: the frequency is never written, but the overflow check still runs, and
        // twice the shadow passes 2047 from 0x400 up.
        {0x10, 0x300, {{0, 4194304, tone_hz(0x300)}}, 0},
        {0x10, 0x700, {{0, sweep_clock(1), tone_hz(0x700)}}, sweep_clock(1)},
        // Period 0 with a shift, or neither: the tone never changes.
        {0x07, 0x700, {{0, 4194304, tone_hz(0x700)}}, 0},
        {0x00, 0x700, {{0, 4194304, tone_hz(0x700)}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "NR10=" << int(c.nr10) << " f=" << c.frequency);
        restart();
        write(0xFF10, c.nr10);
        write(0xFF11, 0x80);
        write(0xFF12, 0xF0);
        write(0xFF13, static_cast<uint8_t>(c.frequency & 0xFF));
        write(0xFF14, static_cast<uint8_t>(0x80 | (c.frequency >> 8)));
        run(4194304);
        for (const Window& w : c.windows) {
            double seconds = double(w.end - w.begin) / 4194304.0;
            int changes = count_sign_changes(samples, sample_at_cycle(w.begin) + 1, sample_at_cycle(w.end));
            EXPECT_NEAR(changes, 2 * w.hz * seconds, 3.0) << "window from cycle " << w.begin;
        }
        if (c.off_at != 0) {
            EXPECT_LE(last_edge(samples, 1000), static_cast<long>(sample_at_cycle(c.off_at)) + 1);
            EXPECT_EQ(read(0xFF26) & 0x01, 0);
        } else {
            EXPECT_GT(last_edge(samples, 1000), static_cast<long>(samples.size()) - 1000);
            EXPECT_EQ(read(0xFF26) & 0x01, 0x01);
        }
    }
}

// The overflow bound at each of its three checks: 2048 stops the channel, 2047 does not.
TEST_F(ApuChannels, SweepOverflowIsPast2047) {
    auto sweep_clock = [](int n) { return (3 + 4 * uint64_t(n - 1)) * kSequencerStep; };
    struct Case {
        const char* name;
        uint8_t nr10;
        uint16_t frequency;
        int off_clock;  // sweep clock that stops the channel: 0 the trigger, -1 none of the first three
    };
    const Case cases[] = {
        {"trigger, 0x667 + 0x199 = 2048", 0x02, 0x667, 0},
        {"trigger, 0x666 + 0x199 = 2047", 0x02, 0x666, -1},
        {"clock with shift 0, twice 0x400 = 2048", 0x10, 0x400, 1},
        {"clock with shift 0, twice 0x3FF = 2046", 0x10, 0x3FF, -1},
        {"after the write-back, 0x71D + 0xE3 = 2048", 0x13, 0x653, 1},
        {"after the write-back, 0x71C + 0xE3 = 2047; the next clock passes", 0x13, 0x652, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        write(0xFF10, c.nr10);
        write(0xFF11, 0x80);
        write(0xFF12, 0xF0);
        write(0xFF13, static_cast<uint8_t>(c.frequency & 0xFF));
        write(0xFF14, static_cast<uint8_t>(0x80 | (c.frequency >> 8)));
        EXPECT_EQ(read(0xFF26) & 0x01, c.off_clock == 0 ? 0 : 1) << "after the trigger";
        uint64_t now = 0;
        for (int n = 1; n <= 3; ++n) {
            const uint64_t at = sweep_clock(n) + 100;
            run(at - now);
            now = at;
            const bool on = c.off_clock == -1 || n < c.off_clock;
            EXPECT_EQ(read(0xFF26) & 0x01, on ? 1 : 0) << "after sweep clock " << n;
        }
    }
}

TEST_F(ApuChannels, SweepOverflowOnTriggerSilencesAtOnce) {
    write(0xFF10, 0x01);  // period 0, shift 1: 0x7FF + 0x3FF overflows at the trigger
    write(0xFF12, 0xF0);
    write(0xFF13, 0xFF);
    write(0xFF14, 0x87);
    EXPECT_EQ(read(0xFF26) & 0x01, 0);
    run(4194304 / 10);
    EXPECT_EQ(peak_abs(samples, 0, samples.size()), 0);
}

// Length clocks fall on the even sequencer steps: the n-th clock is the (2n - 1)-th step after reset.
TEST_F(ApuChannels, LengthCounterEndsTheChannel) {
    auto length_clock = [](int n) { return uint64_t(2 * n - 1) * kSequencerStep; };
    struct Case {
        int channel;
        uint8_t length_load;
        uint64_t off_at;
    };
    const Case cases[] = {
        {1, 0x3F, length_clock(1)}, {1, 0x00, length_clock(64)}, {2, 0x3E, length_clock(2)},
        {3, 0xFF, length_clock(1)}, {3, 0x00, length_clock(256)}, {4, 0x30, length_clock(16)},
    };
    const uint16_t nrx1[] = {0, 0xFF11, 0xFF16, 0xFF1B, 0xFF20};
    const uint16_t nrx4[] = {0, 0xFF14, 0xFF19, 0xFF1E, 0xFF23};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << std::hex << " load " << int(c.length_load));
        restart();
        write(0xFF25, 0xFF);
        switch (c.channel) {
            case 1: write(0xFF12, 0xF0); write(0xFF13, 0xC0); break;
            case 2: write(0xFF17, 0xF0); write(0xFF18, 0xC0); break;
            case 3:
                for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) write(a, 0xF0);
                write(0xFF1A, 0x80);
                write(0xFF1C, 0x20);
                break;
            case 4: write(0xFF21, 0xF0); write(0xFF22, 0x00); break;
        }
        write(nrx1[c.channel], static_cast<uint8_t>(c.length_load | (c.channel <= 2 ? 0x80 : 0)));
        write(nrx4[c.channel], static_cast<uint8_t>(0xC7));
        run(length_clock(256) + 4 * kSequencerStep);
        long off_sample = static_cast<long>(sample_at_cycle(c.off_at));
        long last = last_edge(samples, 1000);
        EXPECT_LE(last, off_sample + 1);
        EXPECT_GE(last, off_sample - 12);
        EXPECT_EQ(read(0xFF26) & (1 << (c.channel - 1)), 0);
        // A trigger with the counter at 0 loads the maximum; without the length enable nothing runs out.
        write(nrx4[c.channel], 0x87);
        run(length_clock(256) + 4 * kSequencerStep);
        EXPECT_NE(read(0xFF26) & (1 << (c.channel - 1)), 0);
    }
}

// The noise output, read back from the produced samples: with a register step every 1,024 cycles each step
// spans about 10.8 samples, so each step between two samples is an output edge or no edge, and the edges give
// the register's output bit step by step.
std::vector<uint8_t> noise_bits_from_samples(const std::vector<StereoSample>& s, uint32_t divisor) {
    std::vector<uint8_t> bits{1};  // the register starts at 0x7FFF: bit 0 set, output low
    uint64_t step_prev = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        uint64_t cycle = ((uint64_t(i) + 1) * 0x400000 + 44099) / 44100;  // when sample i fell due
        uint64_t step = cycle / divisor;
        bool edge = std::abs(s[i].left - s[i - 1].left) > 7000;
        if (step == step_prev) {
            EXPECT_FALSE(edge) << "edge without a register step at sample " << i;
            continue;
        }
        step_prev = step;
        bits.push_back(edge ? bits.back() ^ 1 : bits.back());
    }
    return bits;
}

bool has_period(const std::vector<uint8_t>& bits, size_t period) {
    for (size_t i = 0; i + period < bits.size(); ++i) {
        if (bits[i] != bits[i + period]) return false;
    }
    return true;
}

TEST_F(ApuChannels, NoiseRegisterPeriods) {
    struct Case {
        uint8_t nr43;
        size_t period;
        std::vector<size_t> shorter;  // the largest proper divisors of the period: none may repeat
    };
    const Case cases[] = {
        {0x78, 127, {1}},                                     // 7-bit mode; 127 is prime
        {0x70, 32767, {32767 / 7, 32767 / 31, 32767 / 151}},  // 15-bit mode; 32,767 = 7 x 31 x 151
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period);
        restart();
        write(0xFF21, 0xF0);
        write(0xFF22, c.nr43);  // divisor 8 shifted by 7: 1,024 cycles per step
        write(0xFF23, 0x80);
        uint32_t divisor = 8u << (c.nr43 >> 4);
        run(uint64_t(c.period) * 2 * divisor + 100000);
        std::vector<uint8_t> bits = noise_bits_from_samples(samples, divisor);
        ASSERT_GT(bits.size(), 2 * c.period);
        EXPECT_TRUE(has_period(bits, c.period));
        for (size_t p : c.shorter) EXPECT_FALSE(has_period(bits, p)) << p;
    }
}

// The noise register's clock for every divisor code: the produced edges must fall on the steps of a clock of
// 16 x code cycles (8 for code 0) shifted by NR43's upper nibble, and give the 7-bit register's 127-step period.
TEST_F(ApuChannels, NoiseDivisorCodesSetTheStepRate) {
    for (uint8_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(testing::Message() << "divisor code " << int(code));
        restart();
        const uint32_t base = code == 0 ? 8u : 16u * code;
        uint8_t shift = 0;
        while ((base << shift) < 512) ++shift;  // at least about five samples per step
        write(0xFF25, 0xFF);
        write(0xFF21, 0xF0);
        write(0xFF22, static_cast<uint8_t>((shift << 4) | 0x08 | code));
        write(0xFF23, 0x80);
        const uint32_t divisor = base << shift;
        run(uint64_t(127) * 3 * divisor);
        const std::vector<uint8_t> bits = noise_bits_from_samples(samples, divisor);
        ASSERT_GT(bits.size(), 2u * 127u);
        EXPECT_TRUE(has_period(bits, 127));
    }
}

// Each channel reaches the left output through NR51 bit (channel + 3) and the right one through bit
// (channel - 1), and only through those.
TEST_F(ApuChannels, PanningBitsOfEveryChannel) {
    for (int channel = 1; channel <= 4; ++channel) {
        for (bool left : {true, false}) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << (left ? " left" : " right"));
            restart();
            write(0xFF25, static_cast<uint8_t>(1u << (left ? channel + 3 : channel - 1)));
            switch (channel) {
                case 1: write(0xFF12, 0xF0); write(0xFF13, 0x00); write(0xFF14, 0x87); break;
                case 2: start_square2(0x700); break;
                case 3:
                    for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) write(a, 0xF0);
                    write(0xFF1A, 0x80);
                    write(0xFF1C, 0x20);
                    write(0xFF1E, 0x87);
                    break;
                case 4: write(0xFF21, 0xF0); write(0xFF22, 0x50); write(0xFF23, 0x80); break;
            }
            run(4194304 / 20);
            EXPECT_GT(peak_abs(samples, 0, samples.size(), left), 1000);
            EXPECT_EQ(peak_abs(samples, 0, samples.size(), !left), 0);
        }
    }
}

// The four duty patterns as the output shows them: channel 2 at frequency 0 holds each of its eight steps for
// 8,192 cycles, so every change of the output is one large edge, and the steps it falls on give the pattern.
TEST_F(ApuChannels, DutyPatternsShapeTheWave) {
    const std::vector<int> high_steps[4] = {{7}, {0, 7}, {0, 5, 6, 7}, {1, 2, 3, 4, 5, 6}};
    for (uint8_t duty = 0; duty < 4; ++duty) {
        SCOPED_TRACE(testing::Message() << "duty " << int(duty));
        restart();
        write(0xFF24, 0x77);
        write(0xFF25, 0x22);
        write(0xFF16, static_cast<uint8_t>(duty << 6));
        write(0xFF17, 0xF0);
        write(0xFF18, 0x00);
        write(0xFF19, 0x80);
        run(16 * 8192 + 4000);
        auto high = [&](int step) {
            const std::vector<int>& h = high_steps[duty];
            return std::find(h.begin(), h.end(), step % 8) != h.end();
        };
        std::string expected, seen;
        for (int step = 1; step <= 16; ++step) {
            if (high(step) != high(step - 1)) expected += std::to_string(step) + (high(step) ? "+ " : "- ");
        }
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples[0].left > 0, high(0)) << "the first step";
        for (size_t i = 1; i < samples.size(); ++i) {
            const int step_size = samples[i].left - samples[i - 1].left;
            if (std::abs(step_size) < kFullStep / 2) continue;
            const uint64_t cycle = (uint64_t(i) + 1) * 0x400000 / 44100;  // when sample i fell due
            seen += std::to_string(cycle / 8192) + (step_size > 0 ? "+ " : "- ");
        }
        EXPECT_EQ(seen, expected);
    }
}

// The output filter's time constant: a constant level falls to about 1/e of itself in 256 samples
// (each sample keeps 255/256 of the last output).
TEST_F(ApuChannels, FilterDecaysByAboutOneOverEIn256Samples) {
    for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) write(a, 0xFF);
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x20);
    write(0xFF1E, 0x87);
    run(4194304 / 10);
    const int level = 7 * 8 * 64;
    ASSERT_GT(samples.size(), 600u);
    ASSERT_EQ(samples[0].left, level);
    EXPECT_GT(samples[256].left, level * 33 / 100);
    EXPECT_LT(samples[256].left, level * 36 / 100);
    EXPECT_GT(samples[512].left, level * 9 / 100);
    EXPECT_LT(samples[512].left, level * 12 / 100);
}

TEST_F(ApuChannels, WaveLevelZeroIsSilentWithoutAStep) {
    for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) write(a, 0xF0);
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x00);
    write(0xFF1E, 0x87);
    run(4194304 / 10);
    EXPECT_EQ(peak_abs(samples, 0, samples.size()), 0);
    EXPECT_EQ(peak_abs(samples, 0, samples.size(), false), 0);
}

TEST_F(ApuChannels, WaveLevelsShiftTheSamples) {
    // Pattern F,0,F,0...: edges of (15 >> shift) x 8 x 64 at levels 1-3.
    const int expected[] = {0, 15 * 512, 7 * 512, 3 * 512};
    for (int level = 1; level <= 3; ++level) {
        restart();
        for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) write(a, 0xF0);
        write(0xFF1A, 0x80);
        write(0xFF1C, static_cast<uint8_t>(level << 5));
        write(0xFF1E, 0x84);  // one position per (2048 - 0x400) x 2 = 2048 cycles
        run(4194304 / 10);
        EXPECT_NEAR(largest_step(samples, 10, samples.size()), expected[level], expected[level] / 50 + 20)
            << "level " << level;
    }
}

// A constant channel output of either sign decays to 0 at the output, and so does the step of the opposite
// sign that silence then gives: no standing offset is left on either side of zero.
TEST_F(ApuChannels, FilterRemovesAConstantLevelOfEitherSign) {
    struct Case {
        uint8_t wave_byte;
        int level;
    };
    for (const Case& c : {Case{0xFF, 7 * 8 * 64}, Case{0x00, -8 * 8 * 64}}) {  // n = 15 (+7), n = 0 (-8)
        SCOPED_TRACE(c.level);
        restart();
        for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) write(a, c.wave_byte);
        write(0xFF1A, 0x80);
        write(0xFF1C, 0x20);
        write(0xFF1E, 0x87);
        run(4194304);
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples[0].left, c.level);
        EXPECT_LT(std::abs(samples[1000].left), std::abs(c.level) / 2);
        EXPECT_EQ(samples.back().left, 0) << "the constant level";
        const size_t stop = samples.size();
        write(0xFF1A, 0x00);  // silence: a step of the opposite sign
        run(4194304);
        EXPECT_NEAR(samples[stop].left, -c.level, 2);
        EXPECT_LT(std::abs(samples[stop + 1000].left), std::abs(c.level) / 2);
        EXPECT_EQ(samples.back().left, 0) << "the step after silence";
    }
}

}  // namespace
