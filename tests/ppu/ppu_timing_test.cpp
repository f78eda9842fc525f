// PPU mode machine timing: line and frame lengths, the dots of STAT changes and interrupt requests.
#include <gtest/gtest.h>

#include "ppu/ppu_internal.h"
#include "ppu_test_support.h"

using namespace ppu_test;

namespace {

// Runs dot by dot until `done` holds or `limit` dots pass; returns the dots run.
template <typename Pred>
uint32_t dots_until(Machine& m, Pred done, uint32_t limit = 3 * PPU_DOTS_PER_FRAME) {
    uint32_t n = 0;
    while (!done() && n < limit) {
        m.tick(1);
        ++n;
    }
    return n;
}

TEST(PpuTiming, VBlankOnceEveryFrameAtDotZeroOfLine144) {
    for (Hw hw : {Hw::dmg, Hw::cgb}) {
        SCOPED_TRACE(hw_name(hw));
        Machine m(hw);
        m.clear_if();
        std::vector<uint64_t> requests;
        for (uint64_t dot = 1; dot <= 4ull * PPU_DOTS_PER_FRAME; ++dot) {
            m.tick(1);
            if (m.if_byte() & 0x01) {
                requests.push_back(dot);
                EXPECT_EQ(m.p().line_counter, 144);
                EXPECT_EQ(m.p().mode, PPU_MODE_VBLANK);
                EXPECT_EQ(m.p().mode_cycles, 0u);
                m.clear_if();
                m.p().frame_ready = 0;
            }
        }
        ASSERT_EQ(requests.size(), 4u);
        for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i] - requests[i - 1], PPU_DOTS_PER_FRAME);
    }
}

TEST(PpuTiming, CatchUpInAnySlicesMatchesDotByDot) {
    // The PPU is caught up in whatever amounts the CPU's accesses leave; the state must not depend on them.
    Machine a(Hw::cgb), b(Hw::cgb);
    for (Machine* m : {&a, &b}) {
        Lcg rng{7};
        for (auto& v : m->vram) v = rng.next();
        for (unsigned i = 0; i < 40; ++i) m->put_sprite(i, static_cast<uint8_t>(16 + i * 3), static_cast<uint8_t>(i * 4), 0, 0);
        m->write(0xFF43, 3);
        m->write(0xFF4A, 40);
        m->write(0xFF4B, 50);
        m->write(0xFF41, 0x78);
        m->lcd_restart(0xE3);
    }
    Lcg slices{99};
    uint32_t total = 0;
    while (total < 2 * PPU_DOTS_PER_FRAME) {
        const uint32_t n = 1u + slices.next() % 97u;
        b.tick(n);
        for (uint32_t i = 0; i < n; ++i) a.tick(1);
        total += n;
        ASSERT_EQ(std::memcmp(a.ppu.get(), b.ppu.get(), offsetof(GBPPUState, shade_framebuffer)), 0) << "dot " << total;
        ASSERT_EQ(a.io, b.io) << "dot " << total;
    }
    EXPECT_EQ(std::memcmp(a.ppu.get(), b.ppu.get(), sizeof(GBPPUState)), 0);
}

