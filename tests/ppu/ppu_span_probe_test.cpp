// The span path is what draws the runs of a line, through the sprite fetches: this test links a PPU built to count the pixels
// the span path draws. A run with the PPU trace open goes dot by dot (which gives the same picture, so no picture
// test could tell the span path was skipped).
#include <gtest/gtest.h>

#include "ppu_test_support.h"

extern uint64_t ppu_span_probe_pixels;

using namespace ppu_test;

namespace {

uint64_t span_pixels_of_a_frame(bool sprites_everywhere, bool trace) {
    Machine m(Hw::dmg);
    for (uint32_t i = 0; i < 0x1800; ++i) m.vram[i] = static_cast<uint8_t>(i * 7);
    if (sprites_everywhere) {
        // Ten 8x16 sprites stacked down the screen's left edge: one on every line.
        for (unsigned i = 0; i < 10; ++i) m.put_sprite(i, static_cast<uint8_t>(16 + 16 * i), 8, 0, 0);
    }
    if (trace) m.force_dot_path();
    m.lcd_restart(sprites_everywhere ? 0x97 : 0x91);
    m.run_to_frame_end();  // the start-up frame
    ppu_span_probe_pixels = 0;
    m.run_to_frame_end();
    return ppu_span_probe_pixels;
}

TEST(PpuSpanProbe, RunsBetweenSpriteFetchesGoTheSpanPath) {
    // Every column of every line, with a sprite on every line too (the run goes on through its fetch).
    EXPECT_GE(span_pixels_of_a_frame(false, false), 144u * 140u);
    EXPECT_GE(span_pixels_of_a_frame(true, false), 144u * 140u);
    EXPECT_EQ(span_pixels_of_a_frame(false, true), 0u);
}

}  // namespace
