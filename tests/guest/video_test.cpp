// VRAM update lists and block fill, frame waits and LCD switching, the palette fade and the status bar, called
// directly in both execution forms (the waits with the VBlank handler running on real interrupts).
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

constexpr uint8_t Z = 0x80, C = 0x10;

// ---- Block lists and block fill ----

void put_block(GuestMachine& m, uint16_t at, uint16_t vram, uint8_t t0) {
    // A list record is six bytes: the VRAM address with its high byte first, then four tiles.
    // Address 9842 with t0 = 10 is stored as 98 42 10 11 12 13.
    m.poke(at, {static_cast<uint8_t>(vram >> 8), static_cast<uint8_t>(vram), t0, static_cast<uint8_t>(t0 + 1),
                static_cast<uint8_t>(t0 + 2), static_cast<uint8_t>(t0 + 3)});
}

// The block is two tiles wide and two high; the lower row is 20h further on because a map row has
// 32 entries. The sums are not cut to 8 bits, so t0 may be at most FC.
void expect_block(GuestMachine& m, uint16_t vram, uint8_t t0) {
    EXPECT_EQ(m.peek(vram), t0) << std::hex << vram;
    EXPECT_EQ(m.peek(static_cast<uint16_t>(vram + 1)), t0 + 1) << std::hex << vram;
    EXPECT_EQ(m.peek(static_cast<uint16_t>(vram + 0x20)), t0 + 2) << std::hex << vram;
    EXPECT_EQ(m.peek(static_cast<uint16_t>(vram + 0x21)), t0 + 3) << std::hex << vram;
}

