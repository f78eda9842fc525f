// Whole-program runs of the interpreter-only program with a small cartridge: battery RAM and the clock
// record persist across runs in "--save-dir" under the cartridge's title, or in the per-user data folder without
// it (never beside the program), survive SIGTERM and SIGINT, stored files that cannot be read are left alone,
// and a save state written at one run's end continues in the next run exactly as an uninterrupted run does,
// keeping the loading run's own clock options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "state_fixture.h"

using namespace state_test;
using testing::HasSubstr;

namespace {

// MBC3 with clock, 32 KiB RAM and battery. Each start increments A000 (a run counter in battery RAM); every
// VBlank it increments C000, writes it and DIV into tile 0 (so every frame differs), copies it to A001 and
// uses it as channel 1's frequency, so the picture, RAM, timer and sound all carry state from frame to frame.
std::vector<uint8_t> test_cartridge(const char* title = "STATETEST") {
    std::vector<uint8_t> rom = make_rom(title, 0x10, 0x03);
    const std::vector<uint8_t> code = {
        0xF3, 0x31, 0xFE, 0xFF,                          // di; ld sp,FFFE
        0x3E, 0x0A, 0xEA, 0x00, 0x00,                    // enable RAM and clock
        0x21, 0x00, 0xA0, 0x7E, 0x3C, 0x77,              // (A000) += 1
        0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x77, 0xE0, 0x24,  // sound on, volume
        0x3E, 0xFF, 0xE0, 0x25, 0x3E, 0xF0, 0xE0, 0x12,  // panning, envelope
        0x3E, 0x80, 0xE0, 0x11, 0x3E, 0x87, 0xE0, 0x14,  // duty, trigger
        // loop (offset 41): wait for LY = 144
        0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA,
        0x21, 0x00, 0xC0, 0x34, 0x7E, 0xEA, 0x00, 0x80,  // (C000) += 1; tile 0 row 0
        0xF0, 0x04, 0xEA, 0x01, 0x80,                    // DIV into tile 0
        0x7E, 0xEA, 0x01, 0xA0, 0xE0, 0x13,              // (A001), NR13
        0xF0, 0x44, 0xFE, 0x90, 0x28, 0xFA,              // wait for LY to leave 144
        0x18, 0xD4,                                      // jr loop
    };
    std::copy(code.begin(), code.end(), rom.begin() + 0x150);
    rom[0x100] = 0x00;
    rom[0x101] = 0xC3;
    rom[0x102] = 0x50;
    rom[0x103] = 0x01;
    return rom;
}

struct RunResult {
    int status;          // the exit status, or -1 when the program did not exit
    std::string output;  // standard output and standard error
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Preferences (and saves without "--save-dir") go to a folder of the test's own (XDG_DATA_HOME), never the
// user's. An empty `data_home` runs with neither XDG_DATA_HOME nor HOME set.
RunResult run_program(const std::vector<std::string>& args, const std::string& data_home) {
    std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ";
    command += data_home.empty() ? "env -u XDG_DATA_HOME -u HOME " : "XDG_DATA_HOME=" + quoted(data_home) + " ";
    command += quoted(ZANTHOR_INTERP_PATH);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " 2>&1";
    RunResult result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct ProcessTest : testing::Test {
    TempDir dir;
    std::string rom_path;
    void SetUp() override {
        rom_path = dir.file("cart.gb");
        write_file(rom_path, test_cartridge());
    }
    // A run to its frame limit, which ends with `status`: 1 when a file it was to save is not in its place.
    RunResult run(const std::string& save_dir, int frames, std::vector<std::string> extra = {}, int status = 0) {
        std::vector<std::string> args = {"--rom", rom_path, "--headless", "--save-dir", save_dir,
                                         "--limit-frames", std::to_string(frames)};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult result = run_program(args, dir.file("xdg"));
        EXPECT_EQ(result.status, status) << result.output;
        return result;
    }
    std::string folder(const std::string& name) {
        const std::string path = dir.file(name);
        std::filesystem::create_directories(path);
        return path;
    }
};

struct ClockRegisters {
    uint64_t saved;
    int s, m, h, day;
};

ClockRegisters read_clock(const std::string& path) {
    const std::vector<uint8_t> record = read_file(path);
    EXPECT_EQ(record.size(), 40u);
    if (record.size() != 40) return {};
    uint64_t saved = 0;
    for (int i = 0; i < 8; ++i) saved |= static_cast<uint64_t>(record[8 + i]) << (8 * i);
    return {saved, record[24], record[25], record[26], ((record[28] & 1) << 8) | record[27]};
}

// The copies of this run's data kept beside `file` (in `folder`) instead of replacing it.
std::vector<std::string> kept_copies(const std::string& folder, const std::string& file) {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(file + ".unsaved-", 0) == 0) copies.push_back(folder + "/" + name);
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

void set_clock_save_time(const std::string& path, uint64_t time) {
    std::vector<uint8_t> record = read_file(path);
    ASSERT_EQ(record.size(), 40u);
    for (int i = 0; i < 8; ++i) record[8 + i] = static_cast<uint8_t>(time >> (8 * i));
    write_file(path, record);
}

}  // namespace

TEST_F(ProcessTest, BatteryRamPersistsAcrossRuns) {
    const std::string saves = folder("saves");
    const RunResult first = run(saves, 3);
    EXPECT_THAT(first.output, HasSubstr("[DOVA] Saved battery RAM for 'STATETEST'"));
    const std::vector<uint8_t> image = read_file(saves + "/STATETEST.sav");
    ASSERT_EQ(image.size(), 0x8000u);
    EXPECT_EQ(image[0], 1);  // run counter
    EXPECT_NE(image[1], 0);  // frame counter copy
    const RunResult second = run(saves, 3);
    EXPECT_THAT(second.output, HasSubstr("[DOVA] Loaded battery RAM for 'STATETEST'"));
    EXPECT_EQ(read_file(saves + "/STATETEST.sav")[0], 2);
    EXPECT_FALSE(std::filesystem::exists(saves + "/STATETEST.sav.tmp-v1"));

    // A stored image of the wrong size is rejected, kept as it was, and nothing is saved over it: the run's data is
    // kept aside, not in its place.
    std::vector<uint8_t> wrong(0x8000 - 1, 0x42);
    write_file(saves + "/STATETEST.sav", wrong);
    const RunResult third = run(saves, 2, {}, 1);
    EXPECT_THAT(third.output, HasSubstr("expected exactly 32768 bytes; automatic persistence overwrite suppressed"));
    EXPECT_THAT(third.output, HasSubstr("[DOVA] Automatic persistence save suppressed"));
    EXPECT_EQ(read_file(saves + "/STATETEST.sav"), wrong);
}

TEST_F(ProcessTest, ClockFollowsTimeBetweenRuns) {
    const std::string saves = folder("clock");
    const uint64_t t = 1'700'000'000;
    run(saves, 2, {"--rtc-unix-time", std::to_string(t)});
    const ClockRegisters first = read_clock(saves + "/STATETEST.rtc");
    EXPECT_EQ(first.saved, t);
    EXPECT_EQ(first.h, 0);
    EXPECT_EQ(first.day, 0);

    // 1 day, 1 hour, 1 minute and 1 second later by the given time.
    const RunResult second = run(saves, 2, {"--rtc-unix-time", std::to_string(t + 90061)});
    EXPECT_THAT(second.output, HasSubstr("[DOVA] Loaded RTC data for 'STATETEST' (serialization v2)"));
    const ClockRegisters advanced = read_clock(saves + "/STATETEST.rtc");
    EXPECT_EQ(advanced.saved, t + 90061);
    EXPECT_EQ(advanced.day, 1);
    EXPECT_EQ(advanced.h, 1);
    EXPECT_EQ(advanced.m, 1);
    EXPECT_GE(advanced.s, 1);
    EXPECT_LE(advanced.s, 2);

    // By the wall clock: the record says it was saved two hours ago.
    set_clock_save_time(saves + "/STATETEST.rtc", static_cast<uint64_t>(time(nullptr)) - 7200);
    run(saves, 2);
    const ClockRegisters wall = read_clock(saves + "/STATETEST.rtc");
    EXPECT_EQ(wall.h, 3);
    EXPECT_EQ(wall.day, 1);
    EXPECT_GE(wall.saved + 5, static_cast<uint64_t>(time(nullptr)));

    // Ignoring the stored record: the clock starts from zero, and the record is still saved at exit.
    const RunResult ignored = run(saves, 2, {"--ignore-rtc-persistence", "--rtc-unix-time", std::to_string(t)});
    EXPECT_THAT(ignored.output, HasSubstr("[DOVA] RTC persistence load explicitly ignored"));
    const ClockRegisters fresh = read_clock(saves + "/STATETEST.rtc");
    EXPECT_EQ(fresh.saved, t);
    EXPECT_EQ(fresh.day, 0);
    EXPECT_EQ(fresh.h, 0);
}

namespace {

// In a forked child: becomes the program, with the test's own data folder and SDL's dummy drivers.
[[noreturn]] void exec_program(const std::vector<std::string>& args, const std::string& data_home) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(ZANTHOR_INTERP_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(ZANTHOR_INTERP_PATH, argv.data());
    _exit(127);
}

// Runs the program in a forked child, its output in `log`, once `prepare` has returned 0 there; another value is
// the child's status (125: the case cannot be made here).
template <typename Prepare>
RunResult run_prepared(const std::vector<std::string>& args, const std::string& data_home, const std::string& log,
                       Prepare prepare) {
    RunResult result{-1, ""};
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        if (const int status = prepare()) _exit(status);
        exec_program(args, data_home);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> text = read_file(log);
    result.output.assign(text.begin(), text.end());
    return result;
}

// Runs the program without the capabilities that let root read and write every file, so that a file of mode 000
// is unreadable to it, and one of mode 444 write-protected, whoever runs the tests. Status 125: `probe` could
// still be opened with `probe_flags`, the case cannot be made.
RunResult run_without_file_override(const std::vector<std::string>& args, const std::string& data_home,
                                    const std::string& probe, int probe_flags, const std::string& log) {
    return run_prepared(args, data_home, log, [&] {
        drop_file_override();
        return open(probe.c_str(), probe_flags) >= 0 ? 125 : 0;
    });
}

}  // namespace

// Only a missing file means nothing is stored yet. A battery or clock file that exists but cannot be read, or has
// the wrong size, is a rejected load: the message, and at exit neither file is replaced by the blank RAM and a
// clock at day 0. The session is not lost either: its battery RAM and clock are kept beside them, and the exit
// says where.
TEST_F(ProcessTest, StoredFilesThatCannotBeReadAreKept) {
    enum Damage { folder_in_place, no_read_permission, wrong_size, unknown_version };
    struct Case {
        const char* what;
        const char* extension;
        Damage damage;
        const char* message;  // %P: the file's path
        int run_counter;      // in the kept battery RAM: the stored one was loaded (2) or not (1)
    };
    const Case cases[] = {
        {"a folder in place of the clock record", ".rtc", folder_in_place,
         "[DOVA] Rejected RTC data '%P': cannot be read (not a regular file); automatic persistence overwrite "
         "suppressed\n",
         2},
        {"battery RAM without read permission", ".sav", no_read_permission,
         "[DOVA] Rejected battery RAM '%P': cannot be read (Permission denied); automatic persistence overwrite "
         "suppressed\n",
         1},
        {"clock record without read permission", ".rtc", no_read_permission,
         "[DOVA] Rejected RTC data '%P': cannot be read (Permission denied); automatic persistence overwrite "
         "suppressed\n",
         2},
        {"battery RAM one byte short", ".sav", wrong_size,
         "[DOVA] Rejected battery RAM '%P': expected exactly 32768 bytes; automatic persistence overwrite "
         "suppressed\n",
         1},
        {"a clock record of an unknown version", ".rtc", unknown_version,
         "[DOVA] Rejected RTC data for 'STATETEST': unsupported magic or version; automatic persistence overwrite "
         "suppressed\n",
         2},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string saves = folder("unreadable" + std::to_string(index++));
        const std::string sav = saves + "/STATETEST.sav", rtc = saves + "/STATETEST.rtc";
        run(saves, 2, {"--rtc-unix-time", "1700000000"});
        const std::string target = saves + "/STATETEST" + c.extension;
        if (c.damage == wrong_size) write_file(target, std::vector<uint8_t>(0x8000 - 1, 0x42));
        if (c.damage == unknown_version) {
            std::vector<uint8_t> record = read_file(target);
            record[4] = 9;
            write_file(target, record);
        }
        const std::vector<uint8_t> battery = read_file(sav), clock = read_file(rtc);
        const std::vector<std::string> args = {"--rom", rom_path, "--headless", "--save-dir", saves,
                                               "--limit-frames", "2", "--rtc-unix-time", "1700090000"};
        RunResult result;
        if (c.damage == no_read_permission) {
            ASSERT_EQ(chmod(target.c_str(), 0), 0);
            result = run_without_file_override(args, dir.file("xdg"), target, O_RDONLY, saves + "/run.log");
            chmod(target.c_str(), 0644);
            if (result.status == 125) GTEST_SKIP() << "a file of mode 000 stays readable here";
        } else {
            if (c.damage == folder_in_place) {
                std::filesystem::remove(target);
                std::filesystem::create_directory(target);
            }
            result = run_program(args, dir.file("xdg"));
        }
        EXPECT_EQ(result.status, 1) << result.output;  // the session is kept aside, not in its place
        std::string message = c.message;
        if (message.find("%P") != std::string::npos) message.replace(message.find("%P"), 2, target);
        EXPECT_THAT(result.output, HasSubstr(message));
        EXPECT_THAT(result.output, HasSubstr("[DOVA] Automatic persistence save suppressed"));
        EXPECT_THAT(result.output, testing::Not(HasSubstr("Saved battery RAM")));
        EXPECT_EQ(read_file(sav), battery);
        if (c.damage == folder_in_place)
            EXPECT_TRUE(std::filesystem::is_directory(rtc));
        else
            EXPECT_EQ(read_file(rtc), clock);

        const std::vector<std::string> kept_battery = kept_copies(saves, "STATETEST.sav");
        const std::vector<std::string> kept_clock = kept_copies(saves, "STATETEST.rtc");
        ASSERT_EQ(kept_battery.size(), 1u) << result.output;
        ASSERT_EQ(kept_clock.size(), 1u) << result.output;
        const std::vector<uint8_t> session = read_file(kept_battery[0]);
        ASSERT_EQ(session.size(), 0x8000u);
        EXPECT_EQ(session[0], c.run_counter);
        EXPECT_EQ(read_clock(kept_clock[0]).saved, 1700090000u);
        // The refused file is named as such; the other record is kept aside because of it, whatever it held.
        const bool battery_refused = c.extension == std::string(".sav");
        const std::string refused_line = "' was refused at start and is left as it is\n";
        const std::string because = "': '" + target + "' was refused at start, and nothing is saved over a refused "
                                    "session\n";
        EXPECT_THAT(result.output, HasSubstr("[DOVA] This run's battery RAM kept as '" + kept_battery[0] +
                                             (battery_refused ? "'; '" + sav + refused_line
                                                              : "' instead of being saved to '" + sav + because)));
        EXPECT_THAT(result.output, HasSubstr("[DOVA] This run's RTC data kept as '" + kept_clock[0] +
                                             (battery_refused ? "' instead of being saved to '" + rtc + because
                                                              : "'; '" + rtc + refused_line)));
    }
}

// A save keeps a file's permission bits (and owner, when root saves another user's files), and a file its user
// write-protected is not replaced: start-up says so, and the exit keeps the run's data beside it, naming where.
TEST_F(ProcessTest, SavesKeepModesAndLeaveWriteProtectedFiles) {
    const uid_t nobody = 65534;
    struct Case {
        const char* what;
        const char* file;  // in the save folder; "state" is the --save-state-file
        mode_t mode;
        bool other_owner;  // owned by nobody (only when the tests run as root)
        bool root_only;    // only root may read it
    };
    const Case cases[] = {
        {"private battery RAM", "STATETEST.sav", 0600, false, false},
        {"private clock record", "STATETEST.rtc", 0600, false, false},
        {"group-readable battery RAM", "STATETEST.sav", 0640, false, false},
        {"private save state", "state", 0600, false, false},
        {"another user's battery RAM", "STATETEST.sav", 0664, true, true},
        {"battery RAM its owner may write but not read", "STATETEST.sav", 0200, false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root_only && geteuid() != 0) continue;
        const std::string saves = folder("modes" + std::to_string(index++));
        const std::string state = saves + "/state";
        run(saves, 2, {"--save-state-file", state});
        const std::string path = saves + "/" + c.file;
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.other_owner) ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
        const std::vector<uint8_t> before = read_file(path);
        run(saves, 3, {"--save-state-file", state});
        EXPECT_NE(read_file(path), before) << "saved again";
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        if (c.other_owner) {
            EXPECT_EQ(info.st_uid, nobody);
            EXPECT_EQ(info.st_gid, nobody);
        }
    }

