// Execution control: the scheduler loop, single steps, interrupt service, HALT and STOP, frame start.
#include <cstdio>
#include <cstdlib>

#include "core/core_internal.h"
#include "core/trace_hooks.h"
#include "dispatch/dispatch.h"
#include "interp/interpreter.h"
#include "io_registers.h"
#include "ppu/ppu.h"

using namespace gb_core;

namespace {

struct InterruptSource {
    uint16_t vector;
    const char* name;
};

constexpr InterruptSource kInterruptSources[5] = {
    {0x0040, "VBLANK"}, {0x0048, "STAT"}, {0x0050, "TIMER"}, {0x0058, "SERIAL"}, {0x0060, "JOYPAD"},
};

// Position of the mode machine inside the current line, in dots; 0 for an unknown mode.
uint32_t dot_in_line(const GBPPUState* ppu) {
    switch (ppu->mode) {
        case PPU_MODE_OAM_SCAN:
        case PPU_MODE_VBLANK: return ppu->mode_cycles;
        case PPU_MODE_TRANSFER: return 80 + ppu->mode_cycles;
        case PPU_MODE_HBLANK: return 80 + ppu->last_transfer_cycles + ppu->mode_cycles;
        default: return 0;
    }
}

uint32_t round_down_to_m_cycle(uint32_t cycles) { return cycles & ~3u; }

// Halted through a pixel transfer: 4 cycles a step, but the steps that end before the transfer does, and before
// the PPU does anything the CPU could see, are taken as one. They end on the same cycle with the machine as
// the steps leave it, where one tick changes it as the steps add up: not under the instruction limit (it counts
// ticks) or a trace, not dot by dot, and only with the PPU caught up (not the benchmark's, caught up every 1,024
// cycles).
uint32_t halted_transfer_step(const GBContext* ctx) {
    if (dova_benchmark_fast_tick_enabled || dova_instruction_limit != 0 || dova_trace_enabled == 1 ||
        ctx->ppu_dot_by_dot || ctx->cycles != ctx->last_sync_cycles) {
        return 4;
    }
    const uint32_t left = ppu_transfer_dots_left(ctx->ppu);
    const uint32_t step = round_down_to_m_cycle(left < ctx->ppu_quiet_cycles ? left : ctx->ppu_quiet_cycles);
    return step > 4 ? step : 4;
}

// CPU cycles to pass while halted. On DMG with only the PPU running, skip to the next mode boundary (or, in
// benchmark mode with only VBlank enabled, to line 144) instead of 4 cycles at a time; never in a reference run.
uint32_t halted_advance(const GBContext* ctx) {
    const GBPPUState* ppu = ctx->ppu;
    uint32_t a = 4;
    const bool only_ppu_runs = ppu && !dova_reference_run_enabled && (ctx->io[GB_IO_LCDC] & 0x80) &&
                               ctx->config.model == GB_MODEL_DMG && !(ctx->io[GB_IO_TAC] & 4) &&
                               ctx->tima_reload_delay == 0 && !ctx->dma.start_pending && !ctx->dma.active &&
                               !ctx->serial_active;
    if (only_ppu_runs) {
        bool skipped_to_vblank = false;
        if (dova_benchmark_fast_tick_enabled && (ctx->io[GB_IO_IE] & 0x1F) == 0x01 && !(ctx->io[GB_IO_IF] & 0x01)) {
            const uint32_t dot = dot_in_line(ppu);
            if (dot <= 455 && ppu->line_counter <= 153) {
                const uint32_t position = ppu->line_counter * 456u + dot;
                const uint32_t target = position < 65664 ? 65664 : 135888;
                a = round_down_to_m_cycle(target - position);
                if (a == 0) a = 4;
                skipped_to_vblank = true;
            }
        }
        if (!skipped_to_vblank) {
            uint32_t end = 0;
            switch (ppu->mode) {
                case PPU_MODE_HBLANK: end = ppu->hblank_cycles; break;
                case PPU_MODE_VBLANK: end = (ppu->line_counter == 153 && ppu->mode_cycles < 4) ? 4 : 456; break;
                case PPU_MODE_OAM_SCAN: {
                    // A line whose OAM source did not rise one dot before it (the one after the LCD's first line)
                    // raises it at its dot 3, which may request the interrupt that wakes the CPU.
                    const bool source_to_rise = ppu->stat_mode == PPU_MODE_HBLANK &&
                                                ppu->stat_irq_mode != PPU_MODE_OAM_SCAN && ppu->mode_cycles < 3;
                    end = source_to_rise ? 3 : 80;
                    break;
                }
                case PPU_MODE_TRANSFER: end = ppu->mode_cycles + halted_transfer_step(ctx); break;
                default: end = 0; break;
            }
            a = end > ppu->mode_cycles ? round_down_to_m_cycle(end - ppu->mode_cycles) : 0;
            if (a == 0) a = 4;
        }
    }
    if (ctx->run_budget_cycles != 0) {
        const uint32_t used = ctx->cycles - ctx->run_budget_start;
        const uint32_t left = used < ctx->run_budget_cycles ? ctx->run_budget_cycles - used : 0;
        if (left == 0) {
            a = 4;
        } else if (a > left) {
            a = left >= 4 ? round_down_to_m_cycle(left) : left;
        }
    }
    return a;
}

}  // namespace

