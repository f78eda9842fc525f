// The controlled actor's motion in both execution forms: the merged block's motion step (horizontal decision,
// coasting and reversal, the rising phase with its ceiling test and upward scroll, the falling phase with its
// ground test and touchdown variants, the downward step with the vertical scroll), the special state, and bank
// 1's horizontal steps with wall collision. Maps are fixtures whose cell codes are their own attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_room.h"
#include "guest_machine.h"

namespace guest_test {
namespace {

constexpr uint16_t kProbeY = guest::probe_point + 1;

using actor_room::empty_room;
using actor_room::load_room;

// ---- Special state and the fall set-up ----

TEST(GuestActorMotion, SpecialStateStoresAndRegisters) {
    run_both([&](GuestMachine& m) {
        m.poke(guest::state_flags_c, 0xFF);
        m.poke(guest::state_flags_a, 0xFF);
        m.poke(guest::obj_flags_b, 0x21);
        m.poke(guest::state_flags_f, 0x3F);
        m.poke(guest::state_flags_b, 0x7F);
        m.poke(guest::state_flags_d, 0xFF);
        m.poke(guest::actor_speed_y, {0x12, 0x34});
        m.set_bc(0x1234);
        m.set_de(0x5678);
        for (int pass = 0; pass < 2; ++pass) {  // once more in the state: the same values, nothing accumulates
            ASSERT_TRUE(m.call(0x3768));
            EXPECT_EQ(m.peek(guest::state_flags_c), 0x63);
            EXPECT_EQ(m.peek(guest::state_flags_a), 0x7F);
            EXPECT_EQ(m.peek(guest::obj_flags_b), 0x31);
            EXPECT_EQ(m.peek(guest::state_flags_f), 0x40);
            EXPECT_EQ(m.peek(guest::state_flags_b), 0x80);
            EXPECT_EQ(m.peek(guest::state_flags_d), 0x00);
            EXPECT_EQ(m.peek16(guest::actor_speed_y_max), 0x3301);
            EXPECT_EQ(m.peek16(guest::actor_speed_max), 0x3301);
            EXPECT_EQ(m.peek(guest::actor_accel), 0x16);
            EXPECT_EQ(m.peek(guest::actor_decel), 0x09);
            EXPECT_EQ(m.peek16(guest::actor_speed_y), 0x3412);  // the vertical speed is left alone
            EXPECT_EQ(m.ctx()->a, 0x09);
            EXPECT_EQ(m.hl(), guest::state_flags_a);
            EXPECT_EQ(m.flags() & 0x90, 0x80);  // Z set, carry clear
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.de(), 0x5678);
        }
    });
}

TEST(GuestActorMotion, FallSetUp) {
    struct Case {
        const char* what;
        uint8_t flags_a, flags_b, flags_c;
        bool starts;
    };
    const Case cases[] = {
        {"from rest", 0x40, 0x00, 0xCB, true},
        {"already airborne", 0x80, 0x00, 0x00, false},
        {"special state", 0x40, 0x80, 0x00, false},
        {"rebound", 0x40, 0x00, 0x04, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::frame_flags, 0x00);
            m.poke(guest::actor_speed_y, {0x01, 0x80, 0x01, 0x33});
            m.poke(guest::stroke_step, 0x05);
            m.poke(guest::actor_vcurve_index, 0x03);
            m.set_bc(0x1111);
            m.set_de(0x2222);
            m.set_hl(0x3333);
            ASSERT_TRUE(m.call(0x08DC));
            EXPECT_EQ(m.peek(guest::state_flags_a), t.starts ? (t.flags_a | 0x81) : t.flags_a);
            // Bits 2, 3 and 6 (the rebound, the long-fall mark and the buoyancy) cleared.
            EXPECT_EQ(m.peek(guest::state_flags_c), t.starts ? (t.flags_c & ~0x4C) : t.flags_c) << "state_flags_c";
            EXPECT_EQ(m.peek16(guest::actor_speed_y), t.starts ? 0x0000 : 0x8001);
            EXPECT_EQ(m.peek16(guest::actor_speed_y_max), t.starts ? 0x0002
                      : 0x3301);  // 02.00h over the loaded maximum
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), t.starts ? 0x16 : 0x03);
            EXPECT_EQ(m.peek(guest::stroke_step), t.starts ? 0x00 : 0x05);
            EXPECT_EQ(m.peek(guest::frame_flags), t.starts ? 0x18 : 0x00);
            EXPECT_EQ(m.bc(), 0x1111);
            EXPECT_EQ(m.de(), 0x2222);
            EXPECT_EQ(m.hl(), 0x3333);
        });
    }
}

// ---- Horizontal decision, acceleration, coasting and reversal (an open room; airborne, so no fall starts) ----

TEST(GuestActorMotion, HorizontalDecision) {
    struct Case {
        const char* what;
        uint8_t flags_a, requests;
        uint16_t speed;  // whole, fraction
        uint8_t out_x;
        uint16_t out_speed;
        uint8_t out_frame_flags, out_subpixel;
        uint8_t fade = 0x00, x = 0x30, view_col = 1, scroll_x = 0x00;
        uint8_t out_scroll_x = 0x00;
    };
    const Case cases[] = {
        // Right: 01.00 + 20h = 01.20, 1 pixel (no carry); Left: 01.40 cut to 01.33, 20h - 33h borrows: 2 pixels.
        {"both while moving right", 0x90, 0x03, 0x0100, 0x2F, 0x0133, 0x10, 0xED},
        // The rightward part first, then the leftward one, from the left motion as well.
        {"both while moving left", 0xB0, 0x03, 0x0100, 0x2F, 0x0133, 0x10, 0xED},
        // Right alone against a left motion at 01.40: cut to 00.80, decay to 00.72, one pixel left (borrow).
        {"reversal at 01.40", 0xB0, 0x01, 0x0140, 0x2F, 0x0072, 0x10, 0x8E},
        // At 00.60 the cut does not apply: the decay takes it to 00.52.
        {"reversal at 00.60", 0xB0, 0x01, 0x0060, 0x2F, 0x0052, 0x10, 0xAE},
        // Nothing held while moving right: coasting at 01.00 - 0Eh = 00.F2, no carry: no pixel.
        {"coasting right", 0x90, 0x00, 0x0100, 0x30, 0x00F2, 0x10, 0xF2},
        {"at rest, nothing held", 0x80, 0x00, 0x0000, 0x30, 0x0000, 0x00, 0x00},
        // Left alone against a right motion at 01.40: the mirror, 00.72 kept in the subpixel, no pixel; the
        // Left request is dropped, so no leftward part follows.
        {"reversal while moving right", 0x90, 0x02, 0x0140, 0x30, 0x0072, 0x10, 0x72},
        // Map collision off: nothing held moves nothing and keeps the speed; the view lock alone still coasts.
        {"collision off, nothing held: no coasting", 0x90, 0x00, 0x0100, 0x30, 0x0100, 0x00, 0x00, 0x20},
        {"view locked, nothing held: coasting", 0x90, 0x00, 0x0100, 0x30, 0x00F2, 0x10, 0xF2, 0x10},
        // On the scroll lines (4Ch right, 44h left away from the map's edge) the view takes the step.
        {"coasting right on the line: the view scrolls", 0x90, 0x00, 0x0300, 0x4C, 0x02F2, 0x10, 0xF2, 0x00, 0x4C, 1,
         0x00, 0x02},
        {"coasting left on the line: the view scrolls", 0xB0, 0x00, 0x0300, 0x44, 0x02F2, 0x10, 0x0E, 0x00, 0x44, 3,
         0x08, 0x05},
        {"Left held on the line: the view scrolls", 0xB0, 0x02, 0x0100, 0x44, 0x0120, 0x10, 0xE0, 0x00, 0x44, 3, 0x08,
         0x06},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            load_room(m, empty_room());
            m.poke(guest::view_origin, t.view_col);
            m.poke(guest::scroll_x, t.scroll_x);
            m.poke(guest::fade_control, t.fade);
            m.poke(guest::probe_point, {t.x, 0x50});
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::frame_flags, t.requests);
            m.poke(guest::actor_speed, {static_cast<uint8_t>(t.speed >> 8), static_cast<uint8_t>(t.speed)});
            ASSERT_TRUE(m.call(0x0917));
            EXPECT_EQ(m.peek(guest::probe_point), t.out_x) << "probe x";
            EXPECT_EQ(m.peek(guest::actor_speed) << 8 | m.peek(guest::actor_speed + 1), t.out_speed) << "speed";
            EXPECT_EQ(m.peek(guest::frame_flags), t.out_frame_flags) << "frame_flags";
            EXPECT_EQ(m.peek(guest::actor_subpixel), t.out_subpixel) << "subpixel";
            EXPECT_EQ(m.peek(guest::scroll_x), t.out_scroll_x) << "scroll_x";
        });
    }
}

