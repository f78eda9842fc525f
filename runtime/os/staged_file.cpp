#include "os/staged_file.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <utility>

#include "os/files.h"
#include "os/regular_file.h"

namespace {

// Long enough for any other run's write and sync, even on a slow disk; a holder that keeps it longer is stuck.
constexpr unsigned kFolderLockTimeoutMs = 10000;

// The folder whose lock another run kept past a whole wait: the next lock this process takes there (a later
// session's, a save state's) tries once instead of waiting as long again, its data kept aside at once. Not the
// clock after the battery RAM: the stages of one group share the first one's lock, or its failure. Had again, the
// folder is forgotten.
std::mutex g_busy_folder_mutex;
std::string g_busy_folder;

unsigned lock_wait_ms(const std::string& folder) {
    std::lock_guard<std::mutex> hold(g_busy_folder_mutex);
    return folder == g_busy_folder ? 0 : kFolderLockTimeoutMs;
}

void note_lock_outcome(const std::string& folder, bool had) {
    std::lock_guard<std::mutex> hold(g_busy_folder_mutex);
    if (!had) g_busy_folder = folder;
    else if (folder == g_busy_folder) g_busy_folder.clear();
}

void release_lock(DovaStagedFile* staged) {
    dova_os_unlock_folder(staged->folder_lock);
    staged->folder_lock = -1;
}

bool fail(DovaStagedFile* staged, const char* step, DovaOsResult result) {
    staged->failed_step = step;
    staged->result = std::move(result);
    return false;
}

bool fail(DovaStagedFile* staged, const char* step, int error) {
    return fail(staged, step, dova_os_errno_result(error));
}

void reset(DovaStagedFile* staged, const char* target_path, const char* suffix) {
    staged->target_path = target_path ? target_path : "";
    staged->stage_path = staged->target_path + (suffix ? suffix : "");
    staged->file = nullptr;
    staged->bytes_written = 0;
    staged->created = false;
    staged->refused = false;
    staged->target_exists = false;
    staged->target_write_protected = false;
    staged->previous_path.clear();
    release_lock(staged);
    staged->failed_step = nullptr;
    staged->result = DovaOsResult{};
}

// Resets the record and resolves the target; false (with the reason) when nothing may be staged for it.
bool begin(DovaStagedFile* staged, const char* target_path, const char* suffix, bool beside = false) {
    reset(staged, target_path, suffix);
    if (staged->target_path.empty() || (suffix && staged->stage_path == staged->target_path))
        return fail(staged, "stage", EINVAL);
    std::string resolved;
    DovaOsResult result;
    const DovaOpenOutcome target = dova_resolve_replace_target(target_path, &resolved, &result);
    if (target == DOVA_OPEN_NOT_REGULAR && !beside) {
        staged->refused = true;
        return fail(staged, "stage", dova_os_failure(EINVAL, "not a regular file"));
    }
    if (target == DOVA_OPEN_FAILED) return fail(staged, "stage", std::move(result));
    staged->target_path = resolved;
    staged->stage_path = resolved + (suffix ? suffix : "");
    staged->target_exists = target == DOVA_OPEN_OK;
    staged->target_write_protected = staged->target_exists && dova_os_write_protected(resolved.c_str());
    return true;
}

// The new stage takes the target's permission bits before any byte is written to it: exactly, for a stage that
// replaces the target; with read and write for the owner added, for one that will be kept aside, so that its user
// can open the copy.
void take_target_mode(DovaStagedFile* staged, bool kept_aside) {
    if (staged->target_exists) dova_os_take_mode_of(staged->file, staged->target_path.c_str(), kept_aside);
}

}  // namespace

DovaStagedFile::~DovaStagedFile() {
    if (file) std::fclose(file);
    dova_os_unlock_folder(folder_lock);
}

