// Bus: I/O register masks and routing, the PPU fallbacks without a PPU record, OAM DMA bus conflicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/core_internal.h"
#include "core_test_support.h"
#include "dispatch/fast_paths.h"
#include "io_registers.h"
#include "ppu/ppu.h"

using core_test::config_for;
using core_test::Machine;
using core_test::make_rom;

namespace {

enum Hw { DMG, CGB, COMPAT };

GBConfig config_of(Hw hw) {
    return hw == DMG ? config_for(GB_MODEL_DMG) : config_for(GB_MODEL_CGB, hw == COMPAT ? 1 : 0);
}

struct IoCase {
    const char* name;
    Hw hw;
    uint16_t address;
    uint8_t written;
    uint8_t read_back;
};

TEST(IoRegisters, WriteThenReadMasks) {
    const IoCase cases[] = {
        {"IF keeps five bits", DMG, 0xFF0F, 0xFF, 0xFF},
        {"IF upper bits read 1", DMG, 0xFF0F, 0x04, 0xE4},
        {"IE keeps eight bits", DMG, 0xFFFF, 0xE5, 0xE5},
        {"SC DMG", DMG, 0xFF02, 0x00, 0x7E},
        {"SC model 1", COMPAT, 0xFF02, 0x00, 0x7C},
        {"SB plain", DMG, 0xFF01, 0x5A, 0x5A},
        {"TAC all bits", DMG, 0xFF07, 0xF9, 0xF9},
        {"unused byte is storage", DMG, 0xFF4C, 0x33, 0x33},
        {"unused byte FF7F", CGB, 0xFF7F, 0x12, 0x12},
        {"KEY1 CGB", CGB, 0xFF4D, 0xFF, 0x7F},
        {"KEY1 DMG", DMG, 0xFF4D, 0x01, 0xFF},
        {"KEY1 compat", COMPAT, 0xFF4D, 0x01, 0xFF},
        {"VBK CGB 1", CGB, 0xFF4F, 0x03, 0xFF},
        {"VBK CGB 0", CGB, 0xFF4F, 0x02, 0xFE},
        {"VBK DMG", DMG, 0xFF4F, 0x00, 0xFF},
        {"SVBK 0 selects 1", CGB, 0xFF70, 0x00, 0xF9},
        {"SVBK 5", CGB, 0xFF70, 0x0D, 0xFD},
        {"SVBK DMG", DMG, 0xFF70, 0x02, 0xFF},
        {"RP CGB", CGB, 0xFF56, 0x01, 0x3E},
        {"RP compat", COMPAT, 0xFF56, 0x01, 0xFF},
        {"RP DMG", DMG, 0xFF56, 0x01, 0xFF},
        {"FF72 model 1", COMPAT, 0xFF72, 0x81, 0x81},
        {"FF72 DMG", DMG, 0xFF72, 0x81, 0xFF},
        {"FF74 CGB", CGB, 0xFF74, 0x81, 0x81},
        {"FF74 compat", COMPAT, 0xFF74, 0x81, 0xFF},
        {"FF75 model 1", CGB, 0xFF75, 0xFF, 0xFF},
        {"FF75 model 1 low bits", CGB, 0xFF75, 0x00, 0x8F},
        {"FF75 DMG", DMG, 0xFF75, 0x00, 0xFF},
        {"PCM12 without APU", CGB, 0xFF76, 0x55, 0x00},
        {"PCM34 DMG", DMG, 0xFF77, 0x55, 0xFF},
        {"HDMA1 CGB", CGB, 0xFF51, 0x12, 0x12},
        {"HDMA2 CGB low nibble dropped", CGB, 0xFF52, 0x3F, 0x30},
        {"HDMA3 CGB", CGB, 0xFF53, 0xFF, 0x1F},
        {"HDMA1 DMG", DMG, 0xFF51, 0x12, 0xFF},
        {"HDMA5 DMG", DMG, 0xFF55, 0x12, 0xFF},
        {"OPRI CGB", CGB, 0xFF6C, 0x01, 0xFF},
        {"OPRI CGB 0", CGB, 0xFF6C, 0x00, 0xFE},
        {"OPRI DMG", DMG, 0xFF6C, 0x00, 0xFF},
    };
    for (const IoCase& c : cases) {
        Machine m(make_rom(0x00, 2), config_of(c.hw));
        m.write(c.address, c.written);
        EXPECT_EQ(m.read(c.address), c.read_back) << c.name;
    }
}

TEST(IoRegisters, BankSelectsReachMemory) {
    Machine m(make_rom(0x00, 2), config_of(CGB));
    m.write(0xFF70, 0x03);
    m.write(0xD000, 0x33);
    EXPECT_EQ(m->wram[3 * 0x1000], 0x33);
    m.write(0xC000, 0x44);
    EXPECT_EQ(m.read(0xE000), 0x44) << "echo RAM mirrors C000";
    m.write(0xF000, 0x55);
    EXPECT_EQ(m->wram[3 * 0x1000], 0x55) << "echo of D000 follows SVBK";
    m.write(0xFF4F, 0x01);
    m.write(0x8000, 0x66);
    EXPECT_EQ(m->vram[0x2000], 0x66);
    m.write(0xFF80, 0x77);
    EXPECT_EQ(m->hram[0], 0x77);
    m.write(0xFEA0, 0x88);
    EXPECT_EQ(m.read(0xFEA0), 0xFF) << "FEA0-FEFF is unusable";
}

TEST(IoRegisters, JoypadSelectsGroups) {
    Machine m(make_rom(0x00, 2));
    const uint8_t pressed[2] = {0xFE, 0xF7};  // Right held; Start held
    m->joypad_source = pressed;
    m.write(0xFF00, 0x20);  // select directions (bit 4 low)
    EXPECT_EQ(m.read(0xFF00), 0xEE);
    m.write(0xFF00, 0x10);  // select buttons
    EXPECT_EQ(m.read(0xFF00), 0xD7);
    m.write(0xFF00, 0x30);
    EXPECT_EQ(m.read(0xFF00), 0xFF);
    m->joypad_source = nullptr;
    EXPECT_EQ(g_joypad_dpad, 0xFF) << "nothing pressed at start, upper bits 1";
    g_joypad_dpad = 0xFB;  // Up held
    m.write(0xFF00, 0x20);
    EXPECT_EQ(m.read(0xFF00), 0xEB);
    g_joypad_dpad = 0xFF;
}

// A joypad line change requests the interrupt (and ends a HALT) only for a line of a selected group going from
// released (1) to pressed (0).
TEST(Joypad, LineChangeRequestsTheInterruptForSelectedFallingLines) {
    struct Case {
        const char* name;
        uint8_t p1;
        uint8_t before_dpad, before_buttons, dpad, buttons;
        bool requests;
    };
    const Case cases[] = {
        {"Right pressed, directions selected", 0x20, 0xFF, 0xFF, 0xFE, 0xFF, true},
        {"Right pressed, buttons selected", 0x10, 0xFF, 0xFF, 0xFE, 0xFF, false},
        {"A pressed, buttons selected", 0x10, 0xFF, 0xFF, 0xFF, 0xFE, true},
        {"A pressed, directions selected", 0x20, 0xFF, 0xFF, 0xFF, 0xFE, false},
        {"Start pressed, both selected", 0x00, 0xFF, 0xFF, 0xFF, 0xF7, true},
        {"Down pressed, both selected", 0x00, 0xFF, 0xFF, 0xF7, 0xFF, true},
        {"anything pressed, neither selected", 0x30, 0xFF, 0xFF, 0xF0, 0xF0, false},
        {"released, both selected", 0x00, 0xFE, 0xFE, 0xFF, 0xFF, false},
        {"held, both selected", 0x00, 0xFE, 0xFE, 0xFE, 0xFE, false},
        {"one released while another is pressed", 0x20, 0xFE, 0xFF, 0xFD, 0xFF, true},
        {"only the upper bits change", 0x00, 0xFF, 0xFF, 0x0F, 0x0F, false},
    };
    for (const Case& c : cases) {
        Machine m(make_rom(0x00, 2));
        m->io[GB_IO_P1] = c.p1;
        m->io[GB_IO_IF] = GB_INT_VBLANK;
        m->halted = 1;
        gb_joypad_lines_changed(m.get(), c.before_dpad, c.before_buttons, c.dpad, c.buttons);
        EXPECT_EQ(m->io[GB_IO_IF], c.requests ? GB_INT_VBLANK | GB_INT_JOYPAD : GB_INT_VBLANK) << c.name;
        EXPECT_EQ(m->halted, c.requests ? 0 : 1) << c.name;
    }
    gb_joypad_lines_changed(nullptr, 0xFF, 0xFF, 0x00, 0x00);  // no machine: nothing to request
}

// Without a PPU record the LCD registers, FF46 and OPRI are plain stored bytes, and the VRAM/OAM locks read
// the STAT copy.
TEST(IoRegisters, NoPpuFallsBackToStoredBytes) {
    for (Hw hw : {DMG, CGB}) {
        Machine m(make_rom(0x00, 2), config_of(hw));
        m.remove_ppu();
        for (uint16_t address : {0xFF40, 0xFF42, 0xFF45, 0xFF46, 0xFF47, 0xFF4B, 0xFF68, 0xFF6B}) {
            m.write(address, 0x5C);
            EXPECT_EQ(m.read(address), 0x5C) << std::hex << address;
        }
        if (hw == CGB) {
            m.write(0xFF6C, 0x00);
            EXPECT_EQ(m.read(0xFF6C), 0xFE);
        }
        EXPECT_EQ(gb_get_framebuffer(m.get()), nullptr);
        m->io[GB_IO_STAT] = 0x03;
        m->vram[0] = 0x12;
        EXPECT_EQ(m.read(0x8000), 0xFF) << "VRAM locked in mode 3";
        m.write(0x8001, 0x34);
        EXPECT_EQ(m->vram[1], 0x00);
        m->io[GB_IO_STAT] = 0x02;
        EXPECT_EQ(m.read(0xFE00), 0xFF) << "OAM locked in mode 2";
        m.write(0xFE00, 0x34);
        EXPECT_EQ(m->oam[0], 0x00);
        m->io[GB_IO_STAT] = 0x00;
        m.write(0xFE00, 0x34);
        EXPECT_EQ(m.read(0xFE00), 0x34);
        EXPECT_EQ(m.read(0x8000), 0x12);
        gb_reset_frame(m.get());
        m.run(2000);
    }
}

TEST(IoRegisters, TimaWritesAroundTheReload) {
    Machine m(make_rom(0x00, 2));
    // Pending reload: a write cancels it and the interrupt.
    m->io[GB_IO_IF] = 0;
    m->tima_reload_delay = 3;
    m.write(0xFF05, 0x40);
    EXPECT_EQ(m->tima_reload_delay, 0);
    gb_tick(m.get(), 8);
    EXPECT_EQ(m->io[GB_IO_IF] & 0x04, 0);
    // Just after the reload: TIMA ignores writes, TMA writes reach TIMA too.
    m->tima_reload_delay = 0x83;
    m->io[GB_IO_TIMA] = 0x10;
    m.write(0xFF05, 0x99);
    EXPECT_EQ(m->io[GB_IO_TIMA], 0x10);
    m.write(0xFF06, 0x22);
    EXPECT_EQ(m->io[GB_IO_TIMA], 0x22);
    EXPECT_EQ(m->io[GB_IO_TMA], 0x22);
}

// OAM DMA from C100 on DMG: external and work-RAM addresses see the DMA's last byte, VRAM and HRAM are free,
// everything from FE00 is blocked.
TEST(OamDma, DmgBusConflicts) {
    Machine m(make_rom(0x00, 2));
    for (int i = 0; i < 160; ++i) m->wram[0x100 + i] = static_cast<uint8_t>(0xA0 + i);
    m->vram[0x1800] = 0x42;
    m.write(0xFF46, 0xC1);
    gb_tick(m.get(), 3);
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(m.get(), 0xC000)) << "the first delay cycles are free";
    gb_tick(m.get(), 1);
    EXPECT_TRUE(gb_oam_dma_blocks_cpu_addr(m.get(), 0xC000)) << "blocked once 4 of the 8 delay cycles passed";
    EXPECT_EQ(m.read(0xC000), 0xFF) << "no byte copied yet";
    gb_tick(m.get(), 4 + 4 + 4);  // start, then two bytes
    EXPECT_EQ(m->dma.progress, 2);
    EXPECT_EQ(m.read(0xC000), 0xA1) << "the byte copied last";
    EXPECT_EQ(m.read(0x0000), 0xA1);
    EXPECT_EQ(m.read(0x9800), 0x42);
    EXPECT_EQ(m.read(0xFF00), 0xFF);
    EXPECT_EQ(m.read(0xFE00), 0xFF);
    m.write(0xFF80, 0x99);
    EXPECT_EQ(m->hram[0], 0x99);
    m.write(0xC005, 0x99);
    EXPECT_EQ(m->wram[5], 0x00) << "blocked write dropped";
    m.write(0xE005, 0x99);
    EXPECT_EQ(m->wram[5], 0x00) << "echo area checked for the mirrored address";
    gb_tick(m.get(), 640);
    EXPECT_EQ(m->dma.active, 0);
    EXPECT_EQ(m->oam[0], 0xA0);
    EXPECT_EQ(m->oam[159], static_cast<uint8_t>(0xA0 + 159));
    EXPECT_EQ(m.read(0xC000), 0x00);
}