// The view scrolls a pixel right by itself only in room 7 of levels 2 and 4, with both the special state
// (state_flags_f bit 6) and map collision off (fade_control bit 5); then state_flags_c bits 2 and 3 are cleared.
TEST(GuestActorMotion, AutomaticViewScrollOnlyInRoomSevenOfLevelsTwoAndFour) {
    struct Case {
        uint8_t level, room, flags_f, fade;
        bool scrolls;
    };
    for (const Case& t : {Case{2, 7, 0x40, 0x20, true}, Case{4, 7, 0x40, 0x20, true}, Case{2, 6, 0x40, 0x20, false},
                          Case{4, 8, 0x40, 0x20, false}, Case{3, 7, 0x40, 0x20, false}, Case{1, 7, 0x40, 0x20, false},
                          Case{4, 7, 0x00, 0x20, false}, Case{4, 7, 0x40, 0x00, false}}) {
        SCOPED_TRACE(testing::Message() << "level " << int(t.level) << " room " << int(t.room) << std::hex
                                        << " state_flags_f " << int(t.flags_f) << " fade_control " << int(t.fade));
        run_both([&](GuestMachine& m) {
            load_room(m, empty_room(10, 40));
            m.poke(guest::level_index, t.level);
            m.poke(guest::room_index, t.room);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::fade_control, t.fade);
            m.poke(guest::state_flags_a, 0x80);
            m.poke(guest::state_flags_c, 0x0D);
            m.poke(guest::probe_point, {0x50, 0x50});
            m.poke(guest::scroll_x, 0x03);
            ASSERT_TRUE(m.call(0x0917));
            EXPECT_EQ(m.peek(guest::scroll_x), t.scrolls ? 0x04 : 0x03) << "scroll_x";
            EXPECT_EQ(m.peek(guest::state_flags_c), t.scrolls ? 0x01 : 0x0D) << "state_flags_c bits 2 and 3 only";
        });
    }
}

// ---- Rising phase ----

struct RiseCase {
    const char* what;
    const char* left;   // attribute digit at the left head point's cell
    const char* right;  // the right one
    uint8_t probe_y, pixels;
    uint8_t cooldown;
    uint8_t out_y;
    bool stopped;        // vertical speed 0000h and actor_vcurve_index 16h
    bool middle_marked;  // state_flags_d bit 6
};

TEST(GuestActorMotion, RisingPhaseCeilingTest) {
    // The feet at y, x = 2Eh: the head points' columns 2 (x + 3) and 3 (x + 12); the row two above the row top
    // the feet reach (y 51h: the top at 50h, map row 5, head row 3).
    const RiseCase cases[] = {
        {"free: the rise stays inside the cell row", "2", "2", 0x55, 3, 0, 0x52, false, false},
        {"ceiling: up to the row top only", "2", "2", 0x51, 3, 0, 0x50, true, false},
        {"exactly onto the row top: free", "2", "2", 0x53, 3, 0, 0x50, false, false},
        {"open cells and platforms pass", "1", "6", 0x51, 3, 0, 0x4E, false, false},
        {"left 1, right 7: a ceiling, marked", "1", "7", 0x51, 3, 0, 0x50, true, true},
        {"left 7, right 7: free, marked", "7", "7", 0x51, 3, 0, 0x4E, false, true},
        {"left 0, right 8 while protected: a bump and a stop", "0", "8", 0x51, 3, 5, 0x50, true, false},
        {"left 2, right 0: a ceiling", "2", "0", 0x51, 3, 0, 0x50, true, false},
    };
    for (const RiseCase& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room();
            rows[3][2] = t.left[0];
            rows[3][3] = t.right[0];
            load_room(m, rows);
            m.poke(guest::probe_point, {0x2E, t.probe_y});
            m.poke(guest::state_flags_a, static_cast<uint8_t>(0x80 | t.pixels));
            m.poke(guest::frame_flags, 0x04);
            m.poke(guest::actor_speed_y, {0xFF, 0x40});  // rising, slower than a pixel a frame: no head-bump object
            m.poke(guest::actor_vcurve_index, 0x05);
            m.poke(guest::hit_cooldown, t.cooldown);
            ASSERT_TRUE(m.call(0x0917));
            EXPECT_EQ(m.peek(kProbeY), t.out_y);
            EXPECT_EQ(m.peek16(guest::actor_speed_y), t.stopped ? 0x0000 : 0x40FF);
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), t.stopped ? 0x16 : 0x05);
            EXPECT_EQ((m.peek(guest::state_flags_d) & 0x40) != 0, t.middle_marked);
            EXPECT_EQ(m.peek(guest::frame_flags) & 0x14, 0x10);  // moved, the rise consumed
        });
    }
}