// Bits 5 and 6 of frame_flags must both be set: 60 and E7 have them, while 20 and 40 have just one
// each and leave the map alone.
TEST(GuestVramLists, BlockListIsAppliedOnlyWithBothReadyBits) {
    struct Case {
        uint8_t frame_flags;
        bool applied;
    };
    for (const Case& t : {Case{0x60, true}, Case{0xE7, true}, Case{0x20, false}, Case{0x40, false}, Case{0x00, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(t.frame_flags));
        run_both([&](GuestMachine& m) {
            // With the LCD off, VRAM can be accessed at any time, so the result does not depend on
            // where in a frame the call happens to fall.
            m.set_lcd(false);
            put_block(m, guest::vram_update_list, 0x9842, 0x10);
            put_block(m, guest::vram_update_list + 6, 0x9BFE,
                      0x20);  // the last block of the map: its bottom row wraps to 9C1E
            // A zero where the next record's high address byte would be ends the list; two records
            // of six bytes put it at offset 12.
            m.poke(guest::vram_update_list + 12, 0x00);
            m.poke(guest::frame_flags, t.frame_flags);
            ASSERT_TRUE(m.call(0x1EE3));
            if (t.applied) {
                expect_block(m, 0x9842, 0x10);
                expect_block(m, 0x9BFE, 0x20);
            } else {
                EXPECT_EQ(m.peek(0x9842), 0x00);
            }
            EXPECT_EQ(m.peek(guest::frame_flags), t.frame_flags);  // the flush leaves the handshake to the handler
        });
    }
}

// Flushes lists of zero, one and two records and compares the differences, which cancels the fixed
// cost of the call and of the terminator.
TEST(GuestVramLists, EachBlockRecordTakes180Cycles) {
    run_both([&](GuestMachine& m) {
        uint64_t cycles[3] = {};
        m.set_lcd(false);
        for (int records = 0; records < 3; ++records) {
            for (int i = 0; i < records; ++i) put_block(m, static_cast<uint16_t>(guest::vram_update_list + 6 * i),
                                                        0x9800, 0x40);
            // The terminator moves behind the last record, to offset 0, 6 or 12. On the first pass
            // it makes the list empty.
            m.poke(static_cast<uint16_t>(guest::vram_update_list + 6 * records), 0x00);
            m.poke(guest::frame_flags, 0x60);
            ASSERT_TRUE(m.call(0x1EE3));
            cycles[records] = m.cycles();
        }
        EXPECT_EQ(cycles[1] - cycles[0], 180u);
        EXPECT_EQ(cycles[2] - cycles[1], 180u);
    });
}

TEST(GuestVramLists, EmptyListWritesNothingAndAListFlushedTwiceWritesAgain) {
    run_both([&](GuestMachine& m) {
        m.set_lcd(false);
        // The leading zero ends the list at once. The bytes after it would form a write of tile 55
        // to 9800 if the reading went on, which is why 9800 is checked.
        m.poke(guest::vram_update_list, {0x00, 0x98, 0x00, 0x55});
        m.poke(guest::frame_flags, 0x60);
        ASSERT_TRUE(m.call(0x1EE3));
        EXPECT_EQ(m.peek(0x9800), 0x00);
        put_block(m, guest::vram_update_list, 0x9900, 0x30);
        m.poke(guest::vram_update_list + 6, 0x00);
        ASSERT_TRUE(m.call(0x1EE3));
        // Wiping the block's four map entries makes the second flush visible; without this the
        // tiles from the first one would satisfy the check.
        for (uint16_t a : {0x9900, 0x9901, 0x9920, 0x9921}) m.poke(a, 0x00);
        ASSERT_TRUE(m.call(0x1EE3));  // the list stays in WRAM after a flush
        expect_block(m, 0x9900, 0x30);
    });
}

// The four tiles are written around the square: right, down, left. From 9884 that gives 9885, 98A5
// and 98A4. From 98FF the step right turns the low byte into 00 without a carry, so the rest land
// at 9800, 9820 and 981F.
TEST(GuestVramLists, BlockFillWritesFourTilesOnlyWhenRequested) {
    struct Case {
        uint16_t address;
        bool requested;
        uint16_t written[4];
    };
    for (const Case& t : {Case{0x9884, true, {0x9884, 0x9885, 0x98A5, 0x98A4}},
                          Case{0x98FF, true, {0x98FF, 0x9800, 0x9820, 0x981F}},  // the low byte wraps alone
                          Case{0x9884, false, {}}}) {
        SCOPED_TRACE(testing::Message() << std::hex << t.address << (t.requested ? " requested" : ""));
        run_both([&](GuestMachine& m) {
            m.set_lcd(false);
            // Unlike a list record, the request holds its address low byte first, followed by the
            // tile.
            m.poke(guest::block_fill_request, {static_cast<uint8_t>(t.address), static_cast<uint8_t>(t.address >> 8),
                                               0x5C});
            // Bit 7 is the request. It is cleared once served, so 81 becomes 01, and the other
            // bits stay.
            m.poke(guest::block_fill_flags, t.requested ? 0x81 : 0x01);
            ASSERT_TRUE(m.call(0x1E2E));
            EXPECT_EQ(m.peek(guest::block_fill_flags), 0x01);
            int tiles = 0;
            // Counting over the whole 9800-9BFF map also catches a tile written to a wrong place,
            // which checking the four expected addresses would miss.
            for (uint16_t a = 0x9800; a < 0x9C00; ++a) tiles += m.peek(a) == 0x5C;
            EXPECT_EQ(tiles, t.requested ? 4 : 0);
            if (t.requested) {
                for (uint16_t a : t.written) EXPECT_EQ(m.peek(a), 0x5C) << std::hex << a;
            }
        });
    }
}

// Ten rows of cells are queued as block records, with as many cells per row as the map is wide but
// no more than 11. Width 10 makes 100 records, or 258h bytes; widths 11 and 16 make 110, or 294h
// bytes. Both terminator addresses therefore put the start of the list at CB00.
TEST(GuestVramLists, WholeViewRedraw) {
    struct Case {
        uint8_t width;
        int cells_per_row;
        uint16_t terminator;
    };
    for (const Case& t : {Case{10, 10, 0xCD58}, Case{16, 11, 0xCD94}, Case{11, 11, 0xCD94}}) {
        SCOPED_TRACE(int(t.width));
        run_both([&](GuestMachine& m) {
            m.set_lcd(false);
            // Cell code n gets the tiles 4n to 4n+3, so a tile found in VRAM tells both which code
            // it came from and which quarter of the cell it is.
            for (int code = 0; code < 64; ++code)
                for (int i = 0; i < 4; ++i) m.poke(static_cast<uint16_t>(guest::cell_tile_table + 4 * code + i),
                                                   static_cast<uint8_t>(4 * code + i));
            // Codes run from 0 to 60 and start over. Since 61 divides none of the widths, the same
            // column holds a different code in the next row, and a wrong row stride shows up. The
            // highest tile is F3, within the limit of expect_block.
            for (int i = 0; i < 0x300; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i),
                                                   static_cast<uint8_t>(i % 61));
            const uint16_t top_left = guest::map_buffer + 3;
            m.poke(guest::map_width, t.width);
            m.poke(guest::scroll_x, 0x37);  // scroll shadows are left alone
            m.poke(guest::scroll_y, 0x29);
            // The scroll registers start out nonzero so that the zeros expected after the call
            // must come from the routine.
            m.write_io(0xFF42, 0x11);
            m.write_io(0xFF43, 0x22);
            m.poke(guest::frame_flags, 0x9F);
            m.poke(guest::redraw_pos, {0x50, 0x60});
            m.set_hl(top_left);
            m.set_bc(0x1234);
            m.set_de(0x5678);
            ASSERT_TRUE(m.call(0x1964));
            // HL is left ten map rows below where it started, for width 16 that is 160 bytes on,
            // whatever number of cells was drawn per row.
            EXPECT_EQ(m.hl(), top_left + 10 * t.width);
            EXPECT_EQ(m.ctx()->a, 0x00);
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.de(), 0x5678);
            EXPECT_EQ(m.peek(t.terminator), 0x00);
            EXPECT_NE(m.peek(static_cast<uint16_t>(t.terminator - 6)), 0x00);  // the last record's address
            EXPECT_EQ(m.read_io(0xFF42), 0x00);
            EXPECT_EQ(m.read_io(0xFF43), 0x00);
            EXPECT_EQ(m.peek(guest::scroll_x), 0x37);
            EXPECT_EQ(m.peek(guest::scroll_y), 0x29);
            EXPECT_EQ(m.peek(guest::redraw_pos), 0x00);
            EXPECT_EQ(m.peek(guest::redraw_pos + 1), 0x00);
            EXPECT_EQ(m.peek(guest::frame_flags), 0x00);
            // A cell covers two map rows and two columns, hence the steps of 40h and 2. At width
            // 16, row 1 and column 2 read buffer offset 3 + 16 + 2 = 21; code 21 means tiles
            // 54-57, expected at 9844.
            for (int row = 0; row < 10; ++row) {
                for (int col = 0; col < t.cells_per_row; ++col) {
                    const uint8_t code = m.peek(static_cast<uint16_t>(top_left + row * t.width + col));
                    expect_block(m, static_cast<uint16_t>(0x9800 + row * 0x40 + col * 2), static_cast<uint8_t>(4 * code));
                }
            }
        });
    }
}

