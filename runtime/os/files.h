// Files: opening, creating and removing them. Paths are UTF-8 text everywhere. Files are always opened in binary
// mode: what the program writes reaches the file byte for byte (line ends stay LF) and a read never stops early
// at a byte that some C libraries take for an end of text. Every call with a result pointer fills it on failure;
// the pointer may be null where the caller has no use for the reason.
#pragma once

#include <cstdint>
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
// Renames `source` to `target`, which must not exist: EEXIST when something stands there, which is never replaced.
DovaOsResult dova_os_move_file_new(const char* source, const char* target);
// Gives an existing file a second name in its folder (a hard link), which must not exist yet and can be removed
// again. Fails where the file system has no such links, and on Windows while another program holds the file so
// that none of its names could be removed.
DovaOsResult dova_os_link_file(const char* existing, const char* name);
// Gives a new file the permission bits of an existing file exactly, or with read and write for its owner added
// (`owner_read_write`, for a copy kept aside, which its user must be able to open), and where the system allows
// it that file's owner and group (POSIX systems; Windows files inherit their folder's rights).
void dova_os_take_mode_of(FILE* file, const char* existing, bool owner_read_write);
// Whether an existing file is write-protected, so that it must not be replaced either: its owner has no write
// permission (honoured for every user, root and administrators too), its read-only attribute is set, the user may
// not write it, or it is on a read-only file system.
bool dova_os_write_protected(const char* path);
// Whether the file system that holds an existing path is mounted read-only.
bool dova_os_on_read_only_file_system(const char* path);

// A lock held by one running program (or thread) at a time over the replacements in the folder that holds
// `path_in_folder`: every run that saves one file stages it under the same name. Runs take it also in a folder
// they may write but not read. The system releases it when its holder dies. Returns the lock, or -1: with
// result->ok() when the folder cannot be locked at all (a file system without locks; the write goes on unlocked),
// else after `timeout_ms` of waiting for another holder, or sooner once the system will end the process before a
// save could finish (dova_os_time_left_ms).
intptr_t dova_os_lock_folder(const char* path_in_folder, unsigned timeout_ms, DovaOsResult* result);
void dova_os_unlock_folder(intptr_t lock);
