// PPU mode machine: 456 dots a line, 154 lines a frame, the dots at which STAT changes and the interrupts are
// requested, the OAM scan, the steps that take several of those events at once (HBlank to the next transfer, a
// quiet line's whole transfer), and how far ahead nothing outside the record changes (ppu_quiet_dots). The pixel
// transfer's dots go to the span path (ppu_span_path.cpp) or the dot path (ppu_dot_path.cpp); this file only
// counts them and picks the way, so that the timing reads apart from the drawing.
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/gb_core.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "ppu/ppu_transfer.h"

using namespace ppu_detail;

namespace {

constexpr uint32_t kOamScanDots = 80;
constexpr uint32_t kStartupLineWaitDots = 79;  // the first line after LCD on has no OAM scan
constexpr uint32_t kLineDotsAfterScan = 376;   // transfer + HBlank
constexpr uint32_t kStartupLineDotsAfterWait = 373;

// Counts `mode_cycles` up toward `target` with the dots left; true when the target is reached.
inline bool advance_to(GBPPUState* ppu, uint32_t& dots, uint32_t target) {
    if (ppu->mode_cycles < target) {
        const uint32_t need = target - ppu->mode_cycles;
        const uint32_t take = dots < need ? dots : need;
        ppu->mode_cycles += take;
        dots -= take;
    }
    return ppu->mode_cycles >= target;
}

// The transfer's end. `Plain`: past the start-up line and not dot by dot (so with the trace closed), the common
// case, inline.
template <bool Plain>
inline void end_transfer_steps(GBPPUState* ppu, GBContext* ctx) {
    ppu->last_transfer_cycles = static_cast<uint16_t>(ppu->mode_cycles);
    if (!Plain && ppu->lcd_startup == 2) {
        ppu->hblank_cycles = static_cast<uint16_t>(
            ppu->mode_cycles >= kStartupLineDotsAfterWait ? 0 : kStartupLineDotsAfterWait - ppu->mode_cycles);
        ppu->lcd_startup = 3;
    } else {
        ppu->hblank_cycles =
            static_cast<uint16_t>(ppu->mode_cycles >= kLineDotsAfterScan ? 0 : kLineDotsAfterScan - ppu->mode_cycles);
    }
    if (ppu->window_drawn) ++ppu->window_line;

    if (!Plain && trace_open(ctx)) {
        if (ppu->ly == 0) dova_log_oam_snapshot(ctx, "scanline-0");
        if (trace_open(ctx)) {
            dova_log_ppu_scanline(ctx, ppu->ly, static_cast<uint8_t>(ppu->mode), ppu->lcdc, ppu->stat, ppu->scx,
                                  ppu->scy, ppu->wx, ppu->wy, ppu->bgp, ppu->obp0, ppu->obp1, ppu->window_line,
                                  ppu->window_triggered);
        }
    }

    ppu->mode = PPU_MODE_HBLANK;
    // Without sprites STAT goes on showing mode 3 for the first dot of HBlank.
    if (ppu->sprite_count > 0) ppu->stat_mode = PPU_MODE_HBLANK;
    ppu->stat_irq_mode = PPU_MODE_HBLANK;
    ppu->mode_cycles = 0;
    refresh_stat(ppu, ctx);
    stat_check(ppu, ctx, "draw->hblank");
    if (ctx->hdma.hblank_mode) dova_hdma_hblank(ctx);  // only an armed HBlank DMA acts
}

[[gnu::noinline]] void end_transfer_general(GBPPUState* ppu, GBContext* ctx) { end_transfer_steps<false>(ppu, ctx); }

inline void end_transfer(GBPPUState* ppu, GBContext* ctx) {
    if (ppu->lcd_startup != 2 && !dot_by_dot(ctx)) {
        end_transfer_steps<true>(ppu, ctx);
    } else {
        end_transfer_general(ppu, ctx);
    }
}

void enter_vblank(GBPPUState* ppu, GBContext* ctx) {
    ppu->mode = PPU_MODE_VBLANK;
    ppu->stat_mode = PPU_MODE_VBLANK;
    ppu->stat_irq_mode = PPU_MODE_VBLANK;
    // A DMG adds the OAM source to the line at the start of VBlank.
    ppu->vblank_oam_irq = is_cgb_hardware(ctx) ? 0 : 1;
    if (ppu->frame_ready == 0) {
        if (dova_rgb_framebuffer_enabled == 1) {
            hand_over_frame(ppu, ctx);
            if (ctx) dova_mark_every_screen_line_written(ctx);
        }
        ppu->frame_ready = 1;
        if (ctx != nullptr) ctx->frame_done = 1;
    }
    request_interrupt(ctx, 0x01);
    refresh_stat(ppu, ctx);
    stat_check(ppu, ctx, "hblank->next");
    if (ppu->vblank_oam_irq == 1) {
        ppu->vblank_oam_irq = 0;
        stat_check(ppu, ctx, "vblank-oam-dmg-end");
    }
}

// The events from HBlank to the next line's transfer take `Quiet` in a stretch where no STAT check can raise the
// line (stat_line_stays_low): then the STAT refreshes and checks between them, which nothing outside the record
// can see before the stretch ends, are left to the last event's own refresh and check.

// LY moves on, and the next line's OAM source rises, one dot before a visible line ends.
template <bool Quiet = false>
void ly_one_dot_early(GBPPUState* ppu, GBContext* ctx) {
    ppu->ly = static_cast<uint8_t>(ppu->line_counter + 1);
    ppu->stat_irq_mode = PPU_MODE_OAM_SCAN;
    if constexpr (!Quiet) {
        refresh_stat_deferring_lyc_rise(ppu, ctx);
        stat_check(ppu, ctx, "oam-irq-early");
    }
}

// A visible line after the line's end (line_counter and LY already moved on): the OAM scan, STAT still in HBlank.
template <bool Quiet = false>
void enter_line_oam_scan(GBPPUState* ppu, GBContext* ctx) {
    ppu->mode = PPU_MODE_OAM_SCAN;
    ppu->stat_mode = PPU_MODE_HBLANK;
    if (ppu->stat_irq_mode != PPU_MODE_OAM_SCAN) ppu->stat_irq_mode = PPU_MODE_HBLANK;
    if constexpr (!Quiet) {
        refresh_stat_deferring_lyc_rise(ppu, ctx);
        stat_check(ppu, ctx, "hblank->next");
    }
}

// No STAT check from HBlank to the next line's transfer can raise the line: no mode source is enabled, and the
// coincidence source only when the next line is not LYC's (a line high now, at LYC's line, can only fall). The
// last event's refresh then sets the coincidence bit afresh, whatever the deferred refreshes before held back.
bool stat_line_stays_low(const GBPPUState* ppu) {
    const uint8_t enables = ppu->stat & 0x78;
    if (enables & 0x38) return false;
    return enables == 0 || ppu->lyc != static_cast<uint8_t>(ppu->line_counter + 1);
}

// Bit i set: OAM entry i is on the line, that is line - (Y - 16) is 0 to height - 1 (wrapping past 255 above
// the sprite's top). Equally, Y - (line + 16 - height + 1) is below height, which SSE2 tests for sixteen entries
// at once, their Y bytes packed into one vector.
uint64_t sprites_on_line(const uint8_t* oam, uint8_t ly, uint8_t height) {
    const uint8_t line = static_cast<uint8_t>(ly + 16u);
    uint64_t on_line = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(static_cast<char>(line - height + 1));
    const __m128i last = _mm_set1_epi8(static_cast<char>(height - 1));
    const __m128i y_byte = _mm_set1_epi32(0xFF);
    const auto y_bytes = [&](unsigned entry) {  // entries entry to entry + 3, their Y bytes one to a 32-bit lane
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(oam + entry * 4)), y_byte);
    };
    for (unsigned first = 0; first < 40; first += 16) {
        const __m128i low = _mm_packs_epi32(y_bytes(first), y_bytes(first + 4));
        // The last round has 8 entries; OAM ends there.
        const __m128i high = first + 16 <= 40 ? _mm_packs_epi32(y_bytes(first + 8), y_bytes(first + 12))
                                              : _mm_setzero_si128();
        const __m128i offset = _mm_sub_epi8(_mm_packus_epi16(low, high), top);
        const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(offset, last), offset);
        uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(inside));
        if (first + 16 > 40) bits &= 0xFFu;
        on_line |= bits << first;
    }
