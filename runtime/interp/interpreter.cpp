// The guest code interpreter: decodes and runs SM83 instructions one by one through the CPU primitives, with the
// same cycle splits as translated code. Opcodes and operands are read as the bus reads them (dova_code_read8: the
// mapped ROM byte directly when no OAM DMA and no data mod can change it).
#include "interp/interpreter.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "core/gb_core.h"
#include "cpu/cpu_primitives.h"
#include "core/trace_hooks.h"
#include "dispatch/fast_paths.h"
#include "interp/fallback.h"
#include "interp/ram_stub.h"
#include "interp/stubs.h"

namespace {

// The 16-bit immediate at pc where both bytes are code cells (read with no side effect) and the fast-tick room holds
// `cycles`, the rest of the instruction from here: then nothing the counting moves sees the reads, and the caller
// may count the instruction at once. False, with nothing read, otherwise. pc is left as it is.
inline bool peek_imm16_at_once(const GBContext* ctx, uint32_t cycles, uint16_t* value) {
    const uint8_t* low_cell = dova_code_cell(ctx, ctx->pc);
    const uint8_t* high_cell = dova_code_cell(ctx, static_cast<uint16_t>(ctx->pc + 1));
    if (!low_cell || !high_cell || !dova_tick_room_holds(ctx, cycles)) return false;
    *value = static_cast<uint16_t>((*high_cell << 8) | *low_cell);
    return true;
}

}  // namespace

