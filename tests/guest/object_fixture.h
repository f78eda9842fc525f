// Fixtures for the tests of the object management routines: the slot arrays' addresses, a call that records the
// registers at chosen instruction starts while it steps, and small handler routines in WRAM.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/gb_core.h"
#include "guest_machine.h"

namespace guest_test::objects {

inline uint16_t at(uint16_t base, int slot, int width = 1) { return static_cast<uint16_t>(base + width * slot); }

// One visit of an instruction start.
struct Visit {
    uint16_t pc;
    uint8_t c;
    uint16_t hl;
    uint8_t bank;  // mapped at 4000-7FFF
};

// Calls `address` like GuestMachine::call_stepped and records a Visit whenever pc is one of `points` (bank-0 or
// WRAM addresses). False when it did not return within max_cycles.
inline bool call_tracing(GuestMachine& m, uint16_t address, std::initializer_list<uint16_t> points,
                         std::vector<Visit>* visits, uint64_t max_cycles = 5'000'000) {
    GBContext* ctx = m.ctx();
    ctx->sp = static_cast<uint16_t>(ctx->sp - 2);
    gb_write16(ctx, ctx->sp, kReturnAddress);
    ctx->pc = address;
    const uint64_t start = ctx->total_cycles;
    while (ctx->total_cycles - start < max_cycles) {
        if (ctx->pc == kReturnAddress) return true;
        for (uint16_t p : points) {
            if (ctx->pc == p) {
                visits->push_back({p, ctx->c, m.hl(), static_cast<uint8_t>(gb_resolve_rom_bank(ctx, 0x4000))});
            }
        }
        m.step();
    }
    return false;
}

inline std::vector<uint8_t> slots_at(const std::vector<Visit>& visits, uint16_t pc) {
    std::vector<uint8_t> out;
    for (const Visit& v : visits)
        if (v.pc == pc) out.push_back(v.c);
    return out;
}

// Handlers in WRAM (the update calls them with bank 5 mapped, through JP (HL)):
//   kLogHandler appends C to the log at CD00 (count at CDFF);
//   kSetHandler sets obj_state of the slot in CEFF to the value in CEFE, gives it the log handler, then logs.
constexpr uint16_t kLogHandler = 0xCE00, kSetHandler = 0xCE10, kSetSlot = 0xCEFF, kSetValue = 0xCEFE,
                   kLog = 0xCD00, kLogCount = 0xCDFF;

inline void install_handlers(GuestMachine& m) {
    m.poke(kLogHandler, {0x21, 0xFF, 0xCD, 0x7E, 0x34, 0xC6, 0x00, 0x6F, 0x71, 0xC9});
    m.poke(kSetHandler, {0xFA, 0xFF, 0xCE,        // ld a,(CEFF)
                         0x5F, 0x16, 0x00,        // ld e,a / ld d,0
                         0x21, 0x60, 0xD1, 0x19,  // ld hl,obj_state / add hl,de
                         0xFA, 0xFE, 0xCE, 0x77,  // ld a,(CEFE) / ld (hl),a
                         0x21, 0x5A, 0xD3, 0x19, 0x19,  // ld hl,obj_handler / add hl,de x2
                         0x36, 0x00, 0x23, 0x36, 0xCE,  // the log handler
                         0xC3, 0x00, 0xCE});            // jp CE00
    m.poke(kLogCount, 0);
}

inline std::vector<uint8_t> handler_log(GuestMachine& m) {
    std::vector<uint8_t> out;
    for (int i = 0; i < m.peek(kLogCount); ++i) out.push_back(m.peek(static_cast<uint16_t>(kLog + i)));
    return out;
}

inline void set_handler(GuestMachine& m, int slot, uint16_t handler) {
    m.poke(at(guest::obj_handler, slot, 2), {static_cast<uint8_t>(handler), static_cast<uint8_t>(handler >> 8)});
}

}  // namespace guest_test::objects
