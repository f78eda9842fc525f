// Bank 5's per-frame passes over the object table: the hit test (the actor's box and the two shots against slots
// 1-12), the capture pass with its watchdog and block capture, the capture particles and the shot placement.
// Objects stand in a small world of WRAM records; the home-bank routines the passes call run for real and are
// observed where they are entered.
#include <gtest/gtest.h>

#include <string>

#include "object_world.h"

namespace guest_test {
namespace {

using namespace world;

// The tests call the two passes and watch the other two entries to see which pairs the hit pass
// accepted. At both of those entries BC holds the target's slot.
constexpr uint16_t kHitPass = 0x432C, kCapturePass = 0x47E4, kTouch = 0x43EF, kHitOutcome = 0x448A;

// ---- Hit test: the actor's box ----

TEST(GuestHitTest, ActorBoxFollowsTheActorsStateAndOverlapsStrictly) {
    struct Case {
        const char* name;
        uint8_t flags_b, flags_c;  // state_flags_b, state_flags_c
        int dx, dy;                // target minus actor
        uint8_t half_x = 4;        // the target record's horizontal half size
        bool touched;
    };
    // Boxes touch while the distance between centres is less than the sum of the half sizes. The
    // standing actor's 3 and the target's 4 make 7, so 6 across touches and 7 does not. Floating
    // widens the 3 to 5, and crouching narrows it to 2. Capturing and holding lift the centre by
    // 4, so a target 10 up is only 6 away, under the limit of 7. Crouching lowers the centre by 6:
    // 8 down is 2 away and touches, while 9 down and 3 down are both 3 away and miss. The sums are
    // bytes: 5 + FDh gives 2.
    const Case cases[] = {
        {"standing, 6 across", 0x00, 0x00, 6, 0, 4, true},
        {"standing, 7 across", 0x00, 0x00, 7, 0, 4, false},
        {"standing, 6 to the left", 0x00, 0x00, -6, 0, 4, true},
        {"standing, 4 down", 0x00, 0x00, 0, 4, 4, true},
        {"standing, 5 down", 0x00, 0x00, 0, 5, 4, false},
        {"standing, 5 up", 0x00, 0x00, 0, -5, 4, false},
        {"other state bits keep the standing box", 0x67, 0x20, 7, 0, 4, false},
        {"floating, 8 across", 0x80, 0x00, 8, 0, 4, true},
        {"floating, 9 across", 0x80, 0x00, 9, 0, 4, false},
        {"capturing: box 4 higher, 2 down", 0x10, 0x00, 0, 2, 4, true},
        {"capturing: 3 down", 0x10, 0x00, 0, 3, 4, false},
        {"holding: 10 up", 0x08, 0x00, 0, -10, 4, true},
        {"holding: 11 up", 0x08, 0x00, 0, -11, 4, false},
        {"crouching: 5 across", 0x00, 0x10, 5, 6, 4, true},
        {"crouching: 6 across", 0x00, 0x10, 6, 6, 4, false},
        {"crouching: box 6 lower, 8 down", 0x00, 0x10, 0, 8, 4, true},
        {"crouching: 9 down", 0x00, 0x10, 0, 9, 4, false},
        {"crouching: 3 down is above the box", 0x00, 0x10, 0, 3, 4, false},
        {"half sizes wrap: 5 + FDh = 2, 1 across", 0x80, 0x00, 1, 0, 0xFD, true},
        {"half sizes wrap: 2 across", 0x80, 0x00, 2, 0, 0xFD, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x60, 0x50);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            Record r;
            r.half_x = t.half_x;
            r.damage = 0;
            place(m, 4, static_cast<uint8_t>(0x60 + t.dx), static_cast<uint8_t>(0x50 + t.dy), r);
            // The watch must be in place before the stepped call. It also keeps the registers at
            // each hit, which is how the slot is read below.
            GuestMachine::Watch& touch = watch_calls(m, kTouch);
            ASSERT_TRUE(m.call_stepped(kHitPass));
            EXPECT_EQ(touch.hits, t.touched ? 1 : 0);
            if (t.touched) EXPECT_EQ(touch.registers[0].bc, 4);
        });
    }
}

// The centre is a byte, so 4 above y = 02h is FEh. Slot 1 at FAh is 4 away and touches; slot 2 at
// 08h is 10 away modulo 256 and does not, although it is only 6 below the actor itself.
TEST(GuestHitTest, BoxCentreWrapsBelowZero) {
    run_both([](GuestMachine& m) {
        prepare(m, 0x60, 0x02);
        m.poke(guest::state_flags_b, 0x80);  // centre y = 02h + FCh = FEh
        place(m, 1, 0x60, 0xFA);     // 4 above the wrapped centre
        place(m, 2, 0x60, 0x08);     // 10 below it
        GuestMachine::Watch& touch = watch_calls(m, kTouch);
        ASSERT_TRUE(m.call_stepped(kHitPass));
        ASSERT_EQ(touch.hits, 1);
        EXPECT_EQ(touch.registers[0].bc, 1);
        EXPECT_EQ(m.peek(guest::hit_box_centre + 1), 0xFE);
    });
}

TEST(GuestHitTest, CandidatesAreSlotsOneToTwelveOnScreenAndNotCaptured) {
    struct Case {
        const char* name;
        int slot;
        uint8_t state, flags_a, flags_b;
        bool touched;
    };
    // Every object stands exactly on the actor, so only the gates decide. A slot from 1 to 12
    // takes part with a nonzero state, bit 2 of obj_flags_a clear, bit 7 of obj_flags_b set and
    // bit 0 of it clear. The states 1, 3 and FFh all count as occupied.
    const Case cases[] = {
        {"active", 1, 1, 0x00, 0x80, true},
        {"slot 12", 12, 1, 0x00, 0x80, true},
        {"delayed start", 3, 3, 0x00, 0x80, true},
        {"script only", 3, 0xFF, 0x00, 0x80, true},
        {"free", 3, 0, 0x00, 0x80, false},
        {"off screen", 3, 1, 0x00, 0x00, false},
        {"captured", 3, 1, 0x00, 0x81, false},
        {"no contact tests", 3, 1, 0x04, 0x80, false},
        {"slot 15", 15, 1, 0x00, 0x80, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x60, 0x50);
            Record r;
            r.damage = 0;
            place(m, t.slot, 0x60, 0x50, r);
            // These bytes are written after place so that they replace whatever it put into the
            // slot.
            m.poke(static_cast<uint16_t>(guest::obj_state + t.slot), t.state);
            m.poke(static_cast<uint16_t>(guest::obj_flags_a + t.slot), t.flags_a);
            m.poke(static_cast<uint16_t>(guest::obj_flags_b + t.slot), t.flags_b);
            GuestMachine::Watch& touch = watch_calls(m, kTouch);
            ASSERT_TRUE(m.call_stepped(kHitPass));
            EXPECT_EQ(touch.hits, t.touched ? 1 : 0);
        });
    }
}

// ---- Touch outcome ----

