// Opening a file for reading only when it is a regular file. A plain open of a FIFO waits for a writer, and a
// device such as /dev/zero never ends: either would stall start-up, so the type is checked on a non-blocking
// descriptor before anything is read. Implemented per platform with the other system calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "os/result.h"

enum DovaOpenOutcome : uint8_t {
    DOVA_OPEN_OK = 0,
    DOVA_OPEN_MISSING = 1,      // nothing under the path
    DOVA_OPEN_NOT_REGULAR = 2,  // a folder, FIFO, socket or device
    DOVA_OPEN_FAILED = 3,       // it exists (or may) but cannot be opened
    DOVA_OPEN_DANGLING_LINK = 4,  // a symbolic link to nothing: something the user set up, not "nothing stored"
};

struct DovaReadableFile {
    FILE* file = nullptr;  // open for binary reading when `outcome` is DOVA_OPEN_OK; the caller closes it
    uint64_t size = 0;     // the file's size when it was opened
    DovaOpenOutcome outcome = DOVA_OPEN_MISSING;
    // Why not, for every outcome but DOVA_OPEN_OK: "not a regular file", "a link to a missing file" or the
    // system's reason.
    DovaOsResult result;
};

DovaReadableFile dova_open_regular_file(const char* path);

// What a write that replaces `path` in one step replaces: the path itself or, when it names a symbolic link, the
// file at the end of the link (links followed), so a file kept behind a link to another folder stays a link and
// its target is updated. *resolved receives that path. DOVA_OPEN_OK: a regular file stands there;
// DOVA_OPEN_MISSING: nothing yet, the write creates it; DOVA_OPEN_NOT_REGULAR: a folder, FIFO, socket or
// device, which is never replaced; DOVA_OPEN_FAILED: *result says why.
DovaOpenOutcome dova_resolve_replace_target(const char* path, std::string* resolved, DovaOsResult* result);
