// Staged replacement of a file: the bytes go to "<target><suffix>" beside the target, are flushed and synced,
// and the stage then replaces the target in one step, made durable (the system's part is in os/os.h).
// Until the rename the target keeps its previous contents; a crash at any point leaves either the old or the
// new file under the target name, never a partial one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct DovaStagedFile {
    std::string target_path;  // what is replaced: the path given or, behind a link, the link's target
    std::string stage_path;
    FILE* file = nullptr;
    size_t bytes_written = 0;
    bool created = false;  // the stage exists and is ours to remove
    int error = 0;  // errno of the step that failed (EIO when the replacement failed)
    std::string reason;  // the system's text for that failure
    bool refused = false;  // the target is not a regular file (a folder, FIFO, socket or device): left alone
};

// Creates a fresh stage: an existing entry under the stage name is removed first, and the new one is created
// exclusively without following links, so a link planted under that name redirects nothing. A link at the
// target is followed: the stage goes beside the file it leads to, which is what the commit replaces. A target
// that is not a regular file is refused (`refused`), so a device or FIFO under the name is never replaced.
bool dova_staged_open(DovaStagedFile* staged, const char* target_path, const char* suffix);
// Writes all bytes (false on a short write or stream error); bytes_written counts what the stream accepted.
bool dova_staged_write(DovaStagedFile* staged, const void* data, size_t size);
// Flushes the stream, syncs the file to disk and closes it; every failure counts.
bool dova_staged_sync_close(DovaStagedFile* staged);
// Replaces the target by the closed stage.
bool dova_staged_commit(DovaStagedFile* staged);
// Closes the stream if open and removes the stage (errors ignored).
void dova_staged_discard(DovaStagedFile* staged);
