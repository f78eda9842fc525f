#include "state/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

DovaReadableFile dova_open_regular_file(const char* path) {
    DovaReadableFile opened;
    if (!path || !path[0]) {
        opened.error = ENOENT;
        return opened;
    }
    // Non-blocking: opening a FIFO returns at once instead of waiting for a writer.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        opened.error = errno;
        // A path through something that is not a folder names nothing either.
        opened.outcome = (errno == ENOENT || errno == ENOTDIR) ? DOVA_OPEN_MISSING : DOVA_OPEN_FAILED;
        return opened;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        opened.error = errno;
        opened.outcome = DOVA_OPEN_FAILED;
        close(fd);
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.outcome = DOVA_OPEN_NOT_REGULAR;
        close(fd);
        return opened;
    }
    // Reads of a regular file never block; the flag goes so the stream behaves as one fopen made.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opened.file = fdopen(fd, "rb");
    if (!opened.file) {
        opened.error = errno;
        opened.outcome = DOVA_OPEN_FAILED;
        close(fd);
        return opened;
    }
    opened.size = static_cast<uint64_t>(info.st_size);
    opened.outcome = DOVA_OPEN_OK;
    return opened;
}

const char* dova_open_failure_text(const DovaReadableFile& opened) {
    if (opened.outcome == DOVA_OPEN_NOT_REGULAR) return "not a regular file";
    return std::strerror(opened.error ? opened.error : EIO);
}
