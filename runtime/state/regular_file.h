// Opening a file for reading only when it is a regular file. A plain open of a FIFO waits for a writer, and a
// device such as /dev/zero never ends: either would stall start-up, so the type is checked on a non-blocking
// descriptor before anything is read. Implemented per platform with the other system calls (os/).
#pragma once

#include <cstdint>
#include <cstdio>

enum DovaOpenOutcome : uint8_t {
    DOVA_OPEN_OK = 0,
    DOVA_OPEN_MISSING = 1,      // nothing under the path
    DOVA_OPEN_NOT_REGULAR = 2,  // a folder, FIFO, socket or device
    DOVA_OPEN_FAILED = 3,       // it exists (or may) but cannot be opened: `error` says why
};

struct DovaReadableFile {
    FILE* file = nullptr;  // open for binary reading when `outcome` is DOVA_OPEN_OK; the caller closes it
    uint64_t size = 0;     // the file's size when it was opened
    DovaOpenOutcome outcome = DOVA_OPEN_MISSING;
    int error = 0;  // errno of the failed step
};

DovaReadableFile dova_open_regular_file(const char* path);
// Why the file was not opened, for messages: "not a regular file" or the system's text for `error`.
const char* dova_open_failure_text(const DovaReadableFile& opened);
