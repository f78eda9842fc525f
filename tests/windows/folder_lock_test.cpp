// The lock over a save folder is the folder's own, however its path is spelled: a run that reaches the folder by
// another spelling waits for the lock as one with the same spelling does, while another folder's lock is free; and
// a wait for it ends in time once the system has said it will end the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "os/files.h"
#include "os/paths.h"
#include "os/quit_requests.h"

namespace fs = std::filesystem;

namespace {

struct Attempt {
    bool locked;
    DovaOsResult result;
};

// Tries the lock from another thread (the system's mutex lets its owner, this thread, take it again) and lets it
// go at once.
Attempt lock_elsewhere(const std::wstring& folder, unsigned timeout_ms) {
    const std::string stage = dova_os_path_text(fs::path(folder) / L"zanthor.sav.tmp-v1");
    Attempt attempt{false, {}};
    std::thread([&] {
        const intptr_t lock = dova_os_lock_folder(stage.c_str(), timeout_ms, &attempt.result);
        attempt.locked = lock != -1;
        dova_os_unlock_folder(lock);
    }).join();
    return attempt;
}

// The folder's path through Wine's drive for the whole Unix file system (Z:, a link in the prefix's dosdevices
// folder, as subst makes one on Windows); empty outside Wine.
std::wstring through_unix_drive(const fs::path& folder) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unix_name ? unix_name(folder.c_str()) : nullptr;
    if (!name) return std::wstring();
    std::wstring path = L"Z:" + dova_os_path(name).wstring();
    HeapFree(GetProcessHeap(), 0, name);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// A drive letter of its own for the folder, as subst makes it; removed again at the end.
struct SubstDrive {
    std::wstring drive;
    explicit SubstDrive(const fs::path& folder) {
        for (wchar_t letter = L'Q'; letter <= L'Y' && drive.empty(); ++letter) {
            const std::wstring candidate{letter, L':'};
            if (GetDriveTypeW((candidate + L"\\").c_str()) == DRIVE_NO_ROOT_DIR &&
                DefineDosDeviceW(0, candidate.c_str(), folder.c_str()))
                drive = candidate;
        }
    }
    ~SubstDrive() {
        if (!drive.empty()) DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
    }
};

}  // namespace

TEST(FolderLock, EverySpellingOfAFolderTakesTurns) {
    // The long name gets an 8.3 short one where the volume makes them.
    const fs::path root = fs::temp_directory_path() / L"zanthor folder lock";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    const fs::path folder = root / L"saves";
    const fs::path other = root / L"other saves";
    ASSERT_TRUE(fs::create_directories(folder));
    ASSERT_TRUE(fs::create_directories(other));
    wchar_t short_name[MAX_PATH];
    const DWORD short_length = GetShortPathNameW(folder.c_str(), short_name, MAX_PATH);
    const SubstDrive subst(root);
    struct Spelling {
        const char* name;
        std::wstring path;  // empty: this system gives no such spelling
    };
    const Spelling spellings[] = {
        {"the same spelling", folder.wstring()},
        {"short name", short_length && short_length < MAX_PATH && folder != short_name ? short_name : L""},
        {"through the Unix drive", through_unix_drive(folder)},
        {"through a subst drive", subst.drive.empty() ? L"" : subst.drive + L"\\saves"},
    };
    int tried = 0;
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        // Wine's DefineDosDevice succeeds without making a drive that opens.
        if (spelling.path.empty() || !fs::is_directory(spelling.path, ignored)) continue;
        ++tried;
        DovaOsResult result;
        const intptr_t held =
            dova_os_lock_folder(dova_os_path_text(folder / L"zanthor.rtc.tmp-v1").c_str(), 1000, &result);
        ASSERT_NE(held, -1) << result.text;
        const Attempt waiting = lock_elsewhere(spelling.path, 100);
        EXPECT_FALSE(waiting.locked);
        EXPECT_EQ(waiting.result.code, EBUSY) << waiting.result.text;
        EXPECT_TRUE(lock_elsewhere(other.wstring(), 100).locked) << "another folder's lock is taken too";
        dova_os_unlock_folder(held);
        const Attempt after = lock_elsewhere(spelling.path, 100);
        EXPECT_TRUE(after.locked) << after.result.text;
    }
    EXPECT_GE(tried, 2) << "no other spelling of the folder to try";
    fs::remove_all(root, ignored);
}

// A console window closed (or a log-off, a shut-down) gives the program about five seconds before the system ends
// it: a wait for a lock that another program keeps then ends in time for the save to set its data aside, instead
// of waiting its full ten seconds. The close reaches the program as the system sends it, through the console
// handlers' routine on a thread of its own. Last in this program: the close holds for the rest of its run.
TEST(FolderLock, AClosedConsoleShortensTheWait) {
    using Routine = DWORD(WINAPI*)(void*);
    const auto routine = reinterpret_cast<Routine>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    if (!routine) GTEST_SKIP() << "this system's console routine is not to be had";
    const fs::path folder = fs::temp_directory_path() / L"zanthor closed console";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    ASSERT_TRUE(fs::create_directories(folder));
    DovaOsResult result;
    const intptr_t held = dova_os_lock_folder(dova_os_path_text(folder / L"zanthor.sav.tmp-v1").c_str(), 1000, &result);
    ASSERT_NE(held, -1) << result.text;
    EXPECT_EQ(dova_os_time_left_ms(), UINT64_MAX);
    ASSERT_TRUE(dova_os_catch_quit_requests().ok());
    const HANDLE close = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(routine),
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(CTRL_CLOSE_EVENT)), 0, nullptr);
    ASSERT_NE(close, nullptr);
    for (int i = 0; i < 3000 && !dova_os_quit_requests(); ++i) Sleep(10);
    ASSERT_EQ(dova_os_quit_requests(), DOVA_QUIT_HANGUP) << "the close did not reach the handler";
    EXPECT_LE(dova_os_time_left_ms(), 5000u);
    const DWORD before = GetTickCount();
    const Attempt waiting = lock_elsewhere(folder.wstring(), 10000);
    const DWORD waited = GetTickCount() - before;
    EXPECT_FALSE(waiting.locked);
    EXPECT_EQ(waiting.result.code, EBUSY) << waiting.result.text;
    // Ended within the five seconds the system gives (its aim: with two of them left for the save), not after the
    // full ten.
    EXPECT_LT(waited, 5000u);
    dova_os_unlock_folder(held);
    CloseHandle(close);
}
