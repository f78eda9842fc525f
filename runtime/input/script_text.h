// Text shared by the two joypad scripts, the front end's "--input" and the differential tester's: strict decimal
// numbers, white space, and the START:BUTTONS:DURATION shape of a token with its anchor letter. What differs
// between the two (periodic entries, which button letters count, the messages) stays with each reader.
#pragma once

#include <cstdint>

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool dova_script_is_space(char c);
// Skips leading white space, ends the text after its last non-white character, returns its first one.
char* dova_script_trim(char* text);
// Unsigned decimal, strictly: not empty, digits only (no sign, no white space), no overflow of 64 bits.
bool dova_parse_decimal_u64(const char* text, uint64_t* out);

// The button letters and the bits they clear in the active-low masks; also the order in which a recording writes
// them.
struct DovaScriptButton {
    char letter;
    bool dpad;    // the d-pad mask, else the button mask
    uint8_t bit;  // d-pad: 0 Right, 1 Left, 2 Up, 3 Down; buttons: 0 A, 1 B, 2 Select, 3 Start
};
inline constexpr DovaScriptButton kDovaScriptButtons[] = {
    {'U', true, 2}, {'D', true, 3}, {'L', true, 1}, {'R', true, 0},
    {'A', false, 0}, {'B', false, 1}, {'S', false, 3}, {'T', false, 2},
};
// The letter's entry, or null for any other character.
const DovaScriptButton* dova_script_button(char letter);

enum DovaScriptAnchor : uint8_t {
    DOVA_SCRIPT_ANCHOR_NONE,      // no letter: frames, and the first character stays part of START
    DOVA_SCRIPT_ANCHOR_FRAMES,    // "F" or "f"
    DOVA_SCRIPT_ANCHOR_CYCLES,    // "C" or "c"
    DOVA_SCRIPT_ANCHOR_PERIODIC,  // "P" or "p", only where the reader allows it
};

struct DovaScriptToken {
    char* start;     // START after its anchor letter, trimmed
    char* buttons;   // trimmed
    char* duration;  // trimmed
    DovaScriptAnchor anchor;
};

// Trims the token, cuts it at its first colon and the rest at its next one, trims the three parts, and takes the
// anchor letter off START (trimming again). Writes zeros into `text`. False without two colons; empty parts are
// left for the reader's number checks to refuse.
bool dova_split_script_token(char* text, bool periodic_allowed, DovaScriptToken* out);
