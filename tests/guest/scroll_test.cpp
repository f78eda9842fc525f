// Scroll steps and redraw queueing: block records of map cells queued in vram_update_list, the leftward scroll
// step and the one-pixel rightward step, in both execution forms.
#include <gtest/gtest.h>

#include <climits>

#include "guest_machine.h"

namespace guest_test {
namespace {

// Cell code n has the tiles n, n+1, n+2, n+3 (mod 256); the map holds the codes i & FFh.
void fill_cells(GuestMachine& m, uint8_t width) {
    // The codes repeat every 256 cells, so a queued code identifies its cell only by the low byte
    // of the map offset: offset 11 * 20 = 220 gives DCh, and offset 256 gives 00h again. The
    // expected codes below are therefore offsets cast to a byte.
    for (int i = 0; i < 0x500; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i), static_cast<uint8_t>(i));
    for (int code = 0; code < 256; ++code)
        for (int t = 0; t < 4; ++t) m.poke(static_cast<uint16_t>(guest::cell_tile_table + 4 * code + t),
                                           static_cast<uint8_t>(code + t));
    m.poke(guest::map_width, width);
}

// One expected entry of the queue. In memory an entry takes six bytes, the background map address
// and then four tiles; only the code is kept here because the tiles follow from it under
// fill_cells.
struct Record {
    uint16_t address;
    uint8_t code;
};

// Turns a pixel position into the address of the 8-pixel tile it falls in, with 32 tiles to a row.
// The byte parameters carry the wrap of the 256-pixel plane: A0h + 60h cast to uint8_t is row 0
// again. Example: x 17h, y 09h is column 2 of row 1, so 9800h + 20h + 2 = 9822h.
uint16_t bg_address(uint8_t x, uint8_t y) { return static_cast<uint16_t>(0x9800 + (y >> 3) * 32 + (x >> 3)); }

// The records at CB00 (checked against `expected`), then the terminator.
void expect_records(GuestMachine& m, const std::vector<Record>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint16_t at = static_cast<uint16_t>(guest::vram_update_list + 6 * i);
        SCOPED_TRACE(testing::Message() << "record " << i);
        // The address is stored high byte first, unlike the CPU's own 16-bit stores.
        EXPECT_EQ(m.peek(at) << 8 | m.peek(at + 1), expected[i].address);
        for (int t = 0; t < 4; ++t) EXPECT_EQ(m.peek(static_cast<uint16_t>(at + 2 + t)), uint8_t(expected[i].code + t));
    }
    // A zero where the next record's high address byte would be ends the list. Background map
    // addresses here run from 9800h to 9BFFh, so no record can begin with zero.
    EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::vram_update_list + 6 * expected.size())), 0x00) << "terminator";
}

TEST(GuestRedraw, BgMapAddressOfTheRedrawPosition) {
    struct Case {
        uint8_t x, y;
        uint16_t address;
    };
    // F0h, F0h is tile 30 of row 30: 30 * 32 + 30 = 3DEh. FFh, 08h is the last tile of row 1, 32 +
    // 31 = 3Fh, and shows that the column does not spill into the next row.
    for (const Case& t : {Case{0x00, 0x00, 0x9800}, Case{0xF0, 0xF0, 0x9BDE}, Case{0x17, 0x09, 0x9822},
                          Case{0xFF, 0x08, 0x983F}}) {
        SCOPED_TRACE(testing::Message() << int(t.x) << "," << int(t.y));
        run_both([&](GuestMachine& m) {
            m.poke(guest::redraw_pos, {t.x, t.y});
            // DE is the output cursor: the address goes out at C800h and DE must end two bytes on,
            // where a record's tiles go. BC and HL hold marker values to show that they are kept.
            m.set_de(0xC800);
            m.set_bc(0x1234);
            m.set_hl(0x5678);
            ASSERT_TRUE(m.call(0x1352));
            EXPECT_EQ(m.peek(0xC800) << 8 | m.peek(0xC801), t.address);
            EXPECT_EQ(m.de(), 0xC802);
            EXPECT_EQ(m.ctx()->a, t.address & 0xFF);
            EXPECT_EQ(m.peek(guest::redraw_bg_column), t.x >> 3);
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.hl(), 0x5678);
        });
    }
}

