// Battery RAM and clock files and their staged write transaction.
#include "persist/persist_files.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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

bool gb_platform_save_folder_fits(const std::string& folder) { return folder.size() <= GB_PERSIST_FOLDER_CAPACITY; }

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

bool save_record(const char* name, const uint8_t* data, size_t size, const char* extension,
                 GBPersistenceTestTarget target) {
    char path[GB_PERSIST_PATH_CAPACITY];
    if (!data || !sdl_get_persistent_path(path, name, extension)) return false;
    return write_persistence_transaction(path, data, size, target);
}

}  // namespace

bool sdl_load_battery_ram(GBContext* ctx, const char* name, uint8_t* destination, size_t size) {
    return load_record(ctx, name, destination, size, ".sav",
                       {"[DOVA] Rejected battery RAM '%s': expected exactly %zu bytes; automatic persistence "
                        "overwrite suppressed\n",
                        "[DOVA] Rejected battery RAM '%s': cannot be read (%s); automatic persistence overwrite "
                        "suppressed\n",
                        "[DOVA] Battery RAM '%s' is write-protected: it stays as it is, and this run's battery RAM is "
                        "kept beside it at exit\n",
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
                        "beside it at exit\n",
                        "[DOVA] RTC data '%s' is on a read-only file system: it stays as it is, and this run's RTC "
                        "data is kept aside at exit, where the exit says\n"});
}

bool sdl_save_battery_ram(GBContext*, const char* name, const uint8_t* data, size_t size) {
    return save_record(name, data, size, ".sav", GB_PERSISTENCE_TARGET_BATTERY_RAM);
}

bool sdl_save_rtc_data(GBContext*, const char* name, const uint8_t* data, size_t size) {
    return save_record(name, data, size, ".rtc", GB_PERSISTENCE_TARGET_RTC_DATA);
}

