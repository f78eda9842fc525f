// The save-state blob: size rules, a byte-identical round trip, and damaged blobs refused before use.
#include <cstring>
#include <functional>

#include "apu_fixture.h"

namespace {

// Exercises the save-state functions on a unit that has been given register writes and run for a
// while. The state is copied to a byte blob, the blob is overlaid on a GBAudioState so that single
// fields can be edited, and the result goes back through validation or loading. Two tables probe
// the field ranges from both sides: values that must be refused, and the furthest values that must
// pass. Comparing whole blobs taken before and after a call shows whether the unit was touched.
class ApuState : public ApuFixture {};

// The buffer is sized by gb_audio_state_size(), so the exact-size rule is met. The check is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; after a
// failed save the caller gets the zero-filled buffer.
std::vector<uint8_t> save(const GBAudioState* apu) {
    std::vector<uint8_t> blob(gb_audio_state_size());
    EXPECT_TRUE(gb_audio_save_state(apu, blob.data(), blob.size()));
    return blob;
}

TEST_F(ApuState, SizeRulesCopyNothingOnMismatch) {
    EXPECT_EQ(gb_audio_state_size(), 192u);
    // Larger than the blob and filled with a pattern, so both a partial copy and a write beyond
    // byte 192 would show in the comparison below.
    std::vector<uint8_t> buffer(256, 0xEE);
    EXPECT_FALSE(gb_audio_save_state(apu(), buffer.data(), 191));
    EXPECT_FALSE(gb_audio_save_state(apu(), buffer.data(), 193));
    EXPECT_FALSE(gb_audio_save_state(nullptr, buffer.data(), 192));
    EXPECT_FALSE(gb_audio_save_state(apu(), nullptr, 192));
    EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0xEE));
    // The refused loads must leave the unit as it was, which only a snapshot from before them can
    // show.
    std::vector<uint8_t> before = save(apu());
    EXPECT_FALSE(gb_audio_load_state(apu(), buffer.data(), 191));
    EXPECT_FALSE(gb_audio_load_state(apu(), nullptr, 192));
    EXPECT_FALSE(gb_audio_state_validate(nullptr, 192));
    EXPECT_EQ(save(apu()), before);
}

TEST_F(ApuState, RoundTripContinuesTheSameOutput) {
    start_square2(0x6D6);
    write(0xFF21, 0xF1);
    write(0xFF22, 0x21);
    write(0xFF23, 0x80);
    // An odd cycle count that is no multiple of 8192, so the save falls inside a sequencer step
    // (150 steps and 5767 cycles) with a sample partly due.
    run(1234567);
    std::vector<uint8_t> blob = save(apu());
    EXPECT_EQ(blob[164], 95);
    ASSERT_TRUE(gb_audio_state_validate(blob.data(), blob.size()));

    size_t mark = samples.size();
    run(100000);
    std::vector<StereoSample> first(samples.begin() + long(mark), samples.end());

    ASSERT_TRUE(gb_audio_load_state(apu(), blob.data(), blob.size()));
    EXPECT_EQ(save(apu()), blob);
    // The collected samples and the divider belong to the fixture, not to the blob, so the test
    // rewinds them itself. Cutting back to the mark makes the second run append at the same index
    // as the first.
    samples.resize(mark);
    // The divider value at the time of the save: 1234567 modulo 65536 = 54919. With another value
    // the sequencer steps would fall at other cycles and the two runs could differ.
    div_ = static_cast<uint16_t>(1234567);
    run(100000);
    std::vector<StereoSample> second(samples.begin() + long(mark), samples.end());
    ASSERT_EQ(first.size(), second.size());
    // A byte comparison is enough because StereoSample is two int16_t with no padding between
    // them.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(StereoSample)), 0);
}

