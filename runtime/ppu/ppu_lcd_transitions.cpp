// LCD on/off bookkeeping: the spans the LCD was off, per frame and in total, and the "[LCD]" log lines.
#include <cstdio>

#include "ppu/ppu.h"

namespace {

// Used only for the log lines. The returned strings are literals, so the pointer stays valid after
// the call.
const char* lcd_mode_name(uint8_t mode) {
    switch (mode) {
        case 0: return "HBLANK";
        case 1: return "VBLANK";
        case 2: return "OAM";
        case 3: return "DRAW";
        default: return "UNKNOWN";
    }
}

}  // namespace

// Each call counts as a transition; the LCDC values go only to the log and are not compared here.
// An OFF call stores the start cycles and sets ctx->lcd_off, and the next ON call turns them into
// a span.
void dova_note_lcd_transition(GBContext* ctx, bool lcd_on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly,
                              uint8_t mode) {
    if (!ctx) return;
    GBLcdTransitionStats* stats = &ctx->lcd_transition_stats;
    stats->frame_lcd_transitions += 1;
    stats->total_lcd_transitions += 1;
    const bool log = dova_log_lcd_transitions == 1;

    if (!lcd_on) {
        // A second OFF without an ON between moves the start forward, so the span then runs from
        // the latest OFF.
        ctx->lcd_off = 1;
        stats->lcd_off_start_cycles = ctx->cycles;
        stats->lcd_off_start_frame_cycles = ctx->frame_cycles;
        if (log) {
            std::fprintf(stderr, "[LCD] OFF cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X transition=%llu\n",
                         ctx->cycles, ctx->frame_cycles, ly, lcd_mode_name(mode), old_lcdc, new_lcdc,
                         static_cast<unsigned long long>(stats->total_lcd_transitions));
        }
        return;
    }

    if (ctx->lcd_off) {
        // Unsigned subtraction stays right across one wrap of the counter: a start of 0xFFFFFFF0
        // and an end of 0x10 give 0x20.
        uint32_t span = ctx->cycles - stats->lcd_off_start_cycles;
        uint32_t frame_span = ctx->frame_cycles - stats->lcd_off_start_frame_cycles;
        // Cleared so that a repeated ON cannot count the same span twice.
        ctx->lcd_off = 0;
        stats->last_lcd_off_span = span;
        stats->frame_lcd_spans += 1;
        stats->total_lcd_spans += 1;
        if (log) {
            std::fprintf(stderr,
                         "[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=%u "
                         "span_frame_cycles=%u frame_lcd_off_cycles=%u span_index=%llu\n",
                         ctx->cycles, ctx->frame_cycles, ly, lcd_mode_name(mode), old_lcdc, new_lcdc, span,
                         frame_span, stats->frame_lcd_off_cycles,
                         static_cast<unsigned long long>(stats->total_lcd_spans));
        }
        return;
    }

    // ON with no open span: no span is counted, so span_index repeats the current total.
    if (log) {
        std::fprintf(stderr,
                     "[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=0 "
                     "span_frame_cycles=0 frame_lcd_off_cycles=%u span_index=%llu\n",
                     ctx->cycles, ctx->frame_cycles, ly, lcd_mode_name(mode), old_lcdc, new_lcdc,
                     stats->frame_lcd_off_cycles, static_cast<unsigned long long>(stats->total_lcd_spans));
    }
}
