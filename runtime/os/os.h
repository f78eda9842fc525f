// The operating system's services that the runtime, the host program and the front end share, implemented once
// per platform (os_posix.cpp, os_windows.cpp), so that no other unit needs a system header or a platform test.
// The same files implement state/regular_file.h, the open of a file only when it is a regular one; what the
// platforms share is in os_common.cpp.
// Paths are UTF-8 text everywhere. Files are always opened in binary mode: what the program writes reaches the
// file byte for byte (line ends stay LF) and a read never stops early at a byte that some C libraries take for an
// end of text.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// std::fopen for a UTF-8 path; the mode's 'b' is implied.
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

// A path object from UTF-8 text, and a path's UTF-8 text.
std::filesystem::path dova_os_path(const char* utf8);
std::string dova_os_path_text(const std::filesystem::path& path);

// The SHA-256 digest of a byte range; all zero when the system cannot compute it.
void dova_os_sha256(const void* data, size_t length, uint8_t digest[32]);

// Sends standard output to the null device and returns a stream on where it went before (binary, buffered), for a
// program whose own output must not mix with what the libraries print there; null when either step fails.
FILE* dova_os_divert_stdout();

// Sets an environment variable for this process unless it is set already.
void dova_os_set_env_default(const char* name, const char* value);

// Makes the requests to end the program that reach the process from outside (Ctrl+C, a termination request,
// the console window being closed) set *flag instead of ending the process, so that the run loop ends through
// the normal shut-down and battery RAM and the clock are saved. `sdl_events`: SDL's event loop runs and turns
// the signals it knows into a quit event itself; only what it does not see is caught then.
void dova_os_catch_quit_requests(volatile std::sig_atomic_t* flag, bool sdl_events);
// Gives the requests back to the system's default handling.
void dova_os_release_quit_requests();