TEST(GuestActorMotion, RisingPhaseSplitAndUpwardScroll) {
    struct Case {
        const char* what;
        uint8_t probe_y, pixels, scroll_y, view_row, frame_flags;
        bool locked;
        uint8_t out_y, out_scroll_y, out_view_row;
        bool queued;
        uint8_t rise_count = 1;  // actor_vcurve_index: 3 or more lets a head bump stop the rise
        bool stopped = false;    // vertical speed 0000h and actor_vcurve_index 16h
    };
    const Case cases[] = {
        // 50h - 4Ch = 4 pixels to the line, the view takes 3 inside its top cell row.
        {"actor to the line, the view the rest", 0x50, 7, 0x03, 5, 0x04, false, 0x4C, 0x00, 5, false},
        // The view's cell-row top 1 pixel away: the row above the view's top row (map row 4, counted from 0) is
        // queued and the view scrolls 3.
        {"a new map row above", 0x50, 7, 0x01, 5, 0x04, false, 0x4C, 0xFE, 4, true},
        // A list still waits: the actor ends on the line, the view stays, the rise is not consumed.
        {"the list still waits", 0x50, 7, 0x01, 5, 0x24, false, 0x4C, 0x01, 5, false},
        // The map's top in view (row 1, no fine scroll): the line is 10h; the rest of the rise is lost.
        {"top of the map", 0x12, 5, 0x00, 1, 0x04, false, 0x10, 0x00, 1, false},
        // The view locked: the line at 10h, no scroll.
        {"view locked", 0x14, 7, 0x03, 5, 0x04, true, 0x10, 0x03, 5, false},
        // 4Fh - 4Ch = 3: a rise of 3 stays on the actor's side of the line.
        {"exactly to the line by itself", 0x4F, 3, 0x03, 5, 0x04, false, 0x4C, 0x03, 5, false},
        // The map's top row in view with a fine scroll of 1: the line is 4Ch; of the 3 pixels past it the view
        // takes 1 (up to the map's top) and the actor the other 2.
        {"the view up to the map's top, the actor the rest", 0x50, 7, 0x01, 1, 0x04, false, 0x4A, 0x00, 1, false},
        // On the 10h line at the map's top the head bump acts (actor_vcurve_index 3 or more) and stops the rise.
        {"top of the map: a bump on the line stops the rise", 0x12, 5, 0x00, 1, 0x04, false, 0x10, 0x00, 1, false,
         3, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            load_room(m, empty_room(20, 20));
            m.poke(guest::view_origin, {2, t.view_row});
            m.poke(guest::scroll_x, 0x35);
            m.poke(guest::scroll_y, t.scroll_y);
            m.poke(guest::probe_point, {0x2E, t.probe_y});
            m.poke(guest::state_flags_a, static_cast<uint8_t>(0x80 | t.pixels));
            m.poke(guest::frame_flags, t.frame_flags);
            m.poke(guest::fade_control, t.locked ? 0x10 : 0x00);
            m.poke(guest::actor_speed_y, {0xFE, 0x00});
            m.poke(guest::actor_vcurve_index, t.rise_count);
            m.poke(guest::vram_update_list, 0x00);
            GuestMachine::Watch& queue = m.watch(guest::queue_map_row, -1, guest::redraw_pos);
            queue.keep_registers = true;
            ASSERT_TRUE(m.call_stepped(0x0917));
            EXPECT_EQ(m.peek16(guest::actor_speed_y), t.stopped ? 0x0000 : 0x00FE) << "vertical speed";
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), t.stopped ? 0x16 : t.rise_count) << "actor_vcurve_index";
            EXPECT_EQ(m.peek(kProbeY), t.out_y);
            EXPECT_EQ(m.peek(guest::scroll_y), t.out_scroll_y);
            EXPECT_EQ(m.peek(guest::view_origin + 1), t.out_view_row);
            EXPECT_EQ(m.peek(guest::vram_update_list) != 0, t.queued);
            ASSERT_EQ(queue.hits, t.queued ? 1 : 0) << "rows queued";
            if (t.queued) {
                // The row above the top one (view row - 1, counted from 1), from the view's left column (2).
                EXPECT_EQ(queue.registers[0].hl, guest::map_buffer + 20 * (t.view_row - 2) + 1) << "the row's cell";
                EXPECT_EQ(queue.values[0], 0x30) << "redraw x: scroll_x AND F0h";
                EXPECT_EQ(m.peek(guest::redraw_pos + 1), static_cast<uint8_t>(t.scroll_y - 0x10)) << "redraw y";
                EXPECT_NE(m.peek(guest::frame_flags) & 0x20, 0) << "the list ready";
            }
            EXPECT_EQ(m.peek(guest::frame_flags) & 0x04, (t.frame_flags & 0x20) ? 0x04 : 0x00);
        });
    }
}

// Inside an attribute-6 area (state_flags_b bit 6) the rising actor leaves it when the cell just above its feet
// (y - 1 after the rise, at x + 8) is no longer of attribute 6, unless probe y is 71h or more; leaving loads the
// parameter set of its state and returns. The actor rises 1 pixel from y 56h, so the cell is row 5's.
TEST(GuestActorMotion, LeavingAnAreaLoadsTheParameterSet) {
    struct Case {
        const char* what;
        uint8_t flags_b, flags_f;
        uint16_t fall_max;  // D07A high, D07B low
        uint8_t rise;
        uint8_t flags_a_after;
        bool special = false;
        char above = '0';        // the cell above the feet
        uint8_t probe_y = 0x56;  // before the rise
        bool leaves = true;
    };
    // From state_flags_a 41h (standing, 1 pixel): the normal set makes it airborne with the jump held, not
    // standing; the slow set only clears standing; the special state clears airborne.
    const Case cases[] = {
        {"normal set, no float", 0x40, 0x00, 0x0200, 0x00, 0x89},
        {"normal set while releasing the float", 0xC4, 0x00, 0x0200, 0x16, 0x89},
        {"slow set while floating", 0xC0, 0x00, 0x00CC, 0x00, 0x01},
        {"special state", 0x40, 0x40, 0x0133, 0xFF, 0x41, true},
        {"still inside: the cell above is of attribute 6", 0x40, 0x00, 0x0380, 0xFF, 0x41, false, '6', 0x56, false},
        {"from y 71h on no test: still inside", 0x40, 0x00, 0x0380, 0xFF, 0x41, false, '0', 0x72, false},
        {"at y 70h: left", 0x40, 0x00, 0x0200, 0x00, 0x89, false, '0', 0x71},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room();
            rows[5][2] = t.above;
            load_room(m, rows);
            m.poke(guest::probe_point, {0x2E, t.probe_y});
            m.poke(guest::state_flags_a, 0x41);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::state_flags_c, 0xFF);
            m.poke(guest::state_flags_d, 0x40);  // an attribute-7 mark, which leaving the area keeps
            // The ground test asked for: the normal set clears the request; inside the area the falling phase
            // would take it, so it is only set where the actor leaves.
            m.poke(guest::fade_control, t.leaves ? 0x08 : 0x00);
            m.poke(guest::frame_flags, 0x04);
            m.poke(guest::actor_speed_y, {0xFF, 0x00});
            m.poke(guest::actor_speed_y_max, {0x03, 0x80});
            m.poke(guest::actor_vcurve_index, 0xFF);
            m.poke(guest::actor_speed_max, {0x00, 0x55});
            m.poke(guest::obj_flags_a, 0xFF);
            ASSERT_TRUE(m.call(0x0917));
            EXPECT_EQ(m.peek(kProbeY), t.probe_y - 1) << "probe y";
            EXPECT_EQ(m.peek(guest::obj_flags_a), t.leaves ? 0x7F : 0xFF) << "slot 0 behind the map";
            EXPECT_EQ(m.peek(guest::actor_speed_y_max) << 8 | m.peek(guest::actor_speed_y_max + 1), t.fall_max)
                << "maximum falling speed";
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), t.rise) << "actor_vcurve_index";
            EXPECT_EQ(m.peek(guest::state_flags_a), t.flags_a_after) << "state_flags_a";
            if (!t.leaves) {
                EXPECT_EQ(m.peek(guest::state_flags_b), t.flags_b) << "state_flags_b";
                EXPECT_EQ(m.peek(guest::state_flags_c), 0xFF) << "state_flags_c";
                EXPECT_EQ(m.peek16(guest::actor_speed_y), 0x00FF) << "vertical speed";
            } else if (t.special) {
                EXPECT_EQ(m.peek(guest::state_flags_b), 0x80);
                EXPECT_EQ(m.peek(guest::state_flags_c), 0x3C & 0x63);
                EXPECT_EQ(m.peek(guest::state_flags_d), 0x00);
            } else {
                EXPECT_EQ(m.peek(guest::state_flags_b), t.flags_b & 0x9C) << "state_flags_b";
                EXPECT_EQ(m.peek16(guest::actor_speed_y), 0x0000) << "vertical speed";
                EXPECT_EQ(m.peek(guest::state_flags_d), 0x40) << "state_flags_d";
                if (t.fall_max == 0x00CC) {
                    EXPECT_EQ(m.peek(guest::actor_speed_max), 0x00);
                    EXPECT_EQ(m.peek(guest::actor_speed_max + 1), 0x55);  // not written by the slow set
                    EXPECT_EQ(m.peek(guest::fade_control), 0x08) << "the ground test still asked for";
                } else {
                    EXPECT_EQ(m.peek16(guest::actor_speed_max), 0x3301);
                    EXPECT_EQ(m.peek(guest::state_flags_c), 0x3C & 0xBF) << "state_flags_c";
                    EXPECT_EQ(m.peek(guest::fade_control), 0x00) << "the ground test request cleared";
                }
            }
        });
    }
}

