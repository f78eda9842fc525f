// Reporting functions of the host program: the serial mirror with its verdict detection, and the interpreter
// summary printed once per run.
#pragma once

#include <cstdint>

#include "gb_types.h"

extern "C" {
extern uint8_t dova_serial_verdict_window[6];  // last six bytes sent, oldest first
extern uint8_t dova_serial_verdict_seen;       // sticky: "Passed" or "Failed" seen in the window

extern GBContext* dova_interpreter_summary_ctx;
extern uint32_t dova_interpreter_summary_limit;  // most hotspot lines printed
extern uint8_t dova_interpreter_summary_enabled;
extern uint8_t dova_interpreter_summary_atexit_registered;

// Set from "--estimate-visibility-regions"; nothing else reads it.
extern uint8_t dova_visibility_estimator_enabled;
}

// The serial_byte callback under "--serial-stdout": echoes the byte to standard output and watches for a verdict.
void dova_serial_stdout(GBContext* ctx, uint8_t byte);
// Prints the "[INTERP]" summary of the armed context once, then disarms itself.
void dova_flush_interpreter_summary();
// Arms the summary for `ctx`: also the instruction-limit callback and, once per process, an exit handler.
void dova_arm_interpreter_summary(GBContext* ctx, uint32_t hotspot_limit);
// Clears the summary state (after the run's own call).
void dova_disarm_interpreter_summary();
