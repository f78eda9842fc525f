// The quit requests' state, shared by both systems; catching the requests is each system's own (posix/, windows/).
#include "os/quit_requests.h"

namespace {

// The requests that came (DovaQuitRequest bits) and the ending state, in one word: set from a signal handler or a
// console handler's thread, read by the run loop.
constexpr uint32_t kEnding = 1u << 31;
std::atomic<uint32_t> g_state{0};

}  // namespace

void dova_os_note_quit_request(uint32_t request) { g_state.fetch_or(request & ~kEnding, std::memory_order_relaxed); }

uint32_t dova_os_quit_requests() { return g_state.load(std::memory_order_relaxed) & ~kEnding; }

DovaQuitState dova_os_quit_state() {
    return (g_state.load(std::memory_order_relaxed) & kEnding) ? DOVA_QUIT_ENDING : DOVA_QUIT_RUNNING;
}

void dova_os_begin_ending() { g_state.fetch_or(kEnding, std::memory_order_relaxed); }
