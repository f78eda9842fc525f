// ROM file dialog: the common dialog's open-file box with no owner window. It reports the chosen name in the
// ANSI code page; the rest of the program reads UTF-8, so the name is converted once here.
#include <windows.h>
#include <commdlg.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host_platform.h"

namespace {

char* utf8_from_ansi(const char* text) {
    const int wide_count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (wide_count <= 0) return nullptr;
    std::wstring wide(static_cast<size_t>(wide_count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), wide_count);
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return nullptr;
    char* out = static_cast<char*>(std::malloc(static_cast<size_t>(count)));
    if (out) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out, count, nullptr, nullptr);
    return out;
}

}  // namespace

char* gb_host_pick_rom_file() {
    char file_name[260];
    std::memset(file_name, 0, sizeof file_name);
    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = nullptr;
    dialog.lpstrFilter = "Game Boy ROMs\0*.gb;*.gbc;*.sgb\0All Files\0*.*\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file_name;
    dialog.nMaxFile = sizeof file_name;
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameA(&dialog)) return nullptr;
    return utf8_from_ansi(file_name);
}
