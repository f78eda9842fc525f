// A small object world for the tests of bank 5's passes and handlers: slots placed on screen with their
// definition records in WRAM, and watches on the home-bank routines the passes call.
#pragma once

#include <cstdint>
#include <vector>

#include "guest_machine.h"
#include "object_table.h"

namespace guest_test::world {

using namespace guest_test::objects;

inline constexpr uint16_t kRecords = 0xCC00;     // slot N's definition record at kRecords + 16 x N
inline constexpr uint16_t kDescriptor = 0xCD00;  // a follow-up descriptor

struct Record {
    uint8_t half_x = 4, half_y = 2, damage = 1, countdown = 1, flags = 0, score = 0;
};

inline void set_record(GuestMachine& m, int slot, const Record& r) {
    const auto at = static_cast<uint16_t>(kRecords + 16 * slot);
    m.poke(at, {0x00, r.half_x, r.half_y, r.damage, r.countdown, r.flags, r.score,
                static_cast<uint8_t>(kDescriptor), static_cast<uint8_t>(kDescriptor >> 8)});
    poke16(m, word_at(guest::obj_def_ptr, slot), at);
}

// An active slot on screen at (x, y) with its record.
inline void place(GuestMachine& m, int slot, uint8_t x, uint8_t y, const Record& r = {}) {
    m.poke(static_cast<uint16_t>(guest::obj_state + slot), 1);
    m.poke(static_cast<uint16_t>(guest::obj_x + slot), x);
    m.poke(static_cast<uint16_t>(guest::obj_y + slot), y);
    m.poke(static_cast<uint16_t>(guest::obj_flags_a + slot), 0);
    m.poke(static_cast<uint16_t>(guest::obj_flags_b + slot), 0x80);
    m.poke(static_cast<uint16_t>(guest::obj_flags_c + slot), 0);
    m.poke(static_cast<uint16_t>(guest::obj_countdown + slot), r.countdown);
    set_record(m, slot, r);
}

// Bank 5 mapped, the actor (slot 0) at (x, y), the follow-up descriptor in WRAM.
inline void prepare(GuestMachine& m, uint8_t x = 0x20, uint8_t y = 0x30) {
    m.map_bank(5);
    m.poke(kDescriptor, {0x00, 0x40, 0x08, 0x40, 0x10, 0xCD, 0x21});  // scripts 4000h/4008h, record CD10
    m.poke(guest::obj_state, 1);
    m.poke(guest::obj_x, x);
    m.poke(guest::obj_y, y);
    m.poke(guest::obj_flags_b, 0x80);
    m.poke(guest::actor_health, 6);
    m.poke(guest::actor_health_max, 6);
}

inline void set_handler(GuestMachine& m, int slot, uint16_t handler) { poke16(m, word_at(guest::obj_handler, slot),
                                                                              handler); }

inline GuestMachine::Watch& watch_calls(GuestMachine& m, uint16_t address) {
    GuestMachine::Watch& w = m.watch(address);
    w.keep_registers = true;
    return w;
}

inline std::vector<uint8_t> a_values(const GuestMachine::Watch& w) {
    std::vector<uint8_t> out;
    for (const auto& r : w.registers) out.push_back(r.a);
    return out;
}

}  // namespace guest_test::world