TEST(GuestRedraw, OneCellRecordKeepsTheRedrawPosition) {
    run_both([&](GuestMachine& m) {
        fill_cells(m, 20);
        m.poke(guest::redraw_pos, {0x30, 0x50});
        m.set_de(0xC900);
        m.set_bc(0x1234);
        m.set_hl(0x5678);
        m.ctx()->a = 0xFF;  // the last code: tiles FF, 00, 01, 02
        ASSERT_TRUE(m.call(0x131A));
        EXPECT_EQ(m.peek(0xC900) << 8 | m.peek(0xC901), bg_address(0x30, 0x50));
        EXPECT_EQ(m.peek(0xC902), 0xFF);
        EXPECT_EQ(m.peek(0xC903), 0x00);
        EXPECT_EQ(m.peek(0xC905), 0x02);
        EXPECT_EQ(m.de(), 0xC906);
        // Writing one record does not advance the position. In the column and row tests it moves
        // by 16 for each cell, so the stepping is not part of this routine's job.
        EXPECT_EQ(m.peek(guest::redraw_pos), 0x30);
        EXPECT_EQ(m.peek(guest::redraw_pos + 1), 0x50);
        EXPECT_EQ(m.peek(guest::scratch_a), 0x30);
        EXPECT_EQ(m.peek(guest::scratch_b), 0x50);
        EXPECT_EQ(m.peek(guest::redraw_y_copy), 0x50);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.hl(), 0x5678);
    });
}

TEST(GuestRedraw, ColumnWrapsPastThePlanesBottom) {
    run_both([&](GuestMachine& m) {
        fill_cells(m, 20);
        // From y A0h six cells fit before the plane's bottom, since A0h + 6 * 16 = 100h wraps to
        // 0. The nine-cell column therefore has records on both sides of the wrap.
        m.poke(guest::redraw_pos, {0x40, 0xA0});
        m.set_hl(guest::map_buffer + 5);
        m.set_bc(0x1234);
        m.poke(guest::frame_flags, 0x00);
        ASSERT_TRUE(m.call(0x1292));
        std::vector<Record> expected;
        // Each cell is 16 pixels lower and one map row of 20 cells further on, so the codes run 5,
        // 25, 45 and so on up to 165.
        for (int i = 0; i < 9; ++i)
            expected.push_back({bg_address(0x40, static_cast<uint8_t>(0xA0 + 16 * i)), static_cast<uint8_t>(5 + 20 * i)});
        expect_records(m, expected);
        EXPECT_EQ(expected[6].address, 0x9808);  // the seventh cell at y 00h
        EXPECT_EQ(m.hl(), guest::map_buffer + 5 + 9 * 20);
        // DE stops on the terminator itself, not behind it.
        EXPECT_EQ(m.de(), guest::vram_update_list + 9 * 6);
        // A0h + 90h = 130h, kept as 30h in the byte.
        EXPECT_EQ(m.peek(guest::redraw_pos + 1), static_cast<uint8_t>(0xA0 + 144));
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.peek(guest::frame_flags), 0x00);  // the caller marks the list ready
    });
}

TEST(GuestRedraw, RowSplitsAtTheMapsRightEdge) {
    struct Case {
        const char* what;
        uint8_t column, row, width, frame_flags;
        int first_part;  // cells from HL
        int wrap_row;    // map row of the rest (from 0)
    };
    // The row is split when view column + 10 exceeds the width: 13 + 10 - 20 = 3 cells are over,
    // so 11 - 3 = 8 come from HL. The other 3 start at map column 0 of row + 8, or with
    // frame_flags bit 2 of row - 2, which is held at 0 for view row 1. A wrap_row of -1 goes
    // unused, as all 11 cells are then in the first part.
    const Case cases[] = {
        {"view column + 10 = width: 11 cells", 10, 3, 20, 0x00, 11, -1},
        {"inside the map", 2, 3, 20, 0x00, 11, -1},
        {"3 past the edge: 8 + 3 from row + 8", 13, 3, 20, 0x00, 8, 3 + 8},
        {"3 past the edge, frame_flags bit 2: row - 2", 13, 5, 20, 0x04, 8, 5 - 2},
        {"view row 1, frame_flags bit 2: row 0", 13, 1, 20, 0x04, 8, 0},
        {"view row 2, frame_flags bit 2: row 0", 13, 2, 20, 0x04, 8, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            fill_cells(m, t.width);
            m.poke(guest::view_origin, {t.column, t.row});
            m.poke(guest::frame_flags, t.frame_flags);
            m.poke(guest::redraw_pos, {0x20, 0x60});
            // HL is set independently of the view origin: the first cells must come from where HL
            // points, while the origin decides the split and the wrapped row.
            m.set_hl(guest::map_buffer + 48);
            m.set_bc(0x1234);
            ASSERT_TRUE(m.call(0x12B4));
            std::vector<Record> expected;
            for (int i = 0; i < 11; ++i) {
                // With column 13, row 5 and bit 2 set, the codes are 30h to 37h and then, from map
                // row 3 at offset 60, 3Ch to 3Eh. Running on without the split would give 38h to
                // 3Ah instead, so the two outcomes can be told apart.
                const int offset = i < t.first_part ? 0x30 + i : t.wrap_row * t.width + (i - t.first_part);
                expected.push_back({bg_address(static_cast<uint8_t>(0x20 + 16 * i), 0x60), static_cast<uint8_t>(offset)});
            }
            expect_records(m, expected);
            EXPECT_EQ(m.peek(guest::redraw_pos), static_cast<uint8_t>(0x20 + 11 * 16));
            EXPECT_EQ(m.de(), guest::vram_update_list + 11 * 6);
            EXPECT_EQ(m.bc(), 0x1234);
        });
    }
}

