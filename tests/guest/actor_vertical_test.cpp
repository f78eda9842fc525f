// The controlled actor's vertical movement part (0426) and the jump's start, in both execution forms: the
// fraction accumulator, the whole pixels of the frame in state_flags_a bits 0-2 and the direction in
// frame_flags bits 2 (up) and 3 (down); the bits around them stay.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

TEST(GuestActorVertical, MoveGivesThePixelsAndTheDirection) {
    struct Case {
        const char* what;
        uint8_t speed_high, speed_low, subpixel, frame_flags, flags_a;
        uint8_t frame_flags_after, flags_a_after, subpixel_after;
    };
    const Case cases[] = {
        {"FE.00h: a pixel up", 0xFE, 0x00, 0x20, 0x08, 0x4D, 0x04, 0x49, 0x20},
        {"01.40h with the fraction's carry: 2 pixels down", 0x01, 0x40, 0xF0, 0x04, 0x4D, 0x08, 0x4A, 0x30},
        {"00.40h: no whole pixel, no direction", 0x00, 0x40, 0x10, 0x0C, 0x4D, 0x00, 0x4D, 0x50},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            m.poke(guest::actor_speed_y, {t.speed_high, t.speed_low});
            m.poke(guest::actor_subpixel_y, t.subpixel);
            m.poke(guest::frame_flags, t.frame_flags);
            m.poke(guest::state_flags_a, t.flags_a);
            m.ctx()->pc = guest::actor_vertical_move;
            ASSERT_TRUE(m.run_to(guest::actor_frame_tail, 1, 10000));
            EXPECT_EQ(m.peek(guest::frame_flags), t.frame_flags_after) << "frame_flags";
            EXPECT_EQ(m.peek(guest::state_flags_a), t.flags_a_after) << "state_flags_a";
            EXPECT_EQ(m.peek(guest::actor_subpixel_y), t.subpixel_after) << "the fraction";
        });
    }
}

TEST(GuestActorVertical, JumpStartClearsStateFlagsCBits2And3Only) {
    run_both([&](GuestMachine& m) {
        m.poke(guest::state_flags_c, 0xFF);
        ASSERT_TRUE(m.call(guest::actor_jump_start));
        EXPECT_EQ(m.peek(guest::state_flags_c), 0xF3);
    });
}

}  // namespace
}  // namespace guest_test
