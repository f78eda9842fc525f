// PPU mode machine and rendering: 456 dots a line, 154 lines a frame, the dots at which STAT changes and the
// interrupts are requested, the OAM scan and the pixel transfer. The columns of a line up to a window start (or
// its end) are drawn in one run as far as the dots of a call go, through the sprite fetches on the way: the
// background whole tile rows at once, then the columns where a sprite shows as the dot path draws them (the span
// path); the window start, traced runs and reference runs go dot by dot. Both paths write the same pixels at the
// same dots.
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/gb_core.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

using namespace ppu_detail;

// The span path writes whole tile rows of the frame buffers as 64-bit words, leftmost pixel in the low bytes.
static_assert(std::endian::native == std::endian::little);

#ifdef ZANTHOR_PPU_SPAN_PROBE
uint64_t ppu_span_probe_pixels = 0;
#endif

namespace {

constexpr uint32_t kOamScanDots = 80;
constexpr uint32_t kStartupLineWaitDots = 79;  // the first line after LCD on has no OAM scan
constexpr uint32_t kLineDotsAfterScan = 376;   // transfer + HBlank
constexpr uint32_t kStartupLineDotsAfterWait = 373;
constexpr uint16_t kVramBank1 = 0x2000;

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

// kMirror.bits[b] is b mirrored, for tile rows flipped horizontally.
struct MirrorTable {
    uint8_t bits[256];
    constexpr MirrorTable() : bits() {
        for (unsigned b = 0; b < 256; ++b) {
            for (unsigned k = 0; k < 8; ++k) bits[b] = static_cast<uint8_t>(bits[b] | (((b >> k) & 1u) << (7 - k)));
        }
    }
};
constexpr MirrorTable kMirror{};

// kQuadNumbers.four[entry]: the colour numbers of the four pixels of QuadTable entry `entry`, a byte each.
struct QuadNumbers {
    uint32_t four[256];
    constexpr QuadNumbers() : four() {
        for (unsigned entry = 0; entry < 256; ++entry) {
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned c = ((entry >> (7 - k)) & 1u) | (((entry >> (3 - k)) & 1u) << 1);
                four[entry] |= uint32_t(c) << (8 * k);
            }
        }
    }
};
constexpr QuadNumbers kQuadNumbers{};

// What a background run leaves for the sprite columns drawn over it: each column's background colour number and
// (CGB mode) its tile's attributes, from the run's first column on.
struct RunBackground {
    uint8_t numbers[PPU_SCREEN_WIDTH];
    uint8_t attributes[PPU_SCREEN_WIDTH];
};

void render_background_run(GBPPUState* ppu, GBContext* ctx, uint32_t count, RunBackground* under);

// Four pixels of a tile row at once: entry (low nibble << 4 | high nibble) of the row's two bytes holds the four
// shades (a byte each) and colours (a word each), leftmost pixel in the low bits. A table is built for one set of
// shades and colours by colour number and kept for the spans that use the same set again: one slot outside CGB
// mode, one per palette in it. The tables belong to the thread, not to a machine: the key alone says what they hold.
struct QuadTable {
    uint8_t built;
    uint8_t shade_key;   // the four shades, two bits each
    uint64_t color_key;  // the four colours, 16 bits each
    uint32_t shades[256];
    uint64_t colors[256];
    // Outside CGB mode the set follows from the model and BGP (and in compatibility mode BG palette 0): what the
    // table was last built from for the background, so that spans from the same source skip working the set out.
    bool source_known;
    PpuModel source_model;
    uint8_t source_bgp;
    uint64_t source_palette;
};
thread_local QuadTable t_quad_tables[8];

const QuadTable& quad_table(unsigned slot, const uint8_t shades[4], uint64_t colors) {
    const uint8_t shade_key = static_cast<uint8_t>(shades[0] | shades[1] << 2 | shades[2] << 4 | shades[3] << 6);
    QuadTable& table = t_quad_tables[slot & 7u];
    if (table.built && table.shade_key == shade_key && table.color_key == colors) return table;
    for (unsigned entry = 0; entry < 256; ++entry) {
        uint32_t four_shades = 0;
        uint64_t four_colors = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned c = ((entry >> (7 - k)) & 1u) | (((entry >> (3 - k)) & 1u) << 1);
            four_shades |= uint32_t(shades[c]) << (8 * k);
            four_colors |= ((colors >> (16 * c)) & 0xFFFFu) << (16 * k);
        }
        table.shades[entry] = four_shades;
        table.colors[entry] = four_colors;
    }
    table.built = 1;
    table.shade_key = shade_key;
    table.color_key = colors;
    table.source_known = false;
    return table;
}

