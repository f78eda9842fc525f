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

// One file of a session being saved, and what became of it.
struct SessionRecord {
    std::string given;  // the path asked for
    const void* data = nullptr;
    size_t size = 0;
    GBPersistenceTestTarget target = GB_PERSISTENCE_TARGET_BATTERY_RAM;
    DovaStagedFile staged;
    bool opened = false;
    bool whole = false;     // the stage is written, synced and closed
    bool said = false;      // an injected fault said its own line: nothing more is done for it
    bool saved = false;     // the target was replaced
    bool moved = false;     // this run's data is kept under a name of its own (`kept`)
    std::string kept;       // that name, or a stage left that holds the data
    enum class Why { none, refused, stage, write, protect, rename, partner, refused_load } why = Why::none;
    std::string failure;    // the system's reason
    size_t bytes_written = 0;
};
// Records stay where they are made: each holds an open stage.
using Session = std::deque<SessionRecord>;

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
            for (; taken < records.size(); ++taken) {
                SessionRecord* r = records[taken];
                if (!keep_copy_at(place_in(taken, folder), r->staged.target_path.c_str(), r->data, r->size, stamp,
                                  &r->kept, &r->failure))
                    break;
            }
            if (taken == records.size()) {
                for (SessionRecord* r : records) r->moved = true;
                return;
            }
            // Not all of them here: the copies made go, and the next folder is tried for the whole session.
            for (size_t i = 0; i < taken; ++i) {
                dova_os_remove_file(records[i]->kept.c_str());
                records[i]->kept.clear();
            }
        }
    }
    for (size_t i = 0; i < records.size(); ++i) {
        SessionRecord* r = records[i];
        for (const std::string& place : places[i]) {
            if ((r->moved = keep_copy_at(place, r->staged.target_path.c_str(), r->data, r->size, stamp, &r->kept,
                                         &r->failure)))
                break;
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

// The line for a record that was not replaced, and the session's loss when its data is nowhere.
void report_record(SessionRecord& r, const Session& session) {
    const char* word = record_word(r.target);
    std::string where = "kept as '" + r.kept + "'";
    if (!r.moved) {
        // A stage still there (ours, under the lock) holds the session; one that is gone holds nothing and is not
        // named.
        std::error_code ignored;
        const bool stage_left = r.whole && fs::is_regular_file(dova_os_path(r.staged.stage_path.c_str()), ignored);
        where = stage_left ? "left in '" + r.staged.stage_path + "'" : "not kept (" + r.failure + ")";
        r.kept = stage_left ? r.staged.stage_path : std::string();
        if (!stage_left) g_session_lost = true;
    }
    // "Previous file retained" only where there is one: a folder deleted during the run held none.
    const std::string retained = r.staged.target_exists ? "previous file retained, " : "";
    const std::string file = r.staged.target_path.empty() ? r.given : r.staged.target_path;
    switch (r.why) {
        case SessionRecord::Why::refused_load:
            report_kept_for_refused(word, where, r.given);
            break;
        case SessionRecord::Why::refused:
            report("[DOVA] %s transaction v1 refused '%s': not a regular file; left as it is, this run's data %s\n",
                   word, r.given.c_str(), where.c_str());
            break;
        case SessionRecord::Why::protect:
            report("[DOVA] %s transaction v1 left '%s' as it is: %s; this run's data %s\n", word, file.c_str(),
                   protection_of(file).c_str(), where.c_str());
            break;
        case SessionRecord::Why::stage:
            report("[DOVA] %s transaction v1 could not stage '%s': %s; %sthis run's data %s\n", word,
                   r.staged.stage_path.c_str(), r.failure.c_str(), retained.c_str(), where.c_str());
            break;
        case SessionRecord::Why::write:
            report("[DOVA] %s transaction v1 rejected staged write '%s' (expected %zu bytes, wrote %zu): %s; %sthis "
                   "run's data %s\n",
                   word, r.staged.stage_path.c_str(), r.size, r.bytes_written, r.failure.c_str(), retained.c_str(),
                   where.c_str());
            break;
        case SessionRecord::Why::rename:
            report("[DOVA] %s transaction v1 could not atomically replace '%s': %s; %sthis run's data %s\n", word,
                   r.given.c_str(), r.failure.c_str(), retained.c_str(), where.c_str());
            break;
        case SessionRecord::Why::partner: {
            // The pair on disk stays one session's: the other record of this one could not be saved.
            std::string others;
            for (const SessionRecord& other : session)
                if (&other != &r && !other.saved) others = record_word(other.target);
            report("[DOVA] %s transaction v1 left '%s' as it is, as this session's %s was not saved with it; this "
                   "run's data %s\n",
                   word, file.c_str(), others.c_str(), where.c_str());
            break;
        }
        case SessionRecord::Why::none:
            break;
    }
}

// Saves the records of one session (battery RAM and the clock): each through its stage, all stages under one lock
// per folder, and the targets replaced only once every stage is written and synced, so that the pair on disk is
// always one session's. Where any record cannot be replaced (its write or sync failed, the stage could not be had,
// the file is write-protected), none is: every record's data is kept under a name of its own, together where
// possible, and each line says where. An injected fault (tests) says its own line and ends its record there.
void run_session(Session& session, Commit commit) {
    const long long stamp = static_cast<long long>(time(nullptr));
    DovaStageGroup group;
    for (SessionRecord& r : session) {
        const char* word = record_word(r.target);
        int fault = 0;
        if (g_persistence_test_fault != 0 && g_persistence_test_target == r.target) {
            fault = g_persistence_test_fault;
            g_persistence_test_fault = 0;
        }
        if (fault == 2) {
            report("[DOVA] %s transaction v1 failed before staging '%s': injected full-disk condition; previous file "
                   "retained\n",
                   word, r.given.c_str());
            r.said = true;
            continue;
        }
        r.opened = commit == Commit::replace ? dova_staged_open(&r.staged, r.given.c_str(), ".tmp-v1", &group)
                                             : dova_staged_open_beside(&r.staged, r.given.c_str(), ".tmp-v1", &group);
        if (!r.opened) {
            r.why = r.staged.refused                  ? SessionRecord::Why::refused
                    : r.staged.target_write_protected ? SessionRecord::Why::protect
                                                      : SessionRecord::Why::stage;
            r.failure = r.staged.result.text;
            continue;
        }
        size_t count = r.size;
        if (fault == 1 && count > 0) count -= 1;
        if (fault == 4) count /= 2;
        const bool written = dova_staged_write(&r.staged, r.data, count) && count == r.size;
        // Data reaches the disk before the rename: flush, sync and close, each of which can fail.
        if (!written || !dova_staged_sync_close(&r.staged)) {
            dova_staged_discard(&r.staged);
            r.bytes_written = r.staged.bytes_written;
            if (!r.staged.failed_step) {
                // An injected short count is no failure of the system's: the figures are the whole reason then.
                report("[DOVA] %s transaction v1 rejected staged write '%s' (expected %zu bytes, wrote %zu); "
                       "previous file retained\n",
                       word, r.staged.stage_path.c_str(), r.size, r.bytes_written);
                r.said = true;
            } else {
                r.why = SessionRecord::Why::write;
                r.failure = r.staged.result.text;
            }
            continue;
        }
        if (fault == 3) {
            report("[DOVA] %s transaction v1 interrupted after staging '%s'; previous file retained and stage left "
                   "for recovery\n",
                   word, r.staged.stage_path.c_str());
            r.said = true;
            continue;
        }
        r.whole = true;
        if (r.staged.target_write_protected) r.why = SessionRecord::Why::protect;
    }
    const auto all = [&](auto test) { return std::all_of(session.begin(), session.end(), test); };
    if (commit == Commit::replace && all([](const SessionRecord& r) { return r.whole && r.why == SessionRecord::Why::none; })) {
        for (SessionRecord& r : session) {
            if (!dova_staged_commit(&r.staged)) {
                r.why = SessionRecord::Why::rename;
                r.failure = r.staged.result.text;
                break;
            }
            r.saved = true;
        }
    }
    // What was not replaced is kept aside: the stages beside their files when every one is whole, else copies of
    // the data together elsewhere.
    std::vector<SessionRecord*> aside;
    for (SessionRecord& r : session) {
        if (r.saved || r.said) continue;
        // A session refused at start says one line for each record, whatever kept it from its stage.
        if (commit == Commit::set_aside)
            r.why = SessionRecord::Why::refused_load;
        else if (r.why == SessionRecord::Why::none)
            r.why = SessionRecord::Why::partner;
        aside.push_back(&r);
    }
    if (all([](const SessionRecord& r) { return r.saved || r.said || r.whole; })) {
        for (SessionRecord* r : aside) {
            r->moved = dova_staged_set_aside(&r->staged, &r->kept, stamp);
            if (!r->moved) r->failure = r->staged.result.text;
        }
        std::vector<SessionRecord*> left;
        for (SessionRecord* r : aside)
            if (!r->moved) left.push_back(r);
        keep_copies(left, stamp);
    } else {
        for (SessionRecord* r : aside) {
            dova_staged_discard(&r->staged);
            r->whole = false;
        }
        keep_copies(aside, stamp);
    }
    for (SessionRecord* r : aside) {
        if (r->moved) dova_staged_discard(&r->staged);
        report_record(*r, session);
    }
    for (const SessionRecord& r : session)
        if (r.said) g_session_lost = true;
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
    return session[0].saved;
}

bool gb_persistence_keep_aside(const char* target_path, const void* data, size_t size, GBPersistenceTestTarget target,
                               std::string* kept) {
    if (!target_path || !target_path[0] || (!data && size)) return false;
    Session session;
    add_record(session, target_path, data, size, target);
    run_session(session, Commit::set_aside);
    if (kept) *kept = session[0].kept;
    return session[0].moved && !session[0].kept.empty();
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
        return false;
    }
    Session session;
    if (battery) add_record(session, sav, battery, battery_size, GB_PERSISTENCE_TARGET_BATTERY_RAM);
    if (records.has_clock) add_record(session, rtc, records.clock, sizeof records.clock, GB_PERSISTENCE_TARGET_RTC_DATA);
    run_session(session, commit);
    const auto done = [&](const SessionRecord& r) { return commit == Commit::replace ? r.saved : r.moved; };
    size_t next = 0;
    if (battery_done) *battery_done = battery && done(session[next]);
    if (battery) ++next;
    if (clock_done) *clock_done = records.has_clock && done(session[next]);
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
        if (data) g_session_lost = true;
        return false;
    }
    return write_persistence_transaction(path, data, size, GB_PERSISTENCE_TARGET_RTC_DATA);
}

bool gb_persistence_lost_data(void) { return g_session_lost; }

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
