// The rising phase's ceiling test in both execution forms: which head point looks at which cell, which
// attributes pass, mark or hurt, the protection that turns a hurt into a bump, the screen's top lines and the
// area without bumps; then the middle test after a marked head. The actor rises 3 pixels a frame from y 51h
// (feet at x + 3 and x + 12 in sprite coordinates), so that its feet reach the top of map row 5 and its head
// points look at row 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_room.h"

namespace guest_test {
namespace {

using namespace actor_room;

constexpr uint16_t kProbeY = guest::probe_point + 1;

TEST(GuestActorCeiling, HeadPointsAttributesAndProtection) {
    struct Case {
        const char* what;
        char left, right, beyond;  // row 3 under the head points, and the cell right of the right one's
        bool stopped;
        uint8_t marked;            // state_flags_d bit 6
        int bumps, hurts;
        uint8_t x = 0x2E;
        uint8_t flags_b = 0x00, fade = 0x00, pixels = 3, probe_y = 0x51, timer_b_low = 0;
        uint8_t view_row = 1;  // with view row 5, probe y 11h is the map's pixel row 51h
    };
    const Case cases[] = {
        {"left head at x + 3: 34h + 3 - 8 = 2Fh, column 2", '2', '0', '0', true, 0x00, 1, 0, 0x34},
        {"right head at x + 12: 3Bh + 12 - 8 = 3Fh, column 3", '0', '0', '2', false, 0x00, 0, 0, 0x3B},
        {"left 6, right 0: free", '6', '0', '0', false, 0x00, 0, 0},
        {"left 0, right 2: a ceiling", '0', '2', '0', true, 0x00, 1, 0},
        {"left 7, right 2: a ceiling, marked by the left head", '7', '2', '0', true, 0x40, 1, 0},
        {"left 8: hurt", '8', '2', '0', false, 0x00, 0, 1},
        {"left 0, right 8: hurt", '0', '8', '0', false, 0x00, 0, 1},
        {"left 7, right 8: hurt, marked", '7', '8', '0', false, 0x40, 0, 1},
        // Near the screen's top every blocked head is a plain ceiling: up to probe y 10h, not from 11h on.
        {"probe y 11h, left 8: hurt", '8', '2', '0', false, 0x00, 0, 1, 0x2E, 0x00, 0x00, 3, 0x11, 0, 5},
        {"probe y 10h, left 8: a ceiling, no damage", '8', '2', '0', true, 0x00, 1, 0, 0x2E, 0x00, 0x00, 3, 0x10, 0,
         5},
        {"left 0, right 8 while actor_timer_b runs: a bump", '0', '8', '0', true, 0x00, 1, 0, 0x2E, 0x00, 0x00, 3,
         0x51, 2},
        {"a ceiling inside an area: no bump", '2', '2', '0', true, 0x00, 0, 0, 0x2E, 0x40},
        {"collision off: free", '2', '2', '0', false, 0x00, 0, 0, 0x2E, 0x00, 0x20},
        {"a step of 1 from a row top: the ceiling test at once", '2', '2', '0', true, 0x00, 1, 0, 0x2E, 0x00, 0x00, 1,
         0x50},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            if (t.hurts) m.enable_frames();  // the damage waits a frame
            std::vector<std::string> rows = empty_room();
            const int left = (t.x + 3 - 8) / 16, right = (t.x + 12 - 8) / 16;
            rows[3][static_cast<size_t>(left)] = t.left;
            rows[3][static_cast<size_t>(right)] = t.right;
            rows[3][static_cast<size_t>(right + 1)] = t.beyond;
            load_room(m, rows);
            m.poke(guest::view_origin + 1, t.view_row);
            m.poke(guest::probe_point, {t.x, t.probe_y});
            m.poke(guest::state_flags_a, static_cast<uint8_t>(0x80 | t.pixels));
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_d, 0x80);  // cleared on entry
            m.poke(guest::state_flags_e, 0x00);
            m.poke(guest::fade_control, t.fade);
            m.poke(guest::frame_flags, 0x04);
            m.poke(guest::actor_speed_y, {0xFF, 0x40});
            m.poke(guest::actor_vcurve_index, 0x05);
            m.poke(guest::actor_timer_b, {t.timer_b_low, 0});
            m.poke(guest::actor_health, 6);
            GuestMachine::Watch& bump = m.watch(guest::actor_head_bump);
            GuestMachine::Watch& hurt = m.watch(guest::contact_damage_down, 1);
            ASSERT_TRUE(m.call_stepped(0x0917, 20'000'000));
            EXPECT_EQ(hurt.hits, t.hurts) << "the contact damage from above";
            EXPECT_EQ(bump.hits, t.bumps) << "head bumps";
            EXPECT_EQ(m.peek(guest::state_flags_d) & 0xC0, t.marked) << "state_flags_d bits 7 and 6";
            EXPECT_EQ(m.peek(guest::state_flags_e), 0x00) << "state_flags_e";
            // A hurt knocks the actor down from the next frame on: this frame's rise still runs whole.
            // (Inside an area the area's own parameters follow the stop.)
            if (!(t.flags_b & 0x40) && !t.hurts)
                EXPECT_EQ(m.peek(guest::actor_vcurve_index), t.stopped ? 0x16 : 0x05) << "stopped";
            const uint8_t top = static_cast<uint8_t>(t.probe_y & 0xF0);
            EXPECT_EQ(m.peek(kProbeY), t.stopped ? top : static_cast<uint8_t>(t.probe_y - t.pixels)) << "probe y";
        });
    }
}

