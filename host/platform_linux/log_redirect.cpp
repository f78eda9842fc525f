// The standard streams on Linux. Log redirection: both streams end up in one file, standard error as a duplicate
// descriptor of standard output, so their lines interleave in the order they were written.
#include <unistd.h>

#include <cstdio>

#include "host_platform.h"

// Bytes pass through unchanged already.
void gb_host_prepare_standard_streams() {}

bool gb_host_redirect_output(const char* path) {
    if (!std::freopen(path, "w", stdout)) {
        std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection\n", path);
        return false;
    }
    if (dup2(fileno(stdout), STDERR_FILENO) < 0) {
        std::fprintf(stdout, "Failed to open log file '%s' for stderr redirection\n", path);
        std::fflush(stdout);
        return false;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::fprintf(stderr, "[LOG] Redirecting runtime output to %s\n", path);
    return true;
}