// ---- Falling phase: the ground test ----

// The view two rows down (view row 3), so that y 3Dh is the map's pixel row 5Dh, three above the top of map row 6.
// Where the left foot decides alone, C still holds that cell row, 6, which would pass for an area cell under the
// right foot.
struct FootCase {
    const char* what;
    char left, right;     // attribute digits under x + 3 and x + 12 (columns 2 and 3), map row 6
    uint8_t joypad;       // joypad_pressed
    uint8_t out_y;        // from y 3Dh with a step of 3 (the row top 40h three pixels down)
    bool standing;        // state_flags_a bit 6 (else airborne, bit 7)
    bool marked_8;        // state_flags_d bit 7
};

TEST(GuestActorMotion, FallingPhaseFeet) {
    const FootCase cases[] = {
        {"solid under both feet", '2', '2', 0x00, 0x40, true, false},
        {"left solid, right 8: the right foot is not looked at", '2', '8', 0x00, 0x40, true, false},
        {"left platform edge, right open", '1', '0', 0x00, 0x40, true, false},
        {"both open: falling on", '0', '0', 0x00, 0x40, false, false},
        {"left open, right platform", '0', '1', 0x00, 0x40, true, false},
        {"left 8, right open: falling on, marked", '8', '0', 0x00, 0x40, false, true},
        {"Down on platforms: dropping through one pixel past the top", '1', '1', 0x80, 0x41, false, false},
        {"Down on solid ground: the state variant, standing", '2', '0', 0x80, 0x40, true, false},
    };
    for (const FootCase& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room();
            rows[6][2] = t.left;
            rows[6][3] = t.right;
            load_room(m, rows);
            m.poke(guest::view_origin + 1, 3);
            m.poke(guest::probe_point, {0x2E, 0x3D});
            m.poke(guest::state_flags_a, 0x83);
            m.poke(guest::frame_flags, 0x08);
            m.poke(guest::joypad_pressed, t.joypad);
            m.poke(guest::actor_speed_y, {0x00, 0xC0});
            ASSERT_TRUE(m.call(0x0917));
            EXPECT_EQ(m.peek(kProbeY), t.out_y) << "probe y";
            const uint8_t a = m.peek(guest::state_flags_a);
            EXPECT_EQ((a & 0xC0), t.standing ? 0x40 : 0x80) << "standing or airborne";
            EXPECT_EQ(m.peek16(guest::actor_speed_y), t.standing ? 0x0000 : 0xC000) << "vertical speed (00.C0h on)";
            EXPECT_EQ((m.peek(guest::state_flags_d) & 0x80) != 0, t.marked_8) << "state_flags_d bit 7";
            EXPECT_EQ(m.peek(guest::frame_flags) & 0x18, 0x10) << "frame_flags";
        });
    }
}

TEST(GuestActorMotion, FallingPhaseSearchForTheRowTop) {
    struct Case {
        const char* what;
        uint8_t probe_y, flags_a, frame_flags, fade;
        uint8_t out_y;
        bool standing;
    };
    const Case cases[] = {
        {"three pixels above the top: onto it", 0x3D, 0x83, 0x08, 0x00, 0x40, true},
        {"four pixels above: no top within the step, on by 3", 0x3C, 0x83, 0x08, 0x00, 0x3F, false},
        {"a ground test asked for without motion: 0 pixels", 0x40, 0x00, 0x00, 0x08, 0x40, true},
        {"neither falling nor asked: nothing", 0x3D, 0x03, 0x00, 0x00, 0x3D, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room();
            rows[4] = std::string(20, '2');
            load_room(m, rows);
            m.poke(guest::probe_point, {0x2E, t.probe_y});
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::frame_flags, t.frame_flags);
            m.poke(guest::fade_control, t.fade);
            ASSERT_TRUE(m.call(0x0917));
            EXPECT_EQ(m.peek(kProbeY), t.out_y);
            EXPECT_EQ((m.peek(guest::state_flags_a) & 0x40) != 0, t.standing);
            EXPECT_EQ(m.peek(guest::fade_control) & 0x08, 0x00);
        });
    }
}

