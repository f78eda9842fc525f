// The object routines and the object table's access helpers for the tests of the merged block's object side
// (the table's addresses are the guest's own names, guest_symbols.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "guest_machine.h"

namespace guest_test::objects {

// Routines.
inline constexpr uint16_t kComposer = 0x18FF, kRelease = 0x21CE, kStartScripts = 0x21E6, kCreateAny = 0x2338,
                          kCreate = 0x233E, kCreateShot = 0x2344, kCreateCaptured = 0x234A, kLoadDescriptor = 0x23AF,
                          kRestartScriptB = 0x241F, kCommonCommand = 0x2447, kCreateChild = 0x2708,
                          kCopyPosition = 0x2755, kPointerLoad = 0x2784, kCommandA = 0x278D, kCommandB = 0x286F,
                          kScriptStep = 0x29B7, kMotionStep = 0x2B26, kSpawnScan = 0x3329;

// Per-slot arrays: base + slot for bytes, + 2 x slot for words, + 3 x slot for positions.
inline uint16_t word_at(uint16_t base, int slot) { return static_cast<uint16_t>(base + 2 * slot); }
inline uint16_t record_at(uint16_t base, int slot) { return static_cast<uint16_t>(base + 3 * slot); }

inline void poke16(GuestMachine& m, uint16_t address, uint16_t value) {
    m.poke(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}
// A 24-bit position record: fraction, then the 16-bit pixel coordinate.
inline void poke_position(GuestMachine& m, uint16_t base, int slot, uint8_t fraction, uint16_t pixel) {
    m.poke(record_at(base, slot), {fraction, static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8)});
}
inline uint16_t pixel_at(const GuestMachine& m, uint16_t base, int slot) {
    return m.peek16(static_cast<uint16_t>(record_at(base, slot) + 1));
}

}  // namespace guest_test::objects