namespace {

// Takes the lock of the stage's folder for the stage, or for its group once per folder.
bool lock_stage_folder(DovaStagedFile* staged, DovaStageGroup* group) {
    // The text up to the last separator: it only tells two stages' folders apart, and never passes through a
    // conversion of the system's code page.
    const std::string folder = staged->stage_path.substr(0, staged->stage_path.find_last_of("/\\") + 1);
    if (group) {
        for (const DovaStageGroup::Folder& held : group->folders)
            if (held.name == folder) return held.result.ok() || fail(staged, "stage", held.result);
    }
    DovaOsResult locked;
    const intptr_t lock = dova_os_lock_folder(staged->stage_path.c_str(), lock_wait_ms(folder), &locked);
    note_lock_outcome(folder, locked.ok());
    if (group)
        group->folders.push_back({folder, lock, locked});
    else
        staged->folder_lock = lock;
    return locked.ok() || fail(staged, "stage", std::move(locked));
}

bool open_fixed_stage(DovaStagedFile* staged, const char* target_path, const char* suffix, bool beside,
                      DovaStageGroup* group) {
    if (!begin(staged, target_path, suffix ? suffix : "", beside)) return false;
    if (!lock_stage_folder(staged, group)) return false;
    // Under the lock a stage is a dead run's (or something planted): never reused or followed.
    DovaOsResult removed = dova_os_remove_file(staged->stage_path.c_str());
    if (!removed.ok() && removed.code != ENOENT && removed.code != EISDIR) {
        release_lock(staged);
        return fail(staged, "stage", std::move(removed));
    }
    DovaOsResult result;
    staged->file = dova_os_create_new_file(staged->stage_path.c_str(), &result);
    if (!staged->file) {
        release_lock(staged);
        return fail(staged, "stage", std::move(result));
    }
    staged->created = true;
    // A write-protected target is never replaced: its stage is kept aside.
    take_target_mode(staged, beside || staged->target_write_protected);
    return true;
}

}  // namespace

DovaStageGroup::~DovaStageGroup() {
    for (const Folder& folder : folders) dova_os_unlock_folder(folder.lock);
}

bool dova_staged_open(DovaStagedFile* staged, const char* target_path, const char* suffix, DovaStageGroup* group) {
    return open_fixed_stage(staged, target_path, suffix, false, group);
}

bool dova_staged_open_beside(DovaStagedFile* staged, const char* target_path, const char* suffix,
                             DovaStageGroup* group) {
    return open_fixed_stage(staged, target_path, suffix, true, group);
}

bool dova_staged_open_unique(DovaStagedFile* staged, const char* target_path) {
    if (!begin(staged, target_path, nullptr)) return false;
    DovaOsResult result;
    staged->file = dova_os_create_unique_file(staged->target_path + ".", &staged->stage_path, &result);
    if (!staged->file) return fail(staged, "stage", std::move(result));
    staged->created = true;
    take_target_mode(staged, false);
    return true;
}

bool dova_staged_open_aside(DovaStagedFile* staged, const char* keep_beside, const char* mode_of) {
    reset(staged, keep_beside, nullptr);
    if (staged->target_path.empty()) return fail(staged, "stage", ENOENT);
    DovaOsResult result;
    staged->file = dova_os_create_unique_file(staged->target_path + ".", &staged->stage_path, &result);
    if (!staged->file) return fail(staged, "stage", std::move(result));
    staged->created = true;
    if (mode_of) dova_os_take_mode_of(staged->file, mode_of, true);
    return true;
}

bool dova_staged_write(DovaStagedFile* staged, const void* data, size_t size) {
    if (!staged->file) return false;
    if (size == 0) return true;
    errno = 0;
    const size_t written = fwrite(data, 1, size, staged->file);
    staged->bytes_written += written;
    if (written != size || ferror(staged->file)) return fail(staged, "write", errno ? errno : EIO);
    return true;
}

bool dova_staged_sync_close(DovaStagedFile* staged) {
    if (!staged->file) return false;
    FILE* file = staged->file;
    staged->file = nullptr;
    bool ok = true;
    errno = 0;
    if (fflush(file) != 0 || ferror(file)) ok = fail(staged, "write", errno ? errno : EIO);
    if (ok) {
        DovaOsResult synced = dova_os_sync_file(file);
        if (!synced.ok()) ok = fail(staged, "sync", std::move(synced));
    }
    if (fclose(file) != 0 && ok) ok = fail(staged, "close", errno);
    return ok;
}

bool dova_staged_commit(DovaStagedFile* staged) {
    if (staged->file) return false;
    DovaOsResult replaced = dova_os_replace_file(staged->stage_path.c_str(), staged->target_path.c_str());
    if (!replaced.ok()) return fail(staged, "rename", std::move(replaced));
    staged->created = false;
    release_lock(staged);
    return true;
}

