// Machine-state JSON dump: a readable snapshot of registers, counters, clock, HRAM, WRAM banks 0 and 1, the start
// of external RAM and the bookkeeping groups, written at the end of a run for automated comparison.
#pragma once

#include "gb_types.h"
#include "os/result.h"

// False (no message) for a missing context or path, a file that cannot be opened, or a failed write (the partial
// file is removed then); *result, when given, says why the file could not be written.
bool gb_context_write_state_json(GBContext* ctx, const char* path, DovaOsResult* result = nullptr);
