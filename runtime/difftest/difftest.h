// Differential tester: a translated and an interpreted machine on the same cartridge, stepped in lock step and
// compared after every instruction. All output goes to standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "gb_types.h"
#include "input/script_text.h"

struct GBDiffOptions {
    uint64_t max_steps;            // 0: none when max_frames is set, else 10000
    uint64_t max_frames;           // 0: none
    uint64_t progress_interval;    // a progress line every this many steps; 0: none
    uint8_t compare_memory;        // also compare the PPU buffers and the memories
    uint8_t log_fallbacks;         // report every new dispatch fallback of the generated context
    uint8_t fail_on_fallback;      // a fallback of the generated context fails the run
    uint64_t inject_mismatch_step;  // step after which the interpreter's A is flipped; 0: never
    const char* input_script;      // null or empty: none
    uint8_t from_state;            // both machines come from a save state: buttons held at its moment are not new
};

enum { GB_DIFF_MESSAGE_SIZE = 256 };
// A frame-limited run (no step limit) that completes no frame for this many frames' time has stalled: it ends
// before its frames, reported as not matched.
enum { GB_DIFF_STALL_FRAMES = 300 };

struct GBDiffResult {
    uint8_t matched;
    uint64_t steps;
    uint64_t frames;
    uint64_t failing_step;
    uint16_t pc;
    uint16_t bank;
    char message[GB_DIFF_MESSAGE_SIZE];
};

// One parsed input-script token: the front end's entry (mode 1: times are total_cycles, 0: times are frames).
using GBDiffInputEntry = DovaScriptEntry;

// The script's entries (up to kDovaScriptEntryLimit, as the front end allows) and the tester's frame counter.
struct GBDiffInputTable {
    std::vector<GBDiffInputEntry> entries;
    uint64_t frame_counter = 0;
};

bool gb_run_differential(GBContext* generated, GBContext* interpreter, const GBDiffOptions* options,
                         GBDiffResult* result);

void gb_diff_print_state(FILE* stream, const char* label, GBContext* context);
void gb_diff_print_code_bytes(FILE* stream, const char* label, GBContext* context, uint16_t address);
// The comparison after every step: the context fields, the PPU, the APU's last samples and (with
// `compare_memory`) the memories; false with the first difference in `message`.
bool gb_diff_compare_machines(GBContext* generated, GBContext* interpreter, bool compare_memory, char* message);
// The same after a step that followed an equal comparison: of work, video and external RAM and the frame buffers
// only the blocks either machine marked as written since (GBWrittenBlocks); the same first difference, the same
// message.
bool gb_diff_compare_written(GBContext* generated, GBContext* interpreter, bool compare_memory, char* message);
bool gb_diff_compare_ppu(GBContext* a, GBContext* b, bool compare_buffers, char* message);
bool gb_diff_compare_region(const char* name, const uint8_t* a, const uint8_t* b, size_t length, char* message);

// Input script: parse into `table` by the front end's rules (dova_parse_script; false with the failure text in
// `message`), trim, and apply to one context.
bool gb_diff_parse_input_script(const char* script, GBDiffInputTable* table, char* message);
void gb_diff_apply_input_state(const GBDiffInputTable* table, GBContext* context, uint8_t joypad_word[2]);
