// Bank controllers: register writes and the banks they map, external RAM and the MBC3 clock registers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/multicart.h"
#include "core_test_support.h"

using core_test::Machine;
using core_test::make_rom;

namespace {

// Drives cartridge bank controllers through bus writes, then checks which ROM bank, RAM bank or
// clock register the bus reaches. The table-driven part reads bytes back and compares them with
// the bank resolver and the cached rom_bank, so the mapping and the data path have to agree. The
// later tests use the same write route and look straight into eram, ram_bank and rtc for state the
// bus hides at that moment. Tests build their own machines; the reference-run switch outlives them
// and has to be turned off again by the test that sets it.
struct Write {
    uint16_t address;
    uint8_t value;
};

// The writes are applied in order to a freshly built machine, and the two bank numbers are the
// ones left after wrapping to the ROM size. They need 16 bits because MBC5 reaches bank 0x105.
struct BankCase {
    const char* name;
    uint8_t type;
    uint32_t banks;
    // Plants a second header logo at 0x40104, so such a row needs more than 16 banks; the rows
    // that set it use 32 or 64.
    bool multicart;
    std::vector<Write> writes;
    uint16_t bank_at_0000;
    uint16_t bank_at_4000;
};

class BankMapping : public ::testing::TestWithParam<BankCase> {};

TEST_P(BankMapping, MapsTheExpectedBanks) {
    const BankCase& c = GetParam();
    // The fill value is one byte, so bank 0x105 can show up only as 0x05 in the data; bit 8 of
    // that number rests on the resolver and rom_bank checks.
    std::vector<uint8_t> rom = make_rom(c.type, c.banks);
    // 0x40000 is the start of bank 16 (16 x 0x4000), and 0x104 is where the logo sits within a
    // header.
    if (c.multicart) std::memcpy(&rom[0x40104], kGbHeaderLogo, sizeof kGbHeaderLogo);
    Machine m(rom);
    // Checked before the writes: detection belongs to loading, and a wrong result here would
    // explain a wrong bank further down.
    EXPECT_EQ(m->mbc1_multicart, c.multicart ? 1 : 0);
    for (const Write& w : c.writes) m.write(w.address, w.value);
    EXPECT_EQ(gb_resolve_rom_bank(m.get(), 0x0000), c.bank_at_0000);
    // The last address of the switchable area is resolved here, while the read below takes its
    // first address, so both ends of the area are covered.
    EXPECT_EQ(gb_resolve_rom_bank(m.get(), 0x7FFF), c.bank_at_4000);
    // Plain ROM keeps the written number in rom_bank while the mapping stays fixed.
    const bool plain = c.type == 0x00 || c.type == 0x08 || c.type == 0x09;
    if (!plain) { EXPECT_EQ(m->rom_bank, c.bank_at_4000) << "rom_bank refreshed after the writes"; }
    // The bytes come from the mapped bank (every bank is filled with its own number).
    EXPECT_EQ(m.read(0x4000), static_cast<uint8_t>(c.bank_at_4000));
    EXPECT_EQ(m.read(0x0000), static_cast<uint8_t>(c.bank_at_0000));
}

// MBC1 takes five low bits, turns 0 into 1 and adds the upper register shifted by five: low 0x02
// with upper 1 gives 0x22. The result wraps by remainder, so 5 in a three-bank ROM is 2. A
// multicart shifts the upper register by four and keeps four low bits, but tests all five for
// zero: 0x10 with upper 1 stays 0x10, while 0x00 with upper 2 becomes 0x21. MBC5 has no zero rule,
// so 0 maps bank 0.
const BankCase kBankCases[] = {
    {"mbc1_reset", 0x01, 64, false, {}, 0, 1},
    {"mbc1_low_00_is_1", 0x01, 64, false, {{0x2000, 0x00}}, 0, 1},
    {"mbc1_low_20_is_1", 0x01, 64, false, {{0x2000, 0x20}}, 0, 1},
    {"mbc1_low_40_is_1", 0x01, 64, false, {{0x2000, 0x40}}, 0, 1},
    {"mbc1_low_60_is_1", 0x01, 64, false, {{0x2000, 0x60}}, 0, 1},
    {"mbc1_low_1f", 0x01, 64, false, {{0x3FFF, 0x1F}}, 0, 0x1F},
    {"mbc1_upper_bits", 0x03, 64, false, {{0x2000, 0x02}, {0x4000, 0x01}}, 0, 0x22},
    {"mbc1_upper_zero_low_is_21", 0x01, 64, false, {{0x2000, 0x00}, {0x4000, 0x01}}, 0, 0x21},
    {"mbc1_mode1_low_area", 0x01, 128, false, {{0x4000, 0x02}, {0x6000, 0x01}}, 0x40, 0x41},
    {"mbc1_mode0_low_area_is_0", 0x01, 128, false, {{0x4000, 0x02}, {0x6000, 0x00}}, 0, 0x41},
    {"mbc1_wraps_to_rom_size", 0x01, 4, false, {{0x2000, 0x06}}, 0, 2},
    {"mbc1_three_banks_bank5_is_2", 0x01, 3, false, {{0x2000, 0x05}}, 0, 2},
    {"multicart_low_10_upper_1", 0x01, 64, true, {{0x2000, 0x10}, {0x4000, 0x01}}, 0, 0x10},
    {"multicart_low_12_upper_1", 0x01, 64, true, {{0x2000, 0x12}, {0x4000, 0x01}}, 0, 0x12},
    {"multicart_low_00_upper_2", 0x01, 64, true, {{0x2000, 0x00}, {0x4000, 0x02}}, 0, 0x21},
    {"multicart_mode1_upper_2", 0x01, 64, true, {{0x4000, 0x02}, {0x6000, 0x01}}, 0x20, 0x21},
    // The other MBC1 types, and 512 KiB, whose upper bits a plain MBC1 would wrap away.
    {"multicart_mbc1_ram_low_15", 0x02, 64, true, {{0x2000, 0x15}}, 0, 0x05},
    {"multicart_mbc1_ram_battery_512k", 0x03, 32, true, {{0x2000, 0x05}, {0x4000, 0x01}, {0x6000, 0x01}}, 0x10, 0x15},
    {"mbc2_bit8_set_selects_bank", 0x05, 16, false, {{0x2100, 0x05}}, 0, 5},
    {"mbc2_bit8_clear_is_ram_enable", 0x05, 16, false, {{0x2000, 0x05}}, 0, 1},
    {"mbc2_0_is_1", 0x06, 16, false, {{0x0100, 0x00}}, 0, 1},
    {"mbc2_4_bits", 0x05, 16, false, {{0x3100, 0x1F}}, 0, 0x0F},
    {"mbc2_upper_area_ignored", 0x05, 16, false, {{0x4100, 0x07}}, 0, 1},
    {"mbc3_0_is_1", 0x13, 128, false, {{0x2000, 0x00}}, 0, 1},
    {"mbc3_7_bits", 0x11, 128, false, {{0x2000, 0xFF}}, 0, 0x7F},
    {"mbc5_0_is_0", 0x19, 16, false, {{0x2000, 0x00}}, 0, 0},
    {"mbc5_bit8", 0x1B, 512, false, {{0x2000, 0x05}, {0x3000, 0x01}}, 0, 0x105},
    {"mbc5_ram_bank_write_leaves_rom", 0x1B, 16, false, {{0x2000, 0x03}, {0x4000, 0x0F}}, 0, 3},
    {"plain_rom_two_banks", 0x00, 2, false, {{0x2000, 0x05}}, 0, 1},
    {"plain_rom_with_ram_four_banks", 0x09, 4, false, {{0x2000, 0x03}}, 0, 1},
    {"plain_rom_one_bank", 0x00, 1, false, {}, 0, 0},
    {"unknown_type_uses_rom_bank", 0x20, 8, false, {{0x2000, 0x05}}, 0, 5},
    {"unknown_type_0_is_1", 0xFC, 8, false, {{0x2000, 0x00}}, 0, 1},
};

// The row name becomes part of the test name, and GoogleTest accepts letters, digits and
// underscores there and wants the names unique.
INSTANTIATE_TEST_SUITE_P(Core, BankMapping, ::testing::ValuesIn(kBankCases),
                         [](const ::testing::TestParamInfo<BankCase>& info) { return std::string(info.param.name); });

TEST(BankMapping, TinyRomMapsBankZeroAndReadsBeyondAsFF) {
    std::vector<uint8_t> rom = make_rom(0x01, 1);
    // One bank cut to 0x3000 bytes: the reset bank 1 wraps to 0, and the image ends inside that
    // bank.
    rom.resize(0x3000);
    Machine m(rom);
    EXPECT_EQ(gb_resolve_rom_bank(m.get(), 0x4000), 0);
    EXPECT_EQ(m.read(0x2FFF), 0x00);
    EXPECT_EQ(m.read(0x3000), 0xFF);
    EXPECT_EQ(m.read(0x4000), 0x00) << "bank 0 is mirrored at 4000";
    // The mirror starts at 0x4000, so its last backed byte is 0x4000 + 0x2FFF = 0x6FFF.
    EXPECT_EQ(m.read(0x6FFF), 0x00);
    EXPECT_EQ(m.read(0x7000), 0xFF);
    uint64_t offset = 0;
    // The offset resolver refuses an address mapped past the end of the image as well as one
    // outside the ROM area.
    EXPECT_FALSE(gb_resolve_rom_offset(m.get(), 0x3000, &offset));
    EXPECT_FALSE(gb_resolve_rom_offset(m.get(), 0x8000, &offset));
    EXPECT_EQ(gb_resolve_rom_bank(nullptr, 0x4000), 0);
}

// A controller write that forgot to refresh the bank map, as the map it leaves: the normal run follows the stale
// map, the reference run the registers, so the two runs part at the first read of the area.
TEST(BankMapping, ReferenceRunReadsPastAStaleMap) {
    const std::vector<uint8_t> rom = make_rom(0x01, 8);
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference run" : "normal run");
        // The switch is set before the machine exists and cleared after the inner block has
        // destroyed it, so one machine lives under one setting.
        dova_set_reference_run(reference);
        {
            Machine m(rom);
            // Entry 1 covers 4000-7FFF and holds bank 1 after reset. Pointer and bank number are
            // saved as a pair because the read and the bank resolver are both checked below.
            const uint8_t* const stale_map = m->rom_map[1];
            const uint16_t stale_bank = m->rom_map_bank[1];
            // This write updates the register and the map; putting the two saved values back
            // afterwards leaves the register at 3 and the map at bank 1.
            m.write(0x2000, 0x03);
            m->rom_map[1] = stale_map;
            m->rom_map_bank[1] = stale_bank;
            const uint16_t seen = reference ? 3 : 1;
            EXPECT_EQ(gb_resolve_rom_bank(m.get(), 0x5000), seen);
            EXPECT_EQ(m.read(0x5000), seen);
            EXPECT_EQ(dova_code_read8(m.get(), 0x5000), seen);
        }
        dova_set_reference_run(false);
    }
}