// The paths that read and write RAM without the bus (the translated code's fast accesses, the direct code cell)
// must see what the bus sees at every point of a DMA start: through the start delay, whose last four cycles
// already block the source's bus, and into the transfer.
TEST(OamDma, DirectPathsSeeWhatTheBusSeesThroughTheStartDelay) {
    for (const uint32_t cycles : {0u, 3u, 4u, 7u, 8u, 12u}) {
        Machine m(make_rom(0x00, 2));
        m->wram[0x0000] = 0x12;
        m->wram[0x0100] = 0xA0;
        m.write(0xFF46, 0xC1);
        gb_tick(m.get(), cycles);
        const uint8_t bus = m.read(0xC000);
        EXPECT_EQ(zanthor_fast_read8(m.get(), 0xC000), bus) << cycles << " cycles after the request";
        const uint8_t* cell = dova_code_cell(m.get(), 0xC000);
        if (cell) EXPECT_EQ(*cell, bus) << cycles << " cycles after the request";

        Machine w(make_rom(0x00, 2));
        Machine fast(make_rom(0x00, 2));
        for (Machine* machine : {&w, &fast}) {
            machine->write(0xFF46, 0xC1);
            gb_tick(machine->get(), cycles);
        }
        w.write(0xC002, 0x77);
        zanthor_fast_write8(fast.get(), 0xC002, 0x77);
        EXPECT_EQ(fast->wram[2], w->wram[2]) << cycles << " cycles after the request";
    }
}

