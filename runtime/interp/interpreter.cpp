// The guest code interpreter: decodes and runs SM83 instructions one by one through the CPU primitives, with the
// same cycle splits as translated code. Opcodes and operands are read as the bus reads them (dova_code_read8: the
// mapped ROM byte directly when no OAM DMA and no data mod can change it).
#include "interp/interpreter.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/gb_core.h"
#include "cpu/cpu_primitives.h"
#include "debug/trace.h"
#include "dispatch/fast_paths.h"
#include "interp/fallback.h"
#include "interp/stubs.h"

// Where the fast-tick room holds the rest of the instruction and the byte is one the bus gives with no side effect,
// the cycles before and after the access count at once: nothing the counting moves can see the access.
uint8_t interpreter_final_read8(GBContext* ctx, uint16_t address, uint8_t* remaining) {
    const uint32_t cycles = *remaining;
    *remaining = 0;
    if (const uint8_t* cell = dova_code_cell(ctx, address)) {
        if (dova_tick_room_holds(ctx, cycles)) {
            dova_count_cycles(ctx, cycles);
            return *cell;
        }
    }
    dova_fast_tick(ctx, cycles - 1);
    uint8_t value = gb_read8(ctx, address);
    dova_fast_tick(ctx, 1);
    return value;
}

void interpreter_final_write8(GBContext* ctx, uint16_t address, uint8_t value, uint8_t* remaining) {
    const uint32_t cycles = *remaining;
    *remaining = 0;
    if (uint8_t* cell = dova_ram_store_cell(ctx, address)) {
        if (dova_quiet_room_holds(ctx, cycles)) {
            *cell = value;
            dova_count_cycles(ctx, cycles);
            return;
        }
    }
    dova_fast_tick(ctx, cycles - 1);
    gb_write8(ctx, address, value);
    dova_fast_tick(ctx, 1);
}

uint16_t interpreter_read_imm16_timed(GBContext* ctx) {
    const uint8_t* low_cell = dova_code_cell(ctx, ctx->pc);
    const uint8_t* high_cell = dova_code_cell(ctx, static_cast<uint16_t>(ctx->pc + 1));
    if (low_cell && high_cell && dova_tick_room_holds(ctx, 12)) {
        ctx->pc = static_cast<uint16_t>(ctx->pc + 2);
        dova_count_cycles(ctx, 12);
        return static_cast<uint16_t>((*high_cell << 8) | *low_cell);
    }
    dova_fast_tick(ctx, 7);
    uint8_t low = dova_code_read8(ctx, ctx->pc);
    ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
    dova_fast_tick(ctx, 1);
    dova_fast_tick(ctx, 3);
    uint8_t high = dova_code_read8(ctx, ctx->pc);
    ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
    dova_fast_tick(ctx, 1);
    return static_cast<uint16_t>((high << 8) | low);
}

void set_reg8(GBContext* ctx, uint8_t index, uint8_t value) {
    switch (index & 7) {
        case 0: ctx->b = value; break;
        case 1: ctx->c = value; break;
        case 2: ctx->d = value; break;
        case 3: ctx->e = value; break;
        case 4: ctx->h = value; break;
        case 5: ctx->l = value; break;
        case 6: gb_write8(ctx, gb_get_hl(ctx), value); break;
        default: ctx->a = value; break;
    }
}

