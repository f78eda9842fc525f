// PPU rendering: span path against dot path, and small scenes with known pictures.
#include <gtest/gtest.h>

#include <functional>

#include "ppu/ppu_internal.h"
#include "ppu_test_support.h"

using namespace ppu_test;

namespace {

using Setup = std::function<void(Machine&)>;
// Mid-frame register writes: (dot after LCD on, address, value).
struct TimedWrite {
    uint32_t dot;
    uint16_t address;
    uint8_t value;
};

// Runs one frame from LCD on: the LCDC value, then the timed writes in dot order.
void run_frame(Machine& m, uint8_t lcdc, const std::vector<TimedWrite>& writes) {
    m.lcd_restart(lcdc);
    uint32_t now = 0;
    for (const TimedWrite& w : writes) {
        m.tick(w.dot - now);
        now = w.dot;
        m.write(w.address, w.value);
    }
    m.p().frame_ready = 0;
    while (!m.p().frame_ready) {
        m.tick(1000);
    }
}

// Renders the scene through the span path and the dot path and requires the same frame; returns the span run. The
// span path runs both ways of drawing whole tile rows, one at a time and (where the CPU has AVX2) four at a time.
std::unique_ptr<Machine> render_both(Hw hw, const Setup& setup, uint8_t lcdc, const std::vector<TimedWrite>& writes = {}) {
    Machine dot(hw);
    dot.force_dot_path();
    setup(dot);
    run_frame(dot, lcdc, writes);
    std::unique_ptr<Machine> span;
    const bool wide = ppu_detail::wide_tile_rows;
    for (const bool four : {false, true}) {
        if (four && !wide) continue;
        SCOPED_TRACE(four ? "four tile rows at a time" : "a tile row at a time");
        ppu_detail::wide_tile_rows = four;
        span = std::make_unique<Machine>(hw);
        setup(*span);
        run_frame(*span, lcdc, writes);
        EXPECT_EQ(std::memcmp(span->p().shade_framebuffer, dot.p().shade_framebuffer, sizeof(dot.p().shade_framebuffer)), 0);
        EXPECT_EQ(std::memcmp(span->p().color_framebuffer, dot.p().color_framebuffer, sizeof(dot.p().color_framebuffer)), 0);
        EXPECT_EQ(std::memcmp(span->ppu.get(), dot.ppu.get(), offsetof(GBPPUState, shade_framebuffer)), 0);
    }
    ppu_detail::wide_tile_rows = wide;
    return span;
}

void random_scene(Machine& m, uint32_t seed, bool with_sprites) {
    Lcg rng{seed};
    for (auto& v : m.vram) v = rng.next();
    // Palette RAM for CGB mode, distinct colours everywhere.
    for (unsigned i = 0; i < 64; ++i) {
        m.p().bg_palette_ram[i] = rng.next();
        m.p().obj_palette_ram[i] = rng.next();
    }
    m.write(0xFF42, rng.next());
    m.write(0xFF43, rng.next());
    m.write(0xFF47, rng.next());
    m.write(0xFF48, rng.next());
    m.write(0xFF49, rng.next());
    m.write(0xFF4A, static_cast<uint8_t>(rng.next() % 100));
    m.write(0xFF4B, static_cast<uint8_t>(rng.next() % 168));
    if (with_sprites) {
        // Sprites on a band of lines only, so the other lines go the span path.
        for (unsigned i = 0; i < 12; ++i) {
            m.put_sprite(i, static_cast<uint8_t>(16 + 60 + rng.next() % 20), rng.next(), rng.next(), rng.next());
        }
    }
}

TEST(PpuSpanPath, MatchesDotPathForEveryLcdcCombination) {
    for (Hw hw : {Hw::dmg, Hw::compat, Hw::cgb}) {
        for (unsigned low = 0; low < 128; ++low) {
            SCOPED_TRACE(std::string(hw_name(hw)) + " lcdc " + std::to_string(low | 0x80));
            render_both(hw, [&](Machine& m) { random_scene(m, 1000 + low, (low & 1) != 0); },
                        static_cast<uint8_t>(0x80 | low));
            if (HasFailure()) return;
        }
    }
}

TEST(PpuSpanPath, MatchesDotPathWithMidFrameWrites) {
    // Scroll, palette, window and LCDC changes at odd dots, some in the middle of a tile row.
    const std::vector<TimedWrite> writes = {
        {456 * 3 + 100, 0xFF43, 0x05}, {456 * 10 + 137, 0xFF47, 0x1B}, {456 * 20 + 200, 0xFF4B, 0x30},
        {456 * 30 + 95, 0xFF42, 0x77}, {456 * 40 + 150, 0xFF40, 0xC1}, {456 * 50 + 123, 0xFF40, 0xF3},
        {456 * 60 + 90, 0xFF4A, 0x00}, {456 * 70 + 171, 0xFF43, 0xFF}, {456 * 80 + 99, 0xFF40, 0xB3},
        {456 * 90 + 250, 0xFF4B, 0x00}, {456 * 100 + 88, 0xFF4B, 0x06}, {456 * 110 + 120, 0xFF4B, 0xA6},
    };
    for (Hw hw : {Hw::dmg, Hw::cgb}) {
        SCOPED_TRACE(hw_name(hw));
        render_both(hw, [](Machine& m) { random_scene(m, 77, true); }, 0xE3, writes);
    }
}

TEST(PpuSpanPath, MatchesDotPathWithSpritesOnEveryLine) {
    // Forty sprites spread down the screen, at the edge columns and overlapping, so that most lines mix sprite
    // columns, fetch stalls and background runs; with sprites shown and hidden (still fetched), 8 and 16 high.
    const uint8_t xs[] = {0, 1, 7, 8, 9, 12, 13, 40, 44, 45, 80, 81, 88, 100, 159, 160, 161, 166, 167, 168};
    const auto scene = [&](Machine& m) {
        random_scene(m, 4242, false);
        Lcg rng{31};
        for (unsigned i = 0; i < 40; ++i) {
            m.put_sprite(i, static_cast<uint8_t>(16 + (i * 37) % 150), xs[(i * 7) % std::size(xs)], rng.next(),
                         rng.next());
        }
    };
    for (Hw hw : {Hw::dmg, Hw::compat, Hw::cgb}) {
        for (uint8_t lcdc : {0x83, 0x87, 0x81, 0xE3, 0xF7, 0x82}) {
            SCOPED_TRACE(std::string(hw_name(hw)) + " lcdc " + std::to_string(lcdc));
            render_both(hw, scene, lcdc);
            if (HasFailure()) return;
        }
    }
}

TEST(PpuSpanPath, MatchesDotPathAtEveryCatchUpSlice) {
    // The span path runs through sprite fetches and can stop anywhere in one (within its first dot, within its
    // stall, just after it): the two paths are run side by side in slices of many sizes and must hold the same
    // record and IF byte after every slice, and draw the same frame. Sprites in pairs at one column, in runs a
    // few columns apart, with the window (LCDC bit 5) and without, shown and hidden (LCDC bit 1: fetched without
    // a stall on DMG).
    const uint8_t xs[] = {0, 3, 8, 8, 9, 15, 16, 30, 31, 33, 60, 60, 61, 90, 100, 107, 120, 150, 166, 167};
    const auto scene = [&](Machine& m) {
        random_scene(m, 99, false);
        m.write(0xFF4A, 40);
        m.write(0xFF4B, 70);
        Lcg rng{5};
        for (unsigned i = 0; i < 40; ++i) {
            m.put_sprite(i, static_cast<uint8_t>(16 + (i * 29) % 140), xs[i % std::size(xs)], rng.next(), rng.next());
        }
    };
    for (Hw hw : {Hw::dmg, Hw::cgb}) {
        for (uint8_t lcdc : {0x93, 0xB3, 0x91, 0xF7}) {
            for (uint32_t slice : {1u, 2u, 3u, 5u, 6u, 7u, 11u, 13u, 29u, 64u, 455u, 456u, 1000u, 4096u}) {
                SCOPED_TRACE(std::string(hw_name(hw)) + " lcdc " + std::to_string(lcdc) + " slice " +
                             std::to_string(slice));
                Machine span(hw);
                Machine dot(hw);
                dot.force_dot_path();
                scene(span);
                scene(dot);
                span.lcd_restart(lcdc);
                dot.lcd_restart(lcdc);
                for (uint32_t run = 0; run < 2 * PPU_DOTS_PER_FRAME && !HasFailure(); run += slice) {
                    span.tick(slice);
                    dot.tick(slice);
                    ASSERT_EQ(std::memcmp(span.ppu.get(), dot.ppu.get(), offsetof(GBPPUState, shade_framebuffer)), 0)
                        << "after " << run + slice << " dots";
                    ASSERT_EQ(span.if_byte(), dot.if_byte()) << "after " << run + slice << " dots";
                }
                EXPECT_EQ(std::memcmp(span.p().shade_framebuffer, dot.p().shade_framebuffer,
                                      sizeof(dot.p().shade_framebuffer)), 0);
                EXPECT_EQ(std::memcmp(span.p().color_framebuffer, dot.p().color_framebuffer,
                                      sizeof(dot.p().color_framebuffer)), 0);
                if (HasFailure()) return;
            }
        }
    }
}

TEST(PpuSpanPath, QuietLinesInOneStepMatchDotPathWithStatSourcesAndWrites) {
    // Where no STAT check can raise the line, HBlank to the next line's transfer goes in one step, and a line
    // without sprites or a window start its whole transfer too. The two paths side by side in slices, the record
    // and IF compared after every slice: STAT sources that allow the step (none; the coincidence source alone,
    // LYC at the lines where it matters) and some that do not, sprites on a band of lines, the window from line 50
    // with LCDC bit 5, and register writes between slices (LYC, STAT, SCX, the LCD off and on again).
    struct StatCase {
        uint8_t stat, lyc;
    };
    const StatCase stat_cases[] = {{0x00, 0},  {0x40, 0},   {0x40, 1},   {0x40, 60}, {0x40, 61},
                                   {0x40, 143}, {0x40, 144}, {0x40, 153}, {0x08, 60}, {0x20, 60}, {0x48, 60}};
    const auto scene = [](Machine& m) {
        random_scene(m, 321, false);
        m.write(0xFF4A, 50);
        m.write(0xFF4B, 80);
        for (unsigned i = 0; i < 8; ++i) m.put_sprite(i, static_cast<uint8_t>(16 + 90 + i * 3), uint8_t(20 + i * 17), 0, 0);
    };
    const TimedWrite writes[] = {{456 * 20 + 100, 0xFF45, 30}, {456 * 35 + 300, 0xFF41, 0x40},
                                 {456 * 70 + 201, 0xFF43, 3},  {456 * 100 + 50, 0xFF40, 0x13},
                                 {456 * 100 + 999, 0xFF40, 0x93}};
    for (Hw hw : {Hw::dmg, Hw::cgb}) {
        for (const StatCase& sc : stat_cases) {
            for (uint8_t lcdc : {0x93, 0xB3}) {
                for (uint32_t slice : {7u, 455u, 456u, 457u, 912u, 5000u, 70224u}) {
                    SCOPED_TRACE(std::string(hw_name(hw)) + " stat " + std::to_string(sc.stat) + " lyc " +
                                 std::to_string(sc.lyc) + " lcdc " + std::to_string(lcdc) + " slice " +
                                 std::to_string(slice));
                    Machine span(hw);
                    Machine dot(hw);
                    dot.force_dot_path();
                    for (Machine* m : {&span, &dot}) {
                        scene(*m);
                        m->write(0xFF45, sc.lyc);
                        m->write(0xFF41, sc.stat);
                        m->lcd_restart(lcdc);
                        m->clear_if();
                    }
                    uint32_t now = 0;
                    size_t next = 0;
                    while (now < 2 * PPU_DOTS_PER_FRAME) {
                        uint32_t n = slice;
                        if (next < std::size(writes) && writes[next].dot - now < n) n = writes[next].dot - now;
                        span.tick(n);
                        dot.tick(n);
                        now += n;
                        ASSERT_EQ(std::memcmp(span.ppu.get(), dot.ppu.get(), offsetof(GBPPUState, shade_framebuffer)), 0)
                            << "after " << now << " dots";
                        ASSERT_EQ(span.io, dot.io) << "after " << now << " dots";
                        // Taken, as the CPU would: the next slice's requests show on their own.
                        span.clear_if();
                        dot.clear_if();
                        if (next < std::size(writes) && writes[next].dot == now) {
                            span.write(writes[next].address, writes[next].value);
                            dot.write(writes[next].address, writes[next].value);
                            ++next;
                        }
                    }
                    EXPECT_EQ(std::memcmp(span.p().shade_framebuffer, dot.p().shade_framebuffer,
                                          sizeof(dot.p().shade_framebuffer)), 0);
                    EXPECT_EQ(std::memcmp(span.p().color_framebuffer, dot.p().color_framebuffer,
                                          sizeof(dot.p().color_framebuffer)), 0);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// Tile numbers of the fixtures.
enum : uint8_t { kSolid0 = 0, kSolid1 = 1, kSolid2 = 2, kSolid3 = 3, kRamp = 4, kMarker = 5 };

void basic_tiles(Machine& m) {
    for (int c = 0; c < 4; ++c) m.put_solid_tile(static_cast<uint32_t>(c) * 16, c);
    m.put_tile(kRamp * 16, std::vector<std::string>(8, "00112233"));
    m.put_tile(kMarker * 16, {"30000000", "00000000", "00000000", "00000000",
                              "00000000", "00000000", "00000000", "00000002"});
    m.write(0xFF47, 0xE4);  // shade = colour number
    m.write(0xFF48, 0xE4);
    m.write(0xFF49, 0x54);  // colours 1-3 all shade 1
}

void fill_map(Machine& m, uint32_t map, uint8_t tile) {
    for (uint32_t i = 0; i < 0x400; ++i) m.vram[map + i] = tile;
}

TEST(PpuScenes, BackgroundScrollWraps) {
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kSolid1);
        m.vram[0x1800 + 31] = kSolid3;            // row 0, column 31
        m.vram[0x1800 + 31 * 32] = kSolid2;       // row 31, column 0
        m.write(0xFF43, 252);
        m.write(0xFF42, 252);
    }, 0x91);
    // Lines 0-3 come from map row 31, columns 252-255 of each line from column 31.
    EXPECT_EQ(m->shades(0, 0, 12), "111122222222");
    EXPECT_EQ(m->shades(0, 4, 12), "333311111111");
    EXPECT_EQ(m->shades(0, 12, 12), "111111111111");
}

TEST(PpuScenes, SignedTileDataAndBackgroundOff) {
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        m.put_solid_tile(0x1000 - 16, 3);  // tile 0xFF in the signed area is at 0x8FF0
        fill_map(m, 0x1C00, 0xFF);
    }, 0x89);  // map 9C00, signed tile data
    EXPECT_EQ(m->shades(0, 0, 4), "3333");
    // LCDC bit 0 clear on DMG: background colour 0 everywhere (shade from BGP bits 0-1).
    auto off = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kSolid3);
        m.write(0xFF47, 0xE6);
    }, 0x90);
    EXPECT_EQ(off->shades(0, 50, 8), "22222222");
}

