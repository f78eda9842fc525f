// The small object and map routines of the home bank, called directly in both execution forms: velocity codes
// and the record copy, the pause test, axis move, gravity and screen position, map cells and the cell redraw
// request, the script call-outs, slot hold/wake/free, the score, the fraction divide and the capture reset.
#include <gtest/gtest.h>

#include "object_fixture.h"

namespace guest_test {
namespace {

using namespace objects;

// Bits of the CPU's F register, for set_flags and flags: the zero flag is bit 7 and the carry flag
// is bit 4.
constexpr uint8_t Z = 0x80, C = 0x10;

// Words go to memory low byte first, as the CPU reads them: 40FBh is stored as FBh, 40h.
void poke_word(GuestMachine& m, uint16_t address, uint16_t value) {
    m.poke(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}
// A position record takes three bytes per slot: the fraction, then the pixel word low byte first.
// Slot 6 therefore starts 18 bytes after the base, and a pixel of 0010h with fraction 80h stands
// for 16.5.
void poke_position(GuestMachine& m, uint16_t base, int slot, uint16_t pixel, uint8_t fraction = 0) {
    m.poke(at(base, slot, 3), {fraction, static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8)});
}
// The + 1 steps over the fraction byte, so the word read is the whole-pixel part alone; tests that
// care about the fraction peek it separately.
uint16_t pixel_of(GuestMachine& m, uint16_t base, int slot) { return m.peek16(at(base, slot, 3) + 1); }

// ---- Velocity codes and record copy ----

TEST(GuestObjectRecords, VelocityCodes) {
    // The bytes A0h to DFh differ from one another, so a velocity read from the table shows
    // exactly which entry was taken and in which byte order.
    std::vector<uint8_t> table(64);
    for (int i = 0; i < 64; ++i) table[i] = static_cast<uint8_t>(0xA0 + i);
    struct Case {
        uint8_t code;
        uint16_t velocity;
        bool from_table;
    };
    // Outside 70h-8Fh the code is signed and counts in steps of 20h: 6Fh gives 0DE0h, and 90h,
    // which is -112, gives F200h. Codes 70h-8Fh pick one of 32 words: 7Ah is entry 10, bytes 20
    // and 21, B4h and B5h, so B5B4h. The cases sit on both borders of the table range.
    for (const Case& t : {Case{0x00, 0x0000, false}, Case{0x08, 0x0100, false}, Case{0x6F, 0x0DE0, false},
                          Case{0x90, 0xF200, false}, Case{0xF8, 0xFF00, false}, Case{0xFF, 0xFFE0, false},
                          Case{0x70, 0xA1A0, true}, Case{0x8F, 0xDFDE, true}, Case{0x7A, 0xB5B4, true}}) {
        SCOPED_TRACE(int(t.code));
        // The run replaces the table at 2977h in bank 0 with the marker bytes, so the expected
        // values do not depend on the velocities stored in the image.
        run_both({{0, 0x2977, table}}, [&](GuestMachine& m) {
            m.ctx()->a = t.code;
            m.set_bc(0x1234);
            m.set_hl(0x5678);
            ASSERT_TRUE(m.call(0x294F));
            EXPECT_EQ(m.de(), t.velocity);
            EXPECT_EQ(m.bc(), 0x1234);
            // A table lookup leaves HL on the high byte of its entry, while a directly computed
            // code leaves the caller's HL alone. For 7Ah that is 2977h + 20 + 1 = 298Ch.
            EXPECT_EQ(m.hl(), t.from_table ? 0x2977 + 2 * (t.code - 0x70) + 1 : 0x5678);
        });
    }
}

TEST(GuestObjectRecords, RecordCopy) {
    struct Case {
        uint16_t from, to;
    };
    // A copy upward, a copy from the last slot down to slot 0, and a slot copied onto itself,
    // which must leave the array as it was.
    for (const Case& t : {Case{2, 7}, Case{15, 0}, Case{4, 4}}) {
        run_both([&](GuestMachine& m) {
            // The 48 bytes are 16 records of three, numbered from 40h up without a repeat, so a
            // wrong stride or a byte copied to a neighbour shows in the check below.
            for (int i = 0; i < 48; ++i) m.poke(static_cast<uint16_t>(guest::obj_map_x + i),
                                                static_cast<uint8_t>(0x40 + i));
            m.set_hl(guest::obj_map_x);
            m.set_bc(t.from);
            m.set_de(t.to);
            ASSERT_TRUE(m.call(0x2771));
            for (int slot = 0; slot < 16; ++slot)
                for (int i = 0; i < 3; ++i) {
                    // The destination holds the source's bytes and the remaining slots keep their
                    // own; the source slot itself is covered by the second half of this choice.
                    const int source = slot == t.to ? t.from : slot;
                    EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_map_x + 3 * slot + i)), 0x40 + 3 * source + i);
                }
            EXPECT_EQ(m.bc(), t.from);
            EXPECT_EQ(m.de(), t.to);
            // A comes back with the first byte of the source record and HL on the last byte of the
            // destination: for 2 to 7, A is 46h and HL is obj_map_x + 23.
            EXPECT_EQ(m.ctx()->a, 0x40 + 3 * t.from);
            EXPECT_EQ(m.hl(), guest::obj_map_x + 3 * t.to + 2);
        });
    }
}

// ---- Motion helpers ----

