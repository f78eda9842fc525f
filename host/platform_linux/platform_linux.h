// Linux stand-ins for the desktop services the host program needs before the front end starts: redirecting the
// program's output into a log file, and asking the user for a ROM file.
#pragma once

// Reopens standard output on `path` ("w") and makes standard error a duplicate of it, both unbuffered. Prints its
// own failure line and returns false when either step fails.
bool gb_host_redirect_output(const char* path);

// Runs `zenity --file-selection` (no shell: an argument vector) when a display is available and zenity is on
// PATH. Returns the chosen regular file as a heap string (free with std::free), or null when nothing was chosen.
char* gb_host_pick_rom_file();
