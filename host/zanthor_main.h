// The host program: command line, start-up, run loops and shut-down. `main` only forwards to zanthor_main, so test
// programs and the program built with another translation link the same code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb_types.h"

// The whole program; returns the process exit status.
int zanthor_main(int argc, char** argv);

// The save id of the runs that follow. The game's own program sets "zanthor"; any other program (the one without
// a translation, the test programs) leaves it null, and saves are then named after the cartridge title, so two
// cartridges never share files.
void zanthor_set_save_id(const char* save_id);

// Loads the ROM into the context and resets it to the state the boot ROM leaves. False when the context could not
// keep a copy of the ROM (the caller ends start-up then).
bool zanthor_init(GBContext* ctx, const uint8_t* rom, size_t size);