TEST(GuestRedraw, ViewMapAddressIsOneRightOfTheTopLeftCell) {
    run_both([&](GuestMachine& m) {
        m.poke(guest::map_width, 60);
        m.poke(guest::view_origin, {7, 3});
        m.set_bc(0x1234);
        m.set_de(0x5678);
        ASSERT_TRUE(m.call(0x1046));
        // The view origin counts from 1: column 7, row 3 puts the top-left cell at map column 6,
        // row 2. One to its right is offset 2 * 60 + 7 = 127.
        EXPECT_EQ(m.hl(), guest::map_buffer + 2 * 60 + 7);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.de(), 0x5678);
    });
}

// ---- Leftward scroll step ----

struct LeftView {
    // The view scrolls by view_step less actor_step. The defaults give 3 pixels from the middle of
    // a cell with no flag set, so a case names only what it changes.
    uint8_t actor_step = 0, view_step = 3;
    uint8_t scroll_x = 0x24, scroll_y = 0x37;
    uint8_t column = 5, row = 2, width = 30;
    uint8_t x = 0x50;
    uint8_t request = 0x00, frame_flags = 0x00, fade = 0x00, flags_e = 0x00;
};

void set_left_view(GuestMachine& m, const LeftView& v) {
    fill_cells(m, v.width);
    // EEh is neither a terminator nor the high byte of a map address, so finding it afterwards
    // shows that nothing was queued.
    m.poke(guest::vram_update_list, 0xEE);
    // The two steps are written as a pair, actor first, which needs view_step_x to lie directly
    // behind actor_step_x.
    m.poke(guest::actor_step_x, {v.actor_step, v.view_step});
    m.poke(guest::scroll_x, v.scroll_x);
    m.poke(guest::scroll_y, v.scroll_y);
    m.poke(guest::view_origin, {v.column, v.row});
    m.poke(guest::probe_point, v.x);
    m.poke(guest::video_request_flags, v.request);
    m.poke(guest::frame_flags, v.frame_flags);
    m.poke(guest::fade_control, v.fade);
    m.poke(guest::state_flags_e, v.flags_e);
    // The edge exit at 42A1h lies in the switchable ROM area, so bank 1 has to be mapped before
    // the step can reach it.
    m.map_bank(1);
}