TEST(GuestHitTest, TouchDamagesTheActorUnlessProtected) {
    struct Case {
        const char* name;
        uint8_t cooldown, timer_lo, timer_hi, video_flags, health, damage;
        int target_dx;
        uint8_t health_after, flags_e_after, sound;  // sound 0: none
    };
    // A nonzero cooldown or either byte of timer b protects the actor. Otherwise the damage comes
    // off the health, stopping at 0 (3 - 5 gives 0), and bit 3 of state_flags_e is set, with bit 4
    // telling the side: 18h for a target to the right, 08h for one to the left or level. With bit
    // 0 of the video flags the health still drops, but the side is not stored and another sound is
    // asked for.
    const Case cases[] = {
        {"from the right", 0, 0, 0, 0x00, 6, 2, 3, 4, 0x18, 0x06},
        {"from the left", 0, 0, 0, 0x00, 6, 2, -3, 4, 0x08, 0x06},
        {"same x counts as the left", 0, 0, 0, 0x00, 6, 2, 0, 4, 0x08, 0x06},
        {"health floors at 0", 0, 0, 0, 0x00, 3, 5, 3, 0, 0x18, 0x06},
        {"video flags bit 0", 0, 0, 0, 0x01, 6, 2, 3, 4, 0x00, 0x08},
        {"cooling down", 1, 0, 0, 0x00, 6, 2, 3, 6, 0x00, 0},
        {"timer b, low byte", 0, 1, 0, 0x00, 6, 2, 3, 6, 0x00, 0},
        {"timer b, high byte", 0, 0, 1, 0x00, 6, 2, 3, 6, 0x00, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x60, 0x50);
            m.poke(guest::hit_cooldown, t.cooldown);
            m.poke(guest::actor_timer_b, {t.timer_lo, t.timer_hi});
            m.poke(guest::video_request_flags, t.video_flags);
            m.poke(guest::state_flags_e, 0x10);  // bit 4 is rewritten by a damage
            // Starts from 00h here, so that the unchanged byte shows neither bit 3 nor bit 4 being
            // set.
            if (t.video_flags & 1) m.poke(guest::state_flags_e, 0x00);
            m.poke(guest::actor_health, t.health);
            m.poke(guest::walk_step_index, 7);
            Record r;
            r.damage = t.damage;
            r.score = 0x11;
            place(m, 2, static_cast<uint8_t>(0x60 + t.target_dx), 0x50, r);
            GuestMachine::Watch& sound = watch_calls(m, 0x1E96);
            ASSERT_TRUE(m.call_stepped(kHitPass));
            EXPECT_EQ(m.peek(guest::actor_health), t.health_after);
            // Protection is worked out from the inputs, not listed in the table. The effects on
            // slot 0 and on the cooldown, which becomes 5Ah, follow it.
            const bool damaged = t.cooldown == 0 && t.timer_lo == 0 && t.timer_hi == 0;
            EXPECT_EQ(m.peek(guest::hit_cooldown), damaged ? 0x5A : t.cooldown);
            EXPECT_EQ(m.peek(guest::obj_flags_b) & 0x20, damaged ? 0x20 : 0x00);
            // Storing the side and restarting the walk step go together, and both are left out
            // when bit 0 of the video flags is set.
            const bool sided = damaged && !(t.video_flags & 1);
            EXPECT_EQ(m.peek(guest::state_flags_e), sided ? t.flags_e_after : ((t.video_flags & 1) ? 0x00 : 0x10));
            EXPECT_EQ(m.peek(guest::walk_step_index), sided ? 0 : 7);
            if (t.sound) {
                EXPECT_EQ(a_values(sound), std::vector<uint8_t>{t.sound});
            } else {
                EXPECT_EQ(sound.hits, 0);
            }
            // The record's bytes, as the last contact left them.
            EXPECT_EQ(m.peek(guest::contact_record), t.damage);
            // The record is filled in the protected cases as well: damage, score, then the
            // follow-up descriptor as a little-endian word.
            EXPECT_EQ(m.peek(guest::contact_record + 1), 0x11);
            EXPECT_EQ(m.peek16(guest::contact_record + 2), kDescriptor);
        });
    }
}

TEST(GuestHitTest, TouchCountsHitsAndWearsTheObjectOut) {
    struct Case {
        const char* name;
        uint8_t flags, countdown, cooldown, health, damage, score;
        uint8_t countdown_after;
        // An int, because -1 has to lie outside the range of a score byte.
        int score_adds;  // -1: none
        bool reloaded;
    };
    // Bit 0 of the record's flags makes a touch count, unless bit 3 is set too. The countdown
    // loses one, and only reaching 0 wears the object out, so a start of 0 becomes FFh and does
    // nothing more. Wearing out adds twice the score as a byte: 10h gives 20h, and 90h gives 120h,
    // cut to 20h. A protected actor still wears the object out, but one that has just lost its
    // last health keeps the object from being reloaded.
    const Case cases[] = {
        {"no counting", 0x00, 1, 0, 6, 1, 0x10, 1, -1, false},
        {"sturdy counts nothing", 0x09, 1, 0, 6, 1, 0x10, 1, -1, false},
        {"counted, not worn", 0x01, 2, 0, 6, 1, 0x10, 1, -1, false},
        {"worn out: twice the score", 0x01, 1, 0, 6, 1, 0x10, 0, 0x20, true},
        {"score doubles modulo 256", 0x01, 1, 0, 6, 1, 0x90, 0, 0x20, true},
        {"counted while protected", 0x01, 1, 9, 6, 1, 0x10, 0, 0x20, true},
        {"countdown 0 wraps", 0x01, 0, 0, 6, 1, 0x10, 0xFF, -1, false},
        {"actor lost: scored, not reloaded", 0x01, 1, 0, 3, 5, 0x10, 0, 0x20, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x60, 0x50);
            m.poke(guest::hit_cooldown, t.cooldown);
            m.poke(guest::actor_health, t.health);
            Record r;
            r.flags = t.flags;
            r.countdown = t.countdown;
            r.damage = t.damage;
            r.score = t.score;
            place(m, 5, 0x61, 0x50, r);
            GuestMachine::Watch& score = watch_calls(m, 0x3168);
            GuestMachine::Watch& reload = watch_calls(m, kLoadDescriptor);
            ASSERT_TRUE(m.call_stepped(kHitPass));
            EXPECT_EQ(m.peek(guest::obj_countdown + 5), t.countdown_after);
            const bool counted = (t.flags & 0x09) == 0x01;
            // Bit 7 marks a counted hit. It stays set in the lost-actor case, where the object is
            // scored without a reload.
            EXPECT_EQ(m.peek(guest::obj_flags_c + 5) & 0x80, counted && !t.reloaded ? 0x80
                      : 0x00);  // a reload clears it
            if (t.score_adds < 0) {
                EXPECT_EQ(score.hits, 0);
            } else {
                EXPECT_EQ(a_values(score), std::vector<uint8_t>{static_cast<uint8_t>(t.score_adds)});
            }
            ASSERT_EQ(reload.hits, t.reloaded ? 1 : 0);
            if (t.reloaded) {
                EXPECT_EQ(reload.registers[0].bc, 5);
                EXPECT_EQ(reload.registers[0].de, kDescriptor);
                EXPECT_EQ(m.peek16(word_at(guest::obj_def_ptr, 5)), 0xCD10);
            }
        });
    }
}