TEST(BankMapping, MulticartNeedsTheWholeSecondHeader) {
    // 0x40133 bytes cannot hold the second logo completely: never a multicart.
    std::vector<uint8_t> rom = make_rom(0x01, 17);
    // Seventeen banks make 0x44000 bytes, so the copy fits before the image is cut.
    std::memcpy(&rom[0x40104], kGbHeaderLogo, sizeof kGbHeaderLogo);
    rom.resize(0x40133);
    Machine short_image(rom);
    EXPECT_EQ(short_image->mbc1_multicart, 0);
    // The cut dropped the last logo byte and growing the vector fills it with zero, so the logo
    // has to be copied again. It ends exactly at 0x40134.
    rom.resize(0x40134);
    std::memcpy(&rom[0x40104], kGbHeaderLogo, sizeof kGbHeaderLogo);
    Machine full_image(rom);
    EXPECT_EQ(full_image->mbc1_multicart, 1);
}

TEST(ExternalRam, Mbc1BanksAndEnable) {
    Machine m(make_rom(0x03, 64, 0x03));  // 32 KiB RAM
    EXPECT_EQ(m.read(0xA000), 0xFF) << "disabled RAM reads FF";
    m.write(0xA000, 0x11);
    m.write(0x0000, 0x0A);
    EXPECT_EQ(m.read(0xA000), 0x00) << "the write while disabled was dropped";
    m.write(0xA000, 0x11);
    m.write(0x6000, 0x01);
    // In mode 1 the upper register selects the RAM bank, and going back to mode 0 pins bank 0
    // again. That lets 0x11 and 0x22 sit at the same address in different banks.
    m.write(0x4000, 0x02);
    EXPECT_EQ(m->ram_bank, 2);
    m.write(0xA000, 0x22);
    m.write(0x6000, 0x00);
    EXPECT_EQ(m->ram_bank, 0);
    EXPECT_EQ(m.read(0xA000), 0x11);
    // Mode 0 hides bank 2 from the bus, so its byte is looked up in the array; a RAM bank is
    // 0x2000 bytes.
    EXPECT_EQ(m->eram[2 * 0x2000], 0x22);
    m.write(0x0000, 0x1B);  // low nibble not A: disabled
    EXPECT_EQ(m.read(0xA000), 0xFF);
}

