// Map probes and cell attributes: view points to absolute map pixels, cells and their attributes, the head and
// feet tests and the probe moves, called directly in both execution forms.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

// Carry bit in the value of flags(). Together with the literal 0x80 used for the zero flag further
// down, it follows the layout of the Game Boy's F register.
constexpr uint8_t C = 0x10;

// A map whose cell (column c, row r) holds the code (r * 16 + c) & 0xFF for the first 16 columns, and an
// attribute table that gives each code its complement, so that a returned attribute names the cell read.
void fill_map(GuestMachine& m, uint8_t width) {
    // 0x500 cells are filled whatever the width, so a read past the last column still lands on a
    // known code from the next row. The width is a divisor here and must not be 0.
    for (int i = 0; i < 0x500; ++i) {
        // Codes are only unique within 16 columns. At width 20, row 1 column 16 gets 1 * 16 + 16 =
        // 0x20, the same code as row 2 column 0, so a test that reads columns 16 to 19 needs codes
        // of its own.
        const int r = i / width, c = i % width;
        m.poke(static_cast<uint16_t>(guest::map_buffer + i), static_cast<uint8_t>(r * 16 + c));
    }
    // The complement differs from the code in every bit, so a routine that returned the cell code
    // without looking up its attribute would fail. Code 0x45 gives attribute 0xBA.
    for (int code = 0; code < 256; ++code) m.poke(static_cast<uint16_t>(guest::cell_attr_table + code),
                                                  static_cast<uint8_t>(~code));
    m.poke(guest::map_width, width);
}

// Expected attribute for a cell written by fill_map, row first and column second. attr_of(1, 4) is
// the complement of 0x14, 0xEB. It agrees with the map only while the column is below 16.
uint8_t attr_of(uint8_t row, uint8_t column) { return static_cast<uint8_t>(~(row * 16 + column)); }

// On each axis the result is (view cell - 1) * 16, plus the point, plus the low nibble of the
// scroll register, where x first loses 8 as an 8-bit value. In the third case x is 2 * 16 + (0x18
// - 8) + 7 = 0x37 and y is 1 * 16 + 0x10 + 5 = 0x25.
TEST(GuestMapProbes, AbsolutePixelsFromTheViewAndTheFineScroll) {
    struct Case {
        const char* what;
        uint8_t column, row, scroll_x, scroll_y, x, y;
        uint16_t map_x, map_y;
    };
    // The x subtraction wraps before it is widened: 4 - 8 becomes 0xFC and is added as 252, not as
    // -4. The view cell wraps the same way, 0 - 1 counting as 255 cells, or 0xFF0 pixels. The sums
    // themselves need 16 bits: the far column reaches 624 + 247 + 15 = 886.
    const Case cases[] = {
        {"view at the map's corner", 1, 1, 0x00, 0x00, 0x08, 0x00, 0x0000, 0x0000},
        {"x below 8 adds 248 or more", 1, 1, 0x00, 0x00, 0x04, 0x00, 0x00FC, 0x0000},
        {"fine scroll and view origin", 3, 2, 0x27, 0x35, 0x18, 0x10, 0x0020 + 0x10 + 7, 0x0010 + 0x10 + 5},
        {"far column, 16-bit result", 40, 9, 0x0F, 0x0F, 0xFF, 0xFF, 39 * 16 + 0xF7 + 15, 8 * 16 + 0xFF + 15},
        {"view column 0 wraps to 255 cells", 0, 0, 0x00, 0x00, 0x08, 0x00, 255 * 16, 255 * 16},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.poke(guest::view_origin, {t.column, t.row});
            m.poke(guest::scroll_x, t.scroll_x);
            m.poke(guest::scroll_y, t.scroll_y);
            m.poke(guest::probe_test_point, {t.x, t.y});
            // Distinct values in BC and DE show that both routines preserve them. They are not set
            // again before the second call, so its checks also depend on the first call having
            // kept them.
            m.set_bc(0x1234);
            m.set_de(0x5678);
            ASSERT_TRUE(m.call(0x0784));
            EXPECT_EQ(m.hl(), t.map_x);
            // A comes back with the fine scroll alone, the low nibble of the register. Scroll 0x27
            // leaves 7 here, and scroll 0x35 leaves 5 after the y call.
            EXPECT_EQ(m.ctx()->a, t.scroll_x & 0x0F);
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.de(), 0x5678);
            ASSERT_TRUE(m.call(0x0763));
            EXPECT_EQ(m.hl(), t.map_y);
            EXPECT_EQ(m.ctx()->a, t.scroll_y & 0x0F);
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.de(), 0x5678);
        });
    }
}

