// SM83 instruction primitives shared by translated code, the execution stubs and the interpreter, so that all
// three change the machine identically and spend their cycles in identical splits.
//
// The ALU, CB, rotate and DAA functions take no machine time: the caller ticks the instruction. The timed
// functions tick the instruction's whole cost themselves (CPU cycles, 4 per machine cycle) through gb_tick,
// with each bus access placed in its own machine cycle; where the fast-tick room holds a whole instruction whose
// accesses nothing in the counting observes, its cycles count at once. None of them tests `stopped`; the caller's
// safepoint does. Flag bytes are always stored as exactly 0 or 1; any nonzero flag byte reads as set.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/gb_core.h"
#include "gb_types.h"

// ---- Register pair helpers (no machine time) ----

inline uint16_t gb_get_bc(const GBContext* ctx) { return static_cast<uint16_t>((ctx->b << 8) | ctx->c); }
inline uint16_t gb_get_de(const GBContext* ctx) { return static_cast<uint16_t>((ctx->d << 8) | ctx->e); }
inline uint16_t gb_get_hl(const GBContext* ctx) { return static_cast<uint16_t>((ctx->h << 8) | ctx->l); }
inline void gb_set_bc(GBContext* ctx, uint16_t value) {
    ctx->b = static_cast<uint8_t>(value >> 8);
    ctx->c = static_cast<uint8_t>(value);
}
inline void gb_set_de(GBContext* ctx, uint16_t value) {
    ctx->d = static_cast<uint8_t>(value >> 8);
    ctx->e = static_cast<uint8_t>(value);
}
inline void gb_set_hl(GBContext* ctx, uint16_t value) {
    ctx->h = static_cast<uint8_t>(value >> 8);
    ctx->l = static_cast<uint8_t>(value);
}
// The 8-bit register named by the low three bits of an LD, ALU or CB opcode (bits 5-3 for a destination): B, C, D,
// E, H, L, -, A; index 6 is the byte at HL, not a register.
template <unsigned R>
inline uint8_t& gb_reg8(GBContext* ctx) {
    static_assert(R < 8 && R != 6, "index 6 is the byte at HL");
    if constexpr (R == 0) return ctx->b;
    else if constexpr (R == 1) return ctx->c;
    else if constexpr (R == 2) return ctx->d;
    else if constexpr (R == 3) return ctx->e;
    else if constexpr (R == 4) return ctx->h;
    else if constexpr (R == 5) return ctx->l;
    else return ctx->a;
}
// POP AF: AF = value AND FFF0, the four flags from bits 7-4.
inline void gb_set_af(GBContext* ctx, uint16_t value) {
    ctx->a = static_cast<uint8_t>(value >> 8);
    ctx->f = static_cast<uint8_t>(value & 0xF0);
    ctx->f_z = (value >> 7) & 1;
    ctx->f_n = (value >> 6) & 1;
    ctx->f_h = (value >> 5) & 1;
    ctx->f_c = (value >> 4) & 1;
}

// ---- 8-bit ALU (A is the accumulator) ----
// Inline, so that the interpreter's decode and the translated blocks fold them into the instruction.

namespace dova_alu {

inline uint8_t carry(const GBContext* ctx) { return ctx->f_c ? 1 : 0; }

inline void set_flags(GBContext* ctx, bool z, bool n, bool h, bool c) {
    ctx->f_z = z;
    ctx->f_n = n;
    ctx->f_h = h;
    ctx->f_c = c;
}

// The CB rotates and shifts: N = 0, H = 0, Z from the result.
inline uint8_t shift_result(GBContext* ctx, uint8_t r, bool c) {
    set_flags(ctx, r == 0, false, false, c);
    return r;
}

}  // namespace dova_alu

inline void gb_add8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    unsigned sum = a + v;
    ctx->a = static_cast<uint8_t>(sum);
    dova_alu::set_flags(ctx, ctx->a == 0, false, (a & 0xF) + (v & 0xF) > 0xF, sum > 0xFF);
}

inline void gb_adc8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    unsigned c = dova_alu::carry(ctx);
    unsigned sum = a + v + c;
    ctx->a = static_cast<uint8_t>(sum);
    dova_alu::set_flags(ctx, ctx->a == 0, false, (a & 0xF) + (v & 0xF) + c > 0xF, sum > 0xFF);
}

