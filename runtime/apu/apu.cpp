// Audio processing unit entry points. TODO: channels, register interface and debug capture follow.
#include "apu/apu.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Gives the audio entry points a silent form: a record can be created and freed, but stepping,
// resets and register writes leave it as it is. Reads return constants, and the save-state calls
// report failure without touching the record or the buffer.
const uint8_t DUTY_CYCLES[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
const uint8_t NOISE_DIVISORS[8] = {8, 16, 32, 48, 64, 80, 96, 112};

GBAudioState* gb_audio_create() {
    // calloc zeroes the record, so only a field with a non-zero start needs setting; when it
    // fails, null goes back to the caller.
    auto* apu = static_cast<GBAudioState*>(std::calloc(1, sizeof(GBAudioState)));
    if (apu) apu->reserved_164 = 95;
    return apu;
}
// Pairs with the calloc in gb_audio_create, so delete must not be used; null is accepted.
void gb_audio_destroy(GBAudioState* apu) { std::free(apu); }
void gb_audio_reset(GBAudioState*) {}
void gb_audio_step_timed(GBContext*, uint16_t, uint32_t, uint8_t, uint8_t) {}
// The largest value means that no sample falls due.
uint32_t gb_audio_cycles_until_sample(const GBAudioState*) { return 0xFFFFFFFFu; }
void gb_audio_div_reset(GBAudioState*, uint16_t, uint8_t) {}
uint8_t gb_audio_read(GBContext*, uint16_t) { return 0xFF; }
void gb_audio_write(GBContext*, uint16_t, uint8_t) {}
uint8_t gb_audio_read_pcm12(const GBAudioState*) { return 0; }
uint8_t gb_audio_read_pcm34(const GBAudioState*) { return 0; }
void gb_audio_get_samples(const GBAudioState*, int16_t* left, int16_t* right) {
    if (left) *left = 0;
    if (right) *right = 0;
}
// Still the full record size, 192 bytes, although saving and loading return false.
size_t gb_audio_state_size() { return sizeof(GBAudioState); }
bool gb_audio_save_state(const GBAudioState*, uint8_t*, size_t) { return false; }
bool gb_audio_state_validate(const uint8_t*, size_t) { return false; }
bool gb_audio_load_state(GBAudioState*, const uint8_t*, size_t) { return false; }
void gb_audio_set_debug(bool) {}
void gb_audio_set_debug_trace(bool) {}
void gb_audio_set_debug_capture_seconds(uint32_t) {}
void audio_debug_capture_reset() {}