#else
    for (unsigned i = 0; i < 40; ++i) on_line |= uint64_t(uint8_t(line - oam[i * 4]) < height) << i;
#endif
    return on_line;
}

// Transfer set-up and OAM scan (ppu_begin_dot_transfer), inline for the mode machine. The registers it reads are
// kept at hand: the record's bytes could alias each other as far as the compiler knows.
inline void begin_transfer(GBPPUState* ppu, GBContext* ctx) {
    const uint8_t lcdc = ppu->lcdc;
    const uint8_t scx = ppu->scx;
    const uint8_t ly = ppu->ly;
    const uint8_t wy = ppu->wy;
    const uint8_t latched[8] = {lcdc, ppu->scy, scx, ppu->bgp, ppu->obp0, ppu->obp1, wy, ppu->wx};
    std::memcpy(ppu->latched_registers, latched, sizeof(latched));

    const uint8_t height = (lcdc & 0x04) ? 16 : 8;
    ppu->sprite_height = height;
    unsigned count = 0;
    if (ctx != nullptr && ctx->oam != nullptr) {
        const uint8_t* oam = ctx->oam;
        for (uint64_t on_line = sprites_on_line(oam, ly, height); on_line != 0 && count < PPU_MAX_LINE_SPRITES;
             on_line &= on_line - 1, ++count) {
            const unsigned i = static_cast<unsigned>(std::countr_zero(on_line));
            ppu->sprite_oam_index[count] = static_cast<uint8_t>(i);
            ppu->sprite_x[count] = oam[i * 4 + 1];
            ppu->sprite_y[count] = oam[i * 4];
        }
    }
    ppu->sprite_count = static_cast<uint8_t>(count);

    ppu->mode_cycles = 0;
    ppu->last_transfer_cycles = 0;
    ppu->pixel_x = 0;
    ppu->transfer_delay = static_cast<uint8_t>(12 + (scx & 7));
    ppu->fetch_stall = 0;
    ppu->sprite_fetched_mask = 0;
    ppu->sprite_penalty_tiles = 0;
    ppu->window_active = 0;
    ppu->window_drawn = 0;
    ppu->window_x = 0;
    if (wy == ly) ppu->window_y_reached = 1;
}

