// Audio output statistics: one-second windows over the counts of the APU and the output ring.
#include "apu/audio_stats.h"

#include <cstdio>
#include <cstring>

// Collects audio counts in one shared global and turns them into a rate, console lines and a short
// status text. The counters generated, queued, dropped and underruns grow during a window;
// audio_stats_tick closes it after at least 1000 ms, keeps copies of the first three and starts
// again from zero. Buffer and pacing figures arrive through their own update calls and are not
// tied to the window. audio_stats_init must run first, since ticks do nothing while enabled is 0.
GBAudioStats g_audio_stats = {};
char g_stats_buffer[512] = {};

void audio_stats_init() {
    g_audio_stats = GBAudioStats{};
    g_audio_stats.enabled = 1;
    // A negative mean stands for "no value yet" and is printed as a dash.
    g_audio_stats.ring_mean_ms = -1.0f;
}

void audio_stats_set_log_to_console(bool on) { g_audio_stats.log_to_console = on ? 1 : 0; }

void audio_stats_tick(uint64_t now_ms) {
    GBAudioStats& s = g_audio_stats;
    if (!s.enabled) return;
    // A start of 0 means no window is open. The first tick only opens one, and counts made before
    // it stay in that window.
    if (s.window_start_ms == 0) {
        s.window_start_ms = now_ms;
        return;
    }
    if (now_ms - s.window_start_ms < 1000) return;
    // Divides by the real window length, which can exceed a second: 44800 samples in 1016 ms give
    // about 44094 Hz.
    s.rate_hz = static_cast<float>(s.generated) * 1000.0f / static_cast<float>(now_ms - s.window_start_ms);
    s.last_generated = s.generated;
    s.last_queued = s.queued;
    s.last_dropped = s.dropped;
    // Has to come before the counters are cleared, because the print reads underruns directly.
    if (s.log_to_console) audio_stats_print();
    s.generated = 0;
    s.queued = 0;
    s.dropped = 0;
    s.underruns = 0;
    s.window_start_ms = now_ms;
}

void audio_stats_print() {
    const GBAudioStats& s = g_audio_stats;
    std::printf("[AUDIO] Rate: %.0f Hz (expected: 44100) | Generated: %u | Queued: %u | Dropped: %u | "
                "Buffer: %u/%u samples (%.1f ms) | Underruns: %u | Pace: %+.2f%% (ring mean ",
                static_cast<double>(s.rate_hz), s.last_generated, s.last_queued, s.last_dropped, s.buffer_level,
                s.buffer_capacity, static_cast<double>(s.buffer_ms), s.underruns, static_cast<double>(s.pace_percent));
    if (s.ring_mean_ms < 0.0f)
        std::printf("-)\n");
    else
        std::printf("%.1f ms)\n", static_cast<double>(s.ring_mean_ms));
    if (s.last_dropped > 0) {
        // +1 keeps a window with drops but nothing generated printable (100.0 % for one drop).
        double percent = static_cast<double>(s.last_dropped) * 100.0 / (static_cast<double>(s.last_generated) + 1.0);
        std::printf("[AUDIO] WARNING: %.1f%% samples dropped!\n", percent);
    }
    if (s.buffer_ms < 10.0f) {
        std::printf("[AUDIO] WARNING: Low buffer (%.1f ms) - risk of underrun!\n", static_cast<double>(s.buffer_ms));
    }
}

void audio_stats_update_buffer(uint32_t level, uint32_t capacity, uint32_t device_rate) {
    GBAudioStats& s = g_audio_stats;
    s.buffer_level = level;
    s.buffer_capacity = capacity;
    s.device_rate = device_rate;
    // With a rate of 0 the previous buffer_ms stays, which avoids a division by zero. 2205 samples
    // at 44100 Hz are 50 ms.
    if (device_rate != 0) s.buffer_ms = static_cast<float>(level) * 1000.0f / static_cast<float>(device_rate);
    if (level > s.buffer_max) s.buffer_max = level;
}

void audio_stats_update_pacing(float pace_percent, float ring_mean_ms) {
    g_audio_stats.pace_percent = pace_percent;
    g_audio_stats.ring_mean_ms = ring_mean_ms;
}

// Returns the shared static buffer, so the next call overwrites the text. The first matching
// status wins: drops, then underruns, then a buffer under 15 ms.
const char* audio_stats_get_summary() {
    const GBAudioStats& s = g_audio_stats;
    const char* status = "OK";
    if (s.last_dropped > 0) {
        status = "DROPS!";
    } else if (s.underruns > 0) {
        status = "XRUN";
    } else if (s.buffer_ms < 15.0f) {
        status = "LOW BUF";
    }
    double drop_rate = s.last_generated == 0
                           ? 0.0
                           : static_cast<double>(s.last_dropped) * 100.0 / static_cast<double>(s.last_generated);
    std::snprintf(g_stats_buffer, sizeof g_stats_buffer,
                  "Audio: %.0f Hz | Buf: %.0f ms | Fill: %u/%u | %s\nDropped: %llu | Underruns: %llu | "
                  "Drop Rate: %.2f%%",
                  static_cast<double>(s.rate_hz), static_cast<double>(s.buffer_ms), s.buffer_level, s.buffer_capacity,
                  status, static_cast<unsigned long long>(s.total_dropped),
                  static_cast<unsigned long long>(s.total_underruns), drop_rate);
    return g_stats_buffer;
}
