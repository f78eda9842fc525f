// The falling phase of the controlled actor's motion step in both execution forms: which foot decides, the
// hurting ground, the touchdown variants (the selector bits, dropping through a platform, the state variant
// and the impact) and the ground test's limits. The actor falls 3 pixels a frame onto row 4 of a room whose
// cell codes are their own attributes; its feet are at x + 3 and x + 12 in sprite coordinates (8 to the right
// of the map's pixels).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_room.h"

namespace guest_test {
namespace {

using namespace actor_room;

constexpr uint16_t kProbeY = guest::probe_point + 1;
constexpr int kAny = -1;  // a byte the case does not check

struct TouchdownCase {
    const char* what;
    char left, right;  // the cells of row 4 under the feet (columns 2 and 3 at x = 2Eh)
    uint8_t flags_b, flags_c, flags_d, flags_f, joypad, speed_whole;
    bool standing;
    uint8_t y_after;
    int b_after, c_after, d_after;
    std::vector<uint8_t> sounds;
    int state_changes = 0, hurts = 0;  // calls of the stroke-state change and of the contact damage from below
    uint8_t x = 0x2E;
    uint8_t cooldown = 0, timer_b_low = 0;
    char beyond = '0';       // the cell right of the right foot's
    uint8_t flags_a = 0x83;  // airborne, 3 pixels a frame
    int a_after = kAny;      // state_flags_a AND F8h after
    uint8_t speed_x = 0;     // whole pixels of the horizontal speed
};

TEST(GuestActorTouchdown, FeetHurtAndTheTouchdownVariants) {
    const TouchdownCase cases[] = {
        // Which foot looks at which cell.
        {"left foot at x + 3: 34h + 3 - 8 = 2Fh, column 2", '2', '0', 0x00, 0x00, 0x00, 0x00, 0x00, 0, true, 0x40,
         0x00, 0x00, 0x00, {}, 0, 0, 0x34},
        {"right foot at x + 12: 33h + 12 - 8 = 3Fh, column 3", '0', '1', 0x00, 0x00, 0x00, 0x00, 0x00, 0, true, 0x40,
         0x00, 0x00, 0x00, {}, 0, 0, 0x33},
        {"left 6: the state change, then the right foot", '6', '0', 0x00, 0x00, 0x00, 0x00, 0x00, 0, false, 0x40,
         kAny, kAny, kAny, {}, 1},
        {"right 6: the state change, falling on", '0', '6', 0x00, 0x00, 0x00, 0x00, 0x00, 0, false, 0x40, kAny, kAny,
         kAny, {}, 1},
        {"x 3Bh: 3Bh + 12 - 8 = 3Fh, both feet on column 3", '0', '0', 0x00, 0x00, 0x00, 0x00, 0x00, 0, false, 0x40,
         0x00, 0x00, 0x00, {}, 0, 0, 0x3B, 0, 0, '2'},
        {"right 8: marked, falling on", '0', '8', 0x00, 0x00, 0x00, 0x00, 0x00, 0, false, 0x40, 0x00, 0x00, 0x80, {}},
        // The hurting ground.
        {"left 1, right 7: the platform is tested, no hurt", '1', '7', 0x00, 0x00, 0x00, 0x00, 0x00, 0, true, 0x40,
         0x00, 0x00, 0x00, {}},
        {"left 0, right 7: hurt", '0', '7', 0x00, 0x00, 0x00, 0x00, 0x00, 0, false, 0x40, kAny, kAny, kAny, {}, 0, 1},
        {"left 7: hurt", '7', '2', 0x00, 0x00, 0x00, 0x00, 0x00, 0, false, 0x40, kAny, kAny, kAny, {}, 0, 1},
        {"left 7 while hit_cooldown runs: a touchdown", '7', '2', 0x00, 0x00, 0x00, 0x00, 0x00, 0, true, 0x40, 0x00,
         0x00, 0x00, {}, 0, 0, 0x2E, 5},
        {"left 7 while actor_timer_b runs: a touchdown", '7', '2', 0x00, 0x00, 0x00, 0x00, 0x00, 0, true, 0x40, 0x00,
         0x00, 0x00, {}, 0, 0, 0x2E, 0, 3},
        // state_flags_c bit 2.
        {"bit 2 with state_flags_b bit 4: only state_flags_c bits 5 and 6 stay", '2', '2', 0x10, 0x74, 0x00, 0x00,
         0x00, 0, true, 0x40, 0x10, 0x60, 0x00, {}},
        {"bit 2 with state_flags_b bit 3: the same", '2', '2', 0x08, 0x74, 0x00, 0x00, 0x00, 0, true, 0x40, 0x08, 0x60,
         0x00, {}},
        {"bit 2 without 18h: state_flags_b bit 2", '2', '2', 0x01, 0x04, 0x00, 0x00, 0x00, 0, true, 0x40, 0x05, 0x04,
         0x00, {}},
        // Down newly pressed.
        {"Down on platforms drops through", '1', '1', 0x06, 0x33, 0x20, 0x00, 0x80, 0, false, 0x41, 0x04, 0xA0, 0x20,
         {}},
        {"Down on a platform edge drops through", '0', '1', 0x00, 0x00, 0x00, 0x00, 0x80, 0, false, 0x41, 0x00, 0x80,
         0x00, {}},
        {"a standing actor drops through too", '1', '1', 0x00, 0x00, 0x00, 0x00, 0x80, 0, false, 0x41, 0x00, 0x80,
         0x00, {}, 0, 0, 0x2E, 0, 0, '0', 0x43},
        {"Down with the left foot on 6: the state change, dropping through", '6', '1', 0x00, 0x00, 0x00, 0x00, 0x80, 0,
         false, 0x41, kAny, kAny, kAny, {}, 1},
        {"Down with the left foot on 2: the state variant", '2', '1', 0x00, 0x00, 0x00, 0x00, 0x80, 0, true, 0x40, 0x00,
         0x10, 0x00, {}},
        {"Down with the right foot on 2: the state variant, holding", '1', '2', 0x08, 0x00, 0x00, 0x00, 0x80, 0, true,
         0x40, 0x08, 0x00, 0x10, {3}},
        // The state variant (state_flags_d bit 4).
        {"the state variant ducks, moving on", '2', '2', 0x07, 0x61, 0x10, 0x00, 0x00, 0, true, 0x40, 0x00, 0x70, 0x10, {}, 0, 0,
         0x2E, 0, 0, '0', 0x93, 0x50, 1},
        {"the state variant with state_flags_f bit 1: no duck", '2', '2', 0x07, 0x01, 0x10, 0x02, 0x00, 0, true, 0x40,
         0x00, 0x01, 0x10, {}},
        {"the state variant with state_flags_b bit 7: as it was", '2', '2', 0x90, 0x01, 0x10, 0x00, 0x00, 0, true,
         0x40, 0x90, 0x01, 0x10, {}},
        {"holding with state_flags_b bit 7: state_flags_c bit 4 cleared", '2', '2', 0x88, 0x31, 0x10, 0x00, 0x00, 0,
         true, 0x40, 0x88, 0x21, 0x10, {}},
        {"holding: as it was", '2', '2', 0x08, 0x30, 0x10, 0x00, 0x00, 0, true, 0x40, 0x08, 0x30, 0x10, {}},
        // The ordinary touchdown.
        {"an impact: state_flags_c AND E0h OR 80h and sound 5; state_flags_d bit 6 cleared", '2', '2', 0x00, 0x33,
         0x40, 0x00, 0x00, 1, true, 0x40, 0x00, 0xA0, 0x00, {5}},
        {"no impact with state_flags_b bit 4", '2', '2', 0x10, 0x33, 0x00, 0x00, 0x00, 1, true, 0x40, 0x10, 0x33, 0x00,
         {}},
        // The long-fall mark (state_flags_c bit 3).
        {"the mark with state_flags_b bit 3: a touchdown", '2', '2', 0x08, 0x48, 0x00, 0x00, 0x00, 1, true, 0x40, 0x08,
         0x40, 0x00, {}},
        {"no impact with state_flags_b AND 70h", '2', '2', 0x40, 0x33, 0x00, 0x00, 0x00, 1, true, 0x40, 0x40, 0x33,
         0x00, {}},
    };
    for (const TouchdownCase& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            if (t.hurts) m.enable_frames();  // the damage waits a frame
            std::vector<std::string> rows = empty_room();
            const int left = (t.x + 3 - 8) / 16, right = (t.x + 12 - 8) / 16;
            rows[4][static_cast<size_t>(left)] = t.left;
            rows[4][static_cast<size_t>(right)] = t.right;
            rows[4][static_cast<size_t>(right + 1)] = t.beyond;
            load_room(m, rows);
            m.poke(guest::probe_point, {t.x, 0x3D});
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_d, t.flags_d);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::state_flags_e, 0x10);
            m.poke(guest::frame_flags, 0x08);
            m.poke(guest::joypad_pressed, t.joypad);
            m.poke(guest::actor_speed_y, {t.speed_whole, 0xC0});
            m.poke(guest::actor_speed, {t.speed_x, 0x00});
            m.poke(guest::hit_cooldown, t.cooldown);
            m.poke(guest::actor_timer_b, {t.timer_b_low, 0});
            m.poke(guest::stroke_step, 5);
            m.poke(guest::level_flags, 0x5A);
            m.poke(guest::actor_health, 6);
            GuestMachine::Watch& sound = m.watch(0x1E96);
            sound.keep_registers = true;
            GuestMachine::Watch& state_change = m.watch(guest::actor_state_change);
            GuestMachine::Watch& hurt = m.watch(guest::func_01_4ced, 1);
            ASSERT_TRUE(m.call_stepped(0x0917, 20'000'000));
            EXPECT_EQ(state_change.hits, t.state_changes) << "the stroke-state change";
            EXPECT_EQ(hurt.hits, t.hurts) << "the contact damage from below";
            EXPECT_EQ((m.peek(guest::state_flags_a) & 0xC0), t.standing ? 0x40 : 0x80) << "standing or airborne";
            if (t.hurts || t.state_changes) return;
            EXPECT_EQ(m.peek(kProbeY), t.y_after) << "probe y";
            std::vector<uint8_t> sounds;
            for (const auto& r : sound.registers) sounds.push_back(r.a);
            EXPECT_EQ(sounds, t.sounds) << "the sounds requested";
            if (t.b_after != kAny) EXPECT_EQ(m.peek(guest::state_flags_b), t.b_after) << "state_flags_b";
            if (t.c_after != kAny) EXPECT_EQ(m.peek(guest::state_flags_c), t.c_after) << "state_flags_c";
            if (t.d_after != kAny) EXPECT_EQ(m.peek(guest::state_flags_d), t.d_after) << "state_flags_d";
            if (t.a_after != kAny) EXPECT_EQ(m.peek(guest::state_flags_a) & 0xF8, t.a_after) << "state_flags_a";
            EXPECT_EQ(m.peek(guest::state_flags_e), 0x10) << "state_flags_e";
            const bool dropped = t.y_after == 0x41;
            EXPECT_EQ(m.peek(guest::stroke_step), dropped ? 0 : t.standing ? 5 : 6) << "the airborne count";
            EXPECT_EQ(m.peek(guest::level_flags), t.sounds == std::vector<uint8_t>{3} ? 0x00 : 0x5A);
            if (t.standing) EXPECT_EQ(m.peek16(guest::actor_speed_y), 0x0000) << "a touchdown stops the fall";
        });
    }
}

