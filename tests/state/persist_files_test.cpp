// Persistence files of the front end: names and paths, loads, the staged write transaction and its failures,
// and the save-state slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "persist/persist_files.h"
#include "state/persistence.h"
#include "state/savestate.h"
#include "state_fixture.h"

using namespace state_test;
namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Fills in the battery RAM and clock callbacks and leaves the rest of the table null through the
// empty braces. A test that installs it drives files through the gb_context_ functions, as a run
// does; the other tests call the sdl_ functions directly.
GBPlatformCallbacks file_table() {
    GBPlatformCallbacks table{};
    table.load_battery_ram = sdl_load_battery_ram;
    table.save_battery_ram = sdl_save_battery_ram;
    table.load_rtc_data = sdl_load_rtc_data;
    table.save_rtc_data = sdl_save_rtc_data;
    return table;
}

// The folder, the armed fault, the own save name and XDG_DATA_HOME belong to the whole process,
// not to the fixture, so SetUp and TearDown must handle the same set. A test may change the folder
// or the variable midway, as TearDown resets both whatever they hold by then.
struct PersistTest : testing::Test {
    TempDir dir;
    TempDir data_home;  // the per-user data folder, the last place a copy kept aside may go
    std::string previous_home;
    void SetUp() override {
        ASSERT_TRUE(gb_platform_set_persistence_dir(dir.path.c_str()));
        // Fault 0 arms nothing, so the target named with it has no effect; the call clears a fault
        // that a failed test left armed.
        gb_persistence_set_test_fault(0, GB_PERSISTENCE_TARGET_BATTERY_RAM);
        gb_persistence_set_own_save_name("zanthor");  // the names below are the game program's own
        const char* home = std::getenv("XDG_DATA_HOME");
        // An unset variable and an empty one are both remembered as an empty string, and TearDown
        // then unsets the variable in either case.
        previous_home = home ? home : "";
        setenv("XDG_DATA_HOME", data_home.path.c_str(), 1);
    }
    void TearDown() override {
        gb_platform_set_persistence_dir(nullptr);
        gb_persistence_set_test_fault(0, GB_PERSISTENCE_TARGET_BATTERY_RAM);
        gb_persistence_set_own_save_name(nullptr);
        if (previous_home.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", previous_home.c_str(), 1);
    }
    // Follows from the XDG_DATA_HOME that SetUp sets. It only builds the path and creates nothing,
    // so listing this folder before a copy has been kept there would throw.
    std::string user_folder() const { return data_home.file("corvalis/runtime"); }
    // Asks the code under test for the path, so that expected messages and planted files use the
    // very name that loads and saves use. EXPECT_TRUE does not stop the test, so a refused path
    // shows up as a failure here first.
    std::string path_of(const char* name, const char* extension) {
        char out[512];
        EXPECT_TRUE(sdl_get_persistent_path(out, name, extension));
        return out;
    }
};

// Sorted because a directory iterator gives entries in no fixed order. Tests compare the whole
// list rather than look for one name, so a leftover stage or an extra copy makes them fail as
// well.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(PersistTest, PersistenceFolderMustExist) {
    EXPECT_STREQ(gb_platform_get_persistence_dir(), dir.path.c_str());
    const std::string file = dir.file("plain");
    write_file(file, {1});
    // A regular file and a missing path are both refused, and a refusal must leave the earlier
    // folder in force; otherwise a mistyped folder would silently move the saves.
    EXPECT_FALSE(gb_platform_set_persistence_dir(file.c_str()));
    EXPECT_FALSE(gb_platform_set_persistence_dir(dir.file("missing").c_str()));
    EXPECT_STREQ(gb_platform_get_persistence_dir(), dir.path.c_str());
    fs::create_directory(dir.path / "sub");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path);
    // The relative path is resolved when it is set: the working directory is changed back before
    // the stored path is read, which must by then be absolute, with the dots and the closing slash
    // gone.
    EXPECT_TRUE(gb_platform_set_persistence_dir("./sub/../sub/"));
    fs::current_path(cwd);
    EXPECT_EQ(std::string(gb_platform_get_persistence_dir()), (dir.path / "sub").string());
    // An empty string is a valid request that clears the choice, unlike a path that does not
    // exist.
    EXPECT_TRUE(gb_platform_set_persistence_dir(""));
    EXPECT_STREQ(gb_platform_get_persistence_dir(), "");
}

