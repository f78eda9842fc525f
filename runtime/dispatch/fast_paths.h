// Fast paths for translated code. Every generated source file includes this header and so gets its own copy of
// each function, which the compiler can inline at constant addresses. They behave exactly like the bus: the direct
// WRAM and HRAM paths are taken only while no OAM DMA may own the bus (dova_oam_dma_may_own_bus), when the bus
// would give the same byte.
#pragma once

#include <cstdint>

#include "core/gb_core.h"
#include "cpu/cpu_primitives.h"
#include "gb_types.h"

// A linear decode of data entered while a data mod is active: the interpreter runs it from pc, from the bytes as
// the mod gives them.
void dova_interpret_modded_data(GBContext* ctx);

static inline uint8_t zanthor_fast_read8(GBContext* ctx, uint16_t address) {
    if (dova_oam_dma_may_own_bus(ctx) || address < 0x8000) return gb_read8(ctx, address);
    if (const uint8_t* cell = dova_ram_cell(ctx, address)) return *cell;
    if (dova_benchmark_fast_tick_enabled) {
        // Benchmark mode trades exact PPU interleaving for speed: the stored register bytes, no catch-up. In
        // double speed the stored bytes are those of a PPU in step with the CPU.
        if (address >= 0xFF40 && address <= 0xFF4B) {
            if (ctx->cgb_double_speed) dova_sync_lazy_ppu(ctx);
            return ctx->io[address - 0xFF00];
        }
        if (address == 0xFF04) return static_cast<uint8_t>(ctx->div_counter >> 8);
    }
    return gb_read8(ctx, address);
}

static inline void zanthor_fast_write8(GBContext* ctx, uint16_t address, uint8_t value) {
    if (!dova_oam_dma_may_own_bus(ctx)) {
        if (uint8_t* cell = dova_ram_store_cell(ctx, address)) {
            *cell = value;
            return;
        }
    }
    gb_write8(ctx, address, value);
}

// An instruction's read in its last machine cycle: `leading` cycles, the read, one more. A read of work or high
// RAM sees there what it would see between the ticks, so where the room holds them all they count at once.
static inline uint8_t zanthor_timed_read8(GBContext* ctx, uint16_t address, uint32_t leading) {
    if (const uint8_t* cell = dova_ram_cell(ctx, address)) {
        if (dova_quiet_room_holds(ctx, leading + 1)) {
            dova_count_cycles(ctx, leading + 1);
            return *cell;
        }
    }
    dova_fast_tick(ctx, leading);
    const uint8_t value = zanthor_fast_read8(ctx, address);
    dova_fast_tick(ctx, 1);
    return value;
}

// The same for a write.
static inline void zanthor_timed_write8(GBContext* ctx, uint16_t address, uint8_t value, uint32_t leading) {
    if (uint8_t* cell = dova_ram_store_cell(ctx, address)) {
        if (dova_quiet_room_holds(ctx, leading + 1)) {
            *cell = value;
            dova_count_cycles(ctx, leading + 1);
            return;
        }
    }
    dova_fast_tick(ctx, leading);
    zanthor_fast_write8(ctx, address, value);
    dova_fast_tick(ctx, 1);
}

// A read in the last machine cycle of an instruction: `leading` cycles, the bus read, one more cycle; at once where
// the room holds them and the bus gives the byte with no side effect.
static inline uint8_t dova_timed_bus_read8(GBContext* ctx, uint16_t address, uint8_t leading) {
    return dova_final_read8(ctx, address, leading + 1u);
}

// A bus write followed by the instruction's last `cycles`: at once where the byte is work or high RAM.
static inline void dova_bus_write8_ticked(GBContext* ctx, uint16_t address, uint8_t value, uint32_t cycles) {
    if (uint8_t* cell = dova_ram_store_cell(ctx, address)) {
        if (dova_quiet_room_holds(ctx, cycles)) {
            *cell = value;
            dova_count_cycles(ctx, cycles);
            return;
        }
    }
    gb_write8(ctx, address, value);
    dova_fast_tick(ctx, cycles);
}

// Packs the four flag bytes into F (low nibble 0), as PUSH AF needs it.
static inline void gb_pack_flags(GBContext* ctx) {
    ctx->f = static_cast<uint8_t>(((ctx->f_z ? 1 : 0) << 7) | ((ctx->f_n ? 1 : 0) << 6) | ((ctx->f_h ? 1 : 0) << 5) |
                                  ((ctx->f_c ? 1 : 0) << 4));
}
