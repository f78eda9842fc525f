// The requests to end the program that reach the process from outside. Caught, they set a flag instead of ending
// the process, so that the run loop ends through the normal shut-down and battery RAM and the clock are saved.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/result.h"

enum DovaQuitRequest : uint32_t {
    DOVA_QUIT_INTERRUPT = 1u << 0,  // Ctrl+C (and Ctrl+Break on Windows)
    DOVA_QUIT_TERMINATE = 1u << 1,  // a termination request (SIGTERM; Windows sends none to a console program)
    DOVA_QUIT_HANGUP = 1u << 2,     // the terminal or console window closed, the user logged off, shut-down
};

// Catches the requests in `requests` (DovaQuitRequest bits), which then set *flag; the others keep the handling
// they had, and so does a request that whoever started the program ignored (nohup's SIGHUP, SIGINT for a
// background job). No request ends the process: every one, the first and any after it, only sets the flag, so that
// the run ends through its shut-down and saves. The flag may be set from a signal handler or, on Windows, from
// another thread.
static_assert(std::atomic<int>::is_always_lock_free, "the quit flag is set from a signal handler");
DovaOsResult dova_os_catch_quit_requests(std::atomic<int>* flag, uint32_t requests);
// Gives the caught requests back to the system's default handling (not once they are held).
DovaOsResult dova_os_release_quit_requests();
// From the start of the shut-down to the end of the process: every request to end the program, of each kind not
// ignored by its starter, is only noted (a Windows console's close waits for the exit), so that battery RAM, the
// clock and every file the run was asked to write are finished or set aside first.
void dova_os_hold_quit_requests();
// How long the system still lets the process run, in milliseconds, once it has said it will end it (a closed
// console window, a log-off or a shut-down give a Windows console program a few seconds); UINT64_MAX while it has
// not, and always on POSIX systems, which end a process only by a signal it does not catch.
uint64_t dova_os_time_left_ms();
// What a save still needs once it has the folder's lock (the writes, syncs and renames of a session's files): a wait
// for the lock ends while this much of that time is left, and the data goes aside under names of its own.
constexpr uint64_t DOVA_SAVE_TIME_MS = 2000;