    // A write-protected save state asked for at exit is not replaced either: that fails the run.
    {
        const std::string saves = folder("protected");
        const std::string state = saves + "/state";
        run(saves, 2, {"--save-state-file", state});
        const std::vector<uint8_t> stored_state = read_file(state);
        ASSERT_EQ(chmod(state.c_str(), 0444), 0);
        const RunResult result = run_program(
            {"--rom", rom_path, "--headless", "--save-dir", saves, "--limit-frames", "2", "--save-state-file", state},
            dir.file("xdg"));
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_THAT(result.output,
                    HasSubstr("[DOVA] Savestate target '" + state + "' is write-protected; left as it is\n"));
        EXPECT_EQ(read_file(state), stored_state);
    }
}

// A battery file without its owner's write bit is its user's own write protection, kept for every user, root
// included: named at start, not replaced, and the run's data kept aside, beside it where its folder may be written
// (else in the per-user data folder), the copy readable and writable by its owner. The clock record of the session
// is kept with it, not saved over the stored one, so that the stored pair stays one session's. An ordinary user's
// file it may not write (another user's, in its own folder) is kept the same way.
TEST_F(ProcessTest, WriteProtectedFilesAreKeptForEveryUser) {
    const uid_t nobody = 65534;
    struct Case {
        const char* what;
        mode_t mode;
        bool as_root;      // with root's rights (only when the tests run as root), else without them
        bool other_owner;  // owned by nobody
        mode_t kept_mode;
        bool folder_read_only;  // a folder the user may not write: the copies go to the per-user data folder
    };
    const Case cases[] = {
        {"read-only, as root", 0444, true, false, 0644, false},
        {"owner-read-only, as root", 0400, true, false, 0600, false},
        {"mode 000, as root", 0, true, false, 0600, false},
        {"read-only, as a user", 0444, false, false, 0644, false},
        {"owner-read-only, as a user", 0400, false, false, 0600, false},
        {"another user's, as a user", 0644, false, true, 0644, false},
        {"read-only, in a folder the user may not write", 0444, false, false, 0644, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.as_root || c.other_owner) && geteuid() != 0) continue;
        const std::string saves = folder("protected" + std::to_string(index++));
        const std::string data_home = dir.file("xdg" + std::to_string(index));
        run(saves, 2);
        const std::string sav = saves + "/STATETEST.sav", rtc = saves + "/STATETEST.rtc";
        const std::vector<uint8_t> stored = read_file(sav), stored_clock = read_file(rtc);
        if (c.other_owner) ASSERT_EQ(chown(sav.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod(sav.c_str(), c.mode), 0);
        if (c.folder_read_only) ASSERT_EQ(chmod(saves.c_str(), 0555), 0);
        const std::vector<std::string> args = {"--rom", rom_path, "--headless", "--save-dir", saves, "--limit-frames",
                                               "2"};
        RunResult result;
        if (c.as_root) {
            result = run_program(args, data_home);
        } else {
            result = run_without_file_override(args, data_home, sav, O_WRONLY, dir.file("run.log"));
            if (c.folder_read_only) chmod(saves.c_str(), 0755);
            if (result.status == 125) GTEST_SKIP() << "a file of mode 444 stays writable here";
        }
        EXPECT_EQ(result.status, 1) << result.output;  // the session is kept aside, not in its place
        EXPECT_THAT(result.output, HasSubstr("[DOVA] Battery RAM '" + sav +
                                             "' is write-protected: it stays as it is, and this run's battery RAM is "
                                             "kept aside at exit, where the exit says\n"));
        EXPECT_EQ(read_file(sav), stored);
        EXPECT_EQ(read_file(rtc), stored_clock);
        struct stat info {};
        ASSERT_EQ(stat(sav.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        const std::string kept_in = c.folder_read_only ? data_home + "/corvalis/runtime" : saves;
        const std::vector<std::string> kept = kept_copies(kept_in, "STATETEST.sav");
        const std::vector<std::string> kept_clock = kept_copies(kept_in, "STATETEST.rtc");
        ASSERT_EQ(kept.size(), 1u) << result.output;
        ASSERT_EQ(kept_clock.size(), 1u) << result.output;
        EXPECT_EQ(read_file(kept[0])[0], stored[0] + 1);  // this run's counter
        EXPECT_EQ(read_file(kept_clock[0]).size(), 40u);
        // The two copies carry one stamp, so that they are seen to belong together.
        EXPECT_EQ(kept[0].substr(kept[0].rfind(".unsaved-")), kept_clock[0].substr(kept_clock[0].rfind(".unsaved-")));
        ASSERT_EQ(stat(kept[0].c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.kept_mode);
        EXPECT_THAT(result.output, HasSubstr("[DOVA] battery RAM transaction v1 left '" + sav +
                                             "' as it is: write-protected; this run's data kept as '" + kept[0] +
                                             "'\n"));
        // In a folder it may not write, the clock could not be staged either.
        const std::string clock_line =
            c.folder_read_only ? "could not stage '" + rtc + ".tmp-v1': Permission denied; previous file retained, "
                                 "this run's data kept as '"
                               : "left '" + rtc + "' as it is, as this session's battery RAM was not saved with it; "
                                 "this run's data kept as '";
        EXPECT_THAT(result.output, HasSubstr("[DOVA] RTC data transaction v1 " + clock_line + kept_clock[0] + "'\n"));
        EXPECT_THAT(result.output, testing::Not(HasSubstr("[DOVA] Saved RTC data")));
    }
}

// A save state holds the machine, not the run: a state saved with a fixed clock time leaves an ordinary run on
// the wall clock (its clock record is stamped now, not with the state's time), and a run's own fixed time holds.
TEST_F(ProcessTest, LoadedStateKeepsTheRunsClockOptions) {
    const std::string state = dir.file("fixed.state");
    run(folder("fixed"), 3, {"--rtc-unix-time", "1000", "--save-state-file", state});
    const std::string wall = folder("wall"), own = folder("own");
    const uint64_t before = static_cast<uint64_t>(time(nullptr));
    const RunResult ordinary = run(wall, 2, {"--load-state-file", state});
    EXPECT_THAT(ordinary.output, HasSubstr("[DOVA] Loaded state from " + state));
    const ClockRegisters stamped = read_clock(wall + "/STATETEST.rtc");
    EXPECT_GE(stamped.saved, before);
    EXPECT_LE(stamped.saved, static_cast<uint64_t>(time(nullptr)));
    run(own, 2, {"--rtc-unix-time", "5000", "--load-state-file", state});
    EXPECT_EQ(read_clock(own + "/STATETEST.rtc").saved, 5000u);
}

TEST_F(ProcessTest, SaveStateContinuesLikeAnUninterruptedRun) {
    const std::string fixed_time = "1700000000";
    const std::string whole_state = dir.file("whole.state"), half_state = dir.file("half.state");
    const std::string resumed_state = dir.file("resumed.state");
    std::vector<std::string> dump_whole, dump_resumed;
    const RunResult whole = run(folder("whole"), 20,
                                {"--rtc-unix-time", fixed_time, "--save-state-file", whole_state, "--dump-frames",
                                 "11,12,13,14,15,16,17,18,19,20", "--screenshot-prefix", dir.file("whole")});
    run(folder("half"), 10, {"--rtc-unix-time", fixed_time, "--save-state-file", half_state});
    const RunResult resumed = run(folder("resumed"), 10,
                                  {"--rtc-unix-time", fixed_time, "--load-state-file", half_state,
                                   "--save-state-file", resumed_state, "--dump-frames", "1,2,3,4,5,6,7,8,9,10",
                                   "--screenshot-prefix", dir.file("resumed")});
    EXPECT_THAT(resumed.output, HasSubstr("[DOVA] Loaded state from " + half_state));

    // The frames after the load are the frames of the uninterrupted run.
    const std::regex hash_line(R"(\[AUTO\] Frame (\d+) hash: ([0-9A-F]{8}))");
    std::map<int, std::string> whole_hashes, resumed_hashes;
    for (auto [text, hashes] : {std::pair{&whole.output, &whole_hashes}, {&resumed.output, &resumed_hashes}}) {
        for (std::sregex_iterator it(text->begin(), text->end(), hash_line), end; it != end; ++it)
            (*hashes)[std::stoi((*it)[1])] = (*it)[2];
    }
    ASSERT_EQ(whole_hashes.size(), 10u) << whole.output;
    ASSERT_EQ(resumed_hashes.size(), 10u) << resumed.output;
    std::set<std::string> distinct;
    for (int frame = 1; frame <= 10; ++frame) {
        EXPECT_EQ(resumed_hashes[frame], whole_hashes[frame + 10]) << "frame " << frame + 10;
        distinct.insert(whole_hashes[frame + 10]);
    }
    EXPECT_GT(distinct.size(), 5u) << "the picture must change from frame to frame for the check to mean much";

    // And the whole machine ends in the same state, byte for byte.
    const std::vector<uint8_t> a = read_file(whole_state), b = read_file(resumed_state);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "state after 20 frames differs between the uninterrupted and the resumed run";
}

TEST_F(ProcessTest, FailedStateWriteKeepsThePreviousFile) {
    const std::string state = dir.file("kept.state");
    run(folder("one"), 2, {"--save-state-file", state});
    const std::vector<uint8_t> previous = read_file(state);
    ASSERT_FALSE(previous.empty());
    // A directory planted under the stage name makes the next write fail before anything is replaced.
    std::filesystem::create_directory(state + ".tmp-v1");
    const RunResult failed = run_program({"--rom", rom_path, "--headless", "--save-dir", folder("two"),
                                          "--limit-frames", "3", "--save-state-file", state},
                                         dir.file("xdg"));
    EXPECT_NE(failed.status, 0);
    EXPECT_THAT(failed.output, HasSubstr("[DOVA] Failed to open savestate for writing: " + state));
    EXPECT_EQ(read_file(state), previous);
}

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts the program, its standard output in `stdout_path` when one is given, with `environment` added; returns its
// process id (the caller waits for it).
pid_t start_program(const std::vector<std::string>& args, const std::string& data_home,
                    const std::string& stdout_path = "", const Environment& environment = {}) {
    const pid_t child = fork();
    if (child == 0) {
        if (!stdout_path.empty() && !std::freopen(stdout_path.c_str(), "w", stdout)) _exit(126);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        exec_program(args, data_home);
    }
    return child;
}

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> entries_of(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Whether `text` shows up in the log within a minute (a loaded machine starts slowly).
bool wait_for_text(const std::string& log, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
        if (text_of(log).find(text) != std::string::npos) return true;
        usleep(20 * 1000);
    }
    return false;
}

// A guest that counts its start in A000 like test_cartridge, then switches the LCD off and spins: no frame ever
// ends.
std::vector<uint8_t> lcd_off_cartridge() {
    std::vector<uint8_t> rom = test_cartridge();
    const std::vector<uint8_t> code = {
        0xF3, 0x31, 0xFE, 0xFF,              // di; ld sp,FFFE
        0x3E, 0x0A, 0xEA, 0x00, 0x00,        // enable RAM and clock
        0x21, 0x00, 0xA0, 0x7E, 0x3C, 0x77,  // (A000) += 1
        0xAF, 0xE0, 0x40,                    // LCD off
        0x18, 0xFE,                          // jr -2
    };
    std::copy(code.begin(), code.end(), rom.begin() + 0x150);
    return rom;
}

// The child's end within `seconds`; a child still running then is killed and reported as such (-1).
int wait_bounded(pid_t child, int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 50; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) return status;
        usleep(20 * 1000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

}  // namespace

// A run ended by SIGTERM, SIGINT or SIGHUP (the terminal it was started from closed, an ssh session lost) shuts
// down like a quit from the window: battery RAM is saved and the exit status is 0. The benchmark loop sees the
// request within a slice too, also while the guest keeps the LCD off and no frame ends; a run with a window
// (SDL's dummy driver) sees it among its events. Each signal comes twice, a fraction of a millisecond apart, as a
// closed terminal sends SIGHUP (the shell's and the kernel's): the second ends nothing early either.
TEST_F(ProcessTest, QuitSignalsSaveBatteryRam) {
    const std::string lcd_off_rom = dir.file("lcd_off.gb");
    write_file(lcd_off_rom, lcd_off_cartridge());
    const struct {
        const char* mode;  // empty: a run with a window
        const std::string& rom;
    } runs[] = {{"--headless", rom_path}, {"--benchmark", lcd_off_rom}, {"", rom_path}};
    for (const auto& r : runs) {
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            const std::string mode = r.mode[0] ? r.mode + 2 : "window";
            SCOPED_TRACE(mode + " signal " + std::to_string(signal_number));
            const std::string saves = folder(mode + std::to_string(signal_number));
            const std::string log = saves + "/run.log";  // the log file is written unbuffered
            std::vector<std::string> args = {"--rom", r.rom, "--save-dir", saves, "--log-file", log};
            if (r.mode[0]) args.push_back(r.mode);
            const pid_t child = start_program(args, dir.file("xdg"));
            ASSERT_GT(child, 0);
            // The run is under way once the cartridge RAM is set up; give it some frames, then ask it to stop.
            ASSERT_TRUE(wait_for_text(log, "Allocated")) << text_of(log);
            usleep(300 * 1000);
            kill(child, signal_number);
            usleep(300);
            kill(child, signal_number);
            const int status = wait_bounded(child, 20);
            ASSERT_NE(status, -1) << "the signal was not seen";
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_THAT(text_of(log), HasSubstr("[DOVA] Saved battery RAM for 'STATETEST'"));
            const std::vector<uint8_t> image = read_file(saves + "/STATETEST.sav");
            ASSERT_EQ(image.size(), 0x8000u);
            EXPECT_EQ(image[0], 1);  // the run counter the cartridge wrote
        }
    }
}

// A request its starter ignored stays ignored, in every mode: `nohup` keeps a run going when its terminal closes,
// a script's background job keeps running on Ctrl+C. Another request still ends it the usual way, saving.
TEST_F(ProcessTest, IgnoredRequestsStayIgnored) {
    const struct {
        const char* mode;  // empty: a run with a window
        int ignored;
    } runs[] = {{"--headless", SIGHUP}, {"--benchmark", SIGHUP}, {"", SIGHUP}, {"--headless", SIGINT}, {"", SIGINT}};
    int index = 0;
    for (const auto& r : runs) {
        const std::string mode = r.mode[0] ? r.mode + 2 : "window";
        SCOPED_TRACE(mode + " ignoring signal " + std::to_string(r.ignored));
        const std::string saves = folder("ignored" + std::to_string(index++));
        const std::string log = saves + "/run.log";
        std::vector<std::string> args = {"--rom", rom_path, "--save-dir", saves, "--log-file", log};
        if (r.mode[0]) args.push_back(r.mode);
        const pid_t child = fork();
        if (child == 0) {
            signal(r.ignored, SIG_IGN);  // as nohup, or a shell for a background job, leaves it
            exec_program(args, dir.file("xdg"));
        }
        ASSERT_GT(child, 0);
        ASSERT_TRUE(wait_for_text(log, "Allocated")) << text_of(log);
        usleep(300 * 1000);
        kill(child, r.ignored);
        usleep(500 * 1000);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the ignored signal ended the run";
        kill(child, SIGTERM);
        status = wait_bounded(child, 20);
        ASSERT_NE(status, -1) << "SIGTERM was not seen";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(read_file(saves + "/STATETEST.sav").size(), 0x8000u);
    }
}

// The abstract socket name a run holds while it saves in `folder`.
struct LockName {
    sockaddr_un address{};
    socklen_t size = 0;
    explicit LockName(const std::string& folder) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0) return;
        address.sun_family = AF_UNIX;
        const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                         "corvalis-saving-%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                                         static_cast<unsigned long long>(info.st_ino));
        size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
    }
    const sockaddr* at() const { return reinterpret_cast<const sockaddr*>(&address); }
    // Bound and listened on like a run's, and not inherited by the programs the test starts; -1 when taken.
    int hold() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && bind(fd, at(), size) == 0 && listen(fd, 8) == 0) return fd;
        if (fd >= 0) close(fd);
        return -1;
    }
    // Bound as soon as it is free, as a waiting run binds it; -1 when that takes more than a minute.
    int wait_for_turn() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (fd >= 0 && std::chrono::steady_clock::now() < until) {
            if (bind(fd, at(), size) == 0) return listen(fd, 8) == 0 ? fd : (close(fd), -1);
            if (errno != EADDRINUSE) break;
        }
        if (fd >= 0) close(fd);
        return -1;
    }
    // Whether someone listens on it now.
    bool listened_on() const {
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const bool listening = probe >= 0 && connect(probe, at(), size) == 0;
        if (probe >= 0) close(probe);
        return listening;
    }
};