// A write to 4000-5FFF picks the RAM bank by each family's own rule; the byte then written at A000 lands in
// that bank of the cartridge RAM.
TEST(ExternalRam, EachFamilyPicksItsRamBank) {
    struct Case {
        const char* name;
        uint8_t type, ram_size;
        uint8_t value;  // written at 4000
        int bank;       // the bank A000 then reaches; -1: the selection stays at bank 0
    };
    const Case cases[] = {
        {"MBC3 bank 1", 0x13, 0x03, 0x01, 1},
        {"MBC3 bank 3", 0x13, 0x03, 0x03, 3},
        {"MBC3 04 selects nothing", 0x13, 0x03, 0x04, -1},
        {"MBC3 07 selects nothing", 0x13, 0x03, 0x07, -1},
        {"MBC5 bank 15", 0x1B, 0x04, 0x0F, 15},
        {"MBC5 takes the low nibble", 0x1B, 0x04, 0x13, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(make_rom(c.type, 16, c.ram_size));
        m.write(0x0000, 0x0A);
        m.write(0x4000, c.value);
        m.write(0xA000, 0x5A);
        const int bank = c.bank < 0 ? 0 : c.bank;
        EXPECT_EQ(m->ram_bank, bank);
        EXPECT_EQ(m->eram[bank * 0x2000], 0x5A);
        // 04 and 07 lie between the RAM banks and the clock registers, and must not switch A000
        // over to the clock either.
        EXPECT_EQ(m->rtc_mode, 0);
    }
}

TEST(ExternalRam, BankBeyondTheRamReadsFF) {
    Machine m(make_rom(0x1B, 16, 0x01));  // MBC5, 2 KiB
    m.write(0x0000, 0x0A);
    m.write(0xA7FF, 0x5A);
    EXPECT_EQ(m.read(0xA7FF), 0x5A);
    EXPECT_EQ(m.read(0xA800), 0xFF);
    // Bank 3 would start at offset 0x6000, past the 0x800 bytes present. It reads FF and does not
    // fold back onto bank 0.
    m.write(0x4000, 0x03);
    EXPECT_EQ(m.read(0xA000), 0xFF);
    m.write(0xA000, 0x77);  // dropped, nothing outside the 2 KiB changes
    m.write(0x4000, 0x00);
    // Had the write to bank 3 wrapped, 77 would be here.
    EXPECT_EQ(m.read(0xA000), 0x00);
}

// The RAM has 512 four-bit cells. The upper half is dropped on a write (3C is stored as 0C) and
// reads as ones (05 comes back as F5). Nine address bits select the cell, so A200 and BE00 both
// reach cell 0.
TEST(ExternalRam, Mbc2HalfBytes) {
    Machine m(make_rom(0x06, 16));
    ASSERT_EQ(m->eram_size, 512u);
    m.write(0x0000, 0x0A);
    m.write(0xA000, 0xFF);
    EXPECT_EQ(m.read(0xA000), 0xFF);
    m.write(0xA000, 0x05);
    EXPECT_EQ(m.read(0xA000), 0xF5);
    EXPECT_EQ(m.read(0xA200), 0xF5) << "A200 is the same cell as A000";
    EXPECT_EQ(m.read(0xBE00), 0xF5);
    m.write(0xA1FF, 0x3C);
    EXPECT_EQ(m->eram[0x1FF], 0x0C);
}

// The 4-bit-RAM controller decodes writes below 4000 only, and of those the ones with address bit 8 clear enable
// its RAM.
TEST(ExternalRam, Mbc2RamEnableDecode) {
    const struct {
        uint16_t address;
        bool enables;
    } cases[] = {{0x0000, true}, {0x3EFF, true}, {0x0100, false}, {0x3FFF, false}, {0x4000, false}, {0x6000, false}};
    for (const auto& c : cases) {
        // A new machine for each address, because an enable from the row before would still be in
        // force.
        Machine m(make_rom(0x06, 16));
        m.write(c.address, 0x0A);
        m.write(0xA000, 0x05);
        EXPECT_EQ(m.read(0xA000), c.enables ? 0xF5 : 0xFF) << "0A written to " << std::hex << c.address;
    }
}

// The header declares 8 KiB and the array exists, but this cartridge type has no register to
// enable it, so the bus keeps reading FF.
TEST(ExternalRam, PlainRomNeverEnablesRam) {
    Machine m(make_rom(0x09, 2, 0x02));
    ASSERT_EQ(m->eram_size, 0x2000u);
    m.write(0x0000, 0x0A);
    m.write(0xA000, 0x12);
    EXPECT_EQ(m.read(0xA000), 0xFF);
}

TEST(Mbc3Clock, RegistersLatchAndHalt) {
    Machine m(make_rom(0x10, 16, 0x03));
    m.write(0x0000, 0x0A);
    const struct {
        uint8_t reg;
        uint8_t written;
        // Values past the range are reduced by remainder, not by masking bits: 0x4B is 75, and 75
        // - 60 = 15 = 0x0F; 0x1A is 26, and 26 - 24 = 2.
        uint8_t stored;
    } writes[] = {{0x08, 0x3C, 0x00}, {0x08, 0x3B, 0x3B}, {0x09, 0x4B, 0x0F}, {0x0A, 0x1A, 0x02},
                  {0x0B, 0xFF, 0xFF}, {0x0C, 0x01, 0x01}};
    for (const auto& w : writes) {
        m.write(0x4000, w.reg);
        m.write(0xA000, w.written);
    }
    EXPECT_EQ(m->rtc.s, 0x3B);
    EXPECT_EQ(m->rtc.m, 0x0F);
    EXPECT_EQ(m->rtc.h, 0x02);
    EXPECT_EQ(m->rtc.dl, 0xFF);
    EXPECT_EQ(m->rtc.dh, 0x01);
    EXPECT_EQ(m->rtc.active, 1);

    // Reads show the latched copies: nothing until 00 then 01 is written.
    m.write(0x4000, 0x08);
    EXPECT_EQ(m.read(0xA000), 0x00);
    m.write(0x6000, 0x00);
    m.write(0x6000, 0x00);
    m.write(0x6000, 0x01);
    EXPECT_EQ(m.read(0xA000), 0x00) << "00, 00, 01 does not latch";
    // This one pair copies the whole register set: the seconds are read next, and DH after it
    // without latching again.
    m.write(0x6000, 0x00);
    m.write(0x6000, 0x01);
    EXPECT_EQ(m.read(0xA000), 0x3B);
    m.write(0x4000, 0x0C);
    EXPECT_EQ(m.read(0xA000), 0x01);

    // The write goes to the live register, so the halt takes effect without a latch.
    m.write(0xA000, 0x40);
    EXPECT_EQ(m->rtc.active, 0) << "DH bit 6 halts the clock";
    m.write(0x4000, 0x0D);
    EXPECT_EQ(m->rtc_mode, 1) << "0D is not a register and leaves the selection";
    m.write(0x4000, 0x01);
    EXPECT_EQ(m->rtc_mode, 0);
    EXPECT_EQ(m->ram_bank, 1);
}

// The last second of a day carries through minutes and hours into the nine-bit day counter; only passing day
// 511 wraps it and sets the carry bit.
TEST(Mbc3Clock, SecondsRollIntoTheDayCounter) {
    struct Case {
        uint8_t dl, dh;            // before the second
        uint8_t want_dl, want_dh;  // after it
    };
    // DH bit 0 is bit 8 of the day and bit 7 is the carry. Day 255 becomes 256, day 511 becomes 0
    // with the carry set, and the last case shows that a carry already set stays.
    for (const Case& c : {Case{0x05, 0x00, 0x06, 0x00}, Case{0xFF, 0x00, 0x00, 0x01}, Case{0xFE, 0x01, 0xFF, 0x01},
                          Case{0xFF, 0x01, 0x00, 0x80}, Case{0x10, 0x80, 0x11, 0x80}}) {
        SCOPED_TRACE(testing::Message() << "day " << ((c.dh & 1) * 256 + c.dl) << " DH " << int(c.dh));
        Machine m(make_rom(0x10, 16, 0x03));
        m->rtc.h = 23;
        m->rtc.m = 59;
        m->rtc.s = 59;
        m->rtc.dl = c.dl;
        m->rtc.dh = c.dh;
        // A second is 0x400000 cycles and this is four short of it, so three cycles change nothing
        // and the fourth rolls over.
        m->rtc.last_time = 0x3FFFFC;
        gb_tick(m.get(), 3);
        EXPECT_EQ(m->rtc.s, 59);
        gb_tick(m.get(), 1);
        EXPECT_EQ(m->rtc.s, 0);
        EXPECT_EQ(m->rtc.m, 0);
        EXPECT_EQ(m->rtc.h, 0);
        EXPECT_EQ(m->rtc.dl, c.want_dl);
        EXPECT_EQ(m->rtc.dh, c.want_dh);
        EXPECT_EQ(m->rtc.last_time, 0u);
    }
}

TEST(Mbc3Clock, HaltedClockAndClocklessCartridgeDoNotCount) {
    Machine halted(make_rom(0x10, 16, 0x03));
    halted->rtc.active = 0;
    // One cycle short of a second, so the eight cycles below would roll a running clock over.
    halted->rtc.last_time = 0x3FFFFF;
    gb_tick(halted.get(), 8);
    EXPECT_EQ(halted->rtc.s, 0);
    EXPECT_EQ(halted->rtc.last_time, 0x3FFFFFu);

    Machine clockless(make_rom(0x13, 16, 0x03));
    gb_tick(clockless.get(), 8);
    EXPECT_EQ(clockless->rtc.last_time, 0u);
}

}  // namespace

namespace {

TEST(Mbc3Clock, DamagedCycleCountAdvancesAtMostOneSecondPerTick) {
    Machine m(make_rom(0x10, 16, 0x03));
    // This amounts to 2^38 whole seconds. The tick counts one of them and brings the rest below a
    // second, so the work per tick stays bounded.
    m->rtc.last_time = 1ull << 60;  // as a damaged restored state could hold
    gb_tick(m.get(), 4);
    EXPECT_EQ(m->rtc.s, 1);
    EXPECT_LT(m->rtc.last_time, 0x400000u);
}

}  // namespace
