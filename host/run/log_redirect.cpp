// Log redirection: both standard streams end up in one file, standard error as a duplicate descriptor of standard
// output, so their lines interleave in the order they were written.
#include <cstdio>

#include "os/streams.h"
#include "run/startup.h"

bool gb_host_redirect_output(const char* path) {
    const DovaOsResult reopened = dova_os_reopen_stdout(path);
    if (!reopened.ok()) {
        std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection: %s\n", path, reopened.text.c_str());
        return false;
    }
    const DovaOsResult shared = dova_os_stderr_to_stdout();
    if (!shared.ok()) {
        std::fprintf(stdout, "Failed to open log file '%s' for stderr redirection: %s\n", path, shared.text.c_str());
        std::fflush(stdout);
        return false;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::fprintf(stderr, "[LOG] Redirecting runtime output to %s\n", path);
    return true;
}
