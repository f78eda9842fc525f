// Helpers shared by the PPU's register and rendering units; not part of the public interface.
#pragma once

#include <cstdint>

#include "debug/trace.h"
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

constexpr uint16_t kIoLcdc = 0x40, kIoStat = 0x41, kIoLy = 0x44, kIoIf = 0x0F;

inline void mirror_io(GBContext* ctx, uint16_t index, uint8_t value) {
    if (ctx != nullptr && ctx->io != nullptr) ctx->io[index] = value;
}

inline void request_interrupt(GBContext* ctx, uint8_t bit) {
    if (ctx != nullptr && ctx->io != nullptr) ctx->io[kIoIf] = static_cast<uint8_t>(ctx->io[kIoIf] | bit);
}

inline bool trace_open(const GBContext* ctx) { return ctx != nullptr && ctx->ppu_trace_file != nullptr; }

inline uint8_t coincidence_bit(const GBPPUState* ppu) { return ppu->ly == ppu->lyc ? 0x04 : 0x00; }

// STAT = mode and coincidence afresh, mirrored with LY.
inline void refresh_stat(GBPPUState* ppu, GBContext* ctx) {
    ppu->stat = static_cast<uint8_t>((ppu->stat & 0xF8) | (ppu->stat_mode & 3) | coincidence_bit(ppu));
    mirror_io(ctx, kIoStat, ppu->stat);
    mirror_io(ctx, kIoLy, ppu->ly);
}

inline uint16_t palette_word(const uint8_t* ram, unsigned index) {
    index &= 31;
    return static_cast<uint16_t>(ram[index * 2] | (ram[index * 2 + 1] << 8));
}

}  // namespace ppu_detail
