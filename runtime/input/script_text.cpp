#include "input/script_text.h"

#include <cstring>

bool dova_script_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char* dova_script_trim(char* text) {
    while (dova_script_is_space(*text)) ++text;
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
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

const DovaScriptButton* dova_script_button(char letter) {
    for (const DovaScriptButton& button : kDovaScriptButtons)
        if (button.letter == letter) return &button;
    return nullptr;
}

bool dova_split_script_token(char* text, bool periodic_allowed, DovaScriptToken* out) {
    char* token = dova_script_trim(text);
    char* first_colon = std::strchr(token, ':');
    if (!first_colon) return false;
    char* second_colon = std::strchr(first_colon + 1, ':');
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
        case 'P': case 'p':
            if (periodic_allowed) out->anchor = DOVA_SCRIPT_ANCHOR_PERIODIC;
            break;
        default: break;
    }
    if (out->anchor != DOVA_SCRIPT_ANCHOR_NONE) ++start;
    out->start = dova_script_trim(start);
    return true;
}
