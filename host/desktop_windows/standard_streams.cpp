// The standard streams on Windows. They are switched to binary mode, so that the program's output is the same
// bytes as on Linux (LF line ends) on a console, in a pipe and in a log file, and the console shows UTF-8 text.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "host_platform.h"
#include "os/streams.h"

namespace {

UINT g_console_output_code_page = 0;

void restore_console_code_page() {
    if (g_console_output_code_page) SetConsoleOutputCP(g_console_output_code_page);
}

}  // namespace

void gb_host_prepare_standard_streams() {
    const DovaOsResult binary = dova_os_binary_standard_streams();
    if (!binary.ok())
        std::fprintf(stderr, "[HOST] Cannot put the standard streams in binary mode (line ends become CRLF): %s\n",
                     binary.text.c_str());
    // The console keeps its code page after the program ends: the user's own one is put back at exit.
    const UINT code_page = GetConsoleOutputCP();
    if (code_page && code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        g_console_output_code_page = code_page;
        std::atexit(restore_console_code_page);
    }
}
