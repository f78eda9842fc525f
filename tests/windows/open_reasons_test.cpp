// What the Windows OS layer says about a file it cannot open for reading or replace: the cause, where the C
// library files nearly every failure under "Permission denied".
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "os/files.h"
#include "os/paths.h"
#include "os/regular_file.h"
#include "os/staged_file.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path = fs::temp_directory_path() / dova_os_path("zanthor_open_reasons \xC3\xBC");
    Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::create_directories(path / "folder");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return dova_os_path_text(path / dova_os_path(name)); }
};

// A file held open with no sharing, as a backup or sync tool may hold a save.
struct Held {
    HANDLE handle;
    explicit Held(const std::string& path) {
        FILE* file = dova_os_fopen(path.c_str(), "wb");
        if (file) std::fclose(file);
        handle = CreateFileW(dova_os_path(path.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~Held() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

TEST(OpenReasons, EachFailureSaysItsCause) {
    Folder folder;
    const Held held(folder.file("held.sav"));
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    struct Case {
        const char* name;
        std::string path;
        DovaOpenOutcome outcome;
        const char* text;  // null: nothing stored, which is not said
    };
    const Case cases[] = {
        {"not found", folder.file("missing.sav"), DOVA_OPEN_MISSING, nullptr},
        {"folder not found", folder.file("missing\\game.sav"), DOVA_OPEN_MISSING, nullptr},
        {"a folder", folder.file("folder"), DOVA_OPEN_NOT_REGULAR, "not a regular file"},
        {"a device name", "NUL", DOVA_OPEN_NOT_REGULAR, "a device name"},
        {"in use by another program", folder.file("held.sav"), DOVA_OPEN_FAILED, "in use by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DovaReadableFile opened = dova_open_regular_file(c.path.c_str());
        EXPECT_EQ(opened.file, nullptr);
        EXPECT_EQ(opened.outcome, c.outcome);
        if (c.text) EXPECT_EQ(opened.result.text, c.text);
    }

    // A replace over the held file fails, after its retries, for the same cause.
    const std::string stage = folder.file("stage.tmp");
    FILE* file = dova_os_fopen(stage.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const DovaOsResult replaced = dova_os_replace_file(stage.c_str(), folder.file("held.sav").c_str());
    EXPECT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.text, "in use by another program");
}

}  // namespace
