// The process environment, as UTF-8 text.
#pragma once

#include <string>

#include "os/result.h"

// An environment variable's value (on Windows read through the wide call, so a path in it stays whole); false
// when it is not set.
bool dova_os_get_env(const char* name, std::string* value);
// Sets an environment variable for this process unless it is set already.
DovaOsResult dova_os_set_env_default(const char* name, const char* value);
