// The operating system's services on Linux and other POSIX systems. Paths are bytes here, so UTF-8 text is
// handed to the system as it is, and binary and text modes are the same.
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os/descriptor.h"
#include "os/digest.h"
#include "os/environment.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/quit_requests.h"
#include "os/regular_file.h"
#include "os/staged_file.h"
#include "os/streams.h"

namespace {

DovaOsResult last_error() { return dova_os_errno_result(errno); }

void set(DovaOsResult* result, DovaOsResult value) {
    if (result) *result = std::move(value);
}

std::string parent_folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Takes O_NONBLOCK off a descriptor that was opened with it only so that the open would not wait.
DovaOsResult make_blocking(int fd) {
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return last_error();
    return DovaOsResult{};
}

// The requests' signals, in the order of DovaQuitRequest's bits.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Every request, in either state, is only noted; none ends the process. The handler stays in place for the life
// of the process (a terminal that closes sends two SIGHUPs within a millisecond, the shell's and the kernel's).
// SA_RESTART restarts the reads, writes and lock waits it interrupts, but not sleeps, poll or select, which end
// early with EINTR: each wait of the program looks at its own deadline or condition again and goes on.
void on_quit_signal(int number) {
    for (size_t i = 0; i < sizeof kQuitSignals / sizeof kQuitSignals[0]; ++i)
        if (kQuitSignals[i] == number) dova_os_note_quit_request(1u << i);
}

bool ignored_by_the_starter(int number) {
    struct sigaction current {};
    return sigaction(number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

bool catch_signal(int number) {
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    for (const int other : kQuitSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    return sigaction(number, &action, nullptr) == 0;
}

DovaOsResult catch_quit_signals() {
    DovaOsResult result;
    for (const int number : kQuitSignals) {
        // Ignored by whoever started the run (nohup, a background job of a script): it stays ignored.
        if (ignored_by_the_starter(number)) continue;
        if (!catch_signal(number) && result.ok()) result = last_error();
    }
    return result;
}

}  // namespace

const char* const dova_null_device = "/dev/null";

void dova_fd_close(int fd) { close(fd); }

FILE* dova_fd_stream(int fd, const char* mode) { return fdopen(fd, mode); }

int dova_fd_create_exclusive(const char* path, bool owner_only, DovaOsResult* result) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only ? 0600 : 0666);
    if (fd < 0) set(result, last_error());
    return fd;
}

int dova_fd_copy_stdout(DovaOsResult* result) {
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) set(result, last_error());
    return fd;
}

bool dova_fd_kind(int fd, DovaFdKind* kind, DovaOsResult* result) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        set(result, last_error());
        return false;
    }
    kind->regular = S_ISREG(info.st_mode);
    kind->size = static_cast<uint64_t>(info.st_size);
    return true;
}

FILE* dova_os_fopen(const char* path, const char* mode, DovaOsResult* result) {
    const bool append = mode[0] == 'a';
    if (mode[0] != 'w' && !append) {
        FILE* file = std::fopen(path, mode);
        if (!file) set(result, last_error());
        return file;
    }
    // An output is opened without waiting: a FIFO that nobody reads fails at once (ENXIO) instead of stopping
    // the run until a reader comes, which may be never.
    const bool update = std::strchr(mode, '+') != nullptr;
    const int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC;
    const int fd = open(path, flags | O_NONBLOCK, 0666);
    if (fd < 0) {
        set(result, last_error());
        return nullptr;
    }
    // Writes then block as on any stream; only the open is spared the wait.
    DovaOsResult blocking = make_blocking(fd);
    if (!blocking.ok()) {
        close(fd);
        set(result, std::move(blocking));
        return nullptr;
    }
    return dova_os_stream_for(fd, append ? (update ? "a+b" : "ab") : (update ? "w+b" : "wb"), result);
}

FILE* dova_os_create_file_nofollow(const char* path, DovaOsResult* result) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        set(result, last_error());
        return nullptr;
    }
    return dova_os_stream_for(fd, "wb", result);
}

DovaOsResult dova_os_remove_file(const char* path) { return unlink(path) == 0 ? DovaOsResult{} : last_error(); }

DovaOsResult dova_os_sync_file(FILE* file) { return fsync(fileno(file)) == 0 ? DovaOsResult{} : last_error(); }