TEST(OamDma, DmgVideoSourceBlocksOnlyVideo) {
    Machine m(make_rom(0x00, 2));
    m.write(0xFF46, 0x80);
    gb_tick(m.get(), 12);
    EXPECT_TRUE(gb_oam_dma_blocks_cpu_addr(m.get(), 0x9000));
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(m.get(), 0xC000));
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(m.get(), 0x4000));
    EXPECT_TRUE(gb_oam_dma_blocks_cpu_addr(m.get(), 0xFF00));
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(m.get(), 0xFF46));
}

TEST(OamDma, CgbBlocksTheSameBusOnlyAndReadsFF) {
    Machine m(make_rom(0x00, 2), config_of(CGB));
    m->wram[0] = 0x12;
    m.write(0xFF46, 0xC0);
    gb_tick(m.get(), 16);
    EXPECT_TRUE(gb_oam_dma_blocks_cpu_addr(m.get(), 0xD000));
    EXPECT_EQ(m.read(0xC000), 0xFF);
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(m.get(), 0x4000));
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(m.get(), 0x8000));
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(m.get(), 0xFE00));
    EXPECT_EQ(m.read(0xFF0F) & 0xE0, 0xE0);
}

TEST(OamDma, FirstByteTwelveCyclesAfterTheWrite) {
    Machine dmg(make_rom(0x00, 2));
    dmg->wram[0] = 0x5A;
    dmg.write(0xFF46, 0xC0);
    gb_tick(dmg.get(), 11);
    EXPECT_EQ(dmg->dma.progress, 0);
    gb_tick(dmg.get(), 1);
    EXPECT_EQ(dmg->dma.progress, 1) << "first byte 12 cycles after the write";
    EXPECT_EQ(dmg->oam[0], 0x5A);
}