uint32_t gb_run_cycles(GBContext* ctx, uint32_t budget) {
    const uint32_t start = ctx->cycles;
    const uint32_t saved_budget = ctx->run_budget_cycles;
    const uint32_t saved_budget_start = ctx->run_budget_start;
    const bool has_budget = budget != 0 && budget != 0xFFFFFFFFu;
    dova_tick_room_clear(ctx);  // a new budget, and interrupt flags the host may have set between runs
    if (has_budget) {
        ctx->run_budget_cycles = budget;
        ctx->run_budget_start = start;
    }
    while (!ctx->frame_done) {
        if (has_budget && ctx->cycles - start >= budget) break;
        // A yield right after EI (frame end, used budget) still lets the next instruction run first.
        if (ctx->ime && !ctx->ime_just_enabled && pending_interrupts(ctx)) gb_handle_interrupts(ctx);
        // Any enabled pending interrupt ends HALT, serviced or not.
        if (ctx->halted && pending_interrupts(ctx)) ctx->halted = 0;
        ctx->stopped = 0;
        if (ctx->stop_mode_active) {
            if (gb_stop_should_resume(ctx)) {
                ctx->stop_mode_active = 0;
            } else {
                gb_tick(ctx, 4);
                gb_sync(ctx);
                continue;
            }
        }
        if (!ctx->halted) {
            gb_step(ctx);
        } else {
            dova_sync_lazy_ppu(ctx);  // the skip reads the PPU's position
            // Most halted steps end inside the tick room (the PPU quiet, no device due): they only count.
            dova_fast_tick(ctx, halted_advance(ctx));
        }
    }
    // Restored also when the frame was already done on entry, so no used-up budget is left behind.
    if (has_budget) {
        ctx->run_budget_cycles = saved_budget;
        ctx->run_budget_start = saved_budget_start;
        dova_tick_room_clear(ctx);
    }
    // The host takes the slice's samples now: its sound output and pacing see every one that fell due.
    dova_audio_sync(ctx);
    return ctx->cycles - start;
}

uint32_t gb_step(GBContext* ctx) {
    if (dova_instruction_limit != 0) {
        ++dova_instruction_count;
        if (dova_instruction_count >= dova_instruction_limit) {
            std::printf("Instruction limit reached (%llu)\n", static_cast<unsigned long long>(dova_instruction_limit));
            if (dova_instruction_limit_callback) dova_instruction_limit_callback();
            std::exit(0);
        }
    }
    if (ctx->halt_bug) {
        gb_interpret(ctx, ctx->pc);
        return 0;
    }
    const uint32_t start = ctx->cycles;
    gb_dispatch(ctx, ctx->pc);
    return ctx->cycles - start;
}

namespace {

uint32_t debug_step(GBContext* ctx, bool use_interpreter) {
    const uint32_t start = ctx->cycles;
    // The step after EI runs its instruction before any service, as the scheduler loop does.
    if (!ctx->ime_just_enabled) gb_handle_interrupts(ctx);
    if (ctx->halted && pending_interrupts(ctx)) ctx->halted = 0;
    ctx->stopped = 0;
    if (ctx->stop_mode_active) {
        if (!gb_stop_should_resume(ctx)) {
            gb_tick(ctx, 4);
            dova_sync_lazy_ppu(ctx);
            return ctx->cycles - start;
        }
        ctx->stop_mode_active = 0;  // resume as the scheduler loop does
    }
    if (ctx->halted) {
        gb_tick(ctx, 4);
        dova_sync_lazy_ppu(ctx);
        return ctx->cycles - start;
    }
    const uint8_t saved_single_step = ctx->single_step;
    ctx->single_step = 1;
    ctx->fallback_in_step = 0;
    ctx->continuation_bank = GB_NO_CONTINUATION;
    if (use_interpreter || ctx->halt_bug) {
        gb_interpret(ctx, ctx->pc);
    } else {
        gb_dispatch(ctx, ctx->pc);
    }
    ctx->single_step = saved_single_step;
    dova_sync_lazy_ppu(ctx);  // the tester compares PPU state after every step
    return ctx->cycles - start;
}

}  // namespace

uint32_t gb_debug_step(GBContext* ctx, bool use_interpreter) {
    const uint32_t cycles = debug_step(ctx, use_interpreter);
    dova_audio_sync(ctx);  // the tester compares the last samples after every step
    return cycles;
}

