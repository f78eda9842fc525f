// What a scenario saw of guest memory at a given instruction start, for tests that check bytes a later step
// changes again.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "guest_machine.h"

namespace guest_test {

// The bytes at `addresses` as they were at the first instruction start at `pc` (bank as in watch).
class Snapshot {
public:
    Snapshot(GuestMachine& m, uint16_t pc, int bank, std::initializer_list<uint16_t> addresses) {
        for (uint16_t a : addresses) watches_.push_back(&m.watch(pc, bank, a));
    }
    // -1 when `pc` was not reached.
    int operator[](uint16_t address) const {
        for (const GuestMachine::Watch* w : watches_)
            if (w->probe == address) return w->values.empty() ? -1 : int{w->values.front()};
        ADD_FAILURE() << "no snapshot of " << address;
        return -1;
    }
    bool reached() const { return watches_.front()->hits > 0; }
    uint64_t first_cycle() const { return watches_.front()->first_cycle; }

private:
    std::vector<const GuestMachine::Watch*> watches_;
};

}  // namespace guest_test
