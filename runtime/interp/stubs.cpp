// Execution stubs for guest code outside ROM: one instruction per call from the I/O page, WRAM, echo RAM or HRAM,
// and the OAM DMA countdown that follows a DMA start in HRAM as one step. Opcode and operand bytes are read through
// the bus before the instruction's ticks begin; a stub that declines has changed and ticked nothing.
#include <array>
#include <cstdint>
#include <utility>

#include "core/gb_core.h"
#include "cpu/cpu_primitives.h"
#include "interp/ram_stub.h"
#include "interp/stubs.h"

namespace {

// The countdown routines that wait out an OAM DMA from HRAM: entering anywhere inside the routine matches the
// shorter pattern that starts there.
constexpr uint8_t dma_wait_full[] = {0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};  // LDH (46),A; LD A,28; ...
constexpr uint8_t dma_wait_delay[] = {0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};             // LD A,28; DEC A; ...
constexpr uint8_t dma_wait_loop[] = {0x3D, 0x20, 0xFD, 0xC9};                          // DEC A; JR NZ,-3; RET

// Condition codes of the high-memory stub, by bits 4-3 of the opcode.
constexpr uint8_t kHighmemConditions[4] = {0, 1, 2, 3};

using dova_ram_stub::add16;
using dova_ram_stub::tick_set_pc_tick;

}  // namespace

bool dova_try_execute_highmem_stub(GBContext* ctx, uint16_t pc) {
    if (!ctx || pc < 0xFF00 || pc > 0xFF7F || ctx->dma.active) return false;
    uint8_t op = gb_read8(ctx, pc);
    switch (op) {
        case 0x00:
            ctx->pc = add16(pc, 1);
            dova_fast_tick(ctx, 4);
            return true;
        case 0x18: case 0x20: case 0x28: case 0x30: case 0x38: {
            int8_t e = static_cast<int8_t>(gb_read8(ctx, add16(pc, 1)));
            bool taken = op == 0x18 || dova_condition_true(ctx, kHighmemConditions[(op >> 3) & 3]);
            ctx->pc = taken ? add16(pc, 2 + e) : add16(pc, 2);
            dova_fast_tick(ctx, taken ? 12 : 8);
            return true;
        }
        case 0xC3: case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
            uint16_t nn = gb_read16(ctx, add16(pc, 1));
            if (op == 0xC3 || dova_condition_true(ctx, kHighmemConditions[(op >> 3) & 3])) {
                tick_set_pc_tick(ctx, 15, nn);
            } else {
                tick_set_pc_tick(ctx, 11, add16(pc, 3));
            }
            return true;
        }
        case 0xCD: case 0xC4: case 0xCC: case 0xD4: case 0xDC: {
            uint16_t nn = gb_read16(ctx, add16(pc, 1));
            if (op == 0xCD || dova_condition_true(ctx, kHighmemConditions[(op >> 3) & 3])) {
                dova_timed_call(ctx, nn, add16(pc, 3));
            } else {
                tick_set_pc_tick(ctx, 11, add16(pc, 3));
            }
            return true;
        }
        case 0xC9: dova_timed_ret(ctx); return true;
        case 0xC0: case 0xC8: case 0xD0: case 0xD8:
            if (dova_condition_true(ctx, kHighmemConditions[(op >> 3) & 3])) {
                dova_timed_ret_cc(ctx);
            } else {
                tick_set_pc_tick(ctx, 7, add16(pc, 1));
            }
            return true;
        case 0xD9: dova_timed_reti(ctx); return true;
        case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
            dova_timed_rst(ctx, static_cast<uint8_t>(op & 0x38), add16(pc, 1));
            return true;
        case 0xE9: tick_set_pc_tick(ctx, 3, gb_get_hl(ctx)); return true;
        case 0xF3:
            ctx->ime = 0;
            ctx->pc = add16(pc, 1);
            dova_fast_tick(ctx, 4);
            return true;
        case 0xFB:
            // Here EI takes effect at once: a pending interrupt is seen by EI's own tick.
            ctx->ime = 1;
            dova_tick_room_clear(ctx);
            ctx->pc = add16(pc, 1);
            dova_fast_tick(ctx, 4);
            return true;
        default: return false;
    }
}

bool dova_try_execute_ram_stub(GBContext* ctx, uint16_t pc) {
    if (!ctx || !dova_ram_stub_applies(ctx, pc)) return false;
    return dova_run_ram_stub(ctx, pc, dova_code_read8(ctx, pc));
}

namespace {

using RamStubHandler = bool (*)(GBContext*, uint16_t);
template <std::size_t... I>
constexpr std::array<RamStubHandler, 256> ram_stub_handlers(std::index_sequence<I...>) {
    return {{&dova_ram_stub::run<static_cast<uint8_t>(I)>...}};
}
constexpr std::array<RamStubHandler, 256> kRamStubHandlers = ram_stub_handlers(std::make_index_sequence<256>{});

}  // namespace

bool dova_run_ram_stub(GBContext* ctx, uint16_t pc, uint8_t op) { return kRamStubHandlers[op](ctx, pc); }

bool dova_match_hram_bytes(GBContext* ctx, uint16_t address, const uint8_t* pattern, uint16_t length) {
    if (!pattern || address < 0xFF80 || address > 0xFFFE) return false;
    if (static_cast<uint32_t>(address) + length - 1 > 0xFFFE) return false;
    for (uint16_t i = 0; i < length; ++i) {
        if (dova_code_read8(ctx, static_cast<uint16_t>(address + i)) != pattern[i]) return false;
    }
    return true;
}

void dova_execute_oam_dma_wait_loop(GBContext* ctx, uint16_t pc, bool writes_dma, bool loads_count) {
    ctx->pc = pc;
    uint32_t lead = 0;
    if (writes_dma) {
        gb_write8(ctx, 0xFF46, ctx->a);  // starts OAM DMA from page A
        lead = 12;
        pc = add16(pc, 2);
    }
    uint32_t loop;
    if (loads_count) {
        pc = add16(pc, 2);
        lead += 8;
        loop = 624;  // (28h - 1) rounds of 16; the last DEC A and untaken JR are in the closing 12
    } else {
        loop = static_cast<uint32_t>((ctx->a - 1) & 0xFF) * 16;  // A = 0 counts 256 rounds
    }
    // The state the countdown leaves: A = 0 after DEC A, Z and N set, H clear, C unchanged.
    ctx->a = 0;
    ctx->f_z = 1;
    ctx->f_n = 1;
    ctx->f_h = 0;
    ctx->pc = add16(pc, 3);  // the routine's RET
    dova_fast_tick(ctx, lead + loop + 12);
    if (ctx->stopped) return;  // the RET runs later as a normal instruction
    dova_timed_stack_read16(ctx, 4, true);
    dova_fast_tick(ctx, 4);
}

bool dova_try_execute_hram_stub(GBContext* ctx, uint16_t pc) {
    if (!ctx) return false;
    if (dova_match_hram_bytes(ctx, pc, dma_wait_full, sizeof dma_wait_full)) {
        dova_execute_oam_dma_wait_loop(ctx, pc, true, true);
        return true;
    }
    if (dova_match_hram_bytes(ctx, pc, dma_wait_delay, sizeof dma_wait_delay)) {
        dova_execute_oam_dma_wait_loop(ctx, pc, false, true);
        return true;
    }
    if (dova_match_hram_bytes(ctx, pc, dma_wait_loop, sizeof dma_wait_loop)) {
        dova_execute_oam_dma_wait_loop(ctx, pc, false, false);
        return true;
    }
    return false;
}
