// Sound register writes of guest code, seen instruction by instruction: what each instruction is about to store
// into FF10-FF3F (the sound registers and wave RAM), decoded from the instruction and the registers before it
// runs, so that both execution forms are watched the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "guest_machine.h"

namespace guest_test {

struct SoundWrite {
    uint16_t reg;
    uint8_t value;
    bool operator==(const SoundWrite&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SoundWrite& w);

// The sound register write the instruction at pc makes, if it makes one.
std::optional<SoundWrite> pending_sound_write(GuestMachine& m);

// One step of the machine (an instruction or an interrupt entry), noting the instruction's sound write.
void step_logging(GuestMachine& m, std::vector<SoundWrite>* writes);

// Calls the routine at `address` one instruction at a time and appends its sound register writes, in order.
// False when it did not return within `max_cycles`.
bool call_logging(GuestMachine& m, uint16_t address, std::vector<SoundWrite>* writes,
                  uint64_t max_cycles = 4'000'000);

}  // namespace guest_test