TEST(GuestHitTest, TouchedItemTakesEffect) {
    run_both([](GuestMachine& m) {
        prepare(m, 0x60, 0x50);
        Record r;
        // For an item the record's damage byte holds the item kind, and bit 6 of obj_flags_a is
        // what makes the slot an item. The health of 6 at the end shows that the byte was not also
        // used as damage.
        r.damage = 0x0C;  // an item kind of the shared effect
        place(m, 7, 0x60, 0x50, r);
        m.poke(guest::obj_flags_a + 7, 0x40);
        // A marker that a contact would overwrite, so its survival shows that the record was not
        // copied.
        m.poke(guest::contact_record, 0xAA);
        GuestMachine::Watch& effect = watch_calls(m, 0x4600);
        ASSERT_TRUE(m.call_stepped(kHitPass));
        ASSERT_EQ(effect.hits, 1);
        EXPECT_EQ(effect.registers[0].a, 0);
        EXPECT_EQ(effect.registers[0].bc, 7);
        EXPECT_EQ(m.peek(guest::obj_state + 7), 0);           // taken
        EXPECT_EQ(m.peek(guest::actor_health), 6);              // no damage
        EXPECT_EQ(m.peek(guest::contact_record), 0xAA);    // an item fills no contact record
    });
}

// ---- Hit outcome of a shot ----

struct ShotEnd {
    // The shot's slot was freed. No case has both this and a script; with neither, the shot flies
    // on unchanged.
    bool released;
    uint16_t script;  // restart with script B (0: none)
};

TEST(GuestHitTest, ShotOutcomesByObjectAndShotFlags) {
    struct Case {
        const char* name;
        uint8_t object_flags, shot_flags, countdown;
        ShotEnd end;
        bool counted, scored, gauge, actor_reset;
    };
    // Object bit 4 lets shots through, bit 3 makes it sturdy and bit 0 counts hits. Shot bit 0
    // ends the shot; without it, bit 3 restarts it with script 403Ch, ahead of bit 4. Bit 4
    // chooses 4017h on a counted hit and 4005h when the object wears out, but a sturdy object that
    // wears out ends the shot. A plain shot gets 4026h, or ends when it wears the object out. A
    // sturdy object counts only shots with bits 0 and 3 clear, and those counts also feed the
    // gauge.
    const Case cases[] = {
        {"shots pass through", 0x10, 0x01, 1, {false, 0}, false, false, false, false},
        {"sturdy, shot bit 0", 0x08, 0x01, 1, {true, 0}, false, false, false, false},
        {"sturdy, shot bit 3", 0x08, 0x08, 1, {false, 0x403C}, false, false, false, false},
        {"sturdy, counted", 0x08, 0x00, 2, {false, 0x4026}, true, false, true, false},
        {"sturdy, worn out", 0x09, 0x10, 1, {true, 0}, true, true, true, false},
        {"counted, plain shot", 0x01, 0x00, 2, {false, 0x4026}, true, false, false, false},
        {"counted, shot bit 4", 0x01, 0x10, 2, {false, 0x4017}, true, false, false, false},
        {"counted, shot bits 3 and 4", 0x01, 0x18, 2, {false, 0x403C}, true, false, false, false},
        {"counted, shot bit 0 resets the actor", 0x01, 0x01, 2, {true, 0}, true, false, false, true},
        {"counted, shot bits 0 and 1", 0x01, 0x03, 2, {true, 0}, true, false, false, false},
        {"worn out, shot bit 4", 0x01, 0x10, 1, {false, 0x4005}, true, true, false, false},
        {"worn out, plain shot", 0x01, 0x00, 1, {true, 0}, true, true, false, false},
        {"not affected, plain shot", 0x00, 0x00, 1, {false, 0x4026}, false, false, false, false},
        {"not affected, shot bit 0", 0x00, 0x01, 1, {true, 0}, false, false, false, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            // The actor stands far from the shot and its target, so a touch of its own cannot add
            // a count, a score or a reload.
            prepare(m, 0x10, 0x10);
            // One count stays well below 9. With a limit of 1 the count would return to 0 and look
            // as if nothing had been counted.
            m.poke(guest::gauge_hit_limit, 9);
            // 25h has bits 0, 2 and 5 set. The actor's reset must clear the first two and keep bit
            // 5, the facing direction, which leaves 20h.
            m.poke(guest::state_flags_c, 0x25);
            Record shot;
            shot.half_x = 2;
            shot.half_y = 2;
            place(m, 13, 0x80, 0x60, shot);
            m.poke(guest::obj_flags_c + 13, t.shot_flags);
            Record r;
            r.flags = t.object_flags;
            r.countdown = t.countdown;
            r.score = 0x05;
            // The target is 2 across and 1 down from the shot, inside the summed half sizes of 6
            // and 4.
            place(m, 3, 0x82, 0x61, r);
            GuestMachine::Watch& release = watch_calls(m, kRelease);
            GuestMachine::Watch& restart = watch_calls(m, kStartScripts);
            GuestMachine::Watch& score = watch_calls(m, 0x3168);
            GuestMachine::Watch& reload = watch_calls(m, kLoadDescriptor);
            GuestMachine::Watch& reset = watch_calls(m, 0x3D48);
            m.poke(guest::fade_control, 0x00);
            m.poke(guest::video_request_flags, 0x00);
            ASSERT_TRUE(m.call_stepped(kHitPass));
            EXPECT_EQ(m.peek(guest::hit_shot_slot), 13);
            EXPECT_EQ(m.peek(guest::hit_shot_flags), t.shot_flags);
            ASSERT_EQ(release.hits, t.end.released ? 1 : 0);
            if (t.end.released) EXPECT_EQ(release.registers[0].bc, 13);
            // The assertion stops the scenario on a wrong count, before registers[0] is read from
            // a list that may be empty.
            ASSERT_EQ(restart.hits, t.end.script ? 1 : 0);
            if (t.end.script) {
                EXPECT_EQ(restart.registers[0].bc, 13);
                EXPECT_EQ(restart.registers[0].de, 0x4008);
                EXPECT_EQ(restart.registers[0].hl, t.end.script);
            }
            EXPECT_EQ(m.peek(guest::obj_countdown + 3), t.counted ? t.countdown - 1 : t.countdown);
            EXPECT_EQ(m.peek(guest::obj_flags_c + 3) & 0x80, t.counted && !t.scored ? 0x80 : 0);  // a reload clears it
            EXPECT_EQ(score.hits, t.scored ? 1 : 0);
            // The score is doubled for a shot as it is for a touch: 05h gives 0Ah.
            if (t.scored) EXPECT_EQ(score.registers[0].a, 0x0A);
            ASSERT_EQ(reload.hits, t.scored ? 1 : 0);
            if (t.scored) {
                EXPECT_EQ(reload.registers[0].bc, 3);
                EXPECT_EQ(reload.registers[0].de, kDescriptor) << "the follow-up descriptor of the record";
            }
            EXPECT_EQ(m.peek(guest::gauge_hit_count), t.gauge ? 1 : 0);
            // The actor is reset only by a counted hit of a shot with bit 0 set and bit 1 clear:
            // 01h resets it, 03h does not.
            EXPECT_EQ(reset.hits, t.actor_reset ? 1 : 0);
            if (t.actor_reset) {
                EXPECT_EQ(m.peek(guest::state_flags_c), 0x20);
            }
            // The reset asks for the room's palettes again (fade_control bit 3), and nothing else.
            EXPECT_EQ(m.peek(guest::fade_control), t.actor_reset ? 0x08 : 0x00);
            EXPECT_EQ(m.peek(guest::video_request_flags), 0x00);
        });
    }
}