// Source pages E0-FF: DMG reads work RAM through the echo wiring, CGB reads FF. DF is the last page that is
// work RAM on both.
TEST(OamDma, HighSourcePages) {
    struct Case {
        uint8_t page;
        uint8_t dmg_byte, cgb_byte;
    };
    const Case cases[] = {{0xDF, 0x3C, 0x3C}, {0xE0, 0x5A, 0xFF}, {0xF0, 0xA5, 0xFF}, {0xFD, 0x96, 0xFF}};
    for (const Case& c : cases) {
        for (const bool cgb_model : {false, true}) {
            Machine m(make_rom(0x00, 2), config_of(cgb_model ? CGB : DMG));
            m->wram[0x1F00] = 0x3C;  // DF00
            m->wram[0x0000] = 0x5A;  // C000, echoed at E000
            m->wram[0x1000] = 0xA5;  // D000, echoed at F000
            m->wram[0x1D00] = 0x96;  // DD00, echoed at FD00
            m.write(0xFF46, c.page);
            gb_tick(m.get(), 12);
            EXPECT_EQ(m->oam[0], cgb_model ? c.cgb_byte : c.dmg_byte)
                << (cgb_model ? "CGB" : "DMG") << " page " << std::hex << int(c.page);
        }
    }
}

// A tick that spans whole bytes copies them at once; ticks shorter than a byte copy one at a time. Both must
// leave OAM and the transfer the same and copy the source page, from every kind of page, work RAM banks included.
TEST(OamDma, BytesAtOnceMatchBytesOneAtATime) {
    enum Source { Rom, Vram, Wram, OpenBus };
    struct Case {
        const char* name;
        Hw hw;
        uint8_t page;
        Source source;
        uint32_t offset;  // of the page's first byte in the source
    };
    const Case cases[] = {
        {"ROM bank 0", DMG, 0x20, Rom, 0x2000},       {"ROM bank 1", DMG, 0x41, Rom, 0x4100},
        {"VRAM", DMG, 0x81, Vram, 0x0100},            {"no external RAM", DMG, 0xA0, OpenBus, 0},
        {"work RAM bank 0", DMG, 0xC1, Wram, 0x0100}, {"work RAM bank 3", CGB, 0xD2, Wram, 0x3200},
        {"echo of work RAM", DMG, 0xF3, Wram, 0x1300}, {"open bus", CGB, 0xF3, OpenBus, 0},
    };
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    for (uint32_t i = 0x2000; i < 0x8000; ++i) rom[i] = static_cast<uint8_t>(i * 3 + (i >> 8) * 17 + 1);
    constexpr uint32_t kSmallTicks[] = {3, 1, 2, 3, 3, 2, 1};  // never a whole byte from its boundary
    for (const Case& c : cases) {
        Machine at_once(rom, config_of(c.hw));
        Machine one_by_one(rom, config_of(c.hw));
        for (Machine* m : {&at_once, &one_by_one}) {
            for (uint32_t i = 0; i < gb_core::WRAM_SIZE; ++i) (*m)->wram[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13);
            for (uint32_t i = 0; i < gb_core::VRAM_SIZE; ++i) (*m)->vram[i] = static_cast<uint8_t>(i * 5 + (i >> 8) * 11);
            if (c.hw == CGB) m->write(0xFF70, 3);
            m->write(0xFF46, c.page);
        }
        uint32_t small_done = 0;
        unsigned k = 0;
        // The first big tick ends halfway through a byte.
        for (const uint32_t big : {8u + 4u * 37u + 2u, 640u - 4u * 37u - 2u}) {
            gb_tick(at_once.get(), big);
            for (const uint32_t target = small_done + big; small_done < target; ++k) {
                const uint32_t t = std::min(kSmallTicks[k % std::size(kSmallTicks)], target - small_done);
                gb_tick(one_by_one.get(), t);
                small_done += t;
            }
            EXPECT_EQ(at_once->dma.progress, one_by_one->dma.progress) << c.name;
            EXPECT_EQ(at_once->dma.cycles_remaining, one_by_one->dma.cycles_remaining) << c.name;
            EXPECT_EQ(at_once->dma.active, one_by_one->dma.active) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(at_once->oam, at_once->oam + gb_core::OAM_SIZE),
                      std::vector<uint8_t>(one_by_one->oam, one_by_one->oam + gb_core::OAM_SIZE))
                << c.name;
        }
        EXPECT_EQ(at_once->dma.active, 0) << c.name;
        for (uint32_t i = 0; i < gb_core::OAM_SIZE; ++i) {
            const uint8_t* from = c.source == Rom ? rom.data() : c.source == Vram ? at_once->vram : at_once->wram;
            const uint8_t expected = c.source == OpenBus ? 0xFF : from[c.offset + i];
            ASSERT_EQ(at_once->oam[i], expected) << c.name << ", byte " << i;
        }
    }
}

