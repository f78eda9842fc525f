// Process-wide debug aids of the sound unit: a raw capture of the produced samples ("debug_audio.raw") and a
// text trace of register writes, channel states and per-second output figures ("debug_audio_trace.log").
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu_internal.h"
#include "os/files.h"

// Two independent switches, capture and trace, share one state block and one reset. For each
// sample, the finished left/right pair is buffered for the raw file while the trace tallies
// figures and writes a summary after every 44,100 samples; register writes and channel states go
// to the trace as they are reported. Both files open lazily, at the first frame or line that needs
// them. Changing either switch resets the counters and closes both files before the new setting
// takes effect, then updates the combined flag below.
bool g_audio_debug_any = false;

namespace {

constexpr int32_t kCaptureDefaultLimit = 441000;  // 10 seconds of frames
// At two 16-bit values per frame, a full buffer is 8,192 bytes, written about every 46 ms of
// sound.
constexpr size_t kCaptureBufferFrames = 2048;

struct AudioDebugState {
    bool capture_on = false;
    bool trace_on = false;
    int32_t capture_limit = kCaptureDefaultLimit;  // frames
    int16_t capture_buffer[kCaptureBufferFrames * 2] = {};
    size_t capture_fill = 0;  // frames
    // Counts buffered frames as well as written ones, so the limit holds without waiting for a
    // flush.
    int32_t captured = 0;     // frames
    FILE* capture_file = nullptr;
    FILE* trace_file = nullptr;
    // Trace figures since the last debug reset.
    unsigned long long total_samples = 0;
    bool first_nonzero_logged = false;
    // The window fields cover the current second only and are cleared after each summary line,
    // whereas total_samples runs on.
    uint32_t window_samples = 0;
    uint32_t window_nonzero = 0;
    uint32_t window_channel_nonzero[4] = {};
    int32_t window_peak = 0;
};

AudioDebugState g_debug;

// The debug files are fixed names in the working directory: they are opened without following a symbolic
// link, so a link planted under either name cannot redirect the write elsewhere.
FILE* open_debug_file(const char* name) { return dova_os_create_file_nofollow(name); }

// Must run after every change to either switch: callers that test only the combined flag would
// otherwise miss the change.
void refresh_any() { g_audio_debug_any = g_debug.capture_on || g_debug.trace_on; }

uint32_t context_cycles(const GBContext* ctx) { return ctx ? ctx->cycles : 0; }

// The attribute lets the compiler check arguments against the format, as it does for printf. If
// the file cannot be opened the line is dropped, and the next line tries again.
__attribute__((format(printf, 1, 2))) void trace_line(const char* format, ...) {
    if (!g_debug.trace_file) g_debug.trace_file = open_debug_file("debug_audio_trace.log");
    if (!g_debug.trace_file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_debug.trace_file, format, args);
    va_end(args);
    // Flushed per line so that the lines already traced survive if the process crashes.
    std::fflush(g_debug.trace_file);
}

const char* register_trace_name(uint16_t address) {
    // Indexed by address minus 0xFF10. The entries at 5 and 15 hold the places of 0xFF15 and
    // 0xFF1F, which keeps later names aligned: 0xFF16 gives index 6, NR21.
    static const char* const kNames[] = {"NR10", "NR11", "NR12", "NR13", "NR14", "WAVE", "NR21", "NR22",
                                         "NR23", "NR24", "NR30", "NR31", "NR32", "NR33", "NR34", "WAVE",
                                         "NR41", "NR42", "NR43", "NR44", "NR50", "NR51", "NR52"};
    if (address >= 0xFF10 && address <= 0xFF26) return kNames[address - 0xFF10];
    return "WAVE";
}

// Writes the frames held so far, full buffer or not, and empties it. With nothing buffered it does
// nothing, so repeated calls are harmless.
void capture_flush() {
    if (g_debug.capture_file && g_debug.capture_fill) {
        std::fwrite(g_debug.capture_buffer, sizeof(int16_t) * 2, g_debug.capture_fill, g_debug.capture_file);
    }
    g_debug.capture_fill = 0;
}

void capture_sample(int16_t left, int16_t right) {
    // Once the limit is reached, captured stays there, so this test also keeps later samples from
    // reopening the finished file.
    if (g_debug.captured >= g_debug.capture_limit) return;
    if (!g_debug.capture_file) g_debug.capture_file = open_debug_file("debug_audio.raw");
    if (!g_debug.capture_file) return;  // tried again at the next sample
    // Frames are stored interleaved, left then right, in the machine's own byte order; the file
    // has no header.
    g_debug.capture_buffer[g_debug.capture_fill * 2] = left;
    g_debug.capture_buffer[g_debug.capture_fill * 2 + 1] = right;
    ++g_debug.capture_fill;
    ++g_debug.captured;
    if (g_debug.capture_fill == kCaptureBufferFrames) capture_flush();
    if (g_debug.captured == g_debug.capture_limit) {
        // Writes the partly filled last buffer. With the default limit, 441,000 frames are 215
        // full buffers plus 680 frames left for this call.
        capture_flush();
        std::printf("[AUDIO] Debug capture complete. Wrote %d samples to debug_audio.raw\n", g_debug.captured);
        std::fflush(stdout);
        std::fclose(g_debug.capture_file);
        g_debug.capture_file = nullptr;
    }
}

void trace_sample(const GBContext* ctx, const GBAudioState* apu, const int32_t values[4]) {
    ++g_debug.total_samples;
    ++g_debug.window_samples;
    // Judged on the high-pass filter outputs, while the per-channel counts below use the raw
    // channel values, so a channel can count as active while the mix is silent.
    bool nonzero = apu->hpf_out_left != 0 || apu->hpf_out_right != 0;
    if (nonzero) ++g_debug.window_nonzero;
    for (int ch = 0; ch < 4; ++ch) {
        if (values[ch] != 0) ++g_debug.window_channel_nonzero[ch];
    }
    // Widened to 32 bits before the absolute value, so -32768 gives 32768.
    int32_t peak = std::max(std::abs(int32_t{apu->last_left}), std::abs(int32_t{apu->last_right}));
    if (peak > g_debug.window_peak) g_debug.window_peak = peak;
    if (nonzero && !g_debug.first_nonzero_logged) {
        // Set before logging, so the line appears once per reset even if the trace file cannot be
        // opened.
        g_debug.first_nonzero_logged = true;
        trace_line("[FIRST-NONZERO] sample=%llu time_ms=%.2f cyc=%u left=%d right=%d ch=[%d,%d,%d,%d]\n",
                   g_debug.total_samples, static_cast<double>(g_debug.total_samples) * 1000.0 / kAudioSampleRate,
                   context_cycles(ctx), apu->last_left, apu->last_right, values[0], values[1], values[2], values[3]);
        audio_debug_log_state(ctx, apu, "first-nonzero");
    }
    // Both counters start from zero together at a reset, so the total is a whole multiple of
    // 44,100 here: 88,200 samples print as second 2.
    if (g_debug.window_samples >= kAudioSampleRate) {
        trace_line("[SECOND %llu] cyc=%u nonzero=%u/%u peak=%d ch1=%u ch2=%u ch3=%u ch4=%u\n",
                   g_debug.total_samples / kAudioSampleRate, context_cycles(ctx), g_debug.window_nonzero,
                   g_debug.window_samples, g_debug.window_peak, g_debug.window_channel_nonzero[0],
                   g_debug.window_channel_nonzero[1], g_debug.window_channel_nonzero[2],
                   g_debug.window_channel_nonzero[3]);
        audio_debug_log_state(ctx, apu, "second-summary");
        g_debug.window_samples = 0;
        g_debug.window_nonzero = 0;
        std::memset(g_debug.window_channel_nonzero, 0, sizeof g_debug.window_channel_nonzero);
        g_debug.window_peak = 0;
    }
}

}  // namespace

