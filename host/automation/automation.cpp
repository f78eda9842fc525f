// Scripted input, input recording and frame dumps.
#include "automation/automation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/gb_core.h"
#include "input/script_text.h"
#include "os/files.h"
#include "os/paths.h"
#include "platform_sdl/platform_sdl.h"

namespace {

// Turns a text script into joypad masks at each poll, writes live input out as cycle-anchored
// entries, and saves chosen frames as PPM images. Installing a script fills g_input_script and its
// two span indexes; a poll searches them for the entries active now, combines their masks and
// hands the result to the front end. Recording keeps one open segment of unchanged input and
// writes it when the input changes or the file closes. The front end reaches all this through the
// hooks installed at the end.
std::vector<GBInputScriptEntry> g_input_script;
// The entries of each kind (frame-anchored, then cycle-anchored) in the order of their first active point, each
// with the latest end of activity among it and those before it: an entry before the first one whose latest end
// is past now, or one that starts after now, cannot be active, so a poll looks only at those between.
struct ScriptSpan {
    uint64_t start;
    uint64_t latest_end;  // exclusive
    uint32_t entry;
};
// Slot 0 holds the frame-anchored spans, slot 1 the cycle-anchored ones. Their entry fields are
// positions in g_input_script, so index_script must run after every change to the script.
std::vector<ScriptSpan> g_script_spans[2];
// The masks last handed to the front end, active low, so 0xFF means nothing held. The next poll
// passes them on as the old state.
uint8_t g_script_dpad = 0xFF;
uint8_t g_script_buttons = 0xFF;

FILE* g_input_record_file = nullptr;
bool g_input_record_atexit_registered = false;
bool g_input_record_has_segment = false;
uint64_t g_input_record_start_cycle = 0;
uint64_t g_input_record_end_cycle = 0;
uint8_t g_input_record_dpad = 0xFF;
uint8_t g_input_record_buttons = 0xFF;
// Whether the current file already has an entry, so that the next one is preceded by a comma.
bool g_input_record_wrote_entry = false;

std::vector<int32_t> g_dump_frames;
std::vector<int32_t> g_dump_present_frames;
std::string g_screenshot_prefix = "screenshot";

void index_script() {
    for (unsigned kind = 0; kind < 2; ++kind) {
        std::vector<ScriptSpan>& spans = g_script_spans[kind];
        spans.clear();
        for (uint32_t i = 0; i < g_input_script.size(); ++i) {
            const GBInputScriptEntry& entry = g_input_script[i];
            const bool cycles = entry.mode == GB_INPUT_SCRIPT_MODE_CYCLES;
            if (cycles == (kind == 1)) spans.push_back({entry.start, dova_script_entry_end(entry), i});
        }
        std::stable_sort(spans.begin(), spans.end(),
                         [](const ScriptSpan& a, const ScriptSpan& b) { return a.start < b.start; });
        uint64_t latest = 0;
        // The running maximum keeps latest_end from ever falling, which the binary search in
        // script_masks_now depends on. Spans 0-100, 10-20 and 30-40 all get 100, so a poll at 50
        // starts at the first and still finds the long one.
        for (ScriptSpan& span : spans) span.latest_end = latest = std::max(latest, span.latest_end);
    }
}

void set_dump_list(std::vector<int32_t>& list, const char* text) {
    list.clear();
    if (!text) return;
    const char* piece = text;
    // Splits at commas. "3,,7" gives 3, 0 and 7, because strtol returns 0 where it finds no
    // digits; pieces after the hundredth are ignored.
    while (list.size() < GB_DUMP_LIST_CAPACITY) {
        const char* comma = std::strchr(piece, ',');
        const std::string number = comma ? std::string(piece, static_cast<size_t>(comma - piece)) : piece;
        list.push_back(static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10)));
        if (!comma) break;
        piece = comma + 1;
    }
}

bool listed(const std::vector<int32_t>& list, int32_t frame_number) {
    for (int32_t value : list)
        if (value == frame_number) return true;
    return false;
}