TEST(GuestObjectMotion, PauseTest) {
    struct Case {
        const char* name;
        uint8_t slot, sweep_flags, flags_a, record_byte5;
        bool paused;
    };
    // A slot pauses when sweep flag bit 3 is set and neither exemption applies: bit 0 of the
    // record's byte 5 or bit 2 of obj_flags_a. The first case has the flag set and no exemption,
    // yet slot 0 keeps moving; the last has another sweep flag set, which does not count.
    const Case cases[] = {
        {"slot 0 never", 0, 0x08, 0x00, 0x00, false},
        {"sweep running, not exempt", 5, 0x08, 0x00, 0x00, true},
        {"exempt by the record", 5, 0x08, 0x00, 0x01, false},
        {"exempt by obj_flags_a bit 2", 5, 0x08, 0x04, 0x00, false},
        {"no sweep", 5, 0x01, 0x00, 0x00, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // The record read with the caller's bank: here at 3:40FB, its byte 5 at 4100 (a carry into H).
        run_both({{3, 0x40FB, {0, 0, 0, 0, 0, t.record_byte5}}}, [&](GuestMachine& m) {
            // The bank is mapped here, before the call, because the routine reads the definition
            // record through whatever bank its caller has in place.
            m.map_bank(3);
            m.poke(guest::slot_sweep_flags, t.sweep_flags);
            m.poke(at(guest::obj_flags_a, t.slot), t.flags_a);
            poke_word(m, at(guest::obj_def_ptr, t.slot, 2), 0x40FB);
            m.set_bc(t.slot);
            // A nonzero start value, so that the zero expected in A below must come from the
            // routine.
            m.ctx()->a = 0x77;
            ASSERT_TRUE(m.call(0x2CE5));
            // Carry is the answer: set means the slot is paused. A is checked for the other answer
            // alone, so nothing is promised about it when carry is set.
            EXPECT_EQ(m.ctx()->f_c != 0, t.paused);
            if (!t.paused) EXPECT_EQ(m.ctx()->a, 0);
            EXPECT_EQ(m.bc(), t.slot);
        });
    }
}

// A move adds a signed velocity, in 1/256 pixel, to the three-byte position, carrying from the
// fraction into the pixel word and extending the velocity's sign through its high byte.
TEST(GuestObjectMotion, AxisMove) {
    struct Case {
        uint8_t fraction;
        uint16_t pixel, velocity;
        uint8_t fraction_after;
        uint16_t pixel_after;
    };
    // FF80h is minus half a pixel: 0010h.00h becomes 000Fh.80h. In the fourth case C0h + 50h
    // overflows the fraction to 10h and the carry takes 7FFFh to 8000h. The third and last cases
    // go below zero, where the pixel word wraps to FFFFh rather than stopping at 0.
    for (const Case& t : {Case{0x00, 0x0010, 0xFF80, 0x80, 0x000F}, Case{0x00, 0x00FF, 0x0100, 0x00, 0x0100},
                          Case{0x00, 0x0001, 0xFE00, 0x00, 0xFFFF}, Case{0xC0, 0x7FFF, 0x0050, 0x10, 0x8000},
                          Case{0x00, 0x0000, 0xFFFF, 0xFF, 0xFFFF}}) {
        for (bool vertical : {false, true}) {
            run_both([&](GuestMachine& m) {
                // One routine serves both axes: the caller picks the axis by passing the position
                // array in DE and the speed array in HL, with the slot in BC.
                const uint16_t position = vertical ? guest::obj_map_y : guest::obj_map_x, velocity = vertical ? guest::obj_speed_y : guest::obj_speed_x;
                poke_position(m, position, 6, t.pixel, t.fraction);
                // Slots 5 and 7 are guards on either side of slot 6; they would change if the
                // index were scaled wrongly or a carry ran past the record.
                poke_position(m, position, 5, 0x1111, 0x11);
                poke_position(m, position, 7, 0x2222, 0x22);
                poke_word(m, at(velocity, 6, 2), t.velocity);
                m.set_bc(6);
                m.set_de(position);
                m.set_hl(velocity);
                ASSERT_TRUE(m.call(0x2D0D));
                EXPECT_EQ(m.peek(at(position, 6, 3)), t.fraction_after);
                EXPECT_EQ(pixel_of(m, position, 6), t.pixel_after);
                EXPECT_EQ(pixel_of(m, position, 5), 0x1111);
                EXPECT_EQ(pixel_of(m, position, 7), 0x2222);
                EXPECT_EQ(m.bc(), 6);
            });
        }
    }
}

TEST(GuestObjectMotion, GravityStep) {
    // The step adds 24h to the vertical speed: 01DBh becomes 01FFh and stays, while 01F8h would
    // reach 021Ch and is set to 0280h. A speed already at 0280h keeps it. FE00h, a negative speed,
    // goes to 0280h in a single step.
    for (const auto& pair : std::vector<std::pair<uint16_t, uint16_t>>{
             {0x01DB, 0x01FF}, {0x01F8, 0x0280}, {0xFE00, 0x0280}, {0x0280, 0x0280}, {0x0000, 0x0024}, {0x00E0, 0x0104}}) {
        const uint16_t before = pair.first, after = pair.second;
        SCOPED_TRACE(before);
        run_both([&](GuestMachine& m) {
            poke_word(m, at(guest::obj_speed_y, 9, 2), before);
            // Slot 10 guards the next word in the array: the two-byte write for slot 9 must stop
            // before it.
            poke_word(m, at(guest::obj_speed_y, 10, 2), 0x3333);
            m.set_bc(9);
            ASSERT_TRUE(m.call(0x2E04));
            EXPECT_EQ(m.peek16(at(guest::obj_speed_y, 9, 2)), after);
            EXPECT_EQ(m.peek16(at(guest::obj_speed_y, 10, 2)), 0x3333);
            EXPECT_EQ(m.bc(), 9);
        });
    }
}

TEST(GuestObjectMotion, WorldToScreen) {
    struct Case {
        const char* name;
        uint8_t column, row, scroll_x, scroll_y, map_width, video;
        uint16_t x, y;
        uint8_t screen_x, screen_y;
        bool off;
        uint16_t view_left;
    };
    // The view's left edge is (column - 1) * 16 + scroll: column 3 with scroll 05h gives 25h, so x
    // = 30h lands at 0Bh. The top edge follows the same rule with row and scroll_y. A slot is on
    // screen while the x difference is below B0h and the y difference below 90h. In a wrapping
    // room one map width is added for a second try: 10h - 1F0h + 200h = 20h.
    const Case cases[] = {
        {"left edge: AFh on screen", 1, 1, 0x00, 0x00, 20, 0x00, 0x00AF, 0x0020, 0xAF, 0x20, false, 0x0000},
        {"B0h off screen", 1, 1, 0x00, 0x00, 20, 0x00, 0x00B0, 0x0020, 0xB0, 0x20, true, 0x0000},
        {"view_left_px from column 3, scroll 05h", 3, 1, 0x05, 0x00, 20, 0x00, 0x0030, 0x0000, 0x0B, 0x00, false, 0x0025},
        {"wrapping room: second try", 32, 1, 0x00, 0x00, 32, 0x80, 0x0010, 0x0030, 0x20, 0x30, false, 0x01F0},
        {"wrapping room: second try at B0h off screen", 32, 1, 0x00, 0x00, 32, 0x80, 0x00A0, 0x0030, 0xB0, 0x30, true,
         0x01F0},
        {"not wrapping: off screen", 32, 1, 0x00, 0x00, 32, 0x00, 0x0010, 0x0030, 0x20, 0x30, true, 0x01F0},
        {"dy 8Fh on screen", 1, 2, 0x00, 0x07, 20, 0x00, 0x0010, 0x00A6, 0x10, 0x8F, false, 0x0000},
        {"dy 90h off screen", 1, 2, 0x00, 0x07, 20, 0x00, 0x0010, 0x00A7, 0x10, 0x90, true, 0x0000},
        {"above the view off screen", 1, 3, 0x00, 0x00, 20, 0x00, 0x0010, 0x001F, 0x10, 0xFF, true, 0x0000},
        {"left of the view off screen", 5, 1, 0x08, 0x00, 20, 0x00, 0x0040, 0x0010, 0xF8, 0x10, true, 0x0048},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            m.poke(guest::view_origin, {t.column, t.row});
            m.poke(guest::scroll_x, t.scroll_x);
            m.poke(guest::scroll_y, t.scroll_y);
            m.poke(guest::map_width, t.map_width);
            m.poke(guest::video_request_flags, t.video);
            m.poke(guest::scratch_b, 0x01);  // a mark left from an earlier call
            poke_position(m, guest::obj_map_x, 4, t.x);
            poke_position(m, guest::obj_map_y, 4, t.y);
            m.set_de(4);
            ASSERT_TRUE(m.call(0x2D2D));
            // The low bytes of the differences are stored even for a slot that is off screen, so
            // obj_x and obj_y alone do not tell whether it is visible: the wrapping and
            // non-wrapping cases both store 20h.
            EXPECT_EQ(m.peek(at(guest::obj_x, 4)), t.screen_x);
            EXPECT_EQ(m.peek(at(guest::obj_y, 4)), t.screen_y);
            // The same coordinates also come back in B and C, sparing the caller a second read of
            // the slot arrays.
            EXPECT_EQ(m.ctx()->b, t.screen_x);
            EXPECT_EQ(m.ctx()->c, t.screen_y);
            // The result is reported twice, in carry and in scratch_b. The mark set before the
            // call must therefore be cleared on the on-screen path, not merely left alone.
            EXPECT_EQ(m.ctx()->f_c != 0, t.off) << "on or off screen";
            EXPECT_EQ(m.peek(guest::scratch_b), t.off ? 1 : 0);
            EXPECT_EQ(m.peek16(guest::view_left_px), t.view_left);
            EXPECT_EQ(m.de(), 4);
        });
    }
}