TEST(GuestHitTest, ShotBoxIsTheShotsOwnRecordAgainstSlotsFromOne) {
    struct Case {
        const char* name;
        int shot;
        int dx, dy;  // the target (slot 1, half sizes 4 x 2) minus the shot (half sizes 6 x 5)
        bool hit;
    };
    // The limits are 6 + 4 = 10 across and 5 + 2 = 7 down, and equality is a miss: 9 hits and 10
    // does not, 6 hits and 7 does not. Both signs are tried, so the distance has to be taken
    // without its sign.
    const Case cases[] = {
        {"13: 9 across", 13, 9, 0, true},   {"13: 10 across", 13, 10, 0, false},
        {"13: 6 down", 13, 0, 6, true},     {"13: 7 up", 13, 0, -7, false},
        {"14: 9 to the left", 14, -9, 0, true}, {"14: 10 to the left", 14, -10, 0, false},
        {"14: 6 up", 14, 0, -6, true},      {"14: 7 down", 14, 0, 7, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x10, 0x10);
            Record shot;
            shot.half_x = 6;
            shot.half_y = 5;
            place(m, t.shot, 0x80, 0x60, shot);
            // The other shot's slot with a record of its own, far away.
            const int other = t.shot == 13 ? 14 : 13;
            // With half sizes of 40h, a pass that took the box from the wrong shot's record would
            // turn the near misses into hits.
            Record large;
            large.half_x = 0x40;
            large.half_y = 0x40;
            place(m, other, 0x10, 0xE0, large);
            m.poke(static_cast<uint16_t>(guest::obj_flags_c + other), 0x04);  // does not hit
            place(m, 1, static_cast<uint8_t>(0x80 + t.dx), static_cast<uint8_t>(0x60 + t.dy));
            GuestMachine::Watch& outcome = watch_calls(m, kHitOutcome);
            ASSERT_TRUE(m.call_stepped(kHitPass));
            ASSERT_EQ(outcome.hits, t.hit ? 1 : 0) << "the shot's box against slot 1";
            if (t.hit) EXPECT_EQ(outcome.registers[0].bc, 1);
            // The slot number is stored for the misses as well, and the other shot, barred by bit
            // 2 of its flags, has not replaced it.
            EXPECT_EQ(m.peek(guest::hit_shot_slot), t.shot);
        });
    }
}

TEST(GuestHitTest, ShotItemsAndGatesHitNothing) {
    struct Case {
        const char* name;
        uint8_t shot_state, shot_flags_b, shot_flags_c, target_flags_a;
    };
    // The item passes the gates and reaches the outcome routine, which then does nothing with it.
    // The other three shots are turned away earlier: by state 0, by a clear bit 7 of obj_flags_b
    // and by bit 2 of obj_flags_c.
    const Case cases[] = {
        {"items are ignored", 1, 0x80, 0x00, 0x40},
        {"free shot", 0, 0x80, 0x00, 0x00},
        {"shot off screen", 1, 0x00, 0x00, 0x00},
        {"shot that does not hit", 1, 0x80, 0x04, 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x10, 0x10);
            place(m, 14, 0x80, 0x60);
            m.poke(guest::obj_state + 14, t.shot_state);
            m.poke(guest::obj_flags_b + 14, t.shot_flags_b);
            m.poke(guest::obj_flags_c + 14, t.shot_flags_c);
            place(m, 6, 0x80, 0x60);
            m.poke(guest::obj_flags_a + 6, t.target_flags_a);
            GuestMachine::Watch& outcome = watch_calls(m, kHitOutcome);
            GuestMachine::Watch& release = watch_calls(m, kRelease);
            GuestMachine::Watch& restart = watch_calls(m, kStartScripts);
            ASSERT_TRUE(m.call_stepped(kHitPass));
            // Only the item case has nonzero target flags, so this expects the outcome routine
            // there and nowhere else.
            EXPECT_EQ(outcome.hits, t.target_flags_a ? 1 : 0);
            EXPECT_EQ(release.hits + restart.hits, 0);
            EXPECT_EQ(m.peek(guest::obj_countdown + 6), 1);
        });
    }
}

// Freeing the shot's slot does not end its scan of the targets. The hit on slot 2 releases it, yet
// slot 5 is still counted in the same pass, and both countdowns go from 3 to 2.
TEST(GuestHitTest, ReleasedShotStillHitsLaterSlots) {
    run_both([](GuestMachine& m) {
        prepare(m, 0x10, 0x10);
        place(m, 14, 0x80, 0x60);
        m.poke(guest::obj_flags_c + 14, 0x01);  // released by any hit
        Record r;
        r.flags = 0x01;
        r.countdown = 3;
        place(m, 2, 0x80, 0x60, r);
        place(m, 5, 0x81, 0x61, r);
        GuestMachine::Watch& outcome = watch_calls(m, kHitOutcome);
        ASSERT_TRUE(m.call_stepped(kHitPass));
        ASSERT_EQ(outcome.hits, 2);
        EXPECT_EQ(outcome.registers[0].bc, 2);
        EXPECT_EQ(outcome.registers[1].bc, 5);
        EXPECT_EQ(m.peek(guest::obj_state + 14), 0);
        EXPECT_EQ(m.peek(guest::obj_countdown + 2), 2);
        EXPECT_EQ(m.peek(guest::obj_countdown + 5), 2);
    });
}

TEST(GuestHitTest, GaugeCountAndHitMark) {
    struct Case {
        const char* name;
        uint8_t limit, count, video_flags;
        uint8_t count_after, gauge_after, bar_flags_after, timer, flags_a_after;
    };
    // The count goes up first and is then compared for equality with the limit. With limit 3, 1
    // becomes 2 and stays; 2 becomes 3, which returns the count to 0, takes the gauge from 4 to 3
    // and sets bit 0 of the bar flags. A limit of 0 matches only when FFh wraps to 00h. Bit 1 of
    // the video flags shortens the mark from 30 to 5 and sets bit 4 of the object's flags.
    const Case cases[] = {
        {"counting", 3, 1, 0x00, 2, 4, 0x00, 30, 0x00},
        {"full count takes a cell", 3, 2, 0x00, 0, 3, 0x01, 30, 0x00},
        {"mark bit with video flags bit 1", 3, 0, 0x02, 1, 4, 0x00, 5, 0x10},
        {"limit 0 never matches below FFh", 0, 0xFE, 0x00, 0xFF, 4, 0x00, 30, 0x00},
        {"limit 0 matches on the wrap", 0, 0xFF, 0x00, 0, 3, 0x01, 30, 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m);
            m.poke(guest::gauge_hit_limit, t.limit);
            m.poke(guest::gauge_hit_count, t.count);
            m.poke(guest::status_gauge, 4);
            m.poke(guest::status_bar_flags, 0x00);
            m.poke(guest::video_request_flags, t.video_flags);
            // The routine is called without the pass around it, so BC supplies the struck object's
            // slot, which it stores in mark_slot.
            m.set_bc(9);
            ASSERT_TRUE(m.call(0x4579));
            EXPECT_EQ(m.peek(guest::gauge_hit_count), t.count_after);
            EXPECT_EQ(m.peek(guest::status_gauge), t.gauge_after);
            EXPECT_EQ(m.peek(guest::status_bar_flags), t.bar_flags_after);
            EXPECT_EQ(m.peek(guest::mark_slot), 9);
            EXPECT_EQ(m.peek(guest::mark_timer), t.timer);
            EXPECT_EQ(m.peek(guest::obj_flags_a + 9), t.flags_a_after);
        });
    }
}

// ---- Capture pass ----

