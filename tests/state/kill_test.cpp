// A process killed at any moment while it saves battery RAM over and over leaves the previous or the new
// image under the target name, complete, and never no file at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "persist/persist_files.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

constexpr size_t kImageSize = 32 * 1024;

// Saves over and over; after the first completed save it tells the parent through `ready`.
[[noreturn]] void save_forever(uint8_t first, int ready) {
    std::vector<uint8_t> image(kImageSize);
    for (uint8_t value = first;; ++value) {
        std::fill(image.begin(), image.end(), value);
        image[0] = static_cast<uint8_t>(~value);  // not uniform, so a mix of two images shows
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
        std::vector<uint8_t> image(kImageSize, 0);
        image[0] = 0xFF;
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