inline void gb_sub8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    ctx->a = static_cast<uint8_t>(a - v);
    dova_alu::set_flags(ctx, ctx->a == 0, true, (v & 0xF) > (a & 0xF), v > a);
}

inline void gb_sbc8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    unsigned c = dova_alu::carry(ctx);
    ctx->a = static_cast<uint8_t>(a - v - c);
    dova_alu::set_flags(ctx, ctx->a == 0, true, (v & 0xF) + c > (a & 0xF), v + c > a);
}

inline void gb_and8(GBContext* ctx, uint8_t v) {
    ctx->a &= v;
    dova_alu::set_flags(ctx, ctx->a == 0, false, true, false);
}

inline void gb_or8(GBContext* ctx, uint8_t v) {
    ctx->a |= v;
    dova_alu::set_flags(ctx, ctx->a == 0, false, false, false);
}

inline void gb_xor8(GBContext* ctx, uint8_t v) {
    ctx->a ^= v;
    dova_alu::set_flags(ctx, ctx->a == 0, false, false, false);
}

// Flags of A - value; A unchanged.
inline void gb_cp8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    dova_alu::set_flags(ctx, a == v, true, (v & 0xF) > (a & 0xF), v > a);
}

// Return value + 1 / value - 1 and set Z, N, H (C unchanged); the caller stores the result.
inline uint8_t gb_inc8(GBContext* ctx, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v + 1);
    ctx->f_z = r == 0;
    ctx->f_n = 0;
    ctx->f_h = (v & 0xF) == 0xF;
    return r;
}

inline uint8_t gb_dec8(GBContext* ctx, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v - 1);
    ctx->f_z = r == 0;
    ctx->f_n = 1;
    ctx->f_h = (v & 0xF) == 0;
    return r;
}

// HL = HL + value; N = 0, H from bit 11, C from bit 15; Z unchanged.
inline void gb_add16(GBContext* ctx, uint16_t v) {
    uint32_t hl = gb_get_hl(ctx);
    uint32_t sum = hl + v;
    gb_set_hl(ctx, static_cast<uint16_t>(sum));
    ctx->f_n = 0;
    ctx->f_h = (hl & 0xFFF) + (v & 0xFFFu) > 0xFFF;
    ctx->f_c = sum > 0xFFFF;
}

// ---- CB-prefix operations: return the result, which the caller stores into the register or (HL) ----

inline uint8_t gb_rlc(GBContext* ctx, uint8_t v) {
    return dova_alu::shift_result(ctx, static_cast<uint8_t>((v << 1) | (v >> 7)), v & 0x80);
}

inline uint8_t gb_rrc(GBContext* ctx, uint8_t v) {
    return dova_alu::shift_result(ctx, static_cast<uint8_t>((v >> 1) | (v << 7)), v & 0x01);
}

inline uint8_t gb_rl(GBContext* ctx, uint8_t v) {
    return dova_alu::shift_result(ctx, static_cast<uint8_t>((v << 1) | dova_alu::carry(ctx)), v & 0x80);
}

inline uint8_t gb_rr(GBContext* ctx, uint8_t v) {
    return dova_alu::shift_result(ctx, static_cast<uint8_t>((v >> 1) | (dova_alu::carry(ctx) << 7)), v & 0x01);
}

inline uint8_t gb_sla(GBContext* ctx, uint8_t v) {
    return dova_alu::shift_result(ctx, static_cast<uint8_t>(v << 1), v & 0x80);
}

inline uint8_t gb_sra(GBContext* ctx, uint8_t v) {
    return dova_alu::shift_result(ctx, static_cast<uint8_t>((v >> 1) | (v & 0x80)), v & 0x01);
}

inline uint8_t gb_swap(GBContext* ctx, uint8_t v) {
    return dova_alu::shift_result(ctx, static_cast<uint8_t>((v << 4) | (v >> 4)), false);
}

inline uint8_t gb_srl(GBContext* ctx, uint8_t v) {
    return dova_alu::shift_result(ctx, static_cast<uint8_t>(v >> 1), v & 0x01);
}

// Z = bit `bit` of value is clear; N = 0; H = 1; C unchanged.
inline void gb_bit(GBContext* ctx, uint8_t bit, uint8_t v) {
    ctx->f_z = ((v >> (bit & 7)) & 1) == 0;
    ctx->f_n = 0;
    ctx->f_h = 1;
}

