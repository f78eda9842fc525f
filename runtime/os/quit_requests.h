// The requests to end the program that reach the process from outside: Ctrl+C, a termination request, the terminal
// or console window closed, a log-off or a shut-down. They have one owner, here, with one state. Caught once at
// start-up and never given back to the system, a request only notes itself: the run loop ends on it and the
// normal shut-down saves battery RAM and the clock and writes every file the run was asked for. No request ends
// the process, the first or any after it.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/result.h"

enum DovaQuitRequest : uint32_t {
    DOVA_QUIT_INTERRUPT = 1u << 0,  // Ctrl+C (and Ctrl+Break on Windows)
    DOVA_QUIT_TERMINATE = 1u << 1,  // a termination request (SIGTERM; Windows sends none to a console program)
    DOVA_QUIT_HANGUP = 1u << 2,     // the terminal or console window closed, the user logged off, shut-down
};

// Running: a request asks the run to end. Ending, from the start of the shut-down to the end of the process: a
// request is only noted, and the shut-down goes on to its end.
enum DovaQuitState { DOVA_QUIT_RUNNING, DOVA_QUIT_ENDING };

// Catches every request, once for the life of the process; a later call does nothing and gives the first one's
// result. A request that whoever started the program ignored (nohup's SIGHUP, SIGINT for a background job) stays
// ignored.
DovaOsResult dova_os_catch_quit_requests();
// The requests that have come (DovaQuitRequest bits), in either state.
uint32_t dova_os_quit_requests();
DovaQuitState dova_os_quit_state();
// Enters the ending state; it is never left. It changes a state only: nothing is handed back to the system.
void dova_os_begin_ending();
// For the system's handlers (a signal handler, a console handler on a thread of its own): notes a request.
static_assert(std::atomic<uint32_t>::is_always_lock_free, "requests are noted from a signal handler");
void dova_os_note_quit_request(uint32_t request);

// How long the system still lets the process run, in milliseconds, once it has said it will end it (a closed
// console window, a log-off or a shut-down give a Windows console program a few seconds); UINT64_MAX while it has
// not, and always on POSIX systems, which end a process only by a signal it does not catch.
uint64_t dova_os_time_left_ms();
// What a save still needs once it has the folder's lock (the writes, syncs and renames of a session's files): a wait
// for the lock ends while this much of that time is left, and the data goes aside under names of its own.
constexpr uint64_t DOVA_SAVE_TIME_MS = 2000;
