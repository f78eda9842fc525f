// The standard streams on Linux. Log redirection: both streams end up in one file, standard error as a duplicate
// descriptor of standard output, so their lines interleave in the order they were written.
#include <unistd.h>

#include <cstdio>

#include "host_platform.h"
#include "os/os.h"

// Bytes pass through unchanged already. A reader of the output that goes away (a pipe into a pager that was
// closed) must not end the run with the battery RAM unsaved.
void gb_host_prepare_standard_streams() { dova_os_ignore_broken_pipes(); }

bool gb_host_redirect_output(const char* path) {
    // Opened as every output is, so a FIFO without a reader fails here instead of stopping start-up.
    FILE* log = dova_os_fopen(path, "w");
    std::fflush(stdout);
    if (!log || dup2(fileno(log), STDOUT_FILENO) < 0) {
        if (log) std::fclose(log);
        std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection\n", path);
        return false;
    }
    std::fclose(log);
    if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
        std::fprintf(stdout, "Failed to open log file '%s' for stderr redirection\n", path);
        std::fflush(stdout);
        return false;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::fprintf(stderr, "[LOG] Redirecting runtime output to %s\n", path);
    return true;
}
