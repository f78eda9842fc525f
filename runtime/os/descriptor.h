// Inside the OS layer: the descriptor calls that the platforms name differently (fdopen or _fdopen, ...), under
// one name each, so that what is built on them (os_common.cpp) is written once.
#pragma once

#include <cstdint>
#include <cstdio>

#include "os/regular_file.h"
#include "os/result.h"

// Closes a descriptor.
void dova_fd_close(int fd);
// A stream on the descriptor, mode as fdopen's.
FILE* dova_fd_stream(int fd, const char* mode);
// Creates a file that must not exist yet (no link followed, not inherited), for writing; -1 on failure.
// `owner_only`: mode 0600 on POSIX systems (Windows files carry no such bits).
int dova_fd_create_exclusive(const char* path, bool owner_only, DovaOsResult* result);
// A new descriptor on where standard output goes; -1 on failure.
int dova_fd_copy_stdout(DovaOsResult* result);

struct DovaFdKind {
    bool regular = false;
    uint64_t size = 0;
    const char* not_regular_text = "not a regular file";  // what a message says when it is not one
};
bool dova_fd_kind(int fd, DovaFdKind* kind, DovaOsResult* result);

// The system's name of the null device.
extern const char* const dova_null_device;

// Built on those in os_common.cpp, for the platforms' own files.
// A stream on a new descriptor, which is closed when there is none.
FILE* dova_os_stream_for(int fd, const char* mode, DovaOsResult* result);
// The end of dova_open_regular_file, once the platform has a descriptor open for reading: the type checked, the
// stream made.
DovaReadableFile dova_os_finish_regular_open(int fd);