TEST(GuestCapture, ZoneAheadOfTheActor) {
    struct Case {
        const char* name;
        bool left;
        int dx, dy;  // target minus actor
        bool captured;
    };
    // The zone reaches from the actor's own x to 41 ahead and 19 up or down; 42 and 20 are already
    // outside. Facing left mirrors it, so -41 is inside and +1 counts as behind.
    const Case cases[] = {
        {"41 ahead", false, 41, 0, true},     {"42 ahead", false, 42, 0, false},
        {"same x", false, 0, 0, true},        {"1 behind", false, -1, 0, false},
        {"41 ahead, left", true, -41, 0, true}, {"42 ahead, left", true, -42, 0, false},
        {"1 behind, left", true, 1, 0, false}, {"19 below", false, 10, 19, true},
        {"19 above", false, 10, -19, true},   {"20 below", false, 10, 20, false},
        {"20 above", false, 10, -20, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x60, 0x50);
            // Bit 4 of state_flags_b says that the actor is capturing; without it the pass takes
            // no object.
            m.poke(guest::state_flags_b, 0x10);
            m.poke(guest::state_flags_c, t.left ? 0x20 : 0x00);
            Record r;
            // Bit 1 of the record's flags makes an ordinary object capturable.
            r.flags = 0x02;
            place(m, 8, static_cast<uint8_t>(0x60 + t.dx), static_cast<uint8_t>(0x50 + t.dy), r);
            GuestMachine::Watch& scripts = watch_calls(m, kStartScripts);
            ASSERT_TRUE(m.call_stepped(kCapturePass));
            EXPECT_EQ(m.peek(guest::obj_flags_b + 8) & 0x01, t.captured ? 1 : 0);
            ASSERT_EQ(scripts.hits, t.captured ? 1 : 0);
            if (t.captured) {
                EXPECT_EQ(scripts.registers[0].bc, 8);
                EXPECT_EQ(scripts.registers[0].de, 0x4000);
                EXPECT_EQ(scripts.registers[0].hl, 0x4003);
            }
            // Bit 7 is set while a capture sequence runs. The watchdog clears it, and the block
            // scan does not start while it is set.
            EXPECT_EQ(m.peek(guest::state_flags_e) & 0x80, t.captured ? 0x80 : 0);
            EXPECT_EQ(m.peek(guest::capture_count), t.captured ? 1 : 0);
        });
    }
}

TEST(GuestCapture, WhatCanBeCaptured) {
    struct Case {
        const char* name;
        int slot;
        uint8_t flags_a, flags_b, flags_c, kind, record_flags, state_flags_b;
        // marked is bit 0 of obj_flags_b; scripts says whether the capture scripts were started.
        // An object can be marked without them.
        bool marked, scripts;
    };
    // An ordinary object needs bit 1 of its record's flags, and FDh is all the bits but that one.
    // For items the kind decides instead: 1 and 0Bh are taken without the flag, while 5, 8 and 0Ah
    // are refused with it. Bit 1 of obj_flags_b, or bit 1 or 5 of obj_flags_c, keeps the object's
    // own scripts. Slot 13 is left out although slot 15 is not, and bit 2 of state_flags_b stops
    // the capturing.
    const Case cases[] = {
        {"capturable", 1, 0x00, 0x80, 0x00, 0, 0x02, 0x10, true, true},
        {"not capturable", 1, 0x00, 0x80, 0x00, 0, 0xFD, 0x10, false, false},
        {"item of kind 1 without the flag", 1, 0x40, 0x80, 0x00, 0x01, 0x00, 0x10, true, true},
        {"item of kind 5", 1, 0x40, 0x80, 0x00, 0x05, 0x02, 0x10, false, false},
        {"item of kind 8", 1, 0x40, 0x80, 0x00, 0x08, 0x02, 0x10, false, false},
        {"item of kind 0Ah", 1, 0x40, 0x80, 0x00, 0x0A, 0x02, 0x10, false, false},
        {"item of kind 0Bh", 1, 0x40, 0x80, 0x00, 0x0B, 0x00, 0x10, true, true},
        {"kept scripts: obj_flags_b bit 1", 1, 0x00, 0x82, 0x00, 0, 0x02, 0x10, true, false},
        {"kept scripts: held", 1, 0x00, 0x80, 0x02, 0, 0x02, 0x10, true, false},
        {"kept scripts: edge handler", 1, 0x00, 0x80, 0x20, 0, 0x02, 0x10, true, false},
        {"no contact tests", 1, 0x04, 0x80, 0x00, 0, 0x02, 0x10, false, false},
        {"off screen", 1, 0x00, 0x00, 0x00, 0, 0x02, 0x10, false, false},
        {"slot 15", 15, 0x00, 0x80, 0x00, 0, 0x02, 0x10, true, true},
        {"slot 13 (a shot)", 13, 0x00, 0x80, 0x00, 0, 0x02, 0x10, false, false},
        {"not capturing", 1, 0x00, 0x80, 0x00, 0, 0x02, 0x00, false, false},
        {"releasing", 1, 0x00, 0x80, 0x00, 0, 0x02, 0x14, false, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x60, 0x50);
            m.poke(guest::state_flags_b, t.state_flags_b);
            Record r;
            // The kind goes into the damage field, which items use for it.
            r.damage = t.kind;
            r.flags = t.record_flags;
            place(m, t.slot, 0x70, 0x50, r);
            m.poke(static_cast<uint16_t>(guest::obj_flags_a + t.slot), t.flags_a);
            m.poke(static_cast<uint16_t>(guest::obj_flags_b + t.slot), t.flags_b);
            m.poke(static_cast<uint16_t>(guest::obj_flags_c + t.slot), t.flags_c);
            GuestMachine::Watch& scripts = watch_calls(m, kStartScripts);
            ASSERT_TRUE(m.call_stepped(kCapturePass));
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_b + t.slot)) & 0x01, t.marked ? 1 : 0);
            EXPECT_EQ(scripts.hits, t.scripts ? 1 : 0);
            // The count and the sequence bit follow the started scripts, not the mark: an object
            // that keeps its own scripts is marked but adds nothing to either.
            EXPECT_EQ(m.peek(guest::capture_count), t.scripts ? 1 : 0);
            EXPECT_EQ(m.peek(guest::state_flags_e) & 0x80, t.scripts ? 0x80 : 0);
        });
    }
}

TEST(GuestCapture, EveryCaptureOfAFrameCounts) {
    run_both([](GuestMachine& m) {
        prepare(m, 0x60, 0x50);
        m.poke(guest::state_flags_b, 0x10);
        m.poke(guest::capture_count, 1);
        Record r;
        r.flags = 0x02;
        // All three stand at the same place inside the zone. The pass takes each of them in slot
        // order and does not stop at the first, so the count goes from 1 to 4.
        for (int slot : {2, 9, 15}) place(m, slot, 0x68, 0x52, r);
        GuestMachine::Watch& scripts = watch_calls(m, kStartScripts);
        ASSERT_TRUE(m.call_stepped(kCapturePass));
        ASSERT_EQ(scripts.hits, 3);
        EXPECT_EQ(scripts.registers[0].bc, 2);
        EXPECT_EQ(scripts.registers[1].bc, 9);
        EXPECT_EQ(scripts.registers[2].bc, 15);
        EXPECT_EQ(m.peek(guest::capture_count), 4);
    });
}