TEST(GuestMapProbes, AttributeAtAMapRowWrapsTheColumnOnceInEveryRoom) {
    struct Case {
        const char* what;
        uint8_t width, view_column, x, row, request;
        uint8_t attr;
    };
    // The column comes from view and x, the row straight from the test point. View column 8 with x
    // 0x98 gives (7 * 16 + 0x90) / 16 = 16, and 16 - 12 = 4 at width 12. Without the wrap the read
    // would fall on row 2 column 4, code 0x24 instead of 0x14, so the two outcomes cannot be
    // confused.
    const Case cases[] = {
        {"inside the map", 20, 3, 0x28, 4, 0x00, attr_of(4, 4)},
        {"column equal to the width wraps to 0", 20, 11, 0xA8, 2, 0x00, attr_of(2, 0)},
        {"column past the width wraps once", 12, 8, 0x98, 1, 0x00, attr_of(1, 4)},
        {"the same in a wrapping room", 12, 8, 0x98, 1, 0x80, attr_of(1, 4)},
        {"row FFh: none", 20, 3, 0x28, 0xFF, 0x00, 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            fill_map(m, t.width);
            m.poke(guest::view_origin, {t.view_column, 1});
            m.poke(guest::scroll_x, 0x00);
            m.poke(guest::probe_test_point, {t.x, t.row});
            // Bit 7 marks a wrapping room. This routine must give the same attribute with the bit
            // set or clear, unlike the one called at 0x0819.
            m.poke(guest::video_request_flags, t.request);
            m.set_bc(0x1111);
            m.set_de(0x2222);
            m.set_hl(0x3333);
            ASSERT_TRUE(m.call(0x07CD));
            EXPECT_EQ(m.ctx()->a, t.attr);
            EXPECT_EQ(m.bc(), 0x1111);
            EXPECT_EQ(m.de(), 0x2222);
            EXPECT_EQ(m.hl(), 0x3333);
        });
    }
}

// Here the column is taken directly from the test point and the row is worked out from the view
// and y, the reverse of the previous test. The expected value is a buffer offset, since without
// wrapping a column equal to the width reads on into the next row.
TEST(GuestMapProbes, AttributeAtAMapColumnWrapsOnlyInAWrappingRoom) {
    struct Case {
        const char* what;
        uint8_t width, column, request;
        uint16_t cell;  // map_buffer offset of the cell read, in the view row 2 (map row 1)
    };
    const Case cases[] = {
        {"inside the map", 20, 7, 0x00, 20 + 7},
        {"column equal to the width, no wrap: the next row's first cell", 20, 20, 0x00, 20 + 20},
        {"column equal to the width in a wrapping room", 20, 20, 0x80, 20 + 0},
        {"column past the width in a wrapping room", 20, 23, 0x80, 20 + 3},
        {"column 1 in a wrapping room is the map's last", 20, 1, 0x80, 20 + 20},
        {"column 1 without wrap", 20, 1, 0x00, 20 + 1},
        {"column 0 in a wrapping room is used as it is", 20, 0, 0x80, 20 + 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            fill_map(m, t.width);
            // Codes that say where they were read: offset + 1, attributes their complement.
            for (int i = 0; i < 64; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i),
                                                static_cast<uint8_t>(i + 1));
            // Only the view row enters the expected cell: (2 - 1) * 16 + 0x0C + 3 = 31, the last
            // pixel line of map row 1. The view column of 5 must have no influence.
            m.poke(guest::view_origin, {5, 2});
            m.poke(guest::scroll_y, 0x03);
            m.poke(guest::probe_test_point, {t.column, 0x0C});  // y 0Ch + 3 in view row 2: map row 1
            m.poke(guest::video_request_flags, t.request);
            m.set_bc(0x1111);
            m.set_de(0x2222);
            m.set_hl(0x3333);
            ASSERT_TRUE(m.call(0x0819));
            // The code at an offset is offset + 1, so offset 27 holds 28 and the attribute must be
            // 0xE3.
            EXPECT_EQ(m.ctx()->a, static_cast<uint8_t>(~(t.cell + 1)));
            EXPECT_EQ(m.bc(), 0x1111);
            EXPECT_EQ(m.de(), 0x2222);
            EXPECT_EQ(m.hl(), 0x3333);
        });
    }
}

