// The operating system's services on Windows. Paths arrive as UTF-8 text and reach the system through its wide
// (UTF-16) calls, so a name outside the ANSI code page opens as it does elsewhere; files are opened in binary mode.
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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

// The errno value nearest to a system error code, for the callers that look at it.
int error_number(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EBUSY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_NAME: return EINVAL;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EACCES;
    }
}

// A short text for the causes the system's own texts say at length or not at all.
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

// A failed system call's result from its error code.
DovaOsResult system_result(DWORD code) {
    const char* fixed = fixed_reason(code);
    return DovaOsResult{error_number(code), fixed ? fixed : system_error_text(code)};
}

DovaOsResult last_system_result() { return system_result(GetLastError()); }

// A failed C library call's result: the C library files most system errors under EACCES, so the system's own
// code, where the call left one, gives the text.
DovaOsResult crt_result(int error) {
    const DWORD code = static_cast<DWORD>(_doserrno);
    if (code == 0) return dova_os_errno_result(error);
    DovaOsResult result = system_result(code);
    result.code = error ? error : result.code;
    return result;
}

void set(DovaOsResult* result, DovaOsResult value) {
    if (result) *result = std::move(value);
}

// Windows has no symbolic links in the POSIX sense that a plain open follows unasked into another folder, except
// reparse points: a name that is one is refused, as the POSIX build refuses a link.
bool is_reparse_point(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

DovaOsResult binary_mode_of(FILE* stream) {
    errno = 0;
    return _setmode(_fileno(stream), _O_BINARY) == -1 ? dova_os_errno_result(errno) : DovaOsResult{};
}

// A console program gets about five seconds from a close, log-off or shut-down before the system ends it (the
// wait only ends sooner); the save must be done or set aside by then.
constexpr ULONGLONG kCloseGraceMs = 5000;
std::atomic<ULONGLONG> g_end_at{0};  // GetTickCount64 when the system ends the process; 0: not announced

bool close_event(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Runs on a thread of its own, which the system starts for each event, inside the system's dispatch of the
// handlers: it holds the lock that SetConsoleCtrlHandler takes. The handler is installed once and the shut-down
// never calls that (only a state changes), so a close waiting here blocks nothing the main thread does.
BOOL WINAPI on_console_event(DWORD event) {
    if (!close_event(event)) {
        dova_os_note_quit_request(DOVA_QUIT_INTERRUPT);  // Ctrl+C, Ctrl+Break: the run loop ends on it
        return TRUE;
    }
    // The deadline before the request, so that the save that the request starts knows its time.
    ULONGLONG expected = 0;
    g_end_at.compare_exchange_strong(expected, GetTickCount64() + kCloseGraceMs);
    dova_os_note_quit_request(DOVA_QUIT_HANGUP);
    // The process ends as soon as a handler returns from a close, log-off or shut-down: this waits while the main
    // thread shuts down and saves, and that thread's exit ends this one (the system gives up in a few seconds
    // anyway).
    for (;;) Sleep(INFINITE);
}

DovaOsResult install_console_handler() {
    // A termination request has no console event.
    return SetConsoleCtrlHandler(on_console_event, TRUE) ? DovaOsResult{} : last_system_result();
}

}  // namespace

const char* const dova_null_device = "NUL";

void dova_fd_close(int fd) { _close(fd); }

FILE* dova_fd_stream(int fd, const char* mode) { return _fdopen(fd, mode); }

int dova_fd_create_exclusive(const char* path, bool, DovaOsResult* result) {
    const std::wstring name = wide(path);
    if (name.empty()) {
        set(result, dova_os_errno_result(ENOENT));
        return -1;
    }
    // _O_EXCL fails on any existing entry, a reparse point included, so nothing under the name is followed.
    _doserrno = 0;
    const int fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) set(result, crt_result(errno));
    return fd;
}

int dova_fd_copy_stdout(DovaOsResult* result) {
    const int fd = _dup(_fileno(stdout));
    if (fd < 0) set(result, dova_os_errno_result(errno));
    return fd;
}