TEST(GuestCapture, WatchdogEndsASequenceWithoutCapturedObjectsAfterTenFrames) {
    struct Case {
        const char* name;
        int frames;
        int in_flight_frame;  // the frame in which a slot runs the captured-object handler (0: none)
        uint8_t flags_e, idle, count;
    };
    // Each call without a captured object in flight adds one idle frame, and the tenth clears the
    // sequence bit, the idle count and the capture count. One in flight in frame 9 sets the idle
    // count back to 0, so frame 10 leaves it at 1 and the sequence goes on.
    const Case cases[] = {
        {"nine idle frames", 9, 0, 0x80, 9, 3},
        {"ten idle frames", 10, 0, 0x00, 0, 0},
        {"a captured object in frame 9", 10, 9, 0x80, 1, 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m);
            m.poke(guest::state_flags_e, 0x80);
            m.poke(guest::capture_count, 3);
            place(m, 4, 0x90, 0x90);
            set_handler(m, 4, 0x4019);  // not the captured-object handler
            place(m, 6, 0x90, 0x90);
            m.poke(guest::obj_state + 6, 0);
            set_handler(m, 6, 0x401A);  // free slots do not count
            for (int frame = 1; frame <= t.frames; ++frame) {
                // The handler is set again in each frame, so slot 4 counts as captured in the
                // chosen frame only and is an ordinary object before and after it.
                set_handler(m, 4, frame == t.in_flight_frame ? 0x401A : 0x4019);
                ASSERT_TRUE(m.call(0x489B));
            }
            EXPECT_EQ(m.peek(guest::state_flags_e), t.flags_e);
            EXPECT_EQ(m.peek(guest::capture_idle_frames), t.idle);
            EXPECT_EQ(m.peek(guest::capture_count), t.count);
        });
    }
    // Without a running sequence the watchdog clears a left-over idle count, so the next sequence
    // gets its full ten frames.
    run_both([](GuestMachine& m) {
        prepare(m);
        m.poke(guest::capture_idle_frames, 7);
        ASSERT_TRUE(m.call(0x489B));
        EXPECT_EQ(m.peek(guest::capture_idle_frames), 0);
    });
}

// ---- Block capture ----


struct BlockCase {
    const char* name;
    bool left;
    // Cells in a map row. It is both the step from one row to the next and the right-hand limit of
    // the scan.
    uint8_t width;
    uint8_t actor_x;
    std::vector<std::pair<int, uint8_t>> cells;  // column, attribute (row 2); code = 10h + column
    int taken_column;                            // -1: none
    // The code left in the map and the tile drawn in its place: 00h and 7Fh for attribute 4, 03h
    // and 7Ch for attribute 5.
    uint8_t code_after, tile;
    // The view: scroll registers (their low nibbles count), the origin's column (its row is 1), the actor's y.
    uint8_t scroll_x = 0x20, scroll_y = 0x30, origin_column = 1, actor_y = 0x38;
};

TEST(GuestCapture, BlockBesideTheActor) {
    // With x = 28h and no fine scroll, (28h - 8) / 16 = 2 is the actor's column. Facing right, the
    // scan covers that column and the next two, 2 to 4, within the map's width. Facing left it
    // begins one column further on and never takes column 0. A cell with another attribute, such
    // as 2, is passed over and the scan goes on. In the map of width 4, column 4 would be the
    // first cell of the next row.
    const BlockCase cases[] = {
        {"first cell, attribute 4", false, 20, 0x28, {{2, 0x04}}, 2, 0x00, 0x7F},
        {"second cell, attribute 5", false, 20, 0x28, {{2, 0x02}, {3, 0x05}}, 3, 0x03, 0x7C},
        {"third cell", false, 20, 0x28, {{4, 0x04}}, 4, 0x00, 0x7F},
        {"fourth cell is out of reach", false, 20, 0x28, {{5, 0x04}}, -1, 0, 0},
        {"map edge on the right", false, 4, 0x28, {{4, 0x04}}, -1, 0, 0},
        {"left: the actor's column is skipped", true, 20, 0x28, {{2, 0x04}, {1, 0x05}}, 1, 0x03, 0x7C},
        {"left at column 1: nothing", true, 20, 0x18, {{1, 0x04}, {0, 0x04}}, -1, 0, 0},
        {"left stops before column 0", true, 20, 0x28, {{0, 0x04}}, -1, 0, 0},
        {"left: the second cell", true, 20, 0x38, {{2, 0x02}, {1, 0x05}}, 1, 0x03, 0x7C},
        // 0Fh + 19h - 8 = 20h: the scan starts at column 2 and reaches column 4.
        {"fine x scroll moves the start", false, 20, 0x19, {{4, 0x04}}, 4, 0x00, 0x7F, 0x2F},
        // 0Fh + 21h - 10h = 20h: row 2.
        {"fine y scroll moves the row", false, 20, 0x28, {{2, 0x04}}, 2, 0x00, 0x7F, 0x20, 0x3F, 1, 0x21},
        // Column 3 - 1 + 0 of the view: the start is column 2.
        {"the view origin's column", false, 20, 0x08, {{4, 0x04}}, 4, 0x00, 0x7F, 0x20, 0x30, 3},
    };
    for (const BlockCase& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, t.actor_x, t.actor_y);  // view origin (1, 1), no scroll: row (38h - 10h) / 16 = 2
            m.poke(guest::view_origin, {t.origin_column, 1});
            m.poke(guest::scroll_x, t.scroll_x);
            m.poke(guest::scroll_y, t.scroll_y);
            m.poke(guest::map_width, t.width);
            m.poke(guest::state_flags_c, t.left ? 0x20 : 0x00);
            for (const auto& [column, attribute] : t.cells) {
                // Each column gets a code of its own, 12h for column 2, because the attribute is
                // looked up by code and a shared code would give all the cells the same one.
                const auto code = static_cast<uint8_t>(0x10 + column);
                m.poke(static_cast<uint16_t>(guest::map_buffer + 2 * t.width + column), code);
                m.poke(static_cast<uint16_t>(guest::cell_attr_table + code), attribute);
            }
            GuestMachine::Watch& create = watch_calls(m, kCreateCaptured);
            GuestMachine::Watch& redraw = watch_calls(m, 0x3076);
            // Enters the block scan directly, so the conditions that the capture pass sets before
            // it play no part here.
            ASSERT_TRUE(m.call_stepped(0x48EA));
            const bool taken = t.taken_column >= 0;
            ASSERT_EQ(create.hits, taken ? 1 : 0);
            ASSERT_EQ(redraw.hits, taken ? 1 : 0);
            EXPECT_EQ(m.peek(guest::capture_count), taken ? 1 : 0);
            EXPECT_EQ(m.peek(guest::state_flags_e) & 0x80, taken ? 0x80 : 0);
            for (const auto& [column, attribute] : t.cells) {
                const uint8_t code = m.peek(static_cast<uint16_t>(guest::map_buffer + 2 * t.width + column));
                // Only the taken cell may change; the others must still hold 10h plus their
                // column.
                EXPECT_EQ(code, column == t.taken_column ? t.code_after : 0x10 + column) << column;
            }
            // Nothing was created or redrawn, so the watches hold no registers to look at. This
            // leaves the scenario for the current machine only.
            if (!taken) return;
            EXPECT_EQ(create.registers[0].hl, 0x41A2);
            // D carries the column and E the row, so column 3 of row 2 is 0302h. The redraw takes
            // the same pair.
            EXPECT_EQ(create.registers[0].de, (t.taken_column << 8) | 2);
            EXPECT_EQ(redraw.registers[0].de, (t.taken_column << 8) | 2);
            EXPECT_EQ(redraw.registers[0].bc & 0xFF, t.tile);
            EXPECT_EQ(m.peek(guest::obj_flags_b + 15) & 0x01, 1);
        });
    }
}

