// The standard streams on Windows. They are switched to binary mode, so that the program's output is the same
// bytes as on Linux (LF line ends) on a console, in a pipe and in a log file, and the console shows UTF-8 text.
// Log redirection: both streams end up in one file, standard error as a duplicate descriptor of standard output,
// so their lines interleave in the order they were written.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "host_platform.h"
#include "os/os.h"

namespace {

UINT g_console_output_code_page = 0;

void restore_console_code_page() {
    if (g_console_output_code_page) SetConsoleOutputCP(g_console_output_code_page);
}

}  // namespace

void gb_host_prepare_standard_streams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The console keeps its code page after the program ends: the user's own one is put back at exit.
    const UINT code_page = GetConsoleOutputCP();
    if (code_page && code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        g_console_output_code_page = code_page;
        std::atexit(restore_console_code_page);
    }
}

bool gb_host_redirect_output(const char* path) {
    if (!_wfreopen(dova_os_path(path).c_str(), L"w", stdout)) {
        std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection\n", path);
        return false;
    }
    if (_dup2(_fileno(stdout), _fileno(stderr)) != 0) {
        std::fprintf(stdout, "Failed to open log file '%s' for stderr redirection\n", path);
        std::fflush(stdout);
        return false;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::fprintf(stderr, "[LOG] Redirecting runtime output to %s\n", path);
    return true;
}