// A new folder under `base` whose path is `length` bytes long.
fs::path folder_of_length(const fs::path& base, size_t length) {
    // Each pass of the loop adds a slash and 100 letters, and the last part fills the remainder,
    // so no single name exceeds 100 characters, well within the usual limit of 255. From a base of
    // 30 bytes to a length of 300: 131, 232, then a slash and 67 letters. The base must be shorter
    // than the length, or the unsigned subtraction wraps round.
    fs::path deep = base;
    while (deep.string().size() + 101 < length) deep /= std::string(100, 'd');
    deep /= std::string(length - deep.string().size() - 1, 'e');
    fs::create_directories(deep);
    return deep;
}

TEST_F(PersistTest, LongPathsAreRefusedNotCut) {
    // A save folder is refused at start where the longest save name (64 characters and ".state10") would not fit
    // beside it, rather than accepted with nothing saved in it later.
    const fs::path longest = folder_of_length(dir.path / "ok", GB_PERSIST_FOLDER_CAPACITY);
    // One byte past the capacity, so the two folders test both sides of the limit. They have
    // different parents only to keep their trees apart.
    const fs::path too_long = folder_of_length(dir.path / "no", GB_PERSIST_FOLDER_CAPACITY + 1);
    ASSERT_EQ(longest.string().size(), static_cast<size_t>(GB_PERSIST_FOLDER_CAPACITY));
    std::string reason;
    EXPECT_FALSE(gb_platform_set_persistence_dir(too_long.c_str(), &reason));
    EXPECT_THAT(reason, HasSubstr("439 bytes"));
    // The refused folder has not replaced the one set by the fixture.
    EXPECT_STREQ(gb_platform_get_persistence_dir(), dir.path.c_str());
    ASSERT_TRUE(gb_platform_set_persistence_dir(longest.c_str()));
    char out[512];
    // The name, its extension and the slash take 63 + 8 + 1 = 72 bytes on top of the longest
    // folder, and the result must still fit the 512-byte buffer with its closing zero.
    EXPECT_TRUE(sdl_get_persistent_path(out, std::string(63, 'x').c_str(), ".state10"));

    // The per-user folder is not chosen: one whose path leaves room for "zanthor.state1" but not for
    // "zanthor.state10" refuses the longer name instead of cutting it to another file's.
    const size_t length = 511 - std::string("/zanthor.state10").size() + 1 - std::string("/corvalis/runtime").size();
    // The slash and longest name take 16 bytes and the fixed subfolders 17, so this home is 511 -
    // 16 + 1 - 17 = 479 bytes long and the save folder 479 + 17 = 496. "/zanthor.state1" brings
    // that to 511, which just fits 512 with the closing zero; "/zanthor.state10" brings it to 512,
    // one too many.
    const fs::path long_home = folder_of_length(dir.path / "home", length);
    // With no folder chosen, saves go to the per-user folder, so the length check made on a chosen
    // folder does not apply to what follows.
    ASSERT_TRUE(gb_platform_set_persistence_dir(nullptr));
    setenv("XDG_DATA_HOME", long_home.c_str(), 1);  // the fixture puts the previous one back
    const fs::path deep = gb_platform_save_folder();
    ASSERT_EQ((deep / "zanthor.state10").string().size(), 512u) << deep;

    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    Machine m(make_rom("LONG", 0x03, 2), &config);
    gb_context_set_save_id(m.ctx, "zanthor");
    // Slots count from 0 in calls and from 1 in file names and messages: slot 0 is state1 and slot
    // 9 is state10.
    EXPECT_TRUE(sdl_get_savestate_path(out, m.ctx, 0));
    EXPECT_EQ(std::string(out), (deep / "zanthor.state1").string());
    CaptureStderr();
    EXPECT_FALSE(sdl_get_savestate_path(out, m.ctx, 9));
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("zanthor.state10"));
    // A refused path leaves an empty string in the buffer, not a shortened name that a caller
    // could go on to open.
    EXPECT_STREQ(out, "");

    CaptureStdout();
    ASSERT_TRUE(save_savestate_slot(m.ctx, 0));
    GetCapturedStdout();
    const std::vector<uint8_t> slot1 = read_file((deep / "zanthor.state1").string());
    CaptureStderr();
    // Cut by one character, "zanthor.state10" becomes "zanthor.state1", so a truncated path would
    // overwrite the first slot. That is why the slot's bytes were read beforehand and are compared
    // afterwards, along with the folder's list.
    EXPECT_FALSE(save_savestate_slot(m.ctx, 9));
    GetCapturedStderr();
    EXPECT_EQ(std::string(g_savestate_status), "Save slot 10 failed: path too long");
    EXPECT_EQ(read_file((deep / "zanthor.state1").string()), slot1);
    EXPECT_EQ(folder_entries(deep), std::vector<std::string>{"zanthor.state1"});

    // The battery file beside it does not fit either: nothing is read or written under another name.
    CaptureStderr();
    // The path would need 496 + 1 + 60 + 4 = 561 bytes. What is written does not matter here, so
    // the first 16 bytes of the slot file serve as data.
    EXPECT_FALSE(sdl_save_battery_ram(nullptr, std::string(60, 'x').c_str(), slot1.data(), 16));
    GetCapturedStderr();
    EXPECT_EQ(folder_entries(deep), std::vector<std::string>{"zanthor.state1"});
}

