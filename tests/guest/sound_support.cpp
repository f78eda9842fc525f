/*
 * Predicts a guest instruction's store into FF10-FF3F by decoding the opcode at pc before it
 * executes. call_logging sets up a guest call and steps it until the pushed return address is
 * reached; step_logging asks pending_sound_write for the coming store and then advances the
 * machine. That order matters, because the step changes the pc and registers the decoding reads.
 */
#include "sound_support.h"

#include <cstdio>

#include "core/gb_core.h"
#include "io_registers.h"

namespace guest_test {

std::ostream& operator<<(std::ostream& os, const SoundWrite& w) {
    char text[24];
    std::snprintf(text, sizeof text, "%04X=%02X", w.reg, w.value);
    return os << text;
}

namespace {

// The index is the register number in the low three opcode bits. The stores that use it pass 0-5,
// since 6 encodes (HL) rather than a register.
uint8_t reg8(const GBContext* c, int index) {
    switch (index) {
        case 0: return c->b;
        case 1: return c->c;
        case 2: return c->d;
        case 3: return c->e;
        case 4: return c->h;
        case 5: return c->l;
        default: return c->a;
    }
}

}  // namespace

std::optional<SoundWrite> pending_sound_write(GuestMachine& m) {
    const GBContext* c = m.ctx();
    const uint16_t pc = c->pc;
    const uint8_t op = m.peek(pc);
    uint16_t address = 0;
    // A is the source unless a case below replaces it.
    uint8_t value = c->a;
    switch (op) {
        case 0xE0: address = static_cast<uint16_t>(0xFF00 | m.peek(static_cast<uint16_t>(pc + 1))); break;
        case 0xE2: address = static_cast<uint16_t>(0xFF00 | c->c); break;
        case 0xEA: address = m.peek16(static_cast<uint16_t>(pc + 1)); break;
        case 0x02: address = m.bc(); break;
        case 0x12: address = m.de(); break;
        // 22 and 32 move HL after the store, so HL as it stands now is the address.
        case 0x22: case 0x32: case 0x77: address = m.hl(); break;
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75:
            address = m.hl();
            value = reg8(c, op & 7);
            break;
        case 0x36:
            address = m.hl();
            value = m.peek(static_cast<uint16_t>(pc + 1));
            break;
        case 0xCB: {
            const uint8_t sub = m.peek(static_cast<uint16_t>(pc + 1));
            // Only RES (80-BF) and SET (C0-FF) on (HL) get past this line.
            if ((sub & 7) != 6 || (sub & 0xC0) == 0x40 || (sub & 0xC0) == 0) return std::nullopt;
            address = m.hl();
            if (address < 0xFF10 || address > 0xFF3F) return std::nullopt;
            // Bits 3-5 give the bit number: CB FE has 7 there, so the mask is 80 and an old value
            // of 70 becomes F0.
            const uint8_t bit = static_cast<uint8_t>(1u << ((sub >> 3) & 7));
            const uint8_t old = m.read_io(address);  // what the sound unit reads back
            value = (sub & 0xC0) == 0xC0 ? static_cast<uint8_t>(old | bit) : static_cast<uint8_t>(old & ~bit);
            break;
        }
        default: return std::nullopt;
    }
    if (address < 0xFF10 || address > 0xFF3F) return std::nullopt;
    return SoundWrite{address, value};
}

void step_logging(GuestMachine& m, std::vector<SoundWrite>* writes) {
    const GBContext* c = m.ctx();
    // A step that enters an interrupt or stays halted runs no instruction at pc.
    const bool interrupt = (c->ime && (c->io[GB_IO_IF] & c->io[GB_IO_IE] & 0x1F)) || c->halted;
    if (!interrupt) {
        if (auto w = pending_sound_write(m)) writes->push_back(*w);
    }
    m.step();
}

bool call_logging(GuestMachine& m, uint16_t address, std::vector<SoundWrite>* writes, uint64_t max_cycles) {
    GBContext* c = m.ctx();
    // Does by hand what CALL does: the routine's own RET pops kReturnAddress into pc, which ends
    // the loop below.
    c->sp = static_cast<uint16_t>(c->sp - 2);
    gb_write16(c, c->sp, kReturnAddress);
    c->pc = address;
    const uint64_t start = c->total_cycles;
    while (c->total_cycles - start < max_cycles) {
        // Tested before stepping, so nothing at the return address is run or logged. A routine
        // that returns on the very step that uses up the budget counts as not returned.
        if (c->pc == kReturnAddress) return true;
        step_logging(m, writes);
    }
    return false;
}

}  // namespace guest_test
