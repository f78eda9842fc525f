// Battery RAM and clock files and their staged write transaction.
#include "persist/persist_files.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/files.h"
#include "os/paths.h"
#include "os/regular_file.h"
#include "os/staged_file.h"
#include "state/persistence.h"

namespace fs = std::filesystem;

int g_persistence_test_fault = 0;
GBPersistenceTestTarget g_persistence_test_target = GB_PERSISTENCE_TARGET_BATTERY_RAM;

namespace {

std::string g_persistence_dir;

// Failures and set-aside copies are said on standard error and kept for the exit's report (a user with no console
// sees them in a message box).
std::string g_persistence_report;

[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) {
    va_list arguments, copy;
    va_start(arguments, format);
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
    if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, arguments);
    va_end(arguments);
    std::fputs(line.c_str(), stderr);
    g_persistence_report += line;
}

// The stored files this context's loads refused, and the clock record it loaded (which the runtime may still
// refuse when it decodes it), for the exit's words on what was kept aside and why.
const GBContext* g_loads_of = nullptr;
std::vector<std::string> g_refused_files;
std::string g_loaded_clock_file;

void note_load(const GBContext* ctx) {
    if (ctx == g_loads_of) return;
    g_loads_of = ctx;
    g_refused_files.clear();
    g_loaded_clock_file.clear();
}

const char* record_word(GBPersistenceTestTarget target) {
    return target == GB_PERSISTENCE_TARGET_RTC_DATA ? "RTC data" : "battery RAM";
}

// Windows takes these names, whatever their case and extension, for devices: CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// and the console's own input and output, CONIN$ and CONOUT$.
bool device_name(const std::string& text) {
    std::string base = text.substr(0, text.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// The game program's own save name (host/main.cpp), which only a run of that program saves under (it says so
// with gb_persistence_set_own_save_name). On a file system that ignores case, as Windows' do, another spelling of
// it ("ZANTHOR", the game image's own title) would open the game's files, and on Linux it would not; a cartridge
// titled exactly so would share them everywhere.
constexpr std::string_view kGameSaveName = "zanthor";
std::string g_own_save_name;

bool would_open_game_files(const std::string& text) {
    if (text.size() != kGameSaveName.size() || text == g_own_save_name) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kGameSaveName[i]) return false;
    return true;
}

}  // namespace

// The save name comes from the cartridge header or a save state: reduce it to one file-name component in
// the persistence folder, so no name can reach another folder or another kind of file. The name is the same on
// every system, so saves move between them: characters that Windows forbids in names (the folder separators among
// them) become '_', and a device name gets a leading '_', as does the game's own name in any spelling but a run of
// the game program's own. A name that is valid everywhere and is neither is kept as it is.
void gb_persistence_set_own_save_name(const char* name) { g_own_save_name = name ? name : ""; }

std::string gb_persistent_file_name(const char* name) {
    std::string text = name ? name : "";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E ||
            std::strchr(":?*\"<>|/\\", c))
            c = '_';
    if (text.empty() || text == "." || text == "..") return "game";
    if (device_name(text) || would_open_game_files(text)) text.insert(0, "_");
    return text;
}

void gb_persistence_set_test_fault(int fault, GBPersistenceTestTarget target) {
    g_persistence_test_fault = fault;
    g_persistence_test_target = target;
}

