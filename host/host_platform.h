// The desktop services the host program needs before the front end starts, one implementation per operating
// system (platform_linux/, platform_windows/): the standard streams, redirecting the program's output into a log
// file, and asking the user for a ROM file.
#pragma once

// Makes standard output and standard error take the program's bytes as they are (UTF-8 text, LF line ends).
void gb_host_prepare_standard_streams();

// Reopens standard output on `path` ("w") and makes standard error a duplicate of it, both unbuffered. Prints its
// own failure line and returns false when either step fails.
bool gb_host_redirect_output(const char* path);

// Asks the user for a ROM file in the system's file dialog. Returns the chosen file's UTF-8 path as a heap string
// (free with std::free), or null when nothing was chosen.
char* gb_host_pick_rom_file();

// Shows a start-up failure line (already printed to standard error) to a user who started the program with a
// window and may have no console to read it in: on Windows, where a double click starts it with a console that
// closes with the program, in a message box; nothing elsewhere.
void gb_host_show_startup_failure(const char* line);