void gb_handle_interrupts(GBContext* ctx) {
    if (!ctx->ime || pending_interrupts(ctx) == 0) return;
    const uint8_t if_before = ctx->io[GB_IO_IF];
    const uint8_t ie_before = ctx->io[GB_IO_IE];
    const uint16_t old_pc = ctx->pc;
    const uint16_t old_sp = ctx->sp;
    ctx->ime = 0;
    ctx->halted = 0;
    ctx->stop_mode_active = 0;

    // 20 cycles. The source is chosen only after the pushes, so a push onto IE or IF can change or cancel it.
    gb_tick(ctx, 11);
    ctx->sp = static_cast<uint16_t>(ctx->sp - 1);
    dova_write8_impl(ctx, ctx->sp, static_cast<uint8_t>(ctx->pc >> 8), true);
    gb_tick(ctx, 1);
    const uint8_t ie = ctx->io[GB_IO_IE];
    gb_tick(ctx, 3);
    uint8_t iflag = ctx->io[GB_IO_IF];
    ctx->sp = static_cast<uint16_t>(ctx->sp - 1);
    dova_write8_impl(ctx, ctx->sp, static_cast<uint8_t>(ctx->pc & 0xFF), true);
    if (ctx->sp != 0xFF0F) iflag = ctx->io[GB_IO_IF];
    gb_tick(ctx, 1);

    const uint8_t fired = static_cast<uint8_t>(ie & iflag & 0x1F);
    uint16_t vector = 0;
    uint8_t mask = 0;
    const char* name = "CANCELLED";
    for (unsigned bit = 0; bit < 5; ++bit) {
        if (fired & (1u << bit)) {
            mask = static_cast<uint8_t>(1u << bit);
            vector = kInterruptSources[bit].vector;
            name = kInterruptSources[bit].name;
            break;
        }
    }
    if (ctx->ppu_trace_file) dova_log_interrupt_service(ctx, name, vector, if_before, ie_before, mask, old_pc, old_sp);
    if (mask) ctx->io[GB_IO_IF] = static_cast<uint8_t>(ctx->io[GB_IO_IF] & ~mask);
    gb_tick(ctx, 3);
    ctx->pc = vector;
    gb_tick(ctx, 1);
    ctx->stopped = 1;
}

void dova_execute_halt(GBContext* ctx, uint16_t next_pc, uint32_t cycles) {
    ctx->pc = next_pc;
    if (ctx->ime) {
        ctx->halt_bug = 0;
        ctx->halted = 1;
    } else {
        const uint8_t ie = gb_read8(ctx, 0xFFFF);
        const uint8_t iflag = gb_read8(ctx, 0xFF0F);
        if (ie & iflag & 0x1F) {
            // HALT with IME clear and an interrupt already pending: no HALT, and the next opcode is read
            // without advancing PC.
            ctx->halted = 0;
            ctx->halt_bug = 1;
        } else {
            ctx->halt_bug = 0;
            ctx->halted = 1;
        }
    }
    gb_tick(ctx, cycles);
}

void gb_stop(GBContext* ctx) {
    if (!ctx) return;
    if (is_cgb_mode(ctx) && (ctx->io[GB_IO_KEY1] & 1)) {
        // An armed KEY1 turns STOP into the speed switch; the CPU does not stop.
        dova_audio_sync(ctx);
        dova_sync_lazy_ppu(ctx);  // the benchmark path of normal speed starts from a caught-up PPU
        ctx->io[GB_IO_KEY1] &= static_cast<uint8_t>(~1u);
        ctx->cgb_double_speed ^= 1;
        dova_tick_room_clear(ctx);
    } else {
        ctx->stop_mode_active = 1;
    }
    ctx->stopped = 1;
}

bool gb_stop_should_resume(GBContext* ctx) {
    if (!ctx || !ctx->stop_mode_active) return false;
    if (pending_interrupts(ctx)) return true;
    return (gb_read8(ctx, 0xFF00) & 0x0F) != 0x0F;
}

void gb_reset_frame(GBContext* ctx) {
    if (ctx->frame_done || ctx->frame_cycles != 0) ++ctx->completed_frames;
    ctx->frame_done = 0;
    ctx->frame_cycles = 0;
    ctx->frame_fallbacks = 0;
    ctx->lcd_transition_stats.frame_lcd_off_cycles = 0;
    ctx->lcd_transition_stats.frame_lcd_transitions = 0;
    ctx->lcd_transition_stats.frame_lcd_spans = 0;
    ctx->frame_first_fallback_bank = 0;
    ctx->frame_first_fallback_address = 0;
    ctx->frame_last_fallback_bank = 0;
    ctx->frame_last_fallback_address = 0;
    ctx->frame_interpreter_instructions = 0;
    ctx->frame_interpreter_cycles = 0;
    if (ctx->ppu) ppu_clear_frame_ready(ctx->ppu);
}

const uint32_t* gb_get_framebuffer(GBContext* ctx) {
    if (!ctx || !ctx->ppu) return nullptr;
    ppu_settle_rgb_framebuffer(ctx);
    return ppu_get_framebuffer(ctx->ppu);
}

const uint32_t* gb_peek_framebuffer(GBContext* ctx) {
    if (!ctx || !ctx->ppu) return nullptr;
    return ppu_get_framebuffer(ctx->ppu);
}

void gb_settle_framebuffer(GBContext* ctx) { ppu_settle_rgb_framebuffer(ctx); }

void gb_audio_callback(GBContext* ctx, int16_t left, int16_t right) {
    if (ctx && ctx->callbacks.audio_sample) ctx->callbacks.audio_sample(ctx, left, right);
}
