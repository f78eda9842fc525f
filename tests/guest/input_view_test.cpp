// The joypad read with its soft reset, the fade with the game stopped, and the horizontal view follow and
// rightward scroll step.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

// Active-low nibbles for the bus from a guest button byte (bit 7 Down .. bit 4 Right, bit 3 Start .. bit 0 A).
void press(uint8_t buttons) {
    // The bus reads 0 for a pressed button, so both nibbles are inverted and then cut to four
    // bits. For Right and B, 12h, the button nibble becomes 0Dh and the direction nibble 0Eh.
    g_joypad_buttons = static_cast<uint8_t>(~buttons & 0x0F);
    g_joypad_dpad = static_cast<uint8_t>(~(buttons >> 4) & 0x0F);
}

// The rows follow pressed = now AND NOT (held_before AND mask), with state_flags_d bit 1 counting
// as one more mask bit, for B. With F4h held, mask 0Ch and F4h again, only Select (04h) is masked
// out and F0h remains.
TEST(GuestJoypad, EdgeMaskedButtonsAreReportedOnlyWhenNewlyPressed) {
    struct Case {
        const char* what;
        uint8_t held_before, mask, state_flags_d, now;
        uint8_t pressed;
    };
    const Case cases[] = {
        {"A held again", 0x01, 0x0C, 0x00, 0x01, 0x01},
        {"Start held again", 0x08, 0x0C, 0x00, 0x08, 0x00},
        {"Start new", 0x00, 0x0C, 0x00, 0x08, 0x08},
        {"B held again with state_flags_d bit 1", 0x02, 0x0C, 0x02, 0x02, 0x00},
        {"B new with state_flags_d bit 1", 0x00, 0x0C, 0x02, 0x02, 0x02},
        {"every button edge-reported", 0x10, 0xFF, 0x00, 0x11, 0x01},
        {"three of the four reset buttons", 0x00, 0x0C, 0x00, 0x0B, 0x0B},
        {"directions and Select held again", 0xF4, 0x0C, 0x00, 0xF4, 0xF0},
        {"released", 0x0F, 0x0C, 0x00, 0x00, 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.poke(guest::joypad_held, t.held_before);
            m.poke(guest::joypad_edge_mask, t.mask);
            m.poke(guest::state_flags_d, t.state_flags_d);
            m.poke(guest::frame_flags, 0x00);
            m.set_de(0x1234);
            m.set_hl(0x5678);
            press(t.now);
            ASSERT_TRUE(m.call(0x068E));
            EXPECT_EQ(m.peek(guest::joypad_pressed), t.pressed);
            EXPECT_EQ(m.peek(guest::joypad_held), t.now);
            EXPECT_EQ(m.read_io(0xFF00) & 0x30, 0x30);  // neither group selected afterwards
            EXPECT_EQ(m.de(), 0x1234);
            EXPECT_EQ(m.hl(), 0x5678);
        });
    }
}

// All four reset buttons are down, yet the call returns with nothing changed: bit 7 blocks the
// soft reset as well as the read.
TEST(GuestJoypad, NoReadWhileFrameFlagsBit7IsSet) {
    run_both([&](GuestMachine& m) {
        // A read ends with both select bits set, as the test above checks. Starting from 00h
        // therefore shows whether the register was touched at all.
        m.write_io(0xFF00, 0x00);
        m.poke(guest::joypad_held, 0x21);
        m.poke(guest::joypad_pressed, 0x12);
        m.poke(guest::frame_flags, 0x80);
        press(0x0F);
        ASSERT_TRUE(m.call(0x068E));
        EXPECT_EQ(m.peek(guest::joypad_held), 0x21);
        EXPECT_EQ(m.peek(guest::joypad_pressed), 0x12);
        EXPECT_EQ(m.read_io(0xFF00) & 0x30, 0x00);
    });
}

// Two addresses are watched for each button group, and the cycle counts of their first hits are
// subtracted. The check is for equality and not for a minimum, so a longer wait fails the test
// just as a shorter one does.
TEST(GuestJoypad, LinesSettleFor140CyclesAfterEachSelect) {
    run_both([&](GuestMachine& m) {
        m.poke(guest::frame_flags, 0x00);
        GuestMachine::Watch& directions = m.watch(0x0697);
        GuestMachine::Watch& directions_read = m.watch(0x06A1);
        GuestMachine::Watch& buttons = m.watch(0x06AA);
        GuestMachine::Watch& buttons_read = m.watch(0x06B4);
        ASSERT_TRUE(m.call_stepped(0x068E));
        EXPECT_EQ(directions_read.first_cycle - directions.first_cycle, 140u);
        EXPECT_EQ(buttons_read.first_cycle - buttons.first_cycle, 140u);
    });
}