bool dova_fd_kind(int fd, DovaFdKind* kind, DovaOsResult* result) {
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0) {
        set(result, dova_os_errno_result(errno));
        return false;
    }
    kind->regular = (info.st_mode & _S_IFREG) != 0;
    if (info.st_mode & _S_IFCHR) kind->not_regular_text = "a device name";
    kind->size = static_cast<uint64_t>(info.st_size);
    return true;
}

FILE* dova_os_fopen(const char* path, const char* mode, DovaOsResult* result) {
    const std::wstring name = wide(path);
    if (name.empty()) {
        errno = ENOENT;
        set(result, dova_os_errno_result(ENOENT));
        return nullptr;
    }
    _doserrno = 0;
    FILE* file = _wfopen(name.c_str(), binary_mode(mode).c_str());
    if (!file) set(result, crt_result(errno));
    return file;
}

DovaReadableFile dova_open_regular_file(const char* path) {
    DovaReadableFile opened;
    const std::wstring name = wide(path);
    if (name.empty()) {
        opened.result = dova_os_errno_result(ENOENT);
        return opened;
    }
    // The type first: a device or pipe name is never opened.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                             code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH;
        opened.outcome = missing ? DOVA_OPEN_MISSING : DOVA_OPEN_FAILED;
        opened.result = missing ? dova_os_errno_result(ENOENT) : system_result(code);
        return opened;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        opened.outcome = DOVA_OPEN_NOT_REGULAR;
        opened.result = dova_os_failure(EINVAL, "not a regular file");
        return opened;
    }
    _doserrno = 0;
    const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        opened.result = crt_result(errno);
        opened.outcome = DOVA_OPEN_FAILED;
        return opened;
    }
    return dova_os_finish_regular_open(fd);
}

FILE* dova_os_create_file_nofollow(const char* path, DovaOsResult* result) {
    const std::wstring name = wide(path);
    if (name.empty() || is_reparse_point(name)) {
        set(result, name.empty() ? dova_os_errno_result(ENOENT) : dova_os_failure(ELOOP, "a link or reparse point"));
        return nullptr;
    }
    _doserrno = 0;
    const int fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        set(result, crt_result(errno));
        return nullptr;
    }
    return dova_os_stream_for(fd, "wb", result);
}

DovaOsResult dova_os_remove_file(const char* path) {
    const std::wstring name = wide(path);
    if (name.empty()) return dova_os_errno_result(ENOENT);
    _doserrno = 0;
    if (_wunlink(name.c_str()) == 0) return DovaOsResult{};
    const int error = errno;
    // A folder under the name reads as "access denied" here; report it as POSIX does.
    if (error == EACCES) {
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return dova_os_errno_result(EISDIR);
    }
    return crt_result(error);
}

DovaOsResult dova_os_sync_file(FILE* file) {
    _doserrno = 0;
    return _commit(_fileno(file)) == 0 ? DovaOsResult{} : crt_result(errno);
}

DovaOsResult dova_os_replace_file(const char* source, const char* target) {
    // The wide form of MoveFileExA, so that a target in a folder outside the ANSI code page is replaced too.
    const std::wstring from = wide(source);
    const std::wstring to = wide(target);
    // A backup or sync tool, or a virus scanner, may hold the target open for a moment: try again for about two
    // seconds before giving up.
    DWORD code = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return DovaOsResult{};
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
    DovaOsResult result = system_result(code);
    // The full text where the short one says only where nothing was found.
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) result.text = system_error_text(code);
    return result;
}

DovaOsResult dova_os_move_file_new(const char* source, const char* target) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing entry.
    if (MoveFileExW(wide(source).c_str(), wide(target).c_str(), MOVEFILE_WRITE_THROUGH)) return DovaOsResult{};
    return last_system_result();
}

DovaOsResult dova_os_link_file(const char* existing, const char* name) {
    const std::wstring from = wide(existing);
    // No name of a file that another program holds without sharing its deletion can be removed while it is held:
    // the new name would outlive its use. Such a holder is waited for as a replacement waits for one (a backup tool
    // or a virus scanner holds a file for a moment); one that keeps the file fails the link.
    DWORD code = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const HANDLE probe = CreateFileW(from.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            code = 0;
            break;
        }
        code = GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) break;
        Sleep(100);
    }
    if (code != 0) return system_result(code);
    if (CreateHardLinkW(wide(name).c_str(), from.c_str(), nullptr)) return DovaOsResult{};
    return last_system_result();
}