TEST(GuestActorMotion, TouchdownImpactOnlyAtAPixelPerFrame) {
    for (uint8_t whole : {0, 1}) {
        SCOPED_TRACE(whole);
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room();
            rows[4] = std::string(20, '2');
            load_room(m, rows);
            m.poke(guest::probe_point, {0x2E, 0x3D});
            m.poke(guest::state_flags_a, 0x83);
            m.poke(guest::frame_flags, 0x08);
            m.poke(guest::actor_speed_y, {whole, 0x40});
            m.poke(guest::actor_vcurve_index, 0x16);
            GuestMachine::Watch& bump = m.watch(0x37AC);
            ASSERT_TRUE(m.call_stepped(0x0917));
            EXPECT_EQ(bump.hits, whole ? 1 : 0);
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), whole ? 0x00 : 0x16);
            EXPECT_EQ(m.peek(guest::state_flags_c), whole ? 0x80 : 0x00);
            EXPECT_EQ(m.peek(guest::joypad_held) & 0x01, 0x01);  // A counts as held
        });
    }
}

// Falling without ground counts stroke_step up; the frame it reaches 1Ah sets the long-fall mark (state_flags_c bit 3)
// and creates the long-fall object, unless state_flags_b bit 3 is set; state_flags_b & E0h, state_flags_f bit 6
// or state_flags_c & 0Ch stop the count. The next touchdown with the mark bounces: FD.00h up, the maximum fall
// back at 02.00h, sound 1Eh and the touchdown object, airborne again; state_flags_b & F8h makes it a touchdown.
TEST(GuestActorMotion, LongFallMarkAndTheBounce) {
    struct Case {
        const char* what;
        bool ground;
        uint8_t count, flags_b, flags_c, flags_f;
        uint8_t count_after, flags_c_after;
        int long_fall_objects;
        bool bounce;
    };
    const Case cases[] = {
        {"the 19h-th frame: counted, no mark", false, 0x18, 0x00, 0x00, 0x00, 0x19, 0x00, 0, false},
        {"the 1Ah-th frame: the mark and the object", false, 0x19, 0x00, 0x00, 0x00, 0x1A, 0x08, 1, false},
        {"later frames count on past 1Ah", false, 0x1A, 0x00, 0x00, 0x00, 0x1B, 0x08, 1, false},
        {"state_flags_b bit 3: counted, no mark", false, 0x19, 0x08, 0x00, 0x00, 0x1A, 0x00, 0, false},
        {"state_flags_b bit 5: not counted", false, 0x19, 0x20, 0x00, 0x00, 0x19, 0x00, 0, false},
        {"the special state: not counted", false, 0x19, 0x00, 0x00, 0x40, 0x19, 0x00, 0, false},
        {"marked already: not counted", false, 0x1C, 0x00, 0x08, 0x00, 0x1C, 0x08, 0, false},
        {"after a bounce (state_flags_c bit 2): not counted", false, 0x19, 0x00, 0x04, 0x00, 0x19, 0x04, 0, false},
        {"the mark's touchdown bounces", true, 0x1C, 0x00, 0x48, 0x00, 0x1C, 0x04, 0, true},
        {"the mark with state_flags_b bit 4: a touchdown", true, 0x1C, 0x10, 0x68, 0x00, 0x1C, 0x60, 0, false},
        {"the mark in the special state: a touchdown", true, 0x1C, 0x00, 0x28, 0x40, 0x1C, 0x20, 0, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room();
            if (t.ground) rows[4] = std::string(20, '2');
            load_room(m, rows);
            m.poke(guest::probe_point, {0x2E, 0x3D});
            m.poke(guest::state_flags_a, 0x83);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::frame_flags, 0x08);
            m.poke(guest::actor_speed_y, {0x02, 0x40});
            m.poke(guest::actor_speed_y_max, {0x03, 0x80});
            m.poke(guest::stroke_step, t.count);
            m.poke(guest::effect_suppress_flag, 0);  // objects may be created
            GuestMachine::Watch& long_fall = m.watch(0x383B);
            GuestMachine::Watch& touchdown_object = m.watch(0x37B1);
            GuestMachine::Watch& sound = m.watch(0x1E96);
            ASSERT_TRUE(m.call_stepped(0x0917));
            EXPECT_EQ(m.peek(guest::stroke_step), t.count_after) << "the fall count (stroke_step)";
            EXPECT_EQ(m.peek(guest::state_flags_c), t.flags_c_after) << "state_flags_c";
            EXPECT_EQ(long_fall.hits, t.long_fall_objects) << "long-fall objects";
            EXPECT_EQ(m.peek(kProbeY), 0x40) << "3 pixels down (to the row top on ground)";
            if (!t.ground) {
                EXPECT_EQ(m.peek(guest::state_flags_a) & 0xC8, 0x88) << "airborne, falling on";
            } else if (t.bounce) {
                EXPECT_EQ(m.peek16(guest::actor_speed_y), 0x00FD) << "vertical speed FD.00h";
                EXPECT_EQ(m.peek16(guest::actor_speed_y_max), 0x0002) << "maximum falling speed 02.00h";
                EXPECT_EQ(m.peek(guest::state_flags_a), 0x83 & ~0xC0) << "neither airborne nor standing, the step kept";
                EXPECT_EQ(sound.hits, 1);
                EXPECT_EQ(sound.a, 0x1E) << "the bounce's sound";
                EXPECT_EQ(touchdown_object.hits, 1);
            } else {
                EXPECT_EQ(m.peek16(guest::actor_speed_y), 0x0000) << "standing";
                EXPECT_EQ(m.peek(guest::state_flags_a) & 0xC0, 0x40);
                EXPECT_EQ(sound.hits, 0);
            }
        });
    }
}

// ---- Downward step and vertical view scroll (collision off: the whole step goes down) ----

TEST(GuestActorMotion, DownwardStepAndScroll) {
    struct Case {
        const char* what;
        uint8_t map_height, view_row, scroll_y, probe_y, pixels, frame_flags, flags_f;
        uint8_t out_y, out_scroll_y, out_view_row;
        bool queued, standing;
    };
    const Case cases[] = {
        {"no pixels: nothing moves", 20, 1, 0x00, 0x40, 0, 0x08, 0, 0x40, 0x00, 1, false, false},
        {"past the line: 2 pixels each", 20, 1, 0x00, 0x52, 4, 0x08, 0, 0x54, 0x02, 1, false, false},
        // k = 2 (2Eh + 2 = 30h): row 11 queued at redraw y 2Eh + 80h + 2 = B0h, the view row 4, scroll 31h.
        {"a new map row below", 20, 3, 0x2E, 0x54, 3, 0x08, 0, 0x54, 0x31, 4, true, false},
        {"the list still waits", 20, 3, 0x2E, 0x54, 3, 0x28, 0, 0x54, 0x2E, 3, false, false},
        // The view row at height - 8: k = 3 up to 20h, the actor 2 pixels more, the view row height - 7.
        {"the last crossing", 20, 12, 0x1D, 0x54, 5, 0x08, 0, 0x56, 0x20, 13, false, false},
        {"an eight-row room: the bottom line 90h", 8, 1, 0x00, 0x8E, 3, 0x08, 0, 0x90, 0x00, 1, false, true},
        {"in the special state: the bottom line 80h", 8, 1, 0x00, 0x7E, 3, 0x08, 0x40, 0x80, 0x00, 1, false,
         true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            load_room(m, empty_room(t.map_height, 20));
            m.poke(guest::view_origin + 1, t.view_row);
            m.poke(guest::scroll_y, t.scroll_y);
            m.poke(guest::probe_point, {0x2E, t.probe_y});
            m.poke(guest::state_flags_a, static_cast<uint8_t>(0x80 | t.pixels));
            m.poke(guest::frame_flags, t.frame_flags);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::fade_control, 0x20);  // collision off
            m.poke(guest::vram_update_list, 0x00);
            ASSERT_TRUE(m.call(0x0917));
            EXPECT_EQ(m.peek(kProbeY), t.out_y);
            EXPECT_EQ(m.peek(guest::scroll_y), t.out_scroll_y);
            EXPECT_EQ(m.peek(guest::view_origin + 1), t.out_view_row);
            EXPECT_EQ(m.peek(guest::vram_update_list) != 0, t.queued);
            if (t.queued) EXPECT_EQ(m.peek(guest::redraw_pos + 1), 0xB0);
            EXPECT_EQ((m.peek(guest::state_flags_a) & 0x40) != 0, t.standing);
            if (!(t.frame_flags & 0x20)) EXPECT_EQ(m.peek(guest::frame_flags) & 0x18, 0x10);
        });
    }
}

