// The operating system's services on Linux and other POSIX systems. Paths are bytes here, so UTF-8 text is
// handed to the system as it is, and binary and text modes are the same.
#include "os/os.h"
#include "state/regular_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

FILE* stream_for(int fd, const char* mode, int* error) {
    FILE* file = fdopen(fd, mode);
    if (!file) {
        if (error) *error = errno;
        close(fd);
    }
    return file;
}

std::string parent_folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool g_quit_handlers_installed = false;
bool g_interrupt_handlers_installed = false;  // SIGINT and SIGTERM, when SDL does not take them
std::atomic<int>* g_quit_flag = nullptr;

void on_quit_signal(int) {
    if (g_quit_flag) g_quit_flag->store(1, std::memory_order_relaxed);
}

}  // namespace

FILE* dova_os_fopen(const char* path, const char* mode) {
    const bool append = mode[0] == 'a';
    if (mode[0] != 'w' && !append) return std::fopen(path, mode);
    // An output is opened without waiting: a FIFO that nobody reads fails at once (ENXIO) instead of stopping
    // the run until a reader comes, which may be never.
    const bool update = std::strchr(mode, '+') != nullptr;
    const int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC;
    const int fd = open(path, flags | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    // Writes then block as on any stream; only the open is spared the wait.
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return stream_for(fd, append ? (update ? "a+b" : "ab") : (update ? "w+b" : "wb"), nullptr);
}

FILE* dova_os_create_file_nofollow(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return stream_for(fd, "wb", nullptr);
}

FILE* dova_os_create_new_file(const char* path, int* error) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    FILE* file = stream_for(fd, "wb", error);
    if (!file) unlink(path);
    return file;
}

FILE* dova_os_create_unique_file(const std::string& prefix, std::string* path, int* error) {
    std::string name = prefix + "XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    FILE* file = stream_for(fd, "wb", error);
    if (!file) {
        unlink(name.c_str());
        return nullptr;
    }
    *path = name;
    return file;
}

int dova_os_remove_file(const char* path) { return unlink(path) == 0 ? 0 : errno; }

bool dova_os_sync_file(FILE* file, int* error) {
    if (fsync(fileno(file)) == 0) return true;
    *error = errno;
    return false;
}

bool dova_os_replace_file(const char* source, const char* target, std::string* reason) {
    if (rename(source, target) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    // Make the rename itself durable. The new file is already complete and in place, so a folder that cannot
    // be synced (some file systems refuse) does not turn the replacement into a failure.
    const int dir = open(parent_folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool dova_os_path_is_verbatim(const char*) { return false; }

std::filesystem::path dova_os_path(const char* utf8) { return std::filesystem::path(utf8 ? utf8 : ""); }

std::string dova_os_path_text(const std::filesystem::path& path) { return path.string(); }

void dova_os_sha256(const void* data, size_t length, uint8_t digest[32]) {
    unsigned int digest_length = 0;
    if (EVP_Digest(data, length, digest, &digest_length, EVP_sha256(), nullptr) != 1 || digest_length != 32)
        std::memset(digest, 0, 32);
}

FILE* dova_os_divert_stdout() {
    std::fflush(stdout);
    const int copy = dup(fileno(stdout));
    if (copy < 0) return nullptr;
    FILE* out = fdopen(copy, "w");
    if (!out) {
        close(copy);
        return nullptr;
    }
    if (!std::freopen("/dev/null", "w", stdout)) {
        std::fclose(out);
        return nullptr;
    }
    return out;
}

void dova_os_set_env_default(const char* name, const char* value) { setenv(name, value, 0); }

bool dova_os_get_env(const char* name, std::string* value) {
    const char* text = getenv(name);
    if (!text) return false;
    *value = text;
    return true;
}

void dova_os_remove_failed_output(const char* path) {
    struct stat info;
    if (path && lstat(path, &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) unlink(path);
}

void dova_os_catch_quit_requests(std::atomic<int>* flag, bool sdl_events) {
    g_quit_flag = flag;
    // The handler resets itself, so a second signal still ends the process.
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    // SDL's event loop turns SIGINT and SIGTERM into a quit event itself, but not SIGHUP (the terminal closed,
    // an ssh session lost), which would otherwise end the process unsaved.
    if (!sdl_events) {
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    g_interrupt_handlers_installed = !sdl_events;
    sigaction(SIGHUP, &action, nullptr);
    g_quit_handlers_installed = true;
}

void dova_os_release_quit_requests() {
    if (!g_quit_handlers_installed) return;
    if (g_interrupt_handlers_installed) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
    signal(SIGHUP, SIG_DFL);
    g_quit_handlers_installed = false;
    g_interrupt_handlers_installed = false;
}

void dova_os_ignore_broken_pipes() {
    // A write to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

DovaReadableFile dova_open_regular_file(const char* path) {
    DovaReadableFile opened;
    if (!path || !path[0]) {
        opened.error = ENOENT;
        return opened;
    }
    // Non-blocking: opening a FIFO returns at once instead of waiting for a writer.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        opened.error = errno;
        // A path through something that is not a folder names nothing either. A link that leads nowhere is not
        // "nothing stored": its target may be on a folder that is not there right now.
        struct stat link;
        if (errno == ENOENT && lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
            opened.outcome = DOVA_OPEN_DANGLING_LINK;
        else
            opened.outcome = (errno == ENOENT || errno == ENOTDIR) ? DOVA_OPEN_MISSING : DOVA_OPEN_FAILED;
        return opened;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        opened.error = errno;
        opened.outcome = DOVA_OPEN_FAILED;
        close(fd);
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.outcome = DOVA_OPEN_NOT_REGULAR;
        close(fd);
        return opened;
    }
    // Reads of a regular file never block; the flag goes so the stream behaves as one fopen made.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opened.file = fdopen(fd, "rb");
    if (!opened.file) {
        opened.error = errno;
        opened.outcome = DOVA_OPEN_FAILED;
        close(fd);
        return opened;
    }
    opened.size = static_cast<uint64_t>(info.st_size);
    opened.outcome = DOVA_OPEN_OK;
    return opened;
}

DovaOpenOutcome dova_resolve_replace_target(const char* path, std::string* resolved, int* error) {
    *error = 0;
    std::string current = path ? path : "";
    // As many links as the system follows in a path.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) {
            *resolved = current;
            if (errno == ENOENT) return DOVA_OPEN_MISSING;
            *error = errno;
            return DOVA_OPEN_FAILED;
        }
        if (S_ISREG(info.st_mode)) {
            *resolved = current;
            return DOVA_OPEN_OK;
        }
        if (!S_ISLNK(info.st_mode)) {
            *resolved = current;
            return DOVA_OPEN_NOT_REGULAR;
        }
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(current.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            *error = length < 0 ? errno : ENAMETOOLONG;
            *resolved = current;
            return DOVA_OPEN_FAILED;
        }
        link.resize(static_cast<size_t>(length));
        // A relative link is relative to the folder that holds it.
        current = link[0] == '/' ? link : parent_folder(current) + "/" + link;
    }
    *resolved = current;
    *error = ELOOP;
    return DOVA_OPEN_FAILED;
}
