// Sound-effect and tune requests and the music restore: whether the bank-5 driver entry is reached, with which id
// and with bank 5 mapped, and the caller's bank mapped again afterwards.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

// Masks for the CPU's F register, where bit 7 is the zero flag and bit 4 the carry flag.
constexpr uint8_t Z = 0x80, C = 0x10;

// A tune equal to the last one requested is dropped, so 07 after 07 never reaches the driver while
// 07 after 06 does. Two rows let a repeat through: tune 05 after 05, and 07 after 07 when the last
// effect id is 21.
TEST(GuestSoundRequests, TuneRequestDropsRepeatsExceptTune5AndAfterEffect21) {
    struct Case {
        uint8_t id, last_effect, last_tune;
        bool passed_on;
    };
    for (const Case& t : {Case{0x07, 0x00, 0x07, false}, Case{0x07, 0x00, 0x06, true}, Case{0x05, 0x00, 0x05, true},
                          Case{0x07, 0x21, 0x07, true}, Case{0xFF, 0x00, 0x03, true}}) {
        // Bank 5 is among the callers because the driver lives there: the bank write is still
        // expected to run once, and bank 5 must still be mapped on return.
        for (uint8_t caller_bank : {uint8_t{1}, uint8_t{5}, uint8_t{6}, uint8_t{9}}) {
            SCOPED_TRACE(testing::Message() << "tune " << int(t.id) << " effect " << int(t.last_effect) << " last "
                                            << int(t.last_tune) << " bank " << int(caller_bank));
            run_both([&](GuestMachine& m) {
                m.map_bank(caller_bank);
                m.poke(guest::sound_request_a_id, t.last_effect);
                m.poke(guest::sound_request_b_id, t.last_tune);
                m.ctx()->a = t.id;
                m.set_bc(0x1357);
                // The address lies in the switchable ROM area (4000-7FFF), so it names the driver
                // only together with its bank. The next watch is below 4000, in fixed ROM, and
                // needs none.
                GuestMachine::Watch& driver = m.watch(0x4DC5, 5);
                GuestMachine::Watch& bank_write = m.watch(0x1ED0);  // the write of 5 to the bank register
                ASSERT_TRUE(m.call_stepped(0x1EB4));
                EXPECT_EQ(driver.hits, t.passed_on ? 1 : 0);
                EXPECT_EQ(bank_write.hits, t.passed_on ? 1 : 0);
                if (t.passed_on) { EXPECT_EQ(driver.a, t.id); }
                EXPECT_EQ(m.peek(guest::sound_request_b_id), t.passed_on ? t.id : t.last_tune);
                // The shadow in RAM and the bank really mapped are separate state; a restore that
                // updated just one of them would pass a single check.
                EXPECT_EQ(m.peek(guest::rom_bank_shadow), caller_bank);
                EXPECT_EQ(m.ctx()->rom_bank, caller_bank);
                EXPECT_EQ(m.bc(), 0x1357);
            });
        }
    }
}

TEST(GuestSoundRequests, EffectRequestAlwaysReachesTheDriver) {
    for (uint8_t caller_bank : {uint8_t{1}, uint8_t{6}}) {
        // Run with both flags set and both clear, so that a routine leaving some constant in F
        // fails one of the two passes.
        for (uint8_t entry_flags : {uint8_t{Z | C}, uint8_t{0}}) {
            run_both([&](GuestMachine& m) {
                m.map_bank(caller_bank);
                m.poke(guest::sound_request_a_id, 0x14);
                m.ctx()->a = 0x14;  // a repeat is passed on too
                m.set_flags(entry_flags);
                m.set_bc(0x2468);
                GuestMachine::Watch& driver = m.watch(0x4C9E, 5);
                ASSERT_TRUE(m.call_stepped(0x1E96));
                EXPECT_EQ(driver.hits, 1);
                EXPECT_EQ(driver.a, 0x14);
                EXPECT_EQ(driver.rom_bank, 5);
                EXPECT_EQ(m.peek(guest::sound_request_a_id), 0x14);
                // A does not keep the effect id: it comes back holding the caller's bank, while F
                // and BC are preserved.
                EXPECT_EQ(m.ctx()->a, caller_bank);
                EXPECT_EQ(m.flags(), entry_flags);
                EXPECT_EQ(m.peek(guest::rom_bank_shadow), caller_bank);
                EXPECT_EQ(m.ctx()->rom_bank, caller_bank);
                EXPECT_EQ(m.bc(), 0x2468);
            });
        }
    }
}

// The longer of two 16-bit timers must equal 120 exactly. 120 and 50 request the tune in either
// order; 119 is too early, 120/1 is 376, and with 121 and 120 the longer one is already past.
TEST(GuestSoundRequests, MusicRestoreWhenTheLongerTimerReaches120) {
    struct Case {
        uint8_t a_low, a_high, b_low, b_high;
        bool requested;
    };
    for (const Case& t : {Case{120, 0, 50, 0, true}, Case{50, 0, 120, 0, true}, Case{119, 0, 119, 0, false},
                          Case{120, 1, 50, 0, false}, Case{50, 0, 120, 1, false}, Case{121, 0, 120, 0, false}}) {
        SCOPED_TRACE(testing::Message() << int(t.a_low) << "/" << int(t.a_high) << " " << int(t.b_low) << "/"
                                        << int(t.b_high));
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            m.poke(guest::actor_timer_a, {t.a_low, t.a_high, t.b_low, t.b_high});
            // The current tune 0B differs from the last request 02, so the id found afterwards
            // tells whether the restore made its request.
            m.poke(guest::current_tune_id, 0x0B);
            m.poke(guest::sound_request_b_id, 0x02);
            GuestMachine::Watch& driver = m.watch(0x4DC5, 5);
            ASSERT_TRUE(m.call_stepped(0x3059));
            EXPECT_EQ(driver.hits, t.requested ? 1 : 0);
            EXPECT_EQ(m.peek(guest::sound_request_b_id), t.requested ? 0x0B : 0x02);
        });
    }
}

}  // namespace
}  // namespace guest_test
