// What every call of the operating system layer reports: success, or the errno value nearest to the failure
// (callers test ENOENT, EEXIST, EISDIR) with the system's own text for it, which every failure message quotes.
// On Windows the text is the system's message for its own error code, which names more causes than errno does.
#pragma once

#include <string>

struct DovaOsResult {
    int code = 0;      // 0: success
    std::string text;  // the reason, for messages; empty on success
    bool ok() const { return code == 0; }
};

// {code, the C library's text for code}.
DovaOsResult dova_os_errno_result(int code);
// {code, text}: a cause the errno texts do not name.
DovaOsResult dova_os_failure(int code, const char* text);
