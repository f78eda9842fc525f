// The controlled actor's home-bank routines: the state change, the jump parameters and the vertical step, the
// speed and state helpers, the appearance selection and the health refill, in both execution forms.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

// Bits 7 and 4 of the SM83's F register. The tests mask with them where the half-carry and
// subtract flags are left open.
constexpr uint8_t Z = 0x80, C = 0x10;

// ---- State change and jump parameters ----

struct StateChange {
    const char* what;
    // Values before the call. tune_passed goes into sound_request_b_id, where 9 counts only
    // together with state_flags_f bit 5.
    uint8_t flags_b, flags_f, obj_flags_a, tune_passed;
    uint8_t out_flags_b, out_flags_a, out_obj_flags_a, out_flags_f;
    // The value is expected in A at 1E96. The -1 also marks the row in which the call must leave
    // everything as it was.
    int sound;  // effect requested, -1 for none
    // The current tune is requested again through 1EB4; actor_timer_a is zeroed and obj_flags_b
    // bit 4 cleared in the same case.
    bool tune_again;
};

// State_flags_b bit 6 is both the lock and a result: a change sets bits 5 and 6, so 00h becomes
// 60h and a second call would find the lock. State_flags_f bit 5 picks sound 15h over 14h and is
// used up by the change (21h becomes 01h), while the other bits stay.
TEST(GuestActorState, StateChange) {
    const StateChange cases[] = {
        {"locked by state_flags_b bit 6", 0x40, 0x20, 0x05, 9, 0x40, 0x11, 0x05, 0x20, -1, false},
        {"special state: obj_flags_a kept", 0x90, 0x00, 0x00, 0, 0xF4, 0x24, 0x00, 0x00, 0x14, false},
        {"plain: obj_flags_a bit 7 set", 0x00, 0x00, 0x05, 0, 0x60, 0x05, 0x85, 0x00, 0x14, false},
        {"after tune 9: the tune again", 0x00, 0x21, 0x00, 9, 0x60, 0x00, 0x80, 0x01, 0x15, true},
        {"sound 15h without tune 9", 0x00, 0x20, 0x00, 8, 0x60, 0x00, 0x80, 0x00, 0x15, false},
    };
    for (const StateChange& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_f, t.flags_f);
            // The seeds from here on are nonzero marks, so a byte the routine leaves alone can be
            // told from one it clears. In the rows without the special bit, state_flags_a ends up
            // equal to the incoming obj_flags_a: 05h in gives 05h here and 85h in obj_flags_a.
            m.poke(guest::state_flags_a, 0x11);
            m.poke(guest::state_flags_c, 0xFF);
            m.poke(guest::obj_flags_a, t.obj_flags_a);
            m.poke(guest::obj_flags_b, 0xFF);
            m.poke(guest::sound_request_b_id, t.tune_passed);
            m.poke(guest::current_tune_id, 0x03);
            m.poke(guest::actor_timer_a, {0x12, 0x34});
            m.poke(guest::stroke_step, 0x55);
            m.poke(guest::actor_frame_timer, 0x66);
            m.poke(guest::actor_speed_max, {0x01, 0x33});
            m.map_bank(1);
            m.set_bc(0xBCBC);
            // The watches must exist before the call, which is stepped here; calls without a watch
            // use the plain call. Each watch keeps its hit count and the registers at the watched
            // address, here A with the effect or tune number.
            GuestMachine::Watch& effect = m.watch(0x1E96);
            GuestMachine::Watch& tune = m.watch(0x1EB4);
            ASSERT_TRUE(m.call_stepped(0x0326));
            EXPECT_EQ(m.peek(guest::state_flags_b), t.out_flags_b);
            EXPECT_EQ(m.peek(guest::state_flags_a), t.out_flags_a);
            EXPECT_EQ(m.peek(guest::obj_flags_a), t.out_obj_flags_a);
            EXPECT_EQ(m.peek(guest::state_flags_f), t.out_flags_f);
            EXPECT_EQ(effect.hits, t.sound < 0 ? 0 : 1);
            if (t.sound >= 0) EXPECT_EQ(effect.a, t.sound);
            EXPECT_EQ(tune.hits, t.tune_again ? 1 : 0);
            if (t.tune_again) EXPECT_EQ(tune.a, 0x03);
            // Peek16 reads the low byte first, so the untouched bytes 12h, 34h come back as 3412h.
            EXPECT_EQ(m.peek16(guest::actor_timer_a), t.tune_again ? 0x0000 : 0x3412);
            EXPECT_EQ(m.peek(guest::obj_flags_b), t.tune_again ? 0xEF : 0xFF);
            // Everything below belongs to the change as a whole and must not happen in the locked
            // row. For state_flags_c that means FFh loses bits 2-3 and becomes F3h.
            const bool changed = t.sound >= 0;
            EXPECT_EQ(m.peek(guest::state_flags_c), changed ? 0xF3 : 0xFF);
            EXPECT_EQ(m.peek(guest::stroke_step), changed ? 0x00 : 0x55);
            EXPECT_EQ(m.peek(guest::actor_frame_timer), changed ? 0x00 : 0x66);
            // The actor's speeds are stored high byte first, the reverse of peek16. A800h
            // therefore means the bytes 00h, A8h, a limit of 00.A8h pixels, and 3301h is the
            // seeded 01.33h.
            EXPECT_EQ(m.peek16(guest::actor_speed_max), changed ? 0xA800 : 0x3301);
            EXPECT_EQ(m.bc(), 0xBCBC);
        });
    }
}

