// Execution stubs: one instruction (or one whole OAM DMA wait) of code in RAM, without the interpreter.
#pragma once

#include <cstdint>

#include "cpu/cpu_primitives.h"
#include "gb_types.h"

// Each returns true exactly when it performed the instruction; false means nothing was changed or ticked.
bool dova_try_execute_highmem_stub(GBContext* ctx, uint16_t pc);  // FF00-FF7F
bool dova_try_execute_ram_stub(GBContext* ctx, uint16_t pc);      // C000-FDFF, FF80-FFFE
bool dova_try_execute_hram_stub(GBContext* ctx, uint16_t pc);     // OAM DMA wait routines in HRAM
// Whether the RAM stub looks at pc at all: WRAM and its echo while no OAM DMA runs, HRAM always.
inline bool dova_ram_stub_applies(const GBContext* ctx, uint16_t pc) {
    return (pc >= 0xC000 && pc <= 0xFDFF && !ctx->dma.active) || (pc >= 0xFF80 && pc <= 0xFFFE);
}
// The RAM stub for the opcode `op` already read at pc (where dova_ram_stub_applies), for a caller that goes on
// to decode the same byte itself when the stub declines.
bool dova_run_ram_stub(GBContext* ctx, uint16_t pc, uint8_t op);
bool dova_match_hram_bytes(GBContext* ctx, uint16_t address, const uint8_t* pattern, uint16_t length);
void dova_execute_oam_dma_wait_loop(GBContext* ctx, uint16_t pc, bool writes_dma, bool loads_count);
// Condition code by bits 4-3 of the opcode: 0 NZ, 1 Z, 2 NC, 3 C; false above 3.
inline bool dova_condition_true(const GBContext* ctx, uint8_t code) {
    switch (code) {
        case 0: return !ctx->f_z;
        case 1: return ctx->f_z != 0;
        case 2: return !ctx->f_c;
        case 3: return ctx->f_c != 0;
        default: return false;
    }
}
// The stubs' loads and stores in an instruction's last machine cycle: cycles - 1, the bus access, one more.
inline uint8_t dova_stub_final_read8(GBContext* ctx, uint16_t address, uint8_t cycles) {
    return dova_final_read8(ctx, address, cycles);
}
inline void dova_stub_final_write8(GBContext* ctx, uint16_t address, uint8_t value, uint8_t cycles) {
    dova_final_write8(ctx, address, value, cycles);
}
