// ROM file dialog: the common dialog's open-file box with no owner window. Its wide form, so that a ROM in a
// folder outside the ANSI code page (a user name in another script) can be picked; the rest of the program reads
// UTF-8, so the name goes through the OS layer's path conversion.
#include <SDL.h>
#include <windows.h>
#include <commdlg.h>
#include <cderr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>

#include "host_platform.h"
#include "os/paths.h"

char* gb_host_pick_rom_file(std::string* failure) {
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
    if (!GetOpenFileNameW(&dialog)) {
        // No extended error: the user cancelled or closed the box.
        const DWORD error = CommDlgExtendedError();
        if (error == FNERR_BUFFERTOOSMALL) {
            *failure = "the chosen file's path is longer than 259 characters";
        } else if (error != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "the file dialog failed (error 0x%04lX)", static_cast<unsigned long>(error));
            *failure = text;
        }
        return nullptr;
    }
    const std::string path = dova_os_path_text(std::filesystem::path(file_name));
    if (path.empty()) {
        *failure = "the chosen file's name cannot be converted to UTF-8";
        return nullptr;
    }
    char* copy = static_cast<char*>(std::malloc(path.size() + 1));
    if (copy) std::memcpy(copy, path.c_str(), path.size() + 1);
    return copy;
}

void gb_host_show_failure(const char* text) {
    // SDL's box works before SDL is initialised, and with no owner window.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Corvalis", text, nullptr);
}
