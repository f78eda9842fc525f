// The operating system's services on Windows. Paths arrive as UTF-8 text and reach the system through its wide
// (UTF-16) calls, so a name outside the ANSI code page opens as it does elsewhere; files are opened in binary mode.
#include "os/os.h"
#include "state/regular_file.h"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <random>

namespace {

std::wstring wide(const char* utf8) {
    if (!utf8 || !*utf8) return std::wstring();
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), count);
    text.resize(static_cast<size_t>(count - 1));
    return text;
}

std::string narrow(const wchar_t* text, size_t length) {
    if (length == 0) return std::string();
    const int count = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (count <= 0) return std::string();
    std::string out(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), count, nullptr, nullptr);
    return out;
}

// The mode with 'b' added where it is missing: the C library's text mode would turn LF into CRLF on writes and
// end reads at the first 1Ah byte.
std::wstring binary_mode(const char* mode) {
    std::wstring text = wide(mode);
    if (text.find(L'b') == std::wstring::npos) text += L'b';
    return text;
}

std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? narrow(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

FILE* stream_for(int fd, const char* mode, int* error) {
    FILE* file = _fdopen(fd, mode);
    if (!file) {
        if (error) *error = errno;
        _close(fd);
    }
    return file;
}

// The errno value nearest to a system error code, for the callers that look at it.
int error_number(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EBUSY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_NAME: return EINVAL;
        default: return EACCES;
    }
}

// A short text for the causes the C library's texts do not name.
const char* fixed_reason(DWORD code) {
    switch (code) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "in use by another program";
        case ERROR_FILE_NOT_FOUND: return "not found";
        case ERROR_PATH_NOT_FOUND: return "folder not found";
        case ERROR_INVALID_NAME: return "not a valid name";
        default: return nullptr;
    }
}

// Windows has no symbolic links in the POSIX sense that a plain open follows unasked into another folder, except
// reparse points: a name that is one is refused, as the POSIX build refuses a link.
bool is_reparse_point(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::atomic<int>* g_quit_flag = nullptr;
bool g_quit_handler_installed = false;

BOOL WINAPI on_console_event(DWORD event) {
    // This handler runs on a thread of its own: the flag is an atomic the main thread reads.
    if (g_quit_flag) g_quit_flag->store(1, std::memory_order_relaxed);
    switch (event) {
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends as soon as this handler returns: wait here while the main thread shuts down and
            // saves; its exit ends this thread (the system gives up after a few seconds in any case).
            Sleep(INFINITE);
            return TRUE;
        default: return TRUE;  // Ctrl+C and Ctrl+Break: the run loop ends on the flag
    }
}

}  // namespace

FILE* dova_os_fopen(const char* path, const char* mode) {
    const std::wstring name = wide(path);
    if (name.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(name.c_str(), binary_mode(mode).c_str());
}

DovaReadableFile dova_open_regular_file(const char* path) {
    DovaReadableFile opened;
    const std::wstring name = wide(path);
    if (name.empty()) {
        opened.error = ENOENT;
        return opened;
    }
    // The type first: a device or pipe name is never opened.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                             code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH;
        opened.outcome = missing ? DOVA_OPEN_MISSING : DOVA_OPEN_FAILED;
        opened.error = missing ? ENOENT : error_number(code);
        if (!missing) opened.reason = fixed_reason(code);
        return opened;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        opened.outcome = DOVA_OPEN_NOT_REGULAR;
        return opened;
    }
    const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        // The C library files most system errors under EACCES; the system's own code says what happened.
        const DWORD code = static_cast<DWORD>(_doserrno);
        opened.error = code ? error_number(code) : errno;
        opened.reason = fixed_reason(code);
        opened.outcome = DOVA_OPEN_FAILED;
        return opened;
    }
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0) {
        opened.error = errno;
        opened.outcome = DOVA_OPEN_FAILED;
        _close(fd);
        return opened;
    }
    if (!(info.st_mode & _S_IFREG)) {
        opened.outcome = DOVA_OPEN_NOT_REGULAR;
        if (info.st_mode & _S_IFCHR) opened.reason = "a device name";
        _close(fd);
        return opened;
    }
    opened.file = _fdopen(fd, "rb");
    if (!opened.file) {
        opened.error = errno;
        opened.outcome = DOVA_OPEN_FAILED;
        _close(fd);
        return opened;
    }
    opened.size = static_cast<uint64_t>(info.st_size);
    opened.outcome = DOVA_OPEN_OK;
    return opened;
}

FILE* dova_os_create_file_nofollow(const char* path) {
    const std::wstring name = wide(path);
    if (name.empty() || is_reparse_point(name)) return nullptr;
    const int fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    return stream_for(fd, "wb", nullptr);
}

FILE* dova_os_create_new_file(const char* path, int* error) {
    const std::wstring name = wide(path);
    if (name.empty()) {
        *error = ENOENT;
        return nullptr;
    }
    // _O_EXCL fails on any existing entry, a reparse point included, so nothing under the name is followed.
    const int fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    FILE* file = stream_for(fd, "wb", error);
    if (!file) _wunlink(name.c_str());
    return file;
}

FILE* dova_os_create_unique_file(const std::string& prefix, std::string* path, int* error) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::mt19937 pick(entropy() ^ static_cast<unsigned>(GetCurrentProcessId()) ^ GetTickCount());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
        FILE* file = dova_os_create_new_file(name.c_str(), error);
        if (file) {
            *path = name;
            return file;
        }
        if (*error != EEXIST) return nullptr;
    }
    return nullptr;
}