// The jump start overwrites the vertical speed, its limit and the acceleration whatever they held,
// and has to keep BC, DE and HL for its caller.
TEST(GuestActorState, JumpParameters) {
    run_both([&](GuestMachine& m) {
        // One poke fills four bytes in a row: the vertical speed and then actor_speed_y_max, each
        // high byte first.
        m.poke(guest::actor_speed_y, {0x12, 0x34, 0x56, 0x78});
        m.poke(guest::actor_accel_y, 0x99);
        m.poke(guest::stroke_step, 0x55);
        m.poke(guest::state_flags_c, 0x4E);
        m.set_bc(0x1234);
        m.set_de(0x5678);
        m.set_hl(0x9ABC);
        ASSERT_TRUE(m.call(0x038F));
        // FFh, D8h is the signed 8.8 value FFD8h, or -40/256 pixel: a small upward speed, since
        // negative is up.
        EXPECT_EQ(m.peek(guest::actor_speed_y), 0xFF);
        EXPECT_EQ(m.peek(guest::actor_speed_y + 1), 0xD8);
        EXPECT_EQ(m.peek(guest::actor_speed_y_max), 0x02);
        EXPECT_EQ(m.peek(guest::actor_speed_y_max + 1), 0x00);
        EXPECT_EQ(m.peek(guest::actor_accel_y), 0x15);
        EXPECT_EQ(m.peek(guest::stroke_step), 0x00);
        // Only bits 2-3 are cleared: 4Eh & F3h = 42h. Bit 6, the rising bit, and bit 1 survive.
        EXPECT_EQ(m.peek(guest::state_flags_c), 0x42);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.de(), 0x5678);
        EXPECT_EQ(m.hl(), 0x9ABC);
    });
}

// The store to actor_timer_a at 0347 has its operand bytes decoded from 0348: RST 18h, then the opcode D3h that
// the SM83 does not define, which runs through the interpreter's handling (4 cycles, on to 034A).
TEST(GuestActorState, OperandDecodeOfTheTimerStore) {
    run_both([&](GuestMachine& m) {
        // Execution enters in the middle of an instruction, so pc is set by hand. The RST pushes
        // the address after itself, 0349h, which is what the stack check reads.
        m.ctx()->pc = 0x0348;
        m.step();
        EXPECT_EQ(m.ctx()->pc, 0x0018);
        EXPECT_EQ(m.peek16(m.ctx()->sp), 0x0349);
        // The undefined opcode is entered directly instead of returning from the RST, so that its
        // own length and cycles can be measured in a single step.
        m.ctx()->pc = 0x0349;
        const uint64_t before = m.total_cycles();
        m.step();
        EXPECT_EQ(m.ctx()->pc, 0x034A);
        EXPECT_EQ(m.total_cycles() - before, 4u);
    });
}

// ---- Vertical step ----

struct VerticalCase {
    const char* what;
    // 03B3 adds or subtracts the acceleration, applies the limit and goes on into the move; 0426
    // is the move alone and leaves the speed as it is.
    uint16_t entry;
    // Poked as state_flags_c bit 6. It chooses the sign of the acceleration and which limit
    // applies, not the direction of the move, which follows the speed's sign.
    bool rising;
    // Signed 8.8 pixels per frame, with negative values upward. The limit is used for falling;
    // rising has its own fixed one, FEB3h.
    uint16_t speed, limit;
    uint8_t subpixel;
    uint16_t out_speed;
    // Whole pixels of this step, expected in state_flags_a bits 0-2.
    uint8_t out_subpixel, pixels;
    uint8_t direction;  // frame_flags bits 2-3 afterwards
};