// The line's sprites selected again by the scan's own rule, for runs that go dot by dot: entry after entry in OAM
// order, Y - 16 <= LY < Y - 16 + height, the first ten.
[[gnu::noinline]] void select_sprites_one_by_one(GBPPUState* ppu, const GBContext* ctx) {
    if (ctx == nullptr || ctx->oam == nullptr) return;
    unsigned count = 0;
    for (unsigned i = 0; i < 40 && count < PPU_MAX_LINE_SPRITES; ++i) {
        const int top = int(ctx->oam[i * 4]) - 16;
        if (top > int(ppu->ly) || int(ppu->ly) >= top + int(ppu->sprite_height)) continue;
        ppu->sprite_oam_index[count] = static_cast<uint8_t>(i);
        ppu->sprite_x[count] = ctx->oam[i * 4 + 1];
        ppu->sprite_y[count] = ctx->oam[i * 4];
        ++count;
    }
    ppu->sprite_count = static_cast<uint8_t>(count);
}

// The OAM scan's end: the pixel transfer starts. `Quiet`: the refresh and check are left to the caller (and the run
// does not go dot by dot).
template <bool Quiet = false>
void oam_scan_to_transfer(GBPPUState* ppu, GBContext* ctx) {
    ppu->mode = PPU_MODE_TRANSFER;
    ppu->stat_irq_mode = PPU_MODE_TRANSFER;
    begin_transfer(ppu, ctx);  // mode_cycles 0
    if constexpr (!Quiet) {
        refresh_stat(ppu, ctx);
        // stat_check's own test, which also finds the runs that scan by the rule.
        if (dot_by_dot(ctx)) {
            select_sprites_one_by_one(ppu, ctx);
            check_stat_interrupt(ppu, ctx, "oam->draw");
        } else {
            stat_check_steps(ppu, ctx);
        }
    }
}