TEST(PpuTiming, QuietDotsNeverPassAnEventTheCpuSees) {
    // The time base lets the PPU run behind for ppu_quiet_dots: no interrupt request or frame end may fall inside
    // them. Dot by dot over two frames, for every STAT source set and with sprites and the window on some lines;
    // the coincidence source alone with LYC at the lines where LY moves differently (0 at dot 4 of line 153, one
    // dot early before lines 1-143, at the start of lines 144-153) and with an LYC that LY never reaches.
    struct QuietCase {
        uint8_t stat, lyc;
    };
    const QuietCase cases[] = {{0x00, 90}, {0x08, 90}, {0x10, 90}, {0x20, 90}, {0x40, 90}, {0x78, 90},
                               {0x40, 0},  {0x40, 1},  {0x40, 143}, {0x40, 144}, {0x40, 153}, {0x40, 200}};
    for (Hw hw : {Hw::dmg, Hw::cgb}) {
        for (const QuietCase& c : cases) {
            const uint8_t stat = c.stat;
            SCOPED_TRACE(std::string(hw_name(hw)) + " stat " + std::to_string(stat) + " lyc " + std::to_string(c.lyc));
            Machine m(hw);
            Lcg rng{stat + 5u};
            for (auto& v : m.vram) v = rng.next();
            for (unsigned i = 0; i < 12; ++i) {
                m.put_sprite(i, static_cast<uint8_t>(30 + i * 7), static_cast<uint8_t>(i * 13), rng.next(), rng.next());
            }
            m.write(0xFF43, 5);
            m.write(0xFF45, c.lyc);
            m.write(0xFF4A, 60);
            m.write(0xFF4B, 40);
            m.write(0xFF41, stat);
            m.lcd_restart(0xF3);
            m.clear_if();
            std::vector<uint32_t> quiet, events;
            for (uint32_t dot = 0; dot < 2 * PPU_DOTS_PER_FRAME; ++dot) {
                quiet.push_back(ppu_quiet_dots(m.ppu.get(), m.c()));
                m.tick(1);
                if (m.if_byte() != 0 || m.p().frame_ready) {
                    events.push_back(dot + 1);
                    m.clear_if();
                    m.p().frame_ready = 0;
                }
            }
            ASSERT_GE(events.size(), 2u);
            size_t next = 0;
            for (uint32_t at = 0; at < quiet.size(); ++at) {
                while (next < events.size() && events[next] <= at) ++next;
                if (next == events.size()) break;
                ASSERT_LE(quiet[at], events[next] - at) << "dot " << at;
            }
        }
    }
}

struct LineCase {
    const char* name;
    uint8_t scx;
    int sprites;          // sprites on the line, at x = 8 + 20 i
    bool window;
    uint32_t transfer;    // expected dots of the pixel transfer
};

TEST(PpuTiming, TransferAndHBlankLengths) {
    const LineCase cases[] = {
        {"plain", 0, 0, false, 172},
        {"scx 5", 5, 0, false, 177},
        {"scx 8", 8, 0, false, 172},
        // Sprite at screen x 0 over tile offset 0: 5 alignment + 6 fetch.
        {"one sprite", 0, 1, false, 183},
        // Each at a new tile with offset 4 from x = 8 + 20 i: 0 4 0 4 ...: 11, 7, 11, 7 ...
        {"four sprites", 0, 4, false, 172 + 11 + 7 + 11 + 7},
        {"window", 0, 0, true, 178},
    };
    for (const LineCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        Machine m(Hw::dmg);
        for (int i = 0; i < tc.sprites; ++i) m.put_sprite(static_cast<unsigned>(i), 16 + 50, static_cast<uint8_t>(8 + 20 * i), 0, 0);
        m.write(0xFF43, tc.scx);
        m.write(0xFF4A, 0);
        m.write(0xFF4B, 87);
        m.lcd_restart(tc.window ? 0xA3 : 0x83);
        // Line 50: measure from the end of its OAM scan.
        dots_until(m, [&] { return m.p().line_counter == 50 && m.p().mode == PPU_MODE_TRANSFER; });
        const uint32_t transfer = dots_until(m, [&] { return m.p().mode == PPU_MODE_HBLANK; });
        EXPECT_EQ(m.p().last_transfer_cycles, tc.transfer);
        EXPECT_EQ(transfer, tc.transfer);
        EXPECT_EQ(m.p().hblank_cycles, 376 - tc.transfer);
        // The line stays 456 dots whatever the transfer took.
        dots_until(m, [&] { return m.p().line_counter == 51; });
        const uint32_t line = dots_until(m, [&] { return m.p().line_counter == 52; });
        EXPECT_EQ(line, PPU_DOTS_PER_LINE);
    }
}