TEST_F(PersistTest, LoadsTakeOnlyFilesOfTheExactSize) {
    GBContext* ctx = gb_context_create(nullptr);
    const std::string sav = path_of("zanthor", ".sav");
    std::vector<uint8_t> ram(0x2000, 0);
    struct Case {
        const char* name;
        size_t file_size;
        bool loads;
    };
    const Case cases[] = {{"exact", 0x2000, true}, {"one short", 0x1FFF, false}, {"one long", 0x2001, false},
                          {"empty", 0, false}};
    for (const Case& c : cases) {
        // Cleared by hand in each round, so that the value checked below comes from this load and
        // not from an earlier rejected one.
        ctx->persistence_rejected = 0;
        // The first case loads 0xAB into the buffer; without this reset the rejected cases after
        // it would find that value and seem to have loaded.
        std::fill(ram.begin(), ram.end(), 0);
        write_file(sav, std::vector<uint8_t>(c.file_size, 0xAB));
        CaptureStderr();
        EXPECT_EQ(sdl_load_battery_ram(ctx, "zanthor", ram.data(), ram.size()), c.loads) << c.name;
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(ram[0] == 0xAB, c.loads) << c.name;
        EXPECT_EQ(ctx->persistence_rejected, c.loads ? 0 : 1) << c.name;
        if (!c.loads) {
            EXPECT_EQ(err, "[DOVA] Rejected battery RAM '" + sav +
                               "': expected exactly 8192 bytes; automatic persistence overwrite suppressed\n")
                << c.name;
        }
    }
    const std::string rtc = path_of("zanthor", ".rtc");
    // The clock record is exactly 40 bytes; one less, one more and an empty file are each
    // rejected, and the buffer keeps its zeros.
    for (size_t file_size : {size_t(0), size_t(39), size_t(41)}) {
        write_file(rtc, std::vector<uint8_t>(file_size, 0x43));
        uint8_t record[40] = {};
        CaptureStderr();
        EXPECT_FALSE(sdl_load_rtc_data(ctx, "zanthor", record, sizeof record)) << file_size;
        EXPECT_EQ(GetCapturedStderr(), "[DOVA] Rejected RTC data '" + rtc +
                                           "': expected exactly 40 bytes; automatic persistence overwrite "
                                           "suppressed\n")
            << file_size;
        EXPECT_EQ(record[0], 0) << file_size;
    }

    // Only a missing file means nothing is stored. Anything else under the name that cannot be read may hold
    // the user's data: a rejected load like a file of the wrong size, with the reason (and no hang on a FIFO).
    fs::remove(sav);
    fs::create_directory(path_of("folder", ".sav"));
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a load that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(path_of("fifo", ".sav").c_str(), 0600), 0);
    fs::create_symlink("/proc/self/mem", path_of("failing", ".sav"));  // opens, but reading address 0 fails
    struct Unreadable {
        const char* name;
        const char* reason;  // null: nothing stored, no message
    };
    // The folder and the FIFO are turned away for their type. The link leads to something that
    // counts as a regular file, so it passes that check and fails only at the read, which is why
    // its reason is the system's error text.
    const Unreadable unreadable[] = {{"zanthor", nullptr},
                                     {"folder", "not a regular file"},
                                     {"fifo", "not a regular file"},
                                     {"failing", "Input/output error"}};
    for (const Unreadable& c : unreadable) {
        ctx->persistence_rejected = 0;
        // A value that is neither zero nor anything a file here holds. The whole buffer is
        // compared with it afterwards, so even a partial read into the caller's memory would show.
        std::fill(ram.begin(), ram.end(), 0x11);
        CaptureStderr();
        EXPECT_FALSE(sdl_load_battery_ram(ctx, c.name, ram.data(), ram.size())) << c.name;
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(ram, std::vector<uint8_t>(0x2000, 0x11)) << c.name;
        EXPECT_EQ(ctx->persistence_rejected, c.reason ? 1 : 0) << c.name;
        EXPECT_EQ(err, c.reason ? "[DOVA] Rejected battery RAM '" + path_of(c.name, ".sav") + "': cannot be read (" +
                                      c.reason + "); automatic persistence overwrite suppressed\n"
                                : "")
            << c.name;
    }
    ctx->persistence_rejected = 0;
    // The same name is used for both records, told apart by the extension; the clock's loader must
    // give the same reason and set the same flag as the battery's.
    fs::create_directory(path_of("folder", ".rtc"));
    uint8_t record[40] = {};
    CaptureStderr();
    EXPECT_FALSE(sdl_load_rtc_data(ctx, "folder", record, sizeof record));
    EXPECT_EQ(GetCapturedStderr(), "[DOVA] Rejected RTC data '" + path_of("folder", ".rtc") +
                                       "': cannot be read (not a regular file); automatic persistence overwrite "
                                       "suppressed\n");
    EXPECT_EQ(ctx->persistence_rejected, 1);
    gb_context_destroy(ctx);
}