struct WindowCase {
    uint8_t wx;
    const char* row;  // shades of columns 0-7 and then 156-159 of line 8
};

TEST(PpuScenes, WindowHorizontalStart) {
    const WindowCase cases[] = {
        {7, "00112233" "2233"},     // window from column 0
        {3, "22330011" "0011"},     // first 4 window columns skipped
        {11, "00000011" "0011"},    // from column 4
        {166, "00000000" "0000"},   // only column 159, which reads window column 0: colour 0
        {167, "00000000" "0000"},   // never
    };
    for (const WindowCase& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.wx));
        auto m = render_both(Hw::dmg, [&](Machine& m) {
            basic_tiles(m);
            fill_map(m, 0x1800, kSolid0);
            fill_map(m, 0x1C00, kRamp);
            m.write(0xFF4A, 8);
            m.write(0xFF4B, tc.wx);
        }, 0xF1);
        EXPECT_EQ(m->shades(0, 8, 8) + m->shades(156, 8, 4), tc.row);
        EXPECT_EQ(m->shades(0, 7, 8), "00000000");  // above WY
    }
    // WX = 166 draws column 159 from the window: make the window colour 3 to see it.
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kSolid0);
        fill_map(m, 0x1C00, kSolid3);
        m.write(0xFF4A, 0);
        m.write(0xFF4B, 166);
    }, 0xF1);
    EXPECT_EQ(m->shades(156, 0, 4), "0003");
}

