// The guest code interpreter. The execution stubs for code in RAM are in interp/stubs.h, the dispatch fallback
// and the interpreter's statistics in interp/fallback.h.
#pragma once

#include <cstdint>

#include "cpu/cpu_primitives.h"
#include "cpu/sm83_isa.h"
#include "gb_types.h"

// ---- Interpreter ----

// T-cycles per unprefixed opcode (conditional transfers counted as not taken; HALT, STOP, CB and the unused
// opcodes 4), and per CB-prefixed byte (the whole instruction: 8, 16 for (HL), 12 for BIT n,(HL)): the cycle
// columns of the instruction-set description.
inline constexpr const uint8_t (&OPCODE_CYCLES)[256] = sm83::kOpcodeCycles.values;
inline constexpr const uint8_t (&CB_OPCODE_CYCLES)[256] = sm83::kCbOpcodeCycles.values;

// Runs one session from pc until a taken control transfer, RETI, HALT, STOP or a yield (one instruction while
// `single_step` is set). On return `pc` holds the next guest address.
void gb_interpret(GBContext* ctx, uint16_t pc);
// gb_interpret for the dispatcher's fallbacks, inside one gb_dispatch run: nothing outside the machine has
// changed its state since the last tick, so that tick's fast-tick room still holds; `bank` is the ROM bank the
// dispatcher resolved for pc.
void dova_interpret_dispatched(GBContext* ctx, uint16_t pc, uint16_t bank);
// The access in the last machine cycle of the current instruction: ticks *remaining - 1, accesses through the
// bus, ticks 1, and sets *remaining to 0.
inline uint8_t interpreter_final_read8(GBContext* ctx, uint16_t address, uint8_t* remaining) {
    const uint32_t cycles = *remaining;
    *remaining = 0;
    return dova_final_read8(ctx, address, cycles);
}
inline void interpreter_final_write8(GBContext* ctx, uint16_t address, uint8_t value, uint8_t* remaining) {
    const uint32_t cycles = *remaining;
    *remaining = 0;
    dova_final_write8(ctx, address, value, cycles);
}
// The 16-bit immediate of JP and CALL at pc, each byte in its own machine cycle (12 cycles, opcode included).
uint16_t interpreter_read_imm16_timed(GBContext* ctx);
// Stores a CB result by register index: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL) through the bus, 7 A. Untimed.
void set_reg8(GBContext* ctx, uint8_t index, uint8_t value);