// ---- Frame waits and LCD switching ----

TEST(GuestFrames, FrameWaitsCountFramesOfTheHandler) {
    // A holds the number of frames for 1DE0 and 1DC3, and zero counts as 256 there. The routine at
    // 1DEF waits for one frame whatever A is, which the value 99 shows.
    struct Case {
        uint16_t routine;
        uint8_t a;
        int frames;
    };
    for (const Case& t : {Case{0x1DE0, 1, 1}, Case{0x1DE0, 3, 3}, Case{0x1DE0, 0, 256}, Case{0x1DEF, 0x99, 1},
                          Case{0x1DC3, 2, 2}, Case{0x1DC3, 0, 256}}) {
        SCOPED_TRACE(testing::Message() << std::hex << t.routine << " A=" << int(t.a));
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            m.ctx()->a = t.a;
            m.set_hl(0xABCD);
            m.set_bc(0x1122);
            m.set_de(0x3344);
            const uint64_t frames = m.ctx()->completed_frames;
            // The budget of 300 frames of 70224 cycles leaves room for the longest wait, 256
            // frames.
            ASSERT_TRUE(m.call(t.routine, 300u * 70224u));
            const uint64_t waited = m.ctx()->completed_frames - frames;
            // The call can begin anywhere within a frame, so one more completed frame than
            // requested is accepted.
            EXPECT_GE(waited, static_cast<uint64_t>(t.frames));
            EXPECT_LE(waited, static_cast<uint64_t>(t.frames) + 1);
            // The counter has 8 bits, so after 256 frames it is expected to read 0 again.
            EXPECT_EQ(m.peek(guest::vblank_counter),
                      static_cast<uint8_t>(t.frames));  // vblank_counter: one per frame work
            EXPECT_EQ(m.hl(), 0xABCD);
            if (t.routine != 0x1DEF) { EXPECT_EQ(m.ctx()->a, 0x00); }
            if (t.routine == 0x1DE0) {
                EXPECT_TRUE(m.ctx()->f_z);
                EXPECT_EQ(m.bc(), 0x1122);
                EXPECT_EQ(m.de(), 0x3344);
            }
        });
    }
}