inline uint8_t tile_pixel(const TileRow& row, uint32_t x) {
    const uint32_t bit = (row.attributes & 0x20) ? (x & 7u) : 7u - (x & 7u);
    return static_cast<uint8_t>(((row.low >> bit) & 1u) | (((row.high >> bit) & 1u) << 1));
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

inline void put_background_pixel(GBPPUState* ppu, const GBContext* ctx, bool cgb_mode, uint32_t index, uint8_t color,
                                 uint8_t palette) {
    ppu->shade_framebuffer[index] = cgb_mode ? color : static_cast<uint8_t>((ppu->bgp >> (2 * color)) & 3);
    ppu->color_framebuffer[index] = bg_color(ppu, ctx, palette, color, ppu->bgp);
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

// Every 16-bit word's 32-bit pixel (bit 15 is no part of the colour, and ppu_rgb555_to_argb leaves it out), so
// that the frame's conversion is one look-up a pixel instead of three channel scalings.
struct ArgbTable {
    uint32_t argb[0x10000];
    ArgbTable() {
        for (uint32_t c = 0; c < 0x10000; ++c) argb[c] = ppu_rgb555_to_argb(static_cast<uint16_t>(c));
    }
};

#if defined(__x86_64__)
// c x 255 / 31 for c = 0-31 in two halves of 16, each in both 128-bit lanes, for byte shuffles.
struct ScaledChannels {
    alignas(32) uint8_t low[32];
    alignas(32) uint8_t high[32];
    constexpr ScaledChannels() : low(), high() {
        for (unsigned c = 0; c < 16; ++c) {
            low[c] = low[c + 16] = static_cast<uint8_t>(c * 255 / 31);
            high[c] = high[c + 16] = static_cast<uint8_t>((c + 16) * 255 / 31);
        }
    }
};
constexpr ScaledChannels kScaledChannels{};

// A 5-bit channel in every byte scaled: bits 0-3 pick the value within a half (the shuffle ignores bits 4-6, and
// bit 7 is clear), bit 4 moved to bit 7 picks the half. A byte's bits past 4 spill into the next byte's bits 0-2
// only.
__attribute__((target("avx2"))) inline __m256i scaled_channels(__m256i c, __m256i low, __m256i high) {
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(low, c), _mm256_shuffle_epi8(high, c), _mm256_slli_epi16(c, 3));
}

// ppu_rgb555_to_argb for 32 words at once: the three channels of every word packed into bytes, scaled by table,
// and the bytes interleaved into 32-bit pixels.
__attribute__((target("avx2"))) void convert_frame_avx2(GBPPUState* ppu) {
    static_assert(PPU_SCREEN_PIXELS % 32 == 0);
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kScaledChannels.low));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(kScaledChannels.high));
    const __m256i channel = _mm256_set1_epi16(0x1F);
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; i += 32) {
        const auto* in = reinterpret_cast<const __m256i*>(ppu->color_framebuffer + i);
        const __m256i first = _mm256_loadu_si256(in);
        const __m256i second = _mm256_loadu_si256(in + 1);
        // Packed within 128-bit lanes: pixels 0-7 and 16-23 in the low lane, 8-15 and 24-31 in the high one.
        const __m256i r = scaled_channels(
            _mm256_packus_epi16(_mm256_and_si256(first, channel), _mm256_and_si256(second, channel)), low, high);
        const __m256i g = scaled_channels(_mm256_packus_epi16(_mm256_and_si256(_mm256_srli_epi16(first, 5), channel),
                                                              _mm256_and_si256(_mm256_srli_epi16(second, 5), channel)),
                                          low, high);
        // Bits 10-15 are below 64: no saturation, and bit 15 (bit 5 here) is ignored like bits 5-6 above.
        const __m256i b =
            scaled_channels(_mm256_packus_epi16(_mm256_srli_epi16(first, 10), _mm256_srli_epi16(second, 10)), low, high);
        // Blue and green, red and alpha: pixels 0-15, then 16-31, in order.
        const __m256i bg0 = _mm256_unpacklo_epi8(b, g), bg1 = _mm256_unpackhi_epi8(b, g);
        const __m256i ra0 = _mm256_unpacklo_epi8(r, alpha), ra1 = _mm256_unpackhi_epi8(r, alpha);
        // Within lanes again: pixels 0-3 and 8-11, then 4-7 and 12-15 (and so on from 16).
        const __m256i p0 = _mm256_unpacklo_epi16(bg0, ra0), p1 = _mm256_unpackhi_epi16(bg0, ra0);
        const __m256i p2 = _mm256_unpacklo_epi16(bg1, ra1), p3 = _mm256_unpackhi_epi16(bg1, ra1);
        auto* out = reinterpret_cast<__m256i*>(ppu->rgb_framebuffer + i);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
}
#endif

}  // namespace

bool ppu_detail::wide_frame_conversion_available() {
#if defined(__x86_64__)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

void ppu_detail::convert_frame_to_rgb(GBPPUState* ppu, bool wide) {
    if (dova_reference_run_enabled) {
        // Each pixel through the conversion itself.
        for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) {
            ppu->rgb_framebuffer[i] = ppu_rgb555_to_argb(ppu->color_framebuffer[i]);
        }
        return;
    }
#if defined(__x86_64__)
    if (wide) {
        convert_frame_avx2(ppu);
        return;
    }
#endif
    (void)wide;
    static const ArgbTable table;
    for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) ppu->rgb_framebuffer[i] = table.argb[ppu->color_framebuffer[i]];
}

