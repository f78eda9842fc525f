// The joypad script text, read by the front end ("--input") and by the differential tester with one set of rules,
// so that a script (a recording above all) that one takes the other takes too, with the same entries: strict
// decimal numbers, white space, and the START:BUTTONS:DURATION shape of a token with its anchor letter. Only the
// messages (and how each reader applies the entries) stay with each reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    DOVA_SCRIPT_ANCHOR_PERIODIC,  // "P" or "p"
};

struct DovaScriptToken {
    char* start;     // START after its anchor letter, trimmed
    char* buttons;   // trimmed
    char* duration;  // trimmed
    DovaScriptAnchor anchor;
};

// Trims the token, cuts it at its first colon and the rest at its next one, trims the three parts, and takes the
// anchor letter off START (trimming again). Writes zeros into `text`. False without two colons; empty parts are
// left for the number checks to refuse.
bool dova_split_script_token(char* text, DovaScriptToken* out);

enum : uint32_t { DOVA_SCRIPT_MODE_FRAMES = 0, DOVA_SCRIPT_MODE_CYCLES = 1 };

// One script entry. Masks are active low (a 0 bit is a pressed line).
struct DovaScriptEntry {
    uint32_t mode;      // DOVA_SCRIPT_MODE_*
    uint64_t start;     // first cycle (total_cycles) or frame
    uint64_t end;       // last start of a periodic entry; equal to start otherwise
    uint64_t period;    // 0 for a one-shot entry
    uint64_t duration;  // cycles or frames the buttons are held, at least 1
    uint8_t dpad_mask;
    uint8_t button_mask;
};

// A recording holds one entry per change of the live input, so a long session can exceed any small fixed table;
// the limit only keeps a hostile script from exhausting memory.
inline constexpr size_t kDovaScriptEntryLimit = 16u * 1024u * 1024u;

enum class DovaScriptVerdict {
    Ok,
    EmptyToken,      // the text starts or ends with a comma, or holds two in a row
    TooManyEntries,  // more than kDovaScriptEntryLimit
    BadToken,        // a token that breaks the grammar
    NoMemory,
};

// Reads a whole script. A null text, an empty one or one of white space only is a script without entries (a
// recording with no presses is an empty line). Otherwise the text, trimmed, is split at every comma into tokens
// START:BUTTONS:DURATION (each part trimmed): START a strict decimal, led by an optional "C"/"c" (cycles),
// "F"/"f" (frames) or "P"/"p" (periodic, cycles: FIRST-LAST/PERIOD with LAST at least FIRST and DURATION below
// PERIOD); BUTTONS 1 to 15 of the letters U D L R A B S T; DURATION a strict decimal of at least 1; the last
// cycle or frame of an entry within 64 bits; at most `limit` entries (tests use a small one). On BadToken
// `bad_token` holds the token as it stood between its commas. `entries` is replaced only on Ok.
DovaScriptVerdict dova_parse_script(const char* text, std::vector<DovaScriptEntry>* entries,
                                    std::string* bad_token, size_t limit = kDovaScriptEntryLimit);

// Whether the entry holds its buttons at `cycles` (total_cycles) or `frame`, whichever its mode counts.
bool dova_script_entry_active(const DovaScriptEntry& entry, uint64_t cycles, uint64_t frame);
// The end of the entry's activity (exclusive), in its own unit.
uint64_t dova_script_entry_end(const DovaScriptEntry& entry);