TEST(PpuScenes, WindowLineCounterContinuesAfterAPause) {
    // Window from line 0; off for lines 10-19; on again from line 20: it continues with window line 10 (map row
    // 1), not LY - WY = 20 (map row 2).
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kSolid0);
        for (uint32_t col = 0; col < 32; ++col) {
            m.vram[0x1C00 + col] = kSolid1;
            m.vram[0x1C00 + 32 + col] = kSolid2;
            m.vram[0x1C00 + 64 + col] = kSolid3;
        }
        m.write(0xFF4A, 0);
        m.write(0xFF4B, 7);
    }, 0xF1, {{452 + 456 * 8 + 300, 0xFF40, 0xD1}, {452 + 456 * 18 + 300, 0xFF40, 0xF1}});
    EXPECT_EQ(m->shades(0, 7, 2), "11");
    EXPECT_EQ(m->shades(0, 9, 2), "22");
    EXPECT_EQ(m->shades(0, 15, 2), "00");
    EXPECT_EQ(m->shades(0, 20, 2), "22");   // window line 10
    EXPECT_EQ(m->shades(0, 25, 2), "22");   // window line 15
    EXPECT_EQ(m->shades(0, 26, 2), "33");   // window line 16
}

TEST(PpuScenes, SpriteLimitAndOffscreenSlots) {
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kSolid0);
        m.put_sprite(0, 16 + 40, 170, kSolid3, 0);  // X >= 168: selected, takes a slot, never drawn
        for (unsigned i = 1; i <= 10; ++i) m.put_sprite(i, 16 + 40, static_cast<uint8_t>(8 + 12 * i), kSolid3, 0);
        m.put_sprite(11, 16 + 48, 4, kRamp, 0);     // X < 8: fetched at column 0, right half visible
    }, 0x93);
    std::string row;
    for (unsigned i = 1; i <= 10; ++i) row += m->shades(12 * i, 40, 1);
    EXPECT_EQ(row, "3333333330");  // the tenth visible one is the eleventh in OAM order
    EXPECT_EQ(m->shades(0, 48, 5), "22330");
}

