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

constexpr uint8_t kRight = 0x10;

// The actor's column in the room: the view's top-left cell (from 1), the fine scroll and the probe point.
int actor_column(GuestMachine& m) {
    return (16 * (m.peek(guest::view_origin) - 1) + (m.peek(guest::scroll_x) & 15) + m.peek(guest::probe_point)) / 16;
}

// Level 4 starts at the west end of the tower's corridor (room 0, column 4); the hub with the doors to the
// areas is the corridor's east end (columns 50-59). After the scripted entry (the exit sequence's list of room
// 0, a minute of frames), walking right gets the actor there.
TEST(GuestTower, TheCorridorLeadsIntoTheHub) {
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.play_to(0x40E4, 6));
        m.poke(guest::level_index, 4);
        ASSERT_TRUE(m.play_to(0x01E6, -1));
        ASSERT_EQ(actor_column(m), 4);
        press(kRight);
        m.run_frames(1000);
        press(0);
        EXPECT_EQ(m.peek(guest::room_index), 0);
        EXPECT_GE(actor_column(m), 53);  // at the first area's door or beyond
    });
}

}  // namespace
}  // namespace guest_test
