// The standard streams on POSIX systems. Bytes pass through unchanged already. A reader of the output that goes
// away (a pipe into a pager that was closed) must not end the run with the battery RAM unsaved.
#include <cstdio>

#include "host_platform.h"
#include "os/streams.h"

void gb_host_prepare_standard_streams() {
    const DovaOsResult ignored = dova_os_ignore_broken_pipes();
    if (!ignored.ok())
        std::fprintf(stderr, "[HOST] Cannot ignore broken pipes (a closed reader ends the run): %s\n",
                     ignored.text.c_str());
}
