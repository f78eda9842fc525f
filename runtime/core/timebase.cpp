// The time base: gb_tick advances everything that runs beside the CPU. Order inside one tick:
//   speed halving -> instruction limit -> trace -> counters and budget -> cartridge clock -> OAM DMA -> serial
//   -> divider and timer -> PPU catch-up -> yield test -> APU segment -> EI takes effect.
// The PPU and the APU run behind and are caught up right before anything can observe them: the PPU at every tick
// that reaches its next event the CPU could notice (an interrupt request, the frame end, an HBlank DMA block),
// and before every access to its registers, VRAM or OAM and every direct look at its state (dova_sync_lazy_ppu);
// the APU before every access to its registers, wave RAM or PCM registers, a DIV write, a speed switch, a save
// and at the end of every run slice and debug step, where it makes all the samples that fell due meanwhile.
// The benchmark paths instead catch it up every 1,024 cycles, and their catch-up points stay where they are.
#include <cstdio>
#include <cstdlib>

#include "apu/apu.h"
#include "core/core_internal.h"
#include "io_registers.h"
#include "ppu/ppu.h"

using namespace gb_core;

namespace {

uint32_t g_last_tick_log = 0;  // `cycles` at the last "[TICK]" line

// The divider bit that feeds the timer, by TAC bits 0-1 (as gb_timer_mask gives it).
constexpr uint16_t kTimerInputMask[4] = {0x0200, 0x0008, 0x0020, 0x0080};

void count_instruction_limit() {
    if (dova_instruction_limit == 0) return;
    ++dova_instruction_count;
    if (dova_instruction_count >= dova_instruction_limit) {
        std::printf("Instruction limit reached (%llu)\n", static_cast<unsigned long long>(dova_instruction_limit));
        if (dova_instruction_limit_callback) dova_instruction_limit_callback();
        std::exit(0);
    }
}

void tick_cartridge_clock(GBContext* ctx, uint32_t system_cycles) {
    if (ctx->rtc.active != 1 || !has_cartridge_clock(ctx)) return;
    ctx->rtc.last_time += system_cycles;
    if (ctx->rtc.last_time < RTC_CYCLES_PER_SECOND) return;
    // Whole seconds in the count. A count far beyond this tick's share (only a damaged restored state holds
    // one) advances by no more than this tick can account for, so the loop stays bounded by the tick.
    uint64_t seconds = ctx->rtc.last_time / RTC_CYCLES_PER_SECOND;
    ctx->rtc.last_time %= RTC_CYCLES_PER_SECOND;
    const uint64_t most = system_cycles / RTC_CYCLES_PER_SECOND + 1;
    if (seconds > most) seconds = most;
    for (uint64_t i = 0; i < seconds; ++i) rtc_advance_one_second(ctx);
}

// A segment ends at the latest after this many CPU cycles (a quarter of a second), so the pending count stays far
// from its limit however long a run goes on without looking at the sound unit.
constexpr uint32_t kAudioSegmentLimit = 1u << 20;

// False when no sample can fall due: those cycles are not recorded. A segment runs on until something looks at
// the sound unit or the run slice ends, and then yields all its samples at once. Only the debug trace, which
// stamps each sample with the cycle count of the tick that made it, ends a segment where a sample falls due.
bool start_audio_segment(GBContext* ctx, uint16_t div_start, uint8_t remainder_at_entry) {
    const uint32_t until_sample = gb_audio_cycles_until_sample(ctx->audio);
    if (until_sample == UINT32_MAX) return false;
    ctx->audio_segment_div = div_start;
    ctx->audio_segment_remainder = remainder_at_entry;
    ctx->audio_segment_double_speed = ctx->cgb_double_speed;
    ctx->audio_cycles_until_sample = gb_audio_debug_trace_on() ? until_sample : UINT32_MAX;
    return true;
}

void feed_audio(GBContext* ctx, uint16_t div_start, uint32_t cpu_cycles, uint32_t system_cycles,
                uint8_t remainder_at_entry) {
    if (dova_force_eager_audio) {
        dova_audio_sync(ctx);
        gb_audio_step_timed(ctx, div_start, cpu_cycles, ctx->cgb_double_speed, remainder_at_entry);
        return;
    }
    if (ctx->audio_pending_cycles == 0) {
        if (!start_audio_segment(ctx, div_start, remainder_at_entry)) return;
    } else if (ctx->audio_segment_double_speed != ctx->cgb_double_speed) {
        dova_audio_sync(ctx);
        if (!start_audio_segment(ctx, div_start, remainder_at_entry)) return;
    }
    ctx->audio_pending_cycles += cpu_cycles;
    // Compared before subtracting: with the trace on, the segment ends where the next sample falls due.
    if (system_cycles >= ctx->audio_cycles_until_sample || ctx->audio_pending_cycles >= kAudioSegmentLimit) {
        dova_audio_sync(ctx);
    } else {
        ctx->audio_cycles_until_sample -= system_cycles;
    }
}

void apply_ei(GBContext* ctx) {
    if (ctx->ime_pending) {
        // Only the EI that turns interrupts on delays their service: one more EI in a chain is already an
        // instruction that runs with them on, and the service follows it.
        ctx->ime_just_enabled = !ctx->ime;
        ctx->ime = 1;
        ctx->ime_pending = 0;
    }
}

bool interrupt_due(const GBContext* ctx) { return ctx->ime && pending_interrupts(ctx) != 0; }

// The divider and timer over `t` CPU cycles. Most ticks only move the divider: no reload is under way and the
// timer's input has no falling edge within them, which is what gb_timer_tick would find as well.
inline void advance_timer(GBContext* ctx, uint32_t t) {
    const uint8_t tac = ctx->io[GB_IO_TAC];
    const uint32_t period = 2u * kTimerInputMask[tac & 3];  // divider counts between falling edges
    const bool no_edge = !(tac & 4) || (ctx->div_counter & (period - 1)) + t < period;
    if (ctx->tima_reload_delay != 0 || !no_edge || dova_force_scalar_timer) {
        gb_timer_tick(ctx, t);
        return;
    }
    ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + t);
    ctx->io[GB_IO_DIV] = static_cast<uint8_t>(ctx->div_counter >> 8);
}

