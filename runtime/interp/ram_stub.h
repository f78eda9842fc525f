// The RAM stub's instructions, one template over the opcode: dova_run_ram_stub (stubs.cpp) and the interpreter's
// decode of code in RAM both instantiate it, so the one description serves both and each caller pays for the
// opcode it has in hand only.
#pragma once

#include <cstdint>

#include "core/gb_core.h"
#include "cpu/cpu_primitives.h"
#include "interp/stubs.h"

namespace dova_ram_stub {

// Arithmetic is done in int and cut to 16 bits, so addresses wrap: FFFF + 1 gives 0000. b is
// signed because a backward relative jump can pass a negative distance.
inline uint16_t add16(uint16_t a, int b) { return static_cast<uint16_t>(a + b); }

// Code bytes in RAM read as the bus reads them (directly while no OAM DMA runs: the same bytes, no side effect).
inline uint16_t code_read16(GBContext* ctx, uint16_t address) {
    // Low byte first: bytes 50 01 give 0150. The high byte's address wraps as well, so callers
    // that must not run past FFFF check pc beforehand.
    const uint8_t low = dova_code_read8(ctx, address);
    return static_cast<uint16_t>(low | (dova_code_read8(ctx, add16(address, 1)) << 8));
}

inline void tick_set_pc_tick(GBContext* ctx, uint32_t lead, uint16_t pc) {
    // `lead` counts the cycles before the instruction's last one, while dova_timed_jump takes the
    // total: a lead of 15 becomes 16. The sum has to fit in 8 bits.
    dova_timed_jump(ctx, pc, static_cast<uint8_t>(lead + 1));
}

// The instruction of opcode OP at pc, where dova_ram_stub_applies; false, with nothing read beyond the opcode and
// nothing changed or ticked, for an opcode the stub leaves to the interpreter.
template <uint8_t OP>
inline bool run(GBContext* ctx, uint16_t pc) {
    // Bits 5-3 select the register in the INC, DEC and LD r,n groups: 3D gives 7, which is A.
    // Index 6 means (HL), a memory operand, so the branches that use kReg exclude it.
    constexpr unsigned kReg = (OP >> 3) & 7;
    // Only bits 4-3 count, so 20 gives 0 (NZ) and D8 gives 3 (C). Unconditional opcodes also yield
    // a code here, which has no meaning for them.
    constexpr uint8_t kCondition = (OP >> 3) & 3;
    if constexpr (OP == 0x00) {
        ctx->pc = add16(pc, 1);
        dova_fast_tick(ctx, 4);
        return true;
    } else if constexpr (((OP & 0xC7) == 0x04 || (OP & 0xC7) == 0x05) && kReg != 6) {
        uint8_t& r = gb_reg8<kReg>(ctx);
        // Bit 0 tells the two groups apart: 04 + 8r is INC, 05 + 8r is DEC.
        r = (OP & 1) ? gb_dec8(ctx, r) : gb_inc8(ctx, r);
        ctx->pc = add16(pc, 1);
        dova_fast_tick(ctx, 4);
        return true;
    } else if constexpr ((OP & 0xC7) == 0x06 && kReg != 6) {
        gb_reg8<kReg>(ctx) = dova_code_read8(ctx, add16(pc, 1));
        ctx->pc = add16(pc, 2);
        dova_fast_tick(ctx, 8);
        return true;
    } else if constexpr (OP == 0x18 || OP == 0x20 || OP == 0x28 || OP == 0x30 || OP == 0x38) {
        int8_t e = static_cast<int8_t>(dova_code_read8(ctx, add16(pc, 1)));
        // JR (18) needs its own test, since its bits 4-3 would otherwise read as condition C.
        bool taken = OP == 0x18 || dova_condition_true(ctx, kCondition);
        // The distance counts from the following instruction: at C010 with operand FD (-3) the
        // target is C00F.
        ctx->pc = taken ? add16(pc, 2 + e) : add16(pc, 2);
        dova_fast_tick(ctx, taken ? 12 : 8);
        return true;
    } else if constexpr (OP == 0x22 || OP == 0x32) {
        dova_timed_hl_write_auto(ctx, ctx->a, OP == 0x22 ? +1 : -1);
        ctx->pc = add16(pc, 1);
        return true;
    } else if constexpr (OP == 0x2A || OP == 0x3A) {
        ctx->a = dova_timed_hl_read_auto(ctx, OP == 0x2A ? +1 : -1);
        ctx->pc = add16(pc, 1);
        return true;
    } else if constexpr (OP == 0x40) {
        ctx->pc = add16(pc, 1);
        dova_fast_tick(ctx, 4);
        // LD B,B changes no register, so it can serve as a breakpoint. The stop is set after pc
        // and the 4 cycles are accounted for, so the instruction is complete when the run halts.
        if (dova_test_breakpoint_enabled == 1) ctx->stopped = 1;
        return true;
    } else if constexpr (OP == 0x77) {
        dova_stub_final_write8(ctx, gb_get_hl(ctx), ctx->a, 8);
        ctx->pc = add16(pc, 1);
        return true;
    } else if constexpr (OP == 0x7E) {
        ctx->a = dova_stub_final_read8(ctx, gb_get_hl(ctx), 8);
        ctx->pc = add16(pc, 1);
        return true;
    } else if constexpr (OP == 0xAF) {
        // XOR A gives 0 whatever A held, so the result and all four flags are constants.
        ctx->a = 0;
        ctx->f_z = 1;
        ctx->f_n = 0;
        ctx->f_h = 0;
        ctx->f_c = 0;
        ctx->pc = add16(pc, 1);
        dova_fast_tick(ctx, 4);
        return true;
    } else if constexpr (OP == 0xC0 || OP == 0xC8 || OP == 0xD0 || OP == 0xD8) {
        if (dova_condition_true(ctx, kCondition)) {
            dova_timed_ret_cc(ctx);
        } else {
            // An untaken RET cc takes 7 + 1 = 8 cycles and reads nothing from the stack.
            tick_set_pc_tick(ctx, 7, add16(pc, 1));
        }
        return true;
    } else if constexpr (OP == 0xC2 || OP == 0xCA || OP == 0xD2 || OP == 0xDA) {
        // The operand occupies pc + 1 and pc + 2. From FFFE the second byte would wrap to 0000, so
        // the stub declines before reading it.
        if (pc > 0xFFFD) return false;
        uint16_t nn = code_read16(ctx, add16(pc, 1));
        if (dova_condition_true(ctx, kCondition)) {
            dova_timed_jump(ctx, nn, 16);
        } else {
            dova_timed_jump(ctx, add16(pc, 3), 12);
        }
        return true;
    } else if constexpr (OP == 0xC3) {
        tick_set_pc_tick(ctx, 15, code_read16(ctx, add16(pc, 1)));
        return true;
    } else if constexpr (OP == 0xC4 || OP == 0xCC || OP == 0xD4 || OP == 0xDC || OP == 0xCD) {
        // One lower than the limit for JP, because the return address pc + 3 must not wrap either:
        // FFFC still gives FFFF, FFFD would give 0000.
        if (pc > 0xFFFC) return false;
        uint16_t nn = code_read16(ctx, add16(pc, 1));
        // CD has to be tested by itself: its bits 4-3 are 01, which would make it depend on Z.
        if (OP == 0xCD || dova_condition_true(ctx, kCondition)) {
            dova_timed_call(ctx, nn, add16(pc, 3));
        } else {
            tick_set_pc_tick(ctx, 11, add16(pc, 3));
        }
        return true;
    } else if constexpr (OP == 0xC9) {
        dova_timed_ret(ctx);
        return true;
    } else if constexpr (OP == 0xD9) {
        dova_timed_reti(ctx);
        return true;
    } else if constexpr (OP == 0xE0) {
        // The operand is fetched before the store, which can have effects of its own: n = 46
        // writes FF46 and starts an OAM DMA.
        uint8_t n = dova_code_read8(ctx, add16(pc, 1));
        dova_stub_final_write8(ctx, static_cast<uint16_t>(0xFF00 | n), ctx->a, 12);
        ctx->pc = add16(pc, 2);
        return true;
    } else if constexpr (OP == 0xE2) {
        dova_stub_final_write8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), ctx->a, 8);
        ctx->pc = add16(pc, 1);
        return true;
    } else if constexpr (OP == 0xE6 || OP == 0xEE || OP == 0xF6 || OP == 0xFE) {
        uint8_t n = dova_code_read8(ctx, add16(pc, 1));
        if constexpr (OP == 0xE6) gb_and8(ctx, n);
        else if constexpr (OP == 0xEE) gb_xor8(ctx, n);
        else if constexpr (OP == 0xF6) gb_or8(ctx, n);
        else gb_cp8(ctx, n);
        ctx->pc = add16(pc, 2);
        dova_fast_tick(ctx, 8);
        return true;
    } else if constexpr (OP == 0xE8) {
        ctx->pc = add16(pc, 2);
        // The helper gets the operand's address, not its value, and pc is already past the
        // two-byte instruction when it runs.
        dova_timed_add_sp(ctx, add16(pc, 1));
        return true;
    } else if constexpr (OP == 0xF8) {
        ctx->pc = add16(pc, 2);
        dova_timed_ld_hl_sp_n(ctx, add16(pc, 1));
        return true;
    } else if constexpr (OP == 0xE9) {
        // The target is the value of HL itself; no memory is read, hence only 3 + 1 = 4 cycles.
        tick_set_pc_tick(ctx, 3, gb_get_hl(ctx));
        return true;
    } else if constexpr (OP == 0xEA) {
        if (pc > 0xFFFD) return false;
        uint16_t nn = code_read16(ctx, add16(pc, 1));
        dova_stub_final_write8(ctx, nn, ctx->a, 16);
        ctx->pc = add16(pc, 3);
        return true;
    } else if constexpr (OP == 0xF0) {
        uint8_t n = dova_code_read8(ctx, add16(pc, 1));
        // The register is sampled after 11 of the 12 cycles, which matters for those that change
        // with time, such as LY at FF44.
        ctx->a = dova_stub_final_read8(ctx, static_cast<uint16_t>(0xFF00 | n), 12);
        ctx->pc = add16(pc, 2);
        return true;
    } else if constexpr (OP == 0xF2) {
        ctx->a = dova_stub_final_read8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), 8);
        ctx->pc = add16(pc, 1);
        return true;
    } else if constexpr (OP == 0xFA) {
        if (pc > 0xFFFD) return false;
        uint16_t nn = code_read16(ctx, add16(pc, 1));
        ctx->a = dova_stub_final_read8(ctx, nn, 16);
        ctx->pc = add16(pc, 3);
        return true;
    } else {
        // Everything else is the interpreter's.
        (void)ctx;
        (void)pc;
        // The caller then decodes the same opcode itself. INC (HL), DEC (HL) and LD (HL),n also
        // end here, through the kReg != 6 tests.
        return false;
    }
}

}  // namespace dova_ram_stub