TEST(GuestObjectMotion, ScreenSlotCopyAndOffScreenMark) {
    run_both([&](GuestMachine& m) {
        // For a slot held in screen coordinates the low byte of the pixel word is taken as it is.
        // The high bytes 09h and 05h are nonzero to show that they are dropped and no view origin
        // is subtracted.
        poke_position(m, guest::obj_map_x, 12, 0x09C3);
        poke_position(m, guest::obj_map_y, 12, 0x0577);
        m.set_de(12);
        ASSERT_TRUE(m.call(0x2DEB));
        EXPECT_EQ(m.peek(at(guest::obj_x, 12)), 0xC3);
        EXPECT_EQ(m.peek(at(guest::obj_y, 12)), 0x77);
        EXPECT_EQ(m.bc(), guest::map_buffer + 631);
        EXPECT_EQ(m.de(), 12);
        // The mark starts at zero, and A and both flags get known values, because the marking
        // routine must set scratch_b without disturbing a result its caller still holds.
        m.poke(guest::scratch_b, 0);
        m.ctx()->a = 0x42;
        m.set_flags(Z | C);
        ASSERT_TRUE(m.call(0x2DE3));
        EXPECT_EQ(m.peek(guest::scratch_b), 1);
        EXPECT_EQ(m.ctx()->a, 0x42);
        EXPECT_EQ(m.flags(), Z | C);
    });
}