TEST(GuestCapture, BlockWithSlot15BusyMarksTheMapEcho) {
    run_both([](GuestMachine& m) {
        prepare(m, 0x28, 0x38);
        m.poke(guest::view_origin, {1, 1});
        m.poke(guest::map_width, 20);
        // Row 2 of a map 20 cells wide starts at offset 40, so this is column 2, the actor's own
        // cell and the first one scanned.
        m.poke(static_cast<uint16_t>(guest::map_buffer + 40 + 2), 0x12);
        m.poke(guest::cell_attr_table + 0x12, 0x04);
        place(m, 15, 0x90, 0x90);
        m.poke(guest::obj_flags_b + 15, 0x80);
        m.poke(guest::map_buffer + 176, 0x40);
        ASSERT_TRUE(m.call(0x48EA));
        // With slot 15 occupied, the captured mark (bit 0) shows up at map_buffer + 176, turning
        // 40h into 41h, and slot 15 keeps its flags. The block is still removed from the map and
        // counted.
        EXPECT_EQ(m.peek(guest::map_buffer + 176), 0x41);
        EXPECT_EQ(m.peek(guest::obj_flags_b + 15), 0x80);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::map_buffer + 40 + 2)), 0x00);
        EXPECT_EQ(m.peek(guest::capture_count), 1);
        EXPECT_EQ(m.peek(guest::state_flags_e) & 0x80, 0x80);
    });
}

TEST(GuestCapture, NoBlockWhileASequenceRuns) {
    run_both([](GuestMachine& m) {
        prepare(m, 0x28, 0x38);
        m.poke(guest::view_origin, {1, 1});
        m.poke(guest::map_width, 20);
        m.poke(static_cast<uint16_t>(guest::map_buffer + 40 + 2), 0x12);
        m.poke(guest::cell_attr_table + 0x12, 0x04);
        m.poke(guest::state_flags_b, 0x10);
        // The block is one that the scan would take, as in the tests above; the running sequence
        // alone must hold it back. The particles are still stepped in the same pass.
        m.poke(guest::state_flags_e, 0x80);
        place(m, 5, 0x90, 0x90);
        set_handler(m, 5, 0x401A);  // keeps the watchdog quiet
        GuestMachine::Watch& block = m.watch(0x48EA, 5);
        GuestMachine::Watch& particles = m.watch(0x4993, 5);
        ASSERT_TRUE(m.call_stepped(kCapturePass));
        EXPECT_EQ(block.hits, 0);
        EXPECT_EQ(particles.hits, 1);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::map_buffer + 40 + 2)), 0x12);
    });
}

// ---- Capture particles ----

TEST(GuestParticles, StepPullsDampsAndDraws) {
    struct Case {
        const char* name;
        uint16_t offset, speed, vertical;
        bool drawn;
        uint16_t offset_after, speed_after, vertical_after;
    };
    // The distance is tested first: a whole part under 10 on either side clears the offset and
    // leaves speed and vertical alone. Otherwise 003Ch is added to the speed towards the actor,
    // and the new speed to the offset. The vertical offset then shrinks by its whole part shifted
    // right by n, where n is the new distance in pixels divided by 16, plus 2. For 0A00h: 09C4h, 9
    // / 16 + 2 = 2, and 1000h - 0400h = 0C00h.
    const Case cases[] = {
        // 0A00h + FFC4h = 09C4h: n = 2; vertical 1000h + (F000h >> 2 = FC00h).
        {"10 ahead is drawn", 0x0A00, 0x0000, 0x1000, true, 0x09C4, 0xFFC4, 0x0C00},
        {"9 ahead vanishes", 0x09FF, 0x1234, 0x1000, false, 0x0000, 0x1234, 0x1000},
        {"9 behind vanishes", 0xF700, 0x1234, 0x1000, false, 0x0000, 0x1234, 0x1000},
        // D000h + 003Ch: |D0h| = 30h, n = 5; vertical 0800h + (F800h >> 5 = FFC0h).
        {"48 behind, pulled right", 0xD000, 0x0000, 0x0800, true, 0xD03C, 0x003C, 0x07C0},
        // 8000h counts as 128 away: 803Ch, n = 10; vertical 4000h + (C000h >> 10 = FFF0h).
        {"80h is far, shift 10", 0x8000, 0x0000, 0x4000, true, 0x803C, 0x003C, 0x3FF0},
        // An upward offset shrinks toward 0 too: 20C4h gives n = 4, FD10h + (0300h >> 4 = 0030h).
        {"above the actor", 0x2000, 0x0100, 0xFD10, true, 0x20C4, 0x00C4, 0xFD40},
        // 4FC4h: 4Fh ahead is not mirrored, n = 6; vertical 4000h + (C000h >> 6 = FF00h).
        {"79 ahead, shift 6", 0x5000, 0x0000, 0x4000, true, 0x4FC4, 0xFFC4, 0x3F00},
        // B03Ch: |B0h| = 50h, n = 7; vertical 4000h + (C000h >> 7 = FF80h).
        {"80 behind, shift 7", 0xB000, 0x0000, 0x4000, true, 0xB03C, 0x003C, 0x3F80},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x50, 0x60);
            // The group holds three words of horizontal offset, three of speed and three of
            // vertical offset, so particle 1 has its own at +2, +8 and +14. BC is twice the
            // particle's number.
            poke16(m, guest::capture_effect_group + 2, t.offset);  // particle 1
            poke16(m, guest::capture_effect_group + 8, t.speed);
            poke16(m, guest::capture_effect_group + 14, t.vertical);
            GuestMachine::Watch& draw = watch_calls(m, kComposer);
            m.set_bc(2);
            ASSERT_TRUE(m.call_stepped(0x49FB));
            EXPECT_EQ(m.peek16(guest::capture_effect_group + 2), t.offset_after);
            EXPECT_EQ(m.peek16(guest::capture_effect_group + 8), t.speed_after);
            EXPECT_EQ(m.peek16(guest::capture_effect_group + 14), t.vertical_after);
            ASSERT_EQ(draw.hits, t.drawn ? 1 : 0);
            if (!t.drawn) return;
            // Only the whole parts move the picture, and the sum is a byte, so a negative offset
            // works by wrapping: 50h + D0h = 20h, which is 48 to the left.
            const auto x = static_cast<uint8_t>(0x50 + (t.offset_after >> 8));
            const auto y = static_cast<uint8_t>(0x60 + (t.vertical_after >> 8) - 1);
            EXPECT_EQ(draw.registers[0].bc, x << 8 | y);
            EXPECT_EQ(draw.registers[0].hl, 0x5C19);
            EXPECT_EQ(draw.registers[0].a, 0);
        });
    }
}