TEST_F(PersistTest, InjectedFaultsKeepThePreviousFile) {
    struct Case {
        int fault;
        bool stage_left;
        std::string message;  // %W record word, %T target, %S stage
    };
    // The counts belong to the 40-byte records saved below: fault 1 stops one byte short at 39 and
    // fault 4 halfway at 20. Fault 2 strikes before a stage exists, so its message names the
    // target. Fault 3 alone leaves the stage behind, as a process that died before the final
    // rename would.
    const Case cases[] = {
        {1, false, "[DOVA] %W transaction v1 rejected staged write '%S' (expected 40 bytes, wrote 39); previous "
                   "file retained\n"},
        {2, false, "[DOVA] %W transaction v1 failed before staging '%T': injected full-disk condition; previous "
                   "file retained\n"},
        {3, true, "[DOVA] %W transaction v1 interrupted after staging '%S'; previous file retained and stage "
                  "left for recovery\n"},
        {4, false, "[DOVA] %W transaction v1 rejected staged write '%S' (expected 40 bytes, wrote 20); previous "
                   "file retained\n"},
    };
    const std::vector<uint8_t> previous(40, 0x11), next(40, 0x22);
    for (GBPersistenceTestTarget target : {GB_PERSISTENCE_TARGET_BATTERY_RAM, GB_PERSISTENCE_TARGET_RTC_DATA}) {
        const bool battery = target == GB_PERSISTENCE_TARGET_BATTERY_RAM;
        const std::string file = path_of("zanthor", battery ? ".sav" : ".rtc");
        const std::string stage = file + ".tmp-v1";
        // Both save functions have the same signature, so one pointer lets the whole table run
        // against either record.
        auto save = battery ? sdl_save_battery_ram : sdl_save_rtc_data;
        for (const Case& c : cases) {
            write_file(file, previous);
            fs::remove(stage);
            // Armed for the other record: does not fire here.
            gb_persistence_set_test_fault(c.fault, battery ? GB_PERSISTENCE_TARGET_RTC_DATA
                                                           : GB_PERSISTENCE_TARGET_BATTERY_RAM);
            // This save writes the bytes that are already stored, so it can succeed without
            // disturbing the later check that the file still equals `previous`.
            EXPECT_TRUE(save(nullptr, "zanthor", previous.data(), previous.size()));
            gb_persistence_set_test_fault(c.fault, target);
            CaptureStderr();
            EXPECT_FALSE(save(nullptr, "zanthor", next.data(), next.size())) << c.fault;
            std::string want = c.message;
            for (auto [key, value] : {std::pair<std::string, std::string>{"%W", battery ? "battery RAM" : "RTC data"},
                                      {"%T", file}, {"%S", stage}}) {
                // Replaces each two-character key wherever it occurs, and stops when none is left.
                // That relies on no value containing its own key, or the loop would never end.
                for (size_t at; (at = want.find(key)) != std::string::npos;) want.replace(at, 2, value);
            }
            EXPECT_EQ(GetCapturedStderr(), want) << c.fault;
            EXPECT_EQ(read_file(file), previous) << c.fault;
            EXPECT_EQ(fs::exists(stage), c.stage_left) << c.fault;
            // The fault disarms itself when it fires; the save that follows depends on this, since
            // nothing here resets it.
            EXPECT_EQ(g_persistence_test_fault, 0) << c.fault;
            // One shot: the next save goes through, over a stage left behind too.
            EXPECT_TRUE(save(nullptr, "zanthor", next.data(), next.size())) << c.fault;
            EXPECT_EQ(read_file(file), next) << c.fault;
            EXPECT_FALSE(fs::exists(stage)) << c.fault;
        }
    }
}