// ---- Accumulator rotates: unlike the CB forms they always clear Z; decimal adjust ----

inline void gb_rlca(GBContext* ctx) {
    uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>((a << 1) | (a >> 7));
    dova_alu::set_flags(ctx, false, false, false, a & 0x80);
}

inline void gb_rrca(GBContext* ctx) {
    uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>((a >> 1) | (a << 7));
    dova_alu::set_flags(ctx, false, false, false, a & 0x01);
}

inline void gb_rla(GBContext* ctx) {
    uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>((a << 1) | dova_alu::carry(ctx));
    dova_alu::set_flags(ctx, false, false, false, a & 0x80);
}

inline void gb_rra(GBContext* ctx) {
    uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>((a >> 1) | (dova_alu::carry(ctx) << 7));
    dova_alu::set_flags(ctx, false, false, false, a & 0x01);
}

inline void gb_daa(GBContext* ctx) {
    int x = ctx->a;
    if (ctx->f_n) {
        if (ctx->f_h) x = (x - 6) & 0xFF;
        if (ctx->f_c) x -= 0x60;
    } else {
        if ((x & 0x0F) >= 0x0A || ctx->f_h) x += 6;
        if (x >= 0xA0 || ctx->f_c) x += 0x60;
    }
    ctx->f_h = 0;
    // A negative result counts as bit 8 set; DAA never clears C.
    if (x < 0 || (x & 0x100)) ctx->f_c = 1;
    ctx->a = static_cast<uint8_t>(x);
    ctx->f_z = ctx->a == 0;
}

// ---- Timed memory access and 16-bit register arithmetic ----

// INC rr / DEC rr (8 cycles) on BC, DE, HL or SP, given by the address of its little-endian word in the context
// (&ctx->c, &ctx->e, &ctx->l or &ctx->sp, cast); the word is accessed bytewise, so any of those casts is safe.
// The _split forms tick every machine cycle apart; the inline ones count at once where the room holds the whole
// instruction and nothing between its ticks can be observed.
void dova_timed_inc16_split(GBContext* ctx, uint16_t* reg);
void dova_timed_dec16_split(GBContext* ctx, uint16_t* reg);
inline void dova_timed_inc16(GBContext* ctx, uint16_t* reg) {
    uint16_t value;
    std::memcpy(&value, reg, sizeof value);
    // The OAM corruption trigger looks only at FE00-FEFF.
    if ((value >> 8) == 0xFE || !dova_tick_room_holds(ctx, 8)) {
        dova_timed_inc16_split(ctx, reg);
        return;
    }
    value = static_cast<uint16_t>(value + 1);
    std::memcpy(reg, &value, sizeof value);
    dova_count_cycles(ctx, 8);
}
inline void dova_timed_dec16(GBContext* ctx, uint16_t* reg) {
    uint16_t value;
    std::memcpy(&value, reg, sizeof value);
    if ((value >> 8) == 0xFE || !dova_tick_room_holds(ctx, 8)) {
        dova_timed_dec16_split(ctx, reg);
        return;
    }
    value = static_cast<uint16_t>(value - 1);
    std::memcpy(reg, &value, sizeof value);
    dova_count_cycles(ctx, 8);
}

// Whether an instruction of `cycles` cycles whose only accesses are of work or high RAM cells (dova_ram_cell)
// can count its cycles at once: the room holds them and no OAM DMA may own the bus, so the bus would store and
// load those bytes with no side effect and no OAM corruption trigger would fire.
inline bool dova_quiet_room_holds(const GBContext* ctx, uint32_t cycles) {
    return dova_tick_room_holds(ctx, cycles) && !dova_oam_dma_may_own_bus(ctx);
}