bool gb_audio_debug_trace_on() { return g_debug.trace_on; }

void audio_debug_on_sample(const GBContext* ctx, const GBAudioState* apu, const int32_t values[4]) {
    // The trace reads the channel values and filter state; the capture needs only the final pair.
    if (g_debug.trace_on) trace_sample(ctx, apu, values);
    if (g_debug.capture_on) capture_sample(apu->last_left, apu->last_right);
}

void audio_debug_capture(int16_t left, int16_t right) {
    if (g_debug.capture_on) capture_sample(left, right);
}

void audio_debug_log_write(const GBContext* ctx, uint16_t address, uint8_t value) {
    if (!g_debug.trace_on) return;
    trace_line("[WRITE] cyc=%u addr=%04X %s <= %02X\n", context_cycles(ctx), address, register_trace_name(address),
               value);
}

// Frequencies are printed as raw 11-bit register values, not hertz: low 0x06 with high 0x87 gives
// 0x706, or 1798. Duty is the top two bits, so 0x80 prints 2. A null context prints cycle 0, but a
// null sound state prints nothing.
void audio_debug_log_state(const GBContext* ctx, const GBAudioState* apu, const char* reason) {
    if (!g_debug.trace_on || !apu) return;
    trace_line("[STATE] cyc=%u reason=%s nr50=%02X nr51=%02X nr52=%02X"
               " | ch1 en=%d len=%d vol=%d duty=%d freq=%u pos=%d"
               " | ch2 en=%d len=%d vol=%d duty=%d freq=%u pos=%d"
               " | ch3 en=%d len=%d level=%u freq=%u pos=%d"
               " | ch4 en=%d len=%d vol=%d poly=%02X lfsr=%04X\n",
               context_cycles(ctx), reason ? reason : "-", apu->nr50, apu->nr51, apu->nr52,
               // channel 1
               apu->ch1_enabled, apu->ch1_length, apu->ch1_volume, apu->nr11 >> 6,
               audio_channel_frequency(apu->nr13, apu->nr14), static_cast<int>(apu->ch1_duty_pos),
               // channel 2
               apu->ch2_enabled, apu->ch2_length, apu->ch2_volume, apu->nr21 >> 6,
               audio_channel_frequency(apu->nr23, apu->nr24), static_cast<int>(apu->ch2_duty_pos),
               // channel 3
               apu->ch3_enabled, apu->ch3_length, static_cast<unsigned>((apu->nr32 >> 5) & 3),
               audio_channel_frequency(apu->nr33, apu->nr34), apu->ch3_position,
               // channel 4
               apu->ch4_enabled, apu->ch4_length, apu->ch4_volume, apu->nr43, apu->ch4_lfsr);
}