// The direction bits vary between none, all four, and Right with Up (50h), while the low nibble
// stays 0Fh. The reset has to depend on the low nibble alone.
TEST(GuestJoypad, AllFourButtonsRestartTheGameWhateverTheDirections) {
    for (uint8_t directions : {uint8_t{0x00}, uint8_t{0xF0}, uint8_t{0x50}}) {
        SCOPED_TRACE(int(directions));
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            m.ctx()->ime = 0;  // as inside the VBlank handler
            m.poke(guest::frame_flags, 0x00);
            m.poke(guest::joypad_held, 0x00);
            press(static_cast<uint8_t>(directions | 0x0F));
            GuestMachine::Watch& fade = m.watch(0x0648);
            GuestMachine::Watch& lcd_off = m.watch(0x1E74);
            GuestMachine::Watch& vblank = m.watch(0x1D16);
            // The restart does not return to a caller, so the routine is entered by setting pc.
            // Lowering sp by two leaves the room that a return address would take.
            m.ctx()->sp = static_cast<uint16_t>(m.ctx()->sp - 2);
            m.ctx()->pc = 0x068E;
            ASSERT_TRUE(m.step_to(0x0156, -1, 40u * 70224u));  // through the fade's frames
            // The buttons stay down through all these frames, so a second pass through the reset
            // would show here as a second fade.
            EXPECT_EQ(fade.hits, 1);
            EXPECT_EQ(lcd_off.hits, 1);
            EXPECT_GE(vblank.hits, 1);  // nested on the interrupts the restart enabled
            EXPECT_EQ(m.peek(guest::frame_flags), 0x80);
            EXPECT_EQ(m.ctx()->ime, 1);
            // LCDC bit 7 clear means that the display is off. In the next line the low three bits
            // of TAC are 04h: timer enabled, slowest clock.
            EXPECT_EQ(m.read_io(0xFF40) & 0x80, 0);
            EXPECT_EQ(m.read_io(0xFF07) & 0x07, 0x04);
            EXPECT_EQ(m.peek(guest::joypad_held), 0x00);  // no ordinary read
        });
    }
}

TEST(GuestJoypad, FadeWithTheGameStoppedRunsFramesUntilTheFadeEnds) {
    // Both eight-byte tables, at 20B1h and 20B9h, are patched to zero, so they add nothing to the
    // palette and its end value follows from the shifts alone.
    const std::vector<Patch> tables = {{0, 0x20B1, {0, 0, 0, 0, 0, 0, 0, 0}}, {0, 0x20B9, {0, 0, 0, 0, 0, 0, 0, 0}}};
    // With the joypad read off (frame_flags bit 7) the frames run the same.
    for (uint8_t frame_flags : {uint8_t{0x00}, uint8_t{0x80}}) {
        SCOPED_TRACE(testing::Message() << "frame_flags " << std::hex << int(frame_flags));
        run_both(tables, [&](GuestMachine& m) {
            m.enable_frames();
            m.poke(guest::fade_control, 0x44);  // shift mode and direction: the start keeps bit 2 only
            m.poke(guest::video_request_flags, 0x47);
            m.poke(guest::frame_flags, frame_flags);
            m.poke(guest::bgp_shadow, 0xE4);
            m.poke(guest::obp_shadow, 0xD0);
            m.set_bc(0x1111);
            m.set_de(0x2222);
            GuestMachine::Watch& started = m.watch(0x067E);  // after the store of fade_control
            GuestMachine::Watch& objects = m.watch(guest::update_objects);
            const uint64_t frames = m.ctx()->completed_frames;
            ASSERT_TRUE(m.call_stepped(0x0670, 40u * 70224u));
            EXPECT_EQ(started.hits, 1);
            EXPECT_EQ(m.peek(guest::video_request_flags), 0x43) << "only the tile list request is dropped";
            EXPECT_EQ(m.peek(guest::fade_control), 0x0C);  // 8Ch at the start; the end clears bits 7, 1, 0
            // Each shift moves the palette by one two-bit colour: E4h becomes 90h, then 40h, then
            // 00h.
            EXPECT_EQ(m.peek(guest::bgp_shadow),
                      0x00);  // table mode, direction set: E4h shifted left three times, empty tables
            const uint64_t waited = m.ctx()->completed_frames - frames;
            EXPECT_GE(waited, 16u);
            EXPECT_LE(waited, 21u);
            EXPECT_EQ(objects.hits, 0);
            EXPECT_EQ(m.peek(guest::frame_flags) & 0x80, frame_flags);
            EXPECT_EQ(m.bc(), 0x1111);
            EXPECT_EQ(m.de(), 0x2222);
        });
    }
}