uint16_t interpreter_read_imm16_timed(GBContext* ctx) {
    uint16_t value;
    if (peek_imm16_at_once(ctx, 12, &value)) {
        ctx->pc = static_cast<uint16_t>(ctx->pc + 2);
        dova_count_cycles(ctx, 12);
        return value;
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

// The 16-bit pairs by bits 5-4: BC, DE, HL, SP, as words inside the context (accessed bytewise by the primitives).
template <unsigned P>
inline uint16_t* reg16_ptr(GBContext* ctx) {
    if constexpr (P == 0) return reinterpret_cast<uint16_t*>(&ctx->c);
    else if constexpr (P == 1) return reinterpret_cast<uint16_t*>(&ctx->e);
    else if constexpr (P == 2) return reinterpret_cast<uint16_t*>(&ctx->l);
    else return &ctx->sp;
}

template <unsigned P>
inline uint16_t get_reg16(const GBContext* ctx) {
    if constexpr (P == 0) return gb_get_bc(ctx);
    else if constexpr (P == 1) return gb_get_de(ctx);
    else if constexpr (P == 2) return gb_get_hl(ctx);
    else return ctx->sp;
}

template <unsigned P>
inline void set_reg16(GBContext* ctx, uint16_t value) {
    if constexpr (P == 0) gb_set_bc(ctx, value);
    else if constexpr (P == 1) gb_set_de(ctx, value);
    else if constexpr (P == 2) gb_set_hl(ctx, value);
    else ctx->sp = value;
}

// add, adc, sub, sbc, and, xor, or, cp by bits 5-3 of the opcode.
template <unsigned OP>
inline void alu_op(GBContext* ctx, uint8_t value) {
    if constexpr (OP == 0) gb_add8(ctx, value);
    else if constexpr (OP == 1) gb_adc8(ctx, value);
    else if constexpr (OP == 2) gb_sub8(ctx, value);
    else if constexpr (OP == 3) gb_sbc8(ctx, value);
    else if constexpr (OP == 4) gb_and8(ctx, value);
    else if constexpr (OP == 5) gb_xor8(ctx, value);
    else if constexpr (OP == 6) gb_or8(ctx, value);
    else gb_cp8(ctx, value);
}

// RLC..SRL for CB 00-3F, RES for 80-BF, SET for C0-FF; BIT (40-7F) is handled apart because it stores nothing.
template <uint8_t CB>
inline uint8_t cb_compute(GBContext* ctx, uint8_t value) {
    constexpr unsigned kBit = (CB >> 3) & 7;
    if constexpr (CB >= 0xC0) return static_cast<uint8_t>(value | (1u << kBit));
    else if constexpr (CB >= 0x80) return static_cast<uint8_t>(value & ~(1u << kBit));
    else if constexpr (kBit == 0) return gb_rlc(ctx, value);
    else if constexpr (kBit == 1) return gb_rrc(ctx, value);
    else if constexpr (kBit == 2) return gb_rl(ctx, value);
    else if constexpr (kBit == 3) return gb_rr(ctx, value);
    else if constexpr (kBit == 4) return gb_sla(ctx, value);
    else if constexpr (kBit == 5) return gb_sra(ctx, value);
    else if constexpr (kBit == 6) return gb_swap(ctx, value);
    else return gb_srl(ctx, value);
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
    if (ctx->trace_entries_enabled == 1) dova_log_trace(ctx, target < 0x4000 ? 0 : ctx->rom_bank, target);
}

// The CB instruction of the byte after the prefix.
template <uint8_t CB>
void execute_cb(GBContext* ctx) {
    constexpr uint8_t kRemaining = CB_OPCODE_CYCLES[CB];
    constexpr unsigned kIndex = CB & 7;
    constexpr bool kIsBit = CB >= 0x40 && CB < 0x80;
    if constexpr (kIndex != 6) {
        uint8_t& reg = gb_reg8<kIndex>(ctx);
        if constexpr (kIsBit) {
            gb_bit(ctx, (CB >> 3) & 7, reg);
        } else {
            reg = cb_compute<CB>(ctx, reg);
        }
        dova_fast_tick(ctx, kRemaining);
    } else if constexpr (kIsBit) {
        const uint16_t hl = gb_get_hl(ctx);
        dova_fast_tick(ctx, kRemaining - 1u);
        uint8_t value = gb_read8(ctx, hl);
        dova_fast_tick(ctx, 1);
        gb_bit(ctx, (CB >> 3) & 7, value);
        dova_fast_tick(ctx, 0);
    } else {
        // Read-modify-write: the write follows the read's closing cycle at once, then the last machine cycle.
        const uint16_t hl = gb_get_hl(ctx);
        dova_fast_tick(ctx, kRemaining - 5u);
        uint8_t value = gb_read8(ctx, hl);
        dova_fast_tick(ctx, 1);
        gb_write8(ctx, hl, cb_compute<CB>(ctx, value));
        dova_fast_tick(ctx, 4);
        dova_fast_tick(ctx, 0);
    }
}

using CbHandler = void (*)(GBContext*);
template <std::size_t... I>
constexpr std::array<CbHandler, 256> cb_handlers(std::index_sequence<I...>) {
    return {{&execute_cb<static_cast<uint8_t>(I)>...}};
}
constexpr std::array<CbHandler, 256> kCbHandlers = cb_handlers(std::make_index_sequence<256>{});

constexpr bool one_of(uint8_t op, std::initializer_list<uint8_t> set) {
    for (uint8_t candidate : set) {
        if (candidate == op) return true;
    }
    return false;
}

// The instruction of opcode OP, fetched from opcode_address; pc holds the address of the byte after it (or the
// opcode's own under the HALT bug). Returns true when the instruction ends the session. Each opcode is decoded
// here at compile time: the groups below are the one description of what the interpreter does.
template <uint8_t OP>
bool execute_op(GBContext* ctx, uint16_t opcode_address) {
    constexpr unsigned kDst = (OP >> 3) & 7;  // the register of LD r,x, INC r and DEC r; the ALU operation
    constexpr unsigned kSrc = OP & 7;         // the register operand
    constexpr unsigned kPair = (OP >> 4) & 3;
    constexpr uint8_t kCondition = (OP >> 3) & 3;
    uint8_t remaining = OPCODE_CYCLES[OP];

    // ---- 8-bit loads ----
    if constexpr (OP == 0x00) {
    } else if constexpr (OP == 0x40) {
        // LD B,B doubles as the test breakpoint.
        dova_fast_tick(ctx, remaining);
        if (dova_test_breakpoint_enabled == 1) {
            ctx->stopped = 1;
            return true;
        }
        return false;
    } else if constexpr ((OP & 0xC7) == 0x06 && OP != 0x36) {
        gb_reg8<kDst>(ctx) = fetch8(ctx);
    } else if constexpr ((OP & 0xC7) == 0x46 && OP != 0x76) {
        gb_reg8<kDst>(ctx) = interpreter_final_read8(ctx, gb_get_hl(ctx), &remaining);
    } else if constexpr (OP == 0x0A) {
        ctx->a = interpreter_final_read8(ctx, gb_get_bc(ctx), &remaining);
    } else if constexpr (OP == 0x1A) {
        ctx->a = interpreter_final_read8(ctx, gb_get_de(ctx), &remaining);
    } else if constexpr (OP == 0xF2) {
        ctx->a = interpreter_final_read8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), &remaining);
    } else if constexpr (OP == 0xF0) {
        uint8_t n = fetch8(ctx);
        ctx->a = interpreter_final_read8(ctx, static_cast<uint16_t>(0xFF00 | n), &remaining);
    } else if constexpr (OP == 0xFA) {
        uint16_t nn = fetch16(ctx);
        ctx->a = interpreter_final_read8(ctx, nn, &remaining);
    } else if constexpr (OP >= 0x70 && OP <= 0x77 && OP != 0x76) {
        interpreter_final_write8(ctx, gb_get_hl(ctx), gb_reg8<kSrc>(ctx), &remaining);
    } else if constexpr (OP == 0x02) {
        interpreter_final_write8(ctx, gb_get_bc(ctx), ctx->a, &remaining);
    } else if constexpr (OP == 0x12) {
        interpreter_final_write8(ctx, gb_get_de(ctx), ctx->a, &remaining);
    } else if constexpr (OP == 0xE2) {
        interpreter_final_write8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), ctx->a, &remaining);
    } else if constexpr (OP == 0x36) {
        uint8_t n = fetch8(ctx);
        interpreter_final_write8(ctx, gb_get_hl(ctx), n, &remaining);
    } else if constexpr (OP == 0xE0) {
        uint8_t n = fetch8(ctx);
        interpreter_final_write8(ctx, static_cast<uint16_t>(0xFF00 | n), ctx->a, &remaining);
    } else if constexpr (OP == 0xEA) {
        uint16_t nn = fetch16(ctx);
        interpreter_final_write8(ctx, nn, ctx->a, &remaining);
    } else if constexpr (OP == 0x22 || OP == 0x32) {
        dova_timed_hl_write_auto(ctx, ctx->a, OP == 0x22 ? +1 : -1);
        remaining = 0;
    } else if constexpr (OP == 0x2A || OP == 0x3A) {
        ctx->a = dova_timed_hl_read_auto(ctx, OP == 0x2A ? +1 : -1);
        remaining = 0;

    // ---- 16-bit loads and stack ----
    } else if constexpr ((OP & 0xCF) == 0x01) {
        set_reg16<kPair>(ctx, fetch16(ctx));
    } else if constexpr (OP == 0x08) {
        // Both bytes are written before any of the instruction's cycles pass.
        uint16_t nn = fetch16(ctx);
        gb_write16(ctx, nn, ctx->sp);
    } else if constexpr (OP == 0xF9) {
        ctx->sp = gb_get_hl(ctx);
    } else if constexpr (OP == 0xE8 || OP == 0xF8) {
        uint16_t operand = ctx->pc;
        ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
        if constexpr (OP == 0xE8) dova_timed_add_sp(ctx, operand);
        else dova_timed_ld_hl_sp_n(ctx, operand);
        remaining = 0;
    } else if constexpr (OP == 0xC5 || OP == 0xD5 || OP == 0xE5) {
        dova_timed_push16(ctx, get_reg16<kPair>(ctx));
        remaining = 0;
    } else if constexpr (OP == 0xF5) {
        gb_pack_flags(ctx);
        dova_timed_push16(ctx, static_cast<uint16_t>((ctx->a << 8) | (ctx->f & 0xF0)));
        remaining = 0;
    } else if constexpr (OP == 0xC1 || OP == 0xD1 || OP == 0xE1) {
        set_reg16<kPair>(ctx, dova_timed_pop16(ctx));
        remaining = 0;
    } else if constexpr (OP == 0xF1) {
        gb_set_af(ctx, dova_timed_pop16(ctx));
        remaining = 0;

    // ---- 8-bit arithmetic ----
    } else if constexpr ((OP & 0xC7) == 0x04 && OP != 0x34) {
        gb_reg8<kDst>(ctx) = gb_inc8(ctx, gb_reg8<kDst>(ctx));
    } else if constexpr ((OP & 0xC7) == 0x05 && OP != 0x35) {
        gb_reg8<kDst>(ctx) = gb_dec8(ctx, gb_reg8<kDst>(ctx));
    } else if constexpr (OP == 0x34 || OP == 0x35) {
        uint16_t hl = gb_get_hl(ctx);
        dova_fast_tick(ctx, static_cast<uint32_t>(remaining - 5));
        uint8_t value = gb_read8(ctx, hl);
        dova_fast_tick(ctx, 1);
        gb_write8(ctx, hl, OP == 0x34 ? gb_inc8(ctx, value) : gb_dec8(ctx, value));
        dova_fast_tick(ctx, 4);
        remaining = 0;
    } else if constexpr ((OP & 0xC7) == 0x86) {
        alu_op<kDst>(ctx, interpreter_final_read8(ctx, gb_get_hl(ctx), &remaining));
    } else if constexpr ((OP & 0xC7) == 0xC6) {
        alu_op<kDst>(ctx, fetch8(ctx));

    // ---- 16-bit arithmetic ----
    } else if constexpr ((OP & 0xCF) == 0x03) {
        dova_timed_inc16(ctx, reg16_ptr<kPair>(ctx));
        remaining = 0;
    } else if constexpr ((OP & 0xCF) == 0x0B) {
        dova_timed_dec16(ctx, reg16_ptr<kPair>(ctx));
        remaining = 0;
    } else if constexpr ((OP & 0xCF) == 0x09) {
        gb_add16(ctx, get_reg16<kPair>(ctx));

    // ---- Accumulator and flag operations ----
    } else if constexpr (OP == 0x07) {
        gb_rlca(ctx);
    } else if constexpr (OP == 0x0F) {
        gb_rrca(ctx);
    } else if constexpr (OP == 0x17) {
        gb_rla(ctx);
    } else if constexpr (OP == 0x1F) {
        gb_rra(ctx);
    } else if constexpr (OP == 0x27) {
        gb_daa(ctx);
    } else if constexpr (OP == 0x2F) {
        ctx->a = static_cast<uint8_t>(~ctx->a);
        ctx->f_n = 1;
        ctx->f_h = 1;
    } else if constexpr (OP == 0x37) {
        ctx->f_n = 0;
        ctx->f_h = 0;
        ctx->f_c = 1;
    } else if constexpr (OP == 0x3F) {
        ctx->f_n = 0;
        ctx->f_h = 0;
        ctx->f_c = ctx->f_c ? 0 : 1;
    } else if constexpr (OP == 0xF3) {
        ctx->ime = 0;
        ctx->ime_pending = 0;
    } else if constexpr (OP == 0xFB) {
        ctx->ime_pending = 1;

    // ---- HALT and STOP ----
    } else if constexpr (OP == 0x76) {
        dova_execute_halt(ctx, ctx->pc, remaining);
        return true;
    } else if constexpr (OP == 0x10) {
        ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
        gb_stop(ctx);
        dova_fast_tick(ctx, remaining);
        return true;

    // ---- Jumps ----
    } else if constexpr (one_of(OP, {0x18, 0x20, 0x28, 0x30, 0x38})) {
        int8_t e = static_cast<int8_t>(fetch8(ctx));
        if (OP == 0x18 || dova_condition_true(ctx, kCondition)) {
            uint16_t target = static_cast<uint16_t>(ctx->pc + e);
            trace_branch(ctx, target);
            ctx->pc = target;
            dova_fast_tick(ctx, 12);
            return true;
        }
    } else if constexpr (one_of(OP, {0xC3, 0xC2, 0xCA, 0xD2, 0xDA})) {
        // The immediate (12 cycles with the opcode), then the jump's last 4 when taken; at once where the room
        // holds them all.
        const bool taken = OP == 0xC3 || dova_condition_true(ctx, kCondition);
        remaining = 0;
        uint16_t target;
        if (peek_imm16_at_once(ctx, taken ? 16 : 12, &target)) {
            if (taken) {
                trace_branch(ctx, target);
                ctx->pc = target;
                dova_count_cycles(ctx, 16);
                return true;
            }
            ctx->pc = static_cast<uint16_t>(ctx->pc + 2);
            dova_count_cycles(ctx, 12);
        } else {
            target = interpreter_read_imm16_timed(ctx);
            if (taken) {
                trace_branch(ctx, target);
                dova_timed_jump(ctx, target, 4);
                return true;
            }
        }
    } else if constexpr (OP == 0xE9) {
        uint16_t target = gb_get_hl(ctx);
        trace_branch(ctx, target);
        dova_timed_jump(ctx, target, 4);
        return true;

    // ---- Calls, returns, restarts ----
    } else if constexpr (one_of(OP, {0xCD, 0xC4, 0xCC, 0xD4, 0xDC})) {
        // The immediate (12 cycles with the opcode), then the push of the return address when taken (12 more); at
        // once where the room holds them all and the stack is in RAM.
        const bool taken = OP == 0xCD || dova_condition_true(ctx, kCondition);
        remaining = 0;
        uint16_t target;
        const bool at_once = peek_imm16_at_once(ctx, taken ? 24 : 12, &target);
        const uint16_t next = static_cast<uint16_t>(ctx->pc + 2);
        if (at_once && !taken) {
            ctx->pc = next;
            dova_count_cycles(ctx, 12);
        } else if (at_once && dova_try_fast_stack_write16(ctx, next, 24)) {
            trace_branch(ctx, target);
            ctx->pc = target;
            return true;
        } else {
            target = interpreter_read_imm16_timed(ctx);
            if (taken) {
                trace_branch(ctx, target);
                dova_timed_call_after_imm16(ctx, target, ctx->pc);
                return true;
            }
        }
    } else if constexpr (OP == 0xC9) {
        dova_timed_ret(ctx);
        return true;
    } else if constexpr (OP == 0xD9) {
        dova_timed_reti(ctx);
        return true;
    } else if constexpr (one_of(OP, {0xC0, 0xC8, 0xD0, 0xD8})) {
        if (dova_condition_true(ctx, kCondition)) {
            dova_timed_ret_cc(ctx);
            return true;
        }
    } else if constexpr ((OP & 0xC7) == 0xC7) {
        dova_timed_rst(ctx, OP & 0x38, ctx->pc);
        return true;

    } else if constexpr (OP == 0xCB) {
        kCbHandlers[fetch8(ctx)](ctx);
        return false;

    } else if constexpr (one_of(OP, {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD})) {
        std::fprintf(stderr, "[GB] Interpreter (0x%04X): Executed unused opcode 0x%02X\n", opcode_address, OP);

    } else if constexpr (OP >= 0x40 && OP < 0x80) {
        // LD r,r' (40-7F without the (HL) forms and HALT).
        gb_reg8<kDst>(ctx) = gb_reg8<kSrc>(ctx);
    } else {
        // ALU A,r (80-BF without the (HL) forms); every other opcode has its own group above.
        static_assert(OP >= 0x80 && OP < 0xC0 && kSrc != 6, "an opcode without a group");
        alu_op<kDst>(ctx, gb_reg8<kSrc>(ctx));
    }
    dova_fast_tick(ctx, remaining);
    return false;
}

