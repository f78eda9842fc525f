// SHA-256 from the system's cryptography (OpenSSL on POSIX systems, CNG on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/result.h"

// The SHA-256 digest of a byte range; all zero, and the failure, when the system cannot compute it.
DovaOsResult dova_os_sha256(const void* data, size_t length, uint8_t digest[32]);
