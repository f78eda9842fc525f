#include "state/staged_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string parent_folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool dova_staged_open(DovaStagedFile* staged, const char* target_path, const char* suffix) {
    staged->target_path = target_path ? target_path : "";
    staged->stage_path = staged->target_path + (suffix ? suffix : "");
    staged->file = nullptr;
    staged->bytes_written = 0;
    staged->created = false;
    staged->error = 0;
    if (staged->target_path.empty() || staged->stage_path == staged->target_path) {
        staged->error = EINVAL;
        return false;
    }
    // A stale stage (an interrupted save, or something planted) is never reused or followed.
    if (unlink(staged->stage_path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        staged->error = errno;
        return false;
    }
    const int fd = open(staged->stage_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        staged->error = errno;
        return false;
    }
    staged->created = true;
    staged->file = fdopen(fd, "wb");
    if (!staged->file) {
        staged->error = errno;
        close(fd);
        unlink(staged->stage_path.c_str());
        staged->created = false;
        return false;
    }
    return true;
}

bool dova_staged_write(DovaStagedFile* staged, const void* data, size_t size) {
    if (!staged->file) return false;
    if (size == 0) return true;
    errno = 0;
    const size_t written = fwrite(data, 1, size, staged->file);
    staged->bytes_written += written;
    if (written != size || ferror(staged->file)) {
        staged->error = errno ? errno : EIO;
        return false;
    }
    return true;
}

bool dova_staged_sync_close(DovaStagedFile* staged) {
    if (!staged->file) return false;
    FILE* file = staged->file;
    staged->file = nullptr;
    bool ok = true;
    errno = 0;
    if (fflush(file) != 0 || ferror(file)) {
        staged->error = errno ? errno : EIO;
        ok = false;
    }
    if (ok && fsync(fileno(file)) != 0) {
        staged->error = errno;
        ok = false;
    }
    if (fclose(file) != 0 && ok) {
        staged->error = errno;
        ok = false;
    }
    return ok;
}

bool dova_staged_commit(DovaStagedFile* staged) {
    if (staged->file) return false;
    if (rename(staged->stage_path.c_str(), staged->target_path.c_str()) != 0) {
        staged->error = errno;
        return false;
    }
    staged->created = false;
    // Make the rename itself durable. The new file is already complete and in place, so a folder that cannot
    // be synced (some file systems refuse) does not turn the save into a failure.
    const int dir = open(parent_folder(staged->target_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void dova_staged_discard(DovaStagedFile* staged) {
    if (staged->file) {
        fclose(staged->file);
        staged->file = nullptr;
    }
    if (staged->created) unlink(staged->stage_path.c_str());
    staged->created = false;
}
