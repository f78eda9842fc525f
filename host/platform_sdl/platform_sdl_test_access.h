// Accessors to the front end's internal state, compiled only into zanthor_platform_sdl_testable for its tests.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform_sdl/platform_sdl.h"

struct GBTestViewport {
    int32_t x, y, width, height;
};

struct GBTestAudioState {
    uint32_t ring_level;
    bool started;
    uint32_t start_threshold;
    uint32_t low_watermark;
    uint64_t underruns;
    SDL_AudioDeviceID device;
    int device_rate;
    uint32_t device_buffer;
};

// Event handling without Dear ImGui (handle_runtime_event).
bool gb_platform_test_handle_event(const SDL_Event& event, GBContext* ctx);

bool& gb_platform_test_show_menu();
bool& gb_platform_test_show_overlay();
bool& gb_platform_test_fullscreen();
int& gb_platform_test_speed_percent();
bool& gb_platform_test_fast_forward();
bool& gb_platform_test_max_speed();
int& gb_platform_test_palette();
bool& gb_platform_test_benchmark_mode();
GBContext*& gb_platform_test_registered_context();

GBTestViewport gb_platform_test_compute_viewport(int window_width, int window_height, int mode);
GBTestViewport gb_platform_test_viewport();
uint32_t gb_platform_test_palette_map(uint32_t pixel, int palette, bool dmg_shades);
const uint32_t* gb_platform_test_lcd_off_picture();
bool gb_platform_test_last_frame_valid();

// Bindings (device 1 keyboard, 2 controller).
GBInputBinding gb_platform_test_binding(GBBindingCaptureDevice device, int action, int slot);
void gb_platform_test_assign_binding(GBBindingCaptureDevice device, int action, int slot, GBInputBinding binding);
void gb_platform_test_set_default_bindings();
void gb_platform_test_start_capture(GBBindingCaptureDevice device, int action, int slot);
bool gb_platform_test_capture_active();
uint8_t gb_platform_test_manual_dpad();
uint8_t gb_platform_test_manual_buttons();
std::string gb_platform_test_binding_label(const GBInputBinding& binding);
bool gb_platform_test_parse_action(const char* text, int* out);
const char* gb_platform_test_action_config_name(int action);

// Controller.
void gb_platform_test_open_first_controller();
void gb_platform_test_clear_controller();
bool gb_platform_test_open_controller_index(int device_index);
std::string gb_platform_test_controller_name();
int gb_platform_test_controller_profile();
SDL_JoystickID gb_platform_test_controller_instance();

// Audio.
void gb_platform_test_audio_sample(int16_t left, int16_t right);
void gb_platform_test_audio_callback(uint8_t* stream, int length_in_bytes);
GBTestAudioState gb_platform_test_audio_state();
void gb_platform_test_reset_audio(bool keep_counters);
bool gb_platform_test_open_audio(const char* name, bool keep_counters);
void gb_platform_test_reopen_audio(bool keep_counters);
void gb_platform_test_close_audio();
void gb_platform_test_set_volume(uint32_t percent);
void gb_platform_test_set_muted(bool muted);
bool gb_platform_test_audio_should_run();
void gb_platform_test_set_audio_latency(uint32_t ms);
uint32_t gb_platform_test_audio_latency();
uint32_t gb_platform_test_audio_volume();
bool gb_platform_test_audio_muted();
bool gb_platform_test_audio_enabled();
std::string& gb_platform_test_audio_target_device();
// The once-per-frame step of pacing that follows the ring's mean, trims a stalled or far too full ring and sets
// the frame-length correction, and what it left.
void gb_platform_test_hold_ring_at_target(uint64_t now_ms);
struct GBTestRingHold {
    double mean_frames;     // below 0 while not measured
    double correction;      // fraction of the frame length, + = longer
    bool refilling;         // pacing hurries while samples arrive
};
GBTestRingHold gb_platform_test_ring_hold();
// Frames above which the ring counts as stalled and is trimmed at once.
uint32_t gb_platform_test_overfull_limit(uint32_t target, uint32_t device_buffer);
// Hands the underruns, the trimmed frames and the ring level to the statistics, as pacing does every frame.
void gb_platform_test_update_audio_stats();
void gb_platform_test_compute_thresholds(uint32_t latency_ms, int rate, uint32_t buffer, uint32_t* start,
                                         uint32_t* low);

// Preferences.
std::string gb_platform_test_preferences_path();
void gb_platform_test_load_preferences();
void gb_platform_test_save_preferences();

// Pacing state.
void gb_platform_test_reset_pacing();
uint32_t gb_platform_test_paced_frames();
// Whether the next pacing call would shorten its frame by a sixteenth to let the emulation refill the ring.
bool gb_platform_test_pacing_hurries();
// The clock pacing reads and sleeps on (counter ticks, ticks per second, a sleep in milliseconds, milliseconds);
// null puts SDL's back.
struct GBTestPacingClock {
    uint64_t (*counter)();
    uint64_t (*frequency)();
    void (*delay)(uint32_t milliseconds);
    uint64_t (*milliseconds)();
};
void gb_platform_test_set_pacing_clock(const GBTestPacingClock* clock);
