// Audio processing unit: four sound channels, the 512 Hz frame sequencer and the stereo mixer, with the sound
// register interface, the save-state blob and the process-wide debug capture.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "gb_types.h"

// Stored byte for byte inside save-state files: a 192-byte little-endian file record. Counters marked "signed"
// are two's complement. Only ever loaded through gb_audio_load_state, which validates every index first.
struct GBAudioState {
    uint8_t nr10;  // 0: bits 4-6 sweep period, bit 3 direction (1 = down), bits 0-2 shift
    uint8_t nr11;  // bits 6-7 duty, bits 0-5 length load
    uint8_t nr12;  // bits 4-7 initial volume, bit 3 envelope up, bits 0-2 envelope period
    uint8_t nr13;  // frequency low 8 bits
    uint8_t nr14;  // bit 7 trigger, bit 6 length enable, bits 0-2 frequency high
    uint8_t reserved_5[3];
    int32_t ch1_length;  // 8: 0-64
    uint8_t ch1_length_enable;
    uint8_t reserved_13[3];
    int32_t ch1_volume;          // 16: 0-15
    int32_t ch1_envelope_timer;  // frame-sequencer envelope ticks until the next volume step
    uint8_t ch1_enabled;         // 24
    uint8_t reserved_25[3];
    int32_t ch1_sweep_timer;     // 28: sweep ticks until the next sweep step
    uint16_t ch1_sweep_shadow;   // 32: 11-bit shadow frequency
    uint8_t ch1_sweep_enabled;   // sweep period or shift was non-zero at the trigger
    uint8_t reserved_35;
    uint32_t ch1_freq_timer;  // 36: cycles accumulated towards the next duty step
    uint32_t ch1_duty_pos;    // 40: 0-7

    uint8_t nr21, nr22, nr23, nr24;  // 44
    uint32_t reserved_48;
    int32_t ch2_length;  // 52: 0-64
    uint8_t ch2_length_enable;
    uint8_t reserved_57[3];
    int32_t ch2_volume;  // 60
    int32_t ch2_envelope_timer;
    uint8_t ch2_enabled;  // 68
    uint8_t reserved_69[3];
    uint32_t ch2_freq_timer;  // 72
    uint32_t ch2_duty_pos;    // 76: 0-7

    uint8_t nr30, nr31, nr32, nr33, nr34;  // 80: NR30 bit 7 DAC on, NR32 bits 5-6 output level
    uint8_t wave_ram[16];                  // 85: FF30-FF3F, 32 four-bit samples, high nibble first
    uint8_t reserved_101[3];
    int32_t ch3_length;  // 104: 0-256
    uint8_t ch3_length_enable;
    uint8_t ch3_enabled;  // 109
    uint8_t reserved_110[2];
    int32_t ch3_position;     // 112: 0-31
    uint32_t ch3_freq_timer;  // 116

    uint8_t nr41, nr42, nr43, nr44;  // 120: NR43 bits 4-7 shift, bit 3 7-bit mode, bits 0-2 divisor code
    int32_t ch4_length;              // 124: 0-64
    uint8_t ch4_length_enable;
    uint8_t reserved_129[3];
    int32_t ch4_volume;  // 132
    int32_t ch4_envelope_timer;
    uint16_t ch4_lfsr;    // 140: 15-bit noise shift register
    uint8_t ch4_enabled;  // 142
    uint8_t reserved_143;
    uint32_t ch4_freq_timer;  // 144