TEST(GuestJoypad, FadeStartKeepsOnlyTheDirectionBits) {
    run_both([&](GuestMachine& m) {
        m.enable_frames();
        m.poke(guest::fade_control, 0x44);
        m.ctx()->sp = static_cast<uint16_t>(m.ctx()->sp - 2);
        m.ctx()->pc = 0x0670;
        // 067Eh comes right after the store, so the value is caught before a frame of the fade can
        // alter it; the limit of 1000 cycles is far below one frame of 70224. 44h turns into 8Ch:
        // bit 6 goes, bit 2 stays, bits 7 and 3 are added.
        ASSERT_TRUE(m.step_to(0x067E, -1, 1000));
        EXPECT_EQ(m.peek(guest::fade_control), 0x8C);
    });
}

// ---- View follow and rightward scroll ----

struct View {
    uint8_t x = 0x60;            // probe_point x
    // Cells are 16 pixels wide, so the low nibble is the offset inside a cell: 24h is four pixels
    // in.
    uint8_t scroll_x = 0x24;
    uint8_t column = 5, row = 2;
    // The right-limit cases use view column 11 against this limit of 10. A limit of 0 turns
    // rightward scrolling off in the follow.
    uint8_t limit = 10, width = 30;
    // Bit 6 starts set so that the cases can show the follow clearing it where nothing scrolls.
    // Bit 7 marks a room that wraps.
    uint8_t request = 0x40;      // video_request_flags
    uint8_t frame_flags = 0x13;
    uint8_t fade = 0x00;
    uint8_t step = 0;            // view_step_x
};

void set_view(GuestMachine& m, const View& v) {
    // Each map cell holds its own index modulo 64, and the next loop gives a cell's four tiles the
    // number of its code. A tile found in the update list thus tells which cell it came from:
    // index 45 appears as 2Dh.
    for (int i = 0; i < 0x300; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i),
                                           static_cast<uint8_t>(i & 0x3F));
    for (int code = 0; code < 64; ++code)
        for (int i = 0; i < 4; ++i) m.poke(static_cast<uint16_t>(guest::cell_tile_table + 4 * code + i),
                                           static_cast<uint8_t>(code));
    m.poke(guest::vram_update_list, 0xEE);
    m.poke(guest::probe_point, v.x);
    m.poke(guest::scroll_x, v.scroll_x);
    m.poke(guest::scroll_y, 0x37);
    m.poke(guest::view_origin, {v.column, v.row});
    m.poke(guest::view_col_limit, v.limit);
    m.poke(guest::map_width, v.width);
    m.poke(guest::video_request_flags, v.request);
    m.poke(guest::frame_flags, v.frame_flags);
    m.poke(guest::fade_control, v.fade);
    m.poke(guest::view_step_x, v.step);
    m.poke(guest::actor_step_x, 0x00);
}