// Writes the open segment as one entry and forgets it, written or not. A segment from cycle 1000
// to 5000 becomes c1000, the letters of the held buttons, then the length 4000, separated by
// colons. Segments with nothing pressed or without length are left out, since a gap between
// entries already means released buttons.
void flush_input_record_segment() {
    if (g_input_record_file && g_input_record_has_segment &&
        g_input_record_end_cycle > g_input_record_start_cycle &&
        ((g_input_record_dpad & 0x0F) != 0x0F || (g_input_record_buttons & 0x0F) != 0x0F)) {
        if (g_input_record_wrote_entry) std::fputc(',', g_input_record_file);
        std::fprintf(g_input_record_file, "c%llu:", static_cast<unsigned long long>(g_input_record_start_cycle));
        for (const DovaScriptButton& letter : kDovaScriptButtons) {
            const uint8_t mask = letter.dpad ? g_input_record_dpad : g_input_record_buttons;
            if (!(mask & (1u << letter.bit))) std::fputc(letter.letter, g_input_record_file);
        }
        std::fprintf(g_input_record_file, ":%llu",
                     static_cast<unsigned long long>(g_input_record_end_cycle - g_input_record_start_cycle));
        // Flushing after each entry hands finished segments to the system even if the process
        // later ends without closing the file.
        std::fflush(g_input_record_file);
        g_input_record_wrote_entry = true;
    }
    g_input_record_has_segment = false;
    g_input_record_dpad = 0xFF;
    g_input_record_buttons = 0xFF;
}

// Unlike a flush, this also clears the comma flag, so a new file doesn't start with a comma.
void reset_record_state() {
    g_input_record_has_segment = false;
    g_input_record_start_cycle = 0;
    g_input_record_end_cycle = 0;
    g_input_record_dpad = 0xFF;
    g_input_record_buttons = 0xFF;
    g_input_record_wrote_entry = false;
}

}  // namespace

bool parse_script_u64(char* text, uint64_t* out) { return dova_parse_decimal_u64(text, out); }

bool gb_platform_set_input_script(const char* text) {
    // The old script and its index go before the parser runs, so a refused text leaves no held
    // buttons and no span pointing at a removed entry.
    g_input_script.clear();
    index_script();
    g_script_dpad = 0xFF;
    g_script_buttons = 0xFF;
    gb_platform_set_script_joypad(0xFF, 0xFF);
    if (!text) return true;

    // Parsed into a local list that replaces the script only on Ok, so entries read before a bad
    // token are never installed.
    std::vector<GBInputScriptEntry> entries;
    std::string token;
    switch (dova_parse_script(text, &entries, &token)) {
        case DovaScriptVerdict::Ok: break;
        case DovaScriptVerdict::EmptyToken:
            std::fprintf(stderr, "[AUTO] Invalid input script: empty token\n");
            return false;
        case DovaScriptVerdict::TooManyEntries:
            std::fprintf(stderr, "[AUTO] Invalid input script: exceeds %u entries\n",
                         static_cast<unsigned>(kDovaScriptEntryLimit));
            return false;
        case DovaScriptVerdict::BadToken:
            std::fprintf(stderr, "[AUTO] Invalid input token '%s'\n", token.c_str());
            return false;
        case DovaScriptVerdict::NoMemory:
            std::fprintf(stderr, "[AUTO] Invalid input script: allocation failed\n");
            return false;
    }
    g_input_script = std::move(entries);
    index_script();
    std::printf("[AUTO] Installed %d input entries\n", static_cast<int>(g_input_script.size()));
    return true;
}

size_t gb_automation_script_entry_count() { return g_input_script.size(); }
// The pointer holds only until the script is next replaced, and must not be read when the count is
// 0.
const GBInputScriptEntry* gb_automation_script_entries() { return g_input_script.data(); }

namespace {

// The masks of the entries active at the context's moment. Frame-anchored entries count the machine's completed
// frames: in a run from reset that is the number of frames shown before the poll, and a loaded state carries it,
// so a run resumed from one goes on counting where the run that saved it was.
void script_masks_now(const GBContext* ctx, uint8_t* dpad_out, uint8_t* buttons_out) {
    const uint64_t now = ctx ? ctx->total_cycles : 0;
    const int32_t shown = gb_platform_frame_count();
    // A negative count is taken as 0, as the cast would otherwise turn it into a huge frame
    // number.
    const uint64_t frame = ctx ? ctx->completed_frames : shown > 0 ? static_cast<uint64_t>(shown) : 0;
    uint8_t dpad = 0xFF, buttons = 0xFF;
    for (unsigned kind = 0; kind < 2; ++kind) {
        const std::vector<ScriptSpan>& spans = g_script_spans[kind];
        const uint64_t at = kind == 1 ? now : frame;
        auto span = std::upper_bound(spans.begin(), spans.end(), at,
                                     [](uint64_t value, const ScriptSpan& s) { return value < s.latest_end; });
        for (; span != spans.end() && span->start <= at; ++span) {
            const GBInputScriptEntry& entry = g_input_script[span->entry];
            // Finished entries can lie behind a longer earlier one and pass the search, so each is
            // checked on its own.
            if (!dova_script_entry_active(entry, now, frame)) continue;
            // With active-low masks, AND unites the presses: 0xFE and 0xFD give 0xFC, both buttons
            // held.
            dpad &= entry.dpad_mask;
            buttons &= entry.button_mask;
        }
    }
    *dpad_out = dpad;
    *buttons_out = buttons;
}

void set_script_masks(uint8_t dpad, uint8_t buttons) {
    g_script_dpad = dpad;
    g_script_buttons = buttons;
    gb_platform_set_script_joypad(dpad, buttons);
}

}  // namespace