TEST(GuestFrames, FramesWithObjectsHideFromAZeroFillOffset) {
    run_both([&](GuestMachine& m) {
        m.enable_frames();
        // The filler shows which bytes the hiding touches. An OAM entry is four bytes with Y
        // first; a Y of 0 puts the sprite above the screen, so just every fourth byte has to
        // become 0 and the X after it keeps 77.
        for (uint16_t a = guest::shadow_oam; a < guest::shadow_oam + 0xA0; ++a) m.poke(a, 0x77);
        m.poke(guest::oam_fill_offset, 0x50);
        m.poke(guest::oam_prev_fill, 0x10);
        m.ctx()->a = 1;
        ASSERT_TRUE(m.call(0x1DC3));
        EXPECT_EQ(m.peek(guest::oam_prev_fill), 0x00);  // func_193b saw oam_fill_offset = 0
        for (uint16_t a = guest::shadow_oam; a < guest::shadow_oam + 0xA0; a += 4) EXPECT_EQ(m.peek(a), 0x00);
        EXPECT_EQ(m.peek(guest::shadow_oam + 1), 0x77);
    });
}

// Both starting shadows must end as 67. In the second case the shadow already claims the LCD is
// off while the hardware still has it on, so the routine has to act on more than the shadow's bit
// 7.
TEST(GuestFrames, LcdOffAtTheNextVBlankThenTheTimer) {
    for (uint8_t shadow : {uint8_t{0xE7}, uint8_t{0x67}}) {  // bit 7 already clear while the LCD is still on
        SCOPED_TRACE(int(shadow));
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            m.poke(guest::lcdc_shadow, shadow);
            ASSERT_TRUE(m.call(0x1E74));
            EXPECT_EQ(m.peek(guest::lcdc_shadow), 0x67);
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x08, 0);
            // The timer reloads with BC and overflows after 256 - 188 = 68 counts. With control
            // value 04 a count takes 1024 cycles, which makes 69632 cycles, close to the 70224 of
            // a video frame.
            EXPECT_EQ(m.read_io(0xFF06), 0xBC);
            EXPECT_EQ(m.read_io(0xFF07) & 0x07, 0x04);
            EXPECT_EQ(m.read_io(0xFF40) & 0x80, 0);
            EXPECT_EQ(m.ctx()->a, 0x04);
            EXPECT_EQ(m.hl(), guest::video_request_flags);
        });
    }
}

TEST(GuestFrames, TimerRunsTheSoundUpdateEvery69632CyclesWhileTheLcdIsOff) {
    run_both([&](GuestMachine& m) {
        m.enable_frames(true);
        ASSERT_TRUE(m.call(0x1E74));
        GuestMachine::Watch& update = m.watch(0x4E0B, 5);
        // The first arrival at the timer code only fixes the starting point, as the timer's phase
        // after the call is arbitrary.
        ASSERT_TRUE(m.step_to(0x1E48, -1, 300000));
        const uint64_t first = m.total_cycles();
        // Leaves 1E48, so that the next step_to measures a new interrupt and not the one already
        // reached.
        m.step();
        ASSERT_TRUE(m.step_to(0x1E48, -1, 100000));
        // 68 timer counts of 1024 cycles; each entry waits for the instruction under way in the waiting loop
        // (LD B,B and JR, up to 12 cycles), whose phase the update's own length shifts.
        EXPECT_NEAR(static_cast<double>(m.total_cycles() - first), 69632.0, 12.0);
        // The machine now stands at the start of the second interrupt, whose update has not run
        // yet; the single hit belongs to the first.
        EXPECT_EQ(update.hits, 1);  // once per timer interrupt, with bank 5 mapped
        // Lets the second interrupt finish and return to the waiting loop, as the bank can be
        // checked only after the handler has put it back.
        ASSERT_TRUE(m.step_to(kReturnAddress, -1, 20000));
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 1);  // the interrupted code's bank again
        EXPECT_EQ(m.ctx()->rom_bank, 1);
    });
}

// The timer is started beforehand so that stopping it can be seen. Bit 7 is added to the shadow,
// 63 becoming E3, and the same value must reach the LCD register and A.
TEST(GuestFrames, LcdOnStopsTheTimerAtOnceAndKeepsTheFlags) {
    run_both([&](GuestMachine& m) {
        m.set_lcd(false);
        m.write_io(0xFF07, 0x04);
        m.poke(guest::lcdc_shadow, 0x63);
        m.set_flags(Z | C);
        ASSERT_TRUE(m.call(0x1E67));
        EXPECT_EQ(m.read_io(0xFF07) & 0x07, 0);
        EXPECT_EQ(m.peek(guest::lcdc_shadow), 0xE3);
        EXPECT_EQ(m.read_io(0xFF40), 0xE3);
        EXPECT_EQ(m.ctx()->a, 0xE3);
        EXPECT_EQ(m.flags(), Z | C);
    });
}