TEST(PpuScenes, SpriteSelectionAtEveryYAndLine) {
    // The line's sprites are the first ten OAM entries with Y - 16 <= line < Y - 16 + height, for every Y (those
    // above the screen's top wrap) and both heights.
    Machine m(Hw::dmg);
    for (uint8_t lcdc : {0x83, 0x87}) {
        const int height = (lcdc & 0x04) ? 16 : 8;
        for (unsigned base = 0; base < 256; base += 37) {
            for (unsigned i = 0; i < 40; ++i) m.put_sprite(i, static_cast<uint8_t>(base + i * 7), 0, 0, 0);
            m.p().lcdc = lcdc;
            for (int line = 0; line < 144; ++line) {
                m.p().ly = static_cast<uint8_t>(line);
                ppu_begin_dot_transfer(m.ppu.get(), m.c());
                std::vector<unsigned> expected, got;
                for (unsigned i = 0; i < 40 && expected.size() < 10; ++i) {
                    const int top = int(m.oam[i * 4]) - 16;
                    if (top <= line && line < top + height) expected.push_back(i);
                }
                for (unsigned k = 0; k < m.p().sprite_count; ++k) got.push_back(m.p().sprite_oam_index[k]);
                ASSERT_EQ(got, expected) << "lcdc " << int(lcdc) << " base " << base << " line " << line;
            }
        }
    }
}