namespace {

// Register operands by the low three bits of LD, ALU and CB opcodes (index 6, (HL), is handled by the callers).
inline uint8_t get_reg8(const GBContext* ctx, unsigned index) {
    switch (index & 7) {
        case 0: return ctx->b;
        case 1: return ctx->c;
        case 2: return ctx->d;
        case 3: return ctx->e;
        case 4: return ctx->h;
        case 5: return ctx->l;
        default: return ctx->a;
    }
}

// The 16-bit pairs by bits 5-4: BC, DE, HL, SP, as words inside the context (accessed bytewise by the primitives).
inline uint16_t* reg16_ptr(GBContext* ctx, unsigned index) {
    switch (index & 3) {
        case 0: return reinterpret_cast<uint16_t*>(&ctx->c);
        case 1: return reinterpret_cast<uint16_t*>(&ctx->e);
        case 2: return reinterpret_cast<uint16_t*>(&ctx->l);
        default: return &ctx->sp;
    }
}

inline uint16_t get_reg16(const GBContext* ctx, unsigned index) {
    switch (index & 3) {
        case 0: return gb_get_bc(ctx);
        case 1: return gb_get_de(ctx);
        case 2: return gb_get_hl(ctx);
        default: return ctx->sp;
    }
}

inline void set_reg16(GBContext* ctx, unsigned index, uint16_t value) {
    switch (index & 3) {
        case 0: gb_set_bc(ctx, value); break;
        case 1: gb_set_de(ctx, value); break;
        case 2: gb_set_hl(ctx, value); break;
        default: ctx->sp = value; break;
    }
}

inline void alu_op(GBContext* ctx, unsigned op, uint8_t value) {
    switch (op & 7) {
        case 0: gb_add8(ctx, value); break;
        case 1: gb_adc8(ctx, value); break;
        case 2: gb_sub8(ctx, value); break;
        case 3: gb_sbc8(ctx, value); break;
        case 4: gb_and8(ctx, value); break;
        case 5: gb_xor8(ctx, value); break;
        case 6: gb_or8(ctx, value); break;
        default: gb_cp8(ctx, value); break;
    }
}

inline uint8_t cb_shift(GBContext* ctx, unsigned op, uint8_t value) {
    switch (op & 7) {
        case 0: return gb_rlc(ctx, value);
        case 1: return gb_rrc(ctx, value);
        case 2: return gb_rl(ctx, value);
        case 3: return gb_rr(ctx, value);
        case 4: return gb_sla(ctx, value);
        case 5: return gb_sra(ctx, value);
        case 6: return gb_swap(ctx, value);
        default: return gb_srl(ctx, value);
    }
}

// RLC..SRL, RES and SET; BIT is handled apart because it stores nothing.
inline uint8_t cb_compute(GBContext* ctx, uint8_t cb, uint8_t value) {
    unsigned bit = (cb >> 3) & 7;
    if (cb < 0x40) return cb_shift(ctx, bit, value);
    if (cb < 0xC0) return static_cast<uint8_t>(value & ~(1u << bit));  // RES
    return static_cast<uint8_t>(value | (1u << bit));                    // SET
}

inline uint8_t fetch8(GBContext* ctx) {
    uint8_t value = dova_code_read8(ctx, ctx->pc);
    ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
    return value;
}

inline uint16_t fetch16(GBContext* ctx) {
    const uint8_t low = dova_code_read8(ctx, ctx->pc);
    const uint8_t high = dova_code_read8(ctx, static_cast<uint16_t>(ctx->pc + 1));
    ctx->pc = static_cast<uint16_t>(ctx->pc + 2);
    return static_cast<uint16_t>(low | (high << 8));
}

// The branch target line of the entry-point trace: bank 0 below 4000, else the mapped bank.
inline void trace_branch(GBContext* ctx, uint16_t target) {
    dova_log_trace(ctx, target < 0x4000 ? 0 : ctx->rom_bank, target);
}

void execute_cb(GBContext* ctx) {
    uint8_t cb = fetch8(ctx);
    uint8_t remaining = CB_OPCODE_CYCLES[cb];
    unsigned index = cb & 7;
    bool is_bit = cb >= 0x40 && cb < 0x80;
    if (index != 6) {
        uint8_t value = get_reg8(ctx, index);
        if (is_bit) {
            gb_bit(ctx, (cb >> 3) & 7, value);
        } else {
            set_reg8(ctx, static_cast<uint8_t>(index), cb_compute(ctx, cb, value));
        }
        dova_fast_tick(ctx, remaining);
        return;
    }
    uint16_t hl = gb_get_hl(ctx);
    if (is_bit) {
        dova_fast_tick(ctx, static_cast<uint32_t>(remaining - 1));
        uint8_t value = gb_read8(ctx, hl);
        dova_fast_tick(ctx, 1);
        gb_bit(ctx, (cb >> 3) & 7, value);
        dova_fast_tick(ctx, 0);
        return;
    }
    // Read-modify-write: the write follows the read's closing cycle at once, then the last machine cycle.
    dova_fast_tick(ctx, static_cast<uint32_t>(remaining - 5));
    uint8_t value = gb_read8(ctx, hl);
    dova_fast_tick(ctx, 1);
    gb_write8(ctx, hl, cb_compute(ctx, cb, value));
    dova_fast_tick(ctx, 4);
    dova_fast_tick(ctx, 0);
}

// Runs the instruction of opcode `op`, fetched from opcode_address; pc holds the address of the byte after it (or
// the opcode's own under the HALT bug). Returns true when the instruction ends the session.
bool execute_instruction(GBContext* ctx, uint8_t op, uint16_t opcode_address) {
    uint8_t remaining = OPCODE_CYCLES[op];

    switch (op) {
        // ---- 8-bit loads ----
        case 0x00: break;
        case 0x40:
            // LD B,B doubles as the test breakpoint.
            dova_fast_tick(ctx, remaining);
            if (dova_test_breakpoint_enabled == 1) {
                ctx->stopped = 1;
                return true;
            }
            return false;
        case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
            set_reg8(ctx, static_cast<uint8_t>((op >> 3) & 7), fetch8(ctx));
            break;
        case 0x46: case 0x4E: case 0x56: case 0x5E: case 0x66: case 0x6E: case 0x7E:
            set_reg8(ctx, static_cast<uint8_t>((op >> 3) & 7), interpreter_final_read8(ctx, gb_get_hl(ctx), &remaining));
            break;
        case 0x0A: ctx->a = interpreter_final_read8(ctx, gb_get_bc(ctx), &remaining); break;
        case 0x1A: ctx->a = interpreter_final_read8(ctx, gb_get_de(ctx), &remaining); break;
        case 0xF2: ctx->a = interpreter_final_read8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), &remaining); break;
        case 0xF0: {
            uint8_t n = fetch8(ctx);
            ctx->a = interpreter_final_read8(ctx, static_cast<uint16_t>(0xFF00 | n), &remaining);
            break;
        }
        case 0xFA: {
            uint16_t nn = fetch16(ctx);
            ctx->a = interpreter_final_read8(ctx, nn, &remaining);
            break;
        }
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x77:
            interpreter_final_write8(ctx, gb_get_hl(ctx), get_reg8(ctx, op & 7), &remaining);
            break;
        case 0x02: interpreter_final_write8(ctx, gb_get_bc(ctx), ctx->a, &remaining); break;
        case 0x12: interpreter_final_write8(ctx, gb_get_de(ctx), ctx->a, &remaining); break;
        case 0xE2: interpreter_final_write8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), ctx->a, &remaining); break;
        case 0x36: {
            uint8_t n = fetch8(ctx);
            interpreter_final_write8(ctx, gb_get_hl(ctx), n, &remaining);
            break;
        }
        case 0xE0: {
            uint8_t n = fetch8(ctx);
            interpreter_final_write8(ctx, static_cast<uint16_t>(0xFF00 | n), ctx->a, &remaining);
            break;
        }
        case 0xEA: {
            uint16_t nn = fetch16(ctx);
            interpreter_final_write8(ctx, nn, ctx->a, &remaining);
            break;
        }
        case 0x22: dova_timed_hl_write_auto(ctx, ctx->a, +1); remaining = 0; break;
        case 0x32: dova_timed_hl_write_auto(ctx, ctx->a, -1); remaining = 0; break;
        case 0x2A: ctx->a = dova_timed_hl_read_auto(ctx, +1); remaining = 0; break;
        case 0x3A: ctx->a = dova_timed_hl_read_auto(ctx, -1); remaining = 0; break;

        // ---- 16-bit loads and stack ----
        case 0x01: case 0x11: case 0x21: case 0x31: set_reg16(ctx, op >> 4, fetch16(ctx)); break;
        case 0x08: {
            // Both bytes are written before any of the instruction's cycles pass.
            uint16_t nn = fetch16(ctx);
            gb_write16(ctx, nn, ctx->sp);
            break;
        }
        case 0xF9: ctx->sp = gb_get_hl(ctx); break;
        case 0xE8: {
            uint16_t operand = ctx->pc;
            ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
            dova_timed_add_sp(ctx, operand);
            remaining = 0;
            break;
        }
        case 0xF8: {
            uint16_t operand = ctx->pc;
            ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
            dova_timed_ld_hl_sp_n(ctx, operand);
            remaining = 0;
            break;
        }
        case 0xC5: case 0xD5: case 0xE5:
            dova_timed_push16(ctx, get_reg16(ctx, (op >> 4) & 3));
            remaining = 0;
            break;
        case 0xF5:
            gb_pack_flags(ctx);
            dova_timed_push16(ctx, static_cast<uint16_t>((ctx->a << 8) | (ctx->f & 0xF0)));
            remaining = 0;
            break;
        case 0xC1: case 0xD1: case 0xE1:
            set_reg16(ctx, (op >> 4) & 3, dova_timed_pop16(ctx));
            remaining = 0;
            break;
        case 0xF1:
            gb_set_af(ctx, dova_timed_pop16(ctx));
            remaining = 0;
            break;

        // ---- 8-bit arithmetic ----
        case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C: {
            unsigned r = (op >> 3) & 7;
            set_reg8(ctx, static_cast<uint8_t>(r), gb_inc8(ctx, get_reg8(ctx, r)));
            break;
        }
        case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {
            unsigned r = (op >> 3) & 7;
            set_reg8(ctx, static_cast<uint8_t>(r), gb_dec8(ctx, get_reg8(ctx, r)));
            break;
        }
        case 0x34: case 0x35: {
            uint16_t hl = gb_get_hl(ctx);
            dova_fast_tick(ctx, static_cast<uint32_t>(remaining - 5));
            uint8_t value = gb_read8(ctx, hl);
            dova_fast_tick(ctx, 1);
            gb_write8(ctx, hl, op == 0x34 ? gb_inc8(ctx, value) : gb_dec8(ctx, value));
            dova_fast_tick(ctx, 4);
            remaining = 0;
            break;
        }
        case 0x86: case 0x8E: case 0x96: case 0x9E: case 0xA6: case 0xAE: case 0xB6: case 0xBE:
            alu_op(ctx, op >> 3, interpreter_final_read8(ctx, gb_get_hl(ctx), &remaining));
            break;
        case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
            alu_op(ctx, op >> 3, fetch8(ctx));
            break;

        // ---- 16-bit arithmetic ----
        case 0x03: case 0x13: case 0x23: case 0x33:
            dova_timed_inc16(ctx, reg16_ptr(ctx, op >> 4));
            remaining = 0;
            break;
        case 0x0B: case 0x1B: case 0x2B: case 0x3B:
            dova_timed_dec16(ctx, reg16_ptr(ctx, op >> 4));
            remaining = 0;
            break;
        case 0x09: case 0x19: case 0x29: case 0x39: gb_add16(ctx, get_reg16(ctx, op >> 4)); break;

        // ---- Accumulator and flag operations ----
        case 0x07: gb_rlca(ctx); break;
        case 0x0F: gb_rrca(ctx); break;
        case 0x17: gb_rla(ctx); break;
        case 0x1F: gb_rra(ctx); break;
        case 0x27: gb_daa(ctx); break;
        case 0x2F:
            ctx->a = static_cast<uint8_t>(~ctx->a);
            ctx->f_n = 1;
            ctx->f_h = 1;
            break;
        case 0x37:
            ctx->f_n = 0;
            ctx->f_h = 0;
            ctx->f_c = 1;
            break;
        case 0x3F:
            ctx->f_n = 0;
            ctx->f_h = 0;
            ctx->f_c = ctx->f_c ? 0 : 1;
            break;
        case 0xF3:
            ctx->ime = 0;
            ctx->ime_pending = 0;
            break;
        case 0xFB: ctx->ime_pending = 1; break;

        // ---- HALT and STOP ----
        case 0x76: dova_execute_halt(ctx, ctx->pc, remaining); return true;
        case 0x10:
            ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
            gb_stop(ctx);
            dova_fast_tick(ctx, remaining);
            return true;

        // ---- Jumps ----
        case 0x18: case 0x20: case 0x28: case 0x30: case 0x38: {
            int8_t e = static_cast<int8_t>(fetch8(ctx));
            if (op != 0x18 && !dova_condition_true(ctx, (op >> 3) & 3)) break;
            uint16_t target = static_cast<uint16_t>(ctx->pc + e);
            trace_branch(ctx, target);
            ctx->pc = target;
            dova_fast_tick(ctx, 12);
            return true;
        }
        case 0xC3: case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
            uint16_t target = interpreter_read_imm16_timed(ctx);
            remaining = 0;
            if (op != 0xC3 && !dova_condition_true(ctx, (op >> 3) & 3)) break;
            trace_branch(ctx, target);
            dova_timed_jump(ctx, target, 4);
            return true;
        }
        case 0xE9: {
            uint16_t target = gb_get_hl(ctx);
            trace_branch(ctx, target);
            dova_timed_jump(ctx, target, 4);
            return true;
        }

        // ---- Calls, returns, restarts ----
        case 0xCD: case 0xC4: case 0xCC: case 0xD4: case 0xDC: {
            uint16_t target = interpreter_read_imm16_timed(ctx);
            remaining = 0;
            if (op != 0xCD && !dova_condition_true(ctx, (op >> 3) & 3)) break;
            trace_branch(ctx, target);
            dova_timed_call_after_imm16(ctx, target, ctx->pc);
            return true;
        }
        case 0xC9: dova_timed_ret(ctx); return true;
        case 0xD9: dova_timed_reti(ctx); return true;
        case 0xC0: case 0xC8: case 0xD0: case 0xD8:
            if (!dova_condition_true(ctx, (op >> 3) & 3)) break;
            dova_timed_ret_cc(ctx);
            return true;
        case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
            dova_timed_rst(ctx, op & 0x38, ctx->pc);
            return true;

        case 0xCB: execute_cb(ctx); return false;

        case 0xD3: case 0xDB: case 0xDD: case 0xE3: case 0xE4: case 0xEB: case 0xEC: case 0xED: case 0xF4:
        case 0xFC: case 0xFD:
            std::fprintf(stderr, "[GB] Interpreter (0x%04X): Executed unused opcode 0x%02X\n", opcode_address, op);
            break;

        default:
            // LD r,r' (40-7F without the (HL) forms and HALT) and ALU A,r (80-BF without the (HL) forms).
            if (op < 0x80) {
                set_reg8(ctx, static_cast<uint8_t>((op >> 3) & 7), get_reg8(ctx, op & 7));
            } else {
                alu_op(ctx, op >> 3, get_reg8(ctx, op & 7));
            }
            break;
    }
    dova_fast_tick(ctx, remaining);
    return false;
}

