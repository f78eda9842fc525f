// Start-up, window sizes, the game viewport, the palette mapping and presentation on SDL's dummy video driver.
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "ppu/ppu.h"
#include "sdl_test_env.h"

namespace {

// The modes differ in how the 160x144 picture is scaled. At 1000x720, mode 0 takes the largest
// whole factor that fits (5, so 800x720), mode 1 the largest factor of any kind, mode 2 the factor
// that covers the window (6.25, so 1000x900 with 90 lines cut at top and bottom), and mode 3
// stretches both sides separately.
TEST(Viewport, WindowSizesAndModes) {
    struct Case {
        int w, h, mode;
        GBTestViewport expected;
    };
    // At 799x719 whole scaling drops to 4, and the halves of the borders, 79.5 and 71.5, round
    // down to 79 and 71. A 100x100 window still gets factor 1, so the offsets turn negative and
    // the picture is cropped. A window size of zero or less is treated as 160x144.
    const Case cases[] = {
        {1000, 720, 0, {100, 0, 800, 720}},    {1000, 720, 1, {100, 0, 800, 720}},
        {1000, 720, 2, {0, -90, 1000, 900}},   {1000, 720, 3, {0, 0, 1000, 720}},
        {800, 720, 0, {0, 0, 800, 720}},       {799, 719, 0, {79, 71, 640, 576}},
        {799, 719, 1, {0, 0, 799, 719}},       {100, 100, 0, {-30, -22, 160, 144}},
        {0, -5, 1, {0, 0, 160, 144}},          {1920, 1080, 1, {360, 0, 1200, 1080}},
        {1920, 1080, 2, {0, -324, 1920, 1728}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << c.mode);
        const GBTestViewport v = gb_platform_test_compute_viewport(c.w, c.h, c.mode);
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.width, c.expected.width);
        EXPECT_EQ(v.height, c.expected.height);
    }
}

TEST(Palette, GreenShadesAndTheDmgShadesOfThePpu) {
    const uint32_t ppu[4] = {0xFFE6F6CD, 0xFF73BD62, 0xFF319C52, 0xFF081010};
    // Ties the PPU's own table to the colours used below. The palette mapping recognises a shade
    // by its exact colour, so a changed table entry would pass through the front end unmapped.
    for (int shade = 0; shade < 4; ++shade) EXPECT_EQ(ppu_rgb555_to_argb(dmg_palette_rgb555[shade]), ppu[shade]);
    const uint32_t green[4] = {0xFFE0F8D0, 0xFF88C070, 0xFF346856, 0xFF081820};
    const uint32_t pocket[4] = {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000};
    const uint32_t amber[4] = {0xFFFFB000, 0xFFCB4F0E, 0xFF800000, 0xFF330000};
    for (int shade = 0; shade < 4; ++shade) {
        SCOPED_TRACE(shade);
        EXPECT_EQ(gb_platform_test_palette_map(ppu[shade], 0, true), ppu[shade]);  // palette 0 leaves frames alone
        EXPECT_EQ(gb_platform_test_palette_map(ppu[shade], 1, true), pocket[shade]);
        EXPECT_EQ(gb_platform_test_palette_map(ppu[shade], 2, true), amber[shade]);
        EXPECT_EQ(gb_platform_test_palette_map(ppu[shade], 1, false), ppu[shade]);  // CGB: real colours
        // The green shades are mapped whatever the flag says, while the PPU's shades are mapped
        // only when it is true, as colour games may use those same colours for real.
        EXPECT_EQ(gb_platform_test_palette_map(green[shade], 2, false), amber[shade]);
        EXPECT_EQ(gb_platform_test_palette_map(green[shade], 1, true), pocket[shade]);
    }
    // A colour that is none of the known shades stays as it is, even with a palette chosen and the
    // flag set.
    EXPECT_EQ(gb_platform_test_palette_map(0xFF123456, 1, true), 0xFF123456u);
}