// The limit works on the bytes separately. 01F0h + 15h = 0205h has the limit's high byte and a
// larger low byte, so it becomes 0200h; 02FBh + 15h = 0310h exceeds the high byte, so only that is
// replaced and 0210h results. Rising mirrors this: FEC0h - 15h = FEABh becomes FEB3h, but FDD5h -
// 15h = FDC0h becomes FEC0h.
TEST(GuestActorState, VerticalStepLimitsThenMoves) {
    const VerticalCase cases[] = {
        {"falling onto the limit", 0x03B3, false, 0x01F0, 0x0200, 0x00, 0x0200, 0x00, 2, 0x08},
        {"falling, no limit", 0x03B3, false, 0x0100, 0x0200, 0x00, 0x0115, 0x15, 1, 0x08},
        {"falling, the fraction carries", 0x03B3, false, 0x0100, 0x0200, 0xF0, 0x0115, 0x05, 2, 0x08},
        {"limit's high byte, own low byte", 0x03B3, false, 0x02FB, 0x0280, 0x00, 0x0210, 0x10, 2, 0x08},
        {"still upward while falling: no limit", 0x03B3, false, 0xFE00, 0x0200, 0x00, 0xFE15, 0x15, 2, 0x04},
        {"rising, clamped at FEB3h", 0x03B3, true, 0xFEC0, 0x0200, 0x80, 0xFEB3, 0x33, 1, 0x04},
        {"rising, FDC0h takes the high byte only", 0x03B3, true, 0xFDD5, 0x0200, 0x00, 0xFEC0, 0xC0, 2, 0x04},
        {"rising to FFh: no limit", 0x03B3, true, 0x0010, 0x0200, 0x00, 0xFFFB, 0xFB, 1, 0x04},
        {"rising, still downward", 0x03B3, true, 0x0120, 0x0200, 0x00, 0x010B, 0x0B, 1, 0x08},
        {"at rest: no pixel, no direction", 0x0426, false, 0x0000, 0x0200, 0x80, 0x0000, 0x80, 0, 0x00},
        {"upward FE00h moves 1 pixel", 0x0426, false, 0xFE00, 0x0200, 0x40, 0xFE00, 0x40, 1, 0x04},
        {"upward FF00h moves none", 0x0426, false, 0xFF00, 0x0200, 0x40, 0xFF00, 0x40, 0, 0x04},
    };
    for (const VerticalCase& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            // Bit 6 is the only bit set, so the other state_flags_c bits play no part in these
            // steps.
            m.poke(guest::state_flags_c, t.rising ? 0x40 : 0x00);
            m.poke(guest::actor_speed_y, {static_cast<uint8_t>(t.speed >> 8), static_cast<uint8_t>(t.speed),
                            static_cast<uint8_t>(t.limit >> 8), static_cast<uint8_t>(t.limit)});
            m.poke(guest::actor_accel_y, 0x15);
            // The speed's low byte is added to this fraction and a carry goes into the pixel
            // count: F0h + 15h = 105h leaves 05h and turns 1 pixel into 2. Upward, 80h + B3h =
            // 133h leaves 33h and turns 2 pixels into 1.
            m.poke(guest::actor_subpixel_y, t.subpixel);
            m.poke(guest::state_flags_a, 0xA5);
            // Both direction bits are set beforehand, so a stale one would show; bits 0 and 6
            // stand for the flags that must survive.
            m.poke(guest::frame_flags, 0x0C | 0x41);
            m.set_hl(0x1234);
            // The step is entered by pc, as it does not come back to a caller here: it runs on
            // into bank 1 at 4783h, where the stepping stops. That is why bank 1 has to be mapped
            // first.
            m.ctx()->pc = t.entry;
            ASSERT_TRUE(m.step_to(0x4783, 1, 10000));
            EXPECT_EQ(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1), t.out_speed);
            EXPECT_EQ(m.peek(guest::actor_subpixel_y), t.out_subpixel);
            // A speed of zero leaves before the pixel count is stored, so the old count in bits
            // 0-2 stays. The direction bits are cleared even then. FF00h also moves no pixel but
            // does store a count of 0.
            if (t.direction == 0x00 && t.entry == 0x0426 && t.speed == 0) {
                EXPECT_EQ(m.peek(guest::state_flags_a), 0xA5);  // no pixel: state_flags_a unchanged
            } else {
                // A5h carries a stale count of 5, which has to be replaced and not added to; with
                // 2 pixels the result is A2h.
                EXPECT_EQ(m.peek(guest::state_flags_a), (0xA5 & 0xF8) | t.pixels);
            }
            EXPECT_EQ(m.peek(guest::frame_flags), 0x41 | t.direction);
            EXPECT_EQ(m.hl(), 0x1234);
        });
    }
}