// Whether a waiter looks at the holder of the name `held` within a minute: it is then in its wait for the lock.
bool looked_at(int held) {
    pollfd look{held, POLLIN, 0};
    if (poll(&look, 1, 60 * 1000) != 1) return false;
    const int connection = accept(held, nullptr, nullptr);
    if (connection < 0) return false;
    close(connection);
    return true;
}

// Whether the child has not ended yet; it is left to be waited for.
bool still_running(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

ino_t inode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The TIME of a copy kept as "NAME.unsaved-TIME".
std::string stamp_of(const std::string& copy) { return copy.substr(copy.rfind(".unsaved-") + 9); }

// Another program keeps the save folder's lock (a run stopped or stuck in a slow sync, `flock FOLDER sleep`): the
// exit waits for it once, ten seconds, then keeps the session, battery RAM and clock together, under names of its
// own and says where. A SIGTERM during that wait, a second one or the first of a run that ended by itself, ends
// nothing early: the run still writes every file it was asked for (the save state, the state dump), its session
// kept, and ends with status 1, as its saves are not in their places. A holder that lets go during the wait
// (another run of this user, here holding the lock's name) hands the lock to the whole session: battery RAM and
// clock are both saved in that one turn, and the status is 0.
TEST_F(ProcessTest, ALockKeptByAnotherRunLosesNoSession) {
    const struct {
        const char* what;
        bool ends_by_itself;  // at its frame limit, else on a SIGTERM
        bool signal_in_wait;
        bool lets_go;  // the holder lets go once the run waits for it
    } cases[] = {
        {"waiting", false, false, false},
        {"a second SIGTERM while waiting", false, true, false},
        {"a SIGTERM while a run that ended by itself waits", true, true, false},
        {"a holder that lets go during the wait", false, false, true},
    };
    // Each case runs to its end: a failure in one stops only that one.
    const auto check = [&](const auto& c, int index) {
        const std::string saves = folder("locked" + std::to_string(index));
        const std::string out = folder("out" + std::to_string(index));
        run(saves, 2);
        const std::string sav = saves + "/STATETEST.sav", rtc = saves + "/STATETEST.rtc";
        const std::vector<uint8_t> stored = read_file(sav), stored_clock = read_file(rtc);
        ASSERT_EQ(stored.size(), 0x8000u);
        const ino_t stored_inode = inode_of(sav), stored_clock_inode = inode_of(rtc);
        const int held = c.lets_go ? LockName(saves).hold() : open(saves.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        if (!c.lets_go) ASSERT_EQ(flock(held, LOCK_EX), 0);
        const std::string log = out + "/run.log";
        std::vector<std::string> args = {"--rom", rom_path, "--headless", "--save-dir", saves, "--log-file", log,
                                         "--save-state-file", out + "/end.state", "--dump-state", out + "/end.json"};
        if (c.ends_by_itself) args.insert(args.end(), {"--limit-frames", "2"});
        const pid_t child = start_program(args, dir.file("xdg"));
        if (child <= 0) close(held);
        ASSERT_GT(child, 0);
        const char* mark = c.ends_by_itself ? "[LIMIT] Reached frame limit" : "Allocated";
        const bool started = wait_for_text(log, mark);
        EXPECT_TRUE(started) << text_of(log);
        if (started && !c.ends_by_itself) kill(child, SIGTERM);
        if (started && c.lets_go) {
            EXPECT_TRUE(looked_at(held)) << "the run did not wait for the lock: " << text_of(log);
            close(held);
            // As soon as the run holds the lock, another run waits for it too: the first turn it gets comes after
            // the whole session, both files already replaced.
            const LockName name(saves);
            bool holding = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!holding && std::chrono::steady_clock::now() < until && still_running(child))
                holding = name.listened_on();
            const int turn = holding ? name.wait_for_turn() : -1;
            if (turn >= 0) {
                EXPECT_NE(inode_of(sav), stored_inode) << "another run came before the battery RAM";
                EXPECT_NE(inode_of(rtc), stored_clock_inode) << "another run came between battery RAM and clock";
                close(turn);
            }
        }
        if (started && c.signal_in_wait) {
            usleep(1000 * 1000);  // in the exit's wait for the lock
            kill(child, SIGTERM);
        }
        // One wait of ten seconds, not one for each file.
        const int status = wait_bounded(child, started ? 16 : 0);
        if (!c.lets_go) close(held);
        ASSERT_TRUE(started);
        ASSERT_NE(status, -1) << "the run did not end in time: " << text_of(log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.lets_go ? 0 : 1)) << status << "\n" << text_of(log);
        EXPECT_GT(read_file(out + "/end.state").size(), 0u);
        EXPECT_GT(read_file(out + "/end.json").size(), 0u);
        const std::vector<std::string> kept = kept_copies(saves, "STATETEST.sav");
        const std::vector<std::string> kept_clock = kept_copies(saves, "STATETEST.rtc");
        if (c.lets_go) {
            EXPECT_EQ(read_file(sav)[0], stored[0] + 1) << text_of(log);
            EXPECT_THAT(text_of(log), HasSubstr("[DOVA] Saved battery RAM for 'STATETEST'"));
            EXPECT_THAT(text_of(log), HasSubstr("[DOVA] Saved RTC data for 'STATETEST'"));
            EXPECT_EQ(kept.size() + kept_clock.size(), 0u) << text_of(log);
            return;
        }
        EXPECT_EQ(read_file(sav), stored);
        EXPECT_EQ(read_file(rtc), stored_clock);
        ASSERT_EQ(kept.size(), 1u) << text_of(log);
        ASSERT_EQ(kept_clock.size(), 1u) << text_of(log);
        EXPECT_EQ(read_file(kept[0])[0], stored[0] + 1);
        EXPECT_EQ(read_file(kept_clock[0]).size(), 40u);
        EXPECT_EQ(stamp_of(kept[0]), stamp_of(kept_clock[0])) << "the pair was not kept aside together";
        for (const auto& [file, copy, word] : {std::tuple{sav, kept[0], "battery RAM"}, {rtc, kept_clock[0], "RTC data"}})
            EXPECT_THAT(text_of(log), HasSubstr(std::string("[DOVA] ") + word + " transaction v1 could not stage '" +
                                                file + ".tmp-v1': another program kept saving in this folder; "
                                                "previous file retained, this run's data kept as '" + copy + "'\n"));
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check(c, index++);
    }
}

