// A process killed at any moment while it saves battery RAM over and over leaves the previous or the new
// image under the target name, complete, and never no file at all; runs that save one file at the same time never
// take each other's stage, so each one's result is true of what is on disk, and runs that save a battery and clock
// pair leave one session's pair; and every holder of a folder's lock makes a run wait for it unless shown unable
// to save there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "os/files.h"
#include "persist/persist_files.h"
#include "state/persistence.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

constexpr size_t kImageSize = 32 * 1024;

// A battery image of one value but its first byte, so that a mix of two images shows.
std::vector<uint8_t> image_of(uint8_t value) {
    std::vector<uint8_t> image(kImageSize, value);
    image[0] = static_cast<uint8_t>(~value);
    return image;
}

// Saves over and over; after the first completed save it tells the parent through `ready`.
[[noreturn]] void save_forever(uint8_t first, int ready) {
    for (uint8_t value = first;; ++value) {
        const std::vector<uint8_t> image = image_of(value);
        write_persistence_transaction(getenv("ZANTHOR_KILL_TARGET"), image.data(), image.size(),
                                      GB_PERSISTENCE_TARGET_BATTERY_RAM);
        if (ready >= 0) {
            const char byte = 1;
            if (write(ready, &byte, 1) != 1) _exit(2);
            close(ready);
            ready = -1;
        }
    }
}

bool is_whole_image(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != kImageSize) return false;
    const uint8_t value = bytes[1];
    if (bytes[0] != static_cast<uint8_t>(~value)) return false;
    for (size_t i = 1; i < bytes.size(); ++i)
        if (bytes[i] != value) return false;
    return true;
}

}  // namespace

TEST(KilledSaves, NeverLeaveADamagedOrMissingFile) {
    TempDir dir;
    const std::string target = dir.file("zanthor.sav");
    setenv("ZANTHOR_KILL_TARGET", target.c_str(), 1);
    {
        const std::vector<uint8_t> image = image_of(0);
        ASSERT_TRUE(write_persistence_transaction(target.c_str(), image.data(), image.size(),
                                                  GB_PERSISTENCE_TARGET_BATTERY_RAM));
    }
    std::mt19937 random(4242);
    std::set<uint8_t> seen;
    uint8_t next_first = 1;
    for (int round = 0; round < 60; ++round) {
        fflush(nullptr);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            save_forever(next_first, ready[1]);
        }
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        next_first = static_cast<uint8_t>(next_first + 37);
        usleep(static_cast<useconds_t>(random() % 15000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::vector<uint8_t> bytes = read_file(target);
        ASSERT_TRUE(is_whole_image(bytes)) << "round " << round << ": " << bytes.size() << " bytes";
        seen.insert(bytes[1]);
    }
    // The kills landed among saves with different contents, not on one idle file.
    EXPECT_GT(seen.size(), 5u);
}

// Two runs on one save folder quitting together: both stage under the same name. Each saves a run of images of its
// own (values 2k + its number) as fast as it can, while this process reads the target again and again. Every
// save succeeds, the target always holds one whole image, finally the last one of either run, and nothing else
// is left in the folder, not even the stage a dead run left behind before they started. Also in a folder that its
// user may write but not read (mode 0333), run as an ordinary user.
class ConcurrentSaves : public testing::TestWithParam<bool> {};

TEST_P(ConcurrentSaves, NeverTakeEachOthersStage) {
    const bool write_only = GetParam();
    TempDir dir;
    const std::string target = dir.file("zanthor.sav");
    write_file(target, image_of(0xFE));
    write_file(target + ".tmp-v1", std::vector<uint8_t>(100, 0xEE));  // a dead run's stage
    if (write_only) ASSERT_EQ(chmod(dir.path.c_str(), 0333), 0);
    constexpr int kRuns = 2, kSaves = 150;
    fflush(nullptr);
    int start[2], results[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(results), 0);
    pid_t children[kRuns];
    for (int run = 0; run < kRuns; ++run) {
        children[run] = fork();
        ASSERT_GE(children[run], 0);
        if (children[run] != 0) continue;
        close(start[1]);
        close(results[0]);
        if (write_only) {
            drop_file_override();
            if (open(dir.path.c_str(), O_RDONLY | O_DIRECTORY) >= 0) _exit(125);
        }
        char go;
        if (read(start[0], &go, 1) != 0) _exit(3);  // released together when the parent closes its end
        int failed = 0;
        for (int save = 0; save < kSaves; ++save) {
            const std::vector<uint8_t> image = image_of(static_cast<uint8_t>((2 * save + run) % 250));
            if (!write_persistence_transaction(target.c_str(), image.data(), image.size(),
                                               GB_PERSISTENCE_TARGET_BATTERY_RAM))
                ++failed;
        }
        const char report = static_cast<char>(failed > 0 ? 'F' : 'S');
        if (write(results[1], &report, 1) != 1) _exit(2);
        _exit(0);
    }
    close(start[0]);
    close(results[1]);
    close(start[1]);
    int samples = 0;
    bool ended[kRuns] = {};
    for (;;) {
        bool done = true;
        for (int run = 0; run < kRuns; ++run) {
            if (!ended[run]) ended[run] = waitpid(children[run], nullptr, WNOHANG) == children[run];
            done = done && ended[run];
        }
        const std::vector<uint8_t> bytes = read_file(target);
        ASSERT_TRUE(is_whole_image(bytes)) << "sample " << samples << ": " << bytes.size() << " bytes";
        ++samples;
        if (done) break;
    }
    std::string reports(kRuns, '?');
    const ssize_t got = read(results[0], reports.data(), kRuns);
    close(results[0]);
    if (write_only && got == 0) GTEST_SKIP() << "a folder of mode 0333 stays readable here";
    ASSERT_EQ(got, kRuns);
    EXPECT_EQ(reports, std::string(kRuns, 'S')) << "a run reported a failed save";
    const uint8_t last = read_file(target)[1];
    EXPECT_TRUE(last == (2 * (kSaves - 1)) % 250 || last == (2 * (kSaves - 1) + 1) % 250) << int(last);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"zanthor.sav"});
}