// The window's 6-dot start in each model: compatibility mode starts the window only with LCDC bit 0 set, as
// the DMG does, while CGB mode ignores bit 0 for the window.
TEST(PpuTiming, WindowStartPenaltyByModel) {
    struct Case {
        Hw hw;
        uint8_t lcdc;
        uint32_t transfer;
    };
    const Case cases[] = {
        {Hw::dmg, 0xA3, 178}, {Hw::dmg, 0xA2, 172}, {Hw::compat, 0xA3, 178},
        {Hw::compat, 0xA2, 172}, {Hw::cgb, 0xA3, 178}, {Hw::cgb, 0xA2, 178},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << hw_name(c.hw) << " LCDC " << std::hex << int(c.lcdc));
        Machine m(c.hw);
        m.write(0xFF4A, 0);
        m.write(0xFF4B, 87);
        m.lcd_restart(c.lcdc);
        dots_until(m, [&] { return m.p().line_counter == 50 && m.p().mode == PPU_MODE_TRANSFER; });
        dots_until(m, [&] { return m.p().mode == PPU_MODE_HBLANK; });
        EXPECT_EQ(m.p().last_transfer_cycles, c.transfer);
    }
}

TEST(PpuTiming, StatModeTimelineOfAVisibleLine) {
    // Lines 1-143: STAT shows 0 for the first 4 dots, 2 until the transfer's third dot, 3 until one dot into
    // HBlank (no sprites), then 0; LY moves one dot before the line ends.
    Machine m(Hw::dmg);
    m.lcd_restart(0x91);
    dots_until(m, [&] { return m.p().line_counter == 10 && m.p().mode == PPU_MODE_OAM_SCAN; });
    std::string modes;
    std::vector<uint8_t> ly;
    for (uint32_t dot = 0; dot < PPU_DOTS_PER_LINE; ++dot) {
        modes.push_back(static_cast<char>('0' + (m.read(0xFF41) & 3)));
        ly.push_back(m.read(0xFF44));
        m.tick(1);
    }
    const std::string expected = std::string(4, '0') + std::string(79, '2') + std::string(170, '3') + std::string(203, '0');
    EXPECT_EQ(modes, expected);
    EXPECT_EQ(ly[0], 10);
    EXPECT_EQ(ly[454], 10);
    EXPECT_EQ(ly[455], 11);
}

TEST(PpuTiming, Line153ShowsLyZeroFromDot4AndRaisesLycZero) {
    Machine m(Hw::dmg);
    m.write(0xFF41, 0x40);
    m.write(0xFF45, 0x00);
    dots_until(m, [&] { return m.p().line_counter == 153; });
    m.clear_if();
    for (int dot = 0; dot < 4; ++dot) {
        EXPECT_EQ(m.read(0xFF44), 153) << dot;
        m.tick(1);
    }
    EXPECT_EQ(m.read(0xFF44), 0);
    EXPECT_EQ(m.read(0xFF41) & 0x04, 0x04);
    EXPECT_EQ(m.if_byte() & 0x02, 0x02);
}

TEST(PpuTiming, LycOfAVisibleLineIsRequestedAtTheTransferStart) {
    Machine m(Hw::dmg);
    m.lcd_restart(0x91);
    m.write(0xFF45, 20);
    m.write(0xFF41, 0x40);
    dots_until(m, [&] { return m.p().line_counter == 19 && m.p().mode == PPU_MODE_HBLANK; });
    m.clear_if();
    const uint32_t to_request = dots_until(m, [&] { return (m.if_byte() & 0x02) != 0; });
    EXPECT_EQ(m.p().line_counter, 20);
    EXPECT_EQ(m.p().mode, PPU_MODE_TRANSFER);
    EXPECT_EQ(m.p().mode_cycles, 0u);
    EXPECT_GT(to_request, 80u);
}