// ---- Speed and state helpers ----

struct SpeedCase {
    const char* what;
    // 0860 adds actor_accel and applies the limit; 08B3 subtracts actor_decel and stops the actor
    // when nothing is left.
    uint16_t entry;
    uint16_t speed;  // whole << 8 | fraction
    uint16_t out_speed;
    // A stop clears the speed, the move direction and state_flags_a bit 4 together, so none of
    // them can be left saying the actor still moves.
    bool stopped;
};

// With 20h added and a limit of 01.33h, 0130h becomes 0150h and is cut to 0133h, while 0210h
// becomes 0230h and loses only its excess whole part, giving 0130h. The decay takes off 0Eh and
// tests bit 7 of the result: 9000h gives 8FF2h and stops, 8000h gives 7FF2h and goes on.
TEST(GuestActorSpeed, SpeedStepAndDecay) {
    const SpeedCase cases[] = {
        {"step carries into the whole part below the limit's fraction", 0x0860, 0x00F0, 0x0110, false},
        {"step reaches the limit: fraction cut", 0x0860, 0x0130, 0x0133, false},
        {"step below the limit", 0x0860, 0x0010, 0x0030, false},
        {"whole part above the limit is cut, fraction kept", 0x0860, 0x0210, 0x0130, false},
        {"decay below zero stops", 0x08B3, 0x0005, 0x0000, true},
        {"decay to a whole part with bit 7 stops", 0x08B3, 0x9000, 0x0000, true},
        {"decay from 80.00h goes on", 0x08B3, 0x8000, 0x7FF2, false},
        {"decay", 0x08B3, 0x0120, 0x0112, false},
    };
    for (const SpeedCase& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            // Four adjacent bytes: the speed, then actor_speed_max, each as whole part and
            // fraction.
            m.poke(guest::actor_speed, {static_cast<uint8_t>(t.speed >> 8), static_cast<uint8_t>(t.speed), 0x01, 0x33});
            m.poke(guest::actor_accel, {0x20, 0x0E});
            m.poke(guest::actor_move_dir, 0x02);
            m.poke(guest::state_flags_a, 0x5A);
            m.ctx()->c = 0x77;
            m.ctx()->e = 0x66;
            m.set_hl(0x9ABC);
            // D is expected back only from the decay, so it is seeded only there. C and B are also
            // checked for that entry alone: C must be kept, and B returns the deceleration.
            if (t.entry == 0x08B3) m.ctx()->d = 0x55;
            ASSERT_TRUE(m.call(t.entry));
            EXPECT_EQ(m.peek(guest::actor_speed) << 8 | m.peek(guest::actor_speed + 1), t.out_speed);
            EXPECT_EQ(m.peek(guest::actor_move_dir), t.stopped ? 0x00 : 0x02);
            EXPECT_EQ(m.peek(guest::state_flags_a), t.stopped ? 0x4A : 0x5A);
            EXPECT_EQ(m.ctx()->e, 0x66);
            EXPECT_EQ(m.hl(), 0x9ABC);
            if (t.entry == 0x08B3) {
                EXPECT_EQ(m.ctx()->b, 0x0E);
                EXPECT_EQ(m.ctx()->c, 0x77);
                EXPECT_EQ(m.ctx()->d, 0x55);
            }
            // Callers can test for a stop by A = 0 with Z set and carry clear.
            if (t.stopped) {
                EXPECT_EQ(m.ctx()->a, 0);
                EXPECT_EQ(m.flags() & (Z | C), Z);
            }
        });
    }
}

TEST(GuestActorSpeed, StopReturnsZeroAndChangesOnlyA) {
    run_both([&](GuestMachine& m) {
        m.poke(guest::actor_speed, {0x01, 0x80});
        m.poke(guest::actor_move_dir, 0x01);
        m.poke(guest::state_flags_a, 0xFF);
        m.set_bc(0x1234);
        m.set_de(0x5678);
        m.set_hl(0x9ABC);
        // Carry is set going in, so the check below shows that the routine clears it. The other
        // registers must come back unchanged.
        m.set_flags(C);
        ASSERT_TRUE(m.call(0x08CB));
        EXPECT_EQ(m.peek16(guest::actor_speed), 0);
        EXPECT_EQ(m.peek(guest::actor_move_dir), 0);
        EXPECT_EQ(m.peek(guest::state_flags_a), 0xEF);
        EXPECT_EQ(m.ctx()->a, 0);
        EXPECT_EQ(m.flags() & (Z | C), Z);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.de(), 0x5678);
        EXPECT_EQ(m.hl(), 0x9ABC);
    });
}