INSTANTIATE_TEST_SUITE_P(Folders, ConcurrentSaves, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "WriteOnly" : "Readable"; });

namespace {

// Battery RAM and a clock of one value: the pair a session of that value saves.
void set_session(GBContext* ctx, uint8_t value) {
    std::memset(ctx->eram, value, ctx->eram_size);
    ctx->rtc.dl = value;
}

// The values of the stored pair: the battery RAM's first byte, the clock record's day counter.
std::pair<int, int> stored_pair(const std::string& folder) {
    const std::vector<uint8_t> battery = read_file(folder + "/zanthor.sav");
    const std::vector<uint8_t> clock = read_file(folder + "/zanthor.rtc");
    return {battery.empty() ? -1 : battery[0], clock.size() != 40 ? -1 : clock[27]};
}

}  // namespace

// Runs of one clock cartridge quitting together: each saves its battery RAM and clock as one turn, so the pair
// left in the folder is always one session's, whichever run saved last.
TEST(ConcurrentSessions, LeaveOneSessionsPair) {
    TempDir dir, data_home;
    setenv("XDG_DATA_HOME", data_home.path.c_str(), 1);
    ASSERT_TRUE(gb_platform_set_persistence_dir(dir.path.c_str()));
    gb_persistence_set_own_save_name("zanthor");
    GBPlatformCallbacks table{};
    table.save_battery_ram = sdl_save_battery_ram;
    table.save_rtc_data = sdl_save_rtc_data;
    constexpr int kRuns = 6, kSaves = 3, kRounds = 60;
    int mixed = 0;
    for (int round = 0; round < kRounds; ++round) {
        fflush(nullptr);
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        pid_t children[kRuns];
        for (int run = 0; run < kRuns; ++run) {
            children[run] = fork();
            ASSERT_GE(children[run], 0);
            if (children[run] != 0) continue;
            close(start[1]);
            Machine m(make_rom("PAIRS", 0x10, 3));
            gb_context_set_save_id(m.ctx, "zanthor");
            m.install(table);
            char go;
            if (read(start[0], &go, 1) != 0) _exit(3);
            bool all = true;
            for (int save = 0; save < kSaves; ++save) {
                set_session(m.ctx, static_cast<uint8_t>(1 + run * kSaves + save));
                all = gb_context_save_ram(m.ctx) && all;
            }
            _exit(all ? 0 : 1);
        }
        close(start[0]);
        close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run failed to save";
        }
        const auto [battery, clock] = stored_pair(dir.path);
        ASSERT_GT(battery, 0);
        if (battery != clock) ++mixed;
    }
    EXPECT_EQ(mixed, 0) << "rounds that left two sessions' records, of " << kRounds;
    gb_platform_set_persistence_dir(nullptr);
    gb_persistence_set_own_save_name(nullptr);
}