TEST(PpuTiming, OamSourceAroundVBlankDmgVersusCgb) {
    // The OAM source of line 144: a DMG raises it together with VBlank, CGB hardware 4 dots earlier.
    for (Hw hw : {Hw::dmg, Hw::cgb}) {
        SCOPED_TRACE(hw_name(hw));
        Machine m(hw);
        m.lcd_restart(0x91);
        m.write(0xFF41, 0x20);
        dots_until(m, [&] { return m.p().line_counter == 143 && m.p().mode == PPU_MODE_HBLANK; });
        m.clear_if();
        const uint32_t hblank = m.p().hblank_cycles;
        const uint32_t dots = dots_until(m, [&] { return (m.if_byte() & 0x02) != 0; });
        if (hw == Hw::dmg) {
            EXPECT_EQ(dots, hblank);
            EXPECT_EQ(m.if_byte() & 0x01, 0x01);
        } else {
            EXPECT_EQ(dots, hblank - 4);
            EXPECT_EQ(m.if_byte() & 0x01, 0);
        }
    }
}

TEST(PpuTiming, OamInterruptOneDotBeforeTheLine) {
    Machine m(Hw::dmg);
    m.lcd_restart(0x91);
    m.write(0xFF41, 0x20);
    dots_until(m, [&] { return m.p().line_counter == 30 && m.p().mode == PPU_MODE_HBLANK; });
    m.clear_if();
    const uint32_t hblank = m.p().hblank_cycles;
    EXPECT_EQ(dots_until(m, [&] { return (m.if_byte() & 0x02) != 0; }), hblank - 1);
    EXPECT_EQ(m.p().line_counter, 30);
    EXPECT_EQ(m.read(0xFF44), 31);
}

TEST(PpuTiming, StatBlockingAcrossModes) {
    // HBlank and OAM sources both enabled: the OAM source rises while HBlank holds the line, so each line
    // requests once (at HBlank), not twice.
    Machine m(Hw::dmg);
    m.lcd_restart(0x91);
    m.write(0xFF41, 0x28);
    dots_until(m, [&] { return m.p().line_counter == 40 && m.p().mode == PPU_MODE_OAM_SCAN; });
    int requests = 0;
    for (uint32_t dot = 0; dot < 4 * PPU_DOTS_PER_LINE; ++dot) {
        m.clear_if();
        m.tick(1);
        if (m.if_byte() & 0x02) ++requests;
    }
    EXPECT_EQ(requests, 4);
    // Only the OAM source: one request per line as well, one dot before the line.
    m.write(0xFF41, 0x20);
    requests = 0;
    for (uint32_t dot = 0; dot < 4 * PPU_DOTS_PER_LINE; ++dot) {
        m.clear_if();
        m.tick(1);
        if (m.if_byte() & 0x02) ++requests;
    }
    EXPECT_EQ(requests, 4);
}

TEST(PpuTiming, FirstLineAfterLcdOnIs452Dots) {
    Machine m(Hw::dmg);
    m.lcd_restart(0x91);
    EXPECT_EQ(m.p().mode, PPU_MODE_HBLANK);
    EXPECT_EQ(m.read(0xFF41) & 3, 0);
    EXPECT_EQ(dots_until(m, [&] { return m.p().mode == PPU_MODE_TRANSFER; }), 79u);
    EXPECT_EQ(m.read(0xFF41) & 3, 3);  // no OAM scan on this line
    const uint32_t rest = dots_until(m, [&] { return m.p().line_counter == 1; });
    EXPECT_EQ(79 + rest, 452u);
    // The frame begun that way still reaches line 144 and the next frame is 70,224 dots.
    dots_until(m, [&] { return m.p().frame_ready != 0; });
    m.p().frame_ready = 0;
    EXPECT_EQ(dots_until(m, [&] { return m.p().frame_ready != 0; }), PPU_DOTS_PER_FRAME);
}

