// Helpers shared by the PPU's register and rendering units; not part of the public interface.
#pragma once

#include <cstdint>

#include "core/trace_hooks.h"
#include "io_registers.h"
#include "ppu/ppu.h"

namespace ppu_detail {

// The three hardware cases: DMG (no context or any model but CGB), CGB hardware running a cartridge without CGB
// support (compatibility mode), and CGB hardware in CGB mode.
enum class PpuModel : uint8_t { dmg, compatibility, cgb };

inline PpuModel model_of(const GBContext* ctx) {
    if (ctx == nullptr || ctx->config.model != GB_MODEL_CGB) return PpuModel::dmg;
    return ctx->config.cgb_compatibility_mode != 0 ? PpuModel::compatibility : PpuModel::cgb;
}

inline bool is_cgb_hardware(const GBContext* ctx) { return ctx != nullptr && ctx->config.model == GB_MODEL_CGB; }

inline void mirror_io(GBContext* ctx, uint16_t index, uint8_t value) {
    if (ctx != nullptr && ctx->io != nullptr) ctx->io[index] = value;
}

inline void request_interrupt(GBContext* ctx, uint8_t bit) {
    if (ctx != nullptr && ctx->io != nullptr) ctx->io[GB_IO_IF] = static_cast<uint8_t>(ctx->io[GB_IO_IF] | bit);
}

inline bool trace_open(const GBContext* ctx) { return ctx != nullptr && ctx->ppu_trace_file != nullptr; }
// The mode machine takes every dot through its own steps (a trace is open, or a reference run): none of the steps
// that stand for several dots or events at once.
inline bool dot_by_dot(const GBContext* ctx) { return ctx != nullptr && ctx->ppu_dot_by_dot != 0; }

inline uint8_t coincidence_bit(const GBPPUState* ppu) { return ppu->ly == ppu->lyc ? 0x04 : 0x00; }

// STAT = mode and coincidence afresh, mirrored with LY.
inline void refresh_stat(GBPPUState* ppu, GBContext* ctx) {
    ppu->stat = static_cast<uint8_t>((ppu->stat & 0xF8) | (ppu->stat_mode & 3) | coincidence_bit(ppu));
    mirror_io(ctx, GB_IO_STAT, ppu->stat);
    mirror_io(ctx, GB_IO_LY, ppu->ly);
}

// A coincidence that rises here shows only at the next direct refresh (update_stat_deferring_lyc_rise).
inline void refresh_stat_deferring_lyc_rise(GBPPUState* ppu, GBContext* ctx) {
    const uint8_t before = ppu->stat & 0x04;
    refresh_stat(ppu, ctx);
    if (before == 0 && (ppu->stat & 0x04) != 0) {
        ppu->stat = static_cast<uint8_t>(ppu->stat & ~0x04);
        mirror_io(ctx, GB_IO_STAT, ppu->stat);
    }
}

// Active STAT interrupt sources: bit 0 HBlank, 1 VBlank, 2 OAM, 3 coincidence (as the enables in STAT bits 3-6).
inline uint8_t stat_sources(const GBPPUState* ppu) {
    static constexpr uint8_t kModeSource[4] = {0x01, 0x02, 0x04, 0x00};  // by stat_irq_mode; 3 is none
    return static_cast<uint8_t>(kModeSource[ppu->stat_irq_mode & 3] | (ppu->vblank_oam_irq != 0 ? 0x04 : 0) |
                                ((ppu->stat & 0x04) << 1));
}
inline uint8_t stat_enables(const GBPPUState* ppu) { return static_cast<uint8_t>((ppu->stat >> 3) & 0x0F); }
// The combined STAT interrupt line.
inline uint8_t stat_line(const GBPPUState* ppu) { return static_cast<uint8_t>(stat_sources(ppu) & stat_enables(ppu)); }

// check_stat_interrupt without its trace lines, inline.
inline void stat_check_steps(GBPPUState* ppu, GBContext* ctx) {
    const uint8_t line = stat_line(ppu);
    // Requested on the rising edge of the combined line only.
    if (line != 0 && ppu->stat_irq_state == 0) request_interrupt(ctx, 0x02);
    ppu->stat_irq_state = line != 0 ? 1 : 0;
}
// check_stat_interrupt for the mode machine: the same, inline unless the run goes dot by dot (a trace logs it).
inline void stat_check(GBPPUState* ppu, GBContext* ctx, const char* reason) {
    if (dot_by_dot(ctx)) {
        check_stat_interrupt(ppu, ctx, reason);
        return;
    }
    stat_check_steps(ppu, ctx);
}

inline uint16_t palette_word(const uint8_t* ram, unsigned index) {
    index &= 31;
    return static_cast<uint16_t>(ram[index * 2] | (ram[index * 2 + 1] << 8));
}

// resolve_bg_color and resolve_obj_color, inline for the renderer.
inline uint16_t bg_color(const GBPPUState* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t bgp) {
    color &= 3;
    const uint8_t shade = static_cast<uint8_t>((bgp >> (2 * color)) & 3);
    switch (model_of(ctx)) {
        case PpuModel::cgb: return palette_word(ppu->bg_palette_ram, (palette & 7u) * 4u + color);
        case PpuModel::compatibility: return palette_word(ppu->bg_palette_ram, shade);
        case PpuModel::dmg: break;
    }
    return dmg_palette_rgb555[shade];
}

inline uint16_t obj_color(const GBPPUState* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t obp) {
    color &= 3;
    const uint8_t shade = static_cast<uint8_t>((obp >> (2 * color)) & 3);
    switch (model_of(ctx)) {
        case PpuModel::cgb: return palette_word(ppu->obj_palette_ram, (palette & 7u) * 4u + color);
        case PpuModel::compatibility: return palette_word(ppu->obj_palette_ram, (palette & 1u) * 4u + shade);
        case PpuModel::dmg: break;
    }
    return dmg_palette_rgb555[shade];
}

// The frame's conversion into 32-bit pixels at line 144: a look-up per pixel, or (`wide`, where the CPU has
// AVX2) 32 pixels at a time by byte shuffles; both give ppu_rgb555_to_argb of every word without bit 15, which a
// reference run takes for each pixel instead.
bool wide_frame_conversion_available();
void convert_frame_to_rgb(const uint16_t* source, uint32_t* target, bool wide);
// The start of VBlank's hand-over of the finished frame to the RGB buffer (ppu_settle_rgb_framebuffer).
void hand_over_frame(GBPPUState* ppu, GBContext* ctx);

// Whole background tile rows outside CGB mode four at a time, with AVX2: on where the CPU has it. Tests turn it
// off to compare the other way as well.
extern bool wide_tile_rows;

}  // namespace ppu_detail