namespace {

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

// The fetches of the sprites not fetched yet whose first column is pixel_x, in list order: marks them fetched
// and returns the dots they hold the transfer for (0 when none is counted).
uint32_t start_sprite_fetches(GBPPUState* ppu, PpuModel model) {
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

// One dot of the pixel transfer.
void transfer_dot(GBPPUState* ppu, GBContext* ctx, PpuModel model) {
    ++ppu->mode_cycles;
    if (ppu->mode_cycles >= 3 && ppu->stat_mode != PPU_MODE_TRANSFER) {
        ppu->stat_mode = PPU_MODE_TRANSFER;
        refresh_stat(ppu, ctx);
    }
    if (ppu->transfer_delay > 0) {
        --ppu->transfer_delay;
        return;
    }
    if (ppu->fetch_stall > 0) {
        --ppu->fetch_stall;
        return;
    }

    const WindowStart window = window_start(ppu, model);
    if (window.possible && window.column == ppu->pixel_x) {
        ppu->window_active = 1;
        ppu->window_drawn = 1;
        ppu->window_triggered = 1;
        ppu->window_x = ppu->wx < 8 ? static_cast<uint8_t>(7 - ppu->wx) : 0;
        ppu->fetch_stall = (ppu->wx == 0 && (ppu->scx & 7) != 0) ? 4 : 5;
        return;
    }

    const uint32_t stall = start_sprite_fetches(ppu, model);
    if (stall > 0) {
        ppu->fetch_stall = static_cast<uint8_t>(stall - 1);
        return;
    }

    draw_pixel(ppu, ctx, model);
    ++ppu->pixel_x;
    if (ppu->window_active) ++ppu->window_x;
    if (ppu->pixel_x >= PPU_SCREEN_WIDTH) end_transfer(ppu, ctx);
}

// How many of the n columns from pixel_x on come before the next sprite fetch: the dot path starts a fetch at
// the first column of a sprite not fetched yet (shown or not). Every other column takes one dot and one pixel.
uint32_t columns_before_fetch(const GBPPUState* ppu, uint32_t n) {
    const int from = ppu->pixel_x;
    for (unsigned i = 0; i < ppu->sprite_count && i < PPU_MAX_LINE_SPRITES; ++i) {
        const int x = ppu->sprite_x[i];
        if ((ppu->sprite_fetched_mask & (1u << i)) || x > 167) continue;
        const int first_column = x - 8 < 0 ? 0 : x - 8;
        if (first_column >= from && uint32_t(first_column - from) < n) n = uint32_t(first_column - from);
    }
    return n;
}

// The n columns from pixel_x on where a sprite pixel shows, drawn again over a background run as the dot path draws
// them. Each sprite's row is read once for the run; the columns take the winner sprite_pixel would pick, sprite by
// sprite in list order with the same rule, and the priority rule of draw_pixel_under against the background colour
// number the run found there. Where the background wins, or every covering sprite's pixel is colour 0, the dot path
// draws the background pixel, which the run has drawn already.
void draw_sprite_columns(GBPPUState* ppu, GBContext* ctx, PpuModel model, uint32_t n, const RunBackground& under) {
    const int from = ppu->pixel_x;
    const int end = from + int(n);
    const bool cgb_mode = model == PpuModel::cgb;
    const bool oam_order = cgb_mode && ppu->opri == 0;
    uint64_t shown[3] = {0, 0, 0};  // bit k: a sprite pixel shows at column from + k
    uint8_t best[PPU_SCREEN_WIDTH];        // there: the list slot of the sprite that shows
    uint8_t best_color[PPU_SCREEN_WIDTH];  // and its colour number
    // Per list slot with a pixel in the run: its attributes and its colours' shades and 16-bit colours.
    uint8_t attributes_of[PPU_MAX_LINE_SPRITES];
    uint8_t shade_of[PPU_MAX_LINE_SPRITES][4];
    uint16_t color_of[PPU_MAX_LINE_SPRITES][4];
    for (unsigned i = 0; i < ppu->sprite_count && i < PPU_MAX_LINE_SPRITES; ++i) {
        const int left = int(ppu->sprite_x[i]) - 8;
        const int first = left > from ? left : from;
        const int last = left + 8 < end ? left + 8 : end;
        if (first >= last) continue;
        SpriteRow sprite;
        if (!sprite_row(ppu, ctx, model, i, sprite)) continue;
        const uint8_t attributes = sprite.attributes;
        // Bit c of the row bytes is column c of the sprite from its left edge.
        uint8_t low = sprite.low;
        uint8_t high = sprite.high;
        if (!(attributes & 0x20)) {
            low = kMirror.bits[low];
            high = kMirror.bits[high];
        }
        // The opaque columns inside the run.
        uint32_t opaque = uint32_t(low | high) & ((1u << (last - left)) - 1u) & ~((1u << (first - left)) - 1u);
        if (opaque == 0) continue;
        attributes_of[i] = attributes;
        const uint8_t palette = cgb_mode ? static_cast<uint8_t>(attributes & 7) : static_cast<uint8_t>((attributes >> 4) & 1);
        const uint8_t obp = palette == 0 ? ppu->obp0 : ppu->obp1;
        for (uint8_t color = 1; color < 4; ++color) {
            shade_of[i][color] = cgb_mode ? color : static_cast<uint8_t>((obp >> (2 * color)) & 3);
            color_of[i][color] = obj_color(ppu, ctx, palette, color, obp);
        }
        for (; opaque != 0; opaque &= opaque - 1) {
            const unsigned c = static_cast<unsigned>(std::countr_zero(opaque));
            const unsigned k = unsigned(left + int(c) - from);
            uint64_t& word = shown[k >> 6];
            const uint64_t mask = uint64_t(1) << (k & 63u);
            // The list is in OAM order, so a later sprite can only win on a strictly smaller X.
            if ((word & mask) && (oam_order || left >= int(ppu->sprite_x[best[k]]) - 8)) continue;
            word |= mask;
            best[k] = static_cast<uint8_t>(i);
            best_color[k] = static_cast<uint8_t>(((low >> c) & 1u) | (((high >> c) & 1u) << 1));
        }
    }
    const bool master_priority = (ppu->lcdc & 0x01) != 0;
    const uint32_t index = uint32_t(ppu->ly) * PPU_SCREEN_WIDTH + ppu->pixel_x;
    for (unsigned w = 0; w < 3; ++w) {
        for (uint64_t bits = shown[w]; bits != 0; bits &= bits - 1) {
            const unsigned k = w * 64u + static_cast<unsigned>(std::countr_zero(bits));
            const unsigned i = best[k];
            const uint8_t attributes = attributes_of[i];
            if (under.numbers[k] != 0) {
                // LCDC bit 0 is the master priority on CGB: clear, sprites are always on top.
                const bool behind = cgb_mode ? master_priority && ((under.attributes[k] | attributes) & 0x80)
                                             : (attributes & 0x80) != 0;
                if (behind) continue;
            }
            ppu->shade_framebuffer[index + k] = shade_of[i][best_color[k]];
            ppu->color_framebuffer[index + k] = color_of[i][best_color[k]];
        }
    }
}

// Span step of the pixel transfer: the columns up to the next window start or the end of the line, as far as the
// dots go. The sprite fetches on the way are started as the dot path starts them, at their first column, and hold
// the run for the dots they stall; a fetch the dots end in leaves its stall to count. What a column shows does not
// depend on when it is drawn within one call (nothing writes the machine meanwhile), so the background of the whole
// run is drawn at once, then the sprite columns. Returns the dots used (0 when this dot must go the dot path).
uint32_t transfer_span(GBPPUState* ppu, GBContext* ctx, PpuModel model, uint32_t dots) {
    if (ppu->transfer_delay != 0 || ppu->fetch_stall != 0 || ppu->stat_mode != PPU_MODE_TRANSFER ||
        dot_by_dot(ctx) || ppu->pixel_x >= PPU_SCREEN_WIDTH) {
        return 0;
    }
    uint32_t limit = PPU_SCREEN_WIDTH - ppu->pixel_x;
    if (!ppu->window_active) {
        const WindowStart window = window_start(ppu, model);
        if (window.possible) {
            if (window.column == ppu->pixel_x) return 0;
            if (window.column > ppu->pixel_x && window.column - ppu->pixel_x < limit) limit = window.column - ppu->pixel_x;
        }
    }
    const uint16_t from = ppu->pixel_x;
    const uint8_t window_x = ppu->window_x;
    uint32_t columns = 0;
    uint32_t left = dots;
    if (ppu->sprite_count == 0) {
        columns = limit < left ? limit : left;
        left -= columns;
    } else {
        for (;;) {
            ppu->pixel_x = static_cast<uint16_t>(from + columns);
            uint32_t run = columns_before_fetch(ppu, limit - columns);
            if (run > left) run = left;
            columns += run;
            left -= run;
            if (columns == limit || left == 0) break;
            // A fetch starts at this column: its first dot and its stall come before the column's pixel.
            ppu->pixel_x = static_cast<uint16_t>(from + columns);
            if (ppu->window_active) ppu->window_x = static_cast<uint8_t>(window_x + columns);
            const uint32_t stall = start_sprite_fetches(ppu, model);
            if (stall == 0) continue;  // nothing counted: the pixel takes this very dot
            const uint32_t taken = stall < left ? stall : left;
            left -= taken;
            if (taken < stall) {
                ppu->fetch_stall = static_cast<uint8_t>(stall - taken);
                break;
            }
        }
        ppu->pixel_x = from;
        ppu->window_x = window_x;
    }
    const uint32_t used = dots - left;
    if (used == 0) return 0;
#ifdef ZANTHOR_PPU_SPAN_PROBE
    ppu_span_probe_pixels += columns;  // test builds count what the span path draws
#endif
    if (columns != 0) {
        if (ppu->sprite_count != 0 && (ppu->lcdc & 0x02)) {
            RunBackground under;
            render_background_run(ppu, ctx, columns, &under);
            draw_sprite_columns(ppu, ctx, model, columns, under);
        } else {
            render_background_run(ppu, ctx, columns, nullptr);
        }
    }
    ppu->pixel_x = static_cast<uint16_t>(from + columns);
    if (ppu->window_active) ppu->window_x = static_cast<uint8_t>(window_x + columns);
    ppu->mode_cycles += used;
    if (ppu->pixel_x >= PPU_SCREEN_WIDTH) end_transfer(ppu, ctx);
    return used;
}

void enter_vblank(GBPPUState* ppu, GBContext* ctx) {
    ppu->mode = PPU_MODE_VBLANK;
    ppu->stat_mode = PPU_MODE_VBLANK;
    ppu->stat_irq_mode = PPU_MODE_VBLANK;
    // A DMG adds the OAM source to the line at the start of VBlank.
    ppu->vblank_oam_irq = is_cgb_hardware(ctx) ? 0 : 1;
    if (ppu->frame_ready == 0) {
        if (dova_rgb_framebuffer_enabled == 1) {
            convert_frame_to_rgb(ppu, wide_frame_conversion_available());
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
        if (used == 0) used = transfer_span(ppu, ctx, model, dots);
        if (used != 0) {
            dots -= used;
            continue;
        }
        --dots;
        transfer_dot(ppu, ctx, model);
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

bool ppu_detail::wide_tile_rows = wide_frame_conversion_available();

namespace {

#if defined(__x86_64__)
// Entry 0x53 of a QuadTable holds colour numbers 0, 1, 2 and 3 in that order.
constexpr unsigned kNumbersInOrder = 0x53;

// Copies n bytes (Word's size <= n <= twice that) in two moves of a Word, the second ending at n.
template <typename Word>
__attribute__((target("avx2"))) inline void two_moves(uint8_t* d, const uint8_t* s, uint32_t n) {
    Word word;
    std::memcpy(&word, s, sizeof(word));
    std::memcpy(d, &word, sizeof(word));
    std::memcpy(&word, s + n - sizeof(word), sizeof(word));
    std::memcpy(d + n - sizeof(word), &word, sizeof(word));
}

// Copies n bytes (n < 64) in two moves of the largest size that fits.
__attribute__((target("avx2"))) inline void copy_short(void* to, const void* from, uint32_t n) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (n >= 32) {
        two_moves<__m256i>(d, s, n);
    } else if (n >= 16) {
        two_moves<__m128i>(d, s, n);
    } else if (n >= 8) {
        two_moves<uint64_t>(d, s, n);
    } else if (n >= 4) {
        two_moves<uint32_t>(d, s, n);
    } else if (n >= 2) {
        two_moves<uint16_t>(d, s, n);
    } else if (n == 1) {
        *d = *s;
    }
}

// For a stretch of 32 pixels that starts at pixel `first` (0-7) of a tile row, pixel j lies in tile row
// (first + j) / 8 of the stretch, at bit 7 - (first + j) % 8 of the row's two bytes.
struct StretchPixels {
    uint8_t low_byte[8][32];  // where that row's low byte is among eight rows of two bytes (within a 128-bit lane)
    uint8_t bit[8][32];
    constexpr StretchPixels() : low_byte(), bit() {
        for (unsigned first = 0; first < 8; ++first) {
            for (unsigned j = 0; j < 32; ++j) {
                low_byte[first][j] = static_cast<uint8_t>(2 * ((first + j) / 8));
                bit[first][j] = static_cast<uint8_t>(0x80u >> ((first + j) % 8));
            }
        }
    }
};
constexpr StretchPixels kStretchPixels{};

// 32 pixels outside CGB mode at once: the bit planes of the tile rows under them in one vector, each pixel's
// colour number taken from the bit of its column, its shade and colour looked up by that number with byte shuffles.
struct Stretch32 {
    __m256i shades, color_low, color_high;  // bytes 0-3 of every 128-bit lane: by colour number
    __m256i low_byte, high_byte, bit;       // kStretchPixels for the stretch's first pixel
    __m256i one;

    __attribute__((target("avx2"))) Stretch32(const QuadTable& table, uint32_t first) {
        shades = _mm256_set1_epi32(static_cast<int>(table.shades[kNumbersInOrder]));
        const __m256i colors = _mm256_set1_epi64x(static_cast<long long>(table.colors[kNumbersInOrder]));
        color_low = _mm256_shuffle_epi8(colors, _mm256_set1_epi32(0x06040200));
        color_high = _mm256_shuffle_epi8(colors, _mm256_set1_epi32(0x07050301));
        one = _mm256_set1_epi8(1);
        start_at(first);
    }

    __attribute__((target("avx2"))) void start_at(uint32_t first) {
        low_byte = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kStretchPixels.low_byte[first]));
        high_byte = _mm256_add_epi8(low_byte, one);
        bit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kStretchPixels.bit[first]));
    }

    // `rows`: the stretch's tile rows, row t in 16-bit word t (low byte first); the pixels go to s, c and n
    // (unless null), 32 each.
    __attribute__((target("avx2"))) void draw(__m128i rows, uint8_t* s, uint16_t* c, uint8_t* n) const {
        const __m256i all = _mm256_broadcastsi128_si256(rows);
        const __m256i low = _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(all, low_byte), bit), one);
        const __m256i high = _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(all, high_byte), bit), one);
        const __m256i numbers = _mm256_add_epi8(low, _mm256_add_epi8(high, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), _mm256_shuffle_epi8(shades, numbers));
        const __m256i lows = _mm256_shuffle_epi8(color_low, numbers);
        const __m256i highs = _mm256_shuffle_epi8(color_high, numbers);
        // The unpacks work within lanes: pixels 0-7 and 16-23, then 8-15 and 24-31.
        const __m256i first = _mm256_unpacklo_epi8(lows, highs);
        const __m256i second = _mm256_unpackhi_epi8(lows, highs);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + 16), _mm256_permute2x128_si256(first, second, 0x31));
        if (n != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(n), numbers);
    }
};