// The bump needs three things at once: no special state, a curve index of at least 3, and a high
// speed byte from 80h to FEh. The rows sit on both sides of each border: index 2 fails and 3
// passes, 7Fh and FFh fail, 80h and FEh pass.
TEST(GuestActorSpeed, HeadBumpOnlyWhileRisingFast) {
    struct Case {
        const char* what;
        uint8_t flags_b, curve, speed_high;
        bool bump;
    };
    const Case cases[] = {
        {"FEh", 0x00, 0x03, 0xFE, true},
        {"80h", 0x00, 0x16, 0x80, true},
        {"FFh is slower than a pixel", 0x00, 0x16, 0xFF, false},
        {"not rising", 0x00, 0x16, 0x7F, false},
        {"early in the curve", 0x00, 0x02, 0xFE, false},
        {"special state", 0x80, 0x16, 0xFE, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::actor_vcurve_index, t.curve);
            m.poke(guest::actor_speed_y, t.speed_high);
            // 5Eh becomes DDh on a bump: bit 7 starts the recoil and bits 0-1 change from 2 to 1,
            // the head bump's kind, while bits 2-6 are kept.
            m.poke(guest::state_flags_c, 0x5E);
            m.ctx()->c = 0x77;
            m.set_de(0x5678);
            GuestMachine::Watch& follow_up = m.watch(0x37AC);
            ASSERT_TRUE(m.call_stepped(0x0C85));
            EXPECT_EQ(follow_up.hits, t.bump ? 1 : 0);
            EXPECT_EQ(m.peek(guest::state_flags_c), t.bump ? 0xDD : 0x5E);
            // Carry is the answer to the caller: clear for a bump, set when there was none.
            EXPECT_EQ((m.flags() & C) != 0, !t.bump);
            if (t.bump) EXPECT_EQ(m.ctx()->a, 0);
            if (!t.bump) EXPECT_EQ(m.ctx()->c, 0x77);  // a follow-up object returns its slot in BC
        });
    }
}

// The conditions are state_flags_a bit 6 and state_flags_c bit 2. Only with both is bit 2 cleared,
// in state_flags_c and state_flags_b alike. The last row has every bit except state_flags_a bit 6
// and must change nothing.
TEST(GuestActorSpeed, ReboundBitsClearedOnlyWithBothConditions) {
    struct Case {
        uint8_t flags_a, flags_c, out_c, out_b;
    };
    for (const Case& t : {Case{0x40, 0x04, 0x00, 0xFB}, Case{0x00, 0x04, 0x04, 0xFF}, Case{0x40, 0x00, 0x00, 0xFF},
                          Case{0xBF, 0xFF, 0xFF, 0xFF}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(t.flags_a) << " " << int(t.flags_c));
        run_both([&](GuestMachine& m) {
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_b, 0xFF);
            m.set_bc(0x1234);
            m.set_hl(0x5678);
            ASSERT_TRUE(m.call(0x11C9));
            EXPECT_EQ(m.peek(guest::state_flags_c), t.out_c);
            EXPECT_EQ(m.peek(guest::state_flags_b), t.out_b);
            EXPECT_EQ(m.peek(guest::state_flags_a), t.flags_a);
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.hl(), 0x5678);
        });
    }
}

// ---- Appearance selection ----

// Script B words that name their index and table: facing right 6100h + I, facing left 6200h + I.
std::vector<Patch> appearance_tables() {
    Patch right{0, 0x157D, {}}, left{0, 0x15B7, {}};
    for (int i = 0; i < 29; ++i) {
        right.bytes.insert(right.bytes.end(), {static_cast<uint8_t>(i), 0x61});
        left.bytes.insert(left.bytes.end(), {static_cast<uint8_t>(i), 0x62});
    }
    return {right, left};
}

struct Flags {
    // The defaults describe an actor with nothing going on, so a case names only what differs.
    // speed_high is the high byte of the vertical speed, whose bit 7 means upward.
    uint8_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, video = 0, action = 0, speed_high = 0;
};

// Every input is written, the zero ones too, so that nothing from the machine's start state takes
// part in the selection.
void set_flags(GuestMachine& m, const Flags& s) {
    m.poke(guest::state_flags_a, s.a);
    m.poke(guest::state_flags_b, s.b);
    m.poke(guest::state_flags_c, s.c);
    m.poke(guest::state_flags_d, s.d);
    m.poke(guest::state_flags_e, s.e);
    m.poke(guest::state_flags_f, s.f);
    m.poke(guest::video_request_flags, s.video);
    m.poke(guest::actor_action, s.action);
    m.poke(guest::actor_speed_y, s.speed_high);
}

