/*
 * Turns joypad script text into timed button entries and answers when an entry holds its buttons.
 * A script is copied, trimmed and split at its commas; each token is cut at its colons, and its
 * parts become numbers and active-low masks. The cutting helpers write zeros into the text they
 * are given and return pointers into it, so their results live only as long as that buffer. The
 * range checks made while parsing are what let the two entry functions at the end add and divide
 * without checks of their own.
 */
#include "input/script_text.h"

#include <cstring>
#include <new>

bool dova_script_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char* dova_script_trim(char* text) {
    while (dova_script_is_space(*text)) ++text;
    // The terminator is not white space, so text of blanks only has length 0 here and trims to an
    // empty string.
    size_t length = std::strlen(text);
    while (length > 0 && dova_script_is_space(text[length - 1])) --length;
    text[length] = '\0';
    return text;
}

bool dova_parse_decimal_u64(const char* text, uint64_t* out) {
    if (!text || !*text) return false;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, so value never wraps: after 1844674407370955161 a digit 5
        // still fits (it gives UINT64_MAX), while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

const DovaScriptButton* dova_script_button(char letter) {
    // Upper case only, unlike the anchor letters, which are taken in both cases.
    for (const DovaScriptButton& button : kDovaScriptButtons)
        if (button.letter == letter) return &button;
    return nullptr;
}

bool dova_split_script_token(char* text, DovaScriptToken* out) {
    char* token = dova_script_trim(text);
    char* first_colon = std::strchr(token, ':');
    if (!first_colon) return false;
    char* second_colon = std::strchr(first_colon + 1, ':');
    // A third colon is not looked for: it stays in the duration part, where the strict decimal
    // check refuses it.
    if (!second_colon) return false;
    *first_colon = '\0';
    *second_colon = '\0';
    char* start = dova_script_trim(token);
    out->buttons = dova_script_trim(first_colon + 1);
    out->duration = dova_script_trim(second_colon + 1);
    out->anchor = DOVA_SCRIPT_ANCHOR_NONE;
    switch (*start) {
        case 'C': case 'c': out->anchor = DOVA_SCRIPT_ANCHOR_CYCLES; break;
        case 'F': case 'f': out->anchor = DOVA_SCRIPT_ANCHOR_FRAMES; break;
        case 'P': case 'p': out->anchor = DOVA_SCRIPT_ANCHOR_PERIODIC; break;
        default: break;
    }
    // An empty START has no anchor, so this never steps past the terminator.
    if (out->anchor != DOVA_SCRIPT_ANCHOR_NONE) ++start;
    out->start = dova_script_trim(start);
    return true;
}

namespace {

bool parse_buttons(const char* text, uint8_t* dpad, uint8_t* buttons) {
    const size_t length = std::strlen(text);
    if (length == 0 || length > 15) return false;
    *dpad = 0xFF;
    *buttons = 0xFF;
    for (const char* c = text; *c; ++c) {
        const DovaScriptButton* match = dova_script_button(*c);
        if (!match) return false;
        // Starting from FF, "UA" gives FB for the d-pad and FE for the buttons; a repeated letter
        // clears the same bit again and changes nothing.
        uint8_t& mask = match->dpad ? *dpad : *buttons;
        mask = static_cast<uint8_t>(mask & ~(1u << match->bit));
    }
    return true;
}

// FIRST-LAST/PERIOD, each number trimmed: exactly one "-" and, after it, exactly one "/".
bool parse_periodic_start(char* text, DovaScriptEntry* entry) {
    char* hyphen = std::strchr(text, '-');
    if (!hyphen || std::strchr(hyphen + 1, '-')) return false;
    char* slash = std::strchr(text, '/');
    if (!slash || slash < hyphen || std::strchr(slash + 1, '/')) return false;
    *hyphen = '\0';
    *slash = '\0';
    return dova_parse_decimal_u64(dova_script_trim(text), &entry->start) &&
           dova_parse_decimal_u64(dova_script_trim(hyphen + 1), &entry->end) &&
           dova_parse_decimal_u64(dova_script_trim(slash + 1), &entry->period);
}

// One token START:BUTTONS:DURATION (its text is cut apart in place).
bool parse_token(char* text, DovaScriptEntry* entry) {
    DovaScriptToken token;
    if (!dova_split_script_token(text, &token)) return false;
    const bool periodic = token.anchor == DOVA_SCRIPT_ANCHOR_PERIODIC;
    entry->mode = token.anchor == DOVA_SCRIPT_ANCHOR_CYCLES || periodic ? DOVA_SCRIPT_MODE_CYCLES
                                                                         : DOVA_SCRIPT_MODE_FRAMES;
    if (!*token.start) return false;
    if (!dova_parse_decimal_u64(token.duration, &entry->duration) || entry->duration == 0) return false;
    if (!periodic) {
        if (!dova_parse_decimal_u64(token.start, &entry->start) || entry->start > UINT64_MAX - entry->duration)
            return false;
        entry->end = entry->start;
        entry->period = 0;
    } else {
        if (!parse_periodic_start(token.start, entry)) return false;
        // As the duration is at least 1, this also keeps the period at 2 or more, so the modulo in
        // dova_script_entry_active never divides by zero.
        if (entry->end < entry->start || entry->duration >= entry->period) return false;
        if (entry->end > UINT64_MAX - entry->duration) return false;
    }
    return parse_buttons(token.buttons, &entry->dpad_mask, &entry->button_mask);
}

}  // namespace

DovaScriptVerdict dova_parse_script(const char* text, std::vector<DovaScriptEntry>* entries,
                                    std::string* bad_token, size_t limit) {
    if (!text) {
        entries->clear();
        return DovaScriptVerdict::Ok;
    }
    std::string copy;
    std::vector<DovaScriptEntry> parsed;
    try {
        copy = text;
    } catch (const std::bad_alloc&) {
        return DovaScriptVerdict::NoMemory;
    }
    char* script = dova_script_trim(copy.data());
    const size_t length = std::strlen(script);
    if (length == 0) {
        entries->clear();
        return DovaScriptVerdict::Ok;
    }
    // Finds only commas that touch: in "a, ,b" the blank token passes here and comes back as
    // BadToken.
    if (script[0] == ',' || script[length - 1] == ',' || std::strstr(script, ",,"))
        return DovaScriptVerdict::EmptyToken;
    for (char* token = script;;) {
        char* comma = std::strchr(token, ',');
        if (comma) *comma = '\0';
        // Checked before the token is parsed, so with a limit of 2 a third token gives
        // TooManyEntries even if it is malformed.
        if (parsed.size() == limit) return DovaScriptVerdict::TooManyEntries;
        // Measured now, because parse_token puts zeros inside the token.
        const size_t token_length = std::strlen(token);
        DovaScriptEntry entry{};
        if (!parse_token(token, &entry)) {
            // As written: the copy's token has been cut apart, the caller's text holds it whole at the same place.
            if (bad_token) bad_token->assign(text + (token - copy.data()), token_length);
            return DovaScriptVerdict::BadToken;
        }
        try {
            parsed.push_back(entry);
        } catch (const std::bad_alloc&) {
            return DovaScriptVerdict::NoMemory;
        }
        if (!comma) break;
        token = comma + 1;
    }
    *entries = std::move(parsed);
    return DovaScriptVerdict::Ok;
}

bool dova_script_entry_active(const DovaScriptEntry& entry, uint64_t cycles, uint64_t frame) {
    if (entry.mode != DOVA_SCRIPT_MODE_CYCLES) return frame >= entry.start && frame - entry.start < entry.duration;
    if (entry.period == 0) return cycles >= entry.start && cycles - entry.start < entry.duration;
    // Presses 100-500/100 of duration 10 cover 100-109, 200-209 and so on to 500-509: the window
    // is 410 cycles, so 510 is outside although its remainder is 10 - the first comparison with
    // start keeps the unsigned subtractions from wrapping.
    return cycles >= entry.start && cycles - entry.start < entry.end - entry.start + entry.duration &&
           (cycles - entry.start) % entry.period < entry.duration;
}

uint64_t dova_script_entry_end(const DovaScriptEntry& entry) {
    const bool periodic = entry.mode == DOVA_SCRIPT_MODE_CYCLES && entry.period != 0;
    return (periodic ? entry.end : entry.start) + entry.duration;  // within 64 bits: the parser sees to it
}
