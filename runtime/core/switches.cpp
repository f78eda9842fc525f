// Process-wide runtime switches and the joypad nibbles shared with the front end.
#include "core/gb_core.h"
#include "gb_types.h"

extern "C" {
uint8_t dova_trace_enabled = 0;
uint8_t dova_test_breakpoint_enabled = 0;
uint8_t dova_benchmark_fast_tick_enabled = 0;
uint8_t dova_rgb_framebuffer_enabled = 0;
uint8_t dova_force_scalar_timer = 0;
uint8_t dova_force_eager_audio = 0;
uint8_t dova_dispatch_fallback_tracking_enabled = 0;
uint8_t dova_log_lcd_transitions = 0;
uint8_t dova_reference_run_enabled = 0;
uint64_t dova_instruction_count = 0;
uint64_t dova_instruction_limit = 0;
void (*dova_instruction_limit_callback)(void) = nullptr;

uint8_t g_joypad_buttons = 0xFF;  // nothing pressed; bits 4-7 stay 1
uint8_t g_joypad_dpad = 0xFF;
}

void dova_set_reference_run(bool on) {
    const uint8_t value = on ? 1 : 0;
    dova_reference_run_enabled = value;
    // The timer's spans and the sound unit's segments have switches of their own, which the tick room also heeds.
    dova_force_scalar_timer = value;
    dova_force_eager_audio = value;
}
