// DMG OAM corruption: the row the PPU scans, and the write and read corruption patterns.
#include <gtest/gtest.h>

#include <string>

#include "core_test_support.h"
#include "ppu/ppu.h"

using core_test::config_for;
using core_test::Machine;
using core_test::make_rom;

namespace {

// Puts the PPU at a chosen point of its OAM scan over known OAM bytes, fires the DMG corruption
// through the triggers or through bus accesses, and compares OAM with the expected bit formulas.
// Expected words are computed before the trigger runs, since it rewrites OAM in place. A row is
// eight bytes, named by its byte offset and handled as four little-endian words. The scan setup
// pokes PPU fields without ticking, so the chosen cycle still holds when the trigger looks.
uint16_t word(const Machine& m, size_t offset) {
    return static_cast<uint16_t>(m->oam[offset] | (m->oam[offset + 1] << 8));
}

// OAM filled with distinct bytes, the PPU scanning OAM on a visible line.
void scanning(Machine& m, uint32_t mode, uint32_t mode_cycles, uint8_t startup = 0, uint8_t ly = 10) {
    // Seven is odd, so i * 7 + 3 does not repeat within 256 values, and a byte copied from the
    // wrong place shows.
    for (int i = 0; i < 160; ++i) m->oam[i] = static_cast<uint8_t>(i * 7 + 3);
    GBPPUState* ppu = m->ppu;
    // Bit 7 keeps the LCD on; the row-selection case with 0x11 clears it and expects no hit.
    ppu->lcdc = 0x91;
    ppu->ly = ly;
    ppu->mode = mode;
    ppu->stat_mode = static_cast<uint8_t>(mode);
    ppu->lcd_startup = startup;
    ppu->mode_cycles = mode_cycles;
}

TEST(OamBug, RowSelection) {
    // During the scan the row is (mode_cycles / 4) * 8 + 8: cycle 10 gives 24 and cycle 75 gives
    // 152. Cycle 76 would give 160, past the end of OAM, so there is no hit. With the startup flag
    // set, mode 0 counts as scanning too, from cycle 6 on.
    const struct {
        uint32_t mode, mode_cycles;
        uint8_t startup, ly, lcdc;
        bool hit;
        size_t row;
    } cases[] = {
        {2, 0, 0, 10, 0x91, true, 8},    {2, 10, 0, 10, 0x91, true, 24},  {2, 75, 0, 10, 0x91, true, 152},
        {2, 76, 0, 10, 0x91, false, 0},  {0, 5, 1, 0, 0x91, false, 0},    {0, 6, 1, 0, 0x91, true, 8},
        {0, 10, 0, 10, 0x91, false, 0},  {3, 10, 0, 10, 0x91, false, 0},  {1, 10, 0, 144, 0x91, false, 0},
        {2, 10, 0, 144, 0x91, false, 0}, {2, 10, 0, 10, 0x11, false, 0},
    };
    for (const auto& c : cases) {
        Machine m(make_rom(0x00, 2));
        scanning(m, c.mode, c.mode_cycles, c.startup, c.ly);
        // Has to follow the setup, which stores 0x91.
        m->ppu->lcdc = c.lcdc;
        size_t row = 0;
        EXPECT_EQ(dova_dmg_accessed_oam_row(m.get(), &row), c.hit) << c.mode << "/" << c.mode_cycles;
        if (c.hit) { EXPECT_EQ(row, c.row); }
    }
    Machine cgb(make_rom(0x00, 2), config_for(GB_MODEL_CGB, 1));
    scanning(cgb, 2, 10);
    size_t row = 0;
    EXPECT_FALSE(dova_dmg_accessed_oam_row(cgb.get(), &row)) << "CGB hardware, compatibility mode included";
    Machine none(make_rom(0x00, 2));
    none.remove_ppu();
    EXPECT_FALSE(dova_dmg_accessed_oam_row(none.get(), &row));
}

TEST(OamBug, WriteTriggerPattern) {
    Machine m(make_rom(0x00, 2));
    scanning(m, 2, 10);  // row 24
    // The first words of this row and of the row before, and the third word of the row before,
    // make up the new first word.
    const uint16_t a = word(m, 24), b = word(m, 16), c = word(m, 20);
    uint8_t before[160];
    std::copy(m->oam, m->oam + 160, before);
    // The address lies in row 0, yet row 24 is hit: the row comes from the PPU position, not from
    // the address.
    dova_trigger_oam_bug_write(m.get(), 0xFE00);
    EXPECT_EQ(word(m, 24), static_cast<uint16_t>(((a ^ c) & (b ^ c)) ^ c));
    // The other three words, bytes 26 to 31, are copied from the row before.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m->oam[26 + i], before[18 + i]);
    for (int i = 0; i < 160; ++i) {
        if (i < 24 || i >= 32) { ASSERT_EQ(m->oam[i], before[i]) << i; }
    }
}

TEST(OamBug, ReadTriggerRowEight) {
    Machine m(make_rom(0x00, 2));
    scanning(m, 2, 0);  // row 8
    // The plain read formula is before | (current & third word before). With this fill it is
    // 0x0A03 | (0x423B & 0x261F) = 0x0A1B.
    const uint16_t v = static_cast<uint16_t>(word(m, 0) | (word(m, 8) & word(m, 4)));
    uint8_t row0[8];
    dova_trigger_oam_bug_read(m.get(), 0xFE40);
    EXPECT_EQ(word(m, 0), v);
    EXPECT_EQ(word(m, 8), v);
    std::copy(m->oam, m->oam + 8, row0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m->oam[8 + i], row0[i]) << "row 0 copied into row 1";
}

TEST(OamBug, ReadTriggerRowsSixteenAndOneTwentyEight) {
    Machine m16(make_rom(0x00, 2));
    scanning(m16, 2, 4);  // x = 8: row 16
    // Row 16 also takes in the first word two rows back, d, and the result spreads over three
    // rows.
    const uint16_t a = word(m16, 16), b = word(m16, 8), c = word(m16, 12), d = word(m16, 0);
    dova_trigger_oam_bug_read(m16.get(), 0xFE00);
    const uint16_t v = static_cast<uint16_t>((b & (a | c | d)) | (a & c & d));
    EXPECT_EQ(word(m16, 8), v);
    EXPECT_EQ(word(m16, 0), v);
    EXPECT_EQ(word(m16, 16), v);

    Machine m128(make_rom(0x00, 2));
    scanning(m128, 2, 60);  // x = 120: row 128
    dova_trigger_oam_bug_read(m128.get(), 0xFE9F);
    for (int i = 0; i < 8; ++i) {
        // Row 128 reaches back to the start of OAM: rows 0, 120 and 128 end up equal.
        EXPECT_EQ(m128->oam[i], m128->oam[128 + i]);
        EXPECT_EQ(m128->oam[128 + i], m128->oam[120 + i]);
    }
}

// Read triggers on rows 32, 64 and 96 (R mod 32 = 0), each with its own formula for the new first word of the
// row before, then four rows made equal to it. The words that enter the formulas are set so that the three
// formulas (and the one of row 128) give four different values: a = 0000, b = 0006, c = d = e = 0001, f = 0000,
// g = 0002.
TEST(OamBug, ReadTriggerRowsThirtyTwoSixtyFourNinetySix) {
    // The cycle follows from the row as row / 8 - 1 groups of four: row 64 is 7 x 4 = 28.
    const struct {
        uint32_t mode_cycles;
        size_t row;
        uint16_t v;
    } cases[] = {{12, 32, 0x0000}, {28, 64, 0x0003}, {44, 96, 0x0001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        Machine m(make_rom(0x00, 2));
        scanning(m, 2, c.mode_cycles);
        // Applied after the setup, which would overwrite these words; the low byte comes first, as
        // word() reads it.
        auto set = [&](size_t offset, uint16_t value) {
            m->oam[offset] = static_cast<uint8_t>(value);
            m->oam[offset + 1] = static_cast<uint8_t>(value >> 8);
        };
        const size_t r = c.row;
        set(r, 0x0000);       // a
        set(r - 8, 0x0006);   // b
        set(r - 4, 0x0001);   // c
        set(r - 16, 0x0001);  // d
        set(r - 32, 0x0001);  // e
        set(r - 6, 0x0000);   // f
        set(r - 14, 0x0002);  // g
        uint8_t before[160];
        std::copy(m->oam, m->oam + 160, before);
        dova_trigger_oam_bug_read(m.get(), 0xFE00);
        EXPECT_EQ(word(m, r - 8), c.v);
        for (size_t copy : {r - 32, r - 16, r}) {
            for (size_t i = 0; i < 8; ++i) EXPECT_EQ(m->oam[copy + i], m->oam[r - 8 + i]) << "row " << copy;
        }
        // The formula replaces one word of the row before; its other six bytes stay and are what
        // the copies carry.
        for (size_t i = 2; i < 8; ++i) EXPECT_EQ(m->oam[r - 8 + i], before[r - 8 + i]) << "rest of the row before";
        for (size_t i = 0; i < 160; ++i) {
            const size_t row = i & ~size_t{7};
            if (row != r - 32 && row != r - 16 && row != r - 8 && row != r) { EXPECT_EQ(m->oam[i], before[i]) << i; }
        }
    }
}

TEST(OamBug, OnlyOamAddressesAndOnlyDmg) {
    Machine m(make_rom(0x00, 2));
    scanning(m, 2, 10);
    uint8_t before[160];
    std::copy(m->oam, m->oam + 160, before);
    // FF00 and FDFF lie just outside the FE00-FEFF page on either side.
    dova_trigger_oam_bug_write(m.get(), 0xFF00);
    dova_trigger_oam_bug_read(m.get(), 0xFDFF);
    EXPECT_TRUE(std::equal(before, before + 160, m->oam));

    Machine cgb(make_rom(0x00, 2), config_for(GB_MODEL_CGB));
    scanning(cgb, 2, 10);
    std::copy(cgb->oam, cgb->oam + 160, before);
    dova_trigger_oam_bug_write(cgb.get(), 0xFE10);
    dova_trigger_oam_bug_read(cgb.get(), 0xFE10);
    EXPECT_TRUE(std::equal(before, before + 160, cgb->oam));
}

TEST(OamBug, BusAccessesWithTheCheckTrigger) {
    Machine unchecked(make_rom(0x00, 2));
    scanning(unchecked, 2, 10);  // row 24
    const uint16_t untouched = word(unchecked, 24);
    // The last argument turns the corruption check off; the bus helpers used below run with it on.
    dova_write8_impl(unchecked.get(), 0xFE50, 0x00, false);
    EXPECT_EQ(word(unchecked, 24), untouched) << "no trigger without the check";

    Machine written(make_rom(0x00, 2));
    scanning(written, 2, 10);
    const uint16_t a = word(written, 24), b = word(written, 16), c = word(written, 20);
    written.write(0xFE50, 0x00);  // the write itself is refused in mode 2
    EXPECT_EQ(word(written, 24), static_cast<uint16_t>(((a ^ c) & (b ^ c)) ^ c));
    EXPECT_NE(written->oam[0x50], 0x00);

    Machine read(make_rom(0x00, 2));
    scanning(read, 2, 10);
    // Row 24 is not a multiple of 16, so the plain formula applies. It is worked out first because
    // the read changes OAM even though it returns FF.
    const uint16_t v = static_cast<uint16_t>(word(read, 16) | (word(read, 24) & word(read, 20)));
    EXPECT_EQ(read.read(0xFE50), 0xFF) << "OAM reads are locked in mode 2";
    EXPECT_EQ(word(read, 16), v);
    EXPECT_EQ(word(read, 24), v);
}

TEST(OamBug, TraceLinePerCheck) {
    Machine m(make_rom(0x00, 2));
    // At cycle 76 no row is hit, yet a line is expected, with row=none.
    scanning(m, 2, 76);
    dova_trace_enabled = 1;
    testing::internal::CaptureStderr();
    dova_trigger_oam_bug_read(m.get(), 0xFE04);
    scanning(m, 2, 10);
    dova_trigger_oam_bug_write(m.get(), 0xFE08);
    const std::string err = testing::internal::GetCapturedStderr();
    // The flag is process-wide; left on, later tests would print trace lines.
    dova_trace_enabled = 0;
    EXPECT_NE(err.find("[OAM-BUG] access=read addr=FE04 model=0 ly=10 mode=2 visible=2 startup=0 dot=76 row=none/0 "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[OAM-BUG] access=write addr=FE08 model=0 ly=10 mode=2 visible=2 startup=0 dot=10 row=24 "),
              std::string::npos)
        << err;
}

}  // namespace