TEST(PpuScenes, OverlappingSpritesDmgXOrderCgbOamOrder) {
    const auto setup = [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kSolid0);
        m.put_sprite(0, 16 + 10, 20, kSolid3, 0x00);  // OAM 0, right
        m.put_sprite(1, 16 + 10, 16, kSolid2, 0x10);  // OAM 1, left (smaller X), OBP1
        m.put_sprite(2, 16 + 30, 40, kSolid1, 0x00);  // equal X: OAM 2 over OAM 3
        m.put_sprite(3, 16 + 30, 40, kSolid2, 0x00);
    };
    auto dmg = render_both(Hw::dmg, setup, 0x93);
    // Columns 8-11: OAM 1 alone (shade 1 via OBP1), 12-15 overlap (OAM 1 wins, smaller X), 16-19 OAM 0 alone.
    EXPECT_EQ(dmg->shades(8, 10, 12), "111111113333");
    EXPECT_EQ(dmg->shades(32, 30, 8), "11111111");
    auto compat = render_both(Hw::compat, setup, 0x93);
    EXPECT_EQ(compat->shades(12, 10, 4), "1111");
    auto cgb = render_both(Hw::cgb, setup, 0x93);
    // CGB with OPRI 0: OAM 0 shows in the overlap whatever the X; shade buffer holds colour numbers.
    EXPECT_EQ(cgb->shades(8, 10, 12), "222233333333");
    EXPECT_EQ(cgb->shades(32, 30, 8), "11111111");
    // CGB with OPRI 1 uses the X rule.
    auto cgb_x = render_both(Hw::cgb, [&](Machine& m) {
        setup(m);
        m.p().opri = 1;
    }, 0x93);
    EXPECT_EQ(cgb_x->shades(8, 10, 12), "222222223333");
}