// After an attribute-7 cell above the head (state_flags_d bit 6), the cell at the actor's middle, 8 above probe y
// once it has risen, hurts with attribute 7 unless the actor is protected. With map collision off the mark comes
// in as set and the rise of 2 pixels is the actor's own.
TEST(GuestActorCeiling, MiddleCellOfAttribute7Hurts) {
    struct Case {
        const char* what;
        uint8_t probe_y, flags_d;
        char middle;  // row 3 at the middle column (x 2Eh: column 2)
        uint8_t cooldown, timer_low, timer_high;
        bool hurt;
    };
    const Case cases[] = {
        {"3Ah - 2 - 8 = 30h: row 3", 0x3A, 0x40, '7', 0, 0, 0, true},
        {"39h - 2 - 8 = 2Fh: row 2", 0x39, 0x40, '7', 0, 0, 0, false},
        {"attribute 8: no hurt", 0x3A, 0x40, '8', 0, 0, 0, false},
        {"without the mark (bit 7 is cleared on entry)", 0x3A, 0x80, '7', 0, 0, 0, false},
        {"hit_cooldown runs", 0x3A, 0x40, '7', 4, 0, 0, false},
        {"actor_timer_b runs (low byte)", 0x3A, 0x40, '7', 0, 2, 0, false},
        {"actor_timer_b runs (high byte)", 0x3A, 0x40, '7', 0, 0, 2, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.enable_frames();  // the damage waits a frame
            std::vector<std::string> rows = empty_room();
            rows[3][2] = t.middle;
            load_room(m, rows);
            m.poke(guest::probe_point, {0x2E, t.probe_y});
            m.poke(guest::state_flags_a, 0x82);
            m.poke(guest::state_flags_d, t.flags_d);
            m.poke(guest::fade_control, 0x20);
            m.poke(guest::frame_flags, 0x04);
            m.poke(guest::hit_cooldown, t.cooldown);
            m.poke(guest::actor_timer_b, {t.timer_low, t.timer_high});
            m.poke(guest::actor_health, 6);
            GuestMachine::Watch& hurt = m.watch(guest::contact_damage_down, 1);
            ASSERT_TRUE(m.call_stepped(0x0917, 20'000'000));
            EXPECT_EQ(hurt.hits, t.hurt ? 1 : 0) << "the contact damage from above";
            EXPECT_EQ(m.peek(kProbeY), t.probe_y - 2) << "probe y";
        });
    }
}

}  // namespace
}  // namespace guest_test