// Standard output a pipe whose reader has gone (a pager closed, `| head` done): the lines printed are lost, but
// the run is not ended by the broken pipe, and battery RAM and the clock are saved at exit.
TEST_F(ProcessTest, ABrokenOutputPipeEndsNothing) {
    const std::string saves = folder("broken_pipe");
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        const int log = open((saves + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log < 0 || dup2(pipe_ends[1], 1) < 0 || dup2(log, 2) < 0) _exit(126);
        exec_program({"--rom", rom_path, "--headless", "--save-dir", saves, "--limit-frames", "3"}, dir.file("xdg"));
    }
    ASSERT_GT(child, 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    const int status = wait_bounded(child, 60);
    ASSERT_NE(status, -1) << "the run did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << text_of(saves + "/stderr.txt");
    const std::vector<uint8_t> image = read_file(saves + "/STATETEST.sav");
    ASSERT_EQ(image.size(), 0x8000u);
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(read_file(saves + "/STATETEST.rtc").size(), 40u);
}

// Saves kept behind links to another folder (a synced one) stay there run after run: each run loads through the
// link and saves through it, and the links stay links. A link to nothing is a rejected load: said, and nothing is
// written over it.
TEST_F(ProcessTest, SavesBehindLinksStayThere) {
    const std::string saves = folder("linked"), synced = folder("synced");
    run(synced, 2);  // STATETEST.sav with the run counter 1, and its clock
    for (const char* extension : {".sav", ".rtc"})
        std::filesystem::create_symlink("../synced/STATETEST" + std::string(extension),
                                        saves + "/STATETEST" + extension);
    const RunResult second = run(saves, 2);
    EXPECT_THAT(second.output, HasSubstr("[DOVA] Loaded battery RAM for 'STATETEST'"));
    EXPECT_THAT(second.output, HasSubstr("[DOVA] Loaded RTC data for 'STATETEST'"));
    for (const char* extension : {".sav", ".rtc"})
        EXPECT_TRUE(std::filesystem::is_symlink(saves + "/STATETEST" + extension)) << extension;
    EXPECT_EQ(read_file(synced + "/STATETEST.sav")[0], 2);
    EXPECT_EQ(entries_of(saves), (std::set<std::string>{"STATETEST.rtc", "STATETEST.sav"}));
    EXPECT_EQ(entries_of(synced), (std::set<std::string>{"STATETEST.rtc", "STATETEST.sav"}));

    for (const char* extension : {".sav", ".rtc"}) {
        SCOPED_TRACE(extension);
        const std::string empty = folder(std::string("dangling") + extension);
        const std::string link = empty + "/STATETEST" + extension;
        std::filesystem::create_symlink(dir.file("not-mounted/STATETEST") + extension, link);
        const RunResult dangling = run(empty, 2, {}, 1);
        const std::string word = extension == std::string(".sav") ? "battery RAM" : "RTC data";
        EXPECT_THAT(dangling.output, HasSubstr("[DOVA] Rejected " + word + " '" + link +
                                               "': cannot be read (a link to a missing file); automatic "
                                               "persistence overwrite suppressed\n"));
        EXPECT_THAT(dangling.output, testing::Not(HasSubstr("Saved battery RAM")));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), dir.file("not-mounted/STATETEST") + extension);
        EXPECT_FALSE(std::filesystem::exists(dir.file("not-mounted")));
        // The session is kept beside the link, which is where the user looks.
        const std::vector<std::string> kept = kept_copies(empty, "STATETEST" + std::string(extension));
        ASSERT_EQ(kept.size(), 1u) << dangling.output;
        EXPECT_THAT(dangling.output, HasSubstr("[DOVA] This run's " + word + " kept as '" + kept[0] + "'; '" + link +
                                               "' was refused at start and is left as it is\n"));
    }
}

