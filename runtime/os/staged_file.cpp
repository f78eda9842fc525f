#include "os/staged_file.h"

#include <cerrno>
#include <utility>

#include "os/files.h"
#include "os/regular_file.h"

namespace {

bool fail(DovaStagedFile* staged, const char* step, DovaOsResult result) {
    staged->failed_step = step;
    staged->result = std::move(result);
    return false;
}

bool fail(DovaStagedFile* staged, const char* step, int error) {
    return fail(staged, step, dova_os_errno_result(error));
}

// Resets the record and resolves the target; false (with the reason) when nothing may be staged for it.
bool begin(DovaStagedFile* staged, const char* target_path, const char* suffix) {
    staged->target_path = target_path ? target_path : "";
    staged->stage_path = staged->target_path + (suffix ? suffix : "");
    staged->file = nullptr;
    staged->bytes_written = 0;
    staged->created = false;
    staged->refused = false;
    staged->failed_step = nullptr;
    staged->result = DovaOsResult{};
    if (staged->target_path.empty() || (suffix && staged->stage_path == staged->target_path))
        return fail(staged, "stage", EINVAL);
    std::string resolved;
    DovaOsResult result;
    const DovaOpenOutcome target = dova_resolve_replace_target(target_path, &resolved, &result);
    if (target == DOVA_OPEN_NOT_REGULAR) {
        staged->refused = true;
        return fail(staged, "stage", dova_os_failure(EINVAL, "not a regular file"));
    }
    if (target == DOVA_OPEN_FAILED) return fail(staged, "stage", std::move(result));
    staged->target_path = resolved;
    staged->stage_path = resolved + (suffix ? suffix : "");
    return true;
}

}  // namespace

bool dova_staged_open(DovaStagedFile* staged, const char* target_path, const char* suffix) {
    if (!begin(staged, target_path, suffix ? suffix : "")) return false;
    // A stale stage (an interrupted save, or something planted) is never reused or followed.
    DovaOsResult removed = dova_os_remove_file(staged->stage_path.c_str());
    if (!removed.ok() && removed.code != ENOENT && removed.code != EISDIR)
        return fail(staged, "stage", std::move(removed));
    DovaOsResult result;
    staged->file = dova_os_create_new_file(staged->stage_path.c_str(), &result);
    if (!staged->file) return fail(staged, "stage", std::move(result));
    staged->created = true;
    return true;
}

bool dova_staged_open_unique(DovaStagedFile* staged, const char* target_path) {
    if (!begin(staged, target_path, nullptr)) return false;
    DovaOsResult result;
    staged->file = dova_os_create_unique_file(staged->target_path + ".", &staged->stage_path, &result);
    if (!staged->file) return fail(staged, "stage", std::move(result));
    staged->created = true;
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

bool dova_staged_write_file(DovaStagedFile* staged, const char* target_path, const char* suffix, const void* data,
                            size_t size) {
    const bool opened = suffix ? dova_staged_open(staged, target_path, suffix) : dova_staged_open_unique(staged, target_path);
    if (!opened) return false;
    if (dova_staged_write(staged, data, size) && dova_staged_sync_close(staged) && dova_staged_commit(staged))
        return true;
    dova_staged_discard(staged);
    return false;
}