// ---- Bank 1's horizontal steps ----

TEST(GuestActorSteps, WallsAndSplits) {
    struct Case {
        const char* what;
        uint16_t entry;
        uint8_t x, view_col, scroll_x;
        uint16_t speed;
        int wall_col;       // -1: none
        char wall;
        uint8_t out_x, out_step, out_view_step;
        bool carry, stopped, bump;
    };
    const Case cases[] = {
        // x + 13 - 8 = 3Fh: the boundary 40h after one pixel, column 4; a solid cell in the head's row at y 50h.
        {"wall on the right: up to it, with a bump", 0x4000, 0x3A, 1, 0, 0x0100, 4, '2', 0x3B, 1, 0, false, true,
         true},
        {"wall on the right at 00.82: a bump", 0x4000, 0x3A, 1, 0, 0x0082, 4, '2', 0x3B, 1, 0, false, true, true},
        {"wall on the right at 00.81: no bump", 0x4000, 0x3A, 1, 0, 0x0081, 4, '2', 0x3B, 1, 0, false, true,
         false},
        {"attribute 8 on the right: a wall", 0x4000, 0x3A, 1, 0, 0x0100, 4, '8', 0x3B, 1, 0, false, true, true},
        {"attribute 7 on the right at the head: a wall", 0x4000, 0x3A, 1, 0, 0x0100, 4, '7', 0x3B, 1, 0,
         false, true, true},
        {"past the scroll line: the view takes 3", 0x4000, 0x4C, 1, 0, 0x0300, -1, '0', 0x4C, 0, 3, true, false,
         false},
        {"two pixels to the line, the view one", 0x4000, 0x4A, 1, 0, 0x0300, -1, '0', 0x4C, 2, 1, true, false,
         false},
        // x + 3 - 8 - 16 = 30h: a boundary at once, column 3.
        {"wall on the left at 01.xx: a bump", 0x417C, 0x45, 1, 0, 0x0100, 3, '2', 0x45, 0, 0, false, true, true},
        {"wall on the left at 02.00: no bump", 0x417C, 0x45, 1, 0, 0x0200, 3, '2', 0x45, 0, 0, false, true,
         false},
        {"leftward past the line 44h", 0x417C, 0x45, 3, 0, 0x0300, -1, '0', 0x44, 1, 3, true, false, false},
        {"leftward at the map's left edge: the line 08h", 0x417C, 0x0A, 1, 0, 0x0300, -1, '0', 0x08, 2, 3, true,
         false, false},
        {"leftward onto the screen's edge: the edge tail", 0x417C, 0x09, 1, 0, 0x0100, -1, '0', 0x08, 1, 1, false,
         true, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room(10, 30);
            if (t.wall_col >= 0) rows[4][static_cast<size_t>(t.wall_col)] = t.wall;
            load_room(m, rows);
            m.poke(guest::view_origin, t.view_col);
            m.poke(guest::scroll_x, t.scroll_x);
            m.poke(guest::probe_point, {t.x, 0x50});
            m.poke(guest::actor_subpixel, 0x80);  // half a pixel carried in
            m.poke(guest::state_flags_a, 0x90);
            m.poke(guest::actor_speed, {static_cast<uint8_t>(t.speed >> 8), static_cast<uint8_t>(t.speed)});
            GuestMachine::Watch& bump = m.watch(0x37AC);
            ASSERT_TRUE(m.call_stepped(t.entry));
            EXPECT_EQ(m.peek(guest::probe_point), t.out_x);
            EXPECT_EQ(m.peek(guest::actor_step_x), t.out_step);
            EXPECT_EQ(m.peek(guest::view_step_x), t.out_view_step);
            EXPECT_EQ((m.flags() & 0x10) != 0, t.carry);
            EXPECT_EQ(m.peek16(guest::actor_speed) == 0, t.stopped);
            EXPECT_EQ(bump.hits, t.bump ? 1 : 0);
            if (t.bump) EXPECT_EQ(m.peek(guest::state_flags_c) & 0x8F, t.entry == 0x4000 ? 0x82 : 0x83);
        });
    }
}