// The pixels of a background run outside CGB mode, 32 at a time: `count` pixels from pixel `first` of the tile row
// at map column `column` (wrapping at 32); `Signed`: tile numbers count signed from `tile_data`, else from it upwards.
// The last stretch of a run whose length is no multiple of 32 ends at the run's end, over pixels drawn
// already; a run shorter than 32 pixels is drawn on the stack and copied. Nothing outside the run is written.
template <bool Under, bool Signed>
__attribute__((target("avx2"), always_inline)) inline void stretches(const uint8_t* map_row, uint32_t column,
                                                                     uint32_t first, uint32_t count,
                                                                     const uint8_t* tile_data, const QuadTable& table,
                                                                     uint8_t* shade, uint16_t* color,
                                                                     RunBackground* under) {
    Stretch32 stretch(table, first);
    const auto row_of = [&](const uint8_t* entry) {
        const uint8_t* row = tile_data + (Signed ? int32_t(int8_t(*entry)) * 16 : int32_t(*entry) * 16);
        uint16_t planes;
        std::memcpy(&planes, row, 2);
        return planes;
    };
    // The map row twice over, so that four entries from any column need no wrap.
    uint8_t map[64];
    const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map_row));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(map), entries);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(map + 32), entries);
    // The four tile rows from map column c on.
    const auto four_from = [&](uint32_t c) {
        const uint8_t* entry = map + (c & 31u);
        __m128i four = _mm_cvtsi32_si128(row_of(entry));
        four = _mm_insert_epi16(four, row_of(entry + 1), 1);
        four = _mm_insert_epi16(four, row_of(entry + 2), 2);
        return _mm_insert_epi16(four, row_of(entry + 3), 3);
    };
    // The colour numbers for the sprite columns; the attributes they read in CGB mode only.
    uint8_t* const numbers = Under ? under->numbers : nullptr;
    if (count < 32) {
        uint8_t stretch_shades[32], stretch_numbers[32];
        uint16_t stretch_colors[32];
        stretch.draw(_mm_unpacklo_epi64(four_from(column), four_from(column + 4)), stretch_shades, stretch_colors,
                     Under ? stretch_numbers : nullptr);
        copy_short(shade, stretch_shades, count);
        copy_short(color, stretch_colors, count * 2);
        if constexpr (Under) copy_short(numbers, stretch_numbers, count);
        return;
    }
    // Stretch k lies on tile rows 4k to 4k + 4 of the run.
    __m128i rows = four_from(column);
    uint32_t done = 0;
    for (; count - done >= 32; done += 32) {
        column += 4;
        const __m128i next = four_from(column);
        stretch.draw(_mm_unpacklo_epi64(rows, next), shade + done, color + done, Under ? numbers + done : nullptr);
        rows = next;
    }
    if (done == count) return;
    const uint32_t last = first + count - 32;  // the last stretch's first pixel, from the run's first tile row
    stretch.start_at(last & 7u);
    column += (last >> 3) - done / 8;
    const uint32_t at = count - 32;
    stretch.draw(_mm_unpacklo_epi64(four_from(column), four_from(column + 4)), shade + at, color + at,
                 Under ? numbers + at : nullptr);
}