void gb_automation_apply_input_script(GBContext* ctx) {
    uint8_t dpad = 0xFF, buttons = 0xFF;
    script_masks_now(ctx, &dpad, &buttons);
    // Must come before set_script_masks, which overwrites the previous masks this call takes as
    // the old state.
    gb_joypad_lines_changed(ctx, g_script_dpad, g_script_buttons, dpad, buttons);
    set_script_masks(dpad, buttons);
}

// Sets the masks without calling gb_joypad_lines_changed. The next poll then finds them as its old
// state, so a button that is still held shows no change there either.
void gb_automation_note_state_loaded(const GBContext* ctx) {
    uint8_t dpad = 0xFF, buttons = 0xFF;
    script_masks_now(ctx, &dpad, &buttons);
    set_script_masks(dpad, buttons);
}

// Also runs at exit and as a hook; the null check makes repeated calls harmless. The open segment
// is written up to the last recorded poll, not up to the moment of closing.
void close_input_record_file() {
    if (!g_input_record_file) return;
    flush_input_record_segment();
    std::fputc('\n', g_input_record_file);
    std::fclose(g_input_record_file);
    g_input_record_file = nullptr;
}

void gb_platform_set_input_record_file(const char* path) {
    // Registered once, however often the record file is changed.
    if (!g_input_record_atexit_registered) {
        g_input_record_atexit_registered = true;
        std::atexit(close_input_record_file);
    }
    // Close before the reset: the final flush still needs the segment state that
    // reset_record_state clears.
    close_input_record_file();
    reset_record_state();
    if (!path || !*path) return;
    const std::string resolved = resolve_writable_path(path);
    DovaOsResult opened;
    g_input_record_file = dova_os_fopen(resolved.c_str(), "w", &opened);
    if (g_input_record_file)
        std::fprintf(stderr, "[AUTO] Recording live input to %s (cycle anchored)\n", resolved.c_str());
    else
        std::fprintf(stderr, "[AUTO] Failed to open input record file '%s': %s\n", path, opened.text.c_str());
}

bool gb_automation_is_recording() { return g_input_record_file != nullptr; }

void gb_automation_record_input(GBContext* ctx) {
    if (!g_input_record_file) return;
    const uint64_t now = ctx ? ctx->total_cycles : 0;
    uint8_t dpad = 0xFF, buttons = 0xFF;
    gb_platform_get_live_joypad(&dpad, &buttons);
    // Buttons sit in the low four bits. Setting the others keeps them from splitting a segment
    // when they differ.
    dpad |= 0xF0;
    buttons |= 0xF0;
    if (g_input_record_has_segment && g_input_record_dpad == dpad && g_input_record_buttons == buttons) {
        g_input_record_end_cycle = now;
        return;
    }
    if (g_input_record_has_segment) {
        // The old segment ends at the poll that saw the change, where the new one begins, so the
        // two meet without a gap. Input first seen at cycle 100, unchanged at 200 and different at
        // 300 is written with length 200.
        g_input_record_end_cycle = now;
        flush_input_record_segment();
    }
    g_input_record_has_segment = true;
    g_input_record_start_cycle = now;
    g_input_record_end_cycle = now;
    g_input_record_dpad = dpad;
    g_input_record_buttons = buttons;
}

void gb_platform_set_dump_frames(const char* list) { set_dump_list(g_dump_frames, list); }
void gb_platform_set_dump_present_frames(const char* list) { set_dump_list(g_dump_present_frames, list); }

void gb_platform_set_screenshot_prefix(const char* prefix) {
    if (prefix) g_screenshot_prefix = prefix;
}

