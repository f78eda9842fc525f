// Divider and timer. TIMA counts on the falling edge of one bit of the 16-bit system counter (TAC selects it,
// TAC bit 2 gates it). After TIMA overflows it reads 0 for 4 cycles, then TMA is loaded and IF bit 2 set; for
// the next 4 cycles TIMA ignores writes and TMA writes reach TIMA too. `tima_reload_delay` holds that state:
// 4..1 reload pending, 84h..81h (bit 7 set) just reloaded, 0 idle. All counts here are CPU cycles.
#include "apu/apu.h"
#include "core/core_internal.h"
#include "io_registers.h"

using namespace gb_core;

namespace {

bool timer_input(uint8_t tac, uint16_t counter) {
    return (tac & 4) && (counter & gb_timer_mask(tac));
}

void refresh_div(GBContext* ctx) { ctx->io[GB_IO_DIV] = static_cast<uint8_t>(ctx->div_counter >> 8); }

void step_reload_delay(GBContext* ctx) {
    uint8_t& delay = ctx->tima_reload_delay;
    if (delay >= 1 && delay <= 4) {
        if (--delay == 0) {
            ctx->io[GB_IO_TIMA] = ctx->io[GB_IO_TMA];
            ctx->io[GB_IO_IF] |= 0x04;
            delay = 0x84;
        }
    } else if (delay >= 0x82 && delay <= 0x84) {
        --delay;
    } else if (delay == 0x81) {
        delay = 0;
    }
}

void scalar_cycle(GBContext* ctx) {
    step_reload_delay(ctx);
    const uint8_t tac = ctx->io[GB_IO_TAC];
    const bool before = timer_input(tac, ctx->div_counter);
    ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + 1);
    if (before && !timer_input(tac, ctx->div_counter)) timer_count_once(ctx);
}

}  // namespace

namespace gb_core {

void timer_count_once(GBContext* ctx) {
    if (ctx->io[GB_IO_TIMA] == 0xFF) {
        ctx->io[GB_IO_TIMA] = 0;
        ctx->tima_reload_delay = 4;
    } else {
        ++ctx->io[GB_IO_TIMA];
    }
}

}  // namespace gb_core

uint16_t gb_timer_mask(uint8_t tac) {
    static const uint16_t masks[4] = {0x0200, 0x0008, 0x0020, 0x0080};
    return masks[tac & 3];
}

void gb_timer_tick_scalar(GBContext* ctx, uint32_t cycles) {
    for (uint32_t i = 0; i < cycles; ++i) scalar_cycle(ctx);
    refresh_div(ctx);
}

void gb_timer_tick(GBContext* ctx, uint32_t cycles) {
    if (dova_force_scalar_timer) {
        gb_timer_tick_scalar(ctx, cycles);
        return;
    }
    uint32_t left = cycles;
    // The reload window runs cycle by cycle; bounded by this tick's cycles whatever the state holds.
    while (left != 0 && ctx->tima_reload_delay != 0) {
        scalar_cycle(ctx);
        --left;
    }
    const uint8_t tac = ctx->io[GB_IO_TAC];
    if (!(tac & 4)) {
        ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + left);
        refresh_div(ctx);
        return;
    }
    const uint32_t period = 2u * gb_timer_mask(tac);  // counter increments between falling edges
    while (left != 0) {
        const uint32_t to_edge = period - ((period - 1) & ctx->div_counter);
        if (left < to_edge) {
            ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + left);
            break;
        }
        const uint32_t edges = 1 + (left - to_edge) / period;
        const uint32_t tima = ctx->io[GB_IO_TIMA];
        if (tima + edges <= 0xFF) {
            ctx->io[GB_IO_TIMA] = static_cast<uint8_t>(tima + edges);
            ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + left);
            break;
        }
        // Run exactly to the overflow edge, then through the reload window cycle by cycle.
        const uint32_t to_overflow = to_edge + (0xFF - tima) * period;
        ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + to_overflow);
        left -= to_overflow;
        ctx->io[GB_IO_TIMA] = 0;
        ctx->tima_reload_delay = 4;
        while (left != 0 && ctx->tima_reload_delay != 0) {
            scalar_cycle(ctx);
            --left;
        }
    }
    refresh_div(ctx);
}

void gb_timer_write_div(GBContext* ctx) {
    dova_audio_sync(ctx);
    const uint8_t tac = ctx->io[GB_IO_TAC];
    const bool input_was_high = timer_input(tac, ctx->div_counter);
    const uint16_t old_counter = ctx->div_counter;
    ctx->div_counter = 0;
    ctx->io[GB_IO_DIV] = 0;
    if (ctx->audio) gb_audio_div_reset(ctx->audio, old_counter, ctx->cgb_double_speed);
    if (input_was_high) timer_count_once(ctx);
}

void gb_timer_write_tac(GBContext* ctx, uint8_t value) {
    const uint8_t old_tac = ctx->io[GB_IO_TAC];
    const bool old_on = old_tac & 4;
    const bool new_on = value & 4;
    const bool old_bit = ctx->div_counter & gb_timer_mask(old_tac);
    const bool new_bit = ctx->div_counter & gb_timer_mask(value);
    if (old_on && new_on) {
        if (old_bit && !new_bit) timer_count_once(ctx);
    } else if (old_on && !new_on) {
        // Switching the timer off with the input high glitches one count on DMG only.
        if (old_bit && !is_model1(ctx)) timer_count_once(ctx);
    } else if (!old_on && new_on) {
        const uint16_t previous = static_cast<uint16_t>(ctx->div_counter - 1);
        if ((previous & gb_timer_mask(value)) && !new_bit) timer_count_once(ctx);
    }
    ctx->io[GB_IO_TAC] = value;
}