// A background run outside CGB mode with the background shown, from pixel_x on (count >= 8).
template <bool Under>
__attribute__((target("avx2"))) void background_run_avx2(GBPPUState* ppu, const uint8_t* vram, uint32_t count,
                                                         const QuadTable& table, RunBackground* under) {
    uint32_t x, y;
    background_position(ppu, x, y);
    const uint8_t map_select = ppu->window_active ? (ppu->lcdc & 0x40) : (ppu->lcdc & 0x08);
    const uint8_t* map_row = vram + 0x1800u + (map_select ? 0x400u : 0u) + ((y >> 3) & 31u) * 32u;
    const uint8_t* row_data = vram + (y & 7u) * 2u;  // the line's row of the tile at 0x0000
    const uint32_t index = uint32_t(ppu->ly) * PPU_SCREEN_WIDTH + ppu->pixel_x;
    uint8_t* const shade = ppu->shade_framebuffer + index;
    uint16_t* const color = ppu->color_framebuffer + index;
    if (ppu->lcdc & 0x10) {
        stretches<Under, false>(map_row, (x >> 3) & 31u, x & 7u, count, row_data, table, shade, color, under);
    } else {  // signed tile numbers, around 0x1000
        stretches<Under, true>(map_row, (x >> 3) & 31u, x & 7u, count, row_data + 0x1000, table, shade, color, under);
    }
}
#endif

