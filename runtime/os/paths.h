// Paths between UTF-8 text and the system's own form (bytes on POSIX systems, UTF-16 on Windows): the one
// conversion every unit uses.
#pragma once

#include <filesystem>
#include <string>

// Whether the path is in Windows' verbatim form ("\\?\C:\..."), which is absolute as it stands and must not be
// normalised; never on POSIX systems, where such text is an ordinary relative name.
bool dova_os_path_is_verbatim(const char* utf8);
// A path object from UTF-8 text, and a path's UTF-8 text.
std::filesystem::path dova_os_path(const char* utf8);
std::string dova_os_path_text(const std::filesystem::path& path);
