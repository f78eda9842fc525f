// Audio output statistics: windows, measured rate, status word and console lines.
#include <gtest/gtest.h>

#include <string>

#include "apu/audio_stats.h"

namespace {

// Drives the global statistics record by hand: a test sets counters, passes millisecond timestamps
// to the tick, and reads back fields, the summary text or the console output. The first tick opens
// a window, and a tick at least 1000 ms later closes it, publishes its figures and clears its
// counters, while the totals go on. The record is shared by all the tests, so each one begins by
// setting it up anew.
TEST(AudioStats, FirstTickOnlyStartsTheWindow) {
    audio_stats_init();
    g_audio_stats.generated = 44100;
    audio_stats_tick(5000);
    EXPECT_EQ(g_audio_stats.window_start_ms, 5000u);
    EXPECT_EQ(g_audio_stats.rate_hz, 0.0f);
    // Only 999 ms into the window, so nothing is published yet; the tick at 6000 completes it and
    // gives 44100 frames / 1 s.
    audio_stats_tick(5999);
    EXPECT_EQ(g_audio_stats.last_generated, 0u);
    audio_stats_tick(6000);
    EXPECT_FLOAT_EQ(g_audio_stats.rate_hz, 44100.0f);
    EXPECT_EQ(g_audio_stats.last_generated, 44100u);
    EXPECT_EQ(g_audio_stats.generated, 0u);
    EXPECT_EQ(g_audio_stats.window_start_ms, 6000u);
}

TEST(AudioStats, DisabledRecordIgnoresTicks) {
    // Assigns a bare record instead of calling audio_stats_init(), which would enable it. The tick
    // must then not even open a window.
    g_audio_stats = GBAudioStats{};
    audio_stats_tick(5000);
    EXPECT_EQ(g_audio_stats.window_start_ms, 0u);
}

TEST(AudioStats, SummaryStatusFollowsTheWindow) {
    struct Case {
        uint32_t level;        // frames at 44,100 Hz
        uint32_t dropped;      // in the window before the tick
        uint32_t underruns;    // added after the tick
        const char* status;
    };
    // 529 frames are 529 / 44.1 = 11.995 ms, just under 12. The last case meets all three
    // conditions at once, with about 2.3 ms buffered, and shows that drops take precedence.
    const Case cases[] = {
        {882, 0, 0, "OK"},       // 20 ms
        {529, 0, 0, "LOW BUF"},  // 12 ms
        {882, 1, 0, "DROPS!"},
        {882, 0, 3, "XRUN"},
        {100, 1, 3, "DROPS!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        audio_stats_init();
        audio_stats_tick(1);
        g_audio_stats.generated = 44100;
        // Drops are set before the closing tick because the status takes them from the window just
        // closed.
        g_audio_stats.dropped = c.dropped;
        g_audio_stats.total_dropped = c.dropped;
        audio_stats_update_buffer(c.level, 16384, 44100);
        audio_stats_tick(1001);
        // Underruns are added after the tick because the status reads the running count, which a
        // closing tick clears.
        g_audio_stats.underruns += c.underruns;
        g_audio_stats.total_underruns += c.underruns;
        std::string summary = audio_stats_get_summary();
        // The bar before and the newline after the word pin the whole status at the end of the
        // first line.
        EXPECT_NE(summary.find(std::string("| ") + c.status + "\n"), std::string::npos) << summary;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(summary.rfind("Audio: 44100 Hz | Buf: ", 0), 0u) << summary;
    }
}

TEST(AudioStats, StatusClearsAtTheNextWindowWhileTotalsGrow) {
    audio_stats_init();
    audio_stats_update_buffer(882, 16384, 44100);
    audio_stats_tick(1);
    g_audio_stats.underruns = 5;
    g_audio_stats.total_underruns = 5;
    EXPECT_NE(std::string(audio_stats_get_summary()).find("XRUN"), std::string::npos);
    // Closes the window: the running underrun count returns to zero and the status with it, while
    // the total of 5 stays in the text.
    audio_stats_tick(1001);
    std::string summary = audio_stats_get_summary();
    EXPECT_NE(summary.find("| OK\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Underruns: 5 |"), std::string::npos) << summary;
}

TEST(AudioStats, SummaryTextAndDropRate) {
    audio_stats_init();
    audio_stats_tick(1);
    g_audio_stats.generated = 1000;
    // The rate is taken against generated frames: 25 / 1000 = 2.50%. Counting the drops in the
    // divisor as well would give 2.44%.
    g_audio_stats.dropped = 25;
    g_audio_stats.total_dropped = 25;
    audio_stats_update_buffer(2205, 16384, 44100);
    audio_stats_tick(1001);
    EXPECT_STREQ(audio_stats_get_summary(),
                 "Audio: 1000 Hz | Buf: 50 ms | Fill: 2205/16384 | DROPS!\nDropped: 25 | Underruns: 0 | "
                 "Drop Rate: 2.50%");
}

TEST(AudioStats, BufferUpdateKeepsMillisecondsWithoutRateAndTracksMaximum) {
    audio_stats_init();
    audio_stats_update_buffer(4410, 16384, 44100);
    EXPECT_FLOAT_EQ(g_audio_stats.buffer_ms, 100.0f);
    // With a rate of 0 no duration can be computed, so the earlier 100 ms stays while the level
    // still changes. The maximum keeps the larger, earlier level.
    audio_stats_update_buffer(1000, 16384, 0);
    EXPECT_FLOAT_EQ(g_audio_stats.buffer_ms, 100.0f);
    EXPECT_EQ(g_audio_stats.buffer_level, 1000u);
    EXPECT_EQ(g_audio_stats.buffer_max, 4410u);
}

TEST(AudioStats, ConsoleLinesPerWindow) {
    audio_stats_init();
    audio_stats_set_log_to_console(true);
    audio_stats_tick(1);
    // There is no generated count to divide by here, and the expected warning reads 100.0%.
    g_audio_stats.dropped = 1;  // one drop, nothing generated
    audio_stats_update_buffer(220, 16384, 44100);
    testing::internal::CaptureStdout();
    audio_stats_tick(1001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[AUDIO] Rate: 0 Hz (expected: 44100) | Generated: 0 | Queued: 0 | Dropped: 1 | Buffer: 220/16384 "
              "samples (5.0 ms) | Underruns: 0 | Pace: +0.00% (ring mean -)\n"
              "[AUDIO] WARNING: 100.0% samples dropped!\n"
              "[AUDIO] WARNING: Low buffer (5.0 ms) - risk of underrun!\n");
    // The pacing correction the output side reports, and the ring mean it follows.
    audio_stats_update_pacing(-0.125f, 81.25f);
    // The closed window took its drop along, so that warning is gone, but the buffer level
    // persists and warns again. -0.125 and 81.25 are exact in binary and lie halfway between two
    // printed values; the expected text has them rounded to the even digit.
    testing::internal::CaptureStdout();
    audio_stats_tick(2001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[AUDIO] Rate: 0 Hz (expected: 44100) | Generated: 0 | Queued: 0 | Dropped: 0 | Buffer: 220/16384 "
              "samples (5.0 ms) | Underruns: 0 | Pace: -0.12% (ring mean 81.2 ms)\n"
              "[AUDIO] WARNING: Low buffer (5.0 ms) - risk of underrun!\n");
    // Switches the console lines off again for later tests; the checks above are EXPECTs, so this
    // is reached even when one fails.
    audio_stats_set_log_to_console(false);
}

}  // namespace