// The tile rows of a background span: `Cgb` for CGB mode (attributes, a palette per tile), else one palette;
// `Under` also keeps each column's colour number and attributes in `under`.
template <bool Cgb, bool Under>
void render_tile_rows(GBPPUState* ppu, const GBContext* ctx, uint8_t* shade, uint16_t* color, uint32_t count,
                      const QuadTable* table, RunBackground* under) {
    uint32_t x, y;
    background_position(ppu, x, y);
    const bool window = ppu->window_active != 0;
    const uint8_t* vram = ctx->vram;
    const uint8_t map_select = window ? (ppu->lcdc & 0x40) : (ppu->lcdc & 0x08);
    const uint8_t* map_row = vram + 0x1800u + (map_select ? 0x400u : 0u) + ((y >> 3) & 31u) * 32u;
    // Tile numbers count from 0x0000, or signed around 0x1000: that is (number ^ 0x80) x 16 from 0x0800.
    const uint32_t data_base = (ppu->lcdc & 0x10) ? 0u : 0x800u;
    const uint32_t number_xor = (ppu->lcdc & 0x10) ? 0u : 0x80u;
    const uint32_t fine_y = y & 7u;
    const uint8_t* row_data = vram + data_base + fine_y * 2u;  // outside CGB mode every tile's row starts here
    unsigned palette = 8;  // none yet
    // The eight pixels of the tile row at a map column, leftmost in the low bytes.
    struct Pixels {
        uint64_t shades;
        uint64_t colors[2];
        uint64_t numbers;     // with Under only
        uint8_t attributes;   // with Under in CGB mode only
    };
    const auto tile_row = [&](uint32_t column) {
        const uint32_t tile_offset = (map_row[column] ^ number_xor) << 4;
        uint8_t low, high;
        uint8_t attributes = 0;
        if constexpr (Cgb) {
            uint32_t address = data_base + tile_offset;
            attributes = map_row[kVramBank1 + column];
            address += ((attributes & 0x40) ? 7u - fine_y : fine_y) * 2u + ((attributes & 0x08) ? kVramBank1 : 0u);
            low = vram[address];
            high = vram[address + 1];
            if ((attributes & 7u) != palette) {
                palette = attributes & 7u;
                static constexpr uint8_t kNumbers[4] = {0, 1, 2, 3};
                uint64_t colors;
                std::memcpy(&colors, ppu->bg_palette_ram + palette * 8u, 8);
                table = &quad_table(palette, kNumbers, colors);
            }
            if (attributes & 0x20) {
                low = kMirror.bits[low];
                high = kMirror.bits[high];
            }
        } else {
            low = row_data[tile_offset];
            high = row_data[tile_offset + 1];
        }
        const unsigned left = (low & 0xF0u) | (high >> 4), right = ((low & 0x0Fu) << 4) | (high & 0x0Fu);
        Pixels pixels{table->shades[left] | uint64_t(table->shades[right]) << 32,
                      {table->colors[left], table->colors[right]}, 0, attributes};
        if constexpr (Under) {
            // In CGB mode the table's shades are the colour numbers.
            pixels.numbers = Cgb ? pixels.shades
                                 : kQuadNumbers.four[left] | uint64_t(kQuadNumbers.four[right]) << 32;
        }
        return pixels;
    };
    // Part of a tile row: `run` pixels from pixel `offset` of it.
    const auto put_part = [&](const Pixels& pixels, uint32_t offset, uint32_t run, uint32_t at) {
        uint8_t shade_bytes[8];
        uint16_t color_words[8];
        std::memcpy(shade_bytes, &pixels.shades, 8);
        std::memcpy(color_words, pixels.colors, 16);
        for (uint32_t i = 0; i < run; ++i) {
            shade[at + i] = shade_bytes[offset + i];
            color[at + i] = color_words[offset + i];
        }
        if constexpr (Under) {
            uint8_t number_bytes[8];
            std::memcpy(number_bytes, &pixels.numbers, 8);
            for (uint32_t i = 0; i < run; ++i) {
                under->numbers[at + i] = number_bytes[offset + i];
                under->attributes[at + i] = pixels.attributes;
            }
        }
    };

    // The window's columns never pass 255 within a line; the background's wrap at 256 pixels, 32 tiles.
    uint32_t column = (x >> 3) & 31u;
    uint32_t done = 0;
    if ((x & 7u) != 0 || count < 8) {
        done = 8u - (x & 7u) < count ? 8u - (x & 7u) : count;
        put_part(tile_row(column), x & 7u, done, 0);
        column = (column + 1) & 31u;
    }
    uint32_t whole = (count - done) / 8;
    // Whole tile rows, in runs up to the map row's end and from its start again.
    for (; whole > 0; column &= 31u) {
        const uint32_t run = whole < 32u - column ? whole : 32u - column;
        whole -= run;
        for (const uint32_t end = column + run; column < end; ++column, done += 8) {
            const Pixels pixels = tile_row(column);
            std::memcpy(shade + done, &pixels.shades, 8);
            std::memcpy(color + done, pixels.colors, 16);
            if constexpr (Under) {
                std::memcpy(under->numbers + done, &pixels.numbers, 8);
                std::memset(under->attributes + done, pixels.attributes, 8);
            }
        }
    }
    if (done < count) put_part(tile_row(column & 31u), 0, count - done, done);
}

}  // namespace