void step_oam_scan(GBPPUState* ppu, GBContext* ctx, uint32_t& dots) {
    if (ppu->mode_cycles < 4 && ppu->stat_mode == PPU_MODE_HBLANK) {
        // Entered from HBlank: the OAM source at dot 3 (unless it rose before the line), STAT mode 2 at dot 4.
        const uint32_t target = ppu->stat_irq_mode == PPU_MODE_OAM_SCAN ? 4 : 3;
        if (!advance_to(ppu, dots, target)) return;
        if (target == 3) {
            ppu->stat_irq_mode = PPU_MODE_OAM_SCAN;
            stat_check(ppu, ctx, "oam-irq-early");
        } else {
            ppu->stat_mode = PPU_MODE_OAM_SCAN;
            refresh_stat(ppu, ctx);
        }
        return;
    }
    if (!advance_to(ppu, dots, kOamScanDots)) return;
    oam_scan_to_transfer(ppu, ctx);
}

// Idle dots of the pixel transfer (the start delay, a fetch stall) in one step: on the dot path they only count,
// and STAT shows mode 3 from the third dot on. Returns the dots used (0 when none are idle or the run goes dot by
// dot).
uint32_t transfer_idle(GBPPUState* ppu, GBContext* ctx, uint32_t dots) {
    uint8_t* idle = ppu->transfer_delay != 0 ? &ppu->transfer_delay : &ppu->fetch_stall;
    if (*idle == 0 || dot_by_dot(ctx)) return 0;
    const uint32_t n = dots < *idle ? dots : *idle;
    *idle = static_cast<uint8_t>(*idle - n);
    ppu->mode_cycles += n;
    if (ppu->mode_cycles >= 3 && ppu->stat_mode != PPU_MODE_TRANSFER) {
        ppu->stat_mode = PPU_MODE_TRANSFER;
        refresh_stat(ppu, ctx);
    }
    return n;
}

void step_transfer(GBPPUState* ppu, GBContext* ctx, uint32_t& dots, PpuModel model) {
    while (dots > 0 && ppu->mode == PPU_MODE_TRANSFER) {
        uint32_t used = transfer_idle(ppu, ctx, dots);
        if (used == 0) {
            used = transfer_span(ppu, ctx, model, dots);
            if (used != 0 && ppu->pixel_x >= PPU_SCREEN_WIDTH) end_transfer(ppu, ctx);  // the run drew the last column
        }
        if (used != 0) {
            dots -= used;
            continue;
        }
        if (transfer_dots(ppu, ctx, dots, model)) end_transfer(ppu, ctx);
    }
}

