// Failures that a disk, a removed stick or a network folder gives, for the process tests, loaded into the program
// with LD_PRELOAD. Each is asked for by an environment variable naming a part of the path it hits (or several,
// separated by '|'):
//   ZANTHOR_FAULT_FSYNC=TEXT    fsync of a file whose path holds TEXT fails with EIO
//   ZANTHOR_FAULT_CREATE=TEXT   creating a file whose path holds TEXT fails with EIO (a stage, "*.tmp-v1", is
//                               spared: the copies kept aside are what this one hits)
//   ZANTHOR_FAULT_RENAME=TEXT   renaming or linking a file whose path holds TEXT fails with EIO; with
//                               ZANTHOR_FAULT_RENAME_REMOVES set, the file is removed first (someone else took it)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// Whether the path holds the variable's text, or one of its texts separated by '|'.
static int hits(const char* variable, const char* path) {
    const char* text = getenv(variable);
    if (!text || !*text || !path) return 0;
    for (;;) {
        const char* end = strchr(text, '|');
        const size_t length = end ? (size_t)(end - text) : strlen(text);
        char part[PATH_MAX];
        if (length > 0 && length < sizeof part) {
            memcpy(part, text, length);
            part[length] = '\0';
            if (strstr(path, part)) return 1;
        }
        if (!end) return 0;
        text = end + 1;
    }
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

int fsync(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        if (hits("ZANTHOR_FAULT_FSYNC", path)) {
            errno = EIO;
            return -1;
        }
    }
    int (*real)(int) = (int (*)(int))next("fsync");
    return real(fd);
}

static int refuse_create(const char* path, int flags) {
    const size_t length = path ? strlen(path) : 0;
    const int stage = length >= 7 && strcmp(path + length - 7, ".tmp-v1") == 0;
    if ((flags & O_CREAT) && !stage && hits("ZANTHOR_FAULT_CREATE", path)) {
        errno = EIO;
        return 1;
    }
    return 0;
}

#define OPEN_WRAPPER(name)                                                  \
    int name(const char* path, int flags, ...) {                            \
        mode_t mode = 0;                                                    \
        if (flags & O_CREAT) {                                              \
            va_list arguments;                                              \
            va_start(arguments, flags);                                     \
            mode = (mode_t)va_arg(arguments, int);                          \
            va_end(arguments);                                              \
        }                                                                   \
        if (refuse_create(path, flags)) return -1;                          \
        int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))next(#name); \
        return real(path, flags, mode);                                     \
    }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

static int refuse_rename(const char* source) {
    if (!hits("ZANTHOR_FAULT_RENAME", source)) return 0;
    if (getenv("ZANTHOR_FAULT_RENAME_REMOVES")) unlink(source);
    errno = EIO;
    return 1;
}

int rename(const char* source, const char* target) {
    if (refuse_rename(source)) return -1;
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))next("rename");
    return real(source, target);
}

int renameat2(int source_folder, const char* source, int target_folder, const char* target, unsigned int flags) {
    if (refuse_rename(source)) return -1;
    int (*real)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))next("renameat2");
    return real(source_folder, source, target_folder, target, flags);
}

int link(const char* source, const char* target) {
    if (refuse_rename(source)) return -1;
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))next("link");
    return real(source, target);
}
