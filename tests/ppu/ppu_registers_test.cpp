// PPU state record, reset, registers, STAT line and palettes.
#include <gtest/gtest.h>

#include "io_registers.h"
#include "ppu/ppu_compat_palettes.h"
#include "ppu_test_support.h"

using namespace ppu_test;

namespace {

struct ResetCase {
    Hw hw;
    uint8_t ff46, ff6c;
    uint32_t first_rgb;
    uint16_t first_color;
    uint16_t bg_palette0_color0;
};

TEST(PpuReset, LeavesPostBootStatePerModel) {
    const ResetCase cases[] = {
        {Hw::dmg, 0xFF, 0xFF, 0xFFE0F8D0u, 0x67DC, 0x0000},
        {Hw::compat, 0x00, 0xFF, 0xFFE0F8D0u, 0x67DC, 0x7FFF},
        {Hw::cgb, 0x00, 0xFE, 0xFFFFFFFFu, 0x7FFF, 0x7FFF},
    };
    for (const ResetCase& tc : cases) {
        SCOPED_TRACE(hw_name(tc.hw));
        Machine m(tc.hw);
        EXPECT_EQ(m.io[GB_IO_LCDC], 0x91);
        EXPECT_EQ(m.io[GB_IO_STAT], 0x81);
        EXPECT_EQ(m.io[GB_IO_LY], 0x91);
        EXPECT_EQ(m.io[GB_IO_DMA], tc.ff46);
        EXPECT_EQ(m.io[GB_IO_BGP], 0xFC);
        EXPECT_EQ(m.io[GB_IO_BGPI], 0xC0);
        EXPECT_EQ(m.io[GB_IO_OPRI], tc.ff6c);
        EXPECT_EQ(m.p().rgb_framebuffer[0], tc.first_rgb);
        EXPECT_EQ(m.p().rgb_framebuffer[PPU_SCREEN_PIXELS - 1], tc.first_rgb);
        EXPECT_EQ(m.p().color_framebuffer[123], tc.first_color);
        EXPECT_EQ(m.p().bg_palette_ram[0] | (m.p().bg_palette_ram[1] << 8), tc.bg_palette0_color0);
        EXPECT_EQ(m.p().mode, PPU_MODE_VBLANK);
        EXPECT_EQ(m.p().mode_cycles, 4u);
        EXPECT_TRUE(ppu_state_validate(m.ppu.get()));
    }
    // Without a context the record is the DMG one.
    std::unique_ptr<GBPPUState> bare(new GBPPUState);
    std::memset(bare.get(), 0xAB, sizeof(GBPPUState));
    ppu_init(bare.get());
    EXPECT_EQ(bare->dma, 0xFF);
    EXPECT_EQ(bare->opri, 1);
    EXPECT_EQ(bare->reserved_25[0], 0);
    EXPECT_EQ(bare->reserved_161513[6], 0);
}

TEST(PpuRegisters, ReadBackAndMirror) {
    Machine m(Hw::cgb);
    // STAT: bit 7 always reads set, only bits 3-6 are writable.
    m.write(0xFF41, 0xFF);
    EXPECT_EQ(m.read(0xFF41) & 0xF8, 0xF8);
    EXPECT_EQ(m.p().stat & 0x78, 0x78);
    EXPECT_EQ(m.read(0xFF41) & 0x03, m.p().stat_mode);
    m.write(0xFF41, 0x00);
    EXPECT_EQ(m.read(0xFF41) & 0xF8, 0x80);
    // LY is read-only.
    m.write(0xFF44, 0x12);
    EXPECT_EQ(m.read(0xFF44), 0x91);
    EXPECT_EQ(m.io[GB_IO_LY], 0x91);
    // Plain registers store and mirror.
    const uint16_t plain[] = {0xFF42, 0xFF43, 0xFF47, 0xFF48, 0xFF49, 0xFF4A, 0xFF4B};
    for (uint16_t address : plain) {
        m.write(address, static_cast<uint8_t>(address & 0x5A));
        EXPECT_EQ(m.read(address), address & 0x5A) << std::hex << address;
        EXPECT_EQ(m.io[address - 0xFF00], address & 0x5A) << std::hex << address;
    }
    EXPECT_EQ(m.read(0xFF6C), 0xFF);  // OPRI belongs to the bus
    EXPECT_EQ(m.read(0xFF4C), 0xFF);
}

TEST(PpuRegisters, PaletteIndexAutoIncrementAndLock) {
    Machine m(Hw::cgb);
    m.write(0xFF68, 0x80);
    for (uint8_t i = 0; i < 8; ++i) m.write(0xFF69, static_cast<uint8_t>(0x10 + i));
    for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(m.p().bg_palette_ram[i], 0x10 + i);
    EXPECT_EQ(m.p().bgpi, 0x88);
    EXPECT_EQ(m.read(0xFF68), 0xC8);
    EXPECT_EQ(m.io[GB_IO_BGPI], 0xC8);
    // The index counts through all six bits: from 1F on to 20, and from 3F back to 00.
    m.write(0xFF68, 0x9F);
    m.write(0xFF69, 0x66);
    m.write(0xFF69, 0x77);
    EXPECT_EQ(m.p().bg_palette_ram[31], 0x66);
    EXPECT_EQ(m.p().bg_palette_ram[32], 0x77);
    EXPECT_EQ(m.p().bgpi, 0xA1);
    m.write(0xFF68, 0xBF);
    m.write(0xFF69, 0x55);
    EXPECT_EQ(m.p().bg_palette_ram[63], 0x55);
    EXPECT_EQ(m.p().bgpi, 0x80);
    // Without auto-increment the index stays.
    m.write(0xFF6A, 0x05);
    m.write(0xFF6B, 0x11);
    m.write(0xFF6B, 0x22);
    EXPECT_EQ(m.p().obj_palette_ram[5], 0x22);
    EXPECT_EQ(m.read(0xFF6A), 0x45);
    // During mode 3 writes are dropped but the index moves on; reads give FF while STAT shows mode 3.
    m.p().mode = PPU_MODE_TRANSFER;
    m.p().stat_mode = PPU_MODE_OAM_SCAN;
    m.write(0xFF68, 0x82);
    m.write(0xFF69, 0x99);
    EXPECT_EQ(m.p().bg_palette_ram[2], 0x12);
    EXPECT_EQ(m.p().bgpi, 0x83);
    EXPECT_EQ(m.read(0xFF69), m.p().bg_palette_ram[3]);
    m.p().stat_mode = PPU_MODE_TRANSFER;
    EXPECT_EQ(m.read(0xFF69), 0xFF);
    EXPECT_EQ(m.read(0xFF6B), 0xFF);
}

TEST(PpuStatLine, LycWriteRaisesOnceAndLineBlocks) {
    Machine m(Hw::dmg);
    m.write(0xFF41, 0x40);  // coincidence source enabled
    m.clear_if();
    m.write(0xFF45, 0x91);  // equal to LY now
    EXPECT_EQ(m.if_byte() & 0x02, 0x02);
    EXPECT_EQ(m.read(0xFF41) & 0x04, 0x04);
    m.clear_if();
    m.write(0xFF45, 0x91);  // line already high
    EXPECT_EQ(m.if_byte() & 0x02, 0);
    // A second source becoming active while the line is high is blocked too.
    m.write(0xFF41, 0x50);  // VBlank source on as well
    EXPECT_EQ(m.if_byte() & 0x02, 0);
    // The line drops when the coincidence ends, but VBlank still holds it.
    m.write(0xFF45, 0x00);
    EXPECT_EQ(m.p().stat_irq_state, 1);
    m.write(0xFF41, 0x00);
    EXPECT_EQ(m.p().stat_irq_state, 0);
    // Enabling a source that is active already raises the interrupt.
    m.write(0xFF41, 0x10);
    EXPECT_EQ(m.if_byte() & 0x02, 0x02);
}

TEST(PpuStatLine, DeferredCoincidenceShowsAtNextDirectRefresh) {
    Machine m(Hw::dmg);
    m.write(0xFF45, 0x20);
    m.p().ly = 0x20;
    update_stat_deferring_lyc_rise(m.ppu.get(), m.c());
    EXPECT_EQ(m.p().stat & 0x04, 0);
    EXPECT_EQ(m.io[GB_IO_STAT] & 0x04, 0);
    EXPECT_EQ(m.io[GB_IO_LY], 0x20);
    // Once set, a deferred update keeps it.
    m.p().stat |= 0x04;
    update_stat_deferring_lyc_rise(m.ppu.get(), m.c());
    EXPECT_EQ(m.p().stat & 0x04, 0x04);
}

TEST(PpuLcdSwitch, OffAndOnResetTheLine) {
    Machine m(Hw::dmg);
    m.p().frame_ready = 1;
    m.p().window_line = 7;
    m.write(0xFF40, 0x11);
    EXPECT_EQ(m.p().ly, 0);
    EXPECT_EQ(m.p().mode, PPU_MODE_HBLANK);
    EXPECT_EQ(m.read(0xFF41) & 0x03, 0);
    EXPECT_EQ(m.io[GB_IO_LY], 0);
    EXPECT_EQ(m.p().frame_ready, 0);
    EXPECT_EQ(m.p().window_line, 0);
    EXPECT_EQ(m.c()->lcd_off, 1);
    // Nothing moves while the LCD is off.
    const uint32_t cycles_before = m.p().mode_cycles;
    m.tick(10000);
    EXPECT_EQ(m.p().mode_cycles, cycles_before);
    // On: the start-up line, with LY 0 against LYC 0 raising the coincidence at once.
    m.write(0xFF41, 0x40);
    m.clear_if();
    m.write(0xFF40, 0x91);
    EXPECT_EQ(m.p().lcd_startup, 1);
    EXPECT_EQ(m.read(0xFF41) & 0x07, 0x04);
    EXPECT_EQ(m.if_byte() & 0x02, 0x02);
}

TEST(PpuColors, ResolvePerModelAndConvert) {
    Machine dmg(Hw::dmg), cgb(Hw::cgb), compat(Hw::compat);
    EXPECT_EQ(resolve_bg_color(dmg.ppu.get(), dmg.c(), 5, 1, 0xE4), 0x32EE);
    EXPECT_EQ(resolve_obj_color(dmg.ppu.get(), dmg.c(), 1, 3, 0x1B), 0x67DC);
    cgb.p().bg_palette_ram[(2 * 4 + 3) * 2] = 0x34;
    cgb.p().bg_palette_ram[(2 * 4 + 3) * 2 + 1] = 0x12;
    EXPECT_EQ(resolve_bg_color(cgb.ppu.get(), cgb.c(), 2, 3, 0x00), 0x1234);
    cgb.p().obj_palette_ram[(7 * 4 + 1) * 2] = 0x21;
    EXPECT_EQ(resolve_obj_color(cgb.ppu.get(), cgb.c(), 7, 1, 0x00), 0x7F21);
    // Compatibility mode maps through BGP/OBP into palette 0 (BG) or the sprite's DMG palette.
    compat.p().obj_palette_ram[(1 * 4 + 2) * 2] = 0x77;
    compat.p().obj_palette_ram[(1 * 4 + 2) * 2 + 1] = 0x01;
    EXPECT_EQ(resolve_obj_color(compat.ppu.get(), compat.c(), 1, 3, 0x80), 0x0177);
    EXPECT_EQ(ppu_rgb555_to_argb(0x7FFF), 0xFFFFFFFFu);
    EXPECT_EQ(ppu_rgb555_to_argb(0x0000), 0xFF000000u);
    EXPECT_EQ(ppu_rgb555_to_argb(0x001F), 0xFFFF0000u);
    EXPECT_EQ(ppu_rgb555_to_argb(0x03E0), 0xFF00FF00u);
    EXPECT_EQ(ppu_rgb555_to_argb(0x7C00 | 1), 0xFF0800FFu);  // 1 x 255 / 31 rounds down to 8
}

// A crafted table: two unique checksums, then one checksum shared by two titles told apart by the fourth letter.
struct CraftedTables {
    uint8_t checksums[4] = {0x10, 0x20, 0x30, 0x30};
    uint8_t fourth[2] = {'A', 'B'};
    uint8_t per_checksum[4] = {1, 0x82, 3, 4};
    uint8_t combos[5][3] = {{0, 0, 4}, {4, 0, 0}, {0, 4, 0}, {4, 4, 4}, {0, 4, 4}};
    uint16_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GBCompatPaletteTables tables{checksums, 4, 2, fourth, per_checksum, combos, 5, words, 8};
};

std::vector<uint8_t> header_rom(uint8_t checksum, uint8_t fourth, uint8_t old_licensee, const char* new_licensee) {
    std::vector<uint8_t> rom(0x150, 0);
    rom[0x137] = fourth;
    unsigned sum = fourth;
    rom[0x134] = static_cast<uint8_t>(checksum - sum);
    rom[0x14B] = old_licensee;
    rom[0x144] = static_cast<uint8_t>(new_licensee[0]);
    rom[0x145] = static_cast<uint8_t>(new_licensee[1]);
    return rom;
}

TEST(PpuCompatPalettes, SelectionByChecksumLicenseeAndFourthLetter) {
    CraftedTables t;
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;
        unsigned combination;
    };
    const Case cases[] = {
        {"unique entry", header_rom(0x10, 'Q', 0x01, "00"), 1},
        {"bit 7 masked", header_rom(0x20, 'Q', 0x01, "00"), 2},
        {"new licensee 01", header_rom(0x10, 'Q', 0x33, "01"), 1},
        {"new licensee other", header_rom(0x10, 'Q', 0x33, "02"), 0},
        {"other licensee", header_rom(0x10, 'Q', 0x08, "01"), 0},
        {"duplicate, first letter", header_rom(0x30, 'A', 0x01, "00"), 3},
        {"duplicate, second letter", header_rom(0x30, 'B', 0x01, "00"), 4},
        {"duplicate, no letter matches", header_rom(0x30, 'C', 0x01, "00"), 0},
        {"not listed", header_rom(0x44, 'A', 0x01, "00"), 0},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(ppu_compat_select_combination(&t.tables, tc.rom.data(), tc.rom.size()), tc.combination) << tc.name;
    }
    // A header cut short before the licensee byte is never read past its end.
    const std::vector<uint8_t> short_rom(0x146, 0x01);
    EXPECT_EQ(ppu_compat_select_combination(&t.tables, short_rom.data(), short_rom.size()), 0u);
    EXPECT_EQ(ppu_compat_select_combination(&t.tables, nullptr, 0), 0u);