TEST(PpuScenes, TallSpritesAndFlips) {
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kSolid0);
        m.put_tile(6 * 16, std::vector<std::string>(8, "11111111"));
        m.put_tile(7 * 16, std::vector<std::string>(8, "22222222"));
        m.put_sprite(0, 16 + 0, 8, 7, 0x00);        // 8x16: tile 7 loses bit 0 -> 6 on top, 7 below
        m.put_sprite(1, 16 + 0, 24, 6, 0x40);       // Y flip: 7 on top
        m.put_sprite(2, 16 + 40, 8, kMarker, 0x00);  // marker: colour 3 top-left, 2 bottom-right
        m.put_sprite(3, 16 + 40, 24, kMarker, 0x20);  // X flip
        m.put_sprite(4, 16 + 40, 40, kMarker, 0x60);  // both
    }, 0x97);
    EXPECT_EQ(m->shades(0, 0, 1) + m->shades(0, 15, 1), "12");
    EXPECT_EQ(m->shades(16, 0, 1) + m->shades(16, 15, 1), "21");
    // 16 lines tall: the marker tile is the top half (tile 5 -> 4 is the ramp), marker is in the bottom half.
    EXPECT_EQ(m->shades(0, 40, 8), "00112233");
    EXPECT_EQ(m->shades(0, 55, 8), "00000002");
    EXPECT_EQ(m->shades(16, 55, 8), "20000000");
    // Both flips: the bottom tile (marker) goes on top, mirrored.
    EXPECT_EQ(m->shades(32, 40, 8), "20000000");
    EXPECT_EQ(m->shades(32, 47, 8), "00000003");
    EXPECT_EQ(m->shades(32, 48, 8), "33221100");
}

