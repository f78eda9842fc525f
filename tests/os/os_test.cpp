// The operating system layer and the staged write, on whatever system the tests run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os/digest.h"
#include "os/environment.h"
#include "os/files.h"
#include "os/paths.h"
#include "persist/persist_files.h"
#include "os/regular_file.h"
#include "os/staged_file.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A fresh folder under the system's temporary folder, removed with everything in it.
struct Folder {
    fs::path path;
    explicit Folder(const char* utf8_name) {
        // Each test runs in a process of its own, so the serial alone repeats: another run of these tests on the
        // machine at the same time (another tree's) would remove this one's folder.
        static const std::string run = std::to_string(std::random_device{}());
        static int serial = 0;
        const std::string name = "zanthor_os_test_" + run + "_" + std::to_string(++serial) + "_" + utf8_name;
        path = fs::temp_directory_path() / dova_os_path(name.c_str());
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const char* utf8_name) const { return dova_os_path_text(path / dova_os_path(utf8_name)); }
};

bool write_bytes(const std::string& path, const std::string& bytes, const char* mode = "wb") {
    FILE* file = dova_os_fopen(path.c_str(), mode);
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// The whole file, or "<none>" when it cannot be opened.
std::string read_bytes(const std::string& path, const char* mode = "rb") {
    FILE* file = dova_os_fopen(path.c_str(), mode);
    if (!file) return "<none>";
    std::string bytes;
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(dova_os_path_text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Names inside and outside every ANSI code page: the system must see the same characters as the UTF-8 text.
const char* const kNames[] = {"plain", "Spiele \xC3\xBC\xC3\x9F", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                              "emoji \xF0\x9F\x8E\xAE"};

TEST(OsFiles, Utf8NamesCreateOpenListAndRemove) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        Folder folder(name);
        const std::string path = folder.file((std::string(name) + ".gb").c_str());
        ASSERT_TRUE(write_bytes(path, "ROM")) << path;
        EXPECT_EQ(entries(folder.path), std::vector<std::string>{std::string(name) + ".gb"});
        const DovaReadableFile opened = dova_open_regular_file(path.c_str());
        ASSERT_NE(opened.file, nullptr);
        EXPECT_EQ(opened.size, 3u);
        std::fclose(opened.file);
        EXPECT_EQ(dova_os_path_text(dova_os_path(path.c_str())), path);
        EXPECT_TRUE(dova_os_remove_file(path.c_str()).ok());
        EXPECT_EQ(dova_os_remove_file(path.c_str()).code, ENOENT);
    }
}

TEST(OsFiles, RegularFileOpenTellsFoldersFromMissingNames) {
    Folder folder("regular \xC3\xBC");
    const DovaReadableFile directory = dova_open_regular_file(dova_os_path_text(folder.path).c_str());
    EXPECT_EQ(directory.file, nullptr);
    EXPECT_EQ(directory.outcome, DOVA_OPEN_NOT_REGULAR);
    EXPECT_EQ(directory.result.text, "not a regular file");
    const DovaReadableFile missing = dova_open_regular_file(folder.file("missing").c_str());
    EXPECT_EQ(missing.file, nullptr);
    EXPECT_EQ(missing.outcome, DOVA_OPEN_MISSING);
}

// Line ends and the byte 1Ah pass through unchanged in every mode, written and read.
TEST(OsFiles, TextModesKeepBytes) {
    Folder folder("text");
    const std::string bytes = std::string("one\ntwo\r\n\x1A" "after\n", 16);
    for (const char* mode : {"w", "wb"}) {
        SCOPED_TRACE(mode);
        const std::string path = folder.file("text.txt");
        ASSERT_TRUE(write_bytes(path, bytes, mode));
        EXPECT_EQ(fs::file_size(dova_os_path(path.c_str())), bytes.size());
        EXPECT_EQ(read_bytes(path, "r"), bytes);
        EXPECT_EQ(read_bytes(path, "rb"), bytes);
    }
}

TEST(OsFiles, CreateNewRefusesAnExistingName) {
    Folder folder("new");
    const std::string path = folder.file("stage");
    DovaOsResult result;
    FILE* file = dova_os_create_new_file(path.c_str(), &result);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(dova_os_create_new_file(path.c_str(), &result), nullptr);
    EXPECT_EQ(result.code, EEXIST);
    EXPECT_FALSE(result.text.empty());

    std::string first, second;
    FILE* a = dova_os_create_unique_file(folder.file("prefs."), &first, &result);
    FILE* b = dova_os_create_unique_file(folder.file("prefs."), &second, &result);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::fclose(a);
    std::fclose(b);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(folder.file("prefs."), 0), 0u) << first;
}

