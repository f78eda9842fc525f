// The trace table as it stands until a trace is installed: every event goes nowhere.
#include "core/trace_hooks.h"

namespace {

// Fills the trace table with empty functions of the matching signatures, so the dova_log_ wrappers
// can call through any entry without a null test.
void no_context(GBContext*) {}
void no_entry(GBContext*, uint16_t, uint16_t) {}
void no_scanline(GBContext*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                 uint8_t, uint8_t, uint8_t, uint8_t) {}
void no_register_write(GBContext*, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void no_snapshot(GBContext*, const char*) {}
void no_stat_check(GBContext*, const char*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                   uint8_t) {}
void no_stat_request(GBContext*, const char*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void no_service(GBContext*, const char*, uint16_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t) {}
void no_memory_write(GBContext*, uint16_t, uint8_t, bool, const char*) {}
void no_dma_start(GBContext*, uint8_t) {}

}  // namespace

// The initialisers are positional and must follow the field order of DovaTraceHooks; swapping two
// entries of the same signature, such as vram_write and oam_write, would still compile.
DovaTraceHooks dova_trace_hooks = {
    no_context,  no_context,    no_entry,   no_scanline,     no_register_write, no_snapshot, no_stat_check,
    no_stat_request, no_service, no_memory_write, no_memory_write, no_dma_start,
};