int dova_os_remove_file(const char* path) {
    const std::wstring name = wide(path);
    if (name.empty()) return ENOENT;
    if (_wunlink(name.c_str()) == 0) return 0;
    const int error = errno;
    // A folder under the name reads as "access denied" here; report it as POSIX does.
    if (error == EACCES) {
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
    }
    return error;
}

bool dova_os_sync_file(FILE* file, int* error) {
    if (_commit(_fileno(file)) == 0) return true;
    *error = errno;
    return false;
}

bool dova_os_replace_file(const char* source, const char* target, std::string* reason) {
    // The wide form of MoveFileExA, so that a target in a folder outside the ANSI code page is replaced too.
    const std::wstring from = wide(source);
    const std::wstring to = wide(target);
    // A backup or sync tool, or a virus scanner, may hold the target open for a moment: try again for about two
    // seconds before giving up.
    DWORD code = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        code = GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION && code != ERROR_ACCESS_DENIED) break;
        Sleep(100);
    }
    // A target that another program holds open fails the replace as "access denied": the target, opened as the
    // replace opens it, tells whether that is the cause.
    if (code == ERROR_ACCESS_DENIED) {
        const HANDLE handle = CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) code = ERROR_SHARING_VIOLATION;
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    *reason = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? "in use by another program"
                                                                                : system_error_text(code);
    return false;
}

bool dova_os_path_is_verbatim(const char* utf8) { return utf8 && std::strncmp(utf8, "\\\\?\\", 4) == 0; }

std::filesystem::path dova_os_path(const char* utf8) { return std::filesystem::path(wide(utf8)); }

std::string dova_os_path_text(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    return narrow(text.data(), text.size());
}

void dova_os_sha256(const void* data, size_t length, uint8_t digest[32]) {
    std::memset(digest, 0, 32);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes at most 4 GiB at a time.
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (ok && length > 0) {
        const ULONG piece = static_cast<ULONG>(length > 0x80000000u ? 0x80000000u : length);
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<UCHAR*>(bytes), piece, 0));
        bytes += piece;
        length -= piece;
    }
    uint8_t result[32];
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, result, sizeof result, 0));
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (ok) std::memcpy(digest, result, sizeof result);
}

FILE* dova_os_divert_stdout() {
    std::fflush(stdout);
    const int copy = _dup(_fileno(stdout));
    if (copy < 0) return nullptr;
    FILE* out = _fdopen(copy, "wb");
    if (!out) {
        _close(copy);
        return nullptr;
    }
    if (!std::freopen("NUL", "w", stdout)) {
        std::fclose(out);
        return nullptr;
    }
    return out;
}

void dova_os_set_env_default(const char* name, const char* value) {
    // SDL reads the process environment, the C library its own copy: both are set.
    const std::wstring key = wide(name);
    if (GetEnvironmentVariableW(key.c_str(), nullptr, 0) != 0 || _wgetenv(key.c_str())) return;
    const std::wstring text = wide(value);
    SetEnvironmentVariableW(key.c_str(), text.c_str());
    _wputenv_s(key.c_str(), text.c_str());
}

bool dova_os_get_env(const char* name, std::string* value) {
    const wchar_t* text = _wgetenv(wide(name).c_str());
    if (!text) return false;
    *value = narrow(text, std::wcslen(text));
    return true;
}

void dova_os_remove_failed_output(const char* path) {
    const std::wstring name = wide(path);
    const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return;
    _wunlink(name.c_str());
}

void dova_os_catch_quit_requests(std::atomic<int>* flag, bool) {
    // SDL turns Ctrl+C into a quit event only, and nothing sees the console window being closed: the console's
    // own events are taken here in either case.
    g_quit_flag = flag;
    if (!g_quit_handler_installed) g_quit_handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

void dova_os_release_quit_requests() {
    if (g_quit_handler_installed) SetConsoleCtrlHandler(on_console_event, FALSE);
    g_quit_handler_installed = false;
    g_quit_flag = nullptr;
}

void dova_os_ignore_broken_pipes() {}

DovaOpenOutcome dova_resolve_replace_target(const char* path, std::string* resolved, int* error) {
    *error = 0;
    *resolved = path ? path : "";
    const std::wstring name = wide(path);
    if (name.empty()) {
        *error = ENOENT;
        return DOVA_OPEN_FAILED;
    }
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return DOVA_OPEN_MISSING;
        *error = EACCES;
        return DOVA_OPEN_FAILED;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return DOVA_OPEN_NOT_REGULAR;
    // Opened without access, only to ask what stands there; a link is followed to the file it leads to.
    const HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const bool dangling =
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
        *error = dangling ? ENOENT : EACCES;
        return DOVA_OPEN_FAILED;
    }
    DovaOpenOutcome outcome = GetFileType(handle) == FILE_TYPE_DISK ? DOVA_OPEN_OK : DOVA_OPEN_NOT_REGULAR;
    BY_HANDLE_FILE_INFORMATION info;
    if (outcome == DOVA_OPEN_OK && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        outcome = DOVA_OPEN_NOT_REGULAR;
    if (outcome == DOVA_OPEN_OK && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::wstring final_path(32768, L'\0');
        const DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(), 32768, FILE_NAME_NORMALIZED);
        if (length > 0 && length < 32768) *resolved = narrow(final_path.data(), length);
    }
    CloseHandle(handle);
    return outcome;
}