// One instruction at pc: the stubs first, each only within its own range, for code in RAM; else the fetch and
// the decode here. The RAM stub and the decode share the one read of the opcode (code bytes read with no side
// effect, so a second read would give the same byte). Returns true when the instruction ends the session.
bool step_instruction(GBContext* ctx) {
    const uint16_t pc = ctx->pc;
    if (ctx->halt_bug) {
        // The HALT bug: the opcode after HALT is fetched without advancing pc, so its first byte is read twice.
        const uint8_t op = dova_code_read8(ctx, pc);
        ctx->halt_bug = 0;
        return execute_instruction(ctx, op, pc);
    }
    if (pc >= 0xC000) {
        if (pc >= 0xFF00 && pc <= 0xFF7F && dova_try_execute_highmem_stub(ctx, pc)) return false;
        if (pc >= 0xFF80 && pc <= 0xFFFE && dova_try_execute_hram_stub(ctx, pc)) return false;
        if (dova_ram_stub_applies(ctx, pc)) {
            const uint8_t op = dova_code_read8(ctx, pc);
            if (dova_run_ram_stub(ctx, pc, op)) return false;
            ctx->pc = static_cast<uint16_t>(pc + 1);
            return execute_instruction(ctx, op, pc);
        }
    }
    return execute_instruction(ctx, fetch8(ctx), pc);
}