    uint8_t nr50;  // 148: bits 4-6 left volume, bits 0-2 right volume
    uint8_t nr51;  // bits 4-7 channels 1-4 to the left, bits 0-3 to the right
    uint8_t nr52;  // bit 7 power; bits 0-3 keep their reset value (the live flags are composed on read)
    uint8_t reserved_151;
    uint32_t reserved_152;    // cleared at power-off and power-on
    uint32_t frame_seq_step;  // 156: 0-7, 7 after reset and power-on
    uint32_t cycle_count;     // cycles advanced since the last power change
    uint32_t reserved_164;    // holds 95
    uint32_t sample_phase;    // 168: below 0x400000 between calls; +44,100 per cycle
    int32_t hpf_in_left;      // 172
    int32_t hpf_in_right;
    int32_t hpf_out_left;  // unclamped
    int32_t hpf_out_right;
    int16_t last_left;  // 188
    int16_t last_right;
};
static_assert(std::endian::native == std::endian::little, "GBAudioState is stored as it lies in memory");
static_assert(sizeof(GBAudioState) == 192, "GBAudioState is a 192-byte file record");
static_assert(offsetof(GBAudioState, nr14) == 4);
static_assert(offsetof(GBAudioState, ch1_length) == 8);
static_assert(offsetof(GBAudioState, ch1_length_enable) == 12);
static_assert(offsetof(GBAudioState, ch1_volume) == 16);
static_assert(offsetof(GBAudioState, ch1_envelope_timer) == 20);
static_assert(offsetof(GBAudioState, ch1_enabled) == 24);
static_assert(offsetof(GBAudioState, ch1_sweep_timer) == 28);
static_assert(offsetof(GBAudioState, ch1_sweep_shadow) == 32);
static_assert(offsetof(GBAudioState, ch1_sweep_enabled) == 34);
static_assert(offsetof(GBAudioState, ch1_freq_timer) == 36);
static_assert(offsetof(GBAudioState, ch1_duty_pos) == 40);
static_assert(offsetof(GBAudioState, nr21) == 44);
static_assert(offsetof(GBAudioState, nr24) == 47);
static_assert(offsetof(GBAudioState, ch2_length) == 52);
static_assert(offsetof(GBAudioState, ch2_length_enable) == 56);
static_assert(offsetof(GBAudioState, ch2_volume) == 60);
static_assert(offsetof(GBAudioState, ch2_envelope_timer) == 64);
static_assert(offsetof(GBAudioState, ch2_enabled) == 68);
static_assert(offsetof(GBAudioState, ch2_freq_timer) == 72);
static_assert(offsetof(GBAudioState, ch2_duty_pos) == 76);
static_assert(offsetof(GBAudioState, nr30) == 80);
static_assert(offsetof(GBAudioState, nr34) == 84);
static_assert(offsetof(GBAudioState, wave_ram) == 85);
static_assert(offsetof(GBAudioState, ch3_length) == 104);
static_assert(offsetof(GBAudioState, ch3_length_enable) == 108);
static_assert(offsetof(GBAudioState, ch3_enabled) == 109);
static_assert(offsetof(GBAudioState, ch3_position) == 112);
static_assert(offsetof(GBAudioState, ch3_freq_timer) == 116);
static_assert(offsetof(GBAudioState, nr41) == 120);
static_assert(offsetof(GBAudioState, nr44) == 123);
static_assert(offsetof(GBAudioState, ch4_length) == 124);
static_assert(offsetof(GBAudioState, ch4_length_enable) == 128);
static_assert(offsetof(GBAudioState, ch4_volume) == 132);
static_assert(offsetof(GBAudioState, ch4_envelope_timer) == 136);
static_assert(offsetof(GBAudioState, ch4_lfsr) == 140);
static_assert(offsetof(GBAudioState, ch4_enabled) == 142);
static_assert(offsetof(GBAudioState, ch4_freq_timer) == 144);
static_assert(offsetof(GBAudioState, nr50) == 148);
static_assert(offsetof(GBAudioState, nr51) == 149);
static_assert(offsetof(GBAudioState, nr52) == 150);
static_assert(offsetof(GBAudioState, reserved_152) == 152);
static_assert(offsetof(GBAudioState, frame_seq_step) == 156);
static_assert(offsetof(GBAudioState, cycle_count) == 160);
static_assert(offsetof(GBAudioState, reserved_164) == 164);
static_assert(offsetof(GBAudioState, sample_phase) == 168);
static_assert(offsetof(GBAudioState, hpf_in_left) == 172);
static_assert(offsetof(GBAudioState, hpf_in_right) == 176);
static_assert(offsetof(GBAudioState, hpf_out_left) == 180);
static_assert(offsetof(GBAudioState, hpf_out_right) == 184);
static_assert(offsetof(GBAudioState, last_left) == 188);
static_assert(offsetof(GBAudioState, last_right) == 190);

// Duty waveforms, step 0 first, 1 = high: 12.5 %, 25 %, 50 %, 75 %.
extern const uint8_t DUTY_CYCLES[4][8];
// Noise clock divisors in CPU cycles, by NR43 bits 0-2.
extern const uint8_t NOISE_DIVISORS[8];

// Creation and reset. Without an APU record every entry point below does nothing (reads give 0xFF).
GBAudioState* gb_audio_create();  // zeroed, null when memory runs out
void gb_audio_destroy(GBAudioState* apu);
void gb_audio_reset(GBAudioState* apu);  // post-boot register values

// Time: advance over `cycles` CPU cycles that began with the system counter at `div_start`. In double speed the
// unit receives half of them; `remainder` (bit 0) is the odd CPU cycle carried into the halving.
void gb_audio_step_timed(GBContext* ctx, uint16_t div_start, uint32_t cycles, uint8_t double_speed,
                         uint8_t remainder);
// Unit cycles until the next sample falls due (at least 1); all ones without an APU or while powered off.
uint32_t gb_audio_cycles_until_sample(const GBAudioState* apu);
// A DIV write: clocks the frame sequencer once when the watched divider bit was set before the reset.
void gb_audio_div_reset(GBAudioState* apu, uint16_t div_before, uint8_t double_speed);

// CPU view of FF10-FF3F and the CGB PCM registers FF76/FF77. The bus brings the unit up to date first.
uint8_t gb_audio_read(GBContext* ctx, uint16_t address);
void gb_audio_write(GBContext* ctx, uint16_t address, uint8_t value);
uint8_t gb_audio_read_pcm12(const GBAudioState* apu);
uint8_t gb_audio_read_pcm34(const GBAudioState* apu);
// Last output sample pair (0 without an APU); either destination may be null.
void gb_audio_get_samples(const GBAudioState* apu, int16_t* left, int16_t* right);

// Save-state blob: the whole record, exactly gb_audio_state_size() bytes.
size_t gb_audio_state_size();
bool gb_audio_save_state(const GBAudioState* apu, uint8_t* destination, size_t size);
// Checks that a blob holds a record this unit can run: every table index, counter and timer in range.
bool gb_audio_state_validate(const uint8_t* blob, size_t size);
// Copies only a blob that passes gb_audio_state_validate; otherwise returns false and changes nothing.
bool gb_audio_load_state(GBAudioState* apu, const uint8_t* source, size_t size);

// Process-wide debug aids: a raw capture "debug_audio.raw" (interleaved little-endian int16 stereo, 44,100 Hz)
// and a text trace "debug_audio_trace.log".
void gb_audio_set_debug(bool on);
void gb_audio_set_debug_trace(bool on);
void gb_audio_set_debug_capture_seconds(uint32_t seconds);  // 0 gives 10 seconds
// Whether the text trace is on: its lines carry the cycle count at which each sample was made.
bool gb_audio_debug_trace_on();
void audio_debug_capture_reset();