inline uint32_t at_most(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The room for dova_fast_tick after a tick: the fewest CPU cycles (exclusive) at which the next tick would have
// more to do than count. `benchmark` names the path that tick takes. The divider counts CPU cycles; the budget,
// the PPU and the sample schedule count system cycles, of which double speed makes n CPU cycles at most
// (n + 1) / 2.
void refresh_tick_room(GBContext* ctx, bool benchmark) {
    ctx->tick_room = 0;
    ctx->tick_feeds_audio = 0;
    // After the EI that turned interrupts on, the next tick clears the mark itself (the counting tick does not).
    if (ctx->dma.start_pending || ctx->dma.active || ctx->serial_active || ctx->ime_just_enabled ||
        ctx->tima_reload_delay != 0 || dova_force_scalar_timer || interrupt_due(ctx)) {
        return;
    }
    uint32_t cpu_room = 0x10000;
    const uint8_t tac = ctx->io[GB_IO_TAC];
    if (tac & 4) {
        const uint32_t period = 2u * kTimerInputMask[tac & 3];
        cpu_room = period - (ctx->div_counter & (period - 1));  // to the next falling edge of the timer input
    }
    uint32_t room = 0x10000;  // system cycles
    if (ctx->run_budget_cycles != 0) {
        const uint32_t used = ctx->cycles - ctx->run_budget_start;
        if (used >= ctx->run_budget_cycles) return;
        room = at_most(room, ctx->run_budget_cycles - used);
    }
    if (benchmark) {
        room = at_most(room, 1024u - (ctx->cycles & 1023u));  // to the next PPU catch-up
    } else {
        if (dova_instruction_limit != 0 || dova_trace_enabled == 1 || ctx->frame_done ||
            (ctx->rtc.active == 1 && has_cartridge_clock(ctx))) {
            return;
        }
        const uint32_t behind = ctx->cycles - ctx->last_sync_cycles;
        if (behind >= ctx->ppu_quiet_cycles) return;
        room = at_most(room, ctx->ppu_quiet_cycles - behind);
        if (ctx->audio) {
            if (dova_force_eager_audio) return;
            if (ctx->audio_pending_cycles != 0) {
                if (ctx->audio_segment_double_speed != ctx->cgb_double_speed) return;
                room = at_most(room, ctx->audio_cycles_until_sample);
                ctx->tick_feeds_audio = 1;
            } else if (gb_audio_cycles_until_sample(ctx->audio) != UINT32_MAX) {
                return;  // the next tick starts a segment
            }
        }
    }
    if (ctx->cgb_double_speed) room = room == 0 ? 0 : 2u * room - 1u;
    ctx->tick_room = at_most(cpu_room, room);
}

// Benchmark paths: exact CPU and timer, PPU caught up only every 1024 cycles; no clock, sound or limit. The quiet
// tick of 4 cycles (no DMA, serial, timer or interrupt, no multiple of 1024 crossed) is the general path below
// with nothing to do beside the counters and the divider, so both go through the same steps.
void benchmark_tick(GBContext* ctx, uint32_t t) {
    gb_add_cycles(ctx, t);
    if (ctx->dma.start_pending || ctx->dma.active) gb_dma_tick(ctx, t);
    if (ctx->serial_active) gb_serial_tick(ctx, t);
    advance_timer(ctx, t);
    if ((ctx->cycles & 1023u) < t || interrupt_due(ctx)) {
        gb_sync(ctx);
        if (ctx->frame_done || interrupt_due(ctx)) ctx->stopped = 1;
    }
    apply_ei(ctx);
    refresh_tick_room(ctx, true);
}

}  // namespace