// Each row gives the flags, the index they must select and the flags afterwards, because the
// selection also tidies state bits. Many rows set several flags at once to fix which one wins:
// state_flags_c bit 4 gives 0Bh even during a stroke, and the paused row gives 00h although
// airborne, special and state_flags_f bit 4 are all set.
TEST(GuestAppearance, IndexFromTheStateFlags) {
    struct Case {
        const char* what;
        Flags in;
        uint8_t index;
        // Not always the input: a stroke that is shown drops state_flags_b bits 0-1 (43h to 40h),
        // action 4 with bit 3 drops state_flags_c bit 7, and index 1Ch drops state_flags_d bit 4.
        uint8_t out_b, out_c, out_d;
    };
    // state_flags_e has no parameter and stays 0, so no row is frozen or forced to restart.
    auto f = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t ff, uint8_t action = 0, uint8_t video = 0,
                uint8_t speed = 0) {
        Flags s;
        s.a = a;
        s.b = b;
        s.c = c;
        s.d = d;
        s.f = ff;
        s.action = action;
        s.video = video;
        s.speed_high = speed;
        return s;
    };
    const Case cases[] = {
        {"nothing", f(0, 0, 0, 0, 0), 0x00, 0x00, 0x00, 0x00},
        {"moving", f(0x10, 0, 0, 0, 0), 0x01, 0x00, 0x00, 0x00},
        {"airborne", f(0x90, 0, 0, 0, 0), 0x02, 0x00, 0x00, 0x00},
        {"airborne with state_flags_c bit 3", f(0x80, 0, 0x08, 0, 0), 0x0E, 0x00, 0x08, 0x00},
        {"special", f(0, 0x80, 0, 0, 0), 0x03, 0x80, 0x00, 0x00},
        {"special, action 2", f(0, 0x80, 0, 0, 0, 2), 0x04, 0x80, 0x00, 0x00},
        {"special, action 2 rising", f(0, 0x80, 0x40, 0, 0, 2), 0x03, 0x80, 0x40, 0x00},
        {"special with bit 2", f(0, 0x84, 0, 0, 0), 0x05, 0x84, 0x00, 0x00},
        {"special, state_flags_f bit 2", f(0, 0x80, 0, 0, 0x04), 0x1B, 0x80, 0x00, 0x00},
        {"special, state_flags_f bits 2 and 1 keep the index", f(0x10, 0x80, 0, 0, 0x06), 0x01, 0x80, 0x00, 0x00},
        {"state_flags_c bit 7", f(0, 0, 0x83, 0, 0), 0x0A, 0x00, 0x83, 0x00},
        {"state_flags_c bit 4", f(0, 0, 0x10, 0, 0), 0x0B, 0x00, 0x10, 0x00},
        {"stroke, standing", f(0x40, 0x43, 0, 0, 0), 0x00, 0x40, 0x00, 0x00},
        {"stroke, not standing", f(0, 0x40, 0, 0, 0), 0x02, 0x40, 0x00, 0x00},
        {"stroke, moving", f(0x10, 0x40, 0, 0, 0), 0x0C, 0x40, 0x00, 0x00},
        {"stroke, rising", f(0, 0x40, 0, 0, 0, 0, 0, 0x80), 0x0D, 0x40, 0x00, 0x00},
        {"stroke under state_flags_c bit 4 keeps bits 0-1", f(0, 0x43, 0x10, 0, 0), 0x0B, 0x43, 0x10, 0x00},
        {"special stroke with bit 2 stays C4h", f(0, 0xC4, 0, 0, 0), 0x05, 0xC4, 0x00, 0x00},
        {"special stroke without bit 2 keeps the special's index", f(0, 0xC3, 0, 0, 0), 0x03, 0xC0, 0x00, 0x00},
        {"rebound", f(0, 0, 0x04, 0, 0), 0x0E, 0x00, 0x04, 0x00},
        {"rebound with state_flags_b bit 2", f(0, 0x04, 0x04, 0, 0), 0x0F, 0x04, 0x04, 0x00},
        {"state_flags_b bit 4", f(0, 0x10, 0, 0, 0), 0x10, 0x10, 0x00, 0x00},
        {"state_flags_b bits 4 and 2", f(0, 0x14, 0, 0, 0), 0x11, 0x14, 0x00, 0x00},
        {"state_flags_b bits 4 and 3", f(0, 0x18, 0, 0, 0, 4), 0x16, 0x18, 0x00, 0x00},
        {"state_flags_b bit 4 and state_flags_d bit 3", f(0, 0x10, 0, 0x08, 0), 0x19, 0x10, 0x00, 0x08},
        {"state_flags_b bit 3", f(0, 0x0C, 0, 0, 0), 0x17, 0x08, 0x00, 0x00},
        {"bit 3, action 4", f(0, 0x08, 0x80, 0, 0, 4), 0x12, 0x08, 0x00, 0x00},
        {"bit 3, action 4, moving", f(0x10, 0x08, 0, 0, 0, 4), 0x13, 0x08, 0x00, 0x00},
        {"bit 3, action 4, airborne", f(0x90, 0x08, 0, 0, 0, 4), 0x14, 0x08, 0x00, 0x00},
        {"bit 3, action 4, bit 2", f(0, 0x0C, 0, 0, 0, 4), 0x15, 0x0C, 0x00, 0x00},
        {"bit 3, action 4, state_flags_d bit 4", f(0, 0x08, 0, 0x10, 0, 4), 0x18, 0x08, 0x00, 0x10},
        {"state_flags_f bit 1 keeps the index", f(0x10, 0, 0, 0, 0x22), 0x01, 0x00, 0x00, 0x00},
        {"state_flags_f bit 4", f(0, 0, 0, 0, 0x10), 0x1A, 0x00, 0x00, 0x00},
        {"state_flags_b bit 3 outweighs state_flags_f bit 4", f(0, 0x08, 0, 0, 0x10), 0x17, 0x08, 0x00, 0x00},
        {"state_flags_f bit 5", f(0, 0x07, 0x20, 0x10, 0x20), 0x1C, 0x07, 0x20, 0x00},
        {"state_flags_f bit 5 blocked by state_flags_c", f(0, 0, 0x04, 0x10, 0x20), 0x0E, 0x00, 0x04, 0x10},
        {"state_flags_f bit 5 blocked by state_flags_b bit 4", f(0, 0x10, 0, 0x10, 0x20), 0x10, 0x10, 0x00, 0x10},
        {"paused", f(0x90, 0x80, 0x10, 0x05, 0x10), 0x00, 0x80, 0x10, 0x05},
        {"paused with video_request_flags bit 4", f(0, 0, 0, 0x05, 0, 0, 0x10), 0x06, 0x00, 0x00, 0x05},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both(appearance_tables(), [&](GuestMachine& m) {
            set_flags(m, t.in);
            m.poke(guest::probe_point, {0x48, 0x70});
            m.poke(guest::obj_map_x, {0x11, 0x22, 0x33});
            m.poke(guest::obj_map_y, {0x44, 0x55, 0x66});
            // Zero matches none of the patched words, so every row counts as a new selection and
            // starts its script.
            m.poke(guest::actor_table_ref, {0x00, 0x00});
            m.map_bank(3);
            GuestMachine::Watch& start = m.watch(0x21E6);
            ASSERT_TRUE(m.call_stepped(0x139B));
            // State_flags_c bit 5 means facing left. The row with state_flags_f bit 5 has it set
            // and index 1Ch, so it expects 621Ch; the same index facing right would be 611Ch.
            const uint16_t word = static_cast<uint16_t>(((t.in.c & 0x20) ? 0x6200 : 0x6100) + t.index);
            EXPECT_EQ(m.peek(guest::actor_table_ref) << 8 | m.peek(guest::actor_table_ref + 1), word)
                << "the selected table word (6100h facing right, 6200h left, + the index)";
            EXPECT_EQ(m.peek16(guest::obj_script_b), word);  // slot 0's script B
            EXPECT_EQ(m.peek16(guest::obj_script_a), 0x157A);
            EXPECT_EQ(start.hits, 1);
            EXPECT_EQ(start.rom_bank, 1);  // bank 1 while the selection runs
            EXPECT_EQ(m.peek(guest::state_flags_b), t.out_b);
            EXPECT_EQ(m.peek(guest::state_flags_c), t.out_c);
            EXPECT_EQ(m.peek(guest::state_flags_d), t.out_d);
            EXPECT_EQ(m.peek(guest::state_flags_a), t.in.a);
            EXPECT_EQ(m.peek(guest::state_flags_f), t.in.f);
            // The probe point plus 8 goes into the middle byte of the three-byte map position: 48h
            // + 8 = 50h and 70h + 8 = 78h. The bytes around it in obj_map_x stay.
            EXPECT_EQ(m.peek(guest::obj_map_x + 1), 0x50);
            EXPECT_EQ(m.peek(guest::obj_map_y + 1), 0x78);
            EXPECT_EQ(m.peek(guest::obj_map_x), 0x11);
            EXPECT_EQ(m.peek(guest::obj_map_x + 2), 0x33);
            // A returns the bank that was mapped again at the end, and BC = 0 goes with a started
            // script; an unchanged selection returns its word in BC instead.
            EXPECT_EQ(m.ctx()->a, 3);
            EXPECT_EQ(m.bc(), 0);
            EXPECT_EQ(m.ctx()->rom_bank, 3);  // the shadow's bank again
        });
    }
}