// The access in the last machine cycle of an instruction of `cycles` cycles from here: cycles - 1, the access
// through the bus, one more. Where the room holds them all and the bus gives (or takes) the byte with no side
// effect, they count at once: nothing the counting moves can see the access. The _split forms tick apart.
uint8_t dova_final_read8_split(GBContext* ctx, uint16_t address, uint32_t cycles);
void dova_final_write8_split(GBContext* ctx, uint16_t address, uint8_t value, uint32_t cycles);
inline uint8_t dova_final_read8(GBContext* ctx, uint16_t address, uint32_t cycles) {
    if (const uint8_t* cell = dova_code_cell(ctx, address)) {
        if (dova_tick_room_holds(ctx, cycles)) {
            dova_count_cycles(ctx, cycles);
            return *cell;
        }
    }
    return dova_final_read8_split(ctx, address, cycles);
}
inline void dova_final_write8(GBContext* ctx, uint16_t address, uint8_t value, uint32_t cycles) {
    if (uint8_t* cell = dova_ram_store_cell(ctx, address)) {
        if (dova_quiet_room_holds(ctx, cycles)) {
            *cell = value;
            dova_count_cycles(ctx, cycles);
            return;
        }
    }
    dova_final_write8_split(ctx, address, value, cycles);
}

// LD A,(HL+) / LD A,(HL-) (8 cycles): delta +1 or -1; returns the byte read.
uint8_t dova_timed_hl_read_auto_split(GBContext* ctx, int8_t delta);
inline uint8_t dova_timed_hl_read_auto(GBContext* ctx, int8_t delta) {
    const uint16_t address = gb_get_hl(ctx);
    const uint8_t* cell = dova_ram_cell(ctx, address);
    if (!cell || !dova_quiet_room_holds(ctx, 8)) return dova_timed_hl_read_auto_split(ctx, delta);
    gb_set_hl(ctx, static_cast<uint16_t>(address + delta));
    dova_count_cycles(ctx, 8);
    return *cell;
}
// LD (HL+),A / LD (HL-),A (8 cycles).
void dova_timed_hl_write_auto_split(GBContext* ctx, uint8_t value, int8_t delta);
inline void dova_timed_hl_write_auto(GBContext* ctx, uint8_t value, int8_t delta) {
    const uint16_t address = gb_get_hl(ctx);
    uint8_t* cell = dova_ram_store_cell(ctx, address);
    if (!cell || !dova_quiet_room_holds(ctx, 8)) {
        dova_timed_hl_write_auto_split(ctx, value, delta);
        return;
    }
    *cell = value;
    gb_set_hl(ctx, static_cast<uint16_t>(address + delta));
    dova_count_cycles(ctx, 8);
}
// ADD SP,e (16 cycles) and LD HL,SP+e (12): the operand byte is read from guest memory at run time.
void dova_timed_add_sp(GBContext* ctx, uint16_t operand_address);
void dova_timed_ld_hl_sp_n(GBContext* ctx, uint16_t operand_address);

// ---- Stack ----

// Pushes value (high byte first) in lead + 8 cycles; with set_pc, pc = new_pc before the final cycle. Every
// access in its own machine cycle. True when a byte went to 0000-7FFF, the cartridge's registers: the bank mapped
// under the code that runs next may have changed.
bool dova_timed_stack_write16(GBContext* ctx, uint16_t value, uint8_t lead, bool set_pc, uint16_t new_pc);
// Pops a word in lead + 8 cycles; with set_pc, pc = the word before the final cycle.
uint16_t dova_timed_stack_read16(GBContext* ctx, uint8_t lead, bool set_pc);

// The stack write of an instruction of `cycles` cycles in all, when the fast-tick room holds them and both bytes
// go to RAM with no OAM DMA: nothing the counting moves sees the stores, so the cycles count at once. False
// (nothing done) otherwise.
inline bool dova_try_fast_stack_write16(GBContext* ctx, uint16_t value, uint32_t cycles) {
    if (!dova_quiet_room_holds(ctx, cycles)) return false;
    const uint32_t in_hram = static_cast<uint16_t>(ctx->sp - 2) - 0xFF80u;
    if (in_hram <= 0x7Cu) {  // both bytes in high RAM, where the stack usually is
        ctx->hram[in_hram] = static_cast<uint8_t>(value);
        ctx->hram[in_hram + 1] = static_cast<uint8_t>(value >> 8);
        ctx->sp = static_cast<uint16_t>(ctx->sp - 2);
        dova_count_cycles(ctx, cycles);
        return true;
    }
    uint8_t* high = dova_ram_store_cell(ctx, static_cast<uint16_t>(ctx->sp - 1));
    uint8_t* low = dova_ram_store_cell(ctx, static_cast<uint16_t>(ctx->sp - 2));
    if (!high || !low) return false;
    *high = static_cast<uint8_t>(value >> 8);
    *low = static_cast<uint8_t>(value);
    ctx->sp = static_cast<uint16_t>(ctx->sp - 2);
    dova_count_cycles(ctx, cycles);
    return true;
}
// The same for a stack read: the word popped into `value`.
inline bool dova_try_fast_stack_read16(GBContext* ctx, uint32_t cycles, uint16_t* value) {
    if (!dova_quiet_room_holds(ctx, cycles)) return false;
    const uint32_t in_hram = ctx->sp - 0xFF80u;
    if (in_hram <= 0x7Cu) {
        *value = static_cast<uint16_t>((ctx->hram[in_hram + 1] << 8) | ctx->hram[in_hram]);
        ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
        dova_count_cycles(ctx, cycles);
        return true;
    }
    const uint8_t* low = dova_ram_cell(ctx, ctx->sp);
    const uint8_t* high = dova_ram_cell(ctx, static_cast<uint16_t>(ctx->sp + 1));
    if (!low || !high) return false;
    *value = static_cast<uint16_t>((*high << 8) | *low);
    ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
    dova_count_cycles(ctx, cycles);
    return true;
}