TEST(GuestMapProbes, AttributeAtAndAboveAHeightInTheProbeColumn) {
    struct Case {
        const char* what;
        uint16_t entry;
        uint8_t row, y;  // view row, pixel y
        uint8_t test_row;
        uint8_t attr;
        uint16_t hl;
    };
    // In the first case the absolute height is 2 * 16 + 0x25 = 0x45, which is row 4. Entry 0x07A7
    // takes 2 from that row in 8 bits, so row 1 becomes 0xFF, which yields 0 without a cell, while
    // row 0 becomes 0xFE and is looked up like an ordinary row.
    const Case cases[] = {
        {"at the height", 0x07B5, 3, 0x25, 4, attr_of(4, 5), 0x45},
        {"two rows above", 0x07A7, 3, 0x25, 2, attr_of(2, 5), 0x45},
        {"above the top row: FFh gives 0", 0x07A7, 1, 0x10, 0xFF, 0x00, 0x10},
        {"two above the top row: FEh is a row", 0x07A7, 1, 0x00, 0xFE, 0x99, 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            fill_map(m, 16);
            m.poke(guest::view_origin, {1, t.row});
            m.poke(guest::scroll_x, 0x00);
            m.poke(guest::scroll_y, 0x00);
            m.poke(guest::probe_point, 0x50);  // probe x: with +8 the test x 58h, absolute 50h, column 5
            if (t.test_row == 0xFE) {  // row FEh of a 16-cell map: C100 + FE0h + 5
                m.poke(guest::obj_map_y + 21, 0x77);
                m.poke(guest::cell_attr_table + 119, 0x99);
            }
            m.set_de(0x2222);
            m.ctx()->a = t.y;
            ASSERT_TRUE(m.call(t.entry));
            EXPECT_EQ(m.ctx()->a, t.attr);
            // The routine leaves its working point in probe_test_point: the row after the
            // subtraction, and the probe's x plus 8. HL and BC below still describe the height
            // before the two rows were taken off.
            EXPECT_EQ(m.peek(guest::probe_test_point + 1), t.test_row);
            EXPECT_EQ(m.peek(guest::probe_test_point), 0x58);
            EXPECT_EQ(m.hl(), t.hl);
            EXPECT_EQ(m.bc(), t.hl >> 4);
            EXPECT_EQ(m.de(), 0x2222);
        });
    }
}

