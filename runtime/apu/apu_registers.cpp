// The CPU's view of the sound unit (FF10-FF3F, PCM12/PCM34), creation and reset, the DIV-write reset of the
// frame sequencer and the save-state blob.
#include <cstdlib>
#include <cstring>

#include "apu/apu_internal.h"
#include "io_registers.h"

namespace {

// Power-off clears every register from NR10 to NR51 and all channel state. The wave RAM is not part of the
// sound circuit's registers and keeps its contents, as on the hardware (the CPU can still write it while off).
void power_off_clear(GBAudioState* apu) {
    uint8_t wave[sizeof apu->wave_ram];
    std::memcpy(wave, apu->wave_ram, sizeof wave);
    // The clear goes by position: fields declared ahead of nr52 become zero, while nr52 and the
    // fields after it stay. Moving a field across nr52 changes whether power-off wipes it.
    std::memset(apu, 0, offsetof(GBAudioState, nr52));
    std::memcpy(apu->wave_ram, wave, sizeof wave);
}

// Runs at power-off and on the change from off to on. Setting bit 7 again while the unit is on
// must not come here, or the frame sequencer would lose its place.
void power_restart_counters(GBAudioState* apu) {
    apu->reserved_152 = 0;
    apu->frame_seq_step = 7;  // so that the first step after power-on is step 0, a length clock
    apu->cycle_count = 0;
    apu->sample_phase = 0;
    apu->last_left = 0;
    apu->last_right = 0;
}

void write_nr52(GBContext* ctx, GBAudioState* apu, uint8_t value) {
    bool was_on = audio_powered(apu);
    // Bit 7 comes from the CPU, bits 0-3 stay as stored and bits 4-6 are dropped: F1 with a write
    // of 80 gives 81. The stored low bits do not show in reads, which build them from the channel
    // flags.
    apu->nr52 = static_cast<uint8_t>((apu->nr52 & 0x0F) | (value & 0x80));
    if (!(value & 0x80)) {
        power_off_clear(apu);
        power_restart_counters(apu);  // the high-pass filter keeps its state
        audio_debug_log_state(ctx, apu, "nr52-power-off");
        return;
    }
    if (!was_on) power_restart_counters(apu);
    audio_debug_log_state(ctx, apu, "nr52-power-on");
}

// Takes a channel from 1 to 4. The register and the length flag are stored before the trigger, so
// audio_trigger_channel finds the new values in apu. A write of C7 sets the length flag (bit 6)
// and triggers (bit 7); 47 sets the flag without a trigger.
void write_nrx4(GBContext* ctx, GBAudioState* apu, int channel, uint8_t* reg, uint8_t* length_enable,
                uint8_t value) {
    static const char* const kTriggerReasons[] = {"trigger-ch1", "trigger-ch2", "trigger-ch3", "trigger-ch4"};
    *reg = value;
    *length_enable = (value >> 6) & 1;
    if (value & 0x80) {
        audio_trigger_channel(apu, channel);
        audio_debug_log_state(ctx, apu, kTriggerReasons[channel - 1]);
    }
}

}  // namespace

// Returns null when the allocation fails; otherwise the caller owns the state and hands it to
// gb_audio_destroy. calloc leaves nr52 at 0, so the unit is off until gb_audio_reset or an NR52
// write with bit 7 set.
GBAudioState* gb_audio_create() {
    auto* apu = static_cast<GBAudioState*>(std::calloc(1, sizeof(GBAudioState)));
    if (apu) apu->reserved_164 = 95;
    return apu;
}

void gb_audio_destroy(GBAudioState* apu) {
    audio_debug_capture_reset();
    std::free(apu);
}

// Unlike power-off, this wipes the wave RAM and the filter state too. The register values are
// stored directly instead of through gb_audio_write, so they have no side effects: nr14 gets BF,
// trigger bit included, yet channel 1 stays disabled with a length counter of 0.
void gb_audio_reset(GBAudioState* apu) {
    if (!apu) return;
    audio_debug_capture_reset();
    std::memset(apu, 0, sizeof *apu);
    apu->nr10 = 0x80;
    apu->nr11 = 0xBF;
    apu->nr12 = 0xF3;
    apu->nr14 = 0xBF;
    apu->nr21 = 0x3F;
    apu->nr24 = 0xBF;
    apu->nr30 = 0x7F;
    apu->nr31 = 0xFF;
    apu->nr32 = 0x9F;
    apu->nr34 = 0xBF;
    apu->nr41 = 0xFF;
    apu->nr44 = 0xBF;
    apu->nr50 = 0x77;
    apu->nr51 = 0xF3;
    apu->nr52 = 0xF1;
    apu->frame_seq_step = 7;
    apu->reserved_164 = 95;
    audio_debug_log_state(nullptr, apu, "reset");
}