// The stack writes below return what dova_timed_stack_write16 returns; the fast path writes only RAM.
// PUSH rr (16 cycles).
inline bool dova_timed_push16(GBContext* ctx, uint16_t value) {
    if (dova_try_fast_stack_write16(ctx, value, 16)) return false;
    return dova_timed_stack_write16(ctx, value, 8, false, 0);
}
// POP rr (12 cycles).
inline uint16_t dova_timed_pop16(GBContext* ctx) {
    uint16_t value;
    if (dova_try_fast_stack_read16(ctx, 12, &value)) return value;
    return dova_timed_stack_read16(ctx, 4, false);
}

// ---- Control transfer (each sets pc; the caller continues, transfers or returns to the dispatch loop) ----

// Ticks cycles - 1, pc = target, ticks 1.
void dova_timed_jump_split(GBContext* ctx, uint16_t target, uint8_t cycles);
// cycles 0: pc = target, nothing ticked; otherwise tick cycles - 1, pc = target, tick 1 (at once where the room
// holds them: the counting never looks at pc).
inline void dova_timed_jump(GBContext* ctx, uint16_t target, uint8_t cycles) {
    if (cycles != 0 && !dova_tick_room_holds(ctx, cycles)) {
        dova_timed_jump_split(ctx, target, cycles);
        return;
    }
    ctx->pc = target;
    if (cycles != 0) dova_count_cycles(ctx, cycles);
}
// CALL nn (24 cycles).
inline bool dova_timed_call(GBContext* ctx, uint16_t target, uint16_t return_address) {
    if (!dova_try_fast_stack_write16(ctx, return_address, 24))
        return dova_timed_stack_write16(ctx, return_address, 16, true, target);
    ctx->pc = target;
    return false;
}
// The last 12 cycles of CALL nn, for a caller that has ticked the opcode and the immediate itself.
inline bool dova_timed_call_after_imm16(GBContext* ctx, uint16_t target, uint16_t return_address) {
    if (!dova_try_fast_stack_write16(ctx, return_address, 12))
        return dova_timed_stack_write16(ctx, return_address, 4, true, target);
    ctx->pc = target;
    return false;
}
// RST (16 cycles); vector 00, 08, ... 38.
inline bool dova_timed_rst(GBContext* ctx, uint8_t vector, uint16_t return_address) {
    if (!dova_try_fast_stack_write16(ctx, return_address, 16))
        return dova_timed_stack_write16(ctx, return_address, 8, true, vector);
    ctx->pc = vector;
    return false;
}
// RET (16), RET cc taken (20; the caller tests the condition), RETI (16, ime = 1 at once and a yield when an
// enabled interrupt is pending).
void dova_timed_ret_split(GBContext* ctx, uint8_t lead);
inline void dova_timed_ret(GBContext* ctx) {
    uint16_t target;
    if (dova_try_fast_stack_read16(ctx, 16, &target)) ctx->pc = target;
    else dova_timed_ret_split(ctx, 4);
}
inline void dova_timed_ret_cc(GBContext* ctx) {
    uint16_t target;
    if (dova_try_fast_stack_read16(ctx, 20, &target)) ctx->pc = target;
    else dova_timed_ret_split(ctx, 8);
}
void dova_timed_reti(GBContext* ctx);
