// Sound channels, frame sequencer and mixer. The unit advances in batches: channel timers move arithmetically,
// a heard channel only to where its value can change, and the samples in between only run the filter.
#include <algorithm>
#include <bit>
#include <type_traits>

#include "apu/apu_internal.h"
#include "apu/audio_stats.h"
#include "core/gb_core.h"

const uint8_t DUTY_CYCLES[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
const uint8_t NOISE_DIVISORS[8] = {8, 16, 32, 48, 64, 80, 96, 112};

namespace {

// A DAC is on while NRx2 bits 3-7 are not all zero.
bool dac_on(uint8_t nrx2) { return (nrx2 & 0xF8) != 0; }

// Steps of a counter with the given period over the cycles accumulated in `timer`; the timer keeps the rest. A
// chunk reaches one sample point, so most periods step at most once in it: no division for those.
uint32_t timer_steps(uint32_t* timer, uint32_t chunk, uint32_t period) {
    uint32_t t = *timer + chunk;
    if (t < period) {
        *timer = t;
        return 0;
    }
    t -= period;
    if (t < period) {
        *timer = t;
        return 1;
    }
    const uint32_t steps = t / period;
    *timer = t - steps * period;
    return steps + 1;
}

void step_noise(GBAudioState* apu, uint32_t steps) {
    uint32_t lfsr = apu->ch4_lfsr;
    if (apu->nr43 & 0x08) {
        for (uint32_t i = 0; i < steps; ++i) {
            uint32_t x = (lfsr ^ (lfsr >> 1)) & 1;
            lfsr = (lfsr >> 1) | (x << 14);
            lfsr = (lfsr & ~0x40u) | (x << 6);
        }
    } else {
        // Up to 14 steps at once: the bits they shift in are made from bits 0-14 of the register as it was.
        while (steps != 0) {
            const uint32_t k = std::min<uint32_t>(steps, 14);
            const uint32_t x = (lfsr ^ (lfsr >> 1)) & ((1u << k) - 1);
            lfsr = (lfsr >> k) | (x << (15 - k));
            steps -= k;
        }
    }
    apu->ch4_lfsr = static_cast<uint16_t>(lfsr);
}

// What one audio_advance call holds fixed: no register write, trigger or frame-sequencer step falls inside it,
// so each channel's period, amplitude and place in the mix are worked out once for all of its samples.
struct Span {
    uint32_t period[4];    // cycles per step of an enabled channel; 0: the channel does not step
    int32_t amplitude[4];  // squares and noise: the volume while enabled with the DAC on, else 0
    uint32_t wave_shift;   // the wave channel's output level as a shift; 4: it gives 0
    int32_t left[4];       // per channel: its NR51 bit x (NR50's volume + 1) x 64
    int32_t right[4];
    const uint8_t* duty[2];
    uint32_t duty_bits[2];  // the same pattern as bits, step 0 in bit 0
};

Span span_of(const GBAudioState* apu) {
    Span span{};
    auto square = [&](int i, uint8_t enabled, uint8_t nrx1, uint8_t nrx2, uint8_t low, uint8_t high, int32_t volume) {
        if (enabled) span.period[i] = (2048 - audio_channel_frequency(low, high)) * 4;
        span.amplitude[i] = enabled && dac_on(nrx2) ? volume : 0;
        span.duty[i] = DUTY_CYCLES[nrx1 >> 6];
        static constexpr uint32_t kDutyBits[4] = {0x80, 0x81, 0xE1, 0x7E};
        span.duty_bits[i] = kDutyBits[nrx1 >> 6];
    };
    square(0, apu->ch1_enabled, apu->nr11, apu->nr12, apu->nr13, apu->nr14, apu->ch1_volume);
    square(1, apu->ch2_enabled, apu->nr21, apu->nr22, apu->nr23, apu->nr24, apu->ch2_volume);
    if (apu->ch3_enabled) span.period[2] = (2048 - audio_channel_frequency(apu->nr33, apu->nr34)) * 2;
    // Level 0 (muted) holds the DAC at its midpoint, 8 - 8 = 0, like a channel that is off.
    static constexpr uint32_t kWaveShift[4] = {4, 0, 1, 2};
    span.wave_shift = apu->ch3_enabled && (apu->nr30 & 0x80) ? kWaveShift[(apu->nr32 >> 5) & 3] : 4;
    if (apu->ch4_enabled) {
        span.period[3] = std::max<uint32_t>(8, static_cast<uint32_t>(NOISE_DIVISORS[apu->nr43 & 7])
                                                   << (apu->nr43 >> 4));
    }
    span.amplitude[3] = apu->ch4_enabled && dac_on(apu->nr42) ? apu->ch4_volume : 0;
    const int32_t left_volume = (((apu->nr50 >> 4) & 7) + 1) * 64;
    const int32_t right_volume = ((apu->nr50 & 7) + 1) * 64;
    for (int ch = 0; ch < 4; ++ch) {
        span.left[ch] = (apu->nr51 & (0x10 << ch)) ? left_volume : 0;
        span.right[ch] = (apu->nr51 & (0x01 << ch)) ? right_volume : 0;
    }
    return span;
}

// One channel's timer and position over `chunk` cycles (a channel that does not step is left alone).
[[gnu::always_inline]] inline void advance_channel(GBAudioState* apu, const Span& span, int ch, uint32_t chunk) {
    if (!span.period[ch]) return;
    switch (ch) {
        case 0:
            apu->ch1_duty_pos = (apu->ch1_duty_pos + timer_steps(&apu->ch1_freq_timer, chunk, span.period[0])) & 7;
            break;
        case 1:
            apu->ch2_duty_pos = (apu->ch2_duty_pos + timer_steps(&apu->ch2_freq_timer, chunk, span.period[1])) & 7;
            break;
        case 2: {
            uint32_t steps = timer_steps(&apu->ch3_freq_timer, chunk, span.period[2]);
            apu->ch3_position = static_cast<int32_t>((static_cast<uint32_t>(apu->ch3_position) + steps) & 31);
            break;
        }
        default:
            if (uint32_t steps = timer_steps(&apu->ch4_freq_timer, chunk, span.period[3])) step_noise(apu, steps);
            break;
    }
}

void advance_channels(GBAudioState* apu, const Span& span, uint32_t chunk) {
    for (int ch = 0; ch < 4; ++ch) advance_channel(apu, span, ch, chunk);
}

// High-pass filter against the DAC's DC offset: out = in - previous in + previous out x 255 / 256, the last
// term rounded toward zero so that a constant input decays to 0 from either sign (rounding toward minus
// infinity would hold a negative output between -255 and -1 for ever, a standing offset that clicks later).
int32_t high_pass(int32_t in, int32_t* prev_in, int32_t* prev_out) {
    int64_t out = static_cast<int64_t>(in) - *prev_in + (static_cast<int64_t>(*prev_out) * 255) / 256;
    *prev_in = in;
    *prev_out = static_cast<int32_t>(out);
    return *prev_out;
}

int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// A channel's value as audio_channel_values gives it, from the span's fixed parts and the channel's current step.
[[gnu::always_inline]] inline int32_t span_value(const GBAudioState* apu, const Span& span, int ch) {
    switch (ch) {
        case 0: return span.duty[0][apu->ch1_duty_pos & 7] ? span.amplitude[0] : -span.amplitude[0];
        case 1: return span.duty[1][apu->ch2_duty_pos & 7] ? span.amplitude[1] : -span.amplitude[1];
        case 2: return span.wave_shift == 4 ? 0 : static_cast<int32_t>(audio_wave_sample(apu) >> span.wave_shift) - 8;
        default: return (apu->ch4_lfsr & 1) ? -span.amplitude[3] : span.amplitude[3];
    }
}

void span_values(const GBAudioState* apu, const Span& span, int32_t values[4]) {
    for (int ch = 0; ch < 4; ++ch) values[ch] = span_value(apu, span, ch);
}

void produce_sample(GBContext* ctx, GBAudioState* apu, const Span& span) {
    if (g_audio_stats.enabled) {
        ++g_audio_stats.generated;
        ++g_audio_stats.total_generated;
    }
    int32_t values[4];
    span_values(apu, span, values);
    int32_t left = 0;
    int32_t right = 0;
    for (int ch = 0; ch < 4; ++ch) {
        left += values[ch] * span.left[ch];
        right += values[ch] * span.right[ch];
    }
    apu->last_left = clamp16(high_pass(left, &apu->hpf_in_left, &apu->hpf_out_left));
    apu->last_right = clamp16(high_pass(right, &apu->hpf_in_right, &apu->hpf_out_right));
    if (g_audio_debug_any) audio_debug_on_sample(ctx, apu, values);
    gb_audio_callback(ctx, apu->last_left, apu->last_right);
}

// The sweep unit's next frequency from the shadow register.
uint32_t sweep_next(const GBAudioState* apu, uint32_t shadow) {
    uint32_t delta = shadow >> (apu->nr10 & 7);
    return (apu->nr10 & 0x08) ? shadow - delta : shadow + delta;
}

// A frequency past the 11 bits of NR13/NR14 stops channel 1.
bool sweep_overflows(uint32_t frequency) { return frequency > 0x7FF; }

void clock_lengths(GBAudioState* apu) {
    auto clock = [](uint8_t length_enable, int32_t* length, uint8_t* enabled) {
        if (length_enable && *length > 0 && --*length == 0) *enabled = 0;
    };
    clock(apu->ch1_length_enable, &apu->ch1_length, &apu->ch1_enabled);
    clock(apu->ch2_length_enable, &apu->ch2_length, &apu->ch2_enabled);
    clock(apu->ch3_length_enable, &apu->ch3_length, &apu->ch3_enabled);
    clock(apu->ch4_length_enable, &apu->ch4_length, &apu->ch4_enabled);
}

void clock_sweep(GBAudioState* apu) {
    if (!apu->ch1_sweep_enabled || !apu->ch1_enabled) return;
    if (--apu->ch1_sweep_timer > 0) return;
    uint32_t period = (apu->nr10 >> 4) & 7;
    apu->ch1_sweep_timer = period ? static_cast<int32_t>(period) : 8;
    if (period == 0) return;
    // The overflow check runs even with shift 0 (the sum is then twice the shadow); only the write-back
    // needs a non-zero shift.
    uint32_t next = sweep_next(apu, apu->ch1_sweep_shadow);
    if (sweep_overflows(next)) {
        apu->ch1_enabled = 0;
        return;
    }
    if ((apu->nr10 & 7) == 0) return;
    apu->ch1_sweep_shadow = static_cast<uint16_t>(next);
    apu->nr13 = static_cast<uint8_t>(next & 0xFF);
    apu->nr14 = static_cast<uint8_t>((apu->nr14 & ~7) | (next >> 8));
    // The hardware checks the following step for overflow as well, without storing it.
    if (sweep_overflows(sweep_next(apu, next))) apu->ch1_enabled = 0;
}

}  // namespace

void audio_channel_values(const GBAudioState* apu, int32_t values[4]) {
    auto square = [](uint8_t enabled, uint8_t nrx1, uint8_t nrx2, uint32_t pos, int32_t volume) -> int32_t {
        if (!enabled || !dac_on(nrx2)) return 0;
        return DUTY_CYCLES[nrx1 >> 6][pos & 7] ? volume : -volume;
    };
    values[0] = square(apu->ch1_enabled, apu->nr11, apu->nr12, apu->ch1_duty_pos, apu->ch1_volume);
    values[1] = square(apu->ch2_enabled, apu->nr21, apu->nr22, apu->ch2_duty_pos, apu->ch2_volume);
    values[2] = 0;
    if (apu->ch3_enabled && (apu->nr30 & 0x80)) {
        int32_t n = audio_wave_sample(apu);
        switch ((apu->nr32 >> 5) & 3) {
            case 0: n = 8; break;  // muted: the DAC still sits at its midpoint, so the filter sees no step
            case 1: break;
            case 2: n >>= 1; break;
            default: n >>= 2; break;
        }
        values[2] = n - 8;
    }
    values[3] = 0;
    if (apu->ch4_enabled && dac_on(apu->nr42)) values[3] = (apu->ch4_lfsr & 1) ? -apu->ch4_volume : apu->ch4_volume;
}

void step_envelope(int32_t* timer, int32_t* volume, uint8_t nrx2) {
    if (*timer <= 0) return;
    if (--*timer != 0) return;
    uint8_t period = nrx2 & 7;
    if (period == 0) {
        *timer = 8;
        return;
    }
    *timer = period;
    if (nrx2 & 0x08) {
        if (*volume < 15) ++*volume;
    } else if (*volume > 0) {
        --*volume;
    }
}

void audio_clock_frame_sequencer(GBAudioState* apu) {
    apu->frame_seq_step = (apu->frame_seq_step + 1) & 7;
    uint32_t step = apu->frame_seq_step;
    if ((step & 1) == 0) clock_lengths(apu);
    if (step == 2 || step == 6) clock_sweep(apu);
    if (step == 7) {
        if (apu->ch1_enabled) step_envelope(&apu->ch1_envelope_timer, &apu->ch1_volume, apu->nr12);
        if (apu->ch2_enabled) step_envelope(&apu->ch2_envelope_timer, &apu->ch2_volume, apu->nr22);
        if (apu->ch4_enabled) step_envelope(&apu->ch4_envelope_timer, &apu->ch4_volume, apu->nr42);
    }
}

void audio_trigger_channel(GBAudioState* apu, int channel) {
    auto envelope_start = [](uint8_t nrx2, int32_t* volume, int32_t* timer) {
        *volume = nrx2 >> 4;
        *timer = (nrx2 & 7) ? (nrx2 & 7) : 8;
    };
    switch (channel) {
        case 1: {
            apu->ch1_enabled = apu->nr12 > 7;
            if (apu->ch1_length == 0) apu->ch1_length = 64;
            apu->ch1_freq_timer = 0;
            apu->ch1_duty_pos = 0;
            envelope_start(apu->nr12, &apu->ch1_volume, &apu->ch1_envelope_timer);
            apu->ch1_sweep_shadow = static_cast<uint16_t>(audio_channel_frequency(apu->nr13, apu->nr14));
            uint32_t period = (apu->nr10 >> 4) & 7;
            uint32_t shift = apu->nr10 & 7;
            apu->ch1_sweep_timer = period ? static_cast<int32_t>(period) : 8;
            apu->ch1_sweep_enabled = (period != 0 || shift != 0) ? 1 : 0;
            if (shift != 0 && sweep_overflows(sweep_next(apu, apu->ch1_sweep_shadow))) apu->ch1_enabled = 0;
            break;
        }
        case 2:
            apu->ch2_enabled = apu->nr22 > 7;
            if (apu->ch2_length == 0) apu->ch2_length = 64;
            apu->ch2_freq_timer = 0;
            apu->ch2_duty_pos = 0;
            envelope_start(apu->nr22, &apu->ch2_volume, &apu->ch2_envelope_timer);
            break;
        case 3:
            apu->ch3_enabled = (apu->nr30 & 0x80) ? 1 : 0;
            if (apu->ch3_length == 0) apu->ch3_length = 256;
            apu->ch3_position = 0;
            apu->ch3_freq_timer = 0;
            break;
        case 4:
            apu->ch4_enabled = apu->nr42 > 7;
            if (apu->ch4_length == 0) apu->ch4_length = 64;
            apu->ch4_freq_timer = 0;
            envelope_start(apu->nr42, &apu->ch4_volume, &apu->ch4_envelope_timer);
            apu->ch4_lfsr = 0x7FFF;
            break;
        default: break;
    }
}

uint32_t gb_audio_cycles_until_sample(const GBAudioState* apu) {
    // Samples keep falling due while the unit is powered off (the output stays at the filtered silence),
    // so the audio output, and the frame pacing that waits on it, never starve.
    if (!apu) return 0xFFFFFFFFu;
    return std::max<uint32_t>(1, (kAudioPhaseWrap + kAudioSampleRate - 1 - apu->sample_phase) / kAudioSampleRate);
}

namespace {

// The plain loop, one sample at a time with the whole unit up to date at each: the debug trace logs the unit's
// state at its samples.
void advance_traced(GBContext* ctx, GBAudioState* apu, const Span& span, uint32_t cycles) {
    while (cycles != 0) {
        uint32_t chunk = std::min(cycles, gb_audio_cycles_until_sample(apu));
        advance_channels(apu, span, chunk);
        cycles -= chunk;
        apu->cycle_count += chunk;
        apu->sample_phase += chunk * kAudioSampleRate;
        if (apu->sample_phase < kAudioPhaseWrap) continue;
        apu->sample_phase -= kAudioPhaseWrap;
        produce_sample(ctx, apu, span);
    }
}

// Whether a channel's value can reach either output over the span.
bool heard(const Span& span, int ch) {
    if ((span.left[ch] | span.right[ch]) == 0) return false;
    return ch == 2 ? span.wave_shift != 4 : span.amplitude[ch] != 0;
}

// Samples made in one go are handed out in bursts of this many pairs, in their order.
constexpr uint32_t kBurstPairs = 128;

void hand_out(GBContext* ctx, const int16_t* pairs, uint32_t count) {
    if (g_audio_stats.enabled) {
        g_audio_stats.generated += count;
        g_audio_stats.total_generated += count;
    }
    auto* const sink = ctx ? ctx->callbacks.audio_sample : nullptr;
    if (!g_audio_debug_any) {
        if (sink) {
            for (uint32_t i = 0; i < count; ++i) sink(ctx, pairs[2 * i], pairs[2 * i + 1]);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        audio_debug_capture(pairs[2 * i], pairs[2 * i + 1]);
        if (sink) sink(ctx, pairs[2 * i], pairs[2 * i + 1]);
    }
}

// The filter over `count` samples whose input stays (left, right), each output pair given to `emit` in order
// (high_pass sample by sample). From the second sample on each input equals the previous one and only the decay
// runs, which never grows an output: one within the int16 range needs no clamping, and outputs of 0 give zeros.
template <class Emit>
[[gnu::always_inline]] inline void filter_held(GBAudioState* apu, int32_t left, int32_t right, uint32_t count,
                                               Emit emit) {
    emit(clamp16(high_pass(left, &apu->hpf_in_left, &apu->hpf_out_left)),
         clamp16(high_pass(right, &apu->hpf_in_right, &apu->hpf_out_right)));
    int32_t l = apu->hpf_out_left;
    int32_t r = apu->hpf_out_right;
    uint32_t i = 1;
    if ((l | r) == 0) {
        for (; i < count; ++i) emit(0, 0);
    } else if (l >= -32768 && l <= 32767 && r >= -32768 && r <= 32767) {
        // The decay keeps each output's sign (0 stays 0), so x x 255 / 256 rounded toward zero is x - ceil(x / 256)
        // for a positive x and x - floor(x / 256) otherwise: one bias per side for the whole run.
        const int32_t bias_left = l > 0 ? 255 : 0;
        const int32_t bias_right = r > 0 ? 255 : 0;
        for (; i < count; ++i) {
            l -= (l + bias_left) >> 8;
            r -= (r + bias_right) >> 8;
            emit(static_cast<int16_t>(l), static_cast<int16_t>(r));
        }
    } else {
        for (; i < count; ++i) {
            l = static_cast<int32_t>(static_cast<int64_t>(l) * 255 / 256);
            r = static_cast<int32_t>(static_cast<int64_t>(r) * 255 / 256);
            emit(clamp16(l), clamp16(r));
        }
    }
    apu->hpf_out_left = l;
    apu->hpf_out_right = r;
}

// Steps of a heard channel from its current position to the first one that can change its value; 0: none can.
// A square changes only where its duty pattern does; the wave where the shifted nibble does; the noise where bit 0
// of its register does, and after k steps (k up to 14, or 6 in 7-bit mode, where bit 6 is replaced at each step)
// bit 0 is bit k of the register as it is now: past those the count ends there and the channel is looked at again.
[[gnu::always_inline]] inline uint32_t steps_to_change(const GBAudioState* apu, const Span& span, int ch) {
    switch (ch) {
        case 0:
        case 1: {
            // The pattern turned so that the current step is bit 0; bit k - 1 of `differs` marks step k as unlike
            // it, and the guard at bit 7 gives 8 (none) when no bit below is set.
            const uint32_t pos = (ch == 0 ? apu->ch1_duty_pos : apu->ch2_duty_pos) & 7;
            const uint32_t bits = span.duty_bits[ch];
            const uint32_t turned = ((bits >> pos) | (bits << (8 - pos))) & 0xFF;
            const uint32_t differs = (turned ^ (0u - (turned & 1))) >> 1;
            const uint32_t k = static_cast<uint32_t>(std::countr_zero(differs | 0x80u)) + 1;
            return k < 8 ? k : 0;
        }
        case 2: {
            const uint32_t pos = static_cast<uint32_t>(apu->ch3_position);
            auto level = [&](uint32_t p) -> uint32_t {
                const uint32_t byte = apu->wave_ram[(p & 31) >> 1];
                return ((p & 1) ? (byte & 0x0F) : (byte >> 4)) >> span.wave_shift;
            };
            const uint32_t now = level(pos);
            for (uint32_t k = 1; k < 32; ++k) {
                if (level(pos + k) != now) return k;
            }
            return 0;
        }
        default: {
            // Bit k - 1 of `differs` marks bit k as unlike bit 0; the guard bit ends the count at the window.
            const uint32_t lfsr = apu->ch4_lfsr;
            const uint32_t window = (apu->nr43 & 0x08) ? 6 : 14;
            const uint32_t differs = (lfsr ^ (0u - (lfsr & 1))) >> 1;
            return static_cast<uint32_t>(std::countr_zero(differs | (1u << (window - 1)))) + 1;
        }
    }
}

}  // namespace

void audio_advance(GBContext* ctx, GBAudioState* apu, uint32_t cycles) {
    const Span span = span_of(apu);
    if (gb_audio_debug_trace_on()) {
        advance_traced(ctx, apu, span, cycles);
        return;
    }
    // A channel nobody hears only moves its position, which comes to the same over the whole call at once as
    // over its samples' chunks; only the heard ones are followed to the samples.
    Span quiet = span;
    int voices[4];
    uint32_t voice_count = 0;
    for (int ch = 0; ch < 4; ++ch) {
        if (heard(span, ch)) {
            quiet.period[ch] = 0;
            voices[voice_count++] = ch;
        }
    }
    advance_channels(apu, quiet, cycles);
    apu->cycle_count += cycles;
    // Sample k of this call (from 1) falls due at the first offset o (in cycles from the call's start) where
    // phase + o x 44,100 reaches k x 0x400000, the point where a chunk of the plain loop ends with a sample.
    const uint64_t phase = apu->sample_phase;
    const auto due_by = [phase](uint64_t offset) {  // samples due at offsets 1 to `offset`
        return static_cast<uint32_t>((phase + offset * kAudioSampleRate) / kAudioPhaseWrap);
    };
    const auto offset_of = [phase](uint32_t k) {
        return static_cast<uint32_t>((uint64_t{k} * kAudioPhaseWrap - phase + kAudioSampleRate - 1) / kAudioSampleRate);
    };
    const auto phase_after = [phase](uint32_t offset, uint32_t samples) {
        return static_cast<uint32_t>(phase + uint64_t{offset} * kAudioSampleRate - uint64_t{samples} * kAudioPhaseWrap);
    };
    const uint32_t total = due_by(cycles);
    // Each heard channel is up to date at offset base[ch] and keeps its value until due[ch], the offset of the
    // first step that can change it: a sample before every due offset takes the held mix through the filter; the
    // first at or past one brings the channels due by then up to its own offset (in one advance, which comes to
    // the same) and takes their new values. Timers and positions come to the same however the cycles are split.
    constexpr uint64_t kNever = ~uint64_t{0};
    uint32_t base[4] = {};
    uint64_t due[4] = {kNever, kNever, kNever, kNever};
    int32_t value[4] = {};
    int32_t mix_left = 0;
    int32_t mix_right = 0;
    uint64_t next = kNever;  // the earliest due offset
    // One body per channel, so that the channel's accessors and tables are fixed where it is compiled.
    auto follow_channel = [&](auto channel, uint32_t at) {
        constexpr int ch = decltype(channel)::value;
        advance_channel(apu, span, ch, at - base[ch]);
        base[ch] = at;
        const int32_t now = span_value(apu, span, ch);
        mix_left += (now - value[ch]) * span.left[ch];
        mix_right += (now - value[ch]) * span.right[ch];
        value[ch] = now;
        const uint32_t steps = steps_to_change(apu, span, ch);
        const uint32_t timer = ch == 0 ? apu->ch1_freq_timer
                               : ch == 1 ? apu->ch2_freq_timer
                               : ch == 2 ? apu->ch3_freq_timer
                                         : apu->ch4_freq_timer;
        due[ch] = steps ? uint64_t{at} + (span.period[ch] - timer) + uint64_t{steps - 1} * span.period[ch] : kNever;
    };
    auto follow = [&](int ch, uint32_t at) {
        switch (ch) {
            case 0: follow_channel(std::integral_constant<int, 0>{}, at); break;
            case 1: follow_channel(std::integral_constant<int, 1>{}, at); break;
            case 2: follow_channel(std::integral_constant<int, 2>{}, at); break;
            default: follow_channel(std::integral_constant<int, 3>{}, at); break;
        }
    };
    for (uint32_t v = 0; v < voice_count; ++v) {
        follow(voices[v], 0);
        next = std::min(next, due[voices[v]]);
    }
    int16_t pairs[2 * kBurstPairs];
    uint32_t count = 0;  // pairs in the buffer
    uint32_t made = 0;   // samples made in this call
    auto hand_out_pairs = [&](uint32_t offset) {
        apu->sample_phase = phase_after(offset, made);
        if (count) {
            apu->last_left = pairs[2 * count - 2];
            apu->last_right = pairs[2 * count - 1];
        }
        hand_out(ctx, pairs, count);
        count = 0;
    };
    auto catch_up = [&]() {  // the heard channels due at the next sample, up to it
        const uint32_t at = offset_of(made + 1);
        next = kNever;
        for (uint32_t v = 0; v < voice_count; ++v) {
            const int ch = voices[v];
            if (due[ch] <= at) follow(ch, at);
            next = std::min(next, due[ch]);
        }
    };
    // Without the debug capture each pair goes to the sink as it is made, in the same order; no callback looks at
    // the unit, whose phase and last pair are set once at the end.
    auto* const sink = ctx ? ctx->callbacks.audio_sample : nullptr;
    if (sink && !g_audio_debug_any) {
        while (made < total) {
            const uint32_t held = next <= cycles ? due_by(next - 1) : total;
            if (held == made) {
                catch_up();
                continue;
            }
            filter_held(apu, mix_left, mix_right, held - made, [&](int16_t l, int16_t r) { sink(ctx, l, r); });
            made = held;
        }
        for (uint32_t v = 0; v < voice_count; ++v) advance_channel(apu, span, voices[v], cycles - base[voices[v]]);
        apu->sample_phase = phase_after(cycles, made);
        if (made) {
            apu->last_left = clamp16(apu->hpf_out_left);
            apu->last_right = clamp16(apu->hpf_out_right);
            if (g_audio_stats.enabled) {
                g_audio_stats.generated += made;
                g_audio_stats.total_generated += made;
            }
        }
        return;
    }
    while (made < total) {
        const uint32_t held = next <= cycles ? due_by(next - 1) : total;
        if (held == made) {
            catch_up();
            continue;
        }
        const uint32_t n = std::min(held - made, kBurstPairs - count);
        int16_t* out = &pairs[2 * count];
        filter_held(apu, mix_left, mix_right, n, [&out](int16_t l, int16_t r) {
            out[0] = l;
            out[1] = r;
            out += 2;
        });
        count += n;
        made += n;
        if (count == kBurstPairs) hand_out_pairs(offset_of(made));
    }
    for (uint32_t v = 0; v < voice_count; ++v) advance_channel(apu, span, voices[v], cycles - base[voices[v]]);
    hand_out_pairs(cycles);
}

void gb_audio_step_timed(GBContext* ctx, uint16_t div_start, uint32_t cycles, uint8_t double_speed,
                         uint8_t remainder) {
    if (!ctx || !ctx->audio || cycles == 0) return;
    GBAudioState* apu = ctx->audio;
    uint32_t carry = remainder & 1;
    // In double speed the unit runs at half the CPU clock: a span of k CPU cycles gives (carry + k) >> 1.
    auto advance_span = [&](uint32_t k) {
        if (!double_speed) {
            audio_advance(ctx, apu, k);
            return;
        }
        uint32_t total = carry + k;
        carry = total & 1;
        audio_advance(ctx, apu, total >> 1);
    };
    if (!audio_powered(apu)) {
        advance_span(cycles);  // no frame sequencer while off; only the silent output runs on
        return;
    }
    // The frame sequencer steps on each falling edge of divider bit 12 (bit 13 in double speed, so it keeps
    // 512 Hz in real time): each time the system counter reaches a multiple of 0x2000 (0x4000).
    uint32_t edge_period = double_speed ? 0x4000 : 0x2000;
    uint32_t counter = div_start;
    uint32_t left = cycles;
    // The cycles between two steps go to the unit in one advance: nothing changes its registers meanwhile, and
    // any split of them comes to the same.
    uint32_t pending = 0;
    while (left != 0) {
        const uint32_t distance = edge_period - (counter & (edge_period - 1));
        if (distance > left) {
            pending += left;
            break;
        }
        pending += distance - 1;
        if (pending != 0) advance_span(pending);
        audio_clock_frame_sequencer(apu);
        pending = 1;  // the edge's own cycle
        counter += distance;
        left -= distance;
    }
    advance_span(pending);
}