    const GBCompatPalettes p = ppu_compat_palettes(&t.tables, 1);
    EXPECT_EQ(p.obj0[0], 5);
    EXPECT_EQ(p.obj1[3], 4);
    EXPECT_EQ(p.bg[0], 1);
    // Out-of-range combination falls back to combination 0.
    EXPECT_EQ(ppu_compat_palettes(&t.tables, 99).bg[0], 5);
}

TEST(PpuCompatPalettes, ResetLoadsTheCombinationIntoPaletteZeroAndOne) {
    Machine m(Hw::compat);
    const GBCompatPalettes def = ppu_compat_palettes(ppu_compat_default_tables(), 0);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(m.p().bg_palette_ram[i * 2] | (m.p().bg_palette_ram[i * 2 + 1] << 8), def.bg[i]);
        EXPECT_EQ(m.p().obj_palette_ram[i * 2] | (m.p().obj_palette_ram[i * 2 + 1] << 8), def.obj0[i]);
        EXPECT_EQ(m.p().obj_palette_ram[8 + i * 2] | (m.p().obj_palette_ram[8 + i * 2 + 1] << 8), def.obj1[i]);
    }
    EXPECT_EQ(m.p().bg_palette_ram[8], 0);  // BG palette 1 untouched
}

// The boot ROM's own tables, through a compatibility-mode reset: a cartridge header's title checksum, fourth
// letter and licensee pick the three palettes, seen in palette RAM and in the colours the PPU resolves.
TEST(PpuCompatPalettes, BootTablesPickPalettesByTitleChecksum) {
    struct Case {
        const char* name;
        uint8_t checksum, fourth, licensee;
        const char* new_licensee;
        uint16_t obj0[4], obj1[4], bg[4];
    };
    // Combination 0 (entry 0, and every unlisted or unlicensed cartridge): white, salmon, dark red, black for
    // the sprites, white, light green, blue, black for the background.
    const Case cases[] = {
        {"entry 0 (checksum 00)", 0x00, 'A', 0x01, "00", {0x7FFF, 0x421F, 0x1CF2, 0x0000},
         {0x7FFF, 0x421F, 0x1CF2, 0x0000}, {0x7FFF, 0x1BEF, 0x6180, 0x0000}},
        {"unique checksum 88", 0x88, 'A', 0x01, "00", {0x7E74, 0x03FF, 0x0180, 0x0000},
         {0x7E74, 0x03FF, 0x0180, 0x0000}, {0x7E74, 0x03FF, 0x0180, 0x0000}},
        // Combination 3 starts its first sprite palette on the last word of a palette.
        {"unique checksum 36, new licensee 01", 0x36, 'Q', 0x33, "01", {0x7FFF, 0x7FFF, 0x7E8C, 0x7C00},
         {0x7FFF, 0x421F, 0x1CF2, 0x0000}, {0x036A, 0x021F, 0x03FF, 0x7FFF}},
        {"shared checksum B3, fourth letter U", 0xB3, 'U', 0x01, "00", {0x7FFF, 0x01DF, 0x0112, 0x0000},
         {0x7FFF, 0x01DF, 0x0112, 0x0000}, {0x7FFF, 0x42B5, 0x3DC8, 0x0000}},
        {"shared checksum B3, fourth letter R", 0xB3, 'R', 0x01, "00", {0x7FFF, 0x03EA, 0x011F, 0x0000},
         {0x7FFF, 0x7EEB, 0x001F, 0x7C00}, {0x7FFF, 0x03EA, 0x011F, 0x0000}},
        {"shared checksum B3, no letter matches", 0xB3, 'Z', 0x01, "00", {0x7FFF, 0x421F, 0x1CF2, 0x0000},
         {0x7FFF, 0x421F, 0x1CF2, 0x0000}, {0x7FFF, 0x1BEF, 0x6180, 0x0000}},
        {"not licensed, checksum 88", 0x88, 'A', 0x00, "00", {0x7FFF, 0x421F, 0x1CF2, 0x0000},
         {0x7FFF, 0x421F, 0x1CF2, 0x0000}, {0x7FFF, 0x1BEF, 0x6180, 0x0000}},
    };
    auto word = [](const uint8_t* ram, unsigned index) {
        return static_cast<uint16_t>(ram[index * 2] | (ram[index * 2 + 1] << 8));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(Hw::compat);
        m.rom = header_rom(c.checksum, c.fourth, c.licensee, c.new_licensee);
        m.ctx->rom = m.rom.data();
        m.ctx->rom_size = m.rom.size();
        ppu_reset(m.ppu.get(), m.c());
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(word(m.p().obj_palette_ram, i), c.obj0[i]) << "OBJ0 " << i;
            EXPECT_EQ(word(m.p().obj_palette_ram, 4 + i), c.obj1[i]) << "OBJ1 " << i;
            EXPECT_EQ(word(m.p().bg_palette_ram, i), c.bg[i]) << "BG " << i;
            // BGP E4 and OBP E4 map colour i to shade i.
            EXPECT_EQ(resolve_bg_color(m.ppu.get(), m.c(), 0, static_cast<uint8_t>(i), 0xE4), c.bg[i]);
            EXPECT_EQ(resolve_obj_color(m.ppu.get(), m.c(), 1, static_cast<uint8_t>(i), 0xE4), c.obj1[i]);
        }
    }
}

