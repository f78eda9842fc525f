// ROM file dialog: the common dialog's open-file box with no owner window. Its wide form, so that a ROM in a
// folder outside the ANSI code page (a user name in another script) can be picked; the rest of the program reads
// UTF-8, so the name is converted once here.
#include <SDL.h>
#include <windows.h>
#include <commdlg.h>

#include <cstdlib>
#include <cwchar>

#include "host_platform.h"

namespace {

char* utf8_from_wide(const wchar_t* text) {
    const int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return nullptr;
    char* out = static_cast<char*>(std::malloc(static_cast<size_t>(count)));
    if (out) WideCharToMultiByte(CP_UTF8, 0, text, -1, out, count, nullptr, nullptr);
    return out;
}

}  // namespace

char* gb_host_pick_rom_file() {
    wchar_t file_name[260];
    std::wmemset(file_name, 0, sizeof file_name / sizeof file_name[0]);
    OPENFILENAMEW dialog;
    ZeroMemory(&dialog, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = nullptr;
    dialog.lpstrFilter = L"Game Boy ROMs\0*.gb;*.gbc;*.sgb\0All Files\0*.*\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file_name;
    dialog.nMaxFile = sizeof file_name / sizeof file_name[0];  // in characters
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&dialog)) return nullptr;
    return utf8_from_wide(file_name);
}

void gb_host_show_startup_failure(const char* line) {
    // SDL's box works before SDL is initialised, and with no owner window.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Corvalis", line, nullptr);
}