DovaOsResult dova_os_replace_file(const char* source, const char* target) {
    if (rename(source, target) != 0) return last_error();
    // Make the rename itself durable. The new file is already complete and in place, so a folder that cannot
    // be synced (some file systems refuse) does not turn the replacement into a failure.
    const int dir = open(parent_folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return DovaOsResult{};
}

DovaOsResult dova_os_move_file_new(const char* source, const char* target) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return DovaOsResult{};
    if (errno != EINVAL && errno != ENOSYS) return last_error();
#endif
    // A file system without the flag: a hard link never replaces either.
    if (link(source, target) == 0) {
        unlink(source);
        return DovaOsResult{};
    }
    if (errno == EEXIST || errno == ENOENT) return last_error();
    // Nor hard links (FAT, some FUSE file systems): a caller holding the folder's lock knows that no run of ours
    // takes the name between the look and the rename; one setting a copy aside without it (the lock was not to be
    // had) may meet another such run only on these file systems.
    struct stat info;
    if (lstat(target, &info) == 0) return dova_os_errno_result(EEXIST);
    return rename(source, target) == 0 ? DovaOsResult{} : last_error();
}

DovaOsResult dova_os_link_file(const char* existing, const char* name) {
    return link(existing, name) == 0 ? DovaOsResult{} : last_error();
}

void dova_os_take_mode_of(FILE* file, const char* existing, bool owner_read_write) {
    struct stat info;
    if (!file || !existing || stat(existing, &info) != 0 || !S_ISREG(info.st_mode)) return;
    const int fd = fileno(file);
    // The owner first: a change of owner clears some mode bits. Only root may give a file away; anyone may give
    // it a group of their own. Where neither is allowed the file stays the writer's, as any new file is.
    if (fchown(fd, info.st_uid, info.st_gid) != 0) {
        const int group_only = fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        (void)group_only;
    }
    fchmod(fd, (info.st_mode & 0777) | (owner_read_write ? S_IRUSR | S_IWUSR : 0));
}

