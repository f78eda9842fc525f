// SDL front end (first slice: interface stubs so the host program links).
#include "platform_sdl/platform_sdl.h"

#include <SDL.h>

namespace {
bool g_benchmark_mode = false;
bool g_smooth_lcd_transitions = true;
int32_t g_frame_count = 0;
uint64_t g_present_count = 0;
GBPlatformTimingInfo g_last_timing = {};
GBPlatformAutomationHooks g_automation_hooks = {};
uint8_t g_script_joypad_dpad = 0xFF, g_script_joypad_buttons = 0xFF;
uint8_t g_manual_joypad_dpad = 0xFF, g_manual_joypad_buttons = 0xFF;
}  // namespace

SDL_GameController* gb_platform_navigation_controller(void) { return nullptr; }

void gb_platform_set_benchmark_mode(bool on) { g_benchmark_mode = on; }
bool gb_platform_init(int) { return true; }
void gb_platform_shutdown(void) {}
GBExitAction gb_platform_get_exit_action(void) { return GB_EXIT_ACTION_QUIT; }
void gb_platform_register_context(GBContext*) {}
void gb_platform_render_frame(const uint32_t* pixels) {
    if (pixels) g_frame_count++, g_present_count++;
}
void gb_platform_present_framebuffer(const uint32_t* pixels) {
    if (pixels) g_present_count++;
}
void gb_platform_render_lcd_off_frame(void) { g_present_count++; }
void gb_platform_get_timing_info(GBPlatformTimingInfo* out) {
    if (out) *out = g_last_timing;
}
bool gb_platform_poll_events(GBContext*) { return true; }
void gb_platform_vsync(uint32_t cycles) { g_last_timing.vsync_cycles = cycles ? cycles : 70224; }
bool gb_platform_get_smooth_lcd_transitions(void) { return g_smooth_lcd_transitions; }
void gb_platform_set_smooth_lcd_transitions(bool on) { g_smooth_lcd_transitions = on; }

GBFrameLength gb_platform_frame_length(uint32_t cycles, uint64_t frequency, uint32_t speed_percent,
                                       uint64_t remainder) {
    if (speed_percent == 0) speed_percent = 100;
    const unsigned __int128 numerator = static_cast<unsigned __int128>(cycles) * frequency * 100u + remainder;
    const unsigned __int128 denominator = static_cast<unsigned __int128>(speed_percent) * 4194304u;
    GBFrameLength out;
    out.ticks = static_cast<uint64_t>(numerator / denominator);
    out.remainder = static_cast<uint64_t>(numerator % denominator);
    if (out.ticks == 0) out.ticks = 1;
    return out;
}
int gb_platform_effective_speed(int speed_percent, bool fast_forward, bool max_speed) {
    if (max_speed) return 500;
    const int setting = speed_percent > 0 ? speed_percent : 100;
    if (fast_forward) return setting > 250 ? setting : 250;
    return setting;
}

void gb_platform_set_automation_hooks(const GBPlatformAutomationHooks* hooks) {
    g_automation_hooks = hooks ? *hooks : GBPlatformAutomationHooks{};
}
int32_t gb_platform_frame_count(void) { return g_frame_count; }
uint64_t gb_platform_present_count(void) { return g_present_count; }
void gb_platform_set_script_joypad(uint8_t dpad, uint8_t buttons) {
    g_script_joypad_dpad = dpad;
    g_script_joypad_buttons = buttons;
    g_joypad_dpad = static_cast<uint8_t>(g_manual_joypad_dpad & g_script_joypad_dpad);
    g_joypad_buttons = static_cast<uint8_t>(g_manual_joypad_buttons & g_script_joypad_buttons);
}
void gb_platform_get_live_joypad(uint8_t* dpad, uint8_t* buttons) {
    if (dpad) *dpad = g_manual_joypad_dpad;
    if (buttons) *buttons = g_manual_joypad_buttons;
}
void gb_platform_note_state_loaded(const GBContext*) {}
void gb_platform_save_preferences(void) {}
