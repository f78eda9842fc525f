// The CPU's view of the sound registers: read masks, power off and on, wave RAM access, PCM registers.
#include "apu_fixture.h"

namespace {

class ApuRegisters : public ApuFixture {};

// Post-boot read values of FF10-FF3F (wave RAM zeroed by the reset).
TEST_F(ApuRegisters, ReadMasksAfterReset) {
    const uint8_t expected[0x30] = {
        // FF10-FF1F
        0x80, 0xBF, 0xF3, 0xFF, 0xBF, 0xFF, 0x3F, 0x00, 0xFF, 0xBF, 0x7F, 0xFF, 0x9F, 0xFF, 0xBF, 0xFF,
        // FF20-FF2F
        0xFF, 0x00, 0x00, 0xBF, 0x77, 0xF3, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        // FF30-FF3F
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    for (uint16_t a = 0xFF10; a <= 0xFF3F; ++a) {
        EXPECT_EQ(read(a), expected[a - 0xFF10]) << std::hex << "address " << a;
    }
}

// Every register written with 00 and with FF reads back through its mask.
TEST_F(ApuRegisters, WrittenValuesReadBackThroughMasks) {
    struct Mask {
        uint16_t address;
        uint8_t or_mask;
    };
    const Mask masks[] = {
        {0xFF10, 0x80}, {0xFF11, 0x3F}, {0xFF12, 0x00}, {0xFF13, 0xFF}, {0xFF16, 0x3F}, {0xFF17, 0x00},
        {0xFF18, 0xFF}, {0xFF1A, 0x7F}, {0xFF1B, 0xFF}, {0xFF1C, 0x9F}, {0xFF1D, 0xFF}, {0xFF20, 0xFF},
        {0xFF21, 0x00}, {0xFF22, 0x00}, {0xFF24, 0x00}, {0xFF25, 0x00},
        // NRx4 without the trigger bit: only the length enable reads back.
        {0xFF14, 0xBF}, {0xFF19, 0xBF}, {0xFF1E, 0xBF}, {0xFF23, 0xBF},
    };
    for (const Mask& m : masks) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}}) {
            write(m.address, value);
            EXPECT_EQ(read(m.address), value | m.or_mask) << std::hex << "address " << m.address;
        }
    }
    for (uint16_t a : {0xFF15, 0xFF1F, 0xFF27, 0xFF2F}) {
        write(a, 0x00);
        EXPECT_EQ(read(a), 0xFF) << std::hex << a;
    }
}

TEST_F(ApuRegisters, PowerOffClearsAndIgnoresWritesUntilPowerReturns) {
    start_square2(0x700);
    write(0xFF30, 0x12);
    write(0xFF1A, 0x80);
    write(0xFF1E, 0x80);  // channel 3 on
    EXPECT_EQ(read(0xFF26), 0xF6);

    write(0xFF26, 0x00);
    EXPECT_EQ(read(0xFF26), 0x70);
    // Every register reads as zero through its mask; the wave RAM keeps its contents.
    const uint16_t zero_read[] = {0xFF12, 0xFF17, 0xFF21, 0xFF22, 0xFF24, 0xFF25};
    for (uint16_t a : zero_read) EXPECT_EQ(read(a), 0x00) << std::hex << a;
    EXPECT_EQ(read(0xFF10), 0x80);
    EXPECT_EQ(read(0xFF11), 0x3F);
    EXPECT_EQ(read(0xFF1A), 0x7F);
    EXPECT_EQ(read(0xFF30), 0x12);

    // Register writes are ignored while off; wave RAM writes are taken.
    for (uint16_t a = 0xFF10; a <= 0xFF25; ++a) write(a, 0xFF);
    write(0xFF3F, 0xA5);
    for (uint16_t a : zero_read) EXPECT_EQ(read(a), 0x00) << std::hex << a;
    EXPECT_EQ(read(0xFF26), 0x70);
    EXPECT_EQ(read(0xFF3F), 0xA5);

    // Power returns: registers accept writes again. A second power-on changes nothing.
    write(0xFF26, 0x80);
    EXPECT_EQ(read(0xFF26), 0xF0);
    write(0xFF24, 0x35);
    write(0xFF26, 0x80);
    EXPECT_EQ(read(0xFF24), 0x35);
    EXPECT_EQ(read(0xFF26), 0xF0);
    EXPECT_EQ(apu()->frame_seq_step, 7u);
}