TEST(OsFiles, ReplaceOverwritesAnExistingTargetEveryTime) {
    Folder folder("replace \xC3\xA9t\xC3\xA9");
    const std::string target = folder.file("zanthor.sav");
    for (const std::string contents : {"first", "second", "third"}) {
        const std::string stage = target + ".tmp-v1";
        ASSERT_TRUE(write_bytes(stage, contents));
        const DovaOsResult replaced = dova_os_replace_file(stage.c_str(), target.c_str());
        ASSERT_TRUE(replaced.ok()) << replaced.text;
        EXPECT_EQ(read_bytes(target), contents);
        EXPECT_EQ(entries(folder.path), std::vector<std::string>{"zanthor.sav"});
    }
    const DovaOsResult missing = dova_os_replace_file(folder.file("missing").c_str(), target.c_str());
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_FALSE(missing.text.empty());
    EXPECT_EQ(read_bytes(target), "third");
}

// The persistence transaction over the layer: a completed write replaces the old file; a short write, or a
// target that is not a file (a folder), keeps what was there and leaves no stage behind.
TEST(OsStagedWrite, ReplacesOrKeepsThePreviousFile) {
    struct Case {
        const char* name;
        int fault;
        bool target_is_folder;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"complete", 0, false, true, ""},
        {"one byte short", 1, false, false, "rejected staged write"},
        {"half written", 4, false, false, "rejected staged write"},
        {"target is a folder", 0, true, false, "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder("staged \xE6\x97\xA5");
        const std::string target = folder.file("zanthor.rtc");
        if (c.target_is_folder) {
            fs::create_directory(dova_os_path(target.c_str()));
        } else {
            ASSERT_TRUE(write_bytes(target, "old contents"));
        }
        gb_persistence_set_test_fault(c.fault, GB_PERSISTENCE_TARGET_RTC_DATA);
        const std::string data(40, 'N');
        CaptureStderr();
        const bool ok = write_persistence_transaction(target.c_str(), data.data(), data.size(),
                                                      GB_PERSISTENCE_TARGET_RTC_DATA);
        const std::string err = GetCapturedStderr();
        gb_persistence_set_test_fault(0, GB_PERSISTENCE_TARGET_BATTERY_RAM);
        EXPECT_EQ(ok, c.ok) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // A folder in the file's place is left as it is, and this run's data kept beside it.
        const std::vector<std::string> names = entries(folder.path);
        ASSERT_EQ(names.size(), c.target_is_folder ? 2u : 1u) << err;
        EXPECT_EQ(names[0], "zanthor.rtc");
        if (c.target_is_folder) EXPECT_EQ(names[1].rfind("zanthor.rtc.unsaved-", 0), 0u) << names[1];
        if (c.target_is_folder) {
            EXPECT_TRUE(fs::is_directory(dova_os_path(target.c_str())));
        } else {
            EXPECT_EQ(read_bytes(target), c.ok ? data : "old contents");
        }
    }
}

