// The SDL front end's C interface: window and presentation, events and input, audio output, frame pacing and the
// preferences file. Everything else of the front end has internal linkage. Main thread only, except where noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb_types.h"
#include "port/extension_port.h"

// Timing record of the last presentation and pacing call, in milliseconds.
struct GBPlatformTimingInfo {
    double upload_ms;
    double compose_ms;
    double present_ms;
    double render_ms;
    double vsync_ms;
    uint32_t vsync_cycles;  // CPU cycles handed to the last gb_platform_vsync
};

enum GBExitAction : uint32_t { GB_EXIT_ACTION_QUIT = 0, GB_EXIT_ACTION_RETURN_TO_LAUNCHER = 1 };

// Input actions 0-7 are the Game Boy buttons, 8-17 the front-end shortcuts.
enum GBInputAction : uint32_t {
    GB_INPUT_ACTION_RIGHT = 0,
    GB_INPUT_ACTION_LEFT = 1,
    GB_INPUT_ACTION_UP = 2,
    GB_INPUT_ACTION_DOWN = 3,
    GB_INPUT_ACTION_A = 4,
    GB_INPUT_ACTION_B = 5,
    GB_INPUT_ACTION_SELECT = 6,
    GB_INPUT_ACTION_START = 7,
    GB_INPUT_ACTION_FAST_FORWARD = 8,
    GB_INPUT_ACTION_TOGGLE_MAX_SPEED = 9,
    GB_INPUT_ACTION_SAVE_STATE = 10,
    GB_INPUT_ACTION_LOAD_STATE = 11,
    GB_INPUT_ACTION_PREVIOUS_STATE_SLOT = 12,
    GB_INPUT_ACTION_NEXT_STATE_SLOT = 13,
    GB_INPUT_ACTION_TOGGLE_OVERLAY = 14,
    GB_INPUT_ACTION_TOGGLE_MUTE = 15,
    GB_INPUT_ACTION_TOGGLE_MENU = 16,
    GB_INPUT_ACTION_TOGGLE_PORT_UI = 17,
    GB_INPUT_ACTION_COUNT = 18,
};

enum GBInputBindingKind : uint32_t {
    GB_BINDING_NONE = 0,
    GB_BINDING_KEY = 1,                 // code: SDL scancode
    GB_BINDING_CONTROLLER_BUTTON = 2,   // code: SDL game-controller button
    GB_BINDING_CONTROLLER_AXIS_POS = 3, // code: SDL game-controller axis 0-5
    GB_BINDING_CONTROLLER_AXIS_NEG = 4,
};

struct GBInputBinding {
    uint32_t kind;  // GBInputBindingKind
    uint16_t code;
};

enum GBBindingCaptureDevice : uint32_t {
    GB_BINDING_CAPTURE_NONE = 0,
    GB_BINDING_CAPTURE_KEYBOARD = 1,
    GB_BINDING_CAPTURE_CONTROLLER = 2,
};

// --- Called by the host program ---------------------------------------------------------------------------------

void gb_platform_set_benchmark_mode(bool on);  // before gb_platform_init
bool gb_platform_init(int scale);
void gb_platform_shutdown(void);
GBExitAction gb_platform_get_exit_action(void);

// Remembers the context (the menu and shortcuts act on it) and installs the front end's callback table:
// the audio sample slot and the four persistence slots.
void gb_platform_register_context(GBContext* ctx);

// An emulated frame (counted). It becomes the kept frame, which the uncounted presentations show: the pixels
// must stay as they are until the next counted frame or gb_platform_note_state_loaded, or until one of those
// presentations has shown them (the PPU hands a new frame over only at the frame's end). They may be the
// registered context's buffer before its conversion (gb_peek_framebuffer): whatever reads them settles the
// context first (gb_platform_settle_frame).
void gb_platform_render_frame(const uint32_t* pixels);
void gb_platform_settle_frame(void);
void gb_platform_present_framebuffer(const uint32_t* pixels);  // uncounted; the kept frame when there is one
void gb_platform_render_lcd_off_frame(void);
void gb_platform_get_timing_info(GBPlatformTimingInfo* out);   // null is ignored

bool gb_platform_poll_events(GBContext* ctx);  // false: quit requested
// Whether a request to end the program came from outside (Ctrl+C, SIGTERM, a closed terminal or console), in every
// mode: the run loop ends on it and shuts down normally, saving battery RAM.
bool gb_platform_quit_requested(void);

void gb_platform_vsync(uint32_t cycles);  // 0 means one frame, 70,224 CPU cycles
bool gb_platform_get_smooth_lcd_transitions(void);
void gb_platform_set_smooth_lcd_transitions(bool on);

// --- Pacing arithmetic (pure; exposed for tests and benchmarks) --------------------------------------------------

struct GBFrameLength {
    uint64_t ticks;      // counter ticks of this frame, at least 1
    uint64_t remainder;  // carried into the next call
};
// Frame length for `cycles` CPU cycles at `speed_percent` (effective speed, above 0) with a counter of `frequency`
// ticks per second: (cycles x frequency x 100 + remainder) / (speed x 4,194,304), in 128 bits so that a 1 GHz
// counter cannot overflow however long the stretch.
GBFrameLength gb_platform_frame_length(uint32_t cycles, uint64_t frequency, uint32_t speed_percent,
                                       uint64_t remainder);
// Effective speed in percent: 500 at max speed; with fast forward held max(setting, 250); else the setting
// (0 or below counts as 100).
int gb_platform_effective_speed(int speed_percent, bool fast_forward, bool max_speed);

// --- Automation hooks ------------------------------------------------------------------------------------------
// Scripted input, input recording and frame dumps live in the host program's automation module; the front end
// calls them through this table at its poll, presentation and shut-down points. Any entry may be null.
struct GBPlatformAutomationHooks {
    // After the events of a poll: apply the input script (the module calls gb_platform_set_script_joypad).
    void (*apply_input_script)(GBContext* ctx);
    // After the joypad merge of a poll: record the live input (gb_platform_get_live_joypad).
    void (*record_input)(GBContext* ctx);
    // At every presentation of pixels: `counted` for an emulated frame (frame_number was just incremented).
    void (*on_present)(const uint32_t* pixels, bool counted, int32_t frame_number, uint64_t present_number);
    // First step of gb_platform_shutdown.
    void (*close_input_record)(void);
    // After a save state was loaded into the context (gb_platform_note_state_loaded).
    void (*state_loaded)(const GBContext* ctx);
};
void gb_platform_set_automation_hooks(const GBPlatformAutomationHooks* hooks);  // copied; null clears

// Emulated frames presented so far (the first frame shown is 1).
int32_t gb_platform_frame_count(void);
uint64_t gb_platform_present_count(void);
// The input script's active-low bytes for the current moment; merged into g_joypad_dpad / g_joypad_buttons at once.
void gb_platform_set_script_joypad(uint8_t dpad, uint8_t buttons);
// The live (keyboard and controller, no script) active-low bytes.
void gb_platform_get_live_joypad(uint8_t* dpad, uint8_t* buttons);

// --- Services for the save-state slots -------------------------------------------------------------------------

// After a slot was loaded into `ctx`: clears the audio ring (keeping its counters), drops the kept copy of the
// last emulated frame, sets the present counter to the context's completed frames and tells the automation hooks.
void gb_platform_note_state_loaded(const GBContext* ctx);
// Rewrites the preferences file (slot changes store "savestate.slot").
void gb_platform_save_preferences(void);
