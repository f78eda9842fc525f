// The host program: command line, start-up, run loops and shut-down. `main` only forwards to zanthor_main, so test
// programs and the program built with another translation link the same code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb_types.h"

// The whole program; returns the process exit status.
int zanthor_main(int argc, char** argv);

// Loads the ROM into the context and resets it to the state the boot ROM leaves. False when the context could not
// keep a copy of the ROM (the caller ends start-up then).
bool zanthor_init(GBContext* ctx, const uint8_t* rom, size_t size);