// Two threads saving one file at once take turns at its stage, as two running programs do (the same lock keeps
// them apart): every save succeeds and the file always holds one whole image.
TEST(OsStagedWrite, SavesAtOnceTakeTurnsAtTheStage) {
    Folder folder("together");
    const std::string target = folder.file("zanthor.sav");
    const auto image = [](int writer, int save) { return std::string(4096, static_cast<char>('A' + writer)) + std::to_string(save); };
    int failures[2] = {0, 0};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 2; ++writer)
        writers.emplace_back([&, writer] {
            for (int save = 0; save < 60; ++save) {
                const std::string data = image(writer, save);
                if (!write_persistence_transaction(target.c_str(), data.data(), data.size(),
                                                   GB_PERSISTENCE_TARGET_BATTERY_RAM))
                    ++failures[writer];
            }
        });
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    const std::string last = read_bytes(target);
    EXPECT_TRUE(last == image(0, 59) || last == image(1, 59)) << last.size() << " bytes";
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"zanthor.sav"});
}

// A session kept aside never replaces another one kept in the same second: each copy has its own name and its
// own bytes, the message names it, and the target stays as it was.
TEST(OsStagedWrite, EveryCopyKeptAsideHasItsOwnName) {
    Folder folder("aside");
    const std::string target = folder.file("zanthor.sav");
    ASSERT_TRUE(write_bytes(target, "stored"));
    std::vector<std::string> kept;
    for (const char* data : {"first run", "second run", "third run"}) {
        std::string where;
        CaptureStderr();
        EXPECT_TRUE(gb_persistence_keep_aside(target.c_str(), data, std::strlen(data),
                                              GB_PERSISTENCE_TARGET_BATTERY_RAM, &where));
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("kept as '" + where + "'"), std::string::npos) << err;
        EXPECT_EQ(read_bytes(where), data);
        kept.push_back(where);
    }
    EXPECT_EQ(read_bytes(target), "stored");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(std::unique(kept.begin(), kept.end()), kept.end());
    EXPECT_EQ(entries(folder.path).size(), 4u);
}

// A file its user write-protected is not replaced: the run's data is kept beside it and the message says where.
TEST(OsStagedWrite, AWriteProtectedFileIsKept) {
    Folder folder("protected");
    const std::string target = folder.file("zanthor.rtc");
    ASSERT_TRUE(write_bytes(target, "stored"));
    fs::permissions(dova_os_path(target.c_str()), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (!dova_os_write_protected(target.c_str())) {
        fs::permissions(dova_os_path(target.c_str()), fs::perms::owner_all);
        GTEST_SKIP() << "this user may write a read-only file (root)";
    }
    const std::string data(40, 'N');
    CaptureStderr();
    EXPECT_FALSE(write_persistence_transaction(target.c_str(), data.data(), data.size(), GB_PERSISTENCE_TARGET_RTC_DATA));
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("left '" + target + "' as it is: write-protected; this run's data kept as '" + target +
                       ".unsaved-"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_bytes(target), "stored");
    const std::vector<std::string> names = entries(folder.path);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(read_bytes(folder.file(names[1] == "zanthor.rtc" ? names[0].c_str() : names[1].c_str())), data);
    fs::permissions(dova_os_path(target.c_str()), fs::perms::owner_all);
}

TEST(OsDigest, Sha256MatchesTheStandardVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        uint8_t digest[32];
        dova_os_sha256(c.message.data(), c.message.size(), digest);
        char text[65];
        for (int i = 0; i < 32; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(text, c.digest) << c.message.size() << " bytes";
    }
}

TEST(OsEnvironment, DefaultDoesNotOverrideAValueSetBefore) {
    EXPECT_TRUE(dova_os_set_env_default("ZANTHOR_OS_TEST_VARIABLE", "first").ok());
    EXPECT_TRUE(dova_os_set_env_default("ZANTHOR_OS_TEST_VARIABLE", "second").ok());
    const char* value = std::getenv("ZANTHOR_OS_TEST_VARIABLE");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "first");
}

}  // namespace
