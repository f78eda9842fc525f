// Declarations shared by the APU's own files (channels, register interface, debug capture) and its tests.
#pragma once

#include <cstdint>

#include "apu/apu.h"

// 44,100 samples per 4,194,304 unit cycles: the phase gains 44,100 per cycle and a sample falls due at 0x400000.
inline constexpr uint32_t kAudioSampleRate = 44100;
inline constexpr uint32_t kAudioPhaseWrap = 0x400000;

inline bool audio_powered(const GBAudioState* apu) { return (apu->nr52 & 0x80) != 0; }
// 11-bit channel frequency from NRx3 (low) and NRx4 bits 0-2 (high).
inline uint32_t audio_channel_frequency(uint8_t low, uint8_t high) { return (uint32_t{high & 7u} << 8) | low; }
// The 4-bit wave sample under the play position: even positions the high nibble, odd the low.
inline uint8_t audio_wave_sample(const GBAudioState* apu) {
    uint32_t pos = static_cast<uint32_t>(apu->ch3_position) & 31;
    uint8_t byte = apu->wave_ram[pos >> 1];
    return (pos & 1) ? (byte & 0x0F) : (byte >> 4);
}

// Advance over `cycles` unit cycles at 4,194,304 Hz, producing every sample that falls due.
void audio_advance(GBContext* ctx, GBAudioState* apu, uint32_t cycles);
// One frame-sequencer step (length on even steps, sweep on 2 and 6, envelopes on 7).
void audio_clock_frame_sequencer(GBAudioState* apu);
// One envelope tick of a channel.
void step_envelope(int32_t* timer, int32_t* volume, uint8_t nrx2);
// Trigger set-up of channel 1-4 (an NRx4 write with bit 7 set).
void audio_trigger_channel(GBAudioState* apu, int channel);

// Channel output values of the current step, -15..15 (wave -8..7); 0 when the channel or its DAC is off.
void audio_channel_values(const GBAudioState* apu, int32_t values[4]);

// Debug capture and trace (process-wide).
extern bool g_audio_debug_any;  // capture or trace switched on: one test per sample on the hot path
void audio_debug_on_sample(const GBContext* ctx, const GBAudioState* apu, const int32_t values[4]);
// The capture alone, for samples made while the trace is off.
void audio_debug_capture(int16_t left, int16_t right);
void audio_debug_log_write(const GBContext* ctx, uint16_t address, uint8_t value);
void audio_debug_log_state(const GBContext* ctx, const GBAudioState* apu, const char* reason);
