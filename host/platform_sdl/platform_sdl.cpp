// The SDL front end: window, renderer and presentation, events and input bindings, the audio output ring, frame
// pacing, the preferences file and the Dear ImGui settings menu and overlay.
//
// One translation unit: every g_... global and helper has internal linkage, and only the functions declared in
// platform_sdl.h are visible outside. The unit is split into fragments (platform_sdl_*.inc) that are included
// below in dependency order; they are not compiled on their own.
//
// Threads: everything runs on the main thread except sdl_audio_callback, which SDL calls on its audio thread and
// which touches only the ring, its two positions, the underrun counter and the mute and volume settings.
#include "platform_sdl/platform_sdl.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <csignal>

#include "apu/audio_stats.h"
#include "core/gb_core.h"
#include "input/script_text.h"
#include "os/environment.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/quit_requests.h"
#include "os/regular_file.h"
#include "os/staged_file.h"
#include "persist/persist_files.h"
#include "ppu/ppu.h"


#ifdef ZANTHOR_PLATFORM_TEST_ACCESS
#include "platform_sdl/platform_sdl_test_access.h"
#endif

namespace {

// ---- Constants ----------------------------------------------------------------------------------------------------

constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 144;
constexpr int kScreenPixels = kScreenWidth * kScreenHeight;
constexpr uint32_t kFrameCycles = 70224;      // CPU cycles of one DMG frame
constexpr uint32_t kCpuHz = 4194304;          // CPU cycles per second at normal speed
constexpr int16_t kAxisThreshold = 16000;     // axis travel that counts as a press
constexpr uint32_t kAudioRingFrames = 16384;  // stereo frames; one slot stays free
constexpr uint32_t kAudioRingMask = kAudioRingFrames - 1;
constexpr uint32_t kAudioPublishBatch = 32;
constexpr int kAudioRequestRate = 44100;
constexpr int kAudioRequestBuffer = 2048;
constexpr uint32_t kAudioLatencyMinMs = 20;  // the target latency the menu offers
constexpr uint32_t kAudioLatencyMaxMs = 250;
constexpr int kSlotCount = 2;
constexpr int kActionCount = GB_INPUT_ACTION_COUNT;
constexpr int kControllerAxisCount = 6;
constexpr int kControllerButtonGuide = SDL_CONTROLLER_BUTTON_GUIDE;
static_assert(SDL_CONTROLLER_BUTTON_GUIDE == 5 && SDL_CONTROLLER_BUTTON_MAX == 21);
static_assert((kAudioRingFrames & kAudioRingMask) == 0, "ring size must be a power of two");

// ---- Window, renderer and presentation ----------------------------------------------------------------------------

struct GBViewport {
    int32_t x, y, width, height;
};

// Extension panel an attached module could draw over the picture; nothing in this program fills it.
struct GBPortFrameItem {
    uint32_t type;  // 0 filled rectangle, 1 text, other values skipped
    int32_t x, y, width, height;
    uint32_t color;  // red bits 24-31, green 16-23, blue 8-15, alpha 0-7
    char text[128];
};
struct GBPortFrame {
    uint32_t kind;  // drawn only when 3
    uint32_t canvas_width;
    uint32_t canvas_height;
    uint64_t item_count;
    GBPortFrameItem items[128];
};

SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
bool g_benchmark_mode = false;
float g_ui_scale = 1.0f;  // user-interface scale of the last presentation: min(display width, height) / 720, clamped
int g_scale = 5;
int g_windowed_width = 800;
int g_windowed_height = 720;
bool g_fullscreen = false;
GBViewport g_game_viewport = {0, 0, 800, 720};
int g_render_scaling_mode = 0;
int g_render_filter_mode = 0;
bool g_vsync = false;
int g_palette_idx = 0;
bool g_imgui_ready = false;

const char* const g_render_scaling_mode_names[] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
const char* const g_render_filter_names[] = {"Nearest", "Linear"};
const char* const g_scale_names[] = {"1x (160x144)", "2x (320x288)",  "3x (480x432)",   "4x (640x576)",
                                     "5x (800x720)", "6x (960x864)",  "7x (1120x1008)", "8x (1280x1152)"};
const char* const g_palette_names[] = {"Original (Green)", "Black & White (Pocket)", "Amber (Plasma)"};
const uint32_t g_palettes[3][4] = {
    {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u},
    {0xFFFFFFFFu, 0xFFAAAAAAu, 0xFF555555u, 0xFF000000u},
    {0xFFFFB000u, 0xFFCB4F0Eu, 0xFF800000u, 0xFF330000u},
};

int32_t g_frame_count = 0;
uint64_t g_present_count = 0;
uint32_t g_last_guest_framebuffer[kScreenPixels];
bool g_last_guest_framebuffer_valid = false;
// The last counted frame's pixels while they are not copied into g_last_guest_framebuffer yet: the copy is made
// when an uncounted presentation first shows the kept frame (the caller leaves them unchanged until then).
const uint32_t* g_last_guest_source = nullptr;
uint32_t g_lcd_off_framebuffer[kScreenPixels];
bool g_lcd_off_framebuffer_initialized = false;
GBExitAction g_exit_action = GB_EXIT_ACTION_QUIT;
bool g_launcher_return_enabled = false;
GBContext* g_registered_ctx = nullptr;
bool g_app_suspended = false;
bool g_renderer_reset_pending = false;
bool g_show_menu = false;
bool g_show_overlay = false;
GBPortFrame g_port_frame = {};
bool g_port_frame_valid = false;
GBPlatformTimingInfo g_last_timing = {};
double g_timing_render_total = 0.0;

// ---- Frame pacing -------------------------------------------------------------------------------------------------

int g_speed_percent = 100;
bool g_fast_forward_active = false;
bool g_max_speed_mode = false;
bool g_smooth_lcd_transitions = true;
uint64_t g_next_frame_time = 0;  // performance-counter deadline of the current frame; 0 = not started
uint64_t g_frame_remainder = 0;  // division remainder carried into the next frame length
double g_timing_vsync_total = 0.0;
uint32_t g_timing_frame_count = 0;

// The clock pacing runs on: SDL's counter, sleep and millisecond ticks. The tests put a simulated clock here, so
// that pacing against a simulated audio device runs without real time.
struct GBPacingClock {
    uint64_t (*counter)();
    uint64_t (*frequency)();
    void (*delay)(uint32_t milliseconds);
    uint64_t (*milliseconds)();
};
const GBPacingClock kSdlPacingClock = {SDL_GetPerformanceCounter, SDL_GetPerformanceFrequency, SDL_Delay,
                                       SDL_GetTicks64};
GBPacingClock g_pacing_clock = kSdlPacingClock;

// ---- Input --------------------------------------------------------------------------------------------------------

GBInputBinding g_keyboard_bindings[kActionCount][kSlotCount];
GBInputBinding g_controller_bindings[kActionCount][kSlotCount];
bool g_keyboard_binding_pressed[kActionCount][kSlotCount];
bool g_controller_button_binding_pressed[kActionCount][kSlotCount];
bool g_controller_axis_binding_pressed[kActionCount][kSlotCount];
int16_t g_controller_axis_values[kControllerAxisCount];
bool g_runtime_action_pressed[kActionCount];
bool g_binding_capture_active = false;
GBBindingCaptureDevice g_binding_capture_device = GB_BINDING_CAPTURE_NONE;
int g_binding_capture_action = 0;
int g_binding_capture_slot = 0;
uint8_t g_manual_joypad_dpad = 0xFF;
uint8_t g_manual_joypad_buttons = 0xFF;
uint8_t g_script_joypad_dpad = 0xFF;  // from the input script of the automation module
uint8_t g_script_joypad_buttons = 0xFF;
GBPlatformAutomationHooks g_automation_hooks = {};
SDL_GameController* g_controller = nullptr;
int g_controller_type = 0;           // SDL_GameControllerType
int g_controller_label_profile = 0;  // 0 generic, 1 Xbox, 2 PlayStation, 3 Nintendo
std::string g_controller_name;

// ---- Audio output -------------------------------------------------------------------------------------------------
// The ring is shared with SDL's audio thread. The producer (main thread) alone stores g_audio_write_pos, with
// release order after the frames it covers; the consumer alone stores g_audio_read_pos, with release order after
// it has copied the frames out. Each side loads the other's position with acquire order.

int16_t g_audio_ring[kAudioRingFrames * 2];
uint32_t g_audio_producer_write_pos = 0;
std::atomic<uint32_t> g_audio_write_pos{0};
std::atomic<uint32_t> g_audio_read_pos{0};
uint32_t g_audio_pending_write_frames = 0;
bool g_audio_started = false;
uint32_t g_audio_start_threshold = 0;
uint32_t g_audio_low_watermark = 0;
std::atomic<uint64_t> g_audio_underruns{0};
uint64_t g_audio_reported_underruns = 0;
SDL_AudioDeviceID g_audio_device = 0;
int g_audio_device_sample_rate = kAudioRequestRate;
uint32_t g_audio_device_buffer_samples = 0;
bool g_audio_output_enabled = true;
std::atomic<bool> g_audio_muted{false};
std::atomic<uint32_t> g_audio_volume_percent{100};
uint32_t g_audio_latency_ms = 80;
std::string g_audio_target_device_name;
std::string g_audio_active_device_name;
std::vector<std::string> g_audio_output_devices;
// Holding the ring at its target (main thread only). The ring's mean level follows the level with a short time
// constant, so that the sawtooth of the device's takes averages out; pacing stretches or shortens every frame by
// a small fraction in proportion to the mean's distance from the target; a ring the device has not drained
// (a stall) is trimmed, dropping its oldest frames under the device lock. Trimmed frames reach the statistics as
// dropped frames, as the underruns reach them.
double g_audio_level_mean = -1.0;         // frames; below 0 while not measured since the last clear
uint64_t g_audio_level_mean_ms = 0;       // pacing's milliseconds at its last update
double g_audio_pace_correction = 0.0;     // fraction by which pacing stretches (+) or shortens (-) a frame
double g_audio_pace_applied = 0.0;        // the change pacing made to the last frame, the refill's included
bool g_audio_refilling = false;           // pacing hurries until the mean is back near the target
bool g_audio_ring_high = false;           // the mean well above the target at every pacing call since...
uint64_t g_audio_ring_high_since_ms = 0;  // ...this one (pacing's milliseconds)
// Start-up, from a clear until the device has drained the target and a device buffer: pacing waits for a device
// that does not drain instead of running the ring above its target, and nothing is trimmed.
bool g_audio_start_phase = true;
uint32_t g_audio_seen_read_pos = 0;      // the consumer's position at the last pacing call
uint64_t g_audio_taken_since_clear = 0;  // frames the device took since the last clear
uint64_t g_audio_trimmed_frames = 0;
uint64_t g_audio_reported_trimmed_frames = 0;
// Frames the producer stored since the last pacing call. Pacing's corrections for the ring apply only while
// samples are arriving: with the sound unit powered off none do, and the ring stays empty.
uint32_t g_audio_frames_since_vsync = 0;

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// ---- Forward declarations (the fragments call each other both ways) ------------------------------------------------

bool audio_output_should_run();
void reset_audio_output_buffer(bool keep_counters);
void refresh_audio_device_pause_state();
void update_audio_stats_from_ring();
void hold_audio_ring_at_target(uint64_t now_ms);
bool open_audio_output_device(const char* name, bool keep_counters);
void reopen_audio_output_device(bool keep_counters);
void close_audio_output_device();
void refresh_audio_output_devices();
void set_app_suspended(bool suspended);
uint32_t audio_ring_level();
void compute_audio_thresholds(uint32_t latency_ms, int rate, uint32_t buffer_frames, uint32_t* start,
                              uint32_t* low);

void set_default_input_bindings();
void update_effective_joypad_state();
void update_controller_axis_binding_state();
void update_runtime_action_state(GBContext* ctx);
void assign_binding_slot(GBBindingCaptureDevice device, int action, int slot, GBInputBinding binding);
void commit_binding_capture(GBInputBinding binding);
void cancel_binding_capture();
void open_first_available_controller();
bool open_controller_index(int device_index);
void clear_controller_state();
void refresh_controller_profile();
const char* controller_type_name(int type);
SDL_JoystickID active_controller_instance_id();
std::string binding_display_label(const GBInputBinding& binding);
const char* input_action_config_name(int action);
bool parse_input_action_name(const char* text, int* out);

std::string runtime_preferences_path();
void load_runtime_preferences();
void save_runtime_preferences();

void update_game_viewport();
void apply_window_scale_preset();
void set_fullscreen_enabled(bool on);
bool recreate_streaming_texture();
void update_render_filter();
int effective_speed_percent();
void do_save_slot(GBContext* ctx);
void do_load_slot(GBContext* ctx);
void do_select_slot(bool next);

void render_settings_menu();
void render_overlay();

double counter_ms(uint64_t ticks, uint64_t frequency) {
    return frequency ? static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency) : 0.0;
}

}  // namespace

#include "platform_sdl_audio.inc"
#include "platform_sdl_input.inc"
#include "platform_sdl_prefs.inc"
#include "platform_sdl_menu.inc"
#include "platform_sdl_video.inc"
#include "platform_sdl_events.inc"
#include "platform_sdl_pacing.inc"

#ifdef ZANTHOR_PLATFORM_TEST_ACCESS
#include "platform_sdl_test_access.inc"
#endif