// The interpreter and translated code cut an instruction's cycles into ticks differently (JP nn: 7,1,3,1,3,1 and
// 15,1), and a wait stub ticks a whole transfer at once. While a transfer runs across shown lines, every cut must
// leave the PPU the same: the sprites it selects and draws read OAM as the transfer fills it. Each case starts the
// transfer at another dot of a line with sprites on it, the write where the CPU's writes fall (a machine cycle's
// last cycle); the cuts all keep to the CPU's access points, as every tick of the machine does.
TEST(OamDma, ThePpuSeesTheSameBytesHoweverTheTicksAreCut) {
    struct Cut {
        const char* name;
        std::vector<uint32_t> ticks;  // repeated until the transfer is over
    };
    const Cut cuts[] = {
        {"machine cycles", {4}},
        {"accesses", {3, 1}},
        {"interpreted JP nn", {7, 1, 3, 1, 3, 1}},
        {"translated JP nn", {15, 1}},
        {"interrupt entry", {11, 1, 3, 1, 3, 1}},
        {"the whole transfer at once", {8 + 640 + 8}},
    };
    struct Model {
        const char* name;
        Hw hw;
        bool double_speed;
    };
    const Model models[] = {{"DMG", DMG, false}, {"CGB", CGB, false}, {"CGB double speed", CGB, true}};
    // The PPU record and OAM after a transfer written at `dot` of the line before `line`, where 40 sprites start
    // on `line` to `line` + 2, with the transfer's cycles cut as `cut` says.
    const auto run = [](const Model& model, uint32_t line, uint32_t dot, const Cut& cut) {
        Machine m(make_rom(0x00, 2), config_of(model.hw));
        m.write(0xFF40, 0x93);  // sprites on
        m.write(0xFF48, 0xE4);
        for (int i = 0; i < 16; ++i) m->vram[16 + i] = 0xFF;  // tile 1: colour 3
        for (int i = 0; i < 40; ++i) {
            uint8_t* entry = m->wram + 0x100 + 4 * i;  // C100: Y, X, tile, attributes
            entry[0] = static_cast<uint8_t>(16 + line + i % 3);
            entry[1] = static_cast<uint8_t>(8 + 4 * i);
            entry[2] = 1;
            entry[3] = static_cast<uint8_t>(i & 0x10);  // both palettes
        }
        m->cgb_double_speed = model.double_speed ? 1 : 0;
        const uint32_t speed = model.double_speed ? 2 : 1;
        const uint32_t before = line == 0 ? 153 : line - 1;
        for (gb_sync(m.get()); m->ppu->line_counter != before; gb_sync(m.get())) gb_tick(m.get(), 4);
        for (uint32_t done = 0; done < dot * speed; done += 4) gb_tick(m.get(), 4);
        gb_tick(m.get(), 3);
        m.write(0xFF46, 0xC1);
        gb_tick(m.get(), 1);
        // The start delay and the 160 bytes, to the same machine cycle whatever the cut.
        constexpr uint32_t kTransfer = 8 + 640 + 8;
        for (uint32_t done = 0, k = 0; done < kTransfer; ++k) {
            const uint32_t t = std::min(cut.ticks[k % cut.ticks.size()], kTransfer - done);
            gb_tick(m.get(), t);
            done += t;
        }
        EXPECT_EQ(m->dma.active, 0);
        // The lines scanned while the transfer ran, drawn to their end.
        for (uint32_t done = 0; done < 3 * 456 * speed; done += 4) gb_tick(m.get(), 4);
        gb_sync(m.get());
        const uint8_t* ppu = reinterpret_cast<const uint8_t*>(m->ppu);
        std::vector<uint8_t> record(ppu, ppu + sizeof(GBPPUState));
        record.insert(record.end(), m->oam, m->oam + gb_core::OAM_SIZE);
        return record;
    };
    for (const Model& model : models) {
        // From line 39 (shown lines) and from line 153 (VBlank, then line 0's scan).
        for (const uint32_t line : {40u, 0u}) {
            for (uint32_t dot = 0; dot < 456; dot += 4) {
                const std::vector<uint8_t> expected = run(model, line, dot, cuts[0]);
                for (size_t i = 1; i < std::size(cuts); ++i) {
                    ASSERT_TRUE(run(model, line, dot, cuts[i]) == expected)
                        << model.name << ", transfer written at dot " << dot + 3 << " of the line before " << line
                        << ": " << cuts[i].name << " against " << cuts[0].name;
                }
            }
        }
    }
}