// The wave pattern RAM's 16 bytes.
constexpr uint16_t kWaveFirst = gb_io_address(GB_IO_WAVE);
constexpr uint16_t kWaveLast = gb_io_address(GB_IO_WAVE_LAST);

// Registers read as the stored byte with the unreadable bits forced to 1: nr11 = 80 gives BF,
// which shows the duty in bits 6-7 and hides the length. Wave reads depend on channel 3's
// position, so the APU has to be synced before the call, as io_read does.
uint8_t gb_audio_read(GBContext* ctx, uint16_t address) {
    if (!ctx || !ctx->audio) return 0xFF;
    const GBAudioState* apu = ctx->audio;
    if (address >= kWaveFirst && address <= kWaveLast) {
        // While channel 3 plays, the CPU sees the byte the channel is reading, whatever the address.
        if (apu->ch3_enabled) return apu->wave_ram[(static_cast<uint32_t>(apu->ch3_position) & 31) >> 1];
        return apu->wave_ram[address & 0x0F];
    }
    switch (address) {
        case gb_io_address(GB_IO_NR10): return apu->nr10 | 0x80;
        case gb_io_address(GB_IO_NR11): return apu->nr11 | 0x3F;
        case gb_io_address(GB_IO_NR12): return apu->nr12;
        case gb_io_address(GB_IO_NR14): return apu->nr14 | 0xBF;
        case gb_io_address(GB_IO_NR21): return apu->nr21 | 0x3F;
        case gb_io_address(GB_IO_NR22): return apu->nr22;
        case gb_io_address(GB_IO_NR24): return apu->nr24 | 0xBF;
        case gb_io_address(GB_IO_NR30): return apu->nr30 | 0x7F;
        case gb_io_address(GB_IO_NR32): return apu->nr32 | 0x9F;
        case gb_io_address(GB_IO_NR34): return apu->nr34 | 0xBF;
        case gb_io_address(GB_IO_NR42): return apu->nr42;
        case gb_io_address(GB_IO_NR43): return apu->nr43;
        case gb_io_address(GB_IO_NR44): return apu->nr44 | 0xBF;
        case gb_io_address(GB_IO_NR50): return apu->nr50;
        case gb_io_address(GB_IO_NR51): return apu->nr51;
        // The low bits are taken from the live flags. With power on and channels 1 and 3 playing,
        // the result is 80 | 01 | 04 | 70 = F5.
        case gb_io_address(GB_IO_NR52):
            return static_cast<uint8_t>((apu->nr52 & 0x80) | (apu->ch1_enabled ? 0x01 : 0) |
                                        (apu->ch2_enabled ? 0x02 : 0) | (apu->ch3_enabled ? 0x04 : 0) |
                                        (apu->ch4_enabled ? 0x08 : 0) | 0x70);
        default: return 0xFF;  // write-only registers and addresses without a register
    }
}