// From HBlank to the next line's transfer in one step, when the dots reach it: the events on the way (the first
// dot of HBlank, LY one dot early, the line's end, STAT mode 2 at dot 4, the transfer's start) change the record,
// the mirrored registers and IF exactly as the steps below and step_oam_scan do one call each, in the same order
// (`Quiet`: with the refreshes and checks between them, and the transfer start's own, left to the caller). Only
// from a visible line to the next visible one, past the start-up line, not dot by dot. False when it does
// not apply; nothing has changed then.
template <bool Quiet>
bool hblank_to_transfer(GBPPUState* ppu, GBContext* ctx, uint32_t& dots) {
    const uint32_t hblank = ppu->hblank_cycles;
    const bool first_dot = ppu->stat_mode == PPU_MODE_TRANSFER && ppu->mode_cycles == 0;
    const uint32_t at = first_dot ? 1u : ppu->mode_cycles;  // after the first dot
    if (ppu->lcd_startup != 0 || ppu->line_counter > 142 || hblank < 2 || at >= hblank - 1 || dot_by_dot(ctx)) {
        return false;
    }
    const uint32_t need = hblank - ppu->mode_cycles + kOamScanDots;
    if (dots < need) return false;
    dots -= need;
    if (first_dot) {
        ppu->stat_mode = PPU_MODE_HBLANK;
        if constexpr (!Quiet) refresh_stat(ppu, ctx);
    }
    ly_one_dot_early<Quiet>(ppu, ctx);
    // The line's end; the OAM source has risen already.
    ppu->line_counter = static_cast<uint8_t>(ppu->line_counter + 1);
    ppu->ly = ppu->line_counter;
    enter_line_oam_scan<Quiet>(ppu, ctx);
    // Dot 4 of the OAM scan, then its end.
    ppu->stat_mode = PPU_MODE_OAM_SCAN;
    if constexpr (!Quiet) refresh_stat(ppu, ctx);
    oam_scan_to_transfer<Quiet>(ppu, ctx);
    return true;
}

// A quiet line's whole transfer in one step, right after its start, when the dots reach its end and the line has
// neither a sprite nor a window start: the start delay, then all 160 columns in one span, then the transfer's
// end, as step_transfer takes them (transfer_idle, transfer_span, end_transfer); the refreshes that show the
// start and mode 3 after the delay, and the start's check, are left to the end's own. False when it does not
// apply; nothing has changed then.
bool quiet_plain_transfer(GBPPUState* ppu, GBContext* ctx, uint32_t& dots, PpuModel model) {
    const uint32_t delay = ppu->transfer_delay;
    if (ppu->sprite_count != 0 || dots < delay + PPU_SCREEN_WIDTH || window_start(ppu, model).possible) return false;
    dots -= delay + PPU_SCREEN_WIDTH;
    ppu->transfer_delay = 0;
    ppu->stat_mode = PPU_MODE_TRANSFER;  // from the third dot on
#ifdef ZANTHOR_PPU_SPAN_PROBE
    ppu_span_probe_pixels += PPU_SCREEN_WIDTH;
#endif
    render_background_run(ppu, ctx, PPU_SCREEN_WIDTH, nullptr);
    ppu->pixel_x = PPU_SCREEN_WIDTH;
    ppu->mode_cycles = delay + PPU_SCREEN_WIDTH;
    end_transfer(ppu, ctx);
    return true;
}

// The transfer of the first line after the LCD was switched on, which has no OAM scan before it.
[[gnu::noinline]] void start_up_line_transfer(GBPPUState* ppu, GBContext* ctx) {
    ppu->mode = PPU_MODE_TRANSFER;
    ppu->stat_mode = PPU_MODE_TRANSFER;
    ppu->stat_irq_mode = PPU_MODE_TRANSFER;
    ppu->mode_cycles = 0;
    ppu->lcd_startup = 2;
    begin_transfer(ppu, ctx);
    if (dot_by_dot(ctx)) select_sprites_one_by_one(ppu, ctx);
    refresh_stat(ppu, ctx);
    stat_check(ppu, ctx, "lcd-startup-draw");
}

