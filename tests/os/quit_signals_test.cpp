// The quit requests' signals on POSIX systems: caught, each of them only notes itself, the first and any after it,
// while the run goes on and once it is ending; one ignored by the program's starter stays ignored. The requests
// are caught once for the life of a process, so each situation runs in a child of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "os/quit_requests.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kRaises = 2 * 3;

// What a child saw: the requests noted after each raise, the state at the end, and whether every signal it was
// started ignoring was still ignored.
struct Report {
    uint32_t noted[kRaises];
    int state;
    bool still_ignored;
};

bool ignored(int number) {
    struct sigaction current {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

TEST(QuitSignals, EachRaisedTwiceOnlyNotesItself) {
    constexpr uint32_t kInt = DOVA_QUIT_INTERRUPT, kTerm = kInt | DOVA_QUIT_TERMINATE, kAll = kTerm | DOVA_QUIT_HANGUP;
    const struct {
        const char* name;
        bool ignored_by_the_starter;  // as nohup leaves SIGHUP, a shell SIGINT for a background job
        bool ending;                  // the shut-down has begun before the signals come
        uint32_t noted[kRaises];
    } cases[] = {
        {"caught while running", false, false, {kInt, kInt, kTerm, kTerm, kAll, kAll}},
        {"caught once the run is ending", false, true, {kInt, kInt, kTerm, kTerm, kAll, kAll}},
        {"ignored by the starter", true, false, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_ends[0]);
            if (c.ignored_by_the_starter)
                for (const int number : kSignals) signal(number, SIG_IGN);
            if (!dova_os_catch_quit_requests().ok()) _exit(3);
            if (c.ending) dova_os_begin_ending();
            Report report{};
            int raised = 0;
            for (const int number : kSignals)
                for (int twice = 0; twice < 2; ++twice) {
                    raise(number);
                    report.noted[raised++] = dova_os_quit_requests();
                }
            report.state = dova_os_quit_state();
            report.still_ignored = true;
            if (c.ignored_by_the_starter)
                for (const int number : kSignals) report.still_ignored = report.still_ignored && ignored(number);
            const bool written = write(pipe_ends[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
            _exit(written ? 0 : 4);
        }
        close(pipe_ends[1]);
        Report report{};
        const ssize_t got = read(pipe_ends[0], &report, sizeof report);
        close(pipe_ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFSIGNALED(status)) << "a raise ended the process: signal " << WTERMSIG(status) << " ("
                                          << strsignal(WTERMSIG(status)) << ")";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof report));
        for (int i = 0; i < kRaises; ++i)
            EXPECT_EQ(report.noted[i], c.noted[i]) << "after raise " << i + 1 << " (" << strsignal(kSignals[i / 2])
                                                   << ")";
        EXPECT_EQ(report.state, c.ending ? DOVA_QUIT_ENDING : DOVA_QUIT_RUNNING);
        EXPECT_TRUE(report.still_ignored);
    }
}

}  // namespace
