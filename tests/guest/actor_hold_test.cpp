// The hold a capture leaves on the controlled actor, in whole frames of the main loop, in both execution forms.
// Every captured object's arrival sets state_flags_b bit 3 (holding) and restarts slot 0's scripts with the
// holding appearance; an item taken by capture also sets state_flags_d bit 4 when the sequence ends. Bit 4
// blocks the Left and Right stages (the actor could only walk the way it faced) and bit 3 the next capture and
// the float: the actor's scripts must end the hold, as no code does.
#include <gtest/gtest.h>

#include "object_world.h"

namespace guest_test {
namespace {


void press(uint8_t buttons) {
    g_joypad_buttons = static_cast<uint8_t>(~buttons & 0x0F);
    g_joypad_dpad = static_cast<uint8_t>(~(buttons >> 4) & 0x0F);
}

// The actor's x in the room, in pixels.
int actor_x(GuestMachine& m) {
    return 16 * (m.peek(guest::view_origin) - 1) + (m.peek(guest::scroll_x) & 15) + m.peek(guest::probe_point);
}

// Holds `buttons` for `frames` frames, then lets go until the actor has stopped; the change of the actor's x.
int walk(GuestMachine& m, uint8_t buttons, int frames) {
    const int before = actor_x(m);
    press(buttons);
    m.run_frames(frames);
    press(0x00);
    m.run_frames(40);
    return actor_x(m) - before;
}

TEST(GuestActorHold, TheHoldACaptureLeavesEnds) {
    struct Case {
        const char* name;
        uint8_t flags_d;  // what the end of the capture sequence sets
    };
    const Case cases[] = {{"a creature captured", 0x02}, {"an item taken by capture", 0x12}};
    for (const Case& c : cases) {
        for (const uint8_t facing : {uint8_t{0x20}, uint8_t{0x10}}) {  // facing left, facing right
            SCOPED_TRACE(std::string(c.name) + (facing == 0x20 ? ", facing left" : ", facing right"));
            run_both([&](GuestMachine& m) {
                press(0x00);
                ASSERT_TRUE(m.start_game());
                m.run_frames(30);
                ASSERT_NE(walk(m, facing, 6), 0) << "the actor walks before the capture";
                ASSERT_TRUE(m.peek(guest::state_flags_a) & 0x40) << "the actor stands";
                // The last arrival of a capture sequence: holding, the forced restart of slot 0's scripts, B
                // reported on its first frame only (and, for an item, the mark that blocks the turns).
                m.poke(guest::state_flags_b, static_cast<uint8_t>(m.peek(guest::state_flags_b) | 0x08));
                m.poke(guest::state_flags_e, static_cast<uint8_t>(m.peek(guest::state_flags_e) | 0x40));
                m.poke(guest::state_flags_d, static_cast<uint8_t>(m.peek(guest::state_flags_d) | c.flags_d));
                m.run_frames(60);
                EXPECT_EQ(m.peek(guest::state_flags_b) & 0x08, 0) << "the hold never ends";
                EXPECT_EQ(m.peek(guest::state_flags_d) & 0x10, 0) << "the turns stay blocked";
                // Both ways, the one the actor faced and the other (a blocked turn leaves the direction of
                // motion as it was: the actor then only slows and shuffles).
                EXPECT_LT(walk(m, 0x20, 14), -8) << "the actor does not walk left";
                EXPECT_GT(walk(m, 0x10, 14), 8) << "the actor does not walk right";
                // B starts a capture again.
                press(0x02);
                m.run_frames(2);
                EXPECT_TRUE(m.peek(guest::state_flags_b) & 0x10) << "B starts no capture";
                press(0x00);
            });
        }
    }
}

// With actor_mode 4 (left by a door taken while floating or holding, until an impact ends it) the hold is the
// one B spits from: the spit sets state_flags_b bit 2 beside bit 3, and the spitting pose must end both, or B
// and Up stay dead.
TEST(GuestActorHold, TheSpitEndsTheHold) {
    run_both([&](GuestMachine& m) {
        press(0x00);
        ASSERT_TRUE(m.start_game());
        m.run_frames(30);
        m.poke(guest::actor_action, 4);
        m.poke(guest::state_flags_b, static_cast<uint8_t>(m.peek(guest::state_flags_b) | 0x08));
        m.poke(guest::state_flags_e, static_cast<uint8_t>(m.peek(guest::state_flags_e) | 0x40));
        m.run_frames(30);
        ASSERT_EQ(m.peek(guest::state_flags_b) & 0x08, 0x08) << "this hold waits for B";
        press(0x02);
        m.run_frames(2);
        press(0x00);
        ASSERT_EQ(m.peek(guest::state_flags_b) & 0x04, 0x04) << "B spits nothing";
        m.run_frames(40);
        EXPECT_EQ(m.peek(guest::state_flags_b) & 0x0C, 0) << "the spit does not end the hold";
        press(0x02);
        m.run_frames(2);
        EXPECT_TRUE(m.peek(guest::state_flags_b) & 0x10) << "B starts no capture";
        press(0x00);
    });
}

}  // namespace
}  // namespace guest_test