TEST_F(PersistTest, RealWriteFailuresKeepThePreviousFile) {
    const std::string file = path_of("zanthor", ".sav");
    const std::vector<uint8_t> previous(0x2000, 0x33), next(0x2000, 0x44);
    ASSERT_TRUE(sdl_save_battery_ram(nullptr, "zanthor", previous.data(), previous.size()));

    // Tests run as root, which ignores folder permissions; a folder path through a regular file cannot be
    // written by anyone.
    {
        const std::string blocker = dir.file("blocker");
        write_file(blocker, {7});
        const std::string target = blocker + "/zanthor.sav";
        CaptureStderr();
        EXPECT_FALSE(write_persistence_transaction(target.c_str(), next.data(), next.size(),
                                                   GB_PERSISTENCE_TARGET_BATTERY_RAM));
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(read_file(blocker), std::vector<uint8_t>{7});
        // Nothing can be written there: the session goes to the per-user data folder, under a name of its own.
        const std::vector<std::string> kept = folder_entries(user_folder());
        // An ASSERT, since kept[0] is read right after and does not exist in an empty list.
        ASSERT_EQ(kept.size(), 1u) << err;
        // A search that may only match at position 0 is a test for a prefix. What follows the
        // prefix is not fixed, so the messages below are built from the name that was found.
        EXPECT_EQ(kept[0].rfind("zanthor.sav.unsaved-", 0), 0u) << kept[0];
        EXPECT_EQ(read_file(user_folder() + "/" + kept[0]), next);
        // Nothing was stored under that name: no "previous file retained".
        EXPECT_EQ(err, "[DOVA] battery RAM transaction v1 could not stage '" + target +
                           ".tmp-v1': Not a directory; this run's data kept as '" + user_folder() + "/" + kept[0] +
                           "'\n");
    }
    // The file-size limit (root is not exempt) stops every write, the copies' too: nothing is kept, and the
    // message says so.
    {
        struct sigaction ignore {}, old {};
        // Passing the file-size limit raises SIGXFSZ, which by default ends the process. Ignored,
        // it lets the write return an error instead, and that error is what the test is about.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        rlimit saved{}, small{};
        getrlimit(RLIMIT_FSIZE, &saved);
        small = saved;
        // Only the soft limit is lowered, so it can be raised again afterwards. Of the 8192 bytes
        // the first 4096 are accepted and the next write fails, which gives the "wrote 4096" and
        // "File too large" of the message.
        small.rlim_cur = 4096;
        bool ok = true;
        // The usual capture writes standard error to a temporary file, which the limit would cut
        // off too; a pipe is not subject to it. The limit is lifted inside the same call, before
        // anything else writes a file.
        const std::string err = stderr_through_pipe([&] {
            setrlimit(RLIMIT_FSIZE, &small);
            ok = sdl_save_battery_ram(nullptr, "zanthor", next.data(), next.size());
            setrlimit(RLIMIT_FSIZE, &saved);
        });
        sigaction(SIGXFSZ, &old, nullptr);
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "[DOVA] battery RAM transaction v1 rejected staged write '" + file +
                           ".tmp-v1' (expected 8192 bytes, wrote 4096): File too large; previous file retained, this "
                           "run's data not kept (File too large)\n");
        // Set because neither the target nor a copy set aside could take the data. In the case
        // before this one a copy was kept.
        EXPECT_TRUE(gb_persistence_lost_data());
        EXPECT_EQ(read_file(file), previous);
        EXPECT_FALSE(fs::exists(file + ".tmp-v1"));
    }
    EXPECT_EQ(read_file(file), previous);
}

TEST_F(PersistTest, PlantedStageLinkRedirectsNothing) {
    const std::string file = path_of("zanthor", ".sav");
    const std::string victim = dir.file("victim");
    write_file(victim, {5, 5, 5});
    // The stage has a fixed name, so something may already stand there. Opened through the link,
    // the stage would overwrite the victim; renamed as it is, the link itself would become the
    // save file. The checks below rule out each of these.
    fs::create_symlink(victim, file + ".tmp-v1");
    const std::vector<uint8_t> data(64, 0x66);
    EXPECT_TRUE(sdl_save_battery_ram(nullptr, "zanthor", data.data(), data.size()));
    EXPECT_EQ(read_file(victim), (std::vector<uint8_t>{5, 5, 5}));
    EXPECT_EQ(read_file(file), data);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"victim", "zanthor.sav"}));
    // Two more saves leave no stage behind.
    EXPECT_TRUE(sdl_save_battery_ram(nullptr, "zanthor", data.data(), data.size()));
    EXPECT_TRUE(sdl_save_battery_ram(nullptr, "zanthor", data.data(), data.size()));
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"victim", "zanthor.sav"}));
}