// Leaves the switches and the capture limit alone. The flush must come before the close, or the
// buffered tail would have no file to go to.
void audio_debug_capture_reset() {
    capture_flush();
    if (g_debug.capture_file) {
        std::fclose(g_debug.capture_file);
        g_debug.capture_file = nullptr;
    }
    g_debug.captured = 0;
    g_debug.total_samples = 0;
    g_debug.first_nonzero_logged = false;
    g_debug.window_samples = 0;
    g_debug.window_nonzero = 0;
    std::memset(g_debug.window_channel_nonzero, 0, sizeof g_debug.window_channel_nonzero);
    g_debug.window_peak = 0;
    if (g_debug.trace_file) {
        std::fclose(g_debug.trace_file);
        g_debug.trace_file = nullptr;
    }
}

void gb_audio_set_debug(bool on) {
    // Setting the current value again does nothing, so a running capture is not restarted.
    if (on != g_debug.capture_on) {
        audio_debug_capture_reset();
        g_debug.capture_on = on;
        refresh_any();
        if (on) {
            std::printf("[AUDIO] Debug audio capture enabled\n");
            std::fflush(stdout);
        }
    }
}

void gb_audio_set_debug_trace(bool on) {
    if (on != g_debug.trace_on) {
        // Also ends the current capture file and restarts its frame count, since the reset covers
        // both aids.
        audio_debug_capture_reset();
        g_debug.trace_on = on;
        refresh_any();
        if (on) {
            std::printf("[AUDIO] Debug audio trace enabled\n");
            std::fflush(stdout);
        }
    }
}

// Zero restores the default. The limit is read at every sample, so a change also applies to a
// capture under way.
void gb_audio_set_debug_capture_seconds(uint32_t seconds) {
    if (seconds == 0) {
        g_debug.capture_limit = kCaptureDefaultLimit;
    } else if (seconds < 48696) {
        g_debug.capture_limit = static_cast<int32_t>(seconds * kAudioSampleRate);
    } else {
        g_debug.capture_limit = INT32_MAX;
    }
}
