// The impact recoil (state_flags_c bit 7, set by a touchdown or a bump with its kind in bits 0-1) in whole
// frames of the main loop, in both execution forms. The landing script ends it by setting actor_mode 1, which
// the frame tail turns into the end of the recoil. A recoil that starts again in that very frame (running
// into a wall as the last one ends, as on a staircase) selects the same script, which is not restarted then:
// the recoil must still end, or the jump start stays blocked and the actor deaf to the buttons for good.
#include <gtest/gtest.h>

#include "object_world.h"

namespace guest_test {
namespace {

constexpr uint16_t kMotionStep = 0x0917;

void press(uint8_t buttons) {
    g_joypad_buttons = static_cast<uint8_t>(~buttons & 0x0F);
    g_joypad_dpad = static_cast<uint8_t>(~(buttons >> 4) & 0x0F);
}

// Whole frames until the recoil is over; the number of frames, or -1 after `limit`.
int frames_to_recoil_end(GuestMachine& m, int limit) {
    for (int n = 1; n <= limit; ++n) {
        m.run_frames(1);
        if ((m.peek(guest::state_flags_c) & 0x80) == 0) return n;
    }
    return -1;
}

TEST(GuestActorRecoil, EndsAlsoWhenItStartsAgainAsTheLastOneEnds) {
    struct Case {
        const char* name;
        uint8_t kind;  // bits 0-1 as the touchdown (0), the head bump (1) and the wall bumps (2 right, 3 left) set them
    };
    const Case cases[] = {{"touchdown", 0}, {"head bump", 1}, {"bump right", 2}, {"bump left", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_both([&](GuestMachine& m) {
            press(0x00);
            ASSERT_TRUE(m.start_game());
            m.run_frames(30);
            ASSERT_TRUE(m.peek(guest::state_flags_a) & 0x40) << "the actor stands";
            // A recoil: the landing frames end it.
            m.poke(guest::state_flags_c, static_cast<uint8_t>((m.peek(guest::state_flags_c) & 0x70) | 0x80 | c.kind));
            const int first = frames_to_recoil_end(m, 30);
            ASSERT_GT(first, 0) << "the first recoil never ends";
            // Again, and this time the next one starts in the frame this one ends: the script marks the end
            // (mode 1) in one frame's object pass, the frame tail of the next clears the recoil, and that frame's
            // motion step sets it again as a bump would.
            m.poke(guest::state_flags_c, static_cast<uint8_t>((m.peek(guest::state_flags_c) & 0x70) | 0x80 | c.kind));
            int marked = 0;
            while (m.peek(guest::actor_action) != 1 && marked < 30) {
                m.run_frames(1);
                ++marked;
            }
            ASSERT_EQ(m.peek(guest::actor_action), 1) << "no end mark";
            ASSERT_TRUE(m.run_to(kMotionStep));
            ASSERT_EQ(m.peek(guest::state_flags_c) & 0x80, 0) << "the tail ends the recoil before the motion step";
            m.poke(guest::state_flags_c, static_cast<uint8_t>((m.peek(guest::state_flags_c) & 0x70) | 0x80 | c.kind));
            const int second = frames_to_recoil_end(m, 60);
            EXPECT_GT(second, 0) << "the recoil that started as the last one ended never ends";
            // And the buttons act again: A starts a jump.
            press(0x01);
            m.run_frames(3);
            press(0x00);
            EXPECT_TRUE(m.peek(guest::state_flags_a) & 0x80) << "A starts no jump";
        });
    }
}

}  // namespace
}  // namespace guest_test