bool dova_os_write_protected(const char* path) {
    struct stat info;
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // A file without its owner's write bit is its user's own protection, which root honours too (root's rights
    // would let it write the file anyway).
    if (!(info.st_mode & S_IWUSR)) return true;
    // Otherwise the effective user's rights, as the open that writes would check them.
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

bool dova_os_on_read_only_file_system(const char* path) {
    struct statvfs info;
    return path && statvfs(path, &info) == 0 && (info.f_flag & ST_RDONLY);
}

namespace {

// A folder's lock is two: a lock on the folder itself, which runs on other machines (a network folder) and other
// tools see, and, on Linux, a name in the abstract socket namespace made from the folder's device and inode, which
// every run on the machine sees whether or not it may read the folder (one of mode 0333 cannot be opened to lock
// it). Either is released by the system when its holder dies. Neither needs the right to write the folder (the
// name needs no access to it at all), so another local user's lock is passed over, but only when that user is
// shown unable to save there: any doubt makes the run wait for its turn, which loses nothing (a wait to the end
// keeps the session aside, named), where two runs saving at once lose one's data.
struct FolderLock {
    int folder = -1;
    int name = -1;
};

void release(FolderLock* lock) {
    if (lock->folder >= 0) close(lock->folder);  // closing releases the lock
    if (lock->name >= 0) close(lock->name);
    delete lock;
}

#ifdef __linux__
// A process's rights to files as the system shows them: its file-system user and group, its other groups, and
// whether it has any capability (CAP_DAC_OVERRIDE, say, writes where the permission bits say no).
struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool capable = false;
};

// False when /proc does not show all of it: the process is gone, out of sight (another pid namespace: pid 0), or
// hidden from other users (hidepid).
bool credentials_of(pid_t pid, Credentials* credentials) {
    if (pid <= 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/status", static_cast<long>(pid));
    FILE* status = std::fopen(path, "re");
    if (!status) return false;
    bool uid = false, gid = false, groups = false, capabilities = false;
    char* line = nullptr;  // a Groups line can be far longer than any fixed buffer
    size_t capacity = 0;
    while (getline(&line, &capacity, status) > 0) {
        unsigned long ids[4];
        unsigned long long effective = 0;
        if (std::sscanf(line, "Uid: %lu %lu %lu %lu", &ids[0], &ids[1], &ids[2], &ids[3]) == 4) {
            credentials->uid = static_cast<uid_t>(ids[3]);
            uid = true;
        } else if (std::sscanf(line, "Gid: %lu %lu %lu %lu", &ids[0], &ids[1], &ids[2], &ids[3]) == 4) {
            credentials->gid = static_cast<gid_t>(ids[3]);
            gid = true;
        } else if (std::strncmp(line, "Groups:", 7) == 0) {
            char* cursor = line + 7;
            for (char* end;; cursor = end) {
                const unsigned long group = std::strtoul(cursor, &end, 10);
                if (end == cursor) break;
                credentials->groups.push_back(static_cast<gid_t>(group));
            }
            groups = true;
        } else if (std::sscanf(line, "CapEff: %llx", &effective) == 1) {
            credentials->capable = effective != 0;
            capabilities = true;
        }
    }
    std::free(line);
    std::fclose(status);
    return uid && gid && groups && capabilities;
}

// Whether the folder's permission bits may not tell who can write it: it has an access ACL with entries beyond
// them, or a default ACL, or its ACLs cannot be read. A file system without ACLs has none.
bool rights_beyond_mode_bits(const std::string& folder) {
    const auto none = [] { return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP; };
    if (getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) >= 0 || !none()) return true;
    const ssize_t size = getxattr(folder.c_str(), "system.posix_acl_access", nullptr, 0);
    if (size < 0) return !none();
    std::vector<unsigned char> acl(static_cast<size_t>(size));
    const ssize_t got = getxattr(folder.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    // A version word, then entries of a 16-bit tag, 16-bit permissions and 32-bit id, little-endian.
    if (got < 4 || (got - 4) % 8 != 0) return true;
    constexpr unsigned kOwner = 0x01, kOwningGroup = 0x04, kOthers = 0x20;  // the entries the mode bits hold
    for (size_t entry = 4; entry < static_cast<size_t>(got); entry += 8) {
        const unsigned tag = acl[entry] | (acl[entry + 1] << 8);
        if (tag != kOwner && tag != kOwningGroup && tag != kOthers) return true;
    }
    return false;
}

// Whether the holder may be one who creates files in the folder, as a run that saves there does. It is passed
// over only when shown unable to: its rights are readable, it is neither root nor this run's user, it has no
// capability, the folder has no ACL, and the folder's permission bits deny it writing or searching there.
bool may_save_in(pid_t holder, const std::string& path, const struct stat& folder) {
    Credentials who;
    if (!credentials_of(holder, &who)) return true;
    if (who.uid == 0 || who.uid == geteuid() || who.capable || rights_beyond_mode_bits(path)) return true;
    const auto allows = [&](mode_t write, mode_t search) { return (folder.st_mode & write) && (folder.st_mode & search); };
    if (who.uid == folder.st_uid) return allows(S_IWUSR, S_IXUSR);
    if (who.gid == folder.st_gid || std::find(who.groups.begin(), who.groups.end(), folder.st_gid) != who.groups.end())
        return allows(S_IWGRP, S_IXGRP);
    return allows(S_IWOTH, S_IXOTH);
}

// The process that holds the flock on the folder, from the system's list of locks; 0 when none of this machine is
// listed (a network folder's lock held elsewhere).
pid_t folder_lock_holder(const struct stat& folder) {
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return 0;
    pid_t holder = 0;
    char line[512];
    while (std::fgets(line, sizeof line, locks)) {
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major_number = 0, minor_number = 0;
        unsigned long long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" before the kind.
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major_number,
                        &minor_number, &inode) != 7 ||
            std::strcmp(kind, "FLOCK") != 0)
            continue;
        if (major_number != major(folder.st_dev) || minor_number != minor(folder.st_dev) || inode != folder.st_ino ||
            pid <= 0)
            continue;
        holder = static_cast<pid_t>(pid);
        break;
    }
    std::fclose(locks);
    return holder;
}
#else
// Nothing shows who holds a lock here: every holder makes the run wait.
bool may_save_in(pid_t, const std::string&, const struct stat&) { return true; }
pid_t folder_lock_holder(const struct stat&) { return 0; }
#endif

// A holder once seen able to save keeps the run waiting for this long before it is looked at again: a look reads
// the system's whole lock table or leaves a connection in the holder's queue, and the run tries every few
// milliseconds. A holder shown unable is acted on at once, so only the waiting verdict is kept.
class HolderLook {
public:
    template <typename Look>
    bool may_save(Look look) {
        const auto now = std::chrono::steady_clock::now();
        if (seen_able_ && now - looked_ < kRecheck) return true;
        looked_ = now;
        seen_able_ = look();
        return seen_able_;
    }

private:
    static constexpr auto kRecheck = std::chrono::milliseconds(250);
    bool seen_able_ = false;
    std::chrono::steady_clock::time_point looked_{};
};

