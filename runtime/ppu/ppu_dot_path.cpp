// The dot path of the pixel transfer: one dot at a time, with the start delay, the fetch stalls, the window start
// and the sprite fetches as the hardware takes them, each pixel fetched and mixed on its own. Traced runs,
// reference runs and the window start go this way. It is apart from the span path because it is the rule: the span
// path (ppu_span_path.cpp) must write the same pixels at the same dots.
#include "core/gb_core.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "ppu/ppu_transfer.h"

using namespace ppu_detail;

namespace {

// One background or window tile row as the fetcher sees it.
struct TileRow {
    uint8_t low, high;
    uint8_t attributes;  // CGB mode only; 0 elsewhere
};

inline TileRow fetch_tile_row(const GBPPUState* ppu, const uint8_t* vram, bool cgb_mode, bool window, uint32_t x,
                              uint32_t y) {
    const uint8_t map_select = window ? (ppu->lcdc & 0x40) : (ppu->lcdc & 0x08);
    const uint32_t map_address = 0x1800u + (map_select ? 0x400u : 0u) + ((y >> 3) & 31u) * 32u + ((x >> 3) & 31u);
    const uint8_t tile = vram[map_address];
    const uint8_t attributes = cgb_mode ? vram[kVramBank1 + map_address] : 0;
    uint32_t row_address = (ppu->lcdc & 0x10) ? uint32_t(tile) * 16u : uint32_t(0x1000 + int8_t(tile) * 16);
    const uint32_t fine_y = (attributes & 0x40) ? 7u - (y & 7u) : (y & 7u);
    row_address = (row_address + fine_y * 2u) & 0x1FFFu;
    const uint32_t bank = (attributes & 0x08) ? kVramBank1 : 0u;
    return {vram[bank + row_address], vram[bank + row_address + 1], attributes};
}

inline uint8_t tile_pixel(const TileRow& row, uint32_t x) {
    const uint32_t bit = (row.attributes & 0x20) ? (x & 7u) : 7u - (x & 7u);
    return static_cast<uint8_t>(((row.low >> bit) & 1u) | (((row.high >> bit) & 1u) << 1));
}

inline void put_background_pixel(GBPPUState* ppu, const GBContext* ctx, bool cgb_mode, uint32_t index, uint8_t color,
                                 uint8_t palette) {
    ppu->shade_framebuffer[index] = cgb_mode ? color : static_cast<uint8_t>((ppu->bgp >> (2 * color)) & 3);
    ppu->color_framebuffer[index] = bg_color(ppu, ctx, palette, color, ppu->bgp);
}

struct SpritePixel {
    bool present;
    uint8_t color;
    uint8_t attributes;
};

SpritePixel sprite_pixel(const GBPPUState* ppu, const GBContext* ctx, PpuModel model) {
    SpritePixel best{false, 0, 0};
    int best_x = 0;
    const bool oam_order = model == PpuModel::cgb && ppu->opri == 0;
    const int px = ppu->pixel_x;
    for (unsigned i = 0; i < ppu->sprite_count && i < PPU_MAX_LINE_SPRITES; ++i) {
        const int sprite_left = int(ppu->sprite_x[i]) - 8;
        int column = px - sprite_left;
        if (column < 0 || column > 7) continue;
        // The list is in OAM order, so a later candidate can only win on a strictly smaller X.
        if (best.present && (oam_order || sprite_left >= best_x)) continue;
        SpriteRow sprite;
        if (!sprite_row(ppu, ctx, model, i, sprite)) continue;
        const uint8_t attributes = sprite.attributes;
        if (attributes & 0x20) column = 7 - column;
        const uint32_t bit = 7u - uint32_t(column);
        const uint8_t low = sprite.low;
        const uint8_t high = sprite.high;
        const uint8_t color = static_cast<uint8_t>(((low >> bit) & 1u) | (((high >> bit) & 1u) << 1));
        if (color == 0) continue;
        best = {true, color, attributes};
        best_x = sprite_left;
    }
    return best;
}

// The pixel at pixel_x, over which the given sprite pixel (or none) shows.
void draw_pixel_under(GBPPUState* ppu, GBContext* ctx, PpuModel model, const SpritePixel& sprite) {
    const bool cgb_mode = model == PpuModel::cgb;
    const uint32_t index = uint32_t(ppu->ly) * PPU_SCREEN_WIDTH + ppu->pixel_x;
    if (ctx) dova_mark_screen_line_written(ctx, ppu->ly);

    uint8_t bg_color = 0;
    uint8_t bg_attributes = 0;
    if (cgb_mode || (ppu->lcdc & 0x01)) {
        uint32_t x, y;
        background_position(ppu, x, y);
        const TileRow row = fetch_tile_row(ppu, ctx->vram, cgb_mode, ppu->window_active != 0, x, y);
        bg_color = tile_pixel(row, x);
        bg_attributes = row.attributes;
    }

    bool show_sprite = sprite.present;
    if (sprite.present && bg_color != 0) {
        if (cgb_mode) {
            // LCDC bit 0 is the master priority on CGB: clear, sprites are always on top.
            show_sprite = !((ppu->lcdc & 0x01) && ((bg_attributes & 0x80) || (sprite.attributes & 0x80)));
        } else {
            show_sprite = !(sprite.attributes & 0x80);
        }
    }

    if (!show_sprite) {
        put_background_pixel(ppu, ctx, cgb_mode, index, bg_color, static_cast<uint8_t>(bg_attributes & 7));
        return;
    }
    const uint8_t palette = cgb_mode ? static_cast<uint8_t>(sprite.attributes & 7)
                                     : static_cast<uint8_t>((sprite.attributes >> 4) & 1);
    const uint8_t obp = palette == 0 ? ppu->obp0 : ppu->obp1;
    ppu->shade_framebuffer[index] = cgb_mode ? sprite.color : static_cast<uint8_t>((obp >> (2 * sprite.color)) & 3);
    ppu->color_framebuffer[index] = obj_color(ppu, ctx, palette, sprite.color, obp);
}

void draw_pixel(GBPPUState* ppu, GBContext* ctx, PpuModel model) {
    SpritePixel sprite{false, 0, 0};
    if (ppu->sprite_count > 0 && (ppu->lcdc & 0x02)) sprite = sprite_pixel(ppu, ctx, model);
    draw_pixel_under(ppu, ctx, model, sprite);
}

// One dot of the pixel transfer; true when it drew the line's last pixel.
bool transfer_dot(GBPPUState* ppu, GBContext* ctx, PpuModel model) {
    ++ppu->mode_cycles;
    if (ppu->mode_cycles >= 3 && ppu->stat_mode != PPU_MODE_TRANSFER) {
        ppu->stat_mode = PPU_MODE_TRANSFER;
        refresh_stat(ppu, ctx);
    }
    if (ppu->transfer_delay > 0) {
        --ppu->transfer_delay;
        return false;
    }
    if (ppu->fetch_stall > 0) {
        --ppu->fetch_stall;
        return false;
    }

    const WindowStart window = window_start(ppu, model);
    if (window.possible && window.column == ppu->pixel_x) {
        ppu->window_active = 1;
        ppu->window_drawn = 1;
        ppu->window_triggered = 1;
        ppu->window_x = ppu->wx < 8 ? static_cast<uint8_t>(7 - ppu->wx) : 0;
        ppu->fetch_stall = (ppu->wx == 0 && (ppu->scx & 7) != 0) ? 4 : 5;
        return false;
    }

    const uint32_t stall = start_sprite_fetches(ppu, model);
    if (stall > 0) {
        ppu->fetch_stall = static_cast<uint8_t>(stall - 1);
        return false;
    }

    draw_pixel(ppu, ctx, model);
    ++ppu->pixel_x;
    if (ppu->window_active) ++ppu->window_x;
    return ppu->pixel_x >= PPU_SCREEN_WIDTH;
}

}  // namespace

bool ppu_detail::transfer_dots(GBPPUState* ppu, GBContext* ctx, uint32_t& dots, PpuModel model) {
    do {
        --dots;
        if (transfer_dot(ppu, ctx, model)) return true;
    } while (dots > 0 && dot_by_dot(ctx));
    return false;
}