// The order of the tests matters: wave RAM and NR52 come before the power check because both must
// take writes while the unit is off. Otherwise NR52 could not switch it on again.
void gb_audio_write(GBContext* ctx, uint16_t address, uint8_t value) {
    if (!ctx || !ctx->audio) return;
    GBAudioState* apu = ctx->audio;
    audio_debug_log_write(ctx, address, value);
    if (address >= kWaveFirst && address <= kWaveLast) {
        // Taken whatever the power state, but dropped while channel 3 is reading the pattern.
        if (!apu->ch3_enabled) apu->wave_ram[address & 0x0F] = value;
        return;
    }
    if (address == gb_io_address(GB_IO_NR52)) {
        write_nr52(ctx, apu, value);
        return;
    }
    if (!audio_powered(apu)) return;
    switch (address) {
        case gb_io_address(GB_IO_NR10): apu->nr10 = value; break;
        case gb_io_address(GB_IO_NR11):
            apu->nr11 = value;
            // The counter is the distance to 64: a written 0 loads 64 steps and 3F loads 1.
            // Channels 2 and 4 use the same rule.
            apu->ch1_length = 64 - (value & 0x3F);
            break;
        case gb_io_address(GB_IO_NR12):
            apu->nr12 = value;
            // A value up to 7 has start volume 0 (bits 4-7) and a falling envelope (bit 3 clear);
            // 08 would leave the channel running. Writing a larger value later does not re-enable
            // the channel, which takes a trigger.
            if (value <= 7) apu->ch1_enabled = 0;  // DAC off
            break;
        case gb_io_address(GB_IO_NR13): apu->nr13 = value; break;
        case gb_io_address(GB_IO_NR14): write_nrx4(ctx, apu, 1, &apu->nr14, &apu->ch1_length_enable, value); break;
        case gb_io_address(GB_IO_NR21):
            apu->nr21 = value;
            apu->ch2_length = 64 - (value & 0x3F);
            break;
        case gb_io_address(GB_IO_NR22):
            apu->nr22 = value;
            if (value <= 7) apu->ch2_enabled = 0;
            break;
        case gb_io_address(GB_IO_NR23): apu->nr23 = value; break;
        case gb_io_address(GB_IO_NR24): write_nrx4(ctx, apu, 2, &apu->nr24, &apu->ch2_length_enable, value); break;
        case gb_io_address(GB_IO_NR30):
            apu->nr30 = value;
            // Stopping channel 3 also gives the CPU normal access to the wave RAM again, since
            // ch3_enabled gates both directions.
            if (!(value & 0x80)) apu->ch3_enabled = 0;
            break;
        case gb_io_address(GB_IO_NR31):
            apu->nr31 = value;
            // This length uses the whole byte: 0 loads 256 steps, FF loads 1.
            apu->ch3_length = 256 - value;
            break;
        case gb_io_address(GB_IO_NR32): apu->nr32 = value; break;
        case gb_io_address(GB_IO_NR33): apu->nr33 = value; break;
        case gb_io_address(GB_IO_NR34): write_nrx4(ctx, apu, 3, &apu->nr34, &apu->ch3_length_enable, value); break;
        case gb_io_address(GB_IO_NR41):
            apu->nr41 = value;
            apu->ch4_length = 64 - (value & 0x3F);
            break;
        case gb_io_address(GB_IO_NR42):
            apu->nr42 = value;
            if (value <= 7) apu->ch4_enabled = 0;
            break;
        case gb_io_address(GB_IO_NR43): apu->nr43 = value; break;
        case gb_io_address(GB_IO_NR44): write_nrx4(ctx, apu, 4, &apu->nr44, &apu->ch4_length_enable, value); break;
        case gb_io_address(GB_IO_NR50): apu->nr50 = value; break;
        case gb_io_address(GB_IO_NR51): apu->nr51 = value; break;
        default: break;  // FF15, FF1F, FF27-FF2F
    }
}

// Puts channel 1's present output in the low nibble and channel 2's in the high one. Volume 10 on
// a high duty step and volume 3 on the other channel give 3A; a disabled channel or a low step
// gives 0.
uint8_t gb_audio_read_pcm12(const GBAudioState* apu) {
    if (!apu || !audio_powered(apu)) return 0;
    auto level = [](uint8_t enabled, uint8_t nrx1, uint32_t pos, int32_t volume) -> uint8_t {
        return (enabled && DUTY_CYCLES[nrx1 >> 6][pos & 7]) ? static_cast<uint8_t>(volume & 0x0F) : 0;
    };
    return static_cast<uint8_t>(level(apu->ch1_enabled, apu->nr11, apu->ch1_duty_pos, apu->ch1_volume) |
                                level(apu->ch2_enabled, apu->nr21, apu->ch2_duty_pos, apu->ch2_volume) << 4);
}

uint8_t gb_audio_read_pcm34(const GBAudioState* apu) {
    if (!apu || !audio_powered(apu)) return 0;
    uint8_t low = 0;
    if (apu->ch3_enabled) {
        uint8_t n = audio_wave_sample(apu);
        uint32_t level = (apu->nr32 >> 5) & 3;
        // Level 0 mutes and needs its own case, since level - 1 would wrap to a huge shift count.
        // Levels 1, 2 and 3 shift by 0, 1 and 2, so a sample of 12 becomes 12, 6 or 3.
        low = level == 0 ? 0 : static_cast<uint8_t>(n >> (level - 1));
    }
    uint8_t high = 0;
    // The noise output is high while bit 0 of the LFSR is 0.
    if (apu->ch4_enabled && !(apu->ch4_lfsr & 1)) high = static_cast<uint8_t>(apu->ch4_volume & 0x0F);
    return static_cast<uint8_t>(low | high << 4);
}