// ---- Map cells ----

TEST(GuestMapCells, CellIndexAndCellAt) {
    // Shifting HL left by four puts the pixel coordinate divided by 16 in H, which is returned in
    // A: 00A7h becomes 0A70h, cell 0Ah. Bits above the low twelve are lost, so 1234h gives 23h.
    for (const auto& pair : std::vector<std::pair<uint16_t, uint8_t>>{{0x00A7, 0x0A}, {0x1234, 0x23}, {0xFFFF, 0xFF}}) {
        const uint16_t hl = pair.first;
        const uint8_t index = pair.second;
        run_both([&](GuestMachine& m) {
            m.set_hl(hl);
            ASSERT_TRUE(m.call(0x2E96));
            EXPECT_EQ(m.ctx()->a, index);
            EXPECT_EQ(m.hl(), static_cast<uint16_t>(hl << 4));
        });
    }
    run_both([&](GuestMachine& m) {
        m.poke(guest::map_width, 20);
        // D is the column and E the row: 2 * 20 + 3 = 43. The cell there holds code 3Eh, which is
        // 62 and so selects byte 62 of the attribute table.
        m.poke(guest::map_buffer + 43, 0x3E);
        m.poke(guest::cell_attr_table + 62, 0x06);
        m.ctx()->d = 3;
        m.ctx()->e = 2;
        ASSERT_TRUE(m.call(0x2E7F));
        EXPECT_EQ(m.hl(), guest::map_buffer + 43);
        EXPECT_EQ(m.ctx()->e, 0x3E);
        EXPECT_EQ(m.ctx()->d, 0);
        EXPECT_EQ(m.bc(), 40);
        EXPECT_EQ(m.ctx()->a, 20);
        // This call depends on the one before it: the lookup starts from the cell code that the
        // first routine left in DE, with D cleared.
        ASSERT_TRUE(m.call(0x2E90));
        EXPECT_EQ(m.ctx()->a, 0x06);
        EXPECT_EQ(m.hl(), guest::cell_attr_table + 62);
    });
}

TEST(GuestMapCells, CellUnderASlot) {
    struct Case {
        const char* name;
        uint8_t slot;
        uint16_t x, y;
        uint8_t probe_low, flags_b;
        int column, row;  // -1: attribute 0 without a look
    };
    // With a room 20 cells or 140h pixels wide, x = 0004h gives -4, moved on to 13Ch, column 19; x
    // = 0150h gives 148h, column 20, taken back to 0. Slot 14 shows that cell_probe_low has no
    // effect on the slots that probe 16 pixels up.
    const Case cases[] = {
        {"x - 8 negative: one room width on", 2, 0x0004, 0x0030, 0, 0, 19, 2},
        {"column past the width taken back", 2, 0x0150, 0x0030, 0, 0, 0, 2},
        {"slot 2, y - 8", 2, 0x0058, 0x0030, 0, 0, 5, 2},
        {"slot 2 with cell_probe_low", 2, 0x0058, 0x0030, 1, 0, 5, 3},
        {"slot 14, y - 16", 14, 0x0058, 0x0030, 1, 0, 5, 2},
        {"captured slot", 5, 0x0058, 0x0030, 0, 0x01, -1, -1},
        {"a row past the map reads on", 3, 0x0018, 0x0408, 0, 0, 1, 0x40},
        // The cell borders: the probe point is exactly 8 (16 for the shots' slots, 0 with cell_probe_low) up
        // and 8 left of the slot.
        {"x - 8 = 4Fh: column 4", 2, 0x0057, 0x0030, 0, 0, 4, 2},
        {"y - 8 = 2Fh: row 2", 2, 0x0058, 0x0037, 0, 0, 5, 2},
        {"slot 12, y - 8 = 37h: row 3", 12, 0x0058, 0x003F, 0, 0, 5, 3},
        {"slot 13, y - 16 = 2Fh: row 2", 13, 0x0058, 0x003F, 0, 0, 5, 2},
        {"cell_probe_low, y = 2Fh: row 2", 2, 0x0058, 0x002F, 1, 0, 5, 2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            m.poke(guest::map_width, 20);
            poke_word(m, guest::map_width_px, 0x0140);
            m.poke(guest::cell_probe_low, t.probe_low);
            // The XOR gives each cell code an attribute of its own, so the value returned in A
            // identifies the code that was read.
            for (int i = 0; i < 256; ++i) m.poke(static_cast<uint16_t>(guest::cell_attr_table + i),
                                                 static_cast<uint8_t>(i ^ 0x5A));
            // 520h bytes reach past the farthest cell looked at, row 40h, column 1, at 64 * 20 + 1
            // = 1281. Multiplying by 7 makes neighbouring cells differ, so a probe one column or
            // one row off is noticed.
            for (int i = 0; i < 0x520; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i),
                                                   static_cast<uint8_t>(i * 7));
            poke_position(m, guest::obj_map_x, t.slot, t.x);
            poke_position(m, guest::obj_map_y, t.slot, t.y);
            m.poke(at(guest::obj_flags_b, t.slot), t.flags_b);
            m.set_bc(t.slot);
            ASSERT_TRUE(m.call(0x2E20));
            if (t.column < 0) {
                // Zero here means that the map was not consulted: the cell under this slot, row 2,
                // column 5, holds 3Bh and would have given 61h.
                EXPECT_EQ(m.ctx()->a, 0);
            } else {
                const uint8_t code = m.peek(static_cast<uint16_t>(guest::map_buffer + 20 * t.row + t.column));
                EXPECT_EQ(m.ctx()->a, code ^ 0x5A);
            }
            EXPECT_EQ(m.bc(), t.slot);
        });
    }
}