namespace {

constexpr uid_t kNobody = 65534;

// The abstract socket name that a run holds while it saves in `folder`, with its leading zero byte.
std::string lock_name_of(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return {};
    char name[108] = {};
    const int length =
        std::snprintf(name + 1, sizeof name - 1, "corvalis-saving-%llx-%llx",
                      static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino));
    return std::string(name, static_cast<size_t>(length) + 1);
}

// A socket bound to `name` and, unless `backlog` is negative, listening on it; -1 when either fails.
int hold_name(const std::string& name, int backlog) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) return -1;
    if (backlog >= 0 && listen(fd, backlog) != 0) return -1;
    return fd;
}

// Connects to `name` until its queue is full; false when it never fills.
bool fill_queue(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);  // left open: each holds its place
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) return errno == EAGAIN;
    }
    return false;
}

// A POSIX ACL as the system stores it (little-endian: a version, then tag, permissions and id per entry, in tag
// order) that lets `user` write and search the folder besides its owner.
std::string acl_letting(uid_t user) {
    const struct {
        uint16_t tag, permissions;
        uint32_t id;
    } entries[] = {{0x01, 7, ~0u}, {0x02, 7, user}, {0x04, 0, ~0u}, {0x10, 7, ~0u}, {0x20, 0, ~0u}};
    std::string acl;
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>(value >> (8 * i));
    };
    put(2, 4);
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return acl;
}

// Gives this process (a forked child that is to become another user) CAP_DAC_OVERRIDE alone, kept across the
// change of user when `before_setuid`, made effective after it otherwise.
bool keep_dac_override(bool before_setuid) {
    if (before_setuid) return prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) == 0;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    caps[0].effective = caps[0].permitted = 1u << CAP_DAC_OVERRIDE;
    return syscall(SYS_capset, &header, caps) == 0;
}

}  // namespace

// A local user shown unable to save in a folder cannot make the runs that do wait: whether it holds the lock's name
// (which needs no access to the folder, here a 0700 one of root's) or the folder's own lock (a folder it may read).
// Whoever cannot be shown so holds a lock the runs take turns on, and the save waits for it: one who may write the
// folder (mode 0333 or 0777), one whom an ACL may let write it, one with CAP_DAC_OVERRIDE, a name whose queue is
// full (a listener, whoever filled it), and a name bound and not listened on (a run between its bind and its
// listen, or a squatter: it keeps runs waiting, the safe side).
TEST(FolderLocks, OnlyThoseWhoMaySaveThereMakeARunWait) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    enum class Lock { name, silent_name, full_name, folder };
    enum class Rights { mode, acl, default_acl, dac_override };
    const struct {
        const char* what;
        mode_t mode;
        Lock lock;
        Rights rights;
        bool waits;
    } cases[] = {
        {"another user's name on a private folder", 0700, Lock::name, Rights::mode, false},
        {"another user's lock on a folder it may read", 0755, Lock::folder, Rights::mode, false},
        {"the name of a user who may write the folder", 0333, Lock::name, Rights::mode, true},
        {"the lock of a user who may write the folder", 0777, Lock::folder, Rights::mode, true},
        {"the name of a user an ACL lets write the folder", 0700, Lock::name, Rights::acl, true},
        {"the lock of a user an ACL lets write the folder", 0700, Lock::folder, Rights::acl, true},
        {"another user's name on a folder with a default ACL", 0700, Lock::name, Rights::default_acl, true},
        {"the name of a user with CAP_DAC_OVERRIDE", 0700, Lock::name, Rights::dac_override, true},
        {"the lock of a user with CAP_DAC_OVERRIDE", 0755, Lock::folder, Rights::dac_override, true},
        {"a full queue on the name of a user who may write the folder", 0333, Lock::full_name, Rights::mode, true},
        {"the name bound, not yet listened on, by a user who may write the folder", 0333, Lock::silent_name,
         Rights::mode, true},
        {"another user's name, never listened on, on a private folder", 0700, Lock::silent_name, Rights::mode, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir top;
        ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);  // the other user reaches the folder
        const std::string folder = top.file("saves");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string target = folder + "/zanthor.sav";
        write_file(target, image_of(1));
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.rights == Rights::acl || c.rights == Rights::default_acl) {
            const std::string acl = acl_letting(kNobody);
            const char* kind = c.rights == Rights::acl ? "system.posix_acl_access" : "system.posix_acl_default";
            if (setxattr(folder.c_str(), kind, acl.data(), acl.size(), 0) != 0)
                GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
        }
        const std::string name = lock_name_of(folder);
        fflush(nullptr);
        int ready[2], release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            close(ready[0]);
            close(release[1]);
            const bool capable = c.rights == Rights::dac_override;
            if (capable && !keep_dac_override(true)) _exit(7);
            // None of root's groups either: only what the case gives makes the holder one who may save.
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
            if (capable && !keep_dac_override(false)) _exit(7);
            if (c.lock == Lock::folder) {
                const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
                if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(3);
            } else {
                const int backlog = c.lock == Lock::silent_name ? -1 : c.lock == Lock::full_name ? 0 : 8;
                if (hold_name(name, backlog) < 0) _exit(4);
                if (c.lock == Lock::full_name && !fill_queue(name)) _exit(5);
            }
            if (write(ready[1], "r", 1) != 1) _exit(6);
            char byte;
            (void)!read(release[0], &byte, 1);  // held until the parent lets go
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char byte = 0;
        const bool held = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        const auto let_go = [&] {
            if (release[1] < 0) return;
            close(release[1]);
            release[1] = -1;
            waitpid(holder, nullptr, 0);
        };
        if (!held) {
            let_go();
            ADD_FAILURE() << "the other user could not take the lock";
            continue;
        }
        if (c.waits) {
            // Held all along: a run that waits for its turn does not have it by the end of its wait.
            DovaOsResult locked;
            const intptr_t lock = dova_os_lock_folder(target.c_str(), 300, &locked);
            dova_os_unlock_folder(lock);
            EXPECT_EQ(locked.code, EBUSY) << "did not wait for its turn";
            let_go();
        }
        // Saved in either case: passed over at once while the other holds its lock, or after the other's turn.
        const std::vector<uint8_t> image = image_of(2);
        bool saved = false;
        const std::string err = stderr_through_pipe([&] {
            saved = write_persistence_transaction(target.c_str(), image.data(), image.size(),
                                                  GB_PERSISTENCE_TARGET_BATTERY_RAM);
        });
        let_go();
        EXPECT_TRUE(saved) << err;
        EXPECT_EQ(read_file(target), image);
    }
}