namespace {

// What stands under a name, for comparing before and after: its type, a link's text and a file's bytes.
std::string entry_snapshot(const std::string& path) {
    // symlink_status looks at the entry itself and not at what a link leads to. Only regular files
    // are read: opening a FIFO could block, and a socket cannot be opened at all.
    const fs::file_status status = fs::symlink_status(path);
    std::string text = std::to_string(static_cast<int>(status.type()));
    if (status.type() == fs::file_type::symlink) text += " -> " + fs::read_symlink(path).string();
    if (status.type() == fs::file_type::regular) {
        const std::vector<uint8_t> bytes = read_file(path);
        text += " " + std::string(bytes.begin(), bytes.end());
    }
    return text;
}

void make_socket(const std::string& path) {
    // Closing the descriptor does not remove the entry that bind made, so a socket that nobody
    // listens on stays in the folder. The ASSERT macros return from the function they stand in,
    // which therefore has to return void.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the closing zero is copied along with the path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

}  // namespace

// A FIFO, a socket, a device or a folder under a save's name is not ours to replace: the write is refused with a
// message naming it, and the entry stays what it was. The battery transaction, a slot and a save-state file alike;
// the battery RAM of the session is kept beside it (a slot's failure is told at once to whoever saved it).
TEST_F(PersistTest, SpecialFilesAtATargetAreNeverReplaced) {
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    Machine m(make_rom("SPECIAL", 0x03, 2), &config);
    const std::vector<uint8_t> data(64, 0x42);
    struct Kind {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    const Kind kinds[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a socket", make_socket},
        {"a link to /dev/null", [](const std::string& path) { fs::create_symlink("/dev/null", path); }},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
    };
    struct Writer {
        const char* what;
        const char* file;
        std::function<bool()> write;
        const char* message;  // %P: the target, %K: the copy kept aside
        bool kept;
    };
    // No save id is set on this machine, so its slots are named after the ROM title, and slot
    // index 3 gives "SPECIAL.state4". The slot's message has two lines that both name the target,
    // which is why the replacement below repeats until no key is left.
    const Writer writers[] = {
        {"battery RAM", "zanthor.sav",
         [&] { return sdl_save_battery_ram(nullptr, "zanthor", data.data(), data.size()); },
         "[DOVA] battery RAM transaction v1 refused '%P': not a regular file; left as it is, this run's data kept as "
         "'%K'\n",
         true},
        {"slot 4", "SPECIAL.state4", [&] { return save_savestate_slot(m.ctx, 3); },
         "[DOVA] Savestate target '%P' is not a regular file; left as it is\n"
         "[DOVA] Failed to open savestate for writing: %P\n",
         false},
    };
    for (const Writer& w : writers) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(w.what) + " at " + k.what);
            const std::string target = dir.file(w.file);
            k.plant(target);
            const std::string before = entry_snapshot(target);
            CaptureStderr();
            EXPECT_FALSE(w.write());
            std::vector<std::string> entries = folder_entries(dir.path);
            std::string kept;
            // Besides the planted target, only a copy set aside may be in the folder, so any other
            // name is taken as that copy. If there is none, `kept` stays empty, which is right for
            // the slot writer.
            for (const std::string& name : entries)
                if (name != w.file) kept = dir.file(name.c_str());
            std::string message = w.message;
            for (auto [key, value] : {std::pair<std::string, std::string>{"%P", target}, {"%K", kept}})
                for (size_t at; (at = message.find(key)) != std::string::npos;) message.replace(at, 2, value);
            EXPECT_EQ(GetCapturedStderr(), message);
            EXPECT_EQ(entry_snapshot(target), before);
            ASSERT_EQ(entries.size(), w.kept ? 2u : 1u);
            if (w.kept) {
                EXPECT_EQ(kept.rfind(target + ".unsaved-", 0), 0u) << kept;
                EXPECT_EQ(read_file(kept), data);
                // The copy and the target are both removed so that each of the eight pairs starts
                // with an empty folder; the count of entries above relies on it.
                fs::remove(kept);
            }
            // remove_all handles a folder as well as a single entry, and deletes a link without
            // following it, so /dev/null itself is left alone.
            fs::remove_all(target);
        }
    }
}

