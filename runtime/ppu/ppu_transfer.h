// The pixel transfer's pieces that the mode machine (ppu_mode_machine.cpp), the dot path (ppu_dot_path.cpp) and
// the span path (ppu_span_path.cpp) share: the window start, the background position, the line sprites' rows and
// fetches, and the mode machine's calls into the two paths. The shared bodies are inline here because each file
// calls them in its inner steps. The paths only draw and count dots: the transfer's end, with its STAT change and
// HBlank DMA, is the mode machine's. Not part of the public interface.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#ifdef ZANTHOR_PPU_SPAN_PROBE
extern uint64_t ppu_span_probe_pixels;  // test builds count what the span path draws
#endif

namespace ppu_detail {

// Internal linkage: each file inlines these (or not) on its own, and none is a symbol another file calls.
namespace {

constexpr uint16_t kVramBank1 = 0x2000;

struct WindowStart {
    bool possible;
    uint32_t column;
};

inline WindowStart window_start(const GBPPUState* ppu, PpuModel model) {
    const bool enabled = model == PpuModel::cgb || (ppu->lcdc & 0x01) != 0;
    if (ppu->window_active || !ppu->window_y_reached || !(ppu->lcdc & 0x20) || !enabled || ppu->wx > 166) {
        return {false, 0};
    }
    return {true, ppu->wx < 7 ? 0u : uint32_t(ppu->wx) - 7u};
}

// Background position of the next pixel: window coordinates while the window is drawn.
inline void background_position(const GBPPUState* ppu, uint32_t& x, uint32_t& y) {
    if (ppu->window_active) {
        x = ppu->window_x;
        y = ppu->window_line;
    } else {
        x = (uint32_t(ppu->scx) + ppu->pixel_x) & 0xFFu;
        y = (uint32_t(ppu->scy) + ppu->ly) & 0xFFu;
    }
}

// A line sprite's row on the current line: its OAM attributes and the two bytes of the row, unflipped.
struct SpriteRow {
    uint8_t attributes;
    uint8_t low;
    uint8_t high;
};

inline bool sprite_row(const GBPPUState* ppu, const GBContext* ctx, PpuModel model, unsigned i, SpriteRow& out) {
    const uint8_t* entry = ctx->oam + (ppu->sprite_oam_index[i] % 40u) * 4u;
    const uint8_t tile_number = entry[2];
    const uint8_t attributes = entry[3];
    int row = int(ppu->ly) + 16 - int(ppu->sprite_y[i]);
    if (attributes & 0x40) row = int(ppu->sprite_height) - 1 - row;
    if (row < 0 || row >= int(ppu->sprite_height)) return false;
    const uint32_t tile = ppu->sprite_height == 16 ? (tile_number & 0xFEu) : tile_number;
    const uint32_t address = (tile * 16u + uint32_t(row) * 2u) & 0x1FFFu;
    const uint32_t bank = (model == PpuModel::cgb && (attributes & 0x08)) ? kVramBank1 : 0u;
    out = {attributes, ctx->vram[bank + address], ctx->vram[bank + address + 1]};
    return true;
}

// The fetches of the sprites not fetched yet whose first column is pixel_x, in list order: marks them fetched
// and returns the dots they hold the transfer for (0 when none is counted).
inline uint32_t start_sprite_fetches(GBPPUState* ppu, PpuModel model) {
    uint32_t stall = 0;
    for (unsigned i = 0; i < ppu->sprite_count && i < PPU_MAX_LINE_SPRITES; ++i) {
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        if (ppu->sprite_fetched_mask & bit) continue;
        const int x = ppu->sprite_x[i];
        if (x > 167) continue;
        const int first_column = x - 8 < 0 ? 0 : x - 8;
        if (uint32_t(first_column) != ppu->pixel_x) continue;
        ppu->sprite_fetched_mask = static_cast<uint16_t>(ppu->sprite_fetched_mask | bit);
        if (model != PpuModel::cgb && !(ppu->lcdc & 0x02)) continue;
        // The fetch waits for the background fetcher: a one-off alignment part per background tile, then 6 dots.
        const uint32_t p = ppu->window_active ? uint32_t(ppu->window_x) : uint32_t(x - 8 + ppu->scx) & 0xFFu;
        const uint32_t tile_bit = ppu->window_active ? (p / 8u + 32u) : (p / 8u);
        const uint64_t tile_mask = uint64_t(1) << (tile_bit & 63u);
        if (!(ppu->sprite_penalty_tiles & tile_mask)) {
            ppu->sprite_penalty_tiles |= tile_mask;
            if ((p & 7u) <= 4u) stall += 5u - (p & 7u);
        }
        stall += 6;
    }
    return stall;
}

}  // namespace

// Dots of the pixel transfer the dot path's way (ppu_dot_path.cpp): one, then, while the run goes dot by dot (so
// that transfer_idle and transfer_span take none), the next ones in the same call. True when the last of them drew
// the line's last pixel: the caller ends the transfer then.
bool transfer_dots(GBPPUState* ppu, GBContext* ctx, uint32_t& dots, PpuModel model);

// Span step of the pixel transfer (ppu_span_path.cpp): the columns up to the next window start or the end of the
// line, as far as the dots go. Returns the dots used (0 when this dot must go the dot path); when they reach the
// line's last column (pixel_x 160) the caller ends the transfer.
uint32_t transfer_span_columns(GBPPUState* ppu, GBContext* ctx, PpuModel model, uint32_t dots);

namespace {

// transfer_span_columns where the span path may start at this dot. The checks are inline: a run that goes dot by
// dot meets them at every dot.
inline uint32_t transfer_span(GBPPUState* ppu, GBContext* ctx, PpuModel model, uint32_t dots) {
    if (ppu->transfer_delay != 0 || ppu->fetch_stall != 0 || ppu->stat_mode != PPU_MODE_TRANSFER ||
        dot_by_dot(ctx) || ppu->pixel_x >= PPU_SCREEN_WIDTH) {
        return 0;
    }
    return transfer_span_columns(ppu, ctx, model, dots);
}

}  // namespace

// What a background run leaves for the sprite columns drawn over it (ppu_span_path.cpp).
struct RunBackground;
// `count` background (or window) columns from pixel_x on, at most to the line's end; `under` (or null) receives
// what the sprite columns need.
void render_background_run(GBPPUState* ppu, GBContext* ctx, uint32_t count, RunBackground* under);

}  // namespace ppu_detail