// The redraw request: the cell's top-left background-map address and the tile, then the pending bit; the VBlank
// handler paints the four tiles in the next completed frame.
TEST(GuestMapCells, RedrawRequest) {
    struct Case {
        uint8_t column, row, scroll_x, scroll_y, d, e, tile;
        uint16_t address;
    };
    // The tile column is the scroll's high nibble in tiles plus twice the cell's distance from
    // column - 1, modulo 32. In the second case 38h contributes 6 and cell 6 contributes 4, so
    // column 10; the row is 4 and the address 9800h + 4 * 32 + 10 = 988Ah. In the third, 30 + 2
    // wraps to column 0.
    for (const Case& t : {Case{1, 1, 0x00, 0x00, 0, 0, 0x7F, 0x9800}, Case{5, 3, 0x38, 0x08, 6, 4, 0x21, 0x988A},
                          Case{1, 1, 0xF0, 0x00, 1, 0, 0x05, 0x9800}, Case{2, 1, 0x00, 0xF0, 9, 0, 0x33, 0x9BD0}}) {
        SCOPED_TRACE(t.address);
        run_both([&](GuestMachine& m) {
            m.poke(guest::view_origin, {t.column, t.row});
            m.poke(guest::scroll_x, t.scroll_x);
            m.poke(guest::scroll_y, t.scroll_y);
            // A bit already set beside the pending bit: the request must turn 01h into 81h and
            // keep the other flag.
            m.poke(guest::block_fill_flags, 0x01);
            m.ctx()->d = t.d;
            m.ctx()->e = t.e;
            m.ctx()->c = t.tile;
            ASSERT_TRUE(m.call(0x3076));
            EXPECT_EQ(m.peek16(guest::block_fill_request), t.address);
            EXPECT_EQ(m.peek(guest::block_fill_request + 2), t.tile);
            EXPECT_EQ(m.peek(guest::block_fill_flags), 0x81);
            EXPECT_EQ(m.hl(), guest::block_fill_flags);
            EXPECT_EQ(m.ctx()->c, t.tile);
        });
    }
}

// There is a single request buffer, so a second call before the VBlank handler has run replaces
// the first request instead of queueing behind it. Code that needs two cells redrawn has to spread
// them over two frames.
TEST(GuestMapCells, SecondRequestOfAFrameWins) {
    run_both([&](GuestMachine& m) {
        m.enable_frames();
        m.poke(guest::view_origin, {1, 1});
        // The background map is cleared first, so a 22h found later was painted by the handler and
        // a zero at 9800h proves that the first request was dropped.
        for (uint16_t a = 0x9800; a < 0x9C00; ++a) m.poke(a, 0x00);
        m.ctx()->d = 0;
        m.ctx()->e = 0;
        m.ctx()->c = 0x11;
        ASSERT_TRUE(m.call(0x3076));
        m.ctx()->d = 2;
        m.ctx()->e = 1;
        m.ctx()->c = 0x22;
        ASSERT_TRUE(m.call(0x3076));
        m.poke(guest::frame_flags, 0x40);  // a completed frame
        // A frame lasts 70224 cycles, so running for two of them includes a VBlank wherever in the
        // frame the run starts.
        const uint64_t start = m.total_cycles();
        while (m.total_cycles() - start < 2 * 70224) m.step();
        for (uint16_t a : {0x9844, 0x9845, 0x9864, 0x9865}) EXPECT_EQ(m.peek(a), 0x22) << std::hex << a;
        EXPECT_EQ(m.peek(0x9800), 0x00);
        // The handler takes the pending bit down after painting; left up, it would have the same
        // cell painted again.
        EXPECT_EQ(m.peek(guest::block_fill_flags) & 0x80, 0);
    });
}

// ---- Script call-outs ----

constexpr uint16_t kScript = 0x4200;  // operands in bank 4 (script_call_bank), read after the call-out maps it

