// The desktop services the host program needs before the front end starts, one implementation per operating
// system (desktop_posix/, desktop_windows/): the standard streams and asking the user for a ROM file.
#pragma once

#include <string>

// Makes standard output and standard error take the program's bytes as they are (UTF-8 text, LF line ends).
void gb_host_prepare_standard_streams();

// Asks the user for a ROM file in the system's file dialog. Returns the chosen file's UTF-8 path as a heap string
// (free with std::free), or null when nothing was chosen: *failure is empty when the user cancelled, else it says
// why there was no dialog or no file from it.
char* gb_host_pick_rom_file(std::string* failure);

// Shows a failure at start-up or at exit (already printed to standard error) to a user who started the program
// with a window and may have no console to read it in: on Windows, where a double click starts it with a console
// that closes with the program, in a message box; nothing elsewhere.
void gb_host_show_failure(const char* text);
