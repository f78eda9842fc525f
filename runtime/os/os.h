// The operating system's services that the runtime, the host program and the front end share, implemented once
// per platform (os_posix.cpp, os_windows.cpp), so that no other unit needs a system header or a platform test.
// The same files implement state/regular_file.h, the open of a file only when it is a regular one; what the
// platforms share is in os_common.cpp.
// Paths are UTF-8 text everywhere. Files are always opened in binary mode: what the program writes reaches the
// file byte for byte (line ends stay LF) and a read never stops early at a byte that some C libraries take for an
// end of text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// std::fopen for a UTF-8 path; the mode's 'b' is implied. An output ("w" or "a") is opened without waiting for
// a reader: a FIFO that nobody reads is a failed open, never a run that stops.
FILE* dova_os_fopen(const char* path, const char* mode);
// Creates or truncates a file for writing without following a symbolic link planted under its name.
FILE* dova_os_create_file_nofollow(const char* path);
// Creates a file that must not exist yet (no link followed, not inherited by child processes) for writing.
// On failure *error holds the errno value.
FILE* dova_os_create_new_file(const char* path, int* error);
// Creates a new file for writing under a unique name that starts with `prefix`; *path receives the name.
FILE* dova_os_create_unique_file(const std::string& prefix, std::string* path, int* error);
// Removes a file. Returns 0 or the errno value (ENOENT when there was nothing to remove).
int dova_os_remove_file(const char* path);
// Forces a flushed file's data to the disk.
bool dova_os_sync_file(FILE* file, int* error);
// Replaces `target` by `source` in one step, so that the target name always names either the old or the whole
// new file, and makes the replacement durable. On failure *reason holds the system's text for the error.
bool dova_os_replace_file(const char* source, const char* target, std::string* reason);

// Whether the path is in Windows' verbatim form ("\\?\C:\..."), which is absolute as it stands and must not be
// normalised; never on POSIX systems, where such text is an ordinary relative name.
bool dova_os_path_is_verbatim(const char* utf8);
// A path object from UTF-8 text, and a path's UTF-8 text.
std::filesystem::path dova_os_path(const char* utf8);
std::string dova_os_path_text(const std::filesystem::path& path);

// The SHA-256 digest of a byte range; all zero when the system cannot compute it.
void dova_os_sha256(const void* data, size_t length, uint8_t digest[32]);

// Sends standard output to the null device and returns a stream on where it went before (binary, buffered), for a
// program whose own output must not mix with what the libraries print there; null when either step fails.
FILE* dova_os_divert_stdout();

// An environment variable's value as UTF-8 text (on Windows read through the wide call, so a path in it stays
// whole); false when it is not set.
bool dova_os_get_env(const char* name, std::string* value);
// Removes what a failed write left under the name: a regular file, or a link given as the output (never what it
// leads to). A FIFO, socket or device given as the output is not the program's to delete.
void dova_os_remove_failed_output(const char* path);
// Sets an environment variable for this process unless it is set already.
void dova_os_set_env_default(const char* name, const char* value);

// Makes the requests to end the program that reach the process from outside (Ctrl+C, a termination request,
// the terminal or console window being closed) set *flag instead of ending the process, so that the run loop
// ends through the normal shut-down and battery RAM and the clock are saved. `sdl_events`: SDL's event loop runs
// and turns the signals it knows into a quit event itself; only what it does not see is caught then. The flag
// may be set from a signal handler or, on Windows, from another thread.
static_assert(std::atomic<int>::is_always_lock_free, "the quit flag is set from a signal handler");
void dova_os_catch_quit_requests(std::atomic<int>* flag, bool sdl_events);
// Gives the requests back to the system's default handling.
void dova_os_release_quit_requests();
// A write to a pipe or socket whose reader has gone fails (and is reported where it matters) instead of ending
// the process; nothing on Windows, where no such signal exists.
void dova_os_ignore_broken_pipes();
