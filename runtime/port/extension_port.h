// Extension ports: the hook for one extension module per context (with up to 16 extensions under it) that
// receives front-end input events and reports a status block. Nothing in this program attaches a module, so every
// call takes its no-module path; the front end's port input and capture work unchanged once one is attached.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb_types.h"

// Event codes the front end sends: 0 the F2 key or the "toggle_port_ui" action, 10 the F3 key, and while the
// module captures the joypad 5 Right, 4 Left, 2 Up, 3 Down, 6 A, 7 B (new presses only).
enum : uint32_t { GB_PORT_EVENT_CODE_MAX = 10 };

struct GBPortInputEvent {
    uint32_t code;  // 0-10
    uint8_t value;  // 1 = pressed
};

// The module's status block as the front end sees it; all zero without a module.
struct GBPortSnapshot {
    uint64_t word0;
    uint64_t input_events;  // events handed to the module
    uint64_t word2;
    uint64_t word3;
    uint64_t word4;
    uint64_t word5;
    uint8_t captures_input;  // 1: new joypad presses go to the module and are hidden from the game
};

enum : uint32_t { GB_PORT_MAX_EXTENSIONS = 16 };

struct GBPortDescriptor {
    const char* identifier;
    void (*deactivate)(void* user_data, void* module_area);
    void (*input)(void* user_data, void* module_area, const GBPortInputEvent* event);
    void* user_data;
};

struct GBPortModule {
    GBPortDescriptor descriptor;
    void (*log)(void* user_data, int level, const char* identifier, const char* text);
    void* log_user_data;
    void* module_area;
    void* extension_area;
    GBPortSnapshot status;
    GBPortDescriptor extensions[GB_PORT_MAX_EXTENSIONS];
    uint32_t active_extensions;
};

// Result codes of dova_port_input.
enum : int { GB_PORT_OK = 0, GB_PORT_BAD_EVENT = 1, GB_PORT_NO_MODULE = 6 };

// 6 without a context or module, 1 for a null event or a code above 10, else 0 after the module's and every
// active extension's input callback saw the event.
int dova_port_input(GBContext* ctx, const GBPortInputEvent* event);
// Copies the status block (zeros without a context or module) and returns `out`.
GBPortSnapshot* dova_port_snapshot(GBPortSnapshot* out, const GBContext* ctx);
// Deactivates the extensions (last first), then the module, and frees it; gb_context_destroy calls it first.
void dova_port_detach(GBContext* ctx);