namespace {

// Runs the program in a mount namespace of its own where `mount_point` is a small file system holding `files`
// (name and bytes), mounted read-only. Status 125: the namespace or the mount cannot be made here.
RunResult run_with_read_only_mount(const std::vector<std::string>& args, const std::string& data_home,
                                   const std::string& mount_point,
                                   const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                                   const std::string& log) {
    return run_prepared(args, data_home, log, [&] {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("saves", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
            return 125;
        for (const auto& [name, bytes] : files) write_file(mount_point + "/" + name, bytes);
        return mount("saves", mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0 ? 125 : 0;
    });
}

}  // namespace

// Saves behind links into a read-only file system (a mounted image, a synced folder gone read-only): start-up
// names them as it names write-protected files, they are left as they are, and the session is kept beside the
// links.
TEST_F(ProcessTest, SavesOnAReadOnlyFileSystemAreKeptBesideTheirLinks) {
    const std::string saves = folder("to_read_only"), mounted = folder("read_only");
    run(saves, 2);
    const std::vector<uint8_t> battery = read_file(saves + "/STATETEST.sav"), clock = read_file(saves + "/STATETEST.rtc");
    for (const char* extension : {".sav", ".rtc"}) {
        const std::string link = saves + "/STATETEST" + extension;
        std::filesystem::remove(link);
        std::filesystem::create_symlink(mounted + "/STATETEST" + extension, link);
    }
    const RunResult result =
        run_with_read_only_mount({"--rom", rom_path, "--headless", "--save-dir", saves, "--limit-frames", "2"},
                                 dir.file("xdg"), mounted, {{"STATETEST.sav", battery}, {"STATETEST.rtc", clock}},
                                 dir.file("run.log"));
    if (result.status == 125) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result.status, 1) << result.output;
    for (const char* extension : {".sav", ".rtc"}) {
        SCOPED_TRACE(extension);
        const bool sav = extension == std::string(".sav");
        const std::string file = mounted + "/STATETEST" + extension, link = saves + "/STATETEST" + extension;
        EXPECT_THAT(result.output, HasSubstr(std::string(sav ? "[DOVA] Battery RAM '" : "[DOVA] RTC data '") + link +
                                             "' is on a read-only file system: it stays as it is"));
        const std::vector<std::string> kept = kept_copies(saves, std::string("STATETEST") + extension);
        ASSERT_EQ(kept.size(), 1u) << result.output;
        EXPECT_THAT(result.output, HasSubstr(std::string(sav ? "battery RAM" : "RTC data") + " transaction v1 left '" +
                                             file + "' as it is: on a read-only file system; this run's data kept "
                                             "as '" + kept[0] + "'\n"));
        if (sav) EXPECT_EQ(read_file(kept[0])[0], battery[0] + 1);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

namespace {

// Runs the program in a mount namespace of its own where `mount_point` is a file system of `size_kib` KiB holding
// `files` (name and bytes), with the faults of save_faults.c named in `faults` (variable, value). The file system
// is gone with the namespace: what it holds at the end is copied to `after`. Status 125: the namespace or the mount
// cannot be made here.
RunResult run_with_faults(const std::vector<std::string>& args, const std::string& data_home,
                          const std::string& mount_point, int size_kib,
                          const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                          const std::vector<std::pair<std::string, std::string>>& faults, const std::string& after,
                          const std::string& log) {
    return run_prepared(args, data_home, log, [&] {
        if (size_kib > 0) {
            const std::string options = "size=" + std::to_string(size_kib) + "k";
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("saves", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0)
                return 125;
        }
        for (const auto& [name, bytes] : files) write_file(mount_point + "/" + name, bytes);
        for (const auto& [name, value] : faults) setenv(name.c_str(), value.c_str(), 1);
        if (!faults.empty()) {
            setenv("LD_PRELOAD", ZANTHOR_SAVE_FAULTS_PATH, 1);
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
        }
        // The program runs below this process, which then keeps what the folder holds.
        const pid_t program = fork();
        if (program < 0) return 125;
        if (program == 0) return 0;
        int status = 0;
        waitpid(program, &status, 0);
        std::filesystem::create_directories(after);
        for (const auto& entry : std::filesystem::directory_iterator(mount_point))
            std::filesystem::copy(entry.path(), after + "/" + entry.path().filename().string());
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 120);
    });
}

}  // namespace

// A stage that cannot be written or synced whole (a disk that fills in the middle of the write or is full, an I/O
// error at the sync, as a removed stick or a network folder gives) leaves the stored files as they are, and the
// session is kept aside as when a rename fails: battery RAM and clock together, with one stamp, beside the files
// where there is room, else in the per-user data folder, and the exit says where. A clock whose replacement fails
// after the battery RAM's puts the battery file back, so that the stored pair stays one session's. A stage whose
// data could be kept nowhere else is named as holding it while it is there; once it is gone, the session is lost.
// Whatever is kept aside, the files are not in their places: the status is 1.
TEST_F(ProcessTest, FailedWritesKeepTheSession) {
    const std::string template_saves = folder("faults_template");
    run(template_saves, 2);
    const std::vector<uint8_t> battery = read_file(template_saves + "/STATETEST.sav");
    const std::vector<uint8_t> clock = read_file(template_saves + "/STATETEST.rtc");
    const struct {
        const char* what;
        int size_kib;  // a small file system for the save folder, or 0: the folder as it is
        std::vector<std::pair<std::string, std::string>> faults;
        const char* kept_in;      // "saves", "user", or "" for nowhere
        const char* battery_line; // what the exit says of the battery RAM (%F: the file, %K: where it is kept)
        const char* clock_line;
    } cases[] = {
        {"4 KiB free", 40, {}, "user",
         "[DOVA] battery RAM transaction v1 rejected staged write '%F.tmp-v1' (expected 32768 bytes, wrote 4096): No "
         "space left on device; previous file retained, this run's data kept as '%K'",
         "[DOVA] RTC data transaction v1 left '%F' as it is, as this session's battery RAM was not saved with it; "
         "this run's data kept as '%K'"},
        {"a full disk", 36, {}, "user",
         "[DOVA] battery RAM transaction v1 rejected staged write '%F.tmp-v1' (expected 32768 bytes, wrote 0): No "
         "space left on device; previous file retained, this run's data kept as '%K'",
         "this run's data kept as '%K'"},
        {"an I/O error syncing the battery RAM", 0, {{"ZANTHOR_FAULT_FSYNC", "STATETEST.sav.tmp-v1"}}, "saves",
         "[DOVA] battery RAM transaction v1 rejected staged write '%F.tmp-v1' (expected 32768 bytes, wrote 32768): "
         "Input/output error; previous file retained, this run's data kept as '%K'",
         "[DOVA] RTC data transaction v1 left '%F' as it is, as this session's battery RAM was not saved with it; "
         "this run's data kept as '%K'"},
        {"an I/O error syncing the clock", 0, {{"ZANTHOR_FAULT_FSYNC", "STATETEST.rtc.tmp-v1"}}, "saves",
         "[DOVA] battery RAM transaction v1 left '%F' as it is, as this session's RTC data was not saved with it; "
         "this run's data kept as '%K'",
         "[DOVA] RTC data transaction v1 rejected staged write '%F.tmp-v1' (expected 40 bytes, wrote 40): "
         "Input/output error; previous file retained, this run's data kept as '%K'"},
        {"the clock's rename refused after the battery RAM's", 0, {{"ZANTHOR_FAULT_RENAME", "STATETEST.rtc.tmp-v1"}},
         "saves",
         "[DOVA] battery RAM transaction v1 left '%F' as it is, as this session's RTC data was not saved with it; "
         "this run's data kept as '%K'",
         "[DOVA] RTC data transaction v1 could not atomically replace '%F': Input/output error; previous file "
         "retained, this run's data kept as '%K'"},
        {"a stage that nothing else takes", 0,
         {{"ZANTHOR_FAULT_RENAME", "STATETEST.sav.tmp-v1"}, {"ZANTHOR_FAULT_CREATE", "STATETEST.sav."}}, "",
         "[DOVA] battery RAM transaction v1 could not atomically replace '%F': Input/output error; previous file "
         "retained, this run's data left in '%F.tmp-v1'",
         ""},
        {"a stage that is gone", 0,
         {{"ZANTHOR_FAULT_RENAME", "STATETEST.sav.tmp-v1"}, {"ZANTHOR_FAULT_RENAME_REMOVES", "1"},
          {"ZANTHOR_FAULT_CREATE", "STATETEST.sav."}},
         "",
         "[DOVA] battery RAM transaction v1 could not atomically replace '%F': Input/output error; previous file "
         "retained, this run's data not kept (Input/output error)",
         ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string saves = folder("faults" + std::to_string(index));
        const std::string after = dir.file("faults_after" + std::to_string(index));
        const std::string data_home = dir.file("faults_xdg" + std::to_string(index++));
        const std::string log = dir.file("faults.log");
        const RunResult result = run_with_faults(
            {"--rom", rom_path, "--headless", "--save-dir", saves, "--limit-frames", "2"}, data_home, saves,
            c.size_kib, {{"STATETEST.sav", battery}, {"STATETEST.rtc", clock}}, c.faults, after, log);
        if (result.status == 125) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(result.status, 1) << result.output;
        // The stored pair is the previous session's, whole.
        EXPECT_EQ(read_file(after + "/STATETEST.sav"), battery) << result.output;
        EXPECT_EQ(read_file(after + "/STATETEST.rtc"), clock);
        const std::string user = data_home + "/corvalis/runtime";
        const std::string kept_folder = std::string(c.kept_in) == "user" ? user : after;
        const std::string kept_name = std::string(c.kept_in) == "user" ? user : saves;
        std::set<std::string> stamps;
        for (const auto& [extension, line, data] :
             {std::tuple{".sav", c.battery_line, &battery}, {".rtc", c.clock_line, &clock}}) {
            if (!line[0]) continue;
            const std::string file = saves + "/STATETEST" + extension;
            std::string kept;
            if (c.kept_in[0]) {
                const std::vector<std::string> copies = kept_copies(kept_folder, std::string("STATETEST") + extension);
                ASSERT_EQ(copies.size(), 1u) << result.output;
                kept = kept_name + copies[0].substr(kept_folder.size());
                stamps.insert(copies[0].substr(copies[0].find(".unsaved-")));
                const std::vector<uint8_t> copy = read_file(copies[0]);
                ASSERT_EQ(copy.size(), data->size());
                if (std::string(extension) == ".sav") EXPECT_EQ(copy[0], battery[0] + 1);  // this run's counter
            }
            std::string want = line;
            for (auto [key, value] : {std::pair<std::string, std::string>{"%F", file}, {"%K", kept}})
                for (size_t at; (at = want.find(key)) != std::string::npos;) want.replace(at, 2, value);
            EXPECT_THAT(result.output, HasSubstr(want + "\n"));
        }
        EXPECT_LE(stamps.size(), 1u) << "the session's files are kept with one stamp";
        for (const std::string& name : entries_of(after))
            EXPECT_EQ(name.find("-old"), std::string::npos) << name << " is left behind";
        if (std::string(c.what) == "a stage that nothing else takes") {
            EXPECT_EQ(read_file(after + "/STATETEST.sav.tmp-v1").size(), battery.size());
            EXPECT_EQ(kept_copies(after, "STATETEST.rtc").size(), 1u);
        }
    }
    // The clock's replacement refused, and the battery file's previous one cannot be put back either: the one
    // mixed pair there can be. The exit says so and where the previous battery file is, which stays.
    const std::string saves = folder("not_put_back");
    const std::string after = dir.file("not_put_back_after");
    const RunResult result = run_with_faults(
        {"--rom", rom_path, "--headless", "--save-dir", saves, "--limit-frames", "2"}, dir.file("not_put_back_xdg"),
        saves, 0, {{"STATETEST.sav", battery}, {"STATETEST.rtc", clock}},
        {{"ZANTHOR_FAULT_RENAME", "STATETEST.rtc.tmp-v1|STATETEST.sav.tmp-v1-old"}}, after, dir.file("faults.log"));
    EXPECT_EQ(result.status, 1) << result.output;
    const std::string sav = saves + "/STATETEST.sav";
    EXPECT_EQ(read_file(after + "/STATETEST.sav")[0], battery[0] + 1);
    EXPECT_EQ(read_file(after + "/STATETEST.sav.tmp-v1-old"), battery);
    EXPECT_EQ(read_file(after + "/STATETEST.rtc"), clock);
    EXPECT_THAT(result.output, HasSubstr("[DOVA] battery RAM transaction v1 could not put back the previous '" + sav +
                                         "' when this session's RTC data was not saved with it: Input/output error; '" +
                                         sav + "' holds this run's data, the previous file is kept as '" + sav +
                                         ".tmp-v1-old'\n"));
    EXPECT_EQ(kept_copies(after, "STATETEST.rtc").size(), 1u) << result.output;
}

// Where the fixed stage cannot be had, the session is kept under a name of its own beside the file, and the exit
// says where: a folder under the stage's name, another user's stage left in a shared folder (mode 1777) that this
// user may not remove.
TEST_F(ProcessTest, TheSessionIsKeptWhenTheStageCannotBeHad) {
    struct Case {
        const char* what;
        bool folder_at_stage;  // else another user's stage in a shared folder, run as an ordinary user
        const char* reason;
    };
    const Case cases[] = {
        {"a folder under the stage's name", true, "File exists"},
        {"another user's stage in a shared folder", false, "Operation not permitted"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.folder_at_stage && geteuid() != 0) continue;
        const std::string saves = folder("no_stage" + std::to_string(index++));
        run(saves, 2);
        const std::string sav = saves + "/STATETEST.sav", stage = sav + ".tmp-v1";
        const std::vector<uint8_t> stored = read_file(sav);
        const std::vector<std::string> args = {"--rom", rom_path, "--headless", "--save-dir", saves, "--limit-frames",
                                               "2"};
        RunResult result;
        if (c.folder_at_stage) {
            std::filesystem::create_directory(stage);
            result = run_program(args, dir.file("xdg"));
        } else {
            write_file(stage, std::vector<uint8_t>(10, 0xEE));
            // Neither the stage nor the shared folder is this user's: the sticky bit keeps the stage.
            ASSERT_EQ(chown(stage.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(saves.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(saves.c_str(), 01777), 0);
            result = run_without_file_override(args, dir.file("xdg"), stage, O_WRONLY, dir.file("run.log"));
            if (result.status == 125) GTEST_SKIP() << "another user's file stays writable here";
        }
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_EQ(read_file(sav), stored);
        const std::vector<std::string> kept = kept_copies(saves, "STATETEST.sav");
        ASSERT_EQ(kept.size(), 1u) << result.output;
        EXPECT_EQ(read_file(kept[0])[0], stored[0] + 1);
        EXPECT_THAT(result.output, HasSubstr("[DOVA] battery RAM transaction v1 could not stage '" + stage + "': " +
                                             c.reason + "; previous file retained, this run's data kept as '" +
                                             kept[0] + "'\n"));
    }
}

// Standard output to a file (or a pipe) goes out line by line, as on a terminal: the start-up lines are in the
// file while the program still runs, not only once it ends.
TEST_F(ProcessTest, StartupLinesReachAFileWhileTheProgramRuns) {
    const std::string saves = folder("line_buffered");
    const std::string out = saves + "/stdout.txt";
    const pid_t child = start_program({"--rom", rom_path, "--headless", "--save-dir", saves}, dir.file("xdg"), out);
    ASSERT_GT(child, 0);
    bool seen = false;
    for (int i = 0; i < 250 && !seen; ++i) {
        usleep(20 * 1000);
        seen = text_of(out).find("[DOVA] Allocated") != std::string::npos;
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the program is still running";
    kill(child, SIGTERM);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(seen) << "after 5 s of running the file holds: " << text_of(out);
}

// The program without a translation names saves after the cartridge: two battery cartridges keep two files,
// each loading only its own.
TEST_F(ProcessTest, TwoCartridgesKeepSeparateSaves) {
    const std::string other_rom = dir.file("other.gb");
    write_file(other_rom, test_cartridge("OTHERCART"));
    const std::string saves = folder("shared");
    run(saves, 2);
    run(saves, 2);
    const RunResult other = run_program({"--rom", other_rom, "--headless", "--save-dir", saves, "--limit-frames",
                                         "2"}, dir.file("xdg"));
    EXPECT_EQ(other.status, 0) << other.output;
    EXPECT_THAT(other.output, testing::Not(HasSubstr("Loaded battery RAM")));
    EXPECT_EQ(read_file(saves + "/STATETEST.sav")[0], 2);
    EXPECT_EQ(read_file(saves + "/OTHERCART.sav")[0], 1);
}

// A run that fails at start never ran: it writes neither its battery RAM nor its clock back, though it loaded both
// (the stored files stay the very files they were), and ends with status 1.
TEST_F(ProcessTest, ARunThatFailsAtStartWritesNothing) {
    const std::string not_a_state = dir.file("not_a_state");
    write_file(not_a_state, std::vector<uint8_t>(64, 0x5A));
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {"a data mod that is not there", {"--data-mod", dir.file("missing.mod")}, "Data-mod activation failed"},
        {"a save state that is not one", {"--load-state-file", not_a_state}, "Failed to load execution state"},
    };
    const std::string saves = folder("failed_start");
    run(saves, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat before_sav {}, before_rtc {}, after_sav {}, after_rtc {};
        ASSERT_EQ(stat((saves + "/STATETEST.sav").c_str(), &before_sav), 0);
        ASSERT_EQ(stat((saves + "/STATETEST.rtc").c_str(), &before_rtc), 0);
        std::vector<std::string> args = {"--rom", rom_path, "--headless", "--save-dir", saves, "--limit-frames", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = run_program(args, dir.file("xdg"));
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr(c.says));
        EXPECT_THAT(result.output, HasSubstr("Loaded battery RAM"));
        EXPECT_THAT(result.output, testing::Not(HasSubstr("Saved")));
        ASSERT_EQ(stat((saves + "/STATETEST.sav").c_str(), &after_sav), 0);
        ASSERT_EQ(stat((saves + "/STATETEST.rtc").c_str(), &after_rtc), 0);
        EXPECT_EQ(after_sav.st_ino, before_sav.st_ino) << "the battery file was replaced";
        EXPECT_EQ(after_rtc.st_ino, before_rtc.st_ino) << "the clock file was replaced";
        EXPECT_EQ(entries_of(saves), (std::set<std::string>{"STATETEST.rtc", "STATETEST.sav"}));
    }
}

// Without "--save-dir" battery and clock files go to the per-user data folder, which start-up names; nothing is
// written beside the program. With no data folder at all nothing is kept, and start-up says so.
TEST_F(ProcessTest, SavesWithoutSaveDirGoToTheUserDataFolder) {
    const std::filesystem::path program_folder = std::filesystem::path(ZANTHOR_INTERP_PATH).parent_path();
    const std::set<std::string> before = entries_of(program_folder);
    const std::string data_home = dir.file("xdg");
    const std::string expected_folder = data_home + "/corvalis/runtime";
    const RunResult result = run_program({"--rom", rom_path, "--headless", "--limit-frames", "2"}, data_home);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output,
                HasSubstr("[DOVA] Battery RAM, clock data and save states go to " + expected_folder + "\n"));
    EXPECT_EQ(read_file(expected_folder + "/STATETEST.sav").size(), 0x8000u);
    EXPECT_EQ(read_file(expected_folder + "/STATETEST.rtc").size(), 40u);
    EXPECT_EQ(entries_of(program_folder), before);

    // A data folder too long for some names: start-up says so, and the files whose names fit are kept there.
    std::string long_home = dir.file("long");
    while (long_home.size() + std::string("/corvalis/runtime").size() < 450) long_home += "/" + std::string(40, 'l');
    std::filesystem::create_directories(long_home);
    const std::string long_folder = long_home + "/corvalis/runtime";
    const RunResult deep = run_program({"--rom", rom_path, "--headless", "--limit-frames", "2"}, long_home);
    EXPECT_EQ(deep.status, 0) << deep.output;
    EXPECT_THAT(deep.output, HasSubstr("[DOVA] Battery RAM, clock data and save states go to " + long_folder +
                                       ", but its path of " + std::to_string(long_folder.size()) +
                                       " bytes leaves room for file names of at most " +
                                       std::to_string(510 - long_folder.size()) +
                                       " bytes: a save file with a longer name is not kept"));
    EXPECT_EQ(read_file(long_folder + "/STATETEST.sav").size(), 0x8000u);
    EXPECT_EQ(read_file(long_folder + "/STATETEST.rtc").size(), 40u);

    // An empty --save-dir clears the folder: the saves go to the per-user data folder, and start-up names it.
    const std::string cleared_home = dir.file("cleared");
    const RunResult cleared =
        run_program({"--rom", rom_path, "--headless", "--limit-frames", "2", "--save-dir", ""}, cleared_home);
    EXPECT_EQ(cleared.status, 0) << cleared.output;
    EXPECT_THAT(cleared.output, HasSubstr("[DOVA] Battery RAM, clock data and save states go to " + cleared_home +
                                          "/corvalis/runtime\n"));
    EXPECT_EQ(read_file(cleared_home + "/corvalis/runtime/STATETEST.sav").size(), 0x8000u);

    // A run that keeps nothing of its session ends with status 1: no per-user data folder at all; one whose path
    // leaves too little room for the save files' names, or none.
    const auto home_of_length = [&](const std::string& base, size_t folder_length) {
        std::string home = dir.file(base.c_str());
        const size_t suffix = std::string("/corvalis/runtime").size();
        while (home.size() + suffix + 41 < folder_length) home += "/" + std::string(40, 'd');
        const size_t last = folder_length - suffix - home.size() - 1;
        EXPECT_GT(last, 0u);
        home += "/" + std::string(last, 'e');
        std::filesystem::create_directories(home);
        return home;
    };
    const std::string short_room = home_of_length("room", 505), one_byte = home_of_length("onebyte", 509),
                      no_room = home_of_length("noroom", 520);
    const struct {
        const char* what;
        std::string home;
        std::string says;
    } lost[] = {
        {"no data folder", "", "[DOVA] No per-user data folder ("},
        {"a 505-byte folder", short_room,
         "bytes leaves room for file names of at most 5 bytes: a save file with a longer name is not kept"},
        {"a 509-byte folder", one_byte,
         "bytes leaves room for file names of at most 1 byte: a save file with a longer name is not kept"},
        {"a 520-byte folder", no_room, "bytes leaves no room for a file name: nothing is kept; use --save-dir"},
    };
    for (const auto& l : lost) {
        SCOPED_TRACE(l.what);
        const RunResult result = run_program({"--rom", rom_path, "--headless", "--limit-frames", "2"}, l.home);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr(l.says));
        EXPECT_THAT(result.output, testing::Not(HasSubstr("Saved battery RAM")));
    }
    // The save folder removed during the run, and no place in the per-user data folder to keep the session in
    // (a file where it would be; one in which no file can be made): nothing is kept, the exit says so without a
    // previous file it does not have, each failure with its own reason, and the status is 1.
    const struct {
        const char* what;
        bool user_folder;  // else a file in the data home's place
        const char* aside_reason;
    } removed[] = {
        {"no per-user data folder", false, "No such file or directory"},
        {"a per-user data folder that takes no file", true, "Input/output error"},
    };
    int index = 0;
    for (const auto& r : removed) {
        SCOPED_TRACE(r.what);
        const std::string saves = folder("removed" + std::to_string(index));
        run(saves, 2);
        const std::string home = dir.file(("removed_home" + std::to_string(index++)).c_str());
        Environment faults;
        if (r.user_folder) {
            std::filesystem::create_directories(home + "/corvalis/runtime");
            faults = {{"ZANTHOR_FAULT_CREATE", home + "/corvalis/runtime/"},
                      {"LD_PRELOAD", ZANTHOR_SAVE_FAULTS_PATH},
                      {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        } else {
            write_file(home, {1});
        }
        const std::string log = home + ".log";
        const pid_t child =
            start_program({"--rom", rom_path, "--headless", "--save-dir", saves, "--log-file", log}, home, "", faults);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(wait_for_text(log, "Loaded battery RAM")) << text_of(log);
        std::filesystem::remove_all(saves);
        kill(child, SIGTERM);
        const int status = wait_bounded(child, 20);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << text_of(log);
        EXPECT_THAT(text_of(log), HasSubstr("[DOVA] battery RAM transaction v1 could not stage '" + saves +
                                            "/STATETEST.sav.tmp-v1': No such file or directory; this run's data not "
                                            "kept (" + r.aside_reason + ")\n"));
    }
    EXPECT_EQ(entries_of(program_folder), before);
}