TEST(GuestScriptCallouts, BranchBySideAndWhenLevel) {
    struct Case {
        const char* name;
        uint16_t routine;
        uint8_t actor_x, actor_y, slot_x, slot_y;
        uint16_t pointer_after;
    };
    // The actor is slot 0 and the scripted slot is 6. By side, equal x counts with the right, and
    // F0h is treated as lying left of the screen, not far to the right. The level test allows a
    // vertical distance of 2 but not 3; when it fails, the script goes on behind its two operand
    // words, at kScript + 4.
    const Case cases[] = {
        {"by side: equal x, first word", 0x30B2, 0x50, 0, 0x50, 0, 0x1111},
        {"by side: F0h counts left of 10h, second word", 0x30B2, 0x10, 0, 0xF0, 0, 0x2222},
        {"by side: right of the actor, first word", 0x30B2, 0x10, 0, 0x20, 0, 0x1111},
        {"by side: left of the actor, second word", 0x30B2, 0x60, 0, 0x20, 0, 0x2222},
        {"by side: one pixel left of the actor, second word", 0x30B2, 0x50, 0, 0x4F, 0, 0x2222},
        {"level: 2 above, actor to the left: first word", 0x30DC, 0x10, 0x40, 0x30, 0x42, 0x1111},
        {"level: equal x: second word", 0x30DC, 0x30, 0x42, 0x30, 0x40, 0x2222},
        {"not level: 3 apart, behind both", 0x30DC, 0x10, 0x40, 0x30, 0x43, kScript + 4},
        {"not level: 80h apart", 0x30DC, 0x10, 0x80, 0x30, 0x00, kScript + 4},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both({{4, kScript, {0x11, 0x11, 0x22, 0x22}}}, [&](GuestMachine& m) {
            // Starting from bank 1 makes the call-out map bank 4 itself; without that it would not
            // read the 1111h and 2222h placed there.
            m.map_bank(1);
            m.poke(guest::script_call_bank, 4);
            poke_word(m, guest::script_pointer, kScript);
            m.poke(at(guest::obj_x, 0), t.actor_x);
            m.poke(at(guest::obj_y, 0), t.actor_y);
            m.poke(at(guest::obj_x, 6), t.slot_x);
            m.poke(at(guest::obj_y, 6), t.slot_y);
            m.poke(guest::script_command, 0xE8);
            m.set_bc(6);
            ASSERT_TRUE(m.call(t.routine));
            EXPECT_EQ(m.peek16(guest::script_pointer), t.pointer_after) << "where the script goes on";
            EXPECT_EQ(m.bc(), 6);
            // Bank 4 stays mapped on return, and the shadow must agree with the bank really
            // mapped, since code that restores a bank from the shadow would otherwise select the
            // wrong one.
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), 4);
            EXPECT_EQ(m.ctx()->rom_bank, 4);
            EXPECT_EQ(m.peek(guest::script_command), 0xE8);
        });
    }
}

TEST(GuestScriptCallouts, NewDefinitionRecord) {
    // The record at 4:4123, read in the script's bank: bytes 0 and 4 are taken.
    run_both({{4, kScript, {0x23, 0x41}}, {4, 0x4123, {0x2D, 1, 2, 3, 0x07, 5, 6, 7, 8}}}, [&](GuestMachine& m) {
        m.map_bank(1);
        m.poke(guest::script_call_bank, 4);
        poke_word(m, guest::script_pointer, kScript);
        // The fields below start with values the record would not produce: the two flag bytes must
        // be cleared, while state, handler and script A must survive the change of definition.
        m.poke(at(guest::obj_state, 8), 0x01);
        m.poke(at(guest::obj_flags_b, 8), 0xFF);
        m.poke(at(guest::obj_flags_c, 8), 0xFF);
        poke_word(m, at(guest::obj_handler, 8, 2), 0x4321);
        poke_word(m, guest::obj_script_a + 16, 0x5555);  // obj_script_a of slot 8
        m.set_bc(8);
        ASSERT_TRUE(m.call(0x3121));
        EXPECT_EQ(m.peek16(at(guest::obj_def_ptr, 8, 2)), 0x4123);
        EXPECT_EQ(m.peek(at(guest::obj_flags_a, 8)), 0x2D);
        EXPECT_EQ(m.peek(at(guest::obj_countdown, 8)), 0x07);
        EXPECT_EQ(m.peek(at(guest::obj_flags_b, 8)), 0x00);
        EXPECT_EQ(m.peek(at(guest::obj_flags_c, 8)), 0x00);
        // The script moves on by the two bytes of the record's address, its one operand.
        EXPECT_EQ(m.peek16(guest::script_pointer), kScript + 2);
        EXPECT_EQ(m.peek(at(guest::obj_state, 8)), 0x01);
        EXPECT_EQ(m.peek16(at(guest::obj_handler, 8, 2)), 0x4321);
        EXPECT_EQ(m.peek16(guest::obj_script_a + 16), 0x5555);
        EXPECT_EQ(m.bc(), 8);
    });
}

// ---- Slots ----

TEST(GuestSlots, HoldAndWake) {
    struct Case {
        uint8_t before;
        uint8_t after_hold, after_wake;
    };
    // Hold writes FFh over any state. Wake leaves a free slot, 0, free and turns any of the
    // nonzero states here, asleep or held, into 1, so it cannot bring an empty slot to life.
    for (const Case& t : {Case{0x00, 0xFF, 0x00}, Case{0x01, 0xFF, 0x01}, Case{0x05, 0xFF, 0x01}, Case{0xFF, 0xFF, 0x01}}) {
        SCOPED_TRACE(int(t.before));
        run_both([&](GuestMachine& m) {
            m.poke(at(guest::obj_state, 11), t.before);
            m.set_bc(11);
            m.ctx()->a = 0x3C;
            ASSERT_TRUE(m.call(0x21D5));
            EXPECT_EQ(m.peek(at(guest::obj_state, 11)), t.after_hold);
            EXPECT_EQ(m.hl(), at(guest::obj_state, 11));
            EXPECT_EQ(m.ctx()->a, 0x3C);
            EXPECT_EQ(m.bc(), 11);
            // The hold has overwritten the state, so it is put back for the wake test; BC still
            // names slot 11, as just checked.
            m.poke(at(guest::obj_state, 11), t.before);
            ASSERT_TRUE(m.call(0x21DC));
            EXPECT_EQ(m.peek(at(guest::obj_state, 11)), t.after_wake);
            // Wake returns the state it found in A, with the zero flag set for a free slot, so a
            // caller can tell whether there was anything to wake.
            EXPECT_EQ(m.ctx()->a, t.before);
            EXPECT_EQ(m.ctx()->f_z != 0, t.before == 0);
            EXPECT_EQ(m.hl(), at(guest::obj_state, 11));
        });
    }
}