TEST(GuestView, FollowKeepsTheActorInTheBand) {
    struct Case {
        const char* what;
        View view;
        uint8_t x, scroll_x, request, frame_flags;
        bool left_step;  // func_110b reached
        // The two steps share out a movement of two pixels: 2 and 0 for a full scroll, 1 and 1
        // when the view can follow for one pixel only.
        uint8_t view_step = 0x02, actor_step = 0x00;  // after a scroll
    };
    View left_edge;
    left_edge.column = 1;
    left_edge.scroll_x = 0x20;
    left_edge.x = 0x30;
    View left_edge_one_pixel = left_edge;  // one pixel left to the boundary: the view scrolls that pixel
    left_edge_one_pixel.scroll_x = 0x21;
    View left_edge_wrap = left_edge;
    left_edge_wrap.request = 0xC0;
    View no_limit;
    no_limit.limit = 0;
    no_limit.x = 0x70;
    View at_limit;
    // With column 11 past the limit of 10, the low nibble Eh is dropped: scroll_x goes from 3Eh to
    // 30h while x stays 70h.
    at_limit.column = 11;
    at_limit.scroll_x = 0x3E;
    at_limit.x = 0x70;
    View list_waiting;
    list_waiting.frame_flags = 0x33;
    list_waiting.x = 0x30;
    View no_scrolling;
    no_scrolling.fade = 0x10;
    no_scrolling.x = 0x30;
    auto at = [](View v, uint8_t x) {
        v.x = x;
        return v;
    };
    // The band is x 45h to 4Bh. Outside it the view scrolls by up to two pixels and x moves by the
    // same amount the other way, so their sum stays: 44h + 24h and 46h + 22h both give 68h.
    const Case cases[] = {
        {"x 45h", at(View{}, 0x45), 0x45, 0x24, 0x00, 0x00, false},
        {"x 4Ah", at(View{}, 0x4A), 0x4A, 0x24, 0x00, 0x00, false},
        {"x 4Bh", at(View{}, 0x4B), 0x4B, 0x24, 0x00, 0x00, false},
        {"x 44h scrolls left", at(View{}, 0x44), 0x46, 0x22, 0x40, 0x00, true},
        {"x 4Ch scrolls right", at(View{}, 0x4C), 0x4A, 0x26, 0x40, 0x00, false},
        {"left edge of a room that does not wrap", left_edge, 0x30, 0x20, 0x00, 0x00, false},
        {"left edge, one pixel into the cell", left_edge_one_pixel, 0x31, 0x20, 0x40, 0x00, true, 0x01, 0x01},
        {"left edge of a wrapping room", left_edge_wrap, 0x32, 0x1E, 0xC0, 0x20, true},  // the map's last column queued
        {"no rightward scrolling", no_limit, 0x70, 0x24, 0x00, 0x00, false},
        {"at the right limit: snapped to the cell", at_limit, 0x70, 0x30, 0x00, 0x00, false},
        {"a block list still waits", list_waiting, 0x30, 0x24, 0x40, 0x33, false},
        {"no scrolling while fade_control bit 4", no_scrolling, 0x30, 0x24, 0x00, 0x00, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            set_view(m, t.view);
            GuestMachine::Watch& left = m.watch(0x110B);
            ASSERT_TRUE(m.call_stepped(0x06EC));
            EXPECT_EQ(m.peek(guest::probe_point), t.x) << "the actor's view x";
            EXPECT_EQ(m.peek(guest::scroll_x), t.scroll_x) << "the view's fine scroll";
            EXPECT_EQ(m.peek(guest::video_request_flags), t.request);
            EXPECT_EQ(m.peek(guest::frame_flags), t.frame_flags);
            EXPECT_EQ(left.hits, t.left_step ? 1 : 0);
            if (t.x != t.view.x) {
                EXPECT_EQ(m.peek(guest::actor_step_x), t.actor_step);
                EXPECT_EQ(m.peek(guest::view_step_x), t.view_step);
            }
        });
    }
}