TEST(GuestScrollLeft, Step) {
    struct Case {
        const char* what;
        LeftView view;
        // Expected state after the step. The steps stay as given except when the map's left edge
        // cuts the scroll short: from scroll_x 02h only 2 of 5 pixels remain, both steps become 2,
        // and x drops by 2 from 50h to 4Eh.
        uint8_t scroll_x, column, x, view_step, actor_step;
        int queued_offset;  // map_buffer offset of the queued column's top cell, -1 for none
        bool edge_exit;     // left through 1:42A1
    };
    auto v = [](uint8_t scroll_x, uint8_t view_step, uint8_t column, uint8_t x = 0x50, uint8_t request = 0,
                uint8_t frame_flags = 0) {
        LeftView l;
        l.scroll_x = scroll_x;
        l.view_step = view_step;
        l.column = column;
        l.x = x;
        l.request = request;
        l.frame_flags = frame_flags;
        return l;
    };
    // The helper has no arguments for actor_step, fade and flags_e, so these cases set them by
    // hand. Equal steps leave 2 - 2 = 0 pixels; the shared step leaves 5 - 2 = 3, taking scroll_x
    // from 24h to 21h.
    LeftView equal = v(0x24, 2, 5);
    equal.actor_step = 2;
    LeftView share = v(0x24, 5, 5);
    share.actor_step = 2;
    LeftView no_scroll = v(0x23, 2, 5);
    no_scroll.fade = 0x20;
    LeftView no_scroll_bit4 = v(0x23, 2, 5);
    no_scroll_bit4.fade = 0x10;
    LeftView walking = v(0x23, 2, 5);
    walking.flags_e = 0x08;
    // A boundary is crossed when scroll_x drops below a multiple of 16: 20h - 3 = 1Dh and 22h - 4
    // = 1Eh both do, so view column 5 becomes 4 and a column is queued. Its top cell is one left
    // of the old top-left cell: map column 5 - 2 = 3, map row 2 - 1 = 1, offset 33. With request
    // bit 7 the room wraps: column 1 is taken as 31, giving map column 29, the last of 30, and
    // view column 30.
    const Case cases[] = {
        {"within the cell", v(0x24, 3, 5), 0x21, 5, 0x50, 3, 0, -1, false},
        {"the view's share only", share, 0x21, 5, 0x50, 3, 2, -1, false},
        {"equal steps: nothing", equal, 0x24, 5, 0x50, 2, 2, -1, false},
        {"within the cell with x below 8: nothing", v(0x24, 3, 5, 0x06), 0x24, 5, 0x06, 3, 0, -1, false},
        {"within the cell with x at 8", v(0x24, 3, 5, 0x08), 0x21, 5, 0x08, 3, 0, -1, false},
        {"a boundary at the first pixel", v(0x20, 3, 5), 0x1D, 4, 0x50, 3, 0, 1 * 30 + 5 - 2, false},
        {"a boundary within the step", v(0x22, 4, 5), 0x1E, 4, 0x50, 4, 0, 1 * 30 + 5 - 2, false},
        {"a list still waits: nothing more", v(0x20, 3, 5, 0x50, 0, 0x20), 0x20, 5, 0x50, 3, 0, -1, false},
        {"the map's left edge: up to the boundary", v(0x02, 5, 1, 0x50), 0x00, 1, 0x4E, 2, 2, -1, false},
        {"the map's left edge with the actor at 8", v(0x02, 5, 1, 0x08), 0x02, 1, 0x08, 5, 0, -1, true},
        {"view column 0", v(0x00, 3, 0), 0x00, 0, 0x50, 3, 0, -1, true},
        {"column 1 of a wrapping room: the map's last column", v(0x00, 3, 1, 0x50, 0x80), 0xFD, 30, 0x50, 3, 0,
         1 * 30 + 31 - 2, false},
        {"column 2 of a wrapping room", v(0x00, 3, 2, 0x50, 0x80), 0xFD, 1, 0x50, 3, 0, 1 * 30 + 2 - 2, false},
        {"fade_control bit 5: nothing", no_scroll, 0x23, 5, 0x50, 2, 0, -1, false},
        {"fade_control bit 4: nothing", no_scroll_bit4, 0x23, 5, 0x50, 2, 0, -1, false},
        {"scripted walk: nothing", walking, 0x23, 5, 0x50, 2, 0, -1, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            set_left_view(m, t.view);
            GuestMachine::Watch& edge = m.watch(0x42A1, 1);
            ASSERT_TRUE(m.call_stepped(0x110B));
            EXPECT_EQ(m.peek(guest::scroll_x), t.scroll_x) << "the pixels the view scrolled";
            EXPECT_EQ(m.peek(guest::view_origin), t.column);
            EXPECT_EQ(m.peek(guest::probe_point), t.x);
            EXPECT_EQ(m.peek(guest::view_step_x), t.view_step);
            EXPECT_EQ(m.peek(guest::actor_step_x), t.actor_step);
            EXPECT_EQ(edge.hits, t.edge_exit ? 1 : 0);
            // This also covers the case that starts with frame_flags bit 5 set: the waiting list
            // must not be overwritten and its flag must stay.
            if (t.queued_offset < 0) {
                EXPECT_EQ(m.peek(guest::vram_update_list), 0xEE);
                EXPECT_EQ(m.peek(guest::frame_flags), t.view.frame_flags);
            } else {
                EXPECT_EQ(m.peek(guest::frame_flags), 0x20);
                // The new column lies 16 pixels left of the old scroll_x, and scroll_y 37h is
                // rounded down to its cell at 30h. For scroll_x 20h this is x 10h, tile column 2
                // of row 6, address 98C2h; for 00h the cast wraps x to F0h.
                EXPECT_EQ(m.peek(guest::vram_update_list) << 8 | m.peek(guest::vram_update_list + 1),
                          bg_address(static_cast<uint8_t>(t.view.scroll_x - 16), 0x30));
                EXPECT_EQ(m.peek(guest::vram_update_list + 2), static_cast<uint8_t>(t.queued_offset));
                // The second record must come from one map row of 30 cells further down; the
                // terminator then shows that the column has nine records.
                EXPECT_EQ(m.peek(guest::vram_update_list + 2 + 6), static_cast<uint8_t>(t.queued_offset + 30));
                EXPECT_EQ(m.peek(guest::vram_update_list + 9 * 6), 0x00);
            }
        });
    }
}