using OpHandler = bool (*)(GBContext*, uint16_t);
template <std::size_t... I>
constexpr std::array<OpHandler, 256> op_handlers(std::index_sequence<I...>) {
    return {{&execute_op<static_cast<uint8_t>(I)>...}};
}
constexpr std::array<OpHandler, 256> kOpHandlers = op_handlers(std::make_index_sequence<256>{});

// Runs the instruction of opcode `op`, fetched from opcode_address; pc holds the address of the byte after it (or
// the opcode's own under the HALT bug). Returns true when the instruction ends the session.
inline bool execute_instruction(GBContext* ctx, uint8_t op, uint16_t opcode_address) {
    return kOpHandlers[op](ctx, opcode_address);
}

// An opcode read at pc where the RAM stub applies: the stub's instruction when it has one for the opcode, else the
// fetch is done and the decode above runs. A stub-run instruction does not end the session.
template <uint8_t OP>
bool execute_ram_op(GBContext* ctx, uint16_t pc) {
    if (dova_ram_stub::run<OP>(ctx, pc)) return false;
    ctx->pc = static_cast<uint16_t>(pc + 1);
    return execute_op<OP>(ctx, pc);
}

template <std::size_t... I>
constexpr std::array<OpHandler, 256> ram_op_handlers(std::index_sequence<I...>) {
    return {{&execute_ram_op<static_cast<uint8_t>(I)>...}};
}
constexpr std::array<OpHandler, 256> kRamOpHandlers = ram_op_handlers(std::make_index_sequence<256>{});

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
    // The stubs by their ranges, most common first: WRAM and its echo (the RAM stub), HRAM (the OAM DMA waits, then
    // the RAM stub), the I/O page (the high-memory stub). OAM and FFFF have none.
    if (pc >= 0xC000) {
        if (pc <= 0xFDFF) {
            if (dova_ram_stub_applies(ctx, pc)) return kRamOpHandlers[dova_code_read8(ctx, pc)](ctx, pc);
        } else if (pc >= 0xFF80) {
            if (pc <= 0xFFFE) {
                if (dova_try_execute_hram_stub(ctx, pc)) return false;
                if (dova_ram_stub_applies(ctx, pc)) return kRamOpHandlers[dova_code_read8(ctx, pc)](ctx, pc);
            }
        } else if (pc >= 0xFF00 && dova_try_execute_highmem_stub(ctx, pc)) {
            return false;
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
    if (ctx->trace_entries_enabled == 1) dova_log_trace(ctx, entry_bank, pc);
    uint32_t instructions = 0;

    if (!ctx->stopped) {
        // The host sets these switches between runs and steps; nothing a session does changes them.
        const bool limited = dova_instruction_limit != 0;
        const bool tracing = dova_trace_enabled == 1;
        const bool single_step = ctx->single_step != 0;
        for (;;) {
            if (limited) {
                // The time base counts and tests the same limit: both see every instruction in order.
                if (dova_instruction_count >= dova_instruction_limit) reach_instruction_limit();
                ++dova_instruction_count;
            }
            if (tracing) {
                std::fprintf(stderr,
                             "[GB] Interpreter (0x%04X): Regs A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X "
                             "SP=%04X HL=%04X\n",
                             ctx->pc, ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp,
                             gb_get_hl(ctx));
            }
            const bool ends = step_instruction(ctx);
            ++instructions;
            if (ends || single_step || ctx->stopped) break;
        }
        // Without a limit nothing reads the count during a session: the session's instructions are added at once.
        if (!limited) dova_instruction_count += instructions;
    }
    dova_note_interpreter_session(ctx, entry_bank, pc, instructions, ctx->cycles - entry_cycles);
}