TEST(GuestFrames, FrameRequestWithHaltReturnsAfterATimerInterrupt) {
    run_both([&](GuestMachine& m) {
        m.enable_frames(true);
        m.set_lcd(false);
        // Only the timer interrupt is enabled, and with the LCD off no VBlank comes, so nothing
        // but the timer can end the HALT.
        m.write_io(0xFFFF, 0x04);
        // From FE the timer overflows after two counts, about 2048 cycles, well inside the budget
        // of the call.
        m.write_io(0xFF05, 0xFE);
        m.write_io(0xFF06, 0xBC);
        m.write_io(0xFF07, 0x04);
        ASSERT_TRUE(m.call(0x1E8F, 100000));
        EXPECT_EQ(m.peek(guest::frame_flags) & 0x40, 0x40);
        EXPECT_EQ(m.hl(), guest::frame_flags);
    });
}

// Four different values are used, so a shadow copied to the wrong register, such as the two scroll
// values swapped, is noticed.
TEST(GuestFrames, VideoRegistersFromTheirShadows) {
    run_both([&](GuestMachine& m) {
        m.poke(guest::lcdc_shadow, 0xE3);
        m.poke(guest::scroll_x, 0x12);
        m.poke(guest::scroll_y, 0x34);
        m.poke(guest::bgp_shadow, 0x1B);
        ASSERT_TRUE(m.call(0x1DFB));
        EXPECT_EQ(m.read_io(0xFF40), 0xE3);
        EXPECT_EQ(m.read_io(0xFF43), 0x12);
        EXPECT_EQ(m.read_io(0xFF42), 0x34);
        EXPECT_EQ(m.read_io(0xFF47), 0x1B);
        EXPECT_EQ(m.ctx()->a, 0x1B);
    });
}

// ---- Palette fade ----

// Fade tables with a distinct bit in each entry, so that the entry a tick used shows in the palette.
const std::vector<Patch> kFadeTables = {{0, 0x20B1, {0x01, 0x02, 0x03, 0xEE, 0x01, 0x02, 0x03, 0xEE}},
                                        {0, 0x20B9, {0x01, 0x02, 0x03, 0xEE, 0x01, 0x02, 0x03, 0xEE}}};

// The state expected after one tick: the two palettes and fade_control.
struct FadeTick {
    uint8_t bgp, obp0, control;
};

// Sets the starting state once and then runs the ticks in a row, each working on the palettes and
// the step the previous one left. The background palette is expected in both FF47 and FF49, the
// object palette in FF48.
void expect_fade(GuestMachine& m, uint8_t control, uint8_t bgp, uint8_t obp, const std::vector<FadeTick>& ticks) {
    m.poke(guest::fade_control, control);
    m.poke(guest::bgp_shadow, bgp);
    m.poke(guest::obp_shadow, obp);
    for (size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tick " << i + 1);
        // The fade acts once this counter has reached 5; setting it before each call makes every
        // call a tick.
        m.poke(guest::fade_frame_counter, 5);
        ASSERT_TRUE(m.call(0x1F08));
        EXPECT_EQ(m.peek(guest::fade_frame_counter), 0);
        EXPECT_EQ(m.peek(guest::bgp_shadow), ticks[i].bgp);
        EXPECT_EQ(m.read_io(0xFF47), ticks[i].bgp);
        EXPECT_EQ(m.read_io(0xFF49), ticks[i].bgp);
        EXPECT_EQ(m.peek(guest::obp_shadow), ticks[i].obp0);
        EXPECT_EQ(m.read_io(0xFF48), ticks[i].obp0);
        EXPECT_EQ(m.peek(guest::fade_control), ticks[i].control);
    }
}

TEST(GuestFade, ShiftModeTowardWhiteAndTowardBlack) {
    run_both(kFadeTables, [&](GuestMachine& m) {
        // Each tick shifts the palette left by two bits and fills with 0: E4 becomes 90, 40, then
        // 00. The low two bits of the control byte count the steps, and the fourth tick ends the
        // fade, turning C3 into 40.
        expect_fade(m, 0xC0, 0xE4, 0xD0, {{0x90, 0x40, 0xC1}, {0x40, 0x00, 0xC2}, {0x00, 0x00, 0xC3}, {0x00, 0x00, 0x40}});
    });
    run_both(kFadeTables, [&](GuestMachine& m) {
        // Control bit 2 reverses the direction: shifting right and filling the top with 11 turns
        // E4 into F9, FE, then FF.
        expect_fade(m, 0xC4, 0xE4, 0xD0, {{0xF9, 0xF4, 0xC5}, {0xFE, 0xFD, 0xC6}, {0xFF, 0xFF, 0xC7}, {0xFF, 0xFF, 0x44}});
    });
}