// The ground test looks at probe y up to 70h; from 71h on the actor falls on. With no motion (a ground test
// asked for by fade_control bit 3 and a step of 0) the row that holds probe y is tested where it stands.
TEST(GuestActorTouchdown, NoGroundTestFromProbeY71h) {
    for (uint8_t y : {uint8_t{0x70}, uint8_t{0x71}}) {
        SCOPED_TRACE(testing::Message() << "probe y " << std::hex << int(y));
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room();
            rows[7] = std::string(20, '2');
            load_room(m, rows);
            m.poke(guest::probe_point, {0x2E, y});
            m.poke(guest::state_flags_a, 0x00);
            m.poke(guest::fade_control, 0x08);
            ASSERT_TRUE(m.call(0x0917));
            EXPECT_EQ(m.peek(guest::state_flags_a) & 0xC0, y < 0x71 ? 0x40 : 0x80) << "standing or airborne";
        });
    }
}

// ---- The downward step (map collision off, so that the whole step of state_flags_a goes down) ----

struct DownCase {
    const char* what;
    uint8_t height, view_row, probe_y, step, scroll_y, flags_f, frame_flags;
    uint8_t y_after;
    bool stopped;  // the bottom stop: standing, state_flags_c AND 33h, frame_flags bits 0-1 cleared
    uint8_t view_row_after, scroll_y_after;
    int queued_row;  // the map row queued (-1: none)
    uint8_t redraw_y;
    uint8_t fade = 0x20;  // collision off; with bit 4 the low line 54h is not used
};