void ppu_render_background_span(GBPPUState* ppu, GBContext* ctx, uint32_t count) {
    render_background_run(ppu, ctx, count, nullptr);
}

namespace {

// Shades and colours by colour number outside CGB mode: they depend on the model and BGP (and in compatibility
// mode BG palette 0).
[[gnu::noinline]] const QuadTable& build_background_table(const GBPPUState* ppu, const GBContext* ctx, PpuModel model,
                                                          uint64_t palette) {
    const uint8_t bgp = ppu->bgp;
    uint8_t shades[4];
    uint64_t colors = 0;
    for (uint8_t c = 0; c < 4; ++c) {
        shades[c] = static_cast<uint8_t>((bgp >> (2 * c)) & 3);
        colors |= uint64_t(bg_color(ppu, ctx, 0, c, bgp)) << (16 * c);
    }
    const QuadTable& table = quad_table(0, shades, colors);
    QuadTable& last = t_quad_tables[0];
    last.source_known = true;
    last.source_model = model;
    last.source_bgp = bgp;
    last.source_palette = palette;
    return table;
}

inline const QuadTable& background_table(const GBPPUState* ppu, const GBContext* ctx, PpuModel model) {
    uint64_t palette = 0;
    if (model == PpuModel::compatibility) std::memcpy(&palette, ppu->bg_palette_ram, sizeof(palette));
    const QuadTable& last = t_quad_tables[0];
    if (last.source_known && last.source_model == model && last.source_bgp == ppu->bgp &&
        last.source_palette == palette) {
        return last;
    }
    return build_background_table(ppu, ctx, model, palette);
}

// The runs the wide way does not take: CGB mode, the background off, short runs, CPUs without AVX2.
[[gnu::noinline]] void background_run_narrow(GBPPUState* ppu, GBContext* ctx, PpuModel model, uint32_t count,
                                             RunBackground* under) {
    const uint32_t index = uint32_t(ppu->ly) * PPU_SCREEN_WIDTH + ppu->pixel_x;
    uint8_t* shade = ppu->shade_framebuffer + index;
    uint16_t* color = ppu->color_framebuffer + index;
    if (model == PpuModel::cgb) {
        if (under) render_tile_rows<true, true>(ppu, ctx, shade, color, count, nullptr, under);
        else render_tile_rows<true, false>(ppu, ctx, shade, color, count, nullptr, nullptr);
        return;
    }
    const QuadTable* table = &background_table(ppu, ctx, model);
    if (!(ppu->lcdc & 0x01)) {
        // Background off: colour 0 without a fetch (table entry 0 is four pixels of colour 0).
        for (uint32_t i = 0; i < count; ++i) {
            shade[i] = static_cast<uint8_t>(table->shades[0]);
            color[i] = static_cast<uint16_t>(table->colors[0]);
        }
        if (under) std::memset(under, 0, sizeof(*under));
        return;
    }
    if (under) render_tile_rows<false, true>(ppu, ctx, shade, color, count, table, under);
    else render_tile_rows<false, false>(ppu, ctx, shade, color, count, table, nullptr);
}

void render_background_run(GBPPUState* ppu, GBContext* ctx, uint32_t count, RunBackground* under) {
    if (ppu->pixel_x >= PPU_SCREEN_WIDTH) return;
    if (count > PPU_SCREEN_WIDTH - ppu->pixel_x) count = PPU_SCREEN_WIDTH - ppu->pixel_x;
    if (ctx) dova_mark_screen_line_written(ctx, ppu->ly);
    const PpuModel model = model_of(ctx);
#if defined(__x86_64__)
    if (model != PpuModel::cgb && (ppu->lcdc & 0x01) && count >= 8 && wide_tile_rows) {
        const QuadTable& table = background_table(ppu, ctx, model);
        if (under) background_run_avx2<true>(ppu, ctx->vram, count, table, under);
        else background_run_avx2<false>(ppu, ctx->vram, count, table, nullptr);
        return;
    }
#endif
    background_run_narrow(ppu, ctx, model, count, under);
}

}  // namespace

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