TEST(GuestFade, TableModeUsesTheStepBeforeTheIncrement) {
    // Direction 0: shifted right, entries 0-2; direction 4: shifted left, entries 4-6.
    run_both(kFadeTables, [&](GuestMachine& m) {
        // The first tick shifts E4 right to 39 and ORs in entry 0, 01, which leaves 39; the second
        // gives 0E OR 02 = 0E, the third 03 OR 03 = 03. The fourth tick only ends the fade: had it
        // used entry 3, the bits of EE would show.
        expect_fade(m, 0x80, 0xE4, 0xD0, {{0x39, 0x35, 0x81}, {0x0E, 0x0F, 0x82}, {0x03, 0x03, 0x83}, {0x03, 0x03, 0x00}});
    });
    run_both(kFadeTables, [&](GuestMachine& m) {
        // Shifting left, 1B becomes 6C and OR 01 gives 6D, then B6 and DB follow. Bits 3 to 5 of
        // the control byte are set here and must come through unchanged, so BF ends as 3C.
        expect_fade(m, 0xBC, 0x1B, 0x05, {{0x6D, 0x15, 0xBD}, {0xB6, 0x56, 0xBE}, {0xDB, 0x5B, 0xBF}, {0xDB, 0x5B, 0x3C}});
    });
}

// Below 5 the counter is left as it is; at 5 or above it goes back to 0, even when control bit 7
// is clear and no fade runs.
TEST(GuestFade, TickOnlyEveryFifthFrameAndOnlyWhileRunning) {
    struct Case {
        uint8_t counter, control;
        uint8_t counter_after, control_after;
    };
    for (const Case& t : {Case{4, 0xC0, 4, 0xC0}, Case{5, 0x44, 0, 0x44}, Case{9, 0x7F, 0, 0x7F},
                          Case{5, 0xFF, 0, 0x7C}}) {  // step 3 ends the fade: bits 7, 1, 0 cleared
        SCOPED_TRACE(testing::Message() << int(t.counter) << " " << std::hex << int(t.control));
        run_both(kFadeTables, [&](GuestMachine& m) {
            m.poke(guest::fade_frame_counter, t.counter);
            m.poke(guest::fade_control, t.control);
            m.poke(guest::bgp_shadow, 0xE4);
            m.poke(guest::obp_shadow, 0xD0);
            // Differs from the shadow's E4, so a palette write would show. None is expected in
            // these cases, not even from the tick that ends the fade.
            m.write_io(0xFF47, 0x27);
            ASSERT_TRUE(m.call(0x1F08));
            EXPECT_EQ(m.peek(guest::fade_frame_counter), t.counter_after);
            EXPECT_EQ(m.peek(guest::fade_control), t.control_after);
            EXPECT_EQ(m.peek(guest::bgp_shadow), 0xE4);
            EXPECT_EQ(m.read_io(0xFF47), 0x27);
        });
    }
}

TEST(GuestFade, DirectionFromTheRoomRecord) {
    // room_table: level 0 at C700, level 1 at C780; byte 5 of room 1 of level 0 is set.
    const std::vector<Patch> rooms = {{0, 0x38B1, {0x00, 0xC7, 0x80, 0xC7}}};
    struct Case {
        uint8_t level, room, control, after;
    };
    // Bit 3 of the control byte survives, bit 2 is set when the record's byte 5 is nonzero, and
    // the rest is cleared: FF gives 08 or 0C, and 37 gives 04. In the last case twice 80 is 00 and
    // eight times 21 is 08 in 8 bits, which selects level 0, room 1 again.
    for (const Case& t : {Case{0, 0, 0xFF, 0x08}, Case{0, 1, 0xFF, 0x0C}, Case{0, 1, 0x37, 0x04},
                          Case{1, 1, 0xFF, 0x08}, Case{0x80, 0x21, 0xFF, 0x0C}}) {  // 2x and 8x taken in 8 bits
        SCOPED_TRACE(testing::Message() << int(t.level) << " " << int(t.room));
        run_both(rooms, [&](GuestMachine& m) {
            for (uint16_t a = 0xC700; a < 0xC800; ++a) m.poke(a, 0x00);
            // Room records are 8 bytes long, so this is byte 5 of the second one, at C70D.
            m.poke(0xC700 + 8 + 5, 0x01);
            m.poke(guest::level_index, t.level);
            m.poke(guest::room_index, t.room);
            m.poke(guest::fade_control, t.control);
            ASSERT_TRUE(m.call(0x19C9));
            EXPECT_EQ(m.peek(guest::fade_control), t.after);
        });
    }
}

// ---- Status bar and window ----