// The word kept in actor_table_ref is what a new selection is compared with. Without that check
// the script would begin again at each call and never get past its start.
TEST(GuestAppearance, SameSelectionRestartsNothingUnlessForced) {
    for (uint8_t facing : {uint8_t{0x00}, uint8_t{0x20}}) {
        SCOPED_TRACE(int(facing));
        run_both(appearance_tables(), [&](GuestMachine& m) {
            Flags s;
            s.a = 0x10;  // index 1
            s.c = facing;
            set_flags(m, s);
            m.map_bank(1);
            ASSERT_TRUE(m.call(0x139B));
            const uint16_t word = facing ? 0x6201 : 0x6101;
            // Script A is wiped after the first selection, so a restart would show as a value
            // written back.
            m.poke(guest::obj_script_a, {0, 0});
            GuestMachine::Watch& start = m.watch(0x21E6);
            ASSERT_TRUE(m.call_stepped(0x139B));  // the same selection again
            EXPECT_EQ(start.hits, 0);
            // The registers are those of the comparison: the word in BC, 157Ah in DE, and HL on
            // the second byte of the reference.
            EXPECT_EQ(m.bc(), word);
            EXPECT_EQ(m.de(), 0x157A);
            EXPECT_EQ(m.hl(), guest::actor_table_ref + 1);
            // Bit 6 asks for one restart and is cleared by it, while bit 0 must survive. The
            // forced start uses a script A that depends on the facing, with the same script B
            // word.
            m.poke(guest::state_flags_e, 0x41);  // forced restart
            ASSERT_TRUE(m.call_stepped(0x139B));
            EXPECT_EQ(start.hits, 1);
            EXPECT_EQ(m.peek16(guest::obj_script_a), facing ? 0x428C : 0x42BC);
            EXPECT_EQ(m.peek16(guest::obj_script_b), word);
            EXPECT_EQ(m.peek(guest::state_flags_e), 0x01);
        });
    }
}

