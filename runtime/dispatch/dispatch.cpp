// gb_dispatch: the loop that finds native code for the guest program counter and the mapped ROM bank.
#include "dispatch/dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "core/gb_core.h"
#include "core/trace_hooks.h"
#include "dispatch/fast_paths.h"
#include "interp/fallback.h"
#include "interp/interpreter.h"
#include "interp/stubs.h"

namespace {

// clang-format off
constexpr GBPageDispatcher kPageDispatchers[128] = {
    zanthor_dispatch_00, zanthor_dispatch_01, zanthor_dispatch_02, zanthor_dispatch_03,
    zanthor_dispatch_04, zanthor_dispatch_05, zanthor_dispatch_06, zanthor_dispatch_07,
    zanthor_dispatch_08, zanthor_dispatch_09, zanthor_dispatch_0a, zanthor_dispatch_0b,
    zanthor_dispatch_0c, zanthor_dispatch_0d, zanthor_dispatch_0e, zanthor_dispatch_0f,
    zanthor_dispatch_10, zanthor_dispatch_11, zanthor_dispatch_12, zanthor_dispatch_13,
    zanthor_dispatch_14, zanthor_dispatch_15, zanthor_dispatch_16, zanthor_dispatch_17,
    zanthor_dispatch_18, zanthor_dispatch_19, zanthor_dispatch_1a, zanthor_dispatch_1b,
    zanthor_dispatch_1c, zanthor_dispatch_1d, zanthor_dispatch_1e, zanthor_dispatch_1f,
    zanthor_dispatch_20, zanthor_dispatch_21, zanthor_dispatch_22, zanthor_dispatch_23,
    zanthor_dispatch_24, zanthor_dispatch_25, zanthor_dispatch_26, zanthor_dispatch_27,
    zanthor_dispatch_28, zanthor_dispatch_29, zanthor_dispatch_2a, zanthor_dispatch_2b,
    zanthor_dispatch_2c, zanthor_dispatch_2d, zanthor_dispatch_2e, zanthor_dispatch_2f,
    zanthor_dispatch_30, zanthor_dispatch_31, zanthor_dispatch_32, zanthor_dispatch_33,
    zanthor_dispatch_34, zanthor_dispatch_35, zanthor_dispatch_36, zanthor_dispatch_37,
    zanthor_dispatch_38, zanthor_dispatch_39, zanthor_dispatch_3a, zanthor_dispatch_3b,
    zanthor_dispatch_3c, zanthor_dispatch_3d, zanthor_dispatch_3e, zanthor_dispatch_3f,
    zanthor_dispatch_40, zanthor_dispatch_41, zanthor_dispatch_42, zanthor_dispatch_43,
    zanthor_dispatch_44, zanthor_dispatch_45, zanthor_dispatch_46, zanthor_dispatch_47,
    zanthor_dispatch_48, zanthor_dispatch_49, zanthor_dispatch_4a, zanthor_dispatch_4b,
    zanthor_dispatch_4c, zanthor_dispatch_4d, zanthor_dispatch_4e, zanthor_dispatch_4f,
    zanthor_dispatch_50, zanthor_dispatch_51, zanthor_dispatch_52, zanthor_dispatch_53,
    zanthor_dispatch_54, zanthor_dispatch_55, zanthor_dispatch_56, zanthor_dispatch_57,
    zanthor_dispatch_58, zanthor_dispatch_59, zanthor_dispatch_5a, zanthor_dispatch_5b,
    zanthor_dispatch_5c, zanthor_dispatch_5d, zanthor_dispatch_5e, zanthor_dispatch_5f,
    zanthor_dispatch_60, zanthor_dispatch_61, zanthor_dispatch_62, zanthor_dispatch_63,
    zanthor_dispatch_64, zanthor_dispatch_65, zanthor_dispatch_66, zanthor_dispatch_67,
    zanthor_dispatch_68, zanthor_dispatch_69, zanthor_dispatch_6a, zanthor_dispatch_6b,
    zanthor_dispatch_6c, zanthor_dispatch_6d, zanthor_dispatch_6e, zanthor_dispatch_6f,
    zanthor_dispatch_70, zanthor_dispatch_71, zanthor_dispatch_72, zanthor_dispatch_73,
    zanthor_dispatch_74, zanthor_dispatch_75, zanthor_dispatch_76, zanthor_dispatch_77,
    zanthor_dispatch_78, zanthor_dispatch_79, zanthor_dispatch_7a, zanthor_dispatch_7b,
    zanthor_dispatch_7c, zanthor_dispatch_7d, zanthor_dispatch_7e, zanthor_dispatch_7f,
};
// clang-format on

// Whether FF80-FF89 hold the game's OAM DMA routine, the one HRAM code that has a translation.
bool hram_holds_oam_dma_routine(GBContext* ctx) {
    for (uint16_t i = 0; i < sizeof kDovaOamDmaRoutine; ++i) {
        uint8_t byte = ctx->dma.active ? gb_read8(ctx, static_cast<uint16_t>(0xFF80 + i)) : ctx->hram[i];
        if (byte != kDovaOamDmaRoutine[i]) return false;
    }
    return true;
}

// The instruction starts of that routine in either decode (from FF80 and from FF81).
bool is_oam_dma_routine_start(uint16_t pc) {
    switch (pc) {
        case 0xFF80: case 0xFF81: case 0xFF82: case 0xFF84: case 0xFF86: case 0xFF87: case 0xFF89: return true;
        default: return false;
    }
}

// The dispatcher of an image that the translation was not made from: every address goes to the interpreter, as
// the empty translation's dispatchers send it.
void interpret_untranslated(GBContext* ctx, uint16_t address, uint16_t bank) {
    dova_execute_dispatch_fallback(ctx, bank, address, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
}

// ROM code while OAM DMA holds the cartridge bus or will once its start delay is over: the CPU fetches what the
// bus gives, not the code, and the interpreter fetches through the bus. The request makes translated code yield.
// The address has its translation, so this is no fallback.
void interpret_under_oam_dma(GBContext* ctx, uint16_t address, uint16_t bank) {
    dova_interpret_dispatched(ctx, address, bank);
}

}  // namespace

// Like the OAM DMA case, no fallback: the address has its translation, made from bytes the mod may have replaced.
void dova_interpret_modded_data(GBContext* ctx) {
    dova_interpret_dispatched(ctx, ctx->pc, gb_resolve_rom_bank(ctx, ctx->pc));
}

namespace {

GBPageDispatcher page_dispatcher(const GBContext* ctx, uint16_t pc) {
    if (!ctx->translation_applies) return interpret_untranslated;
    if (pc >= 0x8000) return zanthor_dispatch_ff;
    if (dova_oam_dma_may_own_bus(ctx) && dova_oam_dma_claims_cpu_addr(ctx, pc)) return interpret_under_oam_dma;
    return kPageDispatchers[pc >> 8];
}

}  // namespace

void gb_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    dova_tick_room_clear(ctx);  // state set from outside between steps is seen by the first tick
    for (;;) {
        if (ctx->stopped || ctx->halted || ctx->halt_bug) return;
        pc = ctx->pc;
        const uint16_t bank = gb_resolve_rom_bank(ctx, pc);

        if (dova_instruction_limit != 0 && dova_instruction_count >= dova_instruction_limit) {
            std::fprintf(stderr, "[LIMIT] Reached instruction limit %llu\n",
                         static_cast<unsigned long long>(dova_instruction_limit));
            std::exit(0);
        }
        ++dova_instruction_count;

        if (ctx->trace_entries_enabled == 1) dova_log_trace(ctx, bank, pc);
        if (dova_trace_enabled == 1) std::fprintf(stderr, "[TRACE] Dispatch 0x%04X (Bank %d)\n", pc, bank);

        // The stubs take only code in RAM, from C000 up.
        if (pc >= 0xC000 && (dova_try_execute_hram_stub(ctx, pc) || dova_try_execute_highmem_stub(ctx, pc) ||
                             dova_try_execute_ram_stub(ctx, pc))) {
            if (ctx->single_step) return;
            continue;
        }

        if (is_oam_dma_routine_start(pc) && hram_holds_oam_dma_routine(ctx)) {
            page_dispatcher(ctx, pc)(ctx, pc, bank);
        } else if (pc >= 0xFF80 && pc <= 0xFFFE) {
            dova_execute_dispatch_fallback(ctx, bank, pc, GB_FALLBACK_WRITABLE_HRAM, 0);
        } else if (pc < 0x8000 || pc >= 0xFF00) {
            page_dispatcher(ctx, pc)(ctx, pc, bank);
        } else {
            dova_execute_dispatch_fallback(ctx, bank, pc, GB_FALLBACK_PAGE_NOT_COMPILED, 0);
        }
        if (ctx->single_step) return;
    }
}
