// Files: opening, creating and removing them. Paths are UTF-8 text everywhere. Files are always opened in binary
// mode: what the program writes reaches the file byte for byte (line ends stay LF) and a read never stops early
// at a byte that some C libraries take for an end of text. Every call with a result pointer fills it on failure;
// the pointer may be null where the caller has no use for the reason.
#pragma once

#include <cstdio>
#include <string>

#include "os/result.h"

// std::fopen for a UTF-8 path; the mode's 'b' is implied. An output ("w" or "a") is opened without waiting for
// a reader: a FIFO that nobody reads is a failed open, never a run that stops.
FILE* dova_os_fopen(const char* path, const char* mode, DovaOsResult* result = nullptr);
// Creates or truncates a file for writing without following a symbolic link planted under its name.
FILE* dova_os_create_file_nofollow(const char* path, DovaOsResult* result = nullptr);
// Creates a file that must not exist yet (no link followed, not inherited by child processes) for writing.
FILE* dova_os_create_new_file(const char* path, DovaOsResult* result);
// Creates a new file for writing, readable by its owner only, under a unique name that starts with `prefix`;
// *path receives the name.
FILE* dova_os_create_unique_file(const std::string& prefix, std::string* path, DovaOsResult* result);
// Removes a file. ENOENT when there was nothing to remove.
DovaOsResult dova_os_remove_file(const char* path);
// Forces a flushed file's data to the disk.
DovaOsResult dova_os_sync_file(FILE* file);
// Removes what a failed write left under the name: a regular file, or a link given as the output (never what it
// leads to). A FIFO, socket or device given as the output is not the program's to delete. Its own failure is
// not reported: the write's failure has been already, and what is left is at worst a partial file.
void dova_os_remove_failed_output(const char* path);