// Each test of the two steps on its own: the fall set-up outside the stroke state, the screen limits, the
// classes of the cells ahead at head height (probe y - 10h) and at the feet (y - 1), with the head's test (a wall
// for every y: the head is always inside its cell) and the feet's test (a wall whenever the feet are inside the
// cell) where a class asks for one, the bump's conditions, and the tests that move the scroll line to the
// screen's edge.
// A wall is in map column 4 (rightward) or 3 (leftward), with the head's cell in row 4 and the feet's in row 5.
TEST(GuestActorSteps, ProbesBumpsLinesAndLimits) {
    struct Case {
        const char* what;
        bool left = false;
        uint8_t x = 0x3A, y = 0x54, upper = 0, lower = 0;  // y 54h, 58h: the head 12 and 8 pixels into row 4, the
                                                           // feet 4 and 8 pixels into row 5
        uint8_t above = 0;                                 // the cell in row 3, above the head's
        uint16_t speed = 0x0100;
        uint8_t flags_a = 0x90, flags_b = 0x00, flags_c = 0x70, flags_e = 0x00, fade = 0x00, video = 0x00, view_col = 1;
        uint8_t scroll_x = 0x00;
        int out_x;
        int view_step = 0;
        bool carry = false, stopped = false, bump = false;
        int subpixel = -1;  // -1: not looked at
    };
    // Rightward from 3Ah the boundary of column 4 is one pixel ahead; leftward from 45h column 3's at once. The
    // leftward step keeps its pixels in view_step_x.
    const Case cases[] = {
        {.what = "right: head cell of class 6 open", .upper = 6, .out_x = 0x3B, .subpixel = 0x80},
        {.what = "right: head cell of class 9 open", .upper = 9, .out_x = 0x3B},
        {.what = "right: head cell of class 1 open", .upper = 1, .out_x = 0x3B},
        {.what = "right: head cell of class 8 a wall without its test", .y = 0x58, .upper = 8, .out_x = 0x3B,
         .stopped = true, .bump = true, .subpixel = 0xFF},
        {.what = "right: head 12 pixels into a cell of class 7: a wall", .upper = 7, .out_x = 0x3B, .stopped = true,
         .bump = true},
        {.what = "right: head 8 pixels into a cell of class 7: a wall", .y = 0x58, .upper = 7, .out_x = 0x3B,
         .stopped = true, .bump = true},
        {.what = "right: head a pixel into a cell of class 2 (rising past its bottom): a wall", .y = 0x5F,
         .upper = 2, .out_x = 0x3B, .stopped = true, .bump = true},
        {.what = "right: feet cell of class 6 open", .y = 0x58, .lower = 6, .out_x = 0x3B},
        {.what = "right: feet cell of class 9 open", .y = 0x58, .lower = 9, .out_x = 0x3B},
        {.what = "right: feet cell of class 8 a wall without its test", .lower = 8, .out_x = 0x3B,
         .stopped = true, .bump = true},
        {.what = "right: feet 8 pixels into a cell of class 2: a wall", .y = 0x58, .lower = 2, .out_x = 0x3B,
         .stopped = true, .bump = true},
        {.what = "right: feet 4 pixels into a cell of class 2 (falling past its top): a wall", .lower = 2,
         .out_x = 0x3B, .stopped = true, .bump = true},
        {.what = "right: feet a pixel into a cell of class 2: a wall", .y = 0x51, .lower = 2, .out_x = 0x3B,
         .stopped = true, .bump = true},
        {.what = "right: standing on a cell of class 2: the feet probe reads the head's row, open", .y = 0x50,
         .lower = 2, .out_x = 0x3B},
        {.what = "right: a wall while capturing, moving left: the bump leaves both alone", .upper = 8,
         .flags_a = 0xB0, .flags_b = 0x10, .out_x = 0x3B, .stopped = true, .bump = true},
        {.what = "right: a wall in the stroke state: no bump, no fall set-up", .upper = 8, .flags_b = 0x40,
         .out_x = 0x3B, .stopped = true},
        {.what = "right: a wall during a rebound: no bump", .upper = 8, .flags_c = 0x74, .out_x = 0x3B,
         .stopped = true},
        {.what = "right: a wall with fade_control bit 5: not probed", .upper = 8, .fade = 0x20, .out_x = 0x3B},
        {.what = "right: three pixels past the line 4Ch: the view takes them", .x = 0x4C, .speed = 0x0300,
         .out_x = 0x4C, .view_step = 3, .carry = true},
        {.what = "right: the view fixed by fade_control bit 4", .x = 0x4C, .speed = 0x0300, .fade = 0x10,
         .out_x = 0x4F},
        {.what = "right: the view fixed by the scripted walk", .x = 0x4C, .speed = 0x0300, .flags_e = 0x08,
         .out_x = 0x4F},
        {.what = "right: the view fixed while it recentres", .x = 0x4C, .speed = 0x0300, .video = 0x40,
         .out_x = 0x4F},
        {.what = "right: the view at the map's right end", .x = 0x4C, .speed = 0x0300, .view_col = 21,
         .out_x = 0x4F},
        {.what = "right: the map's right end in a room that wraps", .x = 0x4C, .speed = 0x0300, .video = 0x80,
         .view_col = 21, .out_x = 0x4C, .view_step = 3, .carry = true},
        {.what = "right: past the screen's edge, fast: a bump", .x = 0x96, .speed = 0x0300, .fade = 0x10,
         .out_x = 0x98, .stopped = true, .bump = true},
        {.what = "right: past the screen's edge while capturing, moving left: the bump leaves both alone",
         .x = 0x96, .speed = 0x0300, .flags_a = 0xB0, .flags_b = 0x10, .fade = 0x10, .out_x = 0x98, .stopped = true,
         .bump = true},
        {.what = "right: onto the screen's edge at 00.82: a bump", .x = 0x97, .speed = 0x0082, .fade = 0x10,
         .out_x = 0x98, .stopped = true, .bump = true},
        {.what = "right: onto the screen's edge at 00.81: no bump", .x = 0x97, .speed = 0x0081, .fade = 0x10,
         .out_x = 0x98, .stopped = true},
        {.what = "right: onto the screen's edge during a rebound: no bump", .x = 0x96, .speed = 0x0300,
         .flags_c = 0x74, .fade = 0x10, .out_x = 0x98, .stopped = true},
        {.what = "right: at the screen's edge already: stopped", .x = 0x98, .out_x = 0x98, .stopped = true},
        {.what = "right: at the screen's edge while capturing, moving left: stopped, both left alone", .x = 0x98,
         .flags_a = 0xB0, .flags_b = 0x10, .out_x = 0x98, .stopped = true},
        {.what = "right: up to a pixel short of the screen's edge: moves", .x = 0x96, .fade = 0x10, .out_x = 0x97},
        {.what = "left: head cell of class 6 open", .left = true, .x = 0x45, .upper = 6, .out_x = 0x44, .view_step = 1,
         .subpixel = 0x80},
        {.what = "left: head cell of class 9 open", .left = true, .x = 0x45, .upper = 9, .out_x = 0x44, .view_step = 1},
        {.what = "left: head cell of class 7 a wall without its test", .left = true, .x = 0x45, .y = 0x58,
         .upper = 7, .out_x = 0x45, .stopped = true, .bump = true, .subpixel = 0x00},
        {.what = "left: head 12 pixels into a cell of class 8: a wall", .left = true, .x = 0x45, .upper = 8,
         .out_x = 0x45, .stopped = true, .bump = true},
        {.what = "left: head 12 pixels into a cell of class 2: a wall", .left = true, .x = 0x45, .upper = 2,
         .out_x = 0x45, .stopped = true, .bump = true},
        {.what = "left: a wall in the row above the head's: open", .left = true, .x = 0x45, .y = 0x50, .above = 7,
         .out_x = 0x44, .view_step = 1},
        {.what = "left: head 8 pixels into a cell of class 8: a wall", .left = true, .x = 0x45, .y = 0x58, .upper = 8,
         .out_x = 0x45, .stopped = true, .bump = true},
        {.what = "left: head a pixel into a cell of class 2 (rising past its bottom): a wall", .left = true,
         .x = 0x45, .y = 0x5F, .upper = 2, .out_x = 0x45, .stopped = true, .bump = true},
        {.what = "left: feet cell of class 6 open", .left = true, .x = 0x45, .lower = 6, .out_x = 0x44, .view_step = 1},
        {.what = "left: feet cell of class 9 open", .left = true, .x = 0x45, .lower = 9, .out_x = 0x44, .view_step = 1},
        {.what = "left: feet cell of class 8 a wall without its test", .left = true, .x = 0x45, .y = 0x58,
         .lower = 8, .out_x = 0x45, .stopped = true, .bump = true},
        {.what = "left: feet 8 pixels into a cell of class 2: a wall", .left = true, .x = 0x45, .y = 0x58,
         .lower = 2, .out_x = 0x45, .stopped = true, .bump = true},
        {.what = "left: feet 4 pixels into a cell of class 2 (falling past its top): a wall", .left = true,
         .x = 0x45, .lower = 2, .out_x = 0x45, .stopped = true, .bump = true},
        {.what = "left: feet a pixel into a cell of class 2: a wall", .left = true, .x = 0x45, .y = 0x51, .lower = 2,
         .out_x = 0x45, .stopped = true, .bump = true},
        {.what = "left: standing on a cell of class 2: the feet probe reads the head's row, open", .left = true,
         .x = 0x45, .y = 0x50, .lower = 2, .out_x = 0x44, .view_step = 1},
        {.what = "left: a wall two pixels away: up to it", .left = true, .x = 0x47, .upper = 7, .speed = 0x0300,
         .out_x = 0x45, .view_step = 2, .stopped = true},
        {.what = "left: a wall in the stroke state: no bump, no fall set-up", .left = true, .x = 0x45, .upper = 7,
         .flags_b = 0x40, .out_x = 0x45, .stopped = true},
        {.what = "left: a wall during a rebound: no bump", .left = true, .x = 0x45, .upper = 7, .flags_c = 0x74,
         .out_x = 0x45, .stopped = true},
        {.what = "left: a wall with fade_control bit 5: not probed", .left = true, .x = 0x45, .upper = 7,
         .fade = 0x20, .out_x = 0x44, .view_step = 1},
        {.what = "left: the map's left edge with a fine scroll: the line 44h", .left = true, .x = 0x45,
         .speed = 0x0300, .scroll_x = 0x01, .out_x = 0x44, .view_step = 3, .carry = true},
        {.what = "left: the map's left edge in a room that wraps: the line 44h", .left = true, .x = 0x45,
         .speed = 0x0300, .video = 0x80, .out_x = 0x44, .view_step = 3, .carry = true},
        {.what = "left: the view fixed by fade_control bit 4", .left = true, .x = 0x45, .speed = 0x0300, .fade = 0x10,
         .view_col = 3, .out_x = 0x42, .view_step = 3},
        {.what = "left: the view fixed by the scripted walk", .left = true, .x = 0x45, .speed = 0x0300,
         .flags_e = 0x08, .view_col = 3, .out_x = 0x42, .view_step = 3},
        {.what = "left: onto the screen's edge: a bump", .left = true, .x = 0x09, .out_x = 0x08, .view_step = 1,
         .stopped = true, .bump = true},
        {.what = "left: onto the screen's edge slowly: no bump", .left = true, .x = 0x09, .speed = 0x00C0,
         .out_x = 0x08, .view_step = 1, .stopped = true},
        {.what = "left: onto the screen's edge during a rebound: no bump", .left = true, .x = 0x09,
         .flags_c = 0x74, .out_x = 0x08, .view_step = 1, .stopped = true},
        {.what = "left: at the screen's edge already: stopped", .left = true, .x = 0x08, .out_x = 0x08,
         .stopped = true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            std::vector<std::string> rows = empty_room(10, 30);
            const size_t column = t.left ? 3 : 4;
            rows[4][column] = static_cast<char>('0' + t.upper);
            rows[5][column] = static_cast<char>('0' + t.lower);
            rows[3][column] = static_cast<char>('0' + t.above);
            load_room(m, rows);
            m.poke(guest::view_origin, t.view_col);
            m.poke(guest::scroll_x, t.scroll_x);
            m.poke(guest::probe_point, {t.x, t.y});
            m.poke(guest::actor_subpixel, 0x80);  // half a pixel carried in
            m.poke(guest::state_flags_a, t.flags_a);  // airborne, with momentum
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_e, t.flags_e);
            m.poke(guest::fade_control, t.fade);
            m.poke(guest::video_request_flags, t.video);
            m.poke(guest::view_step_x, 0x05);
            m.poke(guest::actor_speed, {static_cast<uint8_t>(t.speed >> 8), static_cast<uint8_t>(t.speed)});
            GuestMachine::Watch& bump = m.watch(guest::bump_effect);
            GuestMachine::Watch& fall = m.watch(guest::actor_fall_start);
            ASSERT_TRUE(m.call_stepped(t.left ? guest::actor_step_left : guest::actor_step_right));
            EXPECT_EQ(m.peek(guest::probe_point), t.out_x) << "probe_point x";
            EXPECT_EQ(m.peek(guest::view_step_x), t.view_step) << "view_step_x";
            EXPECT_EQ((m.flags() & 0x10) != 0, t.carry) << "carry: the view scrolls";
            EXPECT_EQ(m.peek16(guest::actor_speed) == 0, t.stopped) << "the actor stopped";
            EXPECT_EQ(m.peek(guest::state_flags_a), t.stopped ? t.flags_a & ~0x10 : t.flags_a)
                << "state_flags_a: the momentum ended by a stop";
            EXPECT_EQ(m.peek(guest::state_flags_b), t.flags_b) << "state_flags_b";
            EXPECT_EQ(bump.hits, t.bump ? 1 : 0) << "the bump";
            EXPECT_EQ(m.peek(guest::state_flags_c), t.bump ? (t.flags_c & 0xF0) | (t.left ? 0x83 : 0x82) : t.flags_c)
                << "state_flags_c: the bump's kind";
            EXPECT_EQ(fall.hits > 0, !(t.flags_b & 0x40)) << "the fall set-up";
            if (t.subpixel >= 0) EXPECT_EQ(m.peek(guest::actor_subpixel), t.subpixel) << "actor_subpixel";
        });
    }
}

TEST(GuestActorSteps, HalfSpeedMovesEveryOtherFrame) {
    for (uint16_t entry : {0x4000, 0x417C}) {
        SCOPED_TRACE(entry);
        run_both([&](GuestMachine& m) {
            load_room(m, empty_room(10, 30));
            m.poke(guest::view_origin, 3);
            m.poke(guest::probe_point, {0x30, 0x50});
            m.poke(guest::state_flags_a, 0x90);
            std::vector<int> moved;
            for (int frame = 0; frame < 4; ++frame) {
                m.poke(guest::actor_speed, {0x00, 0x80});
                const uint8_t before = m.peek(guest::probe_point);
                ASSERT_TRUE(m.call(entry));
                moved.push_back(m.peek(guest::probe_point) != before ? 1 : 0);
            }
            // The sum carries on the second, fourth frame rightward; leftward 0 - 80h borrows at once.
            EXPECT_EQ(moved, entry == 0x4000 ? (std::vector<int>{0, 1, 0, 1}) : (std::vector<int>{1, 0, 1, 0}));
        });
    }
}

}  // namespace
}  // namespace guest_test
