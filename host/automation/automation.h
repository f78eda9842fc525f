// Automation for tests and reproducible runs: scripted joypad input ("--input"), recording of live input in the
// same syntax ("--record-input"), and PPM dumps of chosen frames and presentations with a hash line per image.
// The host program configures it before the run; the front end calls the hooks at the bottom.
#pragma once

#include <cstdint>
#include <string>

#include "gb_types.h"
#include "input/script_text.h"

enum {
    GB_INPUT_SCRIPT_MODE_FRAMES = DOVA_SCRIPT_MODE_FRAMES,
    GB_INPUT_SCRIPT_MODE_CYCLES = DOVA_SCRIPT_MODE_CYCLES,
    GB_DUMP_LIST_CAPACITY = 100
};

// One script entry. Masks are active low like g_joypad_dpad / g_joypad_buttons (a 0 bit is a pressed button).
using GBInputScriptEntry = DovaScriptEntry;

// Replaces the script, read by the parser the differential tester shares (dova_parse_script). Null clears it
// (true). An empty text (or only white space) is a script without entries. A refused script leaves no entries and
// prints its "[AUTO]" reason to standard error.
bool gb_platform_set_input_script(const char* text);
// Starts recording to `path`, or with a null or empty path stops. A file already open is finished first.
void gb_platform_set_input_record_file(const char* path);
// Writes the open segment and a line end, and closes the record file. Safe to call more than once.
void close_input_record_file();
// Comma-separated decimal frame numbers, at most 100 kept; a new list replaces the old one.
void gb_platform_set_dump_frames(const char* list);
void gb_platform_set_dump_present_frames(const char* list);
void gb_platform_set_screenshot_prefix(const char* prefix);  // null is ignored; default "screenshot"

std::string resolve_writable_path(const char* path);
bool parse_script_u64(char* text, uint64_t* out);
// Prints the "[AUTO] Frame %d hash" line, writes the 160x144 image as binary PPM, and reports "[AUTO] Saved
// screenshot" only after the write and close succeeded. A failure (no folder, no permission, a full disk) says
// which file and why, removes the partial file and is remembered for the exit status.
bool save_ppm(const char* path, const uint32_t* frame, int frame_number);
// Whether an image of this process could not be written.
bool gb_automation_dump_failed();
uint32_t gb_automation_frame_hash(const uint32_t* frame);

// Installed script, for tests and the menu.
size_t gb_automation_script_entry_count();
const GBInputScriptEntry* gb_automation_script_entries();

// Installs the hooks below in the front end (gb_platform_set_automation_hooks). The script's masks go to the front
// end through gb_platform_set_script_joypad; frame numbers are the context's completed frames.
void gb_automation_install_platform_hooks();

// ---- Hooks the front end calls ----
// In every event poll (after its events, also in benchmark mode): recomputes the script masks for the context's
// total_cycles and completed frames (0 and the frames shown without a context). Script buttons newly pressed raise
// the joypad interrupt when their group is selected in P1 and end a HALT.
void gb_automation_apply_input_script(GBContext* ctx);
// After a state was loaded into `ctx`, before it runs: the script's buttons held at the loaded moment are held from
// the start, as in the run that saved it. They are not new presses: the loaded machine holds what their press did.
void gb_automation_note_state_loaded(const GBContext* ctx);
// After every event poll while recording: extends or closes the segment of the live (keyboard and controller)
// input at the context's total_cycles.
void gb_automation_record_input(GBContext* ctx);
// At every presentation of pixels; `counted` for an emulated frame. Writes "<prefix>_%05d.ppm" for listed frames
// and "<prefix>_guest_%05d_present_%06llu.ppm" for presentations during listed frames.
void gb_automation_on_present(const uint32_t* pixels, bool counted, int32_t frame_number, uint64_t present_number);