void step_hblank(GBPPUState* ppu, GBContext* ctx, uint32_t& dots, PpuModel model) {
    if (stat_line_stays_low(ppu)) {
        if (hblank_to_transfer<true>(ppu, ctx, dots)) {
            // The line stays low at the transfer's start as at its end, whose refresh rewrites STAT and LY.
            if (!quiet_plain_transfer(ppu, ctx, dots, model)) {
                refresh_stat(ppu, ctx);
                stat_check(ppu, ctx, "oam->draw");
            }
            return;
        }
    } else if (hblank_to_transfer<false>(ppu, ctx, dots)) {
        return;
    }
    if (ppu->stat_mode == PPU_MODE_TRANSFER && ppu->mode_cycles == 0) {
        ppu->mode_cycles = 1;
        --dots;
        ppu->stat_mode = PPU_MODE_HBLANK;
        refresh_stat(ppu, ctx);
        return;
    }
    if (ppu->lcd_startup == 1) {
        if (!advance_to(ppu, dots, kStartupLineWaitDots)) return;
        start_up_line_transfer(ppu, ctx);
        return;
    }

    const uint32_t hblank = ppu->hblank_cycles;
    if (ppu->line_counter <= 142 && ppu->lcd_startup == 0 && hblank > 0 && ppu->mode_cycles < hblank - 1) {
        if (!advance_to(ppu, dots, hblank - 1)) return;
        ly_one_dot_early(ppu, ctx);
        return;
    }
    if (ppu->line_counter == 143 && is_cgb_hardware(ctx) && hblank >= 4 && ppu->mode_cycles < hblank - 4) {
        if (!advance_to(ppu, dots, hblank - 4)) return;
        ppu->stat_irq_mode = PPU_MODE_OAM_SCAN;
        stat_check(ppu, ctx, "vblank-oam-cgb-early");
        return;
    }
    if (!advance_to(ppu, dots, hblank)) return;

    ppu->mode_cycles = 0;
    ppu->line_counter = static_cast<uint8_t>(ppu->line_counter + 1);
    ppu->ly = ppu->line_counter;
    if (ppu->lcd_startup == 3) {
        ppu->mode = PPU_MODE_OAM_SCAN;
        ppu->stat_mode = PPU_MODE_HBLANK;
        ppu->stat_irq_mode = PPU_MODE_HBLANK;
        ppu->lcd_startup = 0;
        refresh_stat_deferring_lyc_rise(ppu, ctx);
        stat_check(ppu, ctx, "lcd-startup-line1");
    } else if (ppu->line_counter < PPU_SCREEN_HEIGHT) {
        enter_line_oam_scan(ppu, ctx);
    } else {
        enter_vblank(ppu, ctx);
    }
}

void step_vblank(GBPPUState* ppu, GBContext* ctx, uint32_t& dots) {
    if (ppu->line_counter == 153 && ppu->mode_cycles < 4) {
        // LY reads 0 from dot 4 of line 153.
        if (!advance_to(ppu, dots, 4)) return;
        ppu->ly = 0;
        refresh_stat(ppu, ctx);
        stat_check(ppu, ctx, "ly153-dot4");
        return;
    }
    if (!advance_to(ppu, dots, PPU_DOTS_PER_LINE)) return;
    ppu->mode_cycles = 0;
    if (ppu->line_counter >= 153) {
        ppu->ly = 0;
        ppu->line_counter = 0;
        ppu->window_line = 0;
        ppu->window_triggered = 0;
        ppu->window_y_reached = 0;
        ppu->window_active = 0;
        ppu->window_drawn = 0;
        ppu->mode = PPU_MODE_OAM_SCAN;
        ppu->stat_mode = PPU_MODE_OAM_SCAN;
        ppu->stat_irq_mode = PPU_MODE_OAM_SCAN;
    } else {
        ppu->line_counter = static_cast<uint8_t>(ppu->line_counter + 1);
        ppu->ly = ppu->line_counter;
        ppu->stat_mode = PPU_MODE_VBLANK;
        ppu->stat_irq_mode = PPU_MODE_VBLANK;
    }
    refresh_stat(ppu, ctx);
    stat_check(ppu, ctx, "vblank->next");
}

}  // namespace