TEST(GuestSlots, FreeAndClearIds) {
    // Two entries with one difference: 2317h spares slot 0 and clears slots 1-15, while 231Eh
    // clears slot 0 as well.
    for (uint16_t routine : {uint16_t{0x2317}, uint16_t{0x231E}}) {
        run_both([&](GuestMachine& m) {
            // The seventeenth byte lies just past the state array and serves as a guard against a
            // loop that runs one too far.
            for (int s = 0; s < 17; ++s) m.poke(at(guest::obj_state, s), 0x01);
            m.ctx()->c = 0x99;
            ASSERT_TRUE(m.call(routine));
            EXPECT_EQ(m.peek(at(guest::obj_state, 0)), routine == 0x2317 ? 0x01 : 0x00);
            for (int s = 1; s < 16; ++s) EXPECT_EQ(m.peek(at(guest::obj_state, s)), 0x00);
            EXPECT_EQ(m.peek(guest::obj_script_a_wait), 0x01);  // the next array untouched
            EXPECT_EQ(m.ctx()->a, 0);
            EXPECT_EQ(m.ctx()->b, 0);
            EXPECT_EQ(m.ctx()->c, 0x99);
            EXPECT_EQ(m.hl(), guest::obj_script_a_wait);
            EXPECT_NE(m.ctx()->f_z, 0);
        });
    }
    run_both([&](GuestMachine& m) {
        // The eight bytes of the set are filled together with one byte on either side, which must
        // still be FFh afterwards. Unlike the slot clearing, this routine also preserves BC, DE
        // and HL.
        for (uint16_t a = guest::object_id_set - 1; a <= guest::object_id_set + 8; ++a) m.poke(a, 0xFF);
        m.set_bc(0x1234);
        m.set_de(0x5678);
        m.set_hl(0x9ABC);
        ASSERT_TRUE(m.call(0x2329));
        for (uint16_t a = guest::object_id_set; a <= guest::object_id_set + 7; ++a) EXPECT_EQ(m.peek(a), 0x00);
        EXPECT_EQ(m.peek(guest::object_id_set - 1), 0xFF);
        EXPECT_EQ(m.peek(guest::object_id_set + 8), 0xFF);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.de(), 0x5678);
        EXPECT_EQ(m.hl(), 0x9ABC);
        EXPECT_EQ(m.ctx()->a, 0);
    });
}

// A held slot is not taken by the object creation until it is freed.
TEST(GuestSlots, HeldSlotIsNotTaken) {
    run_both([&](GuestMachine& m) {
        m.set_bc(13);
        ASSERT_TRUE(m.call(0x21D5));
        // With 13 held and 14 active, the creation finds no slot for this descriptor and reports
        // that by carry.
        m.poke(at(guest::obj_state, 14), 0x01);
        m.set_hl(0x4184);
        ASSERT_TRUE(m.call(0x2344));
        EXPECT_NE(m.ctx()->f_c, 0);
        m.set_bc(13);
        ASSERT_TRUE(m.call(0x2317));
        // The clearing at 2317h leaves slot 0 alone, so it is freed by hand. Slots 0-15 are then
        // free, yet the creation returns 13, so this descriptor does not simply take the lowest
        // free slot.
        m.poke(at(guest::obj_state, 0), 0x00);
        m.set_hl(0x4184);
        ASSERT_TRUE(m.call(0x2344));
        EXPECT_EQ(m.ctx()->f_c, 0);
        EXPECT_EQ(m.bc(), 13);
    });
}

// ---- Score ----

TEST(GuestScore, AddsAndClamps) {
    struct Case {
        uint32_t before;
        uint8_t points;
        uint32_t after;
    };
    // The score stops at 99999: 99990 + 10 is held there, while 99900 + 99 reaches it exactly and
    // 99800 + 100 passes unchanged. FFh + 1 and FFFFh + 1 test the carry into the second and third
    // bytes.
    for (const Case& t : {Case{99990, 10, 99999}, Case{99998, 1, 99999}, Case{0x00FFFF, 1, 0x010000},
                          Case{99999, 255, 99999}, Case{1234, 0, 1234}, Case{0x0000FF, 1, 0x000100},
                          Case{99900, 99, 99999}, Case{99800, 100, 99900}}) {
        SCOPED_TRACE(t.before);
        run_both([&](GuestMachine& m) {
            // The score is a three-byte number, low byte first; two bytes would not do, as 99999
            // is 01869Fh.
            m.poke(guest::score, {static_cast<uint8_t>(t.before), static_cast<uint8_t>(t.before >> 8),
                            static_cast<uint8_t>(t.before >> 16)});
            m.poke(guest::status_bar_flags, 0x01);
            m.ctx()->a = t.points;
            m.set_bc(0x1122);
            m.set_de(0x3344);
            m.set_hl(0x5566);
            ASSERT_TRUE(m.call(0x3168));
            EXPECT_EQ(m.peek(guest::score) | m.peek(guest::score + 1) << 8 | m.peek(guest::score + 2) << 16,
                      static_cast<int>(t.after));
            // Bit 5 is added to the flags already there, even when zero points are added or the
            // score was already at its limit.
            EXPECT_EQ(m.peek(guest::status_bar_flags), 0x21);
            EXPECT_EQ(m.bc(), 0x1122);
            EXPECT_EQ(m.de(), 0x3344);
            EXPECT_EQ(m.hl(), 0x5566);
        });
    }
}