void dova_os_take_mode_of(FILE*, const char*, bool) {}

bool dova_os_on_read_only_file_system(const char* path) {
    const std::wstring name = wide(path);
    std::wstring volume(32768, L'\0');
    if (name.empty() || !GetVolumePathNameW(name.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return false;
    DWORD flags = 0;
    return GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_READ_ONLY_VOLUME);
}

bool dova_os_write_protected(const char* path) {
    const std::wstring name = wide(path);
    const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if ((attributes & FILE_ATTRIBUTE_READONLY) || dova_os_on_read_only_file_system(path)) return true;
    // The file's rights may deny writing too; a program holding it open is no protection of the user's.
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

namespace {

// The folder that holds the path, named by what it is rather than how it is spelled: its volume's serial number and
// its file id, the same through a short (8.3) name, a junction, a subst or mapped drive and a UNC path. Empty when
// the folder cannot be opened or the system tells neither.
std::wstring folder_identity(const std::wstring& folder) {
    // Backup semantics open a folder; without FILE_FLAG_OPEN_REPARSE_POINT a junction leads to its target.
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    // The 128-bit id where the file system has one (ReFS ids do not fit 64 bits); else the 64-bit index, which
    // the 128-bit one extends on the file systems that have both, so both calls name a folder alike.
    uint32_t volume = 0;
    uint64_t id[2] = {0, 0};
    FILE_ID_INFO wide_id{};
    BY_HANDLE_FILE_INFORMATION info{};
    bool known = false;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &wide_id, sizeof wide_id)) {
        volume = static_cast<uint32_t>(wide_id.VolumeSerialNumber);
        std::memcpy(id, wide_id.FileId.Identifier, sizeof id);
        known = true;
    } else if (GetFileInformationByHandle(handle, &info)) {
        volume = info.dwVolumeSerialNumber;
        id[0] = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        known = true;
    }
    CloseHandle(handle);
    if (!known) return std::wstring();
    wchar_t text[64];
    std::swprintf(text, 64, L"%08lx-%016llx%016llx", static_cast<unsigned long>(volume),
                  static_cast<unsigned long long>(id[1]), static_cast<unsigned long long>(id[0]));
    return text;
}

// A folder whose attributes its user may not read (it may still write there) is named from its full path in one
// case and without the verbatim prefix, which meets the runs that spell it alike.
std::wstring folder_spelling(std::wstring folder) {
    std::wstring full(32768, L'\0');
    const DWORD length = GetFullPathNameW(folder.c_str(), 32768, full.data(), nullptr);
    if (length > 0 && length < 32768) folder.assign(full.data(), length);
    if (folder.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        folder = L"\\\\" + folder.substr(8);
    else if (folder.compare(0, 4, L"\\\\?\\") == 0)
        folder = folder.substr(4);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (!folder.empty()) CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
    for (const wchar_t unit : folder) {
        hash ^= static_cast<uint16_t>(unit == L'/' ? L'\\' : unit);
        hash *= 1099511628211ull;
    }
    wchar_t text[32];
    std::swprintf(text, 32, L"%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

intptr_t dova_os_lock_folder(const char* path_in_folder, unsigned timeout_ms, DovaOsResult* result) {
    *result = DovaOsResult{};
    // A named mutex stands for the folder, named from its identity, so that every spelling of it meets the same one.
    std::wstring folder = wide(path_in_folder);
    const size_t separator = folder.find_last_of(L"\\/");
    folder = separator == std::wstring::npos ? std::wstring(L".") : folder.substr(0, separator + 1);
    std::wstring name = folder_identity(folder);
    if (name.empty()) name = folder_spelling(folder);
    // Global: runs in other sessions of the machine (a second desktop) save there too.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\corvalis-saving-" + name).c_str());
    if (!mutex) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\corvalis-saving-" + name).c_str());
    if (!mutex) return -1;
    // In slices, so that a console closed meanwhile shortens the wait to what the system still gives the process.
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD slice = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50));
        // Abandoned: its holder ended without releasing it, and this thread owns it now.
        const DWORD waited = WaitForSingleObject(mutex, slice);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return reinterpret_cast<intptr_t>(mutex);
        if (waited != WAIT_TIMEOUT) break;
        if (GetTickCount64() >= deadline || dova_os_time_left_ms() < DOVA_SAVE_TIME_MS) {
            *result = dova_os_failure(EBUSY, "another program kept saving in this folder");
            break;
        }
    }
    CloseHandle(mutex);
    return -1;
}

void dova_os_unlock_folder(intptr_t lock) {
    if (lock == -1) return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(lock);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

bool dova_os_path_is_verbatim(const char* utf8) { return utf8 && std::strncmp(utf8, "\\\\?\\", 4) == 0; }

std::filesystem::path dova_os_path(const char* utf8) { return std::filesystem::path(wide(utf8)); }

std::string dova_os_path_text(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    return narrow(text.data(), text.size());
}

DovaOsResult dova_os_sha256(const void* data, size_t length, uint8_t digest[32]) {
    std::memset(digest, 0, 32);
    const DovaOsResult failed = dova_os_failure(EIO, "the system's SHA-256 (CNG) failed");
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return failed;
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
    if (!ok) return failed;
    std::memcpy(digest, result, sizeof result);
    return DovaOsResult{};
}

DovaOsResult dova_os_reopen_stdout(const char* path) {
    _doserrno = 0;
    if (!_wfreopen(dova_os_path(path).c_str(), L"w", stdout)) return crt_result(errno);
    return binary_mode_of(stdout);
}

DovaOsResult dova_os_stderr_to_stdout() {
    if (_dup2(_fileno(stdout), _fileno(stderr)) != 0) return dova_os_errno_result(errno);
    return binary_mode_of(stderr);
}

DovaOsResult dova_os_binary_standard_streams() {
    DovaOsResult out = binary_mode_of(stdout);
    DovaOsResult err = binary_mode_of(stderr);
    return out.ok() ? err : out;
}

DovaOsResult dova_os_set_env_default(const char* name, const char* value) {
    // SDL reads the process environment, the C library its own copy: both are set.
    const std::wstring key = wide(name);
    if (GetEnvironmentVariableW(key.c_str(), nullptr, 0) != 0 || _wgetenv(key.c_str())) return DovaOsResult{};
    const std::wstring text = wide(value);
    if (!SetEnvironmentVariableW(key.c_str(), text.c_str())) return last_system_result();
    const errno_t error = _wputenv_s(key.c_str(), text.c_str());
    return error == 0 ? DovaOsResult{} : dova_os_errno_result(error);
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

DovaOsResult dova_os_catch_quit_requests() {
    // Ctrl+C that the program's starter turned off (SetConsoleCtrlHandler(NULL, TRUE), inherited) never reaches a
    // handler: it stays off.
    static const DovaOsResult caught = install_console_handler();
    return caught;
}

uint64_t dova_os_time_left_ms() {
    const ULONGLONG end = g_end_at.load();
    if (end == 0) return UINT64_MAX;
    const ULONGLONG now = GetTickCount64();
    return now >= end ? 0 : end - now;
}

DovaOsResult dova_os_ignore_broken_pipes() { return DovaOsResult{}; }

DovaOpenOutcome dova_resolve_replace_target(const char* path, std::string* resolved, DovaOsResult* result) {
    *result = DovaOsResult{};
    *resolved = path ? path : "";
    const std::wstring name = wide(path);
    if (name.empty()) {
        *result = dova_os_errno_result(ENOENT);
        return DOVA_OPEN_FAILED;
    }
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return DOVA_OPEN_MISSING;
        *result = system_result(code);
        return DOVA_OPEN_FAILED;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *result = dova_os_failure(EINVAL, "not a regular file");
        return DOVA_OPEN_NOT_REGULAR;
    }
    // Opened without access, only to ask what stands there; a link is followed to the file it leads to.
    const HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const bool dangling =
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
        *result = dangling ? dova_os_failure(ENOENT, "a link to a missing file") : system_result(code);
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
    if (outcome == DOVA_OPEN_NOT_REGULAR) *result = dova_os_failure(EINVAL, "not a regular file");
    return outcome;
}