// div_before must be the divider as it was before the clear. Double speed watches one bit higher
// because the divider then counts twice as fast. A value of 1800 clocks the sequencer at normal
// speed but not at double speed, where bit 13 is clear.
void gb_audio_div_reset(GBAudioState* apu, uint16_t div_before, uint8_t double_speed) {
    if (!apu || !audio_powered(apu)) return;
    // Clearing the divider while the watched bit is set is a falling edge of that bit.
    if (div_before & (double_speed ? 0x2000 : 0x1000)) audio_clock_frame_sequencer(apu);
}

void gb_audio_get_samples(const GBAudioState* apu, int16_t* left, int16_t* right) {
    if (left) *left = apu ? apu->last_left : 0;
    if (right) *right = apu ? apu->last_right : 0;
}

size_t gb_audio_state_size() { return sizeof(GBAudioState); }

// The blob is the raw image of the struct, so it ties a save to this struct layout. The size must
// match exactly; a larger buffer is refused too.
bool gb_audio_save_state(const GBAudioState* apu, uint8_t* destination, size_t size) {
    if (!apu || !destination || size != sizeof(GBAudioState)) return false;
    std::memcpy(destination, apu, sizeof(GBAudioState));
    return true;
}

// Works on a local copy, so the live state is not involved and the blob needs no particular
// alignment.
bool gb_audio_state_validate(const uint8_t* blob, size_t size) {
    if (!blob || size != sizeof(GBAudioState)) return false;
    GBAudioState s;
    std::memcpy(&s, blob, sizeof s);
    auto in_range = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    auto is_flag = [](uint8_t v) { return v <= 1; };
    // Largest input the mixer can give one side: 4 channels x 15 x 8 (NR50) x 64. The filter's output stays
    // within twice that, plus what its rounding toward minus infinity can add up.
    constexpr int64_t kMaxIn = 4 * 15 * 8 * 64;
    // With kMaxIn at 30720 this comes to 61952.
    constexpr int64_t kMaxOut = 2 * kMaxIn + 512;
    constexpr uint32_t kMaxSquarePeriod = 2048 * 4;
    constexpr uint32_t kMaxWavePeriod = 2048 * 2;
    constexpr uint32_t kMaxNoiseDivisor = 112u << 15;
    return
        // Table indices: the duty steps and the wave position.
        s.ch1_duty_pos <= 7 && s.ch2_duty_pos <= 7 && in_range(s.ch3_position, 0, 31) &&
        // Counters.
        in_range(s.ch1_length, 0, 64) && in_range(s.ch2_length, 0, 64) && in_range(s.ch3_length, 0, 256) &&
        in_range(s.ch4_length, 0, 64) && in_range(s.ch1_volume, 0, 15) && in_range(s.ch2_volume, 0, 15) &&
        in_range(s.ch4_volume, 0, 15) && in_range(s.ch1_envelope_timer, 0, 8) &&
        in_range(s.ch2_envelope_timer, 0, 8) && in_range(s.ch4_envelope_timer, 0, 8) &&
        in_range(s.ch1_sweep_timer, 0, 8) && s.ch1_sweep_shadow <= 2047 && s.ch4_lfsr <= 0x7FFF &&
        s.frame_seq_step <= 7 &&
        // Timers: below the longest period each can have, so catching up stays short.
        s.ch1_freq_timer < kMaxSquarePeriod && s.ch2_freq_timer < kMaxSquarePeriod &&
        s.ch3_freq_timer < kMaxWavePeriod && s.ch4_freq_timer < kMaxNoiseDivisor &&
        s.sample_phase < kAudioPhaseWrap &&
        // Flags.
        is_flag(s.ch1_enabled) && is_flag(s.ch2_enabled) && is_flag(s.ch3_enabled) && is_flag(s.ch4_enabled) &&
        is_flag(s.ch1_length_enable) && is_flag(s.ch2_length_enable) && is_flag(s.ch3_length_enable) &&
        is_flag(s.ch4_length_enable) && is_flag(s.ch1_sweep_enabled) &&
        // Filter state.
        in_range(s.hpf_in_left, -kMaxIn, kMaxIn) && in_range(s.hpf_in_right, -kMaxIn, kMaxIn) &&
        in_range(s.hpf_out_left, -kMaxOut, kMaxOut) && in_range(s.hpf_out_right, -kMaxOut, kMaxOut);
}

// Validation comes before the copy, so a refused blob leaves apu as it was. A null source is
// caught there as well.
bool gb_audio_load_state(GBAudioState* apu, const uint8_t* source, size_t size) {
    if (!apu || !gb_audio_state_validate(source, size)) return false;
    std::memcpy(apu, source, sizeof(GBAudioState));
    return true;
}