// Translated code runs the ROM's own bytes: a request for a transfer that will take the cartridge bus from the
// CPU's fetches asks code in ROM to yield at once, so that the dispatch loop sends it to the interpreter before the
// bus is taken (an instruction begun before then fetches its later bytes from the bus). Nothing else yields: no
// tick, no request made from RAM, none for a transfer that leaves the ROM's bus free.
TEST(OamDma, RequestForTheCartridgeBusYieldsOnce) {
    struct Case {
        const char* name;
        Hw hw;
        uint8_t page;
        uint8_t restart_page;  // requested before the sixth tick (0: none)
        uint16_t pc;
        int yielding;          // the request that yields: 1 the first, 2 the restart (0: none)
    };
    const Case cases[] = {
        {"DMG, from work RAM", DMG, 0xC0, 0, 0x0150, 1},
        {"DMG, from ROM", DMG, 0x10, 0, 0x4000, 1},
        {"DMG, from video RAM", DMG, 0x80, 0, 0x0150, 0},
        {"DMG, from work RAM, code in high RAM", DMG, 0xC0, 0, 0xFF80, 0},
        {"CGB, from work RAM", CGB, 0xC0, 0, 0x0150, 0},
        {"CGB, from ROM", CGB, 0x10, 0, 0x0150, 1},
        {"CGB, from cartridge RAM", CGB, 0xA0, 0, 0x0150, 1},
        {"DMG, from video RAM, restarted from work RAM", DMG, 0x80, 0xC0, 0x0150, 2},
    };
    for (const Case& c : cases) {
        Machine m(make_rom(0x00, 2), config_of(c.hw));
        m->pc = c.pc;
        int yields = 0, first = 0;
        auto count = [&](int request) {
            if (!m->stopped) return;
            ++yields;
            if (!first) first = request;
        };
        m->stopped = 0;
        m.write(0xFF46, c.page);
        count(1);
        for (int tick = 1; m->dma.start_pending || m->dma.active; ++tick) {
            if (c.restart_page && tick == 6) {
                m->stopped = 0;
                m.write(0xFF46, c.restart_page);
                count(2);
            }
            m->stopped = 0;
            gb_tick(m.get(), 4);
            count(0);
        }
        EXPECT_EQ(first, c.yielding) << c.name;
        EXPECT_EQ(yields, c.yielding ? 1 : 0) << c.name;
    }
}

TEST(OamDma, RestartKeepsTheRunningTransfer) {
    Machine m(make_rom(0x00, 2));
    for (int i = 0; i < 256; ++i) {
        m->wram[i] = 0x11;
        m->wram[0x100 + i] = 0x22;
    }
    m.write(0xFF46, 0xC0);
    gb_tick(m.get(), 8 + 40);  // 10 bytes from C000
    m.write(0xFF46, 0xC1);
    gb_tick(m.get(), 8);  // the old transfer runs on through the new delay
    EXPECT_EQ(m->oam[11], 0x11);
    EXPECT_EQ(m->dma.progress, 0) << "new transfer started";
    EXPECT_EQ(m->dma.active_source_high, 0xC1);
    gb_tick(m.get(), 4);
    EXPECT_EQ(m->oam[0], 0x22);
}

}  // namespace
