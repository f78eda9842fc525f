// Timed primitives: memory accesses, 16-bit arithmetic, stack and control transfers with their cycle splits.
// A bus access made between two gb_tick calls happens at that point of the instruction; the DMG OAM corruption
// triggers run at the points where the hardware puts the address on the bus.
#include <cstring>

#include "core/gb_core.h"
#include "cpu/cpu_primitives.h"
#include "io_registers.h"

namespace {

// The 16-bit register arguments point into the context's byte fields; access them bytewise.
inline uint16_t load_word(const uint16_t* reg) {
    uint16_t value;
    std::memcpy(&value, reg, sizeof value);
    return value;
}

inline void store_word(uint16_t* reg, uint16_t value) { std::memcpy(reg, &value, sizeof value); }

// ADD SP,e and LD HL,SP+e share their flags: H and C come from the low byte, e taken unsigned.
inline uint16_t sp_plus_operand(GBContext* ctx, uint8_t e) {
    uint16_t sp = ctx->sp;
    ctx->f_z = 0;
    ctx->f_n = 0;
    ctx->f_h = (sp & 0xF) + (e & 0xF) > 0xF;
    ctx->f_c = (sp & 0xFF) + e > 0xFF;
    return static_cast<uint16_t>(sp + static_cast<int8_t>(e));
}

}  // namespace

uint8_t dova_final_read8_split(GBContext* ctx, uint16_t address, uint32_t cycles) {
    dova_fast_tick(ctx, cycles - 1);
    const uint8_t value = gb_read8(ctx, address);
    dova_fast_tick(ctx, 1);
    return value;
}

void dova_final_write8_split(GBContext* ctx, uint16_t address, uint8_t value, uint32_t cycles) {
    dova_fast_tick(ctx, cycles - 1);
    gb_write8(ctx, address, value);
    dova_fast_tick(ctx, 1);
}

void dova_timed_inc16_split(GBContext* ctx, uint16_t* reg) {
    uint16_t value = load_word(reg);
    dova_fast_tick(ctx, 4);
    dova_trigger_oam_bug_write(ctx, value);
    store_word(reg, static_cast<uint16_t>(value + 1));
    dova_fast_tick(ctx, 4);
}

void dova_timed_dec16_split(GBContext* ctx, uint16_t* reg) {
    uint16_t value = load_word(reg);
    dova_fast_tick(ctx, 4);
    dova_trigger_oam_bug_write(ctx, value);
    store_word(reg, static_cast<uint16_t>(value - 1));
    dova_fast_tick(ctx, 4);
}

uint8_t dova_timed_hl_read_auto_split(GBContext* ctx, int8_t delta) {
    uint16_t address = gb_get_hl(ctx);
    dova_fast_tick(ctx, 4);
    gb_set_hl(ctx, static_cast<uint16_t>(address + delta));
    dova_trigger_oam_bug_read(ctx, address);
    dova_fast_tick(ctx, 3);
    uint8_t value = dova_read8_impl(ctx, address, false);
    dova_fast_tick(ctx, 1);
    return value;
}

void dova_timed_hl_write_auto_split(GBContext* ctx, uint8_t value, int8_t delta) {
    uint16_t address = gb_get_hl(ctx);
    dova_fast_tick(ctx, 4);
    gb_set_hl(ctx, static_cast<uint16_t>(address + delta));
    dova_trigger_oam_bug_write(ctx, address);
    dova_fast_tick(ctx, 3);
    dova_write8_impl(ctx, address, value, false);
    dova_fast_tick(ctx, 1);
}

void dova_timed_add_sp(GBContext* ctx, uint16_t operand_address) {
    dova_fast_tick(ctx, 7);
    uint8_t e = gb_read8(ctx, operand_address);
    dova_fast_tick(ctx, 9);
    ctx->sp = sp_plus_operand(ctx, e);
}

void dova_timed_ld_hl_sp_n(GBContext* ctx, uint16_t operand_address) {
    dova_fast_tick(ctx, 7);
    uint8_t e = gb_read8(ctx, operand_address);
    dova_fast_tick(ctx, 5);
    gb_set_hl(ctx, sp_plus_operand(ctx, e));
}

// ---- Stack ----

bool dova_timed_stack_write16(GBContext* ctx, uint16_t value, uint8_t lead, bool set_pc, uint16_t new_pc) {
    dova_fast_tick(ctx, static_cast<uint32_t>(lead - 4));
    dova_trigger_oam_bug_write(ctx, ctx->sp);
    dova_fast_tick(ctx, 4);
    ctx->sp = static_cast<uint16_t>(ctx->sp - 1);
    dova_trigger_oam_bug_write(ctx, ctx->sp);
    dova_fast_tick(ctx, 3);
    dova_write8_impl(ctx, ctx->sp, static_cast<uint8_t>(value >> 8), false);
    dova_fast_tick(ctx, 1);
    ctx->sp = static_cast<uint16_t>(ctx->sp - 1);
    dova_trigger_oam_bug_write(ctx, ctx->sp);
    dova_fast_tick(ctx, 3);
    dova_write8_impl(ctx, ctx->sp, static_cast<uint8_t>(value), false);
    if (set_pc) ctx->pc = new_pc;
    dova_fast_tick(ctx, 1);
    // The bytes went to sp and sp + 1 (wrapping): below 8000 unless sp is 8000-FFFE.
    return static_cast<uint16_t>(ctx->sp + 1) <= 0x8000u;
}

uint16_t dova_timed_stack_read16(GBContext* ctx, uint8_t lead, bool set_pc) {
    dova_fast_tick(ctx, lead);
    dova_trigger_oam_bug_read(ctx, ctx->sp);
    dova_fast_tick(ctx, 3);
    uint8_t low = dova_read8_impl(ctx, ctx->sp, false);
    ctx->sp = static_cast<uint16_t>(ctx->sp + 1);
    dova_fast_tick(ctx, 1);
    dova_trigger_oam_bug_read(ctx, ctx->sp);
    dova_fast_tick(ctx, 3);
    uint8_t high = dova_read8_impl(ctx, ctx->sp, false);
    ctx->sp = static_cast<uint16_t>(ctx->sp + 1);
    uint16_t value = static_cast<uint16_t>((high << 8) | low);
    if (set_pc) ctx->pc = value;
    dova_fast_tick(ctx, 1);
    return value;
}

// ---- Control transfer ----

void dova_timed_jump_split(GBContext* ctx, uint16_t target, uint8_t cycles) {
    dova_fast_tick(ctx, static_cast<uint32_t>(cycles - 1));
    ctx->pc = target;
    dova_fast_tick(ctx, 1);
}

void dova_timed_ret_split(GBContext* ctx, uint8_t lead) {
    dova_timed_stack_read16(ctx, lead, true);
    dova_fast_tick(ctx, 4);
}

void dova_timed_reti(GBContext* ctx) {
    dova_timed_stack_read16(ctx, 4, true);
    dova_fast_tick(ctx, 4);
    ctx->ime = 1;
    dova_tick_room_clear(ctx);  // an interrupt may be due now
    ctx->ime_pending = 0;
    if (ctx->io[GB_IO_IF] & ctx->io[GB_IO_IE] & 0x1F) ctx->stopped = 1;
}