// A save kept behind a link (to a synced folder, say) stays there: the link is followed, the file it leads to is
// replaced and the link stays a link. A link to nothing is a rejected load, and nothing is written over it.
TEST_F(PersistTest, LinksAreFollowed) {
    const std::string elsewhere = dir.file("synced");
    fs::create_directory(elsewhere);
    const std::string real = elsewhere + "/zanthor.sav";
    const std::vector<uint8_t> stored(64, 0x11), data(64, 0x22);
    struct Case {
        const char* what;
        std::function<void(const std::string& link)> plant;
    };
    const Case cases[] = {
        {"an absolute link", [&](const std::string& link) { fs::create_symlink(real, link); }},
        {"a relative link", [&](const std::string& link) { fs::create_symlink("synced/zanthor.sav", link); }},
        {"a link to a link", [&](const std::string& link) {
             fs::create_symlink(real, dir.file("hop"));
             // A relative link text is resolved from the folder that holds the link, not from the
             // working directory, so "hop" and "synced/zanthor.sav" lead to the right place
             // wherever the test is run.
             fs::create_symlink("hop", link);
         }},
    };
    const std::string link = path_of("zanthor", ".sav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(real, stored);
        c.plant(link);
        // Kept to show that the save did not rewrite the link: replacing it with a regular file
        // would make the second read_symlink throw, and pointing it elsewhere would change the
        // text.
        const fs::path link_text = fs::read_symlink(link);
        std::vector<uint8_t> loaded(64, 0);
        EXPECT_TRUE(sdl_load_battery_ram(nullptr, "zanthor", loaded.data(), loaded.size()));
        EXPECT_EQ(loaded, stored);
        EXPECT_TRUE(sdl_save_battery_ram(nullptr, "zanthor", data.data(), data.size()));
        EXPECT_EQ(fs::read_symlink(link), link_text);
        EXPECT_EQ(read_file(real), data);
        // No stage may be left beside the real file either, where a save through the link does its
        // replacing.
        EXPECT_EQ(folder_entries(elsewhere), std::vector<std::string>{"zanthor.sav"});
        fs::remove(link);
        // Only the last case makes this second link. Removing a missing file is no error, so the
        // line holds for all three, and the first link must go because create_symlink fails on a
        // name already taken.
        fs::remove(dir.file("hop"));
    }

    // A link to nothing (its folder not mounted, say): the message of a rejected load, and at exit nothing is
    // saved, so the link still leads where it did.
    fs::remove(real);
    // A link can be made to a path that does not exist, so this one dangles from the start.
    fs::create_symlink(real, link);
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    {
        Machine m(make_rom("DANGLING", 0x03, 2), &config);
        gb_context_set_save_id(m.ctx, "zanthor");
        m.install(file_table());
        CaptureStderr();
        gb_context_try_load_battery_ram(m.ctx);
        EXPECT_EQ(GetCapturedStderr(),
                  "[DOVA] Rejected battery RAM '" + link + "': cannot be read (a link to a missing file); automatic "
                  "persistence overwrite suppressed\n");
        EXPECT_EQ(m.ctx->persistence_rejected, 1);
        // The destruction with the files' table installed, as at the end of a run.
        GBContext* ctx = m.ctx;
        // The context is destroyed by hand just below, so the Machine must not go on holding a
        // pointer to it.
        m.ctx = nullptr;
        CaptureStderr();
        gb_context_destroy(ctx);
        EXPECT_THAT(GetCapturedStderr(), HasSubstr("Automatic persistence save suppressed"));
    }
    // The link still has its text and its target is still missing, so destroying the context
    // created nothing at the far end.
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_FALSE(fs::exists(real));
}

TEST_F(PersistTest, RuntimeRoundTripThroughFiles) {
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    // With the time fixed by the configuration, the hours that pass between save and load are
    // chosen by the test and do not depend on the machine it runs on.
    config.rtc_override_enabled = 1;
    config.rtc_override_time = 1'700'000'000;
    const std::vector<uint8_t> rom = make_rom("ROUNDTRIP", 0x10, 3);
    {
        Machine m(rom, &config);
        gb_context_set_save_id(m.ctx, "zanthor");
        m.install(file_table());
        // The value changes from byte to byte, so a shifted or constant image would not match:
        // byte 3 holds 3 ^ 0x5A = 0x59.
        for (size_t i = 0; i < m.ctx->eram_size; ++i) m.ctx->eram[i] = static_cast<uint8_t>(i ^ 0x5A);
        m.ctx->rtc.h = 5;
        CaptureStdout();
        EXPECT_TRUE(gb_context_save_ram(m.ctx));
        EXPECT_EQ(GetCapturedStdout(),
                  "[DOVA] Saved battery RAM for 'zanthor'\n[DOVA] Saved RTC data for 'zanthor' (serialization v2)\n");
    }
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"zanthor.rtc", "zanthor.sav"}));
    // Changed before the second machine is made, which gets the new time with its configuration.
    // The first one has gone out of scope by then, so whatever the second knows of the session
    // comes from the files.
    config.rtc_override_time += 3600;
    Machine m(rom, &config);
    gb_context_set_save_id(m.ctx, "zanthor");
    m.install(file_table());
    CaptureStdout();
    gb_context_try_load_battery_ram(m.ctx);
    gb_context_try_load_rtc(m.ctx);
    EXPECT_EQ(GetCapturedStdout(), "[DOVA] Loaded battery RAM for 'zanthor'\n"
                                   "[DOVA] Loaded RTC data for 'zanthor' (serialization v2)\n");
    EXPECT_EQ(m.ctx->eram[3], 3 ^ 0x5A);
    // The clock was saved at hour 5 and loaded 3600 seconds later, so the load must add the hour
    // that passed in between.
    EXPECT_EQ(m.ctx->rtc.h, 6);
}