TEST(PpuTiming, FrameNotResetKeepsFrameDoneButRequestsVBlank) {
    Machine m(Hw::dmg);
    dova_rgb_framebuffer_enabled = 1;
    m.lcd_restart(0x91);
    m.run_to_frame_end();
    EXPECT_EQ(m.c()->frame_done, 1);
    EXPECT_EQ(m.p().rgb_framebuffer[0], ppu_rgb555_to_argb(m.p().color_framebuffer[0]));
    // Leave frame_ready set: the next frame neither converts nor sets frame_done, but VBlank is requested.
    m.c()->frame_done = 0;
    m.clear_if();
    m.p().rgb_framebuffer[0] = 0x12345678;
    dots_until(m, [&] { return m.p().line_counter == 0; });
    dots_until(m, [&] { return m.p().line_counter == 144; });
    EXPECT_EQ(m.c()->frame_done, 0);
    EXPECT_EQ(m.if_byte() & 0x01, 0x01);
    EXPECT_EQ(m.p().rgb_framebuffer[0], 0x12345678u);
    dova_rgb_framebuffer_enabled = 0;
}

TEST(PpuTiming, FrameConversionGivesEveryColoursPixel) {
    // The conversion at line 144 turns each RGB555 word into its 32-bit pixel, bit 15 ignored: every 16-bit word,
    // placed in the frame after the last line's transfer, over three frames. An odd multiplier still takes every word
    // and gives neighbouring pixels different values in every channel.
    const auto word_at = [](uint32_t n) { return static_cast<uint16_t>(n * 40503u); };
    Machine m(Hw::cgb);
    dova_rgb_framebuffer_enabled = 1;
    m.lcd_restart(0x91);
    for (uint32_t first = 0; first < 0x10000; first += PPU_SCREEN_PIXELS) {
        dots_until(m, [&] { return m.p().line_counter == 143 && m.p().mode == PPU_MODE_HBLANK; });
        for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) {
            m.p().color_framebuffer[i] = word_at(first + i);
        }
        m.p().frame_ready = 0;
        dots_until(m, [&] { return m.p().frame_ready != 0; });
        for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) {
            const uint16_t word = word_at(first + i);
            ASSERT_EQ(m.p().rgb_framebuffer[i], ppu_rgb555_to_argb(word & 0x7FFF)) << "word " << word;
        }
    }
    dova_rgb_framebuffer_enabled = 0;
    // Both ways of converting, whichever the CPU takes at line 144.
    for (const bool wide : {false, true}) {
        if (wide && !ppu_detail::wide_frame_conversion_available()) continue;
        SCOPED_TRACE(wide ? "32 at a time" : "a look-up a pixel");
        for (uint32_t first = 0; first < 0x10000; first += PPU_SCREEN_PIXELS) {
            for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) {
                m.p().color_framebuffer[i] = word_at(first + i);
            }
            ppu_detail::convert_frame_to_rgb(m.p().color_framebuffer, m.p().rgb_framebuffer, wide);
            for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) {
                const uint16_t word = word_at(first + i);
                ASSERT_EQ(m.p().rgb_framebuffer[i], ppu_rgb555_to_argb(word & 0x7FFF)) << "word " << word;
            }
        }
    }
}

TEST(PpuTiming, BgpWriteMidLineChangesTheRestOfTheLine) {
    // Writing BGP during the transfer changes the shades of the pixels not yet drawn.
    Machine m(Hw::dmg);
    m.put_solid_tile(0, 1);  // map is all tile 0
    m.write(0xFF47, 0x04);   // colour 1 -> shade 1
    m.lcd_restart(0x91);
    dots_until(m, [&] { return m.p().line_counter == 60 && m.p().mode == PPU_MODE_TRANSFER; });
    m.tick(12 + 80);  // delay, then 80 pixels
    m.write(0xFF47, 0x08);  // colour 1 -> shade 2
    dots_until(m, [&] { return m.p().mode == PPU_MODE_HBLANK; });
    EXPECT_EQ(m.shades(78, 60, 4), "1122");
}

}  // namespace
