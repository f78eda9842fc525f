// The frame's conversion into 32-bit pixels: a look-up per pixel, or 32 pixels at a time by byte shuffles where
// the CPU has AVX2; a reference run takes ppu_rgb555_to_argb for each pixel instead. The start of VBlank only
// keeps a copy of the frame's RGB555 words, and the conversion waits for the first reader of the RGB buffer: a
// run without a window looks at few of its frames, and the copy costs a fraction of the conversion. Once a frame
// and independent of the mode machine's steps, so it sits apart from them.
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/gb_core.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

using namespace ppu_detail;

namespace {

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
__attribute__((target("avx2"))) void convert_frame_avx2(const uint16_t* source, uint32_t* target) {
    static_assert(PPU_SCREEN_PIXELS % 32 == 0);
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kScaledChannels.low));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(kScaledChannels.high));
    const __m256i channel = _mm256_set1_epi16(0x1F);
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; i += 32) {
        const auto* in = reinterpret_cast<const __m256i*>(source + i);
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
        auto* out = reinterpret_cast<__m256i*>(target + i);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
}

// The frame's words into the held copy, 32 bytes a step: the library's copy moves bytes by string instruction at
// this length, no faster in time and far dearer where instructions are counted.
__attribute__((target("avx2"))) void copy_frame_avx2(const uint16_t* source, uint16_t* target) {
    static_assert(PPU_SCREEN_PIXELS % 16 == 0);
    for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; i += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)));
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

void ppu_detail::convert_frame_to_rgb(const uint16_t* source, uint32_t* target, bool wide) {
    if (dova_reference_run_enabled) {
        // Each pixel through the conversion itself.
        for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) target[i] = ppu_rgb555_to_argb(source[i]);
        return;
    }
#if defined(__x86_64__)
    if (wide) {
        convert_frame_avx2(source, target);
        return;
    }
#endif
    (void)wide;
    static const ArgbTable table;
    for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) target[i] = table.argb[source[i]];
}

void ppu_detail::hand_over_frame(GBPPUState* ppu, GBContext* ctx) {
    // The reference run converts at once, so that its save states check the held copy's.
    if (ctx == nullptr || ctx->held_frame == nullptr || dova_reference_run_enabled) {
        convert_frame_to_rgb(ppu->color_framebuffer, ppu->rgb_framebuffer, wide_frame_conversion_available());
        if (ctx) ctx->rgb_conversion_pending = 0;
        return;
    }
    ctx->rgb_conversion_pending = 1;
#if defined(__x86_64__)
    if (wide_frame_conversion_available()) {
        copy_frame_avx2(ppu->color_framebuffer, ctx->held_frame);
        return;
    }
#endif
    std::memcpy(ctx->held_frame, ppu->color_framebuffer, sizeof ppu->color_framebuffer);
}

void ppu_settle_rgb_framebuffer(GBContext* ctx) {
    if (ctx == nullptr || ctx->rgb_conversion_pending == 0) return;
    ctx->rgb_conversion_pending = 0;
    if (ctx->ppu && ctx->held_frame)
        convert_frame_to_rgb(ctx->held_frame, ctx->ppu->rgb_framebuffer, wide_frame_conversion_available());
}