TEST(GuestScore, ClampReportsWhetherItWasBelow) {
    // The limit itself counts as not below: 99999 returns with carry clear, as does 01FFFFh, which
    // is 131071 and is cut back to 99999.
    for (const auto& pair : std::vector<std::pair<uint32_t, bool>>{{99998, true}, {99999, false}, {0x01FFFF, false}}) {
        const uint32_t score = pair.first;
        const bool below = pair.second;
        run_both([&](GuestMachine& m) {
            m.poke(guest::score, {static_cast<uint8_t>(score), static_cast<uint8_t>(score >> 8),
                                  static_cast<uint8_t>(score >> 16)});
            m.set_bc(0x1122);
            m.set_de(0x3344);
            ASSERT_TRUE(m.call(0x317F));
            EXPECT_EQ(m.ctx()->f_c != 0, below);
            EXPECT_EQ(m.hl(), guest::score + 2);
            EXPECT_EQ(m.peek(guest::score) | m.peek(guest::score + 1) << 8 | m.peek(guest::score + 2) << 16,
                      static_cast<int>(below ? score : 99999));
            // On the clamping path A ends as 01h, the top byte of 99999, which matches HL standing
            // on the score's third byte.
            if (!below) EXPECT_EQ(m.ctx()->a, 0x01);
            EXPECT_EQ(m.bc(), 0x1122);
            EXPECT_EQ(m.de(), 0x3344);
        });
    }
}

// ---- Fraction divide and capture reset ----

TEST(GuestDivide, FractionOfTwoDistances) {
    struct Case {
        uint8_t a, d, quotient;
    };
    // The quotient is a / d in 1/256, cut off rather than rounded: 1 / 3 is 256 / 3 = 85, or 55h,
    // and 7Fh / 80h is FEh. A whole would need 100h, so 30h / 30h gives FFh, and a divisor of zero
    // returns FFh too.
    for (const Case& t : {Case{0x01, 0x02, 0x80}, Case{0x05, 0x0A, 0x80}, Case{0x7F, 0x80, 0xFE}, Case{0x40, 0x80, 0x80},
                          Case{0x30, 0x30, 0xFF}, Case{0x80, 0x80, 0x00}, Case{0x12, 0x00, 0xFF}, Case{0x96, 0xC8, 0x00},
                          Case{0x00, 0x37, 0x00}, Case{0x01, 0x03, 0x55}}) {
        SCOPED_TRACE(testing::Message() << int(t.a) << " / " << int(t.d));
        run_both([&](GuestMachine& m) {
            m.ctx()->a = t.a;
            m.ctx()->d = t.d;
            // E, BC and HL hold arbitrary marks because the divide must return with everything but
            // A and the flags as the caller left it; D, the divisor, is kept as well.
            m.ctx()->e = 0x66;
            m.set_bc(0xABCD);
            m.set_hl(0x1357);
            ASSERT_TRUE(m.call(0x3410));
            EXPECT_EQ(m.ctx()->a, t.quotient);
            EXPECT_EQ(m.bc(), 0xABCD);
            EXPECT_EQ(m.ctx()->d, t.d);
            EXPECT_EQ(m.ctx()->e, 0x66);
            EXPECT_EQ(m.hl(), 0x1357);
        });
    }
}

TEST(GuestDivide, CaptureResetClearsSixBytes) {
    run_both([&](GuestMachine& m) {
        // The fill runs from capture_idle_frames, which lies below the group, to one byte past the
        // six to be cleared, so a clear that starts early or ends late is caught.
        for (uint16_t a = guest::capture_idle_frames; a <= guest::capture_effect_group + 6; ++a) m.poke(a, 0x77);
        m.ctx()->b = 0x12;
        m.set_de(0x3456);
        ASSERT_TRUE(m.call(0x375D));
        for (uint16_t a = guest::capture_effect_group; a <= guest::capture_effect_group + 5; ++a) EXPECT_EQ(m.peek(a),
                                                                                                            0x00);
        EXPECT_EQ(m.peek(guest::capture_idle_frames), 0x77);
        EXPECT_EQ(m.peek(guest::capture_effect_group + 6), 0x77);
        EXPECT_EQ(m.ctx()->a, 0);
        // C is used up by the clearing and ends at zero, while B and DE are preserved; HL stops on
        // the first byte not cleared.
        EXPECT_EQ(m.ctx()->c, 0);
        EXPECT_EQ(m.hl(), guest::capture_effect_group + 6);
        EXPECT_NE(m.ctx()->f_z, 0);
        EXPECT_EQ(m.ctx()->b, 0x12);
        EXPECT_EQ(m.de(), 0x3456);
    });
}

}  // namespace
}  // namespace guest_test