TEST(GuestAppearance, FrozenActorWritesNothing) {
    run_both(appearance_tables(), [&](GuestMachine& m) {
        Flags s;
        // Bit 5 freezes the actor and bit 6 forces a restart. The freeze is tested first, so the
        // request stays pending and the byte is still 60h afterwards.
        s.e = 0x60;
        set_flags(m, s);
        m.poke(guest::obj_map_x + 1, 0x99);
        m.poke(guest::actor_table_ref, {0x12, 0x34});
        m.poke(guest::rom_bank_shadow,
               3);  // the shadow names bank 3 while bank 2 is mapped: no bank write leaves bank 2
        m.write_io(0x2100, 2);
        ASSERT_TRUE(m.call(0x139B));
        // HL still points at the flag byte, which shows the routine left right after testing it.
        EXPECT_EQ(m.hl(), guest::state_flags_e);
        EXPECT_EQ(m.peek(guest::obj_map_x + 1), 0x99);
        EXPECT_EQ(m.peek16(guest::actor_table_ref), 0x3412);
        EXPECT_EQ(m.peek(guest::state_flags_e), 0x60);
        EXPECT_EQ(m.ctx()->rom_bank, 2);
    });
}

// The first byte of actor_health is loaded from the maximum, with no exception for a maximum of 0.
// Flags are compared in full, so the copy may not disturb any of them, and A returns the new
// health.
TEST(GuestAppearance, HealthRefill) {
    for (uint8_t start : {uint8_t{0}, uint8_t{6}}) {
        run_both([&](GuestMachine& m) {
            // Health and maximum are given different values (11h against 0 or 6), so the copy and
            // its direction are both visible.
            m.poke(guest::actor_health, {0x11, 0x22, start});
            m.set_bc(0x1234);
            m.set_de(0x5678);
            m.set_hl(0x9ABC);
            m.set_flags(Z | C);
            ASSERT_TRUE(m.call(0x1570));
            EXPECT_EQ(m.peek(guest::actor_health), start);
            EXPECT_EQ(m.peek(guest::actor_health_max), start);
            EXPECT_EQ(m.ctx()->a, start);
            EXPECT_EQ(m.flags(), Z | C);
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.de(), 0x5678);
            EXPECT_EQ(m.hl(), 0x9ABC);
        });
    }
}

}  // namespace
}  // namespace guest_test
