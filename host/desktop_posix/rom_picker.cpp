// ROM file dialog through zenity, run when a display is available and zenity is on PATH. The child gets a fixed
// argument vector (no shell), so a file name can never be read as a command; its standard output is the chosen
// path and exit status 1 means the user cancelled.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_platform.h"

namespace {

// Runs zenity as a child process and returns the path it prints. The display and PATH are checked
// first, so a missing one gets its own message before any process is started. The parent then
// reads the pipe to its end, waits for the child, and looks at the output only once the exit
// status is good. Cancelling leaves *failure untouched, so the caller must pass in an empty string
// to tell it from an error.
bool has_display() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

bool executable_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t begin = 0;
    // `<=` gives a trailing empty entry its turn: for "/usr/bin:" (size 9, colon at 8) `begin`
    // becomes 9 and "." is tried. An empty PATH likewise tries "." once.
    while (begin <= dirs.size()) {
        size_t colon = dirs.find(':', begin);
        if (colon == std::string::npos) colon = dirs.size();
        // An empty entry names the current folder.
        const std::string dir = colon > begin ? dirs.substr(begin, colon - begin) : std::string(".");
        const std::string candidate = dir + "/" + name;
        struct stat info;
        // The regular-file test is needed because a folder can pass X_OK too.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        begin = colon + 1;
    }
    return false;
}

bool is_regular_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

char* gb_host_pick_rom_file(std::string* failure) {
    if (!has_display()) {
        *failure = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
        return nullptr;
    }
    if (!executable_on_path("zenity")) {
        *failure = "zenity is not on PATH";
        return nullptr;
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        *failure = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const pid_t child = fork();
    if (child < 0) {
        *failure = std::string("fork: ") + std::strerror(errno);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return nullptr;
    }
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        // Standard output now holds the write end, so the child needs neither original descriptor.
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        const char* args[] = {"zenity",
                              "--file-selection",
                              "--title=Open Game Boy ROM",
                              "--file-filter=Game Boy ROMs | *.gb *.gbc *.sgb",
                              "--file-filter=All Files | *",
                              nullptr};
        execvp("zenity", const_cast<char* const*>(args));
        // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, which exit would flush a second time. The parent reads 127 as
        // "could not be started".
        _exit(127);
    }
    // While the parent held its own write end open, read would never report end of file and the
    // loop below would hang.
    close(pipe_fds[1]);
    std::string output;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, as a child blocked on a full pipe would never exit.
    // A signal that interrupts the wait just repeats it.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            *failure = std::string("waitpid: ") + std::strerror(errno);
            return nullptr;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return nullptr;  // cancelled or closed
    // Must precede the status checks below, since WEXITSTATUS has a meaning only after a normal
    // exit.
    if (!WIFEXITED(status)) {
        *failure = "zenity ended by signal " + std::to_string(WTERMSIG(status));
        return nullptr;
    }
    if (WEXITSTATUS(status) != 0) {
        *failure = WEXITSTATUS(status) == 127 ? std::string("zenity could not be started")
                                               : "zenity ended with status " + std::to_string(WEXITSTATUS(status));
        return nullptr;
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) {
        *failure = "zenity gave no file name";
        return nullptr;
    }
    // stat follows symbolic links, so a link to a ROM is accepted, while a folder or a name that
    // does not exist is refused.
    if (!is_regular_file(output)) {
        *failure = "'" + output + "' is not a regular file";
        return nullptr;
    }
    return strdup(output.c_str());
}

// Started from a desktop or a terminal, the output stays where the user started it.
void gb_host_show_failure(const char*) {}