TEST(PpuScenes, SpriteBehindBackground) {
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kRamp);                  // colours 0 0 1 1 2 2 3 3 per tile
        m.put_sprite(0, 16 + 20, 8, kSolid3, 0x80);  // behind colours 1-3
        m.put_sprite(1, 16 + 30, 8, kSolid1, 0x00);  // in front
    }, 0x93);
    EXPECT_EQ(m->shades(0, 20, 8), "33112233");
    EXPECT_EQ(m->shades(0, 30, 8), "11111111");
}

TEST(PpuScenes, CgbMasterPriorityAndAttributes) {
    const auto setup = [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kSolid2);
        // Attribute map (bank 1): columns 0 and 1 have BG priority, column 2 uses the tile in bank 1, flipped.
        m.vram[0x2000 + 0x1800 + 0] = 0x80;
        m.vram[0x2000 + 0x1800 + 1] = 0x80 | 0x03;
        m.vram[0x2000 + 0x1800 + 2] = 0x08 | 0x20;
        m.vram[0x2000 + 0x1800 + 3] = 0x08 | 0x40;
        m.put_tile(0x2000 + kSolid2 * 16, {"30000000", "00000000", "00000000", "00000000",
                                           "00000000", "00000000", "00000000", "00000001"});
        m.put_sprite(0, 16, 8, kSolid1, 0x00);       // over column 0 (BG priority)
        m.put_sprite(1, 16, 24, kSolid1, 0x80);      // over column 2 (sprite priority bit)
        m.p().bg_palette_ram[(3 * 4 + 2) * 2] = 0x34;
        m.p().bg_palette_ram[(3 * 4 + 2) * 2 + 1] = 0x12;
    };
    auto on = render_both(Hw::cgb, setup, 0x93);
    EXPECT_EQ(on->shades(0, 0, 8), "22222222");      // BG priority bit wins over colour 2
    EXPECT_EQ(on->shades(16, 0, 8), "11111113");     // sprite bit 7: BG wins where it is not colour 0
    EXPECT_EQ(on->shades(16, 1, 8), "11111111");
    EXPECT_EQ(on->shades(24, 0, 8), "00000001");     // bank-1 tile, vertically flipped: row 7 on top
    // Palette of column 1 is 3: colour 2 of BG palette 3.
    EXPECT_EQ(on->p().color_framebuffer[8 + 2 * PPU_SCREEN_WIDTH], 0x1234);
    auto off = render_both(Hw::cgb, setup, 0x92);  // master priority off: sprites always on top
    EXPECT_EQ(off->shades(0, 0, 8), "11111111");
    EXPECT_EQ(off->shades(16, 0, 8), "11111111");
}