void fill_window(GuestMachine& m, uint8_t tile) {
    // Covers the two window rows. The tests fill them with 11, a tile the bar does not draw in the
    // cells they check, to tell untouched cells from written ones.
    for (uint16_t a = 0x9C00; a < 0x9C40; ++a) m.poke(a, tile);
}

// The meter starts at 9C26 with one tile per point up to the maximum, then a blank. For 2 of 5
// that is two of 68, three of 6E and one 7F, and the cell after it must stay untouched. It is
// drawn with no request bit set in status_bar_flags.
TEST(GuestStatusBar, HealthMeter) {
    struct Case {
        uint8_t health, max;
        int full, empty;
    };
    for (const Case& t : {Case{0, 6, 0, 6}, Case{6, 6, 6, 0}, Case{2, 5, 2, 3}}) {
        SCOPED_TRACE(testing::Message() << int(t.health) << "/" << int(t.max));
        run_both([&](GuestMachine& m) {
            m.set_lcd(false);
            fill_window(m, 0x11);
            m.poke(guest::actor_health, {t.health, t.max});
            m.poke(guest::status_bar_flags, 0x00);
            ASSERT_TRUE(m.call(0x1FB2));
            int at = 0x9C26;
            for (int i = 0; i < t.full; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(at++)), 0x68);
            for (int i = 0; i < t.empty; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(at++)), 0x6E);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(at++)), 0x7F);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(at)), 0x11);
        });
    }
}

TEST(GuestStatusBar, CounterShowsItsValueLessOne) {
    struct Case {
        uint8_t counter, tens, ones;
    };
    // Digit tiles start at 72 for 0. A counter of 43 shows 42 as 76 74. A counter of 0 wraps to
    // 255 when one is taken off, and its last two digits, 55, appear as 77 77.
    for (const Case& t : {Case{0, 0x77, 0x77}, Case{1, 0x72, 0x72}, Case{43, 0x76, 0x74}}) {
        run_both([&](GuestMachine& m) {
            m.set_lcd(false);
            fill_window(m, 0x11);
            m.poke(guest::status_counter, t.counter);
            m.poke(guest::status_bar_flags, 0x14);  // bit 4 request, bit 2: no health meter
            ASSERT_TRUE(m.call(0x1FB2));
            EXPECT_EQ(m.peek(0x9C30), t.tens);
            EXPECT_EQ(m.peek(0x9C31), t.ones);
            EXPECT_EQ(m.peek(0x9C26), 0x11) << "no health meter with status_bar_flags bit 2";
            EXPECT_EQ(m.peek(guest::status_bar_flags), 0x04);
        });
    }
}

TEST(GuestStatusBar, ScoreDigitsWithLeadingBlanks) {
    struct Case {
        uint32_t score;
        uint8_t tiles[5];
    };
    // Leading zeros become blanks, so 1005 is 7F 73 72 72 77, and a score of 0 has no digit left
    // at all.
    for (const Case& t : {Case{0, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F}}, Case{1005, {0x7F, 0x73, 0x72, 0x72, 0x77}},
                          Case{99999, {0x7B, 0x7B, 0x7B, 0x7B, 0x7B}}, Case{10, {0x7F, 0x7F, 0x7F, 0x73, 0x72}}}) {
        SCOPED_TRACE(t.score);
        run_both([&](GuestMachine& m) {
            m.set_lcd(false);
            // The score is a 24-bit number, low byte first: 99999 is stored as 9F 86 01.
            m.poke(guest::score, {static_cast<uint8_t>(t.score), static_cast<uint8_t>(t.score >> 8),
                            static_cast<uint8_t>(t.score >> 16)});
            m.poke(guest::status_bar_flags, 0x24);
            m.poke(static_cast<uint16_t>(guest::score_tiles + 5), 0x5A);
            ASSERT_TRUE(m.call(0x1BD9));
            for (int i = 0; i < 5; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::score_tiles + i)), t.tiles[i]);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::score_tiles + 5)), 0x5A) << "five digits only";
            // The conversion sets bit 0, which asks for the score field to be drawn; the bar
            // routine called below clears it again, leaving 24. Bit 5 is not touched by either
            // call.
            EXPECT_EQ(m.peek(guest::status_bar_flags), 0x25);
            fill_window(m, 0x11);
            ASSERT_TRUE(m.call(0x1FB2));
            for (int i = 0; i < 5; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(0x9C06 + i)), t.tiles[i]);
            EXPECT_EQ(m.peek(0x9C0B), 0x72);  // the fixed trailing 0
            for (uint16_t a = 0x9C0C; a <= 0x9C11; ++a) EXPECT_EQ(m.peek(a), 0x7F);
            EXPECT_EQ(m.peek(0x9C12), 0x11);
            EXPECT_EQ(m.peek(guest::status_bar_flags), 0x24);
        });
    }
}

