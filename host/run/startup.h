// Pieces of the start-up that tests exercise on their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/options.h"
#include "gb_types.h"

// Reopens standard output on `path` ("w") and makes standard error a duplicate of it, both unbuffered. Prints its
// own failure line and returns false when either step fails.
bool gb_host_redirect_output(const char* path);

// Reads the whole file into a heap buffer (free with std::free). Prints the failure line and returns null when the
// path is not a readable regular file, is empty, cannot be allocated or reads short. The size is 64-bit, so a file
// above 4 GiB is never mistaken for a small one.
uint8_t* gb_host_read_rom(const char* path, size_t* size);

// The configuration record for a ROM image and the options (model choice included). False after printing the
// model error line.
bool gb_host_build_config(const GBHostOptions& options, const uint8_t* rom, size_t size, GBConfig* config);
