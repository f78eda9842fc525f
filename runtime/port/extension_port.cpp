// Extension ports: event delivery, status snapshot and detach of a context's extension module.
#include "port/extension_port.h"

#include <cstdlib>
#include <cstring>

namespace {

// The log callback is optional, so without one the text is dropped; the level passed is always 0.
void port_log(GBPortModule* module, const char* identifier, const char* text) {
    if (module->log) module->log(module->log_user_data, 0, identifier, text);
}

// Last active extension first, so extensions that build on earlier ones go away before them.
void deactivate_extensions(GBPortModule* module) {
    while (module->active_extensions > 0) {
        // Lowering the count first turns it into the index of the last active entry: a count of 3
        // visits 2, 1, 0.
        module->active_extensions--;
        GBPortDescriptor& extension = module->extensions[module->active_extensions];
        if (extension.deactivate) extension.deactivate(extension.user_data, module->extension_area);
        port_log(module, extension.identifier, "extension deactivated");
    }
}

}  // namespace

int dova_port_input(GBContext* ctx, const GBPortInputEvent* event) {
    if (!ctx || !ctx->port_module) return GB_PORT_NO_MODULE;
    // The code is unsigned, so one upper bound is enough: 10 passes and 11 is refused, before
    // anything is counted.
    if (!event || event->code > GB_PORT_EVENT_CODE_MAX) return GB_PORT_BAD_EVENT;
    GBPortModule* module = ctx->port_module;
    // Counted before the callbacks run, and even if none is set.
    module->status.input_events++;
    if (module->descriptor.input) module->descriptor.input(module->descriptor.user_data, module->module_area, event);
    // Read after the module's own callback, so a count changed there already applies to this
    // event.
    uint32_t active = module->active_extensions;
    if (active > GB_PORT_MAX_EXTENSIONS) active = GB_PORT_MAX_EXTENSIONS;
    for (uint32_t i = 0; i < active; ++i) {
        GBPortDescriptor& extension = module->extensions[i];
        if (extension.input) extension.input(extension.user_data, module->extension_area, event);
    }
    return GB_PORT_OK;
}

GBPortSnapshot* dova_port_snapshot(GBPortSnapshot* out, const GBContext* ctx) {
    if (!out) return out;
    // Zeros also clear captures_input, so without a module no joypad capture is reported.
    if (!ctx || !ctx->port_module) {
        std::memset(out, 0, sizeof(*out));
        return out;
    }
    *out = ctx->port_module->status;
    return out;
}

void dova_port_detach(GBContext* ctx) {
    if (!ctx || !ctx->port_module) return;
    GBPortModule* module = ctx->port_module;
    // deactivate_extensions indexes from the count down, so a count of 20 would start at entry 19,
    // past the array; clamped, it starts at 15.
    if (module->active_extensions > GB_PORT_MAX_EXTENSIONS) module->active_extensions = GB_PORT_MAX_EXTENSIONS;
    deactivate_extensions(module);
    if (module->descriptor.deactivate) module->descriptor.deactivate(module->descriptor.user_data, module->module_area);
    port_log(module, module->descriptor.identifier, "module deactivated");
    // Cleared so that a repeated detach returns early instead of using the freed block.
    ctx->port_module = nullptr;
    std::free(module);
}