TEST(GuestStatusBar, GaugeAndLabelForms) {
    struct Case {
        uint8_t flags, gauge;
        int gauge_cells;
        uint8_t label[3];
    };
    // Bit 0 asks for the 12-cell field, bit 1 for the label, and both are cleared once drawn. Bit
    // 7 selects the gauge in the field and 6A in the label in place of 6C 6D. Bit 2 is set
    // throughout, so no health meter is drawn. A gauge_cells of -1 means the field is not checked.
    for (const Case& t : {Case{0x85, 0, 0, {0x11, 0x11, 0x11}}, Case{0x85, 3, 3, {0x11, 0x11, 0x11}},
                          Case{0x06, 0, -1, {0x7F, 0x6C, 0x6D}}, Case{0x86, 0, -1, {0x7F, 0x6A, 0x7F}},
                          Case{0x87, 2, 2, {0x7F, 0x6A, 0x7F}}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(t.flags) << " " << int(t.gauge));
        run_both([&](GuestMachine& m) {
            m.set_lcd(false);
            fill_window(m, 0x11);
            m.poke(guest::status_gauge, t.gauge);
            m.poke(guest::status_bar_flags, t.flags);
            ASSERT_TRUE(m.call(0x1FB2));
            for (int i = 0; i < 3; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(0x9C02 + i)), t.label[i]);
            if (t.gauge_cells >= 0) {
                for (int i = 0; i < 12; ++i)
                    EXPECT_EQ(m.peek(static_cast<uint16_t>(0x9C06 + i)), i < t.gauge_cells ? 0x69 : 0x7F) << i;
            }
            EXPECT_EQ(m.peek(guest::status_bar_flags), t.flags & 0xFC);
        });
    }
}

// Frame flag bit 5 or fade control bit 6 is enough to hold the bar back. The requests in 13 must
// still be pending afterwards, so that a later call can draw them, and the health meter is held
// back as well.
TEST(GuestStatusBar, NothingWhileABlockListOrAShiftFadeIsOn) {
    for (int which = 0; which < 2; ++which) {
        run_both([&](GuestMachine& m) {
            m.set_lcd(false);
            fill_window(m, 0x11);
            m.poke(guest::frame_flags, which == 0 ? 0x20 : 0x00);
            m.poke(guest::fade_control, which == 1 ? 0x40 : 0x00);
            m.poke(guest::status_bar_flags, 0x13);
            m.poke(guest::actor_health, {3, 6});
            ASSERT_TRUE(m.call(0x1FB2));
            for (uint16_t a = 0x9C00; a < 0x9C40; ++a) ASSERT_EQ(m.peek(a), 0x11) << std::hex << a;
            EXPECT_EQ(m.peek(guest::status_bar_flags), 0x13);
        });
    }
}

TEST(GuestStatusBar, WindowOffAndWindowSetUp) {
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.call(0x1C01));
        EXPECT_EQ(m.read_io(0xFF4B), 0xA0);
        EXPECT_EQ(m.read_io(0xFF4A), 0x90);
        EXPECT_EQ(m.ctx()->a, 0x90);
    });
    run_both([&](GuestMachine& m) {
        m.enable_frames();
        fill_window(m, 0x11);
        m.poke(0x9C40, 0x11);
        ASSERT_TRUE(m.call(0x1C0A));
        EXPECT_EQ(m.peek(0x9C40), 0x11) << "the two window rows only";
        EXPECT_EQ(m.read_io(0xFF40) & 0x80, 0x80);
        EXPECT_EQ(m.read_io(0xFF07) & 0x07, 0);
        EXPECT_EQ(m.read_io(0xFF4B), 0x07);
        EXPECT_EQ(m.read_io(0xFF4A), 0x80);
        // The tiles that remain in the empty bar; the other cells compared below must be the blank
        // 7F.
        const std::pair<uint16_t, uint8_t> fixed[] = {{0x9C2E, 0x67}, {0x9C2F, 0x6B}, {0x9C22, 0x6F}, {0x9C23, 0x70},
                                                      {0x9C24, 0x71}};
        for (uint16_t a = 0x9C00; a < 0x9C40; ++a) {
            uint8_t expected = 0x7F;
            for (const auto& f : fixed)
                if (f.first == a) expected = f.second;
            if (a >= 0x9C26 && a <= 0x9C2C) continue;  // the health meter of the frame works during the wait
            EXPECT_EQ(m.peek(a), expected) << std::hex << a;
        }
    });
}

}  // namespace
}  // namespace guest_test