// 1: taken; 0: held by another who may save there; -1: this kind of lock cannot be had here, or only another local
// user shown unable to save there holds it (the run goes on without it).
int try_folder_flock(int fd, const std::string& path, HolderLook* holder) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
        if (errno != EINTR) break;
    }
    if (errno != EWOULDBLOCK) return -1;
    struct stat folder;
    if (fstat(fd, &folder) != 0) return 0;
    return holder->may_save([&] { return may_save_in(folder_lock_holder(folder), path, folder); }) ? 0 : -1;
}

#ifdef __linux__
int open_name_lock() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

struct NameLock {
    sockaddr_un address{};
    socklen_t size = 0;
    struct stat folder {};
};

bool name_of(const std::string& folder, NameLock* name) {
    if (stat(folder.c_str(), &name->folder) != 0) return false;
    name->address.sun_family = AF_UNIX;
    // Abstract: the name starts with a zero byte, and no file is made for it.
    const int length =
        std::snprintf(name->address.sun_path + 1, sizeof name->address.sun_path - 1, "corvalis-saving-%llx-%llx",
                      static_cast<unsigned long long>(name->folder.st_dev),
                      static_cast<unsigned long long>(name->folder.st_ino));
    name->size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
    return true;
}

// The process that holds the name, which listens on it so that a waiter can tell who it is; 0 when the look tells
// nothing. A refused look (the holder has just let go, or has bound the name and not yet listened) and a full
// queue (a listener, whoever filled it) are such: the run waits and binds again. So a program that binds the name
// and never listens keeps runs waiting to the end and their sessions aside, the safe side of the doubt.
pid_t name_holder(const NameLock& name) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return 0;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool seen = connect(probe, reinterpret_cast<const sockaddr*>(&name.address), name.size) == 0 &&
                      getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    close(probe);
    return seen ? peer.pid : 0;
}

int try_name_lock(int fd, const std::string& folder, HolderLook* holder) {
    NameLock name;
    if (!name_of(folder, &name)) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&name.address), name.size) == 0)
        return listen(fd, SOMAXCONN) == 0 ? 1 : -1;
    if (errno != EADDRINUSE) return -1;
    return holder->may_save([&] { return may_save_in(name_holder(name), folder, name.folder); }) ? 0 : -1;
}
#else
int open_name_lock() { return -1; }
int try_name_lock(int, const std::string&, HolderLook*) { return -1; }
#endif

}  // namespace

intptr_t dova_os_lock_folder(const char* path_in_folder, unsigned timeout_ms, DovaOsResult* result) {
    *result = DovaOsResult{};
    const std::string folder = parent_folder(path_in_folder ? path_in_folder : "");
    auto* lock = new FolderLock;
    lock->folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    lock->name = open_name_lock();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool folder_held = lock->folder < 0, name_held = lock->name < 0;
    HolderLook folder_look, name_look;
    for (;;) {
        // A kind that the system or file system does not offer, or that only someone shown unable to save here
        // holds, is dropped; the write goes on under the other, or unlocked as before there were any.
        if (!folder_held) {
            const int taken = try_folder_flock(lock->folder, folder, &folder_look);
            folder_held = taken != 0;
            if (taken < 0) {
                close(lock->folder);
                lock->folder = -1;
            }
        }
        if (folder_held && !name_held) {
            const int taken = try_name_lock(lock->name, folder, &name_look);
            name_held = taken != 0;
            if (taken < 0) {
                close(lock->name);
                lock->name = -1;
            }
        }
        if (folder_held && name_held) {
            if (lock->folder >= 0 || lock->name >= 0) return reinterpret_cast<intptr_t>(lock);
            release(lock);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline || dova_os_time_left_ms() < DOVA_SAVE_TIME_MS) {
            release(lock);
            *result = dova_os_failure(EBUSY, "another program kept saving in this folder");
            return -1;
        }
        usleep(2000);  // a holder keeps it for one write and sync: a few milliseconds
    }
}

void dova_os_unlock_folder(intptr_t lock) {
    if (lock != -1) release(reinterpret_cast<FolderLock*>(lock));
}

