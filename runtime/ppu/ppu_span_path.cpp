// The span path of the pixel transfer and the wide drawing under it. The columns of a line up to a window start
// (or its end) are drawn in one run as far as the dots of a call go, through the sprite fetches on the way: the
// background whole tile rows at once (outside CGB mode 32 pixels at a time with AVX2 where the CPU has it), then
// the columns where a sprite shows as the dot path draws them. It writes the same pixels at the same dots as the
// dot path (ppu_dot_path.cpp); apart from it because it is the fast way to the same result, with its own tables.
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/gb_core.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "ppu/ppu_transfer.h"

using namespace ppu_detail;

// The span path writes whole tile rows of the frame buffers as 64-bit words, leftmost pixel in the low bytes.
static_assert(std::endian::native == std::endian::little);

#ifdef ZANTHOR_PPU_SPAN_PROBE
uint64_t ppu_span_probe_pixels = 0;
#endif

namespace ppu_detail {

// What a background run leaves for the sprite columns drawn over it: each column's background colour number and
// (CGB mode) its tile's attributes, from the run's first column on.
struct RunBackground {
    uint8_t numbers[PPU_SCREEN_WIDTH];
    uint8_t attributes[PPU_SCREEN_WIDTH];
};

}  // namespace ppu_detail

namespace {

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

}  // namespace

// Span step of the pixel transfer: the columns up to the next window start or the end of the line, as far as the
// dots go. The sprite fetches on the way are started as the dot path starts them, at their first column, and hold
// the run for the dots they stall; a fetch the dots end in leaves its stall to count. What a column shows does not
// depend on when it is drawn within one call (nothing writes the machine meanwhile), so the background of the whole
// run is drawn at once, then the sprite columns. Returns the dots used (0 when this dot must go the dot path).
// The checks before it (transfer_span, ppu_transfer.h) have passed; the caller ends the transfer at the line's end.
uint32_t ppu_detail::transfer_span_columns(GBPPUState* ppu, GBContext* ctx, PpuModel model, uint32_t dots) {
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
    return used;
}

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

}  // namespace

void ppu_detail::render_background_run(GBPPUState* ppu, GBContext* ctx, uint32_t count, RunBackground* under) {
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