TEST_F(PersistTest, SlotsSaveLoadAndStatus) {
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    Machine m(make_rom("SLOTS", 0x03, 2), &config);

    // Names: save id, else the title up to its first unprintable byte, else "game".
    char out[512];
    ASSERT_TRUE(sdl_get_savestate_path(out, nullptr, 4));
    EXPECT_EQ(std::string(out), dir.file("game.state5"));
    // Slots out of range are brought to the nearest end instead of being refused: -3 becomes the
    // first slot and 42 the tenth.
    ASSERT_TRUE(sdl_get_savestate_path(out, m.ctx, -3));
    EXPECT_EQ(std::string(out), dir.file("SLOTS.state1"));
    ASSERT_TRUE(sdl_get_savestate_path(out, m.ctx, 42));
    EXPECT_EQ(std::string(out), dir.file("SLOTS.state10"));
    gb_context_set_save_id(m.ctx, "zanthor");
    ASSERT_TRUE(sdl_get_savestate_path(out, m.ctx, 9));
    EXPECT_EQ(std::string(out), dir.file("zanthor.state10"));

    // Without a context nothing can be saved or loaded, but the status text is still set, with the
    // slot counted from 1, so index 2 reads as slot 3.
    EXPECT_FALSE(save_savestate_slot(nullptr, 2));
    EXPECT_STREQ(g_savestate_status, "Save slot 3 failed: No active game context");
    EXPECT_FALSE(load_savestate_slot(nullptr, 2));
    EXPECT_STREQ(g_savestate_status, "Load slot 3 failed: No active game context");

    CaptureStderr();
    EXPECT_FALSE(load_savestate_slot(m.ctx, 2));
    EXPECT_EQ(GetCapturedStderr(),
              "[DOVA] Failed to open savestate for reading: " + dir.file("zanthor.state3") + "\n");
    EXPECT_EQ(std::string(g_savestate_status), "Load slot 3 failed: " + dir.file("zanthor.state3"));

    m.ctx->wram[5] = 0x77;
    CaptureStdout();
    EXPECT_TRUE(save_savestate_slot(m.ctx, 2));
    GetCapturedStdout();
    EXPECT_EQ(std::string(g_savestate_status), "Save slot 3 succeeded: " + dir.file("zanthor.state3"));
    // Cleared between save and load, so that the 0x77 found afterwards can only have come from the
    // slot file.
    m.ctx->wram[5] = 0;
    CaptureStdout();
    EXPECT_TRUE(load_savestate_slot(m.ctx, 2));
    GetCapturedStdout();
    EXPECT_EQ(m.ctx->wram[5], 0x77);
    EXPECT_EQ(std::string(g_savestate_status), "Load slot 3 succeeded: " + dir.file("zanthor.state3"));

    // A null action falls back to the word "Savestate", and a null or empty detail drops the colon
    // and the text after it.
    set_savestate_status(nullptr, 0, true, nullptr);
    EXPECT_STREQ(g_savestate_status, "Savestate slot 1 succeeded");
    set_savestate_status("Save", 4, false, "");
    EXPECT_STREQ(g_savestate_status, "Save slot 5 failed");

    // Selection wraps at both ends: from index 9 the next is 0, and the one before 0 is 9. The
    // functions return the index while the status shows the slot counted from 1.
    g_savestate_slot = 9;
    EXPECT_EQ(select_next_savestate_slot(), 0);
    EXPECT_STREQ(g_savestate_status, "Selected slot 1");
    EXPECT_EQ(select_previous_savestate_slot(), 9);
    EXPECT_STREQ(g_savestate_status, "Selected slot 10");
    EXPECT_EQ(select_previous_savestate_slot(), 8);
    EXPECT_STREQ(g_savestate_status, "Selected slot 9");
}
