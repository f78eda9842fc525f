// A process killed at any moment while it saves battery RAM over and over leaves the previous or the new
// image under the target name, complete, and never no file at all; and runs that save one file at the same time
// never take each other's stage, so each one's result is true of what is on disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "persist/persist_files.h"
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