[[noreturn]] void reach_instruction_limit() {
    std::fprintf(stderr, "[LIMIT] Reached instruction limit %llu\n",
                 static_cast<unsigned long long>(dova_instruction_limit));
    if (dova_instruction_limit_callback) dova_instruction_limit_callback();
    std::exit(0);
}

}  // namespace

void gb_interpret(GBContext* ctx, uint16_t pc) {
    dova_tick_room_clear(ctx);  // state set from outside between steps is seen by the first tick
    dova_interpret_dispatched(ctx, pc, gb_resolve_rom_bank(ctx, pc));
}

void dova_interpret_dispatched(GBContext* ctx, uint16_t pc, uint16_t entry_bank) {
    ctx->pc = pc;
    const uint32_t entry_cycles = ctx->cycles;
    dova_log_trace(ctx, entry_bank, pc);
    uint32_t instructions = 0;

    if (!ctx->stopped) {
        for (;;) {
            if (dova_instruction_limit != 0 && dova_instruction_count >= dova_instruction_limit)
                reach_instruction_limit();
            ++dova_instruction_count;
            if (dova_trace_enabled == 1) {
                std::fprintf(stderr,
                             "[GB] Interpreter (0x%04X): Regs A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X "
                             "SP=%04X HL=%04X\n",
                             ctx->pc, ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp,
                             gb_get_hl(ctx));
            }
            const bool ends = step_instruction(ctx);
            ++instructions;
            if (ends || ctx->single_step || ctx->stopped) break;
        }
    }
    dova_note_interpreter_session(ctx, entry_bank, pc, instructions, ctx->cycles - entry_cycles);
}