bool gb_platform_set_persistence_dir(const char* dir, std::string* reason) {
    if (!dir || !dir[0]) {
        g_persistence_dir.clear();
        return true;
    }
    std::error_code error;
    // A verbatim path is absolute already; making it absolute again would put the current drive before it.
    const bool verbatim = dova_os_path_is_verbatim(dir);
    fs::path absolute = verbatim ? dova_os_path(dir) : fs::absolute(dova_os_path(dir), error);
    if (!error && !verbatim) absolute = absolute.lexically_normal();
    if (!error && absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    const bool folder = !error && fs::is_directory(absolute, error) && !error;
    const std::string text = folder ? dova_os_path_text(absolute) : std::string();
    if (!folder) return false;
    // Accepted, nothing could be saved in it: its files' names would not fit.
    if (!gb_platform_save_folder_fits(text)) {
        if (reason)
            *reason = "its path of " + std::to_string(text.size()) + " bytes leaves no room for the save files' names; at most " +
                      std::to_string(GB_PERSIST_FOLDER_CAPACITY) + " bytes";
        return false;
    }
    g_persistence_dir = text;
    return true;
}

size_t gb_platform_file_name_room(const std::string& folder) {
    // The buffer's characters before its end, less the folder and a separator.
    const size_t used = folder.size() + 1;
    return used < GB_PERSIST_PATH_CAPACITY - 1 ? GB_PERSIST_PATH_CAPACITY - 1 - used : 0;
}

bool gb_platform_save_folder_fits(const std::string& folder) {
    return gb_platform_file_name_room(folder) >= GB_PERSIST_LONGEST_FILE_NAME;
}

const char* gb_platform_get_persistence_dir(void) { return g_persistence_dir.c_str(); }

std::string gb_platform_user_data_dir(void) {
    char* folder = SDL_GetPrefPath("corvalis", "runtime");
    if (!folder) return std::string();
    std::error_code ignored;
    fs::create_directories(dova_os_path(folder), ignored);
    fs::path path = dova_os_path(folder).lexically_normal();
    SDL_free(folder);
    if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    return dova_os_path_text(path);
}

std::string gb_platform_save_folder(void) {
    // A program's own folder is often read-only or thrown away with a build tree, so it is never used.
    return g_persistence_dir.empty() ? gb_platform_user_data_dir() : g_persistence_dir;
}

bool sdl_get_persistent_path(char out[512], const char* name, const char* extension) {
    out[0] = '\0';
    const std::string file = gb_persistent_file_name(name) + (extension && extension[0] ? extension : ".sav");
    const std::string folder = gb_platform_save_folder();
    if (folder.empty()) {
        report("[DOVA] No folder for '%s': no per-user data folder (%s) and no --save-dir; not kept\n", file.c_str(),
               SDL_GetError());
        return false;
    }
    const std::string text = dova_os_path_is_verbatim(folder.c_str())
                                 ? folder + (folder.back() == '\\' ? "" : "\\") + file
                                 : dova_os_path_text((dova_os_path(folder.c_str()) / file).lexically_normal());
    // A path cut to fit would name a different file (slot 10 would become slot 1): refuse instead.
    if (text.size() >= GB_PERSIST_PATH_CAPACITY) {
        report("[DOVA] Persistence path for '%s' is longer than %d bytes; not read or saved\n", file.c_str(),
               GB_PERSIST_PATH_CAPACITY - 1);
        return false;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

namespace {

enum class StoredRecord { missing, loaded, wrong_size, unreadable };

// Reads exactly `size` bytes and checks that the file ends there. Only a missing file means nothing is stored:
// one that exists but cannot be opened or read (no permission, a folder or FIFO under the name, an I/O error)
// may still hold the user's data, so it is a rejected load like a file of the wrong size. `reason` tells why.
StoredRecord read_exact_file(const char* path, uint8_t* destination, size_t size, std::string* reason) {
    const DovaReadableFile opened = dova_open_regular_file(path);
    if (opened.outcome == DOVA_OPEN_MISSING) return StoredRecord::missing;
    if (!opened.file) {
        *reason = opened.result.text;
        return StoredRecord::unreadable;
    }
    FILE* file = opened.file;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!buffer) {
        fclose(file);
        *reason = strerror(ENOMEM);
        return StoredRecord::unreadable;
    }
    errno = 0;
    const size_t got = size ? fread(buffer.get(), 1, size, file) : 0;
    const bool at_end = got == size && fgetc(file) == EOF;
    const int read_error = ferror(file) ? (errno ? errno : EIO) : 0;
    fclose(file);
    if (read_error) {
        *reason = strerror(read_error);
        return StoredRecord::unreadable;
    }
    if (!at_end) return StoredRecord::wrong_size;
    if (size) memcpy(destination, buffer.get(), size);
    return StoredRecord::loaded;
}

struct RecordMessages {
    const char* wrong_size;       // path, expected size
    const char* unreadable;       // path, reason
    const char* write_protected;  // path
    const char* read_only;        // path: on a read-only file system
};

bool load_record(GBContext* ctx, const char* name, uint8_t* destination, size_t size, const char* extension,
                 const RecordMessages& messages) {
    char path[GB_PERSIST_PATH_CAPACITY];
    if (!destination || !sdl_get_persistent_path(path, name, extension)) return false;
    note_load(ctx);
    std::string reason;
    const StoredRecord result = read_exact_file(path, destination, size, &reason);
    if (result == StoredRecord::loaded) {
        if (dova_os_on_read_only_file_system(path))
            fprintf(stderr, messages.read_only, path);
        else if (dova_os_write_protected(path))
            fprintf(stderr, messages.write_protected, path);
        if (std::strcmp(extension, ".rtc") == 0) g_loaded_clock_file = path;
        return true;
    }
    if (result == StoredRecord::missing) return false;
    if (ctx) ctx->persistence_rejected = 1;
    g_refused_files.push_back(path);
    if (result == StoredRecord::wrong_size)
        fprintf(stderr, messages.wrong_size, path, size);
    else
        fprintf(stderr, messages.unreadable, path, reason.c_str());
    return false;
}

// A save whose data found no place at all, not even a copy aside: the exit's status says so.
bool g_session_lost = false;

}  // namespace

bool sdl_load_battery_ram(GBContext* ctx, const char* name, uint8_t* destination, size_t size) {
    return load_record(ctx, name, destination, size, ".sav",
                       {"[DOVA] Rejected battery RAM '%s': expected exactly %zu bytes; automatic persistence "
                        "overwrite suppressed\n",
                        "[DOVA] Rejected battery RAM '%s': cannot be read (%s); automatic persistence overwrite "
                        "suppressed\n",
                        "[DOVA] Battery RAM '%s' is write-protected: it stays as it is, and this run's battery RAM is "
                        "kept aside at exit, where the exit says\n",
                        "[DOVA] Battery RAM '%s' is on a read-only file system: it stays as it is, and this run's "
                        "battery RAM is kept aside at exit, where the exit says\n"});
}

bool sdl_load_rtc_data(GBContext* ctx, const char* name, uint8_t* destination, size_t size) {
    return load_record(ctx, name, destination, size, ".rtc",
                       {"[DOVA] Rejected RTC data '%s': expected exactly %zu bytes; automatic persistence "
                        "overwrite suppressed\n",
                        "[DOVA] Rejected RTC data '%s': cannot be read (%s); automatic persistence overwrite "
                        "suppressed\n",
                        "[DOVA] RTC data '%s' is write-protected: it stays as it is, and this run's RTC data is kept "
                        "aside at exit, where the exit says\n",
                        "[DOVA] RTC data '%s' is on a read-only file system: it stays as it is, and this run's RTC "
                        "data is kept aside at exit, where the exit says\n"});
}

namespace {

enum class Commit { replace, set_aside };

// One file of a session being saved. Its state only moves on, phase by phase: staged or not, replaced, and what is
// kept where it was not.
struct SessionRecord {
    std::string given;  // the path asked for
    const void* data = nullptr;
    size_t size = 0;
    GBPersistenceTestTarget target = GB_PERSISTENCE_TARGET_BATTERY_RAM;
    DovaStagedFile staged;
    enum class State {
        unstaged,  // no whole stage (none could be had, written or synced, or it went into a commit undone)
        staged,    // the stage is written, synced and closed
        injected,  // an injected fault (tests) said its own line: nothing more is done for it
        replaced,  // the stage replaced the target
        kept,      // this run's data is under a name of its own, `kept`
        left,      // the stage could be moved nowhere and holds the data; `kept` names it
        lost,      // this run's data is nowhere
    } state = State::unstaged;
    // Why the target was not replaced (or, for `undo`, not put back as it was).
    enum class Why { none, refused, stage, write, protect, keep, rename, undo, partner, refused_load } why = Why::none;
    std::string failure;        // the system's reason for `why`
    std::string kept;           // where this run's data is, once kept or left
    std::string aside_failure;  // why no copy of it could be kept anywhere
};
// Records stay where they are made: each holds an open stage.
using Session = std::deque<SessionRecord>;
using State = SessionRecord::State;
using Why = SessionRecord::Why;

// Where a copy of this run's data may be kept when the target is not replaced, in order: beside the file (behind a
// link, the one it leads to), beside the name the save was given (the link, when its file's folder is missing or
// read-only), and the per-user data folder when nothing can be written there.
std::vector<std::string> aside_places(const std::string& given, const std::string& resolved) {
    std::vector<std::string> places = {resolved};
    if (given != resolved) places.push_back(given);
    const std::string user = gb_platform_user_data_dir();
    if (!user.empty()) {
        const fs::path name = dova_os_path(given.c_str()).filename();
        const std::string in_user = dova_os_path_text((dova_os_path(user.c_str()) / name).lexically_normal());
        if (std::find(places.begin(), places.end(), in_user) == places.end()) places.push_back(in_user);
    }
    return places;
}

// Keeps the data under a name of its own at `place` ("<place>.unsaved-<stamp>"); *kept receives it, or *failure
// why it could not. The copy takes `mode_of`'s permission bits, with read and write for its owner.
bool keep_copy_at(const std::string& place, const char* mode_of, const void* data, size_t size, long long stamp,
                  std::string* kept, std::string* failure) {
    DovaStagedFile staged;
    if (dova_staged_open_aside(&staged, place.c_str(), mode_of) && dova_staged_write(&staged, data, size) &&
        dova_staged_sync_close(&staged)) {
        // A stage that cannot be renamed keeps the data under a unique name too.
        if (!dova_staged_set_aside(&staged, kept, stamp)) *kept = staged.stage_path;
        return true;
    }
    *failure = staged.result.text;
    dova_staged_discard(&staged);
    return false;
}

std::string folder_of(const std::string& path) {
    return dova_os_path_text(dova_os_path(path.c_str()).parent_path());
}

bool keep_record_copy_at(SessionRecord* r, const std::string& place, long long stamp) {
    if (!keep_copy_at(place, r->staged.target_path.c_str(), r->data, r->size, stamp, &r->kept, &r->aside_failure))
        return false;
    r->state = State::kept;
    return true;
}

// Keeps the records' data aside together, in the first folder among their places that takes them all (a full disk
// beside the files, say, and then the per-user data folder); where none does, each goes wherever it can.
void keep_copies(std::vector<SessionRecord*>& records, long long stamp) {
    std::vector<std::vector<std::string>> places;
    size_t most = 0;
    for (SessionRecord* r : records) {
        places.push_back(aside_places(r->given, r->staged.target_path.empty() ? r->given : r->staged.target_path));
        most = std::max(most, places.back().size());
    }
    // The folders in the order the records' places name them; in each a record keeps its copy under the name of
    // the place it has there (beside its file, beside its link), else under its own name.
    std::vector<std::string> folders;
    for (size_t index = 0; index < most; ++index) {
        for (const std::vector<std::string>& own : places) {
            if (index >= own.size()) continue;
            const std::string folder = folder_of(own[index]);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
    }
    const auto place_in = [&](size_t record, const std::string& folder) {
        for (const std::string& place : places[record])
            if (folder_of(place) == folder) return place;
        const fs::path name = dova_os_path(records[record]->given.c_str()).filename();
        return dova_os_path_text((dova_os_path(folder.c_str()) / name).lexically_normal());
    };
    if (records.size() > 1) {
        for (const std::string& folder : folders) {
            size_t taken = 0;
            while (taken < records.size() && keep_record_copy_at(records[taken], place_in(taken, folder), stamp))
                ++taken;
            if (taken == records.size()) return;
            // Not all of them here: the copies made go, and the next folder is tried for the whole session.
            for (size_t i = 0; i < taken; ++i) {
                dova_os_remove_file(records[i]->kept.c_str());
                records[i]->kept.clear();
                records[i]->state = State::unstaged;
            }
        }
    }
    for (size_t i = 0; i < records.size(); ++i)
        for (const std::string& place : places[i])
            if (keep_record_copy_at(records[i], place, stamp)) break;
}

// A one-shot injected failure armed for this record's kind (tests), taken.
int take_injected_fault(GBPersistenceTestTarget target) {
    if (g_persistence_test_fault == 0 || g_persistence_test_target != target) return 0;
    const int fault = g_persistence_test_fault;
    g_persistence_test_fault = 0;
    return fault;
}

// Phase 1: the record's data written, flushed, synced and closed in its stage, under the folder's lock (the
// group's), or why not. A stage for a session refused at start is only to be kept beside its file.
void stage_record(SessionRecord& r, Commit commit, DovaStageGroup* group) {
    const char* word = record_word(r.target);
    const int fault = take_injected_fault(r.target);
    if (fault == 2) {
        report("[DOVA] %s transaction v1 failed before staging '%s': injected full-disk condition; previous file "
               "retained\n",
               word, r.given.c_str());
        r.state = State::injected;
        return;
    }
    const bool opened = commit == Commit::replace
                            ? dova_staged_open(&r.staged, r.given.c_str(), ".tmp-v1", group)
                            : dova_staged_open_beside(&r.staged, r.given.c_str(), ".tmp-v1", group);
    if (!opened) {
        r.why = r.staged.refused ? Why::refused : r.staged.target_write_protected ? Why::protect : Why::stage;
        r.failure = r.staged.result.text;
        return;
    }
    size_t count = r.size;
    if (fault == 1 && count > 0) count -= 1;
    if (fault == 4) count /= 2;
    const bool written = dova_staged_write(&r.staged, r.data, count) && count == r.size;
    if (!written || !dova_staged_sync_close(&r.staged)) {
        dova_staged_discard(&r.staged);
        if (!r.staged.failed_step) {
            // An injected short count is no failure of the system's: the figures are the whole reason then.
            report("[DOVA] %s transaction v1 rejected staged write '%s' (expected %zu bytes, wrote %zu); previous "
                   "file retained\n",
                   word, r.staged.stage_path.c_str(), r.size, r.staged.bytes_written);
            r.state = State::injected;
            return;
        }
        r.why = Why::write;
        r.failure = r.staged.result.text;
        return;
    }
    if (fault == 3) {
        report("[DOVA] %s transaction v1 interrupted after staging '%s'; previous file retained and stage left for "
               "recovery\n",
               word, r.staged.stage_path.c_str());
        r.state = State::injected;
        return;
    }
    r.state = State::staged;
    // A write-protected target is never replaced: its stage is kept beside it.
    if (r.staged.target_write_protected) r.why = Why::protect;
}

// Phase 2: every target replaced, or none. Only when every record is staged to replace its target; each
// replacement but the last keeps the file it replaces until the last is made, so that a replacement that fails
// (another user's file in a shared folder, an I/O error) puts back the ones made before it.
void commit_all_or_none(Session& session) {
    for (const SessionRecord& r : session)
        if (r.state != State::staged || r.why != Why::none) return;
    bool ready = true;
    for (size_t i = 0; ready && i + 1 < session.size(); ++i) {
        SessionRecord& r = session[i];
        if (!dova_staged_keep_previous(&r.staged)) {
            r.why = Why::keep;
            r.failure = r.staged.result.text;
            ready = false;
        }
    }
    for (size_t i = 0; ready && i < session.size(); ++i) {
        SessionRecord& r = session[i];
        if (dova_staged_commit(&r.staged)) {
            r.state = State::replaced;
            continue;
        }
        r.why = Why::rename;
        r.failure = r.staged.result.text;
        for (size_t made = 0; made < i; ++made) {
            SessionRecord& back = session[made];
            if (dova_staged_undo_commit(&back.staged)) {
                back.state = State::unstaged;  // its stage became the target, and went with it
            } else {
                back.why = Why::undo;
                back.failure = back.staged.result.text;
            }
        }
        ready = false;
    }
    // A previous file not put back is the only copy of the stored data: it stays.
    for (SessionRecord& r : session)
        if (r.why != Why::undo) dova_staged_drop_previous(&r.staged);
}

// Phase 3: what was not replaced is kept under names of its own, one stamp for the session: the stages beside
// their files when every one is whole, else copies of the data together elsewhere. A session refused at start is
// all kept so.
void keep_aside(Session& session, Commit commit, long long stamp) {
    std::vector<SessionRecord*> aside;
    bool stages_whole = true;
    for (SessionRecord& r : session) {
        if (r.state == State::unstaged) stages_whole = false;
        if (r.state == State::replaced || r.state == State::injected) continue;
        if (commit == Commit::set_aside)
            r.why = Why::refused_load;
        else if (r.why == Why::none)
            r.why = Why::partner;
        aside.push_back(&r);
    }
    std::vector<SessionRecord*> copies;
    for (SessionRecord* r : aside) {
        if (stages_whole && dova_staged_set_aside(&r->staged, &r->kept, stamp)) {
            r->state = State::kept;
            continue;
        }
        if (stages_whole) {
            r->aside_failure = r->staged.result.text;  // the stage stays, holding the data, if no copy is made
        } else {
            dova_staged_discard(&r->staged);
            r->state = State::unstaged;
        }
        copies.push_back(r);
    }
    keep_copies(copies, stamp);
    for (SessionRecord* r : copies) {
        if (r->state == State::kept) {
            dova_staged_discard(&r->staged);
            continue;
        }
        // A stage still there (ours, under the lock) holds the session; one that is gone holds nothing.
        std::error_code ignored;
        if (r->state == State::staged && fs::is_regular_file(dova_os_path(r->staged.stage_path.c_str()), ignored)) {
            r->state = State::left;
            r->kept = r->staged.stage_path;
        } else {
            r->state = State::lost;
        }
    }
}

// Why a target is not replaced although its stage could be written: said as its start-up line says it.
std::string protection_of(const std::string& target) {
    return dova_os_on_read_only_file_system(target.c_str()) ? "on a read-only file system" : "write-protected";
}

// The exit's line for a record kept aside because stored files were refused at start.
void report_kept_for_refused(const char* word, const std::string& where, const std::string& target) {
    std::vector<std::string> refused = g_refused_files;
    if (refused.empty() && !g_loaded_clock_file.empty()) refused.push_back(g_loaded_clock_file);
    if (std::find(refused.begin(), refused.end(), target) != refused.end()) {
        report("[DOVA] This run's %s %s; '%s' was refused at start and is left as it is\n", word, where.c_str(),
               target.c_str());
        return;
    }
    std::string names;
    for (size_t i = 0; i < refused.size(); ++i) names += (i ? " and '" : "'") + refused[i] + "'";
    if (names.empty()) names = "stored data";
    report("[DOVA] This run's %s %s instead of being saved to '%s': %s was refused at start, and nothing is saved "
           "over a refused session\n",
           word, where.c_str(), target.c_str(), names.c_str());
}

// The session's other record that was not saved, for a record left as it is on its account.
const char* unsaved_partner(const SessionRecord& r, const Session& session) {
    const char* other = "";
    for (const SessionRecord& s : session)
        if (&s != &r && s.state != State::replaced) other = record_word(s.target);
    return other;
}

// The line for a record that was not replaced, or not put back.
void report_record(const SessionRecord& r, const Session& session) {
    const char* word = record_word(r.target);
    const std::string where = r.state == State::kept   ? "kept as '" + r.kept + "'"
                              : r.state == State::left ? "left in '" + r.kept + "'"
                                                       : "not kept (" + r.aside_failure + ")";
    // "Previous file retained" only where there is one: a folder deleted during the run held none.
    const std::string retained = r.staged.target_exists ? "previous file retained, " : "";
    const std::string file = r.staged.target_path.empty() ? r.given : r.staged.target_path;
    switch (r.why) {
        case Why::refused_load:
            report_kept_for_refused(word, where, r.given);
            break;
        case Why::refused:
            report("[DOVA] %s transaction v1 refused '%s': not a regular file; left as it is, this run's data %s\n",
                   word, r.given.c_str(), where.c_str());
            break;
        case Why::protect:
            report("[DOVA] %s transaction v1 left '%s' as it is: %s; this run's data %s\n", word, file.c_str(),
                   protection_of(file).c_str(), where.c_str());
            break;
        case Why::stage:
            report("[DOVA] %s transaction v1 could not stage '%s': %s; %sthis run's data %s\n", word,
                   r.staged.stage_path.c_str(), r.failure.c_str(), retained.c_str(), where.c_str());
            break;
        case Why::write:
            report("[DOVA] %s transaction v1 rejected staged write '%s' (expected %zu bytes, wrote %zu): %s; %sthis "
                   "run's data %s\n",
                   word, r.staged.stage_path.c_str(), r.size, r.staged.bytes_written, r.failure.c_str(),
                   retained.c_str(), where.c_str());
            break;
        case Why::keep:
            report("[DOVA] %s transaction v1 could not keep a copy of '%s' until its pair is replaced: %s; previous "
                   "file retained, this run's data %s\n",
                   word, file.c_str(), r.failure.c_str(), where.c_str());
            break;
        case Why::rename:
            report("[DOVA] %s transaction v1 could not atomically replace '%s': %s; %sthis run's data %s\n", word,
                   r.given.c_str(), r.failure.c_str(), retained.c_str(), where.c_str());
            break;
        case Why::undo:
            // The one case where the stored pair is not one session's: say where the previous file is.
            report("[DOVA] %s transaction v1 could not put back the previous '%s' when this session's %s was not "
                   "saved with it: %s; '%s' holds this run's data, the previous file is kept as '%s'\n",
                   word, file.c_str(), unsaved_partner(r, session), r.failure.c_str(), file.c_str(),
                   r.staged.previous_path.c_str());
            break;
        case Why::partner:
            report("[DOVA] %s transaction v1 left '%s' as it is, as this session's %s was not saved with it; this "
                   "run's data %s\n",
                   word, file.c_str(), unsaved_partner(r, session), where.c_str());
            break;
        case Why::none:
            break;
    }
}

// Whether every file a save was to write is in its place (a copy kept aside is not), and whether a save found no
// place at all for its data: the exit's status says both.
bool g_all_in_place = true;

// Phase 4: a line for each record that was not replaced or not put back, and what the exit must know.
void report_session(const Session& session) {
    for (const SessionRecord& r : session) {
        if (r.state != State::replaced) g_all_in_place = false;
        if (r.state == State::lost || r.state == State::injected) g_session_lost = true;
        if (r.state != State::replaced || r.why == Why::undo) {
            if (r.state != State::injected) report_record(r, session);
        }
    }
}

// Saves the records of one session (battery RAM and the clock), so that the pair on disk is always one session's:
// all stages under one lock per folder, every target replaced or none, and where none is, every record kept under
// a name of its own, together where possible, each line saying where.
void run_session(Session& session, Commit commit) {
    const long long stamp = static_cast<long long>(time(nullptr));
    DovaStageGroup group;
    for (SessionRecord& r : session) stage_record(r, commit, &group);
    if (commit == Commit::replace) commit_all_or_none(session);
    keep_aside(session, commit, stamp);
    report_session(session);
}

void add_record(Session& session, const char* path, const void* data, size_t size, GBPersistenceTestTarget target) {
    SessionRecord& record = session.emplace_back();
    record.given = path;
    record.data = data;
    record.size = size;
    record.target = target;
}

// The clock record saved with the battery RAM of a session, for the runtime's clock save that follows it.
struct SavedPair {
    const GBContext* ctx = nullptr;
    std::string name;
    bool saved = false;
};
SavedPair g_saved_pair;

}  // namespace

bool write_persistence_transaction(const char* target_path, const void* data, size_t size,
                                   GBPersistenceTestTarget target) {
    if (!target_path || !target_path[0] || (!data && size)) return false;
    Session session;
    add_record(session, target_path, data, size, target);
    run_session(session, Commit::replace);
    return session[0].state == State::replaced;
}

bool gb_persistence_keep_aside(const char* target_path, const void* data, size_t size, GBPersistenceTestTarget target,
                               std::string* kept) {
    if (!target_path || !target_path[0] || (!data && size)) return false;
    Session session;
    add_record(session, target_path, data, size, target);
    run_session(session, Commit::set_aside);
    if (kept) *kept = session[0].kept;
    return session[0].state == State::kept && !session[0].kept.empty();
}

namespace {

// Both records of a context's session as one transaction (each null when the cartridge keeps none); false when a
// path could not be built, and then nothing is saved or kept.
bool run_context_session(const char* name, const void* battery, size_t battery_size,
                         const GBSessionRecords& records, Commit commit, bool* battery_done, bool* clock_done) {
    char sav[GB_PERSIST_PATH_CAPACITY], rtc[GB_PERSIST_PATH_CAPACITY];
    const bool paths = (!battery || sdl_get_persistent_path(sav, name, ".sav")) &&
                       (!records.has_clock || sdl_get_persistent_path(rtc, name, ".rtc"));
    if (!paths) {
        g_session_lost = true;
        g_all_in_place = false;
        return false;
    }
    Session session;
    if (battery) add_record(session, sav, battery, battery_size, GB_PERSISTENCE_TARGET_BATTERY_RAM);
    if (records.has_clock) add_record(session, rtc, records.clock, sizeof records.clock, GB_PERSISTENCE_TARGET_RTC_DATA);
    run_session(session, commit);
    const State done = commit == Commit::replace ? State::replaced : State::kept;
    size_t next = 0;
    if (battery_done) *battery_done = battery && session[next].state == done;
    if (battery) ++next;
    if (clock_done) *clock_done = records.has_clock && session[next].state == done;
    return true;
}

}  // namespace

bool sdl_save_battery_ram(GBContext* ctx, const char* name, const uint8_t* data, size_t size) {
    if (!data) return false;
    GBSessionRecords records;
    gb_context_session_records(ctx, &records);
    // The runtime saves the clock right after the battery RAM: the two are one transaction, and the clock's save
    // then only reports it.
    const bool pair = ctx && records.has_clock && ctx->callbacks.save_rtc_data == sdl_save_rtc_data &&
                      !ctx->persistence_rejected;
    if (!pair) records.has_clock = false;
    bool battery_saved = false, clock_saved = false;
    if (!run_context_session(name, data, size, records, Commit::replace, &battery_saved, &clock_saved))
        return false;
    if (pair) g_saved_pair = {ctx, name ? name : "", clock_saved};
    return battery_saved;
}

bool sdl_save_rtc_data(GBContext* ctx, const char* name, const uint8_t* data, size_t size) {
    if (ctx && g_saved_pair.ctx == ctx && g_saved_pair.name == (name ? name : "")) {
        // Saved with the battery RAM a moment ago (stamped a second earlier at most), or kept aside with it.
        const bool saved = g_saved_pair.saved;
        g_saved_pair = SavedPair{};
        return saved;
    }
    char path[GB_PERSIST_PATH_CAPACITY];
    if (!data || !sdl_get_persistent_path(path, name, ".rtc")) {
        if (data) {
            g_session_lost = true;
            g_all_in_place = false;
        }
        return false;
    }
    return write_persistence_transaction(path, data, size, GB_PERSISTENCE_TARGET_RTC_DATA);
}

bool gb_persistence_lost_data(void) { return g_session_lost; }

bool gb_persistence_all_in_place(void) { return g_all_in_place; }

std::string gb_persistence_take_report(void) {
    std::string taken;
    taken.swap(g_persistence_report);
    return taken;
}

void gb_platform_keep_rejected_session(GBContext* ctx) {
    if (!ctx || !ctx->persistence_rejected) return;
    GBSessionRecords records;
    gb_context_session_records(ctx, &records);
    char name[64];
    gb_context_get_save_id(ctx, name);
    run_context_session(name, records.battery, records.battery_size, records, Commit::set_aside, nullptr,
                        nullptr);
    note_load(nullptr);
}