namespace {

// A synced copy of `source` made as a new file at `copy`, with its permission bits, for a file system without
// hard links.
DovaOsResult copy_file(const std::string& source, const std::string& copy) {
    const DovaReadableFile opened = dova_open_regular_file(source.c_str());
    if (!opened.file) return opened.result;
    DovaOsResult result;
    FILE* out = dova_os_create_new_file(copy.c_str(), &result);
    if (!out) {
        std::fclose(opened.file);
        return result;
    }
    dova_os_take_mode_of(out, source.c_str(), false);
    char buffer[8192];
    size_t got;
    errno = 0;
    while (result.ok() && (got = std::fread(buffer, 1, sizeof buffer, opened.file)) > 0)
        if (std::fwrite(buffer, 1, got, out) != got) result = dova_os_errno_result(errno ? errno : EIO);
    if (result.ok() && std::ferror(opened.file)) result = dova_os_errno_result(errno ? errno : EIO);
    std::fclose(opened.file);
    if (result.ok() && std::fflush(out) != 0) result = dova_os_errno_result(errno ? errno : EIO);
    if (result.ok()) result = dova_os_sync_file(out);
    if (std::fclose(out) != 0 && result.ok()) result = dova_os_errno_result(errno ? errno : EIO);
    if (!result.ok()) dova_os_remove_file(copy.c_str());
    return result;
}

}  // namespace

bool dova_staged_keep_previous(DovaStagedFile* staged) {
    staged->previous_path.clear();
    if (!staged->target_exists) return true;
    const std::string previous = staged->stage_path + "-old";
    // Under the folder's lock one standing there was left by a run that died after its own commit.
    DovaOsResult removed = dova_os_remove_file(previous.c_str());
    if (!removed.ok() && removed.code != ENOENT) return fail(staged, "keep", std::move(removed));
    if (!dova_os_link_file(staged->target_path.c_str(), previous.c_str()).ok()) {
        DovaOsResult copied = copy_file(staged->target_path, previous);
        if (!copied.ok()) return fail(staged, "keep", std::move(copied));
    }
    staged->previous_path = previous;
    return true;
}

bool dova_staged_undo_commit(DovaStagedFile* staged) {
    DovaOsResult undone = staged->previous_path.empty()
                              ? dova_os_remove_file(staged->target_path.c_str())
                              : dova_os_replace_file(staged->previous_path.c_str(), staged->target_path.c_str());
    if (!undone.ok()) return fail(staged, "undo", std::move(undone));
    staged->previous_path.clear();
    return true;
}

void dova_staged_drop_previous(DovaStagedFile* staged) {
    if (!staged->previous_path.empty()) dova_os_remove_file(staged->previous_path.c_str());
    staged->previous_path.clear();
}

bool dova_staged_set_aside(DovaStagedFile* staged, std::string* kept_path, long long stamp) {
    if (staged->file || !staged->created) return false;
    if (stamp < 0) stamp = static_cast<long long>(time(nullptr));
    const std::string base = staged->target_path + ".unsaved-" + std::to_string(stamp);
    DovaOsResult moved;
    for (int copy = 1; copy <= 1000; ++copy) {
        const std::string name = copy == 1 ? base : base + "-" + std::to_string(copy);
        moved = dova_os_move_file_new(staged->stage_path.c_str(), name.c_str());
        if (moved.ok()) {
            *kept_path = name;
            staged->created = false;
            release_lock(staged);
            return true;
        }
        if (moved.code != EEXIST) break;
    }
    return fail(staged, "rename", std::move(moved));
}

void dova_staged_discard(DovaStagedFile* staged) {
    if (staged->file) {
        fclose(staged->file);
        staged->file = nullptr;
    }
    if (staged->created) dova_os_remove_file(staged->stage_path.c_str());
    staged->created = false;
    release_lock(staged);
}

bool dova_staged_write_file(DovaStagedFile* staged, const char* target_path, const char* suffix, const void* data,
                            size_t size) {
    const bool opened = suffix ? dova_staged_open(staged, target_path, suffix) : dova_staged_open_unique(staged, target_path);
    if (!opened) return false;
    if (dova_staged_write(staged, data, size) && dova_staged_sync_close(staged) && dova_staged_commit(staged))
        return true;
    dova_staged_discard(staged);
    return false;
}