// The front end's only window (ids restart when SDL is initialised again).
SDL_Window* front_end_window() {
    // The first id that names a window wins, which is enough while there is just one. If none of
    // the ids 1 to 15 fits, the null result makes the caller's check fail.
    for (Uint32 id = 1; id < 16; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

class VideoTest : public SdlFrontEndTest {
protected:
    // SDL and the front end stop before the base class deletes the preference folder. Several
    // tests have already shut down by then, so a second shutdown must do no harm.
    void TearDown() override {
        gb_platform_shutdown();
        SdlFrontEndTest::TearDown();
    }
    // Returns what start-up wrote to stderr. The check inside is an EXPECT because googletest's
    // ASSERT macros need a function that returns void.
    std::string init(int scale) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(gb_platform_init(scale));
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(VideoTest, WindowSizeFollowsTheClampedScale) {
    // Scale 0 is raised to 1, giving 160x144, and the 12 used further down is lowered to 8, giving
    // 1280x1152.
    const std::string err = init(0);
    EXPECT_NE(err.find("[SDL] Initializing SDL...\n[SDL] SDL initialized.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[SDL] Window created.\n"), std::string::npos) << err;
    SDL_Window* window = front_end_window();
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Corvalis");
    gb_platform_shutdown();
    init(12);
    // The window has to be looked up again, as shutdown destroyed the first one and left the old
    // pointer dangling.
    window = front_end_window();
    ASSERT_NE(window, nullptr);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1152);
    EXPECT_EQ(gb_platform_test_viewport().width, 1280);
}

TEST_F(VideoTest, BenchmarkEnvironmentValues) {
    struct Case {
        const char* value;
        bool benchmark;
    };
    // The match is exact and depends on case: "ON" switches benchmark mode on, but "On" does not,
    // nor does another number such as 2.
    const Case cases[] = {{"ON", true}, {"1", true}, {"yes", true}, {"On", false}, {"2", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("CORVALIS_BENCHMARK", c.value, 1);
        // Cleared before each start so that a true left by the previous round can't pass for the
        // result of this one. The variable is set first because start-up is what reads it.
        gb_platform_test_benchmark_mode() = false;
        const std::string err = init(5);
        EXPECT_EQ(gb_platform_test_benchmark_mode(), c.benchmark);
        EXPECT_EQ(err.find("[SDL] Initializing SDL...") == std::string::npos, c.benchmark) << err;
        // Benchmark mode: pacing never waits and reports no wait.
        if (c.benchmark) {
            // Sixty frames are 4,213,440 cycles, about one second of emulated time, so a real wait
            // would show clearly in vsync_ms. The cycles are still recorded although nothing
            // waits.
            gb_platform_vsync(70224 * 60);
            GBPlatformTimingInfo t = {};
            gb_platform_get_timing_info(&t);
            EXPECT_EQ(t.vsync_ms, 0.0);
            EXPECT_EQ(t.vsync_cycles, 70224u * 60u);
        }
        gb_platform_shutdown();
    }
}

TEST_F(VideoTest, PresentationKeepsTheLastFrameAndCountsFrames) {
    init(2);
    GBContext* ctx = gb_context_create(nullptr);
    gb_platform_register_context(ctx);
    // Before the first frame the LCD-off picture is solid shade 0 of the green palette.
    const uint32_t* off = gb_platform_test_lcd_off_picture();
    // ASSERT stops at the first wrong pixel instead of reporting up to 23,040 of them.
    for (int i = 0; i < 160 * 144; ++i) ASSERT_EQ(off[i], 0xFFE0F8D0u);
    EXPECT_FALSE(gb_platform_test_last_frame_valid());
    // An LCD-off picture counts as a presentation but not as a frame, so the two counters part
    // here: 0 frames and 1 presentation.
    gb_platform_render_lcd_off_frame();
    EXPECT_EQ(gb_platform_frame_count(), 0);
    EXPECT_EQ(gb_platform_present_count(), 1u);

    std::vector<uint32_t> frame(160 * 144, 0xFF319C52);
    for (int i = 0; i < 60; ++i) gb_platform_render_frame(frame.data());
    EXPECT_EQ(gb_platform_frame_count(), 60);
    EXPECT_TRUE(gb_platform_test_last_frame_valid());
    EXPECT_STREQ(SDL_GetWindowTitle(front_end_window()), "Corvalis - Frame 60");
    GBPlatformTimingInfo t = {};
    gb_platform_get_timing_info(&t);
    EXPECT_GT(t.render_ms, 0.0);

    // Both menu and overlay draw without trouble; the palette maps the PPU's shades for this DMG context.
    gb_platform_test_palette() = 1;
    gb_platform_test_show_overlay() = true;
    gb_platform_render_frame(frame.data());
    gb_platform_test_show_menu() = true;
    // A null buffer is allowed here because a frame has already been kept and can be shown
    // instead.
    gb_platform_present_framebuffer(nullptr);
    gb_platform_render_lcd_off_frame();
    EXPECT_EQ(gb_platform_frame_count(), 61);
    // One LCD-off picture, 60 frames, one more frame with the overlay, the null presentation and
    // the last LCD-off picture make 64. Of these, 61 were counted frames.
    EXPECT_EQ(gb_platform_present_count(), 64u);
    // The front end still holds the registered context, so it is shut down before the context is
    // destroyed.
    gb_platform_shutdown();
    gb_context_destroy(ctx);
}

// What each presentation shows, by its first pixel: the uncounted ones show the kept frame, the last counted
// one as it was when counted, from its first showing on even when the caller's pixels change afterwards.
std::vector<uint32_t> g_shown;
// One pixel is enough because each picture shown in the test below has a single colour.
void note_shown(const uint32_t* pixels, bool, int32_t, uint64_t) { g_shown.push_back(pixels[0]); }

TEST_F(VideoTest, UncountedPresentationsShowTheKeptFrame) {
    init(1);
    GBPlatformAutomationHooks hooks{};
    hooks.on_present = note_shown;
    gb_platform_set_automation_hooks(&hooks);
    g_shown.clear();
    std::vector<uint32_t> other(160 * 144, 0xFF0000C0);
    std::vector<uint32_t> frame(160 * 144, 0xFF0000A0);  // one buffer for every frame, as the PPU's
    // With no frame kept, the LCD-off call shows the green picture and the next call shows the
    // buffer it is given. Once a frame has been rendered, both show that frame, and refilling the
    // caller's buffer changes nothing until the next render.
    gb_platform_render_lcd_off_frame();
    gb_platform_present_framebuffer(other.data());
    gb_platform_render_frame(frame.data());
    gb_platform_present_framebuffer(other.data());
    gb_platform_render_lcd_off_frame();
    std::fill(frame.begin(), frame.end(), 0xFF0000B0);
    gb_platform_render_lcd_off_frame();  // still the frame as it was shown
    gb_platform_render_frame(frame.data());
    gb_platform_render_lcd_off_frame();
    std::fill(frame.begin(), frame.end(), 0xFF0000D0);
    gb_platform_present_framebuffer(other.data());
    gb_platform_note_state_loaded(nullptr);  // a loaded state keeps no frame
    // The buffer is shown again, as at the start, but is not kept: the LCD-off call after it falls
    // back to the green picture.
    gb_platform_present_framebuffer(other.data());
    gb_platform_render_lcd_off_frame();
    const std::vector<uint32_t> expected = {0xFFE0F8D0, 0xFF0000C0, 0xFF0000A0, 0xFF0000A0, 0xFF0000A0, 0xFF0000A0,
                                            0xFF0000B0, 0xFF0000B0, 0xFF0000B0, 0xFF0000C0, 0xFFE0F8D0};
    EXPECT_EQ(g_shown, expected);
    // Takes the hook out before the local hooks object goes out of scope and before tear-down
    // shuts the front end down.
    gb_platform_set_automation_hooks(nullptr);
}

}  // namespace