TEST_F(ApuState, DamagedBlobsAreRefused) {
    start_square2(0x700);
    run(50000);
    const std::vector<uint8_t> good = save(apu());
    using Damage = std::function<void(GBAudioState&)>;
    struct Case {
        const char* name;
        Damage damage;
    };
    // Each entry breaks one field and leaves the others good, so a refusal points at that field's
    // check. Many values are the first one outside the range, such as 32 for a wave position of 0
    // to 31, or 112 x 2^15 = 3670016 for the noise timer. Others are what a negative number looks
    // like in an unsigned field, such as FFFFFFF0.
    const Case cases[] = {
        {"duty position 1", [](GBAudioState& s) { s.ch1_duty_pos = 8; }},
        {"duty position 2", [](GBAudioState& s) { s.ch2_duty_pos = 0xFFFFFFFF; }},
        {"wave position high", [](GBAudioState& s) { s.ch3_position = 32; }},
        {"wave position negative", [](GBAudioState& s) { s.ch3_position = -1; }},
        {"length 1", [](GBAudioState& s) { s.ch1_length = 65; }},
        {"length 3", [](GBAudioState& s) { s.ch3_length = 257; }},
        {"length 4", [](GBAudioState& s) { s.ch4_length = -1; }},
        {"volume", [](GBAudioState& s) { s.ch2_volume = 16; }},
        {"envelope timer", [](GBAudioState& s) { s.ch4_envelope_timer = 9; }},
        {"sweep timer", [](GBAudioState& s) { s.ch1_sweep_timer = -5; }},
        {"sweep shadow", [](GBAudioState& s) { s.ch1_sweep_shadow = 2048; }},
        {"square timer", [](GBAudioState& s) { s.ch1_freq_timer = 0xFFFFFFF0; }},
        {"wave timer", [](GBAudioState& s) { s.ch3_freq_timer = 4096; }},
        {"noise timer", [](GBAudioState& s) { s.ch4_freq_timer = 112u << 15; }},
        {"noise register", [](GBAudioState& s) { s.ch4_lfsr = 0x8000; }},
        {"sequencer step", [](GBAudioState& s) { s.frame_seq_step = 8; }},
        {"sample phase", [](GBAudioState& s) { s.sample_phase = 0x400000; }},
        {"channel flag", [](GBAudioState& s) { s.ch3_enabled = 2; }},
        {"length enable", [](GBAudioState& s) { s.ch4_length_enable = 0x80; }},
        {"filter input", [](GBAudioState& s) { s.hpf_in_left = 1 << 30; }},
        {"filter output", [](GBAudioState& s) { s.hpf_out_right = INT32_MIN; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GBAudioState damaged;
        // Starts again from the good blob for each case, so damage does not pile up.
        std::memcpy(&damaged, good.data(), sizeof damaged);
        c.damage(damaged);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&damaged);
        // A struct of another size would be refused for its size alone and hide a missing range
        // check; the limits test passes the same sizeof and expects success, which rules that out.
        EXPECT_FALSE(gb_audio_state_validate(bytes, sizeof damaged));
        EXPECT_FALSE(gb_audio_load_state(apu(), bytes, sizeof damaged));
        // The refused load must not have copied even part of the blob. The unit is not run inside
        // the loop, so one reference serves all cases.
        EXPECT_EQ(save(apu()), good);
    }
}

// The other side of each bound: the extreme values the unit can hold pass.
TEST_F(ApuState, ValuesAtTheLimitsAreValid) {
    start_square2(0x700);
    run(50000);
    const std::vector<uint8_t> good = save(apu());
    // Loudest mixer input of one side: 4 channels x 15 x 8 (NR50) x 64; the filter output up to twice that
    // plus its rounding.
    constexpr int32_t kMaxIn = 4 * 15 * 8 * 64;
    // kMaxIn is 30720 and kMaxOut 2 x 30720 + 512 = 61952. The same bounds are used with a minus
    // sign for the lowest case.
    constexpr int32_t kMaxOut = 2 * kMaxIn + 512;
    using Edit = std::function<void(GBAudioState&)>;
    struct Case {
        const char* name;
        Edit edit;
    };
    // Unlike the damage table, an entry may set several fields at once, since one wrong refusal
    // among them is enough to fail it. The timers stop one short of the period: 8191 for the
    // squares, 4095 for the wave, 3670015 for the noise.
    const Case cases[] = {
        {"duty positions 7", [](GBAudioState& s) { s.ch1_duty_pos = s.ch2_duty_pos = 7; }},
        {"wave position 31", [](GBAudioState& s) { s.ch3_position = 31; }},
        {"lengths 64 and 256",
         [](GBAudioState& s) { s.ch1_length = s.ch2_length = s.ch4_length = 64, s.ch3_length = 256; }},
        {"volumes 15", [](GBAudioState& s) { s.ch1_volume = s.ch2_volume = s.ch4_volume = 15; }},
        {"envelope timers 8",
         [](GBAudioState& s) { s.ch1_envelope_timer = s.ch2_envelope_timer = s.ch4_envelope_timer = 8; }},
        {"sweep timer 8", [](GBAudioState& s) { s.ch1_sweep_timer = 8; }},
        {"sweep shadow 2047", [](GBAudioState& s) { s.ch1_sweep_shadow = 2047; }},
        {"noise register 7FFF", [](GBAudioState& s) { s.ch4_lfsr = 0x7FFF; }},
        {"sequencer step 7", [](GBAudioState& s) { s.frame_seq_step = 7; }},
        {"square timers one short of the longest period",
         [](GBAudioState& s) { s.ch1_freq_timer = s.ch2_freq_timer = 2048 * 4 - 1; }},
        {"wave timer one short", [](GBAudioState& s) { s.ch3_freq_timer = 2048 * 2 - 1; }},
        {"noise timer one short", [](GBAudioState& s) { s.ch4_freq_timer = (112u << 15) - 1; }},
        {"sample phase one short of the wrap", [](GBAudioState& s) { s.sample_phase = 0x3FFFFF; }},
        {"flags set",
         [](GBAudioState& s) {
             s.ch1_enabled = s.ch2_enabled = s.ch3_enabled = s.ch4_enabled = 1;
             s.ch1_length_enable = s.ch2_length_enable = s.ch3_length_enable = s.ch4_length_enable = 1;
             s.ch1_sweep_enabled = 1;
         }},
        {"filter at its highest",
         [](GBAudioState& s) {
             s.hpf_in_left = s.hpf_in_right = kMaxIn;
             s.hpf_out_left = s.hpf_out_right = kMaxOut;
         }},
        {"filter at its lowest",
         [](GBAudioState& s) {
             s.hpf_in_left = s.hpf_in_right = -kMaxIn;
             s.hpf_out_left = s.hpf_out_right = -kMaxOut;
         }},
    };
    for (const Case& c : cases) {
        GBAudioState edited;
        std::memcpy(&edited, good.data(), sizeof edited);
        c.edit(edited);
        // Only validated, never loaded, so the fixture's unit does not take on these values.
        EXPECT_TRUE(gb_audio_state_validate(reinterpret_cast<const uint8_t*>(&edited), sizeof edited))
            << c.name << " was refused";
    }
}

// A fresh unit, and every state the unit reaches while it plays, passes the check: the ranges are the
// ones the unit itself keeps.
TEST_F(ApuState, StatesReachedWhilePlayingAreValid) {
    std::vector<uint8_t> blob = save(apu());
    EXPECT_TRUE(gb_audio_state_validate(blob.data(), blob.size()));
    // Created without the gb_audio_reset call that the fixture makes, so this covers the state
    // that creation alone leaves. The test owns this second unit and destroys it itself.
    GBAudioState* fresh = gb_audio_create();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->reserved_164, 95u);
    blob = save(fresh);
    EXPECT_TRUE(gb_audio_state_validate(blob.data(), blob.size()));
    gb_audio_destroy(fresh);

    write(0xFF10, 0x7F);
    write(0xFF11, 0xC0);
    write(0xFF12, 0xA7);
    write(0xFF14, 0xC6);
    // Frequency 7FF gives the shortest square period, (2048 - 2047) x 4 = 4 cycles, and 0F starts
    // at volume 0 with a rising envelope.
    start_square2(0x7FF, 0x0F);
    for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) write(a, 0x9C);
    write(0xFF1A, 0x80);
    write(0xFF1C, 0x60);
    write(0xFF1E, 0xC0);
    write(0xFF21, 0x1F);
    // F7 selects the longest noise period, 112 x 2^15 = 3670016 cycles. The write of 00 comes
    // after 101 x 9973 = 1007273 cycles, well before that period is over.
    write(0xFF22, 0xF7);
    write(0xFF23, 0xC0);
    for (int i = 0; i < 400; ++i) {
        // 9973 is no multiple of 8192, so the checks fall at shifting points within the sequencer
        // step. All 400 runs together cover 3989200 cycles, a little under one second.
        run(9973);
        if (i == 100) write(0xFF22, 0x00);  // a shorter noise period with a long accumulated timer
        blob = save(apu());
        ASSERT_TRUE(gb_audio_state_validate(blob.data(), blob.size())) << "after step " << i;
    }
}

}  // namespace