TEST_F(ApuRegisters, SecondPowerOnKeepsTheSequencerAndChannels) {
    start_square2(0x700);
    run(8192 * 3);  // three sequencer steps
    ASSERT_EQ(apu()->frame_seq_step, 2u);
    write(0xFF26, 0x80);
    EXPECT_EQ(apu()->frame_seq_step, 2u);
    EXPECT_EQ(read(0xFF26), 0xF2);
}

TEST_F(ApuRegisters, WaveRamWhilePlayingShowsThePlayPosition) {
    for (int i = 0; i < 16; ++i) write(static_cast<uint16_t>(0xFF30 + i), static_cast<uint8_t>(i << 4 | (15 - i)));
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x20);
    write(0xFF1D, 0x00);
    write(0xFF1E, 0x87);  // frequency 0x700: one sample step per (2048 - 0x700) x 2 = 512 cycles
    run(512 * 5);         // position 5, in byte 2
    EXPECT_EQ(read(0xFF30), 0x2D);
    EXPECT_EQ(read(0xFF3F), 0x2D);
    write(0xFF30, 0x00);  // dropped while the channel reads the pattern
    write(0xFF1A, 0x00);  // DAC off stops the channel
    EXPECT_EQ(read(0xFF30), 0x0F);
    EXPECT_EQ(read(0xFF34), 0x4B);
}

TEST_F(ApuRegisters, DacOffDisablesAndClearsTheChannelFlag) {
    struct Case {
        uint16_t nrx2;
        uint16_t nrx4;
        uint8_t flag;
        uint8_t dac_off_value;
    };
    const Case cases[] = {
        {0xFF12, 0xFF14, 0x01, 0x07}, {0xFF17, 0xFF19, 0x02, 0x00}, {0xFF21, 0xFF23, 0x08, 0x05},
        {0xFF1A, 0xFF1E, 0x04, 0x7F},  // channel 3: NR30 bit 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.nrx2);
        restart();
        write(c.nrx2, 0xF0 | (c.nrx2 == 0xFF1A ? 0x80 : 0));
        write(c.nrx4, 0x80);
        EXPECT_EQ(read(0xFF26) & c.flag, c.flag);
        write(c.nrx2, c.dac_off_value);
        EXPECT_EQ(read(0xFF26) & c.flag, 0);
        write(c.nrx4, 0x80);  // triggering with the DAC off leaves the channel off
        EXPECT_EQ(read(0xFF26) & c.flag, 0);
    }
}

TEST_F(ApuRegisters, PcmRegistersShowCurrentChannelLevels) {
    EXPECT_EQ(gb_audio_read_pcm12(nullptr), 0);
    EXPECT_EQ(gb_audio_read_pcm34(nullptr), 0);
    // Channel 1, duty 2 (step 0 high) at volume 12; channel 2 duty 0 (step 0 low).
    write(0xFF11, 0x80);
    write(0xFF12, 0xC0);
    write(0xFF14, 0x80);
    write(0xFF16, 0x00);
    write(0xFF17, 0xF0);
    write(0xFF19, 0x80);
    EXPECT_EQ(gb_audio_read_pcm12(apu()), 0x0C);
    // Channel 3 at level 2 (shift 1) with sample 0xE; channel 4 with shift-register bit 0 set gives 0.
    write(0xFF30, 0xE0);
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x40);
    write(0xFF1E, 0x80);
    write(0xFF21, 0x90);
    write(0xFF23, 0x80);
    EXPECT_EQ(gb_audio_read_pcm34(apu()), 0x07);
    write(0xFF1C, 0x00);  // level 0 gives 0
    EXPECT_EQ(gb_audio_read_pcm34(apu()), 0x00);
    write(0xFF26, 0x00);
    EXPECT_EQ(gb_audio_read_pcm12(apu()), 0);
}

TEST_F(ApuRegisters, NoUnitReadsFFAndIgnoresEverything) {
    GBContext bare{};
    EXPECT_EQ(gb_audio_read(&bare, 0xFF26), 0xFF);
    gb_audio_write(&bare, 0xFF26, 0x00);
    gb_audio_step_timed(&bare, 0, 100000, 0, 0);
    int16_t l = 1, r = 1;
    gb_audio_get_samples(nullptr, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    gb_audio_get_samples(nullptr, nullptr, nullptr);
    gb_audio_div_reset(nullptr, 0x1000, 0);
    gb_audio_reset(nullptr);
}

}  // namespace