TEST(GuestActorTouchdown, DownwardStepBottomLinesAndTheRowComingIntoView) {
    const DownCase cases[] = {
        {"8 rows high: a fall onto line 90h stops there", 8, 1, 0x8D, 3, 0x00, 0x00, 0x08, 0x90, true, 1, 0x00, -1, 0},
        {"8 rows high: 8Ch + 3 = 8Fh goes on", 8, 1, 0x8C, 3, 0x00, 0x00, 0x08, 0x8F, false, 1, 0x00, -1, 0},
        {"8 rows high: past the line, stopped on it", 8, 1, 0x8E, 3, 0x00, 0x00, 0x08, 0x90, true, 1, 0x00, -1, 0},
        {"8 rows high with state_flags_f bit 6: line 80h", 8, 1, 0x7E, 3, 0x00, 0x40, 0x08, 0x80, true, 1, 0x00, -1, 0},
        {"9 rows high at the bottom: 90h + 0 goes on", 9, 2, 0x90, 0, 0x00, 0x00, 0x08, 0x90, false, 2, 0x00, -1, 0},
        // 2Dh + 3 crosses at 30h: the row under the view (3 + 8) comes in, drawn 3 pixels below the plane's
        // bottom edge at 2Dh + 80h.
        {"the view scrolls 3 pixels into row 4", 20, 3, 0x54, 3, 0x2D, 0x00, 0x08, 0x54, false, 4, 0x30, 11, 0xB0},
        {"a row still waiting for the VBlank: nothing moves", 20, 3, 0x54, 3, 0x2D, 0x00, 0x28, 0x54, false, 3, 0x2D,
         -1, 0},
        // fade_control bit 4 above the map's bottom: line 90h. Onto it, the 1 pixel past it scrolls the view only
        // when it crosses into a new row; otherwise the bottom stop.
        {"line 90h without the low line: the bottom stop", 20, 3, 0x8E, 3, 0x2D, 0x00, 0x08, 0x90, true, 3, 0x2D, -1,
         0, 0x30},
        {"line 90h without the low line, crossing: a new row", 20, 3, 0x8E, 3, 0x2F, 0x00, 0x08, 0x90, false, 4, 0x30,
         11, 0xB0, 0x30},
    };
    for (const DownCase& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            load_room(m, empty_room(t.height));
            m.poke(guest::view_origin, {2, t.view_row});
            m.poke(guest::scroll_x, 0x35);
            m.poke(guest::scroll_y, t.scroll_y);
            m.poke(guest::probe_point, {0x2E, t.probe_y});
            m.poke(guest::state_flags_a, static_cast<uint8_t>(0x80 | t.step));
            m.poke(guest::state_flags_c, 0xFF & ~0x0C);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::fade_control, t.fade);
            m.poke(guest::frame_flags, t.frame_flags);
            GuestMachine::Watch& queue = m.watch(guest::queue_map_row, -1, guest::redraw_pos);
            queue.keep_registers = true;
            GuestMachine::Watch& queue_y = m.watch(guest::queue_map_row, -1, guest::redraw_pos + 1);
            ASSERT_TRUE(m.call_stepped(0x0917));
            EXPECT_EQ(m.peek(kProbeY), t.y_after) << "probe y";
            EXPECT_EQ(m.peek(guest::state_flags_a) & 0xC0, t.stopped ? 0x40 : 0x80) << "standing at the bottom stop";
            EXPECT_EQ(m.peek(guest::state_flags_c), t.stopped ? 0x33 : 0xF3) << "state_flags_c";
            EXPECT_EQ(m.peek(guest::view_origin + 1), t.view_row_after) << "the view row";
            EXPECT_EQ(m.peek(guest::scroll_y), t.scroll_y_after) << "scroll_y";
            // Falling (bit 3) becomes moved (bit 4).
            const bool waited = t.frame_flags & 0x20;
            const uint8_t flags_after =
                waited ? t.frame_flags
                       : static_cast<uint8_t>((t.frame_flags & ~0x08) | 0x10 | (t.queued_row >= 0 ? 0x20 : 0));
            EXPECT_EQ(m.peek(guest::frame_flags), flags_after) << "frame_flags";
            ASSERT_EQ(queue.hits, t.queued_row >= 0 ? 1 : 0) << "rows queued";
            if (t.queued_row < 0) return;
            // The row's cell under the view's left column (column 2, counted from 1).
            EXPECT_EQ(queue.registers[0].hl, guest::map_buffer + 20 * t.queued_row + 1);
            EXPECT_EQ(queue.values[0], 0x30) << "redraw x: scroll_x AND F0h";
            EXPECT_EQ(queue_y.values[0], t.redraw_y) << "redraw y";
        });
    }
}