// A holder whose rights /proc hides from the waiter (mounted with hidepid=2, as some machines are) is one who may
// save there: here a member of the folder's group, seen by a waiter of another user in a private pid and mount
// namespace.
TEST(FolderLocks, AHolderHiddenFromTheWaiterMakesItWait) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    constexpr uid_t kWaiter = 65533;
    constexpr gid_t kSavers = 65532;
    TempDir top;
    ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
    const std::string folder = top.file("saves");
    ASSERT_EQ(mkdir(folder.c_str(), 0770), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, kSavers), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
    const std::string target = folder + "/zanthor.sav", name = lock_name_of(folder);
    // 0: waited; 1: passed over; 2: the holder stayed in sight; 125: no namespaces here; others: set-up failures.
    fflush(nullptr);
    const pid_t outer = fork();
    ASSERT_GE(outer, 0);
    if (outer == 0) {
        if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) _exit(125);
        const pid_t init = fork();  // the first process of the new pid namespace
        if (init < 0) _exit(10);
        if (init > 0) {
            int status = 0;
            waitpid(init, &status, 0);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 11);
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0)
            _exit(125);
        int ready[2];
        if (pipe(ready) != 0) _exit(12);
        const pid_t holder = fork();
        if (holder < 0) _exit(13);
        if (holder == 0) {
            const gid_t groups[] = {kSavers};
            if (setgroups(1, groups) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(14);
            if (hold_name(name, 8) < 0) _exit(15);
            if (write(ready[1], "r", 1) != 1) _exit(16);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte;
        if (read(ready[0], &byte, 1) != 1) _exit(17);
        const pid_t waiter = fork();
        if (waiter == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kWaiter) != 0 || setuid(kWaiter) != 0) _exit(18);
            const std::string status = "/proc/" + std::to_string(holder) + "/status";
            if (access(status.c_str(), F_OK) == 0) _exit(2);
            DovaOsResult locked;
            const intptr_t lock = dova_os_lock_folder(target.c_str(), 300, &locked);
            dova_os_unlock_folder(lock);
            _exit(locked.code == EBUSY ? 0 : 1);
        }
        int status = 0;
        if (waiter < 0 || waitpid(waiter, &status, 0) != waiter) _exit(19);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 20);
    }
    int status = 0;
    ASSERT_EQ(waitpid(outer, &status, 0), outer);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "no private pid and mount namespace here";
    EXPECT_NE(WEXITSTATUS(status), 2) << "hidepid=2 left the holder in sight";
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 1 ? "passed over a hidden holder" : "set-up failed");
}