// The head's test (1248) is carry for every y, the head at y - 16 being inside its cell row; the feet's (1257)
// whenever y is below the row's top, so that the feet at y - 1 are inside the row (the sum wraps at 256).
TEST(GuestMapProbes, HeadAndFeetTests) {
    run_both([&](GuestMachine& m) {
        // Every fine scroll is paired with every y, on one machine. The high nibble 0x3 in the
        // scroll register must not affect the result. With fine 5 and y 0x0B the sum is 16, so the
        // nibble is 0 and only the feet test returns without carry.
        for (int fine = 0; fine < 16; ++fine) {
            for (int y = 0; y < 256; ++y) {
                m.poke(guest::scroll_y, static_cast<uint8_t>(0x30 | fine));
                m.poke(guest::probe_point + 1, static_cast<uint8_t>(y));
                const int in_row = (fine + y) & 0x0F;
                m.set_bc(0x1234);
                m.set_de(0x5678);
                ASSERT_TRUE(m.call(0x1248));
                EXPECT_NE(m.flags() & C, 0) << fine << " " << y;
                EXPECT_EQ(m.ctx()->a, 0);
                EXPECT_EQ(m.hl(), guest::probe_point + 1);
                ASSERT_TRUE(m.call(0x1257));
                EXPECT_EQ((m.flags() & C) != 0, in_row != 0) << fine << " " << y;
                EXPECT_EQ(m.ctx()->a, in_row);
                EXPECT_EQ(m.hl(), guest::probe_point + 1);
                EXPECT_EQ(m.bc(), 0x1234);
                EXPECT_EQ(m.de(), 0x5678);
            }
        }
    });
}

TEST(GuestMapProbes, ProbeMovesWrapAt256) {
    struct Case {
        uint16_t entry;
        uint16_t coordinate, step;
        uint8_t before, by, after;
    };
    // Sums and differences stay in one byte: 250 + 10 = 260 leaves 4, and 4 - 10 leaves 250.
    const Case cases[] = {
        {0x1268, guest::probe_point, guest::actor_step_x, 250, 10, 4},
        {0x1272, guest::probe_point, guest::actor_step_x, 4, 10, 250},
        {0x127D, guest::probe_point + 1, guest::actor_step_y, 0x30, 0x02, 0x2E},
        {0x1288, guest::probe_point + 1, guest::actor_step_y, 0xFF, 0x01, 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.entry);
        run_both([&](GuestMachine& m) {
            // Both coordinates get known values first, then the tested one is overwritten. The
            // other must still hold its 0x11 or 0x22 afterwards, which shows that a move touches
            // one axis only.
            m.poke(guest::probe_point, {0x11, 0x22});
            m.poke(t.coordinate, t.before);
            m.poke(t.step, t.by);
            m.ctx()->c = 0x77;
            m.set_de(0x5678);
            ASSERT_TRUE(m.call(t.entry));
            EXPECT_EQ(m.peek(t.coordinate), t.after);
            EXPECT_EQ(m.peek(t.coordinate == guest::probe_point ? guest::probe_point + 1 : guest::probe_point),
                      t.coordinate == guest::probe_point ? 0x22 : 0x11);
            EXPECT_EQ(m.ctx()->a, t.after);
            EXPECT_EQ(m.ctx()->b, t.by);
            EXPECT_EQ(m.hl(), t.coordinate);
            EXPECT_EQ(m.ctx()->c, 0x77);
            EXPECT_EQ(m.de(), 0x5678);
        });
    }
}

TEST(GuestMapProbes, LowNibbleTest) {
    // 0xF0 and 0x7F carry high bits that must be dropped before the flags are decided: 0xF0 gives
    // A = 0 with zero set and carry clear, 0x7F gives 0x0F with carry set and zero clear.
    for (uint8_t a : {uint8_t{0x00}, uint8_t{0xF0}, uint8_t{0x01}, uint8_t{0x7F}}) {
        SCOPED_TRACE(int(a));
        run_both([&](GuestMachine& m) {
            m.ctx()->a = a;
            m.set_hl(0xABCD);
            ASSERT_TRUE(m.call(0x0643));
            EXPECT_EQ(m.ctx()->a, a & 0x0F);
            EXPECT_EQ((m.flags() & 0x80) != 0, (a & 0x0F) == 0);
            EXPECT_EQ((m.flags() & C) != 0, (a & 0x0F) != 0);
            EXPECT_EQ(m.hl(), 0xABCD);
        });
    }
}

}  // namespace
}  // namespace guest_test