// ---- One-pixel rightward step ----

TEST(GuestScrollRightPixel, Step) {
    struct Case {
        const char* what;
        uint8_t scroll_x, column;
        uint8_t out_column;
        int queued_offset;  // from C100, signed; INT32_MIN for none
        // The new scroll_x plus the screen width of 160 pixels, the first column beyond the right
        // edge: 2Fh + 1 + A0h = D0h.
        uint8_t redraw_x;
        uint8_t frame_flags = 0x20;  // an earlier list still waits: this step does not look
    };
    // Only a step onto a multiple of 16 changes the column and queues cells: 2Fh to 30h does, 23h
    // to 24h does not. Column 5 becomes 6 with cells from offset 5 + 10 = 15. Column 30 is first
    // taken as 20, hence 21 and offset 30. F0h counts as -16, so its cells start at offset -6,
    // ahead of the map buffer.
    const Case cases[] = {
        {"inside the cell", 0x23, 5, 5, INT32_MIN, 0},
        {"a boundary", 0x2F, 5, 6, 5 + 10, 0x2F + 0xA0 + 1},
        {"a boundary with no list waiting", 0x2F, 5, 6, 5 + 10, 0x2F + 0xA0 + 1, 0x00},
        {"column 30 goes back to 20", 0x0F, 30, 21, 20 + 10, 0x0F + 0xA0 + 1},
        {"a negative column", 0x0F, 0xF0, 0xF1, -0x10 + 10, 0x0F + 0xA0 + 1},
    };
    // Codes by offset from C0F0 so that a negative column reads known bytes; every 256 bytes differ.
    const auto code = [](int i) { return static_cast<uint8_t>(i + 0x40 * (i >> 8)); };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            for (int i = 0; i < 0x300; ++i) m.poke(static_cast<uint16_t>(0xC0F0 + i), code(i));
            // All four tiles equal the code, so a record's first tile byte shows directly which
            // cell was read.
            for (int c = 0; c < 256; ++c)
                for (int k = 0; k < 4; ++k) m.poke(static_cast<uint16_t>(guest::cell_tile_table + 4 * c + k),
                                                   static_cast<uint8_t>(c));
            m.poke(guest::map_width, 40);
            m.poke(guest::vram_update_list, 0xEE);
            m.poke(guest::scroll_x, t.scroll_x);
            // The row is 3 although the cells are expected from map row 0 on, so a step that used
            // the row would fail the code checks.
            m.poke(guest::view_origin, {t.column, 3});
            m.poke(guest::frame_flags, t.frame_flags);
            m.poke(guest::state_flags_a, 0x00);
            ASSERT_TRUE(m.call(0x11DE));
            EXPECT_EQ(m.peek(guest::scroll_x), static_cast<uint8_t>(t.scroll_x + 1));
            EXPECT_EQ(m.peek(guest::view_origin), t.out_column);
            EXPECT_EQ(m.peek(guest::state_flags_a), 0x00);
            if (t.queued_offset == INT32_MIN) {
                EXPECT_EQ(m.peek(guest::frame_flags), t.frame_flags);
                EXPECT_EQ(m.peek(guest::vram_update_list), 0xEE);
                // This leaves only the current run of the lambda; the checks below need a queued
                // list.
                return;
            }
            EXPECT_EQ(m.peek(guest::frame_flags), 0x20) << "the block list is ready";
            // Map row 0 downward: the top cell at C100 + offset, read here as C0F0 + 10h + offset.
            EXPECT_EQ(m.peek(guest::vram_update_list) << 8 | m.peek(guest::vram_update_list + 1),
                      bg_address(t.redraw_x, 0x00));
            EXPECT_EQ(m.peek(guest::vram_update_list + 2), code(0x10 + t.queued_offset));
            EXPECT_EQ(m.peek(guest::vram_update_list + 2 + 6), code(0x10 + t.queued_offset + 40));
            EXPECT_EQ(m.peek(guest::vram_update_list + 9 * 6), 0x00);
        });
    }
}

}  // namespace
}  // namespace guest_test