void ppu_tick(GBPPUState* ppu, GBContext* ctx, uint32_t dots) {
    if (dots == 0 || !(ppu->lcdc & 0x80)) return;
    const PpuModel model = model_of(ctx);
    while (dots > 0) {
        switch (ppu->mode) {
            case PPU_MODE_OAM_SCAN: step_oam_scan(ppu, ctx, dots); break;
            case PPU_MODE_TRANSFER: step_transfer(ppu, ctx, dots, model); break;
            case PPU_MODE_HBLANK: step_hblank(ppu, ctx, dots, model); break;
            case PPU_MODE_VBLANK: step_vblank(ppu, ctx, dots); break;
            default: return;  // only a damaged record, which the state loader refuses
        }
    }
}

void ppu_begin_dot_transfer(GBPPUState* ppu, GBContext* ctx) { begin_transfer(ppu, ctx); }

namespace {

constexpr uint32_t kQuietWhileOff = 0x40000000u;  // the LCD is off: ppu_tick runs nothing until LCDC is written

inline uint32_t dots_to(uint32_t now, uint32_t target) { return target > now ? target - now : 0; }

// Dots to the start of the next line, for a machine past its start-up line: at least 456 dots a line, 80 of OAM
// scan, then 376 of transfer and HBlank, or more after a longer transfer. Lower bounds.
uint32_t dots_until_next_line(const GBPPUState* ppu) {
    switch (ppu->mode) {
        case PPU_MODE_VBLANK:
        case PPU_MODE_OAM_SCAN: return dots_to(ppu->mode_cycles, PPU_DOTS_PER_LINE);
        case PPU_MODE_TRANSFER: return dots_to(ppu->mode_cycles, kLineDotsAfterScan);
        case PPU_MODE_HBLANK: return dots_to(ppu->mode_cycles, ppu->hblank_cycles);
        default: return 0;
    }
}

// Dots to the start of line 144 (VBlank request, frame end), for a machine past its start-up line.
uint32_t dots_until_vblank(const GBPPUState* ppu) {
    const uint32_t line = ppu->line_counter;
    if (ppu->mode == PPU_MODE_VBLANK) {
        if (line > 153) return 0;
        return dots_until_next_line(ppu) + (153 - line + PPU_SCREEN_HEIGHT) * PPU_DOTS_PER_LINE;
    }
    if (ppu->mode > PPU_MODE_TRANSFER || line >= PPU_SCREEN_HEIGHT) return 0;
    return dots_until_next_line(ppu) + (PPU_SCREEN_HEIGHT - 1 - line) * PPU_DOTS_PER_LINE;
}

// Dots until LY next reads `target`, for a machine past its start-up line whose LY differs from it: LY moves one
// dot before lines 1-143 begin, at the start of lines 144-153, and to 0 at dot 4 of line 153. LY never reads more
// than 153 (then as many dots as with the LCD off).
uint32_t dots_until_ly_reads(const GBPPUState* ppu, uint8_t target) {
    if (target > 153) return kQuietWhileOff;
    const uint32_t line = ppu->line_counter;
    if (line > 153 || ppu->mode > PPU_MODE_TRANSFER) return 0;
    if (target == 0 && line == 153) return dots_to(ppu->mode_cycles, 4);
    // The start of line `target` (line 153 for LY 0), counted from the start of the next line.
    const uint32_t line_of_change = target == 0 ? 153u : target;
    const uint32_t next = line == 153 ? 0u : line + 1;
    const uint32_t lines_ahead = line_of_change >= next ? line_of_change - next : line_of_change + 154u - next;
    const uint32_t start = dots_until_next_line(ppu) + lines_ahead * PPU_DOTS_PER_LINE;
    if (target == 0) return start + 4;
    if (target <= 143) return start > 0 ? start - 1 : 0;
    return start;
}

// Dots to the next event of the mode machine, whatever it does (the steps of ppu_tick in the same order).
uint32_t dots_until_next_event(const GBPPUState* ppu, const GBContext* ctx) {
    const uint32_t now = ppu->mode_cycles;
    switch (ppu->mode) {
        case PPU_MODE_OAM_SCAN:
            if (now < 4 && ppu->stat_mode == PPU_MODE_HBLANK) {
                return dots_to(now, ppu->stat_irq_mode == PPU_MODE_OAM_SCAN ? 4 : 3);
            }
            return dots_to(now, kOamScanDots);
        case PPU_MODE_TRANSFER: return ppu_transfer_dots_left(ppu);  // it ends with the last pixel
        case PPU_MODE_HBLANK: {
            if (ppu->stat_mode == PPU_MODE_TRANSFER && now == 0) return 1;
            const uint32_t hblank = ppu->hblank_cycles;
            if (ppu->line_counter <= 142 && hblank > 0 && now < hblank - 1) return hblank - 1 - now;
            if (ppu->line_counter == 143 && is_cgb_hardware(ctx) && hblank >= 4 && now < hblank - 4) {
                return hblank - 4 - now;
            }
            return dots_to(now, hblank);
        }
        case PPU_MODE_VBLANK:
            if (ppu->line_counter == 153 && now < 4) return 4 - now;
            return dots_to(now, PPU_DOTS_PER_LINE);
        default: return 0;
    }
}

}  // namespace