// Normalizing works on the text alone, folding "." and ".." without looking at the disk. An empty
// result tells save_ppm there is nothing to open.
std::string resolve_writable_path(const char* path) {
    if (!path || !*path) return std::string();
    return dova_os_path_text(dova_os_path(path).lexically_normal());
}

namespace {

bool g_dump_failed = false;

// An image asked for that is not there fails the run, as a failed state dump does: a test comparing the images
// would otherwise find old ones, or none, after a run that said nothing.
bool dump_failed(const char* path, const DovaOsResult& result) {
    std::fprintf(stderr, "[AUTO] Failed to write screenshot: %s: %s\n", path, result.text.c_str());
    g_dump_failed = true;
    return false;
}

}  // namespace

bool gb_automation_dump_failed() { return g_dump_failed; }

// The hash depends on pixel order and wraps at 32 bits: pixels 1 then 2 give 1, then 33 ^ 2 = 35.
// The frame must hold 160 * 144 = 23,040 values.
uint32_t gb_automation_frame_hash(const uint32_t* frame) {
    uint32_t hash = 0;
    for (int i = 0; i < 160 * 144; ++i) hash = (hash * 33u) ^ frame[i];
    return hash;
}

bool save_ppm(const char* path, const uint32_t* frame, int frame_number) {
    if (!frame) return false;
    gb_platform_settle_frame();  // the frame may still wait for its conversion
    std::printf("[AUTO] Frame %d hash: %08X\n", frame_number, gb_automation_frame_hash(frame));
    const std::string resolved = resolve_writable_path(path);
    // EINVAL is the reason reported for an empty path, where no open is tried.
    DovaOsResult result = dova_os_errno_result(EINVAL);
    FILE* file = resolved.empty() ? nullptr : dova_os_fopen(resolved.c_str(), "wb", &result);
    if (!file) return dump_failed(path, result);
    std::vector<uint8_t> bytes;
    bytes.reserve(160 * 144 * 3);
    for (int i = 0; i < 160 * 144; ++i) {
        // Red comes first, as PPM expects, and the top byte is dropped: 0xFF112233 is stored as 11
        // 22 33.
        bytes.push_back(static_cast<uint8_t>(frame[i] >> 16));
        bytes.push_back(static_cast<uint8_t>(frame[i] >> 8));
        bytes.push_back(static_cast<uint8_t>(frame[i]));
    }
    // Cleared so that the value read below can't be left over from an earlier call.
    errno = 0;
    bool ok = std::fprintf(file, "P6\n%d %d\n255\n", 160, 144) > 0;
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fflush stands first so that it runs even after a failed write; a full disk may only show up
    // here, when the buffered bytes go out.
    ok = std::fflush(file) == 0 && ok;
    int error = ok ? 0 : errno;
    // The file is closed in either case, but a close error is kept only when no earlier one
    // explains the failure.
    if (std::fclose(file) != 0) {
        if (ok) error = errno;
        ok = false;
    }
    if (!ok) {
        // Removed only after the close. EIO stands in when a write failed without setting errno.
        dova_os_remove_failed_output(resolved.c_str());
        return dump_failed(path, dova_os_errno_result(error ? error : EIO));
    }
    std::printf("[AUTO] Saved screenshot: %s\n", path);
    return true;
}

void gb_automation_on_present(const uint32_t* pixels, bool counted, int32_t frame_number, uint64_t present_number) {
    if (!pixels) return;
    char suffix[64];
    if (counted && listed(g_dump_frames, frame_number)) {
        std::snprintf(suffix, sizeof suffix, "_%05d.ppm", frame_number);
        save_ppm((g_screenshot_prefix + suffix).c_str(), pixels, frame_number);
    }
    // This list ignores the counted flag, so repeated presentations of a frame are saved too, with
    // the presentation number keeping their names apart. A frame in both lists gives two files.
    if (listed(g_dump_present_frames, frame_number)) {
        std::snprintf(suffix, sizeof suffix, "_guest_%05d_present_%06llu.ppm", frame_number,
                      static_cast<unsigned long long>(present_number));
        save_ppm((g_screenshot_prefix + suffix).c_str(), pixels, frame_number);
    }
}

void gb_automation_install_platform_hooks() {
    GBPlatformAutomationHooks hooks{};
    hooks.apply_input_script = gb_automation_apply_input_script;
    hooks.record_input = gb_automation_record_input;
    hooks.on_present = gb_automation_on_present;
    hooks.close_input_record = close_input_record_file;
    hooks.state_loaded = gb_automation_note_state_loaded;
    gb_platform_set_automation_hooks(&hooks);
}