TEST(PpuStateValidate, RejectsRecordsThatWouldIndexOutsideOrStall) {
    Machine m(Hw::cgb);
    ASSERT_TRUE(ppu_state_validate(m.ppu.get()));
    struct Damage {
        const char* name;
        void (*apply)(GBPPUState&);
    };
    const Damage damages[] = {
        {"mode 7", [](GBPPUState& p) { p.mode = 7; }},
        {"stat_mode 4", [](GBPPUState& p) { p.stat_mode = 4; }},
        {"lcd_startup 9", [](GBPPUState& p) { p.lcd_startup = 9; }},
        {"line 200", [](GBPPUState& p) { p.line_counter = 200; }},
        {"transfer on line 150", [](GBPPUState& p) { p.mode = 3; p.line_counter = 150; p.ly = 150; }},
        {"vblank on line 10", [](GBPPUState& p) { p.line_counter = 10; p.ly = 10; }},
        {"pixel_x 500", [](GBPPUState& p) { p.pixel_x = 500; }},
        {"transfer at column 160", [](GBPPUState& p) { p.mode = 3; p.line_counter = p.ly = 5; p.pixel_x = 160; }},
        {"11 sprites", [](GBPPUState& p) { p.sprite_count = 11; }},
        {"OAM entry 40", [](GBPPUState& p) { p.sprite_count = 1; p.sprite_oam_index[0] = 40; }},
        {"sprite height 9", [](GBPPUState& p) { p.sprite_height = 9; }},
        {"mode_cycles huge", [](GBPPUState& p) { p.mode_cycles = 0xFFFFFFFF; }},
        {"hblank 1000", [](GBPPUState& p) { p.hblank_cycles = 1000; }},
    };
    for (const Damage& d : damages) {
        std::unique_ptr<GBPPUState> copy(new GBPPUState(*m.ppu));
        d.apply(*copy);
        EXPECT_FALSE(ppu_state_validate(copy.get())) << d.name;
    }
    EXPECT_FALSE(ppu_state_validate(nullptr));
    // Every state a running machine passes through validates.
    m.lcd_restart(0x93);
    for (uint32_t dot = 0; dot < 2 * PPU_DOTS_PER_FRAME; dot += 7) {
        m.tick(7);
        ASSERT_TRUE(ppu_state_validate(m.ppu.get())) << "dot " << dot;
    }
}

}  // namespace
