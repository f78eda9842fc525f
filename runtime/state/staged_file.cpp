/*
 * Saves new file contents through a stage that later takes the target's place. The calls share one
 * DovaStagedFile and run in the order open, write, sync_close, commit, with discard as the way out
 * after a failure. Commit checks only that the stream is closed, so a caller has to stop at the
 * first false result.
 */
#include "state/staged_file.h"

#include <cerrno>
#include <cstring>

#include "os/os.h"
#include "state/regular_file.h"

namespace {

bool fail(DovaStagedFile* staged, int error) {
    staged->error = error;
    staged->reason = std::strerror(error);
    return false;
}

}  // namespace

bool dova_staged_open(DovaStagedFile* staged, const char* target_path, const char* suffix) {
    staged->target_path = target_path ? target_path : "";
    staged->stage_path = staged->target_path + (suffix ? suffix : "");
    staged->file = nullptr;
    staged->bytes_written = 0;
    staged->created = false;
    staged->error = 0;
    staged->reason.clear();
    staged->refused = false;
    // With a null or empty suffix both names are equal, and the removal below would delete the
    // target itself.
    if (staged->target_path.empty() || staged->stage_path == staged->target_path) return fail(staged, EINVAL);
    std::string resolved;
    int error = 0;
    const DovaOpenOutcome target = dova_resolve_replace_target(target_path, &resolved, &error);
    if (target == DOVA_OPEN_NOT_REGULAR) {
        staged->refused = true;
        fail(staged, EINVAL);
        staged->reason = "not a regular file";
        return false;
    }
    if (target == DOVA_OPEN_FAILED) return fail(staged, error);
    staged->target_path = resolved;
    staged->stage_path = resolved + (suffix ? suffix : "");
    // A stale stage (an interrupted save, or something planted) is never reused or followed.
    const int removed = dova_os_remove_file(staged->stage_path.c_str());
    // ENOENT is the normal case of no stale stage. A directory under the name is left for the
    // exclusive create to fail on.
    if (removed != 0 && removed != ENOENT && removed != EISDIR) return fail(staged, removed);
    staged->file = dova_os_create_new_file(staged->stage_path.c_str(), &error);
    if (!staged->file) return fail(staged, error);
    // Set only now, so a discard after a failed open removes nothing that this call did not
    // create.
    staged->created = true;
    return true;
}

bool dova_staged_write(DovaStagedFile* staged, const void* data, size_t size) {
    if (!staged->file) return false;
    if (size == 0) return true;
    // Cleared first so that an old errno is not reported; EIO stands in when the stream sets none.
    errno = 0;
    const size_t written = fwrite(data, 1, size, staged->file);
    staged->bytes_written += written;
    if (written != size || ferror(staged->file)) return fail(staged, errno ? errno : EIO);
    return true;
}

bool dova_staged_sync_close(DovaStagedFile* staged) {
    if (!staged->file) return false;
    FILE* file = staged->file;
    // Detached before any step can fail, so a later discard cannot close the stream a second time.
    staged->file = nullptr;
    bool ok = true;
    errno = 0;
    if (fflush(file) != 0 || ferror(file)) ok = fail(staged, errno ? errno : EIO);
    int error = 0;
    if (ok && !dova_os_sync_file(file, &error)) ok = fail(staged, error);
    // The close runs even after a failure, but its error is recorded only when no earlier one was.
    if (fclose(file) != 0 && ok) ok = fail(staged, errno);
    return ok;
}

bool dova_staged_commit(DovaStagedFile* staged) {
    if (staged->file) return false;
    if (!dova_os_replace_file(staged->stage_path.c_str(), staged->target_path.c_str(), &staged->reason)) {
        staged->error = EIO;
        return false;
    }
    // The stage name is gone after the replacement, so a later discard has nothing to remove.
    staged->created = false;
    return true;
}

void dova_staged_discard(DovaStagedFile* staged) {
    if (staged->file) {
        fclose(staged->file);
        staged->file = nullptr;
    }
    if (staged->created) dova_os_remove_file(staged->stage_path.c_str());
    staged->created = false;
}