namespace {

enum class Commit { replace, set_aside };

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

// Keeps the data under a name of its own at the first place that takes it; *kept receives it, or *failure why none
// did. The copies take `mode_of`'s permission bits, with read and write for their owner.
bool keep_copy(const std::vector<std::string>& places, const char* mode_of, const void* data, size_t size,
               std::string* kept, std::string* failure) {
    for (const std::string& place : places) {
        DovaStagedFile staged;
        if (dova_staged_open_aside(&staged, place.c_str(), mode_of) && dova_staged_write(&staged, data, size) &&
            dova_staged_sync_close(&staged)) {
            // A stage that cannot be renamed keeps the data under a unique name too.
            if (!dova_staged_set_aside(&staged, kept)) *kept = staged.stage_path;
            return true;
        }
        *failure = staged.result.text;
        dova_staged_discard(&staged);
    }
    return false;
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

bool run_transaction(const char* target_path, const void* data, size_t size, GBPersistenceTestTarget target,
                     Commit commit, std::string* kept) {
    if (!target_path || !target_path[0] || (!data && size)) return false;
    const char* word = record_word(target);
    int fault = 0;
    if (g_persistence_test_fault != 0 && g_persistence_test_target == target) {
        fault = g_persistence_test_fault;
        g_persistence_test_fault = 0;
    }
    if (fault == 2) {
        report("[DOVA] %s transaction v1 failed before staging '%s': injected full-disk condition; previous file "
               "retained\n",
               word, target_path);
        return false;
    }

    DovaStagedFile staged;
    const bool opened = commit == Commit::replace ? dova_staged_open(&staged, target_path, ".tmp-v1")
                                                  : dova_staged_open_beside(&staged, target_path, ".tmp-v1");
    if (!opened && staged.refused) {
        report("[DOVA] %s transaction v1 refused '%s': not a regular file; left as it is\n", word, target_path);
        return false;
    }
    // The file the target's name leads to (the name itself when it could not be resolved), and why it is not
    // replaced when it is not.
    const std::string file = staged.target_path;
    const bool protect = staged.target_write_protected;
    std::string failure = staged.result.text;
    std::string aside;
    bool moved = false;
    if (opened) {
        size_t count = size;
        if (fault == 1 && count > 0) count -= 1;
        if (fault == 4) count /= 2;
        const bool written = dova_staged_write(&staged, data, count) && count == size;
        // Data reaches the disk before the rename: flush, sync and close, each of which can fail.
        if (!written || !dova_staged_sync_close(&staged)) {
            dova_staged_discard(&staged);
            // An injected short count is no failure of the system's: the figures are the whole reason then.
            const std::string reason = staged.failed_step ? ": " + staged.result.text : std::string();
            report("[DOVA] %s transaction v1 rejected staged write '%s' (expected %zu bytes, wrote %zu)%s; previous "
                   "file retained\n",
                   word, staged.stage_path.c_str(), size, staged.bytes_written, reason.c_str());
            return false;
        }
        if (fault == 3) {
            report("[DOVA] %s transaction v1 interrupted after staging '%s'; previous file retained and stage left "
                   "for recovery\n",
                   word, staged.stage_path.c_str());
            return false;
        }
        // Its user write-protected the file: it is kept as it is, and so is this run's data, beside it.
        if (commit == Commit::replace && !protect && dova_staged_commit(&staged)) return true;
        failure = staged.result.text;
        moved = dova_staged_set_aside(&staged, &aside);
    }
    // The stage could not be had (another run kept the folder's lock, something under its name cannot be removed,
    // the folder cannot be written) or not be renamed: the data goes under a name of its own, which needs no lock.
    std::string lost;
    if (!moved) moved = keep_copy(aside_places(target_path, file), file.c_str(), data, size, &aside, &lost);
    // Where that fails too, a stage still there (ours, under the lock) holds the session; one that is gone holds
    // nothing and is not named.
    std::string where = "kept as '" + aside + "'";
    if (!moved) {
        std::error_code ignored;
        const bool stage_left = staged.created && fs::is_regular_file(dova_os_path(staged.stage_path.c_str()), ignored);
        where = stage_left ? "left in '" + staged.stage_path + "'" : "not kept (" + lost + ")";
        aside = stage_left ? staged.stage_path : std::string();
    } else {
        dova_staged_discard(&staged);
    }
    if (kept) *kept = aside;
    if (commit == Commit::set_aside)
        report_kept_for_refused(word, where, target_path);
    else if (protect)
        report("[DOVA] %s transaction v1 left '%s' as it is: %s; this run's data %s\n", word, file.c_str(),
               protection_of(file).c_str(), where.c_str());
    else if (!opened)
        report("[DOVA] %s transaction v1 could not stage '%s': %s; previous file retained, this run's data %s\n", word,
               staged.stage_path.c_str(), failure.c_str(), where.c_str());
    else
        report("[DOVA] %s transaction v1 could not atomically replace '%s': %s; previous file retained, this run's "
               "data %s\n",
               word, target_path, failure.c_str(), where.c_str());
    return commit == Commit::set_aside && moved && !aside.empty();
}

}  // namespace

bool write_persistence_transaction(const char* target_path, const void* data, size_t size,
                                   GBPersistenceTestTarget target) {
    return run_transaction(target_path, data, size, target, Commit::replace, nullptr);
}

bool gb_persistence_keep_aside(const char* target_path, const void* data, size_t size, GBPersistenceTestTarget target,
                               std::string* kept) {
    return run_transaction(target_path, data, size, target, Commit::set_aside, kept);
}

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
    const auto keep = [&](const char* extension, const uint8_t* data, size_t size, GBPersistenceTestTarget target) {
        char path[GB_PERSIST_PATH_CAPACITY];
        std::string kept;
        if (sdl_get_persistent_path(path, name, extension)) gb_persistence_keep_aside(path, data, size, target, &kept);
    };
    if (records.battery) keep(".sav", records.battery, records.battery_size, GB_PERSISTENCE_TARGET_BATTERY_RAM);
    if (records.has_clock) keep(".rtc", records.clock, sizeof records.clock, GB_PERSISTENCE_TARGET_RTC_DATA);
    note_load(nullptr);
}
