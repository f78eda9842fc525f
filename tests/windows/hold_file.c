// Holds an existing file open with no sharing, as a backup or sync tool may hold a save, for the Windows tests:
//   hold_file PATH [SECONDS]
// Prints "locked" once the file is held, then keeps it until its standard input ends (or a line arrives), or
// SECONDS (120) pass so that a test that dies leaves nothing held for ever.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static DWORD WINAPI give_up(LPVOID seconds) {
    Sleep((DWORD)(UINT_PTR)seconds * 1000);
    ExitProcess(3);
}

int main(void) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 2) {
        fputs("usage: hold_file PATH [SECONDS]\n", stderr);
        return 2;
    }
    const DWORD seconds = count > 2 ? (DWORD)wcstoul(arguments[2], NULL, 10) : 120;
    HANDLE file = CreateFileW(arguments[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot hold the file: error %lu\n", GetLastError());
        return 1;
    }
    puts("locked");
    fflush(stdout);
    CreateThread(NULL, 0, give_up, (LPVOID)(UINT_PTR)seconds, 0, NULL);
    char buffer[64];
    DWORD got = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &got, NULL) && got > 0 && !memchr(buffer, '\n', got)) {
    }
    CloseHandle(file);
    return 0;
}
