// What the platforms' implementations share.
#include "state/regular_file.h"

#include <cerrno>
#include <cstring>

const char* dova_open_failure_text(const DovaReadableFile& opened) {
    if (opened.reason) return opened.reason;
    if (opened.outcome == DOVA_OPEN_NOT_REGULAR) return "not a regular file";
    if (opened.outcome == DOVA_OPEN_DANGLING_LINK) return "a link to a missing file";
    return std::strerror(opened.error ? opened.error : EIO);
}
