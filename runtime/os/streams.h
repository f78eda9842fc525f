// The standard streams: where standard output and standard error go.
#pragma once

#include <cstdio>

#include "os/result.h"

// Reopens standard output on `path` (created or truncated, binary), flushing what was written before.
DovaOsResult dova_os_reopen_stdout(const char* path);
// Makes standard error a duplicate of standard output (binary), so their lines interleave in the order they
// were written.
DovaOsResult dova_os_stderr_to_stdout();
// Puts both standard streams in binary mode, so that the program's bytes reach a console, pipe or file as they
// are (LF line ends); nothing to do on POSIX systems.
DovaOsResult dova_os_binary_standard_streams();
// Sends standard output to the null device and returns a stream on where it went before (binary, buffered), for a
// program whose own output must not mix with what the libraries print there; null when either step fails.
FILE* dova_os_divert_stdout(DovaOsResult* result = nullptr);
// A write to a pipe or socket whose reader has gone fails (and is reported where it matters) instead of ending
// the process; nothing to do on Windows, where no such signal exists.
DovaOsResult dova_os_ignore_broken_pipes();
