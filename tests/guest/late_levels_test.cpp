// The last two levels on the game's own data set, played from their start in both execution forms: what the
// actor must be able to reach for the level to be finished.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

// Active-low nibbles for the bus from a guest button byte (bit 7 Down .. bit 4 Right, bit 3 Start .. bit 0 A).
void press(uint8_t buttons) {
    g_joypad_buttons = static_cast<uint8_t>(~buttons & 0x0F);
    g_joypad_dpad = static_cast<uint8_t>(~(buttons >> 4) & 0x0F);
}

constexpr uint8_t kA = 0x01, kRight = 0x10, kUp = 0x40;

// The actor's place in the room in pixels: the view's top-left cell (from 1), the fine scroll and the probe
// point, whose y is the feet's.
int actor_x(GuestMachine& m) { return 16 * (m.peek(0xD051) - 1) + (m.peek(0xD053) & 15) + m.peek(0xD05C); }
int actor_feet(GuestMachine& m) { return 16 * (m.peek(0xD052) - 1) + (m.peek(0xD055) & 15) + m.peek(0xD05D); }
int actor_column(GuestMachine& m) { return actor_x(m) / 16; }
bool standing(GuestMachine& m) { return !(m.peek(0xFF8D) & 0x80) && m.peek(0xD078) == 0 && m.peek(0xD079) == 0; }

// Level 4 starts at the west end of the tower's corridor (room 0, column 4); the hub with the doors to the
// areas is the corridor's east end (columns 50-59). After the scripted entry (the exit sequence's list of room
// 0, a minute of frames), walking right gets the actor there.
TEST(GuestTower, TheCorridorLeadsIntoTheHub) {
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.play_to(0x40E4, 6));
        m.poke(0xD03B, 4);
        ASSERT_TRUE(m.play_to(0x01E6, -1));
        ASSERT_EQ(actor_column(m), 4);
        press(kRight);
        m.run_frames(1000);
        press(0);
        EXPECT_EQ(m.peek(0xD03E), 0);
        EXPECT_GE(actor_column(m), 53);  // at the first area's door or beyond
    });
}

// The last area (level 4, room 5) is finished by its door item, which lies on a ledge three cells above the
// floor, higher than a jump rises: a step below the ledge leads up to it. With the four areas marked before
// the level starts, the hub lets the actor in; there it walks right, jumps onto the step and then onto the
// ledge, and walks on until the item's touch sets off the exit (state_flags_e bit 2).
TEST(GuestTower, TheLastAreasDoorItemIsReachedFromTheFloor) {
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.play_to(0x40E4, 6));
        m.poke(0xD03B, 4);
        m.poke(0xD044, {1, 1, 1, 1});  // areas 1-4 entered: the hub's set-up clears the last area's mark
        ASSERT_TRUE(m.play_to(0x01E6, -1));
        ASSERT_EQ(m.peek(0xD048), 0);
        // Into the hub, up through the door at column 50.
        int frames = 0;
        for (; frames < 1200 && m.peek(0xD03E) == 0; ++frames) {
            press(actor_column(m) < 50 ? kRight : kUp);
            m.run_frames(1);
        }
        ASSERT_EQ(m.peek(0xD03E), 5);
        // Up the step (its top at y 80) and the ledge (y 64), each by a jump to the right from where the
        // actor stands, then along the ledge.
        press(0);
        m.run_frames(60);
        const int floor = actor_feet(m);
        int stage = 0;  // 0 walk to column 6, 1 jump onto the step, 2 up to the ledge, 3 walk on
        bool airborne = false;
        int rest = 0, rising = 0;  // frames with the buttons up after a landing, so that A goes down anew
        for (frames = 0; frames < 1200 && !(m.peek(0xFF94) & 0x04); ++frames) {
            if (stage == 0 && actor_column(m) >= 6) stage = 1;
            uint8_t buttons = kRight;
            if (stage == 1 || stage == 2) {
                if (!standing(m)) {
                    airborne = true;
                    ++rising;
                } else if (airborne) {
                    rising = 0;
                    airborne = false;
                    rest = 8;
                    if (actor_feet(m) < floor - 16 * (stage - 1)) ++stage;
                }
                buttons = rest > 0 ? 0 : stage == 2 && rising > 10 ? kRight : kRight | kA;  // a short one up the ledge
                if (rest > 0) --rest;
            }
            press(buttons);
            m.run_frames(1);
        }
        press(0);
        EXPECT_GE(stage, 2) << "the step was not reached";
        EXPECT_TRUE(m.peek(0xFF94) & 0x04) << "the door item was not reached; the actor at (" << actor_x(m) << ", " << actor_feet(m) << ")";
    });
}

}  // namespace
}  // namespace guest_test