TEST(GuestView, RightwardScrollStep) {
    // The step behaves as single pixels. From 0Eh with step 2, the second pixel reaches 10h, which
    // moves the column from 5 to 6 and queues the column coming into view. At the right limit the
    // pixel that would cross is withheld: scroll_x stops at 0Fh, view_step_x drops to 1, and the
    // remaining pixel goes to actor_step_x and to x.
    struct Case {
        const char* what;
        View view;
        uint8_t scroll_x, column, x, view_step, actor_step;
        int queued_code;  // cell code of the queued column's top cell, -1 for none
    };
    auto view = [](uint8_t scroll_x, uint8_t step, uint8_t column, uint8_t request, uint8_t x = 0x60) {
        View v;
        v.scroll_x = scroll_x;
        v.step = step;
        v.column = column;
        v.request = request;
        v.x = x;
        return v;
    };
    // The queued column's top cell: map_buffer C100 + (row - 1) x width + column + 10 (row 2, width 30).
    const Case cases[] = {
        {"a boundary at the second pixel", view(0x0E, 2, 5, 0x00), 0x10, 6, 0x60, 2, 0, (30 + 5 + 10) & 0x3F},
        {"no boundary", view(0x24, 3, 5, 0x00), 0x27, 5, 0x60, 3, 0, -1},
        {"right limit, boundary at the second pixel", view(0x0E, 2, 11, 0x00), 0x0F, 11, 0x61, 1, 1, -1},
        {"right limit, boundary at the first pixel", view(0x0F, 2, 11, 0x00), 0x0F, 11, 0x62, 0, 2, -1},
        {"wrapping room at the map's last column", view(0x0E, 2, 30, 0x80), 0x10, 1, 0x60, 2, 0,
         (30 + 30 + 10 - 30) & 0x3F},
        {"wrapping room: no right limit", view(0x0E, 2, 11, 0x80), 0x10, 12, 0x60, 2, 0, (30 + 11 + 10) & 0x3F},
        // The entering column is view column + 10: 29 and 30 lie in the row, 31 is the row's first.
        {"wrapping room: column 29 enters from this row", view(0x0E, 2, 19, 0x80), 0x10, 20, 0x60, 2, 0,
         (30 + 19 + 10) & 0x3F},
        {"wrapping room: column 31 is the row's first", view(0x0E, 2, 20, 0x80), 0x10, 21, 0x60, 2, 0,
         (30 + 20 + 10 - 30) & 0x3F},
        {"x 98h pins the column", view(0x24, 3, 5, 0x00, 0x98), 0x27, 11, 0x98, 3, 0, -1},
        {"nothing while fade_control bit 4", [] {
             View v;
             v.scroll_x = 0x0E;
             v.step = 2;
             v.fade = 0x10;
             return v;
         }(), 0x0E, 5, 0x60, 2, 0, -1},
        {"nothing for a step of 0", view(0x0E, 0, 5, 0x00), 0x0E, 5, 0x60, 0, 0, -1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            View v = t.view;
            v.frame_flags = 0x00;
            set_view(m, v);
            ASSERT_TRUE(m.call_stepped(0x1062));
            EXPECT_EQ(m.peek(guest::scroll_x), t.scroll_x);
            EXPECT_EQ(m.peek(guest::view_origin), t.column);
            EXPECT_EQ(m.peek(guest::probe_point), t.x);
            EXPECT_EQ(m.peek(guest::view_step_x), t.view_step);
            EXPECT_EQ(m.peek(guest::actor_step_x), t.actor_step);
            if (t.queued_code < 0) {
                EXPECT_EQ(m.peek(guest::vram_update_list), 0xEE);
                EXPECT_EQ(m.peek(guest::frame_flags), 0x00);
            } else {
                EXPECT_EQ(m.peek(guest::frame_flags), 0x20);
                // A record is six bytes and its tiles start at the third. All four tiles of a cell
                // carry its code, so checking the first one is enough.
                EXPECT_EQ(m.peek(guest::vram_update_list + 2), t.queued_code);
                EXPECT_EQ(m.peek(guest::vram_update_list + 9 * 6), 0x00);  // nine records, then the terminator
                // redraw_pos x = scroll_x + A0h + 2 (to the cell boundary), y = scroll_y AND F0h, then 9 cells down
                EXPECT_EQ(m.peek(guest::redraw_pos), 0xB0);
                // Every queued case starts from scroll_x 0Eh, hence the fixed B0h. For y, 37h is
                // cut to 30h and nine cells of 16 pixels bring it to C0h.
                EXPECT_EQ(m.peek(guest::redraw_pos + 1), static_cast<uint8_t>(0x30 + 9 * 16));
            }
        });
    }
}

TEST(GuestView, FollowLeavesOnlyTheQueuedListBit) {
    run_both([&](GuestMachine& m) {
        View v;
        v.x = 0x4C;
        v.scroll_x = 0x0E;
        // 1Fh has the low five bits set. The scroll from 0Eh to 10h crosses a cell boundary and
        // queues a column, so 20h afterwards means that the old bits are cleared without losing
        // the new one.
        v.frame_flags = 0x1F;
        set_view(m, v);
        ASSERT_TRUE(m.call_stepped(0x06EC));
        EXPECT_EQ(m.peek(guest::frame_flags), 0x20);
        EXPECT_EQ(m.peek(guest::scroll_x), 0x10);
    });
}

}  // namespace
}  // namespace guest_test