TEST(PpuScenes, GoldenFrameAndPpmDump) {
    // A scene with everything at once, pinned by the hash of its index buffer; the PPM beside the test binary is
    // for a person to look at.
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        for (uint32_t i = 0; i < 0x400; ++i) m.vram[0x1800 + i] = static_cast<uint8_t>((i + i / 32) % 5);
        fill_map(m, 0x1C00, kRamp);
        for (unsigned i = 0; i < 16; ++i) {
            m.put_sprite(i, static_cast<uint8_t>(30 + i * 6), static_cast<uint8_t>(20 + i * 9), static_cast<uint8_t>(kRamp + (i % 2)),
                         static_cast<uint8_t>((i * 0x30) & 0xF0));
        }
        m.write(0xFF43, 13);
        m.write(0xFF42, 5);
        m.write(0xFF4A, 100);
        m.write(0xFF4B, 90);
    }, 0xF3);
    EXPECT_TRUE(write_frame_ppm(m->p(), std::string(PPU_TEST_OUTPUT_DIR) + "/ppu_golden_dmg.ppm"));
    EXPECT_EQ(fnv1a(m->p().shade_framebuffer, sizeof(m->p().shade_framebuffer)), 3870103469429242190ull);
}

}  // namespace

namespace {

uint16_t color_at(const Machine& m, unsigned x, unsigned y) { return m.ppu->color_framebuffer[y * PPU_SCREEN_WIDTH + x]; }

// The DMG's four shades as pixels: a ramp of colours 0-3 through BGP E4 gives shades 0-3, converted at the start
// of VBlank into the 32-bit frame (which the front end asks for).
TEST(PpuScenes, DmgShadeColours) {
    dova_rgb_framebuffer_enabled = 1;
    auto m = render_both(Hw::dmg, [](Machine& m) {
        basic_tiles(m);
        fill_map(m, 0x1800, kRamp);
    }, 0x91);
    const uint32_t expected[4] = {0xFFE6F6CD, 0xFF73BD62, 0xFF319C52, 0xFF081010};
    for (unsigned shade = 0; shade < 4; ++shade) {
        EXPECT_EQ(m->ppu->rgb_framebuffer[20 * PPU_SCREEN_WIDTH + shade * 2], expected[shade]) << "shade " << shade;
    }
    dova_rgb_framebuffer_enabled = 0;
}

// Compatibility mode draws the DMG picture with palette RAM colours: BG pixels take BG palette 0's colour of
// their shade (through BGP), LCDC bit 0 clear blanks background and window as on DMG, and the window needs bit 0.
// CGB mode is the contrast: there bit 0 is only a priority switch.
TEST(PpuScenes, CompatibilityModeColoursAndLcdcBit0) {
    struct Case {
        const char* name;
        Hw hw;
        uint8_t lcdc;
        const char* colours;  // palette RAM word index at columns 0, 2, 4, 6 of line 4 and 0, 2, 4, 6 of line 12
    };
    // Window (map 9C00, solid colour 3) from line 8; background the ramp 0-3; BGP 1B reverses the shades.
    const Case cases[] = {
        {"compat", Hw::compat, 0xF1, "32100000"},        // shade 3 - c; window colour 3 -> shade 0
        {"compat, bit 0 clear", Hw::compat, 0xF0, "33333333"},  // colour 0 -> shade 3 everywhere, no window
        {"cgb, bit 0 clear", Hw::cgb, 0xF0, "01233333"},     // raw colours; window drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = render_both(c.hw, [](Machine& m) {
            basic_tiles(m);
            fill_map(m, 0x1800, kRamp);
            fill_map(m, 0x1C00, kSolid3);
            m.write(0xFF47, 0x1B);
            m.write(0xFF4A, 8);
            m.write(0xFF4B, 7);
            // BG palette 0 colours 0-3 are 0x0100-0x0103; palette 1 something else.
            for (unsigned i = 0; i < 4; ++i) {
                m.p().bg_palette_ram[i * 2] = static_cast<uint8_t>(i);
                m.p().bg_palette_ram[i * 2 + 1] = 0x01;
                m.p().bg_palette_ram[8 + i * 2] = 0x7F;
            }
        }, c.lcdc);
        std::string seen;
        for (unsigned y : {4u, 12u}) {
            for (unsigned x = 0; x < 8; x += 2) seen.push_back(static_cast<char>('0' + (color_at(*m, x, y) & 0xFF)));
        }
        EXPECT_EQ(seen, c.colours);
    }
}

}  // namespace
