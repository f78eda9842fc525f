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
// they had. On POSIX systems a second signal of the kind ends the process as usual. The flag may be set from a
// signal handler or, on Windows, from another thread.
static_assert(std::atomic<int>::is_always_lock_free, "the quit flag is set from a signal handler");
DovaOsResult dova_os_catch_quit_requests(std::atomic<int>* flag, uint32_t requests);
// Gives the caught requests back to the system's default handling.
DovaOsResult dova_os_release_quit_requests();
// At exit, while battery RAM and the clock are saved: every request to end the program is only noted, so that a
// second Ctrl+C or SIGTERM lets the save finish or set its data aside first. On POSIX systems the end of the hold
// handles a request that came meanwhile as it would have been handled then (a second one ends the process); on
// Windows a Ctrl+C during the hold is dropped, as the run is ending anyway.
void dova_os_hold_quit_requests();
void dova_os_end_quit_hold();