bool dova_os_path_is_verbatim(const char*) { return false; }

std::filesystem::path dova_os_path(const char* utf8) { return std::filesystem::path(utf8 ? utf8 : ""); }

std::string dova_os_path_text(const std::filesystem::path& path) { return path.string(); }

DovaOsResult dova_os_sha256(const void* data, size_t length, uint8_t digest[32]) {
    unsigned int digest_length = 0;
    if (EVP_Digest(data, length, digest, &digest_length, EVP_sha256(), nullptr) == 1 && digest_length == 32)
        return DovaOsResult{};
    std::memset(digest, 0, 32);
    return dova_os_failure(EIO, "OpenSSL's SHA-256 failed");
}

DovaOsResult dova_os_reopen_stdout(const char* path) {
    // Opened as every output is, so a FIFO without a reader fails here instead of stopping start-up.
    DovaOsResult result;
    FILE* file = dova_os_fopen(path, "w", &result);
    std::fflush(stdout);
    if (!file) return result;
    if (dup2(fileno(file), STDOUT_FILENO) < 0) result = last_error();
    std::fclose(file);
    return result;
}

DovaOsResult dova_os_stderr_to_stdout() {
    return dup2(STDOUT_FILENO, STDERR_FILENO) < 0 ? last_error() : DovaOsResult{};
}

DovaOsResult dova_os_binary_standard_streams() { return DovaOsResult{}; }

DovaOsResult dova_os_set_env_default(const char* name, const char* value) {
    return setenv(name, value, 0) == 0 ? DovaOsResult{} : last_error();
}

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

DovaOsResult dova_os_catch_quit_requests() {
    static const DovaOsResult caught = catch_quit_signals();
    return caught;
}

uint64_t dova_os_time_left_ms() { return UINT64_MAX; }

DovaOsResult dova_os_ignore_broken_pipes() {
    // A write to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
    return signal(SIGPIPE, SIG_IGN) == SIG_ERR ? last_error() : DovaOsResult{};
}

DovaReadableFile dova_open_regular_file(const char* path) {
    DovaReadableFile opened;
    if (!path || !path[0]) {
        opened.result = dova_os_errno_result(ENOENT);
        return opened;
    }
    // Non-blocking: opening a FIFO returns at once instead of waiting for a writer.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        opened.result = dova_os_errno_result(error);
        // A path through something that is not a folder names nothing either. A link that leads nowhere is not
        // "nothing stored": its target may be on a folder that is not there right now.
        struct stat link;
        if (error == ENOENT && lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
            opened.outcome = DOVA_OPEN_DANGLING_LINK;
            opened.result.text = "a link to a missing file";
        } else {
            opened.outcome = (error == ENOENT || error == ENOTDIR) ? DOVA_OPEN_MISSING : DOVA_OPEN_FAILED;
        }
        return opened;
    }
    // Reads of a regular file never block; the flag goes so the stream behaves as one fopen made.
    DovaOsResult blocking = make_blocking(fd);
    if (!blocking.ok()) {
        close(fd);
        opened.outcome = DOVA_OPEN_FAILED;
        opened.result = std::move(blocking);
        return opened;
    }
    return dova_os_finish_regular_open(fd);
}

DovaOpenOutcome dova_resolve_replace_target(const char* path, std::string* resolved, DovaOsResult* result) {
    *result = DovaOsResult{};
    std::string current = path ? path : "";
    // As many links as the system follows in a path.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) {
            *resolved = current;
            if (errno == ENOENT) return DOVA_OPEN_MISSING;
            *result = last_error();
            return DOVA_OPEN_FAILED;
        }
        if (S_ISREG(info.st_mode)) {
            *resolved = current;
            return DOVA_OPEN_OK;
        }
        if (!S_ISLNK(info.st_mode)) {
            *resolved = current;
            *result = dova_os_failure(EINVAL, "not a regular file");
            return DOVA_OPEN_NOT_REGULAR;
        }
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(current.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            *result = dova_os_errno_result(length < 0 ? errno : ENAMETOOLONG);
            *resolved = current;
            return DOVA_OPEN_FAILED;
        }
        link.resize(static_cast<size_t>(length));
        // A relative link is relative to the folder that holds it.
        current = link[0] == '/' ? link : parent_folder(current) + "/" + link;
    }
    *resolved = current;
    *result = dova_os_errno_result(ELOOP);
    return DOVA_OPEN_FAILED;
}