uint32_t ppu_dots_before_oam_read(const GBPPUState* ppu) {
    if (!(ppu->lcdc & 0x80)) return kQuietWhileOff;
    if (ppu->lcd_startup != 0) return 0;
    const uint32_t line = ppu->line_counter;
    // Line 0's scan comes after line 153; a line's scan starts with the line.
    if (ppu->mode == PPU_MODE_VBLANK) {
        return line > 153 ? 0 : dots_until_next_line(ppu) + (153 - line) * PPU_DOTS_PER_LINE;
    }
    if (ppu->mode != PPU_MODE_HBLANK || line > 143) return 0;
    return dots_until_next_line(ppu) + (line == 143 ? 10 * PPU_DOTS_PER_LINE : 0);
}

uint32_t ppu_transfer_dots_left(const GBPPUState* ppu) {
    if (ppu->mode != PPU_MODE_TRANSFER || ppu->pixel_x >= PPU_SCREEN_WIDTH) return 0;
    return uint32_t(ppu->transfer_delay) + ppu->fetch_stall + (PPU_SCREEN_WIDTH - ppu->pixel_x);
}

uint32_t ppu_quiet_dots(const GBPPUState* ppu, const GBContext* ctx) {
    if (!(ppu->lcdc & 0x80)) return kQuietWhileOff;
    // The start-up line, traced runs and reference runs go dot by dot with the CPU.
    if (ppu->lcd_startup != 0 || dot_by_dot(ctx)) return 0;
    // With no STAT source enabled no STAT check can request an interrupt, and without an armed HBlank DMA the
    // end of a transfer calls nothing that acts: only line 144 is seen outside.
    const uint8_t stat_sources = ppu->stat & 0x78;
    const bool hblank_dma = ctx != nullptr && ctx->hdma.hblank_mode != 0;
    if (!hblank_dma) {
        if (stat_sources == 0) return dots_until_vblank(ppu);
        // With the coincidence source alone the line can rise only after LY has come to LYC: until then the
        // coincidence bit stays clear.
        if (stat_sources == 0x40 && ppu->ly != ppu->lyc && (ppu->stat & 0x04) == 0) {
            const uint32_t match = dots_until_ly_reads(ppu, ppu->lyc);
            const uint32_t vblank = dots_until_vblank(ppu);
            return match < vblank ? match : vblank;
        }
    }
    return dots_until_next_event(ppu, ctx);
}
