// The lock over a save folder is the folder's own, however its path is spelled: a run that reaches the folder by
// another spelling waits for the lock as one with the same spelling does, while another folder's lock is free.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "os/files.h"
#include "os/paths.h"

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