void gb_tick(GBContext* ctx, uint32_t t) {
    // Any tick after EI's belongs to the instruction that follows it.
    ctx->ime_just_enabled = 0;
    const uint8_t remainder_at_entry = ctx->cgb_system_cycle_remainder;
    uint32_t s = t;
    if (ctx->cgb_double_speed) {
        // Double speed: the system sees half the CPU cycles; an odd cycle carries into the next tick.
        s = t / 2 + ((remainder_at_entry & t & 1u) ? 1u : 0u);
        ctx->cgb_system_cycle_remainder = static_cast<uint8_t>(remainder_at_entry ^ (t & 1u));
    } else {
        ctx->cgb_system_cycle_remainder = 0;
        if (dova_benchmark_fast_tick_enabled) {
            benchmark_tick(ctx, t);
            return;
        }
    }

    count_instruction_limit();
    if (dova_trace_enabled == 1 && ctx->cycles - g_last_tick_log >= 10000) {
        g_last_tick_log = ctx->cycles;
        std::fprintf(stderr, "[TICK] Cycles: %u, PC: 0x%04X, IME: %d, IF: 0x%02X, IE: 0x%02X\n", ctx->cycles,
                     ctx->pc, ctx->ime, ctx->io[GB_IO_IF], ctx->io[GB_IO_IE]);
    }

    const uint32_t start_cycles = ctx->cycles;
    gb_add_cycles(ctx, s);
    tick_cartridge_clock(ctx, s);
    // While OAM DMA writes OAM the PPU keeps step, so that it reads every byte at the dot it would.
    const bool oam_dma = ctx->dma.start_pending || ctx->dma.active;
    if (oam_dma) dova_dma_tick_in_step(ctx, t, start_cycles, remainder_at_entry);
    if (ctx->serial_active) gb_serial_tick(ctx, t);
    const uint16_t div_start = ctx->div_counter;
    advance_timer(ctx, t);
    // The sound unit takes this tick's cycles before the PPU catch-up, which may run an HBlank DMA stall as a tick
    // of its own: those cycles come after these, and a segment it starts begins where this tick ended.
    if (t != 0 && ctx->audio) feed_audio(ctx, div_start, t, s, remainder_at_entry);
    if (s != 0 && (oam_dma || ctx->cycles - ctx->last_sync_cycles >= ctx->ppu_quiet_cycles)) gb_sync(ctx);
    // The yield test comes before EI takes effect, so EI alone never yields.
    if (ctx->frame_done || interrupt_due(ctx)) ctx->stopped = 1;
    apply_ei(ctx);
    refresh_tick_room(ctx, false);
}

void gb_add_cycles(GBContext* ctx, uint32_t n) {
    ctx->cycles += n;
    ctx->total_cycles += n;
    ctx->frame_cycles += n;
    if (ctx->run_budget_cycles != 0 && ctx->cycles - ctx->run_budget_start >= ctx->run_budget_cycles) {
        ctx->stopped = 1;
    }
    if (ctx->lcd_off) {
        ctx->lcd_transition_stats.frame_lcd_off_cycles += n;
        ctx->lcd_transition_stats.total_lcd_off_cycles += n;
    }
}

void gb_sync(GBContext* ctx) {
    for (;;) {
        if (ctx->cycles != ctx->last_sync_cycles) {
            const uint32_t elapsed = ctx->cycles - ctx->last_sync_cycles;
            ctx->last_sync_cycles = ctx->cycles;
            if (ctx->ppu) ppu_tick(ctx->ppu, ctx, elapsed);
        }
        // The benchmark paths catch the PPU up on their own schedule and never read the quiet bound (0 holds it
        // to the next catch-up should the full path come in, at a speed switch).
        const bool benchmark_path = dova_benchmark_fast_tick_enabled && !ctx->cgb_double_speed;
        ctx->ppu_quiet_cycles = ctx->ppu && !benchmark_path ? ppu_quiet_dots(ctx->ppu, ctx) : 0;
        // HBlank DMA blocks stall the CPU; those cycles run here, once, guarded against re-entry.
        if (ctx->deferred_tick_cycles == 0 || ctx->deferred_tick_active) return;
        const uint32_t owed = ctx->deferred_tick_cycles;
        ctx->deferred_tick_cycles = 0;
        ctx->deferred_tick_active = 1;
        gb_tick(ctx, owed);
        ctx->deferred_tick_active = 0;
    }
}

void dova_sync_ppu_until(GBContext* ctx, uint32_t target) {
    const uint32_t behind = target - ctx->last_sync_cycles;
    // Only forward, and never past `cycles`.
    if (behind == 0 || behind > ctx->cycles - ctx->last_sync_cycles) return;
    ctx->last_sync_cycles = target;
    if (ctx->ppu) ppu_tick(ctx->ppu, ctx, behind);
}

void dova_sync_lazy_ppu(GBContext* ctx) {
    if (!dova_benchmark_fast_tick_enabled || ctx->cgb_double_speed) gb_sync(ctx);
}

void dova_audio_sync(GBContext* ctx) {
    if (!ctx || !ctx->audio || ctx->audio_pending_cycles == 0) return;
    dova_tick_room_clear(ctx);
    gb_audio_step_timed(ctx, ctx->audio_segment_div, ctx->audio_pending_cycles, ctx->audio_segment_double_speed,
                        ctx->audio_segment_remainder);
    ctx->audio_pending_cycles = 0;
    ctx->audio_cycles_until_sample = 0;
}