TEST(GuestParticles, StartTakesARandomRecordMirroredWhenFacingLeft) {
    struct Case {
        const char* name;
        bool left;
        uint8_t rng[3];  // rng_state before; the random byte is s0 + s1 + s2 with the carries (carry in clear)
        int record;      // the record of particle_start_table the byte's bits 1-4 pick
    };
    // Bits 1-4 are the byte halved and cut to four bits: 1Ch gives 14 and E1h gives 0. In the
    // carry case 80h + 90h leaves 10h with a carry, and adding 0Dh and the carry makes 1Eh, record
    // 15.
    const Case cases[] = {
        {"byte 02h", false, {0x00, 0x00, 0x02}, 1},
        {"byte 02h, facing left", true, {0x00, 0x00, 0x02}, 1},
        {"byte 1Ch", false, {0x10, 0x0C, 0x00}, 14},
        {"byte 1Eh, with the first sum's carry", true, {0x80, 0x90, 0x0D}, 15},
        {"byte E1h: bits 1-4 only", false, {0x70, 0x70, 0x01}, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x50, 0x60);
            m.poke(guest::state_flags_c, t.left ? 0x20 : 0x00);
            m.poke(guest::rng_state, {t.rng[0], t.rng[1], t.rng[2]});
            poke16(m, guest::capture_effect_group + 4, 0x0000);
            // Old values in the speed and in the low byte of the vertical offset show what a start
            // writes: the speed is cleared, while 77h stays because only the whole part is set.
            poke16(m, guest::capture_effect_group + 10, 0x5555);
            poke16(m, guest::capture_effect_group + 16, 0x0077);
            m.set_bc(4);
            m.set_flags(0x00);
            ASSERT_TRUE(m.call_stepped(0x49AE));
            const auto record = static_cast<uint16_t>(guest::particle_start_table + 2 * t.record);
            // The expected distances are read from the image's own table, so the test checks the
            // choice and the mirroring without fixing the table's contents.
            const uint8_t ahead = m.peek(record);
            const auto whole = static_cast<uint8_t>(t.left ? -ahead : ahead);
            EXPECT_EQ(m.peek16(guest::capture_effect_group + 4), whole << 8) << "the horizontal start offset";
            EXPECT_EQ(m.peek16(guest::capture_effect_group + 10), 0x0000) << "the speed";
            EXPECT_EQ(m.peek16(guest::capture_effect_group + 16),
                      m.peek(static_cast<uint16_t>(record + 1)) << 8 | 0x77) << "the vertical start offset";
            EXPECT_EQ(m.bc(), 4);
        });
    }
}

TEST(GuestParticles, UpdateRestartsOnlyFreeParticles) {
    struct Case {
        const char* name;
        uint16_t offsets[3];
        std::vector<uint16_t> started;  // the particles' C
        uint16_t speed1_after, offset2_after;
    };
    // An offset word of 0 means a free particle. In the first case particle 2, 5 ahead, vanishes
    // in its step and is not started again in the same update. In the second, the started particle
    // is stepped at once, so its cleared speed is already FFC4h, and particle 2 moves from 2010h
    // to 1FD4h.
    const Case cases[] = {
        // Particle 1 in flight is only stepped: 0010h - 003Ch, its speed not reset by a start; 2 vanishes.
        {"the first free", {0x0000, 0x2000, 0x0500}, {0}, 0xFFD4, 0x0000},
        // Each particle's own word: the middle one free between two whose other bytes are not 0.
        {"the middle one free", {0x2000, 0x0000, 0x2010}, {2}, 0xFFC4, 0x1FD4},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x50, 0x60);
            m.poke(guest::state_flags_b, 0x10);
            for (int i = 0; i < 3; ++i) poke16(m, static_cast<uint16_t>(guest::capture_effect_group + 2 * i), t.offsets[i]);
            poke16(m, guest::capture_effect_group + 6, 0x0000);
            poke16(m, guest::capture_effect_group + 8, 0x0010);
            poke16(m, guest::capture_effect_group + 10, 0x0000);
            GuestMachine::Watch& start = watch_calls(m, 0x49AE);
            GuestMachine::Watch& step = watch_calls(m, 0x49FB);
            ASSERT_TRUE(m.call_stepped(guest::capture_particles_step));
            std::vector<uint16_t> started;
            for (const auto& r : start.registers) started.push_back(r.bc);
            EXPECT_EQ(started, t.started) << "the particles started";
            // All three are stepped in each update, those just started included, with BC counting
            // 0, 2, 4.
            ASSERT_EQ(step.hits, 3);
            EXPECT_EQ(step.registers[0].bc, 0);
            EXPECT_EQ(step.registers[1].bc, 2);
            EXPECT_EQ(step.registers[2].bc, 4);
            EXPECT_EQ(m.peek16(guest::capture_effect_group + 8), t.speed1_after) << "particle 1's speed";
            EXPECT_EQ(m.peek16(guest::capture_effect_group + 4), t.offset2_after) << "particle 2's offset";
        });
    }
}

// ---- Shot placement ----

TEST(GuestShotPlacement, AheadAndAboveTheActorInMapPixels) {
    struct Case {
        const char* name;
        bool left;
        uint8_t x, y, column, row, scroll_x, scroll_y;
        uint16_t map_x, map_y;
    };
    // The shot goes 10 ahead of the actor and 5 above. To that are added the fine scroll and 16
    // times the view origin less one. First case: 50h + 0Ah + 7 + 20h = 81h and 20h - 5 + 3 + 10h
    // = 2Eh. The offset from the actor wraps as a byte, so 05h - 0Ah facing left is 00FBh without
    // a borrow. An origin of 0 becomes FFh, or 0FF0h in pixels, and 10h more makes 1000h. In the
    // last case 03h - 5 = FEh, and FEh + 0Fh + 0200h = 030Dh.
    const Case cases[] = {
        {"right", false, 0x50, 0x20, 3, 2, 0x27, 0x13, 0x0081, 0x002E},
        {"left wraps past 0", true, 0x05, 0x20, 1, 1, 0x00, 0x00, 0x00FB, 0x001B},
        {"origin 0 carries into the high byte", false, 0x06, 0x15, 0, 0, 0x30, 0x00, 0x1000, 0x1000},
        {"y above the view wraps", false, 0x30, 0x03, 0x12, 0x21, 0x0F, 0x0F, 0x0159, 0x030D},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, t.x, t.y);
            m.poke(guest::state_flags_c, t.left ? 0x20 : 0x00);
            m.poke(guest::view_origin, {t.column, t.row});
            m.poke(guest::scroll_x, t.scroll_x);
            m.poke(guest::scroll_y, t.scroll_y);
            // The fraction bytes 9Ah and 3Ch must survive, since only the pixel part is set. The
            // FFFFh pixels make sure that both bytes of the new position are really written.
            poke_position(m, guest::obj_map_x, 13, 0x9A, 0xFFFF);
            poke_position(m, guest::obj_map_y, 13, 0x3C, 0xFFFF);
            m.poke(guest::obj_flags_b + 13, 0x41);
            m.set_bc(13);
            ASSERT_TRUE(m.call(0x4A5F));
            EXPECT_EQ(pixel_at(m, guest::obj_map_x, 13), t.map_x);
            EXPECT_EQ(pixel_at(m, guest::obj_map_y, 13), t.map_y);
            EXPECT_EQ(m.peek(record_at(guest::obj_map_x, 13)), 0x9A);
            EXPECT_EQ(m.peek(record_at(guest::obj_map_y, 13)), 0x3C);
            // 41h becomes 45h: bit 2 is added and the flags already set are kept.
            EXPECT_EQ(m.peek(guest::obj_flags_b + 13), 0x45);
            EXPECT_EQ(m.bc(), 13);
        });
    }
}

}  // namespace
}  // namespace guest_test