// With state_flags_d bit 7 (a foot touched attribute 8) the cell at the actor's middle, 8 above probe y, hurts
// unless the actor is protected.
TEST(GuestActorTouchdown, MiddleCellOfAttribute8Hurts) {
    struct Case {
        const char* what;
        uint8_t probe_y, flags_d, cooldown, timer_low, timer_high;
        bool hurt;
    };
    const Case cases[] = {
        {"38h - 8 = 30h: row 3", 0x38, 0x80, 0, 0, 0, true},
        {"37h - 8 = 2Fh: row 2", 0x37, 0x80, 0, 0, 0, false},
        {"without state_flags_d bit 7", 0x38, 0x40, 0, 0, 0, false},
        {"hit_cooldown runs", 0x38, 0x80, 4, 0, 0, false},
        {"actor_timer_b runs (low byte)", 0x38, 0x80, 0, 2, 0, false},
        {"actor_timer_b runs (high byte)", 0x38, 0x80, 0, 0, 2, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.enable_frames();  // the damage waits a frame
            std::vector<std::string> rows = empty_room();
            rows[3][2] = '8';  // x 2Eh: the middle column 2
            load_room(m, rows);
            m.poke(guest::probe_point, {0x2E, t.probe_y});
            m.poke(guest::state_flags_a, 0x80);
            m.poke(guest::state_flags_d, t.flags_d);
            m.poke(guest::fade_control, 0x20);
            m.poke(guest::frame_flags, 0x08);
            m.poke(guest::hit_cooldown, t.cooldown);
            m.poke(guest::actor_timer_b, {t.timer_low, t.timer_high});
            m.poke(guest::actor_health, 6);
            GuestMachine::Watch& hurt = m.watch(guest::func_01_4ced, 1);
            ASSERT_TRUE(m.call_stepped(0x0917, 20'000'000));
            EXPECT_EQ(hurt.hits, t.hurt ? 1 : 0) << "the contact damage";
        });
    }
}

}  // namespace
}  // namespace guest_test
