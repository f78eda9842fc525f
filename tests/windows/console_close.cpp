// For the Windows tests: closes a program's console as the system does, runs one and gives the status the system
// gives it, and holds a save folder's lock:
//   console_close send close|logoff|shutdown PROGRAM [ARGUMENTS...]
//     starts PROGRAM, prints "started", and once a line arrives on standard input sends it the event the way the
//     system delivers a console's close, a log-off or a shut-down: a thread started in its process at the console
//     handlers' routine (CtrlRoutine). Prints "sent", then "ended STATUS after MS ms" when the program ends, or
//     "running after MS ms" if it has not a minute later (it is ended then). MS counts from the event. Input that
//     ends without a line sends nothing: the program ends by itself.
//   console_close run STATUS-FILE PROGRAM [ARGUMENTS...]
//     runs PROGRAM with this program's standard handles and writes its exit status, as the system gives it, to
//     STATUS-FILE once it ends (the status of this program too). Under Wine a process whose Unix side has not gone
//     a second after its last thread is killed, which the graphics teardown of a window on a loaded machine can
//     take, so its own status reads SIGKILL. A Ctrl+C this program gets is handed on; PROGRAM ends with this
//     program (a job that ends with its handle).
//   console_close hold PATH
//     takes the lock of the folder of PATH as a saving run takes it, prints "locked", and keeps it until its
//     standard input ends, or two minutes pass so that a test that dies leaves nothing held for ever.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os/files.h"
#include "os/paths.h"

namespace {

// One argument as the C library's parsing of a command line gives it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

bool line_on_input() {
    char buffer[64];
    DWORD got = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0)
        if (std::memchr(buffer, '\n', got)) return true;
    return false;
}

void say(const char* text) {
    std::puts(text);
    std::fflush(stdout);
}

// The console handlers' routine, at the same address in every process of the session, as the system's DLLs are.
LPTHREAD_START_ROUTINE ctrl_routine() {
    return reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
}

int send(int count, wchar_t** arguments) {
    DWORD event = 0;
    if (!std::wcscmp(arguments[2], L"close"))
        event = CTRL_CLOSE_EVENT;
    else if (!std::wcscmp(arguments[2], L"logoff"))
        event = CTRL_LOGOFF_EVENT;
    else if (!std::wcscmp(arguments[2], L"shutdown"))
        event = CTRL_SHUTDOWN_EVENT;
    else
        return 2;
    const LPTHREAD_START_ROUTINE routine = ctrl_routine();
    if (!routine) {
        say("no console routine");
        return 1;
    }
    std::wstring line;
    for (int i = 3; i < count; ++i) line += (i > 3 ? L" " : L"") + quoted(arguments[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("cannot start the program: error %lu\n", GetLastError());
        return 1;
    }
    say("started");
    HANDLE thread = nullptr;
    if (line_on_input()) {
        thread = CreateRemoteThread(process.hProcess, nullptr, 0, routine,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0, nullptr);
        if (!thread) {
            std::printf("cannot start the event's thread: error %lu\n", GetLastError());
            TerminateProcess(process.hProcess, 1);
            return 1;
        }
        say("sent");
    }
    const ULONGLONG sent = GetTickCount64();
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    const unsigned long long elapsed = GetTickCount64() - sent;
    DWORD status = 0;
    if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &status)) {
        std::printf("ended %lu after %llu ms\n", status, elapsed);
    } else {
        std::printf("running after %llu ms\n", elapsed);
        TerminateProcess(process.hProcess, 1);
    }
    std::fflush(stdout);
    if (thread) CloseHandle(thread);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

HANDLE g_running = nullptr;  // the program `run` started

// Ctrl+C reaches the program as a console's does: a thread at the console handlers' routine.
BOOL WINAPI hand_on(DWORD event) {
    if (event != CTRL_C_EVENT || !g_running) return FALSE;
    const LPTHREAD_START_ROUTINE routine = ctrl_routine();
    if (const HANDLE thread = routine ? CreateRemoteThread(g_running, nullptr, 0, routine,
                                                           reinterpret_cast<void*>(uintptr_t{CTRL_C_EVENT}), 0,
                                                           nullptr)
                                      : nullptr)
        CloseHandle(thread);
    return TRUE;
}

int run(int count, wchar_t** arguments) {
    std::wstring line;
    for (int i = 3; i < count; ++i) line += (i > 3 ? L" " : L"") + quoted(arguments[i]);
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        std::printf("cannot make the job: error %lu\n", GetLastError());
        return 1;
    }
    // Inheritable copies of the standard handles, so that the program's output goes where this one's does.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* const handles[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        const HANDLE own = GetStdHandle(kinds[i]);
        if (own && own != INVALID_HANDLE_VALUE)
            DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), handles[i], 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("cannot start the program: error %lu\n", GetLastError());
        return 1;
    }
    AssignProcessToJobObject(job, process.hProcess);
    g_running = process.hProcess;
    SetConsoleCtrlHandler(hand_on, TRUE);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    const HANDLE file = CreateFileW(arguments[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string text = std::to_string(status) + "\n";
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                                                   nullptr)) {
        std::printf("cannot write the status file: error %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(file);
    return static_cast<int>(status);
}

DWORD WINAPI give_up(LPVOID) {
    Sleep(120000);
    ExitProcess(3);
}

int hold(wchar_t** arguments) {
    DovaOsResult result;
    const intptr_t lock = dova_os_lock_folder(dova_os_path_text(arguments[2]).c_str(), 10000, &result);
    if (lock == -1) {
        std::printf("cannot take the lock: %s\n", result.text.c_str());
        return 1;
    }
    say("locked");
    CreateThread(nullptr, 0, give_up, nullptr, 0, nullptr);
    line_on_input();
    dova_os_unlock_folder(lock);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments && count >= 4 && !std::wcscmp(arguments[1], L"send")) return send(count, arguments);
    if (arguments && count >= 4 && !std::wcscmp(arguments[1], L"run")) return run(count, arguments);
    if (arguments && count == 3 && !std::wcscmp(arguments[1], L"hold")) return hold(arguments);
    std::fputs("usage: console_close send close|logoff|shutdown PROGRAM [ARGUMENTS...] | console_close run "
               "STATUS-FILE PROGRAM [ARGUMENTS...] | console_close hold PATH\n",
               stderr);
    return 2;
}
