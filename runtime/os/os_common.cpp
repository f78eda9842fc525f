// What the platforms share, written once over the descriptor calls of os/descriptor.h.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <utility>

#include "os/descriptor.h"
#include "os/files.h"
#include "os/regular_file.h"
#include "os/result.h"
#include "os/streams.h"

// Turns open descriptors into stdio streams and reports failures as a DovaOsResult whose code is
// never zero. The functions that open, create or divert first obtain a descriptor, then hand it to
// dova_os_stream_for, which owns it from there and closes it on failure. Callers undo only what is
// left, such as a file name already created.
DovaOsResult dova_os_errno_result(int code) {
    if (code == 0) code = EIO;  // a failure that set no errno value is still a failure
    return DovaOsResult{code, std::strerror(code)};
}

DovaOsResult dova_os_failure(int code, const char* text) { return DovaOsResult{code ? code : EIO, text}; }

namespace {

void set(DovaOsResult* result, DovaOsResult value) {
    if (result) *result = std::move(value);
}

}  // namespace

// A stream on a new descriptor; the descriptor is closed when there is none.
FILE* dova_os_stream_for(int fd, const char* mode, DovaOsResult* result) {
    // Cleared so that a stale value is not reported; a zero left here becomes EIO.
    errno = 0;
    FILE* file = dova_fd_stream(fd, mode);
    if (!file) {
        set(result, dova_os_errno_result(errno));
        // Closed after errno has been read, since closing may change it.
        dova_fd_close(fd);
    }
    return file;
}

// The end of dova_open_regular_file, once the platform has a descriptor open for reading.
DovaReadableFile dova_os_finish_regular_open(int fd) {
    // Owns fd on every path: it ends up inside opened.file or closed.
    DovaReadableFile opened;
    DovaFdKind kind;
    if (!dova_fd_kind(fd, &kind, &opened.result)) {
        opened.outcome = DOVA_OPEN_FAILED;
        dova_fd_close(fd);
        return opened;
    }
    if (!kind.regular) {
        opened.outcome = DOVA_OPEN_NOT_REGULAR;
        opened.result = dova_os_failure(EINVAL, kind.not_regular_text);
        dova_fd_close(fd);
        return opened;
    }
    opened.file = dova_os_stream_for(fd, "rb", &opened.result);
    // No close here: dova_os_stream_for has already closed fd, and its number may be in use again.
    if (!opened.file) {
        opened.outcome = DOVA_OPEN_FAILED;
        return opened;
    }
    opened.size = kind.size;
    opened.outcome = DOVA_OPEN_OK;
    return opened;
}

FILE* dova_os_create_new_file(const char* path, DovaOsResult* result) {
    const int fd = dova_fd_create_exclusive(path, false, result);
    if (fd < 0) return nullptr;
    FILE* file = dova_os_stream_for(fd, "wb", result);
    // Exclusive creation means the file is this call's own, so removing it destroys nobody's data.
    if (!file) dova_os_remove_file(path);
    return file;
}

FILE* dova_os_create_unique_file(const std::string& prefix, std::string* path, DovaOsResult* result) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Some C++ libraries' random_device is a fixed sequence: the clock is mixed in.
    std::random_device entropy;
    std::mt19937 pick(entropy() ^
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Kept local, so names found taken before a success leave the caller's result untouched.
    DovaOsResult failure;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        // The array holds 62 characters and a terminating null, so the index runs from 0 to 61; a
        // pick of 125 gives 1, 'b'.
        for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
        const int fd = dova_fd_create_exclusive(name.c_str(), true, &failure);
        if (fd < 0) {
            // Only a taken name is worth another try; after 100 of them the caller gets EEXIST.
            if (failure.code == EEXIST) continue;
            break;
        }
        FILE* file = dova_os_stream_for(fd, "wb", &failure);
        if (!file) {
            dova_os_remove_file(name.c_str());
            break;
        }
        *path = name;
        return file;
    }
    set(result, std::move(failure));
    return nullptr;
}

FILE* dova_os_divert_stdout(DovaOsResult* result) {
    // Text still buffered would otherwise go to the null device after the reopen.
    std::fflush(stdout);
    const int copy = dova_fd_copy_stdout(result);
    if (copy < 0) return nullptr;
    FILE* out = dova_os_stream_for(copy, "wb", result);
    if (!out) return nullptr;
    // The copy must exist first, as it alone still leads to the original output afterwards.
    DovaOsResult reopened = dova_os_reopen_stdout(dova_null_device);
    if (!reopened.ok()) {
        std::fclose(out);
        set(result, std::move(reopened));
        return nullptr;
    }
    return out;
}
