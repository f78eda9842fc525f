// DMG OAM corruption: on the DMG, some CPU accesses to FE00-FEFF while the PPU scans OAM overwrite the OAM row
// the PPU is reading with a mix of it and the row before. CGB hardware (either mode) is never affected.
#include <cstdio>
#include <cstring>

#include "core/core_internal.h"
#include "ppu/ppu.h"

using namespace gb_core;

namespace {

uint16_t oam_word(const GBContext* ctx, size_t offset) {
    return static_cast<uint16_t>(ctx->oam[offset] | (ctx->oam[offset + 1] << 8));
}

void set_oam_word(GBContext* ctx, size_t offset, uint16_t value) {
    ctx->oam[offset] = static_cast<uint8_t>(value);
    ctx->oam[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void copy_row(GBContext* ctx, size_t to, size_t from) { std::memmove(&ctx->oam[to], &ctx->oam[from], 8); }

void trace_check(GBContext* ctx, const char* access, uint16_t address, bool hit, size_t row) {
    const GBPPUState* ppu = ctx->ppu;
    std::fprintf(stderr,
                 "[OAM-BUG] access=%s addr=%04X model=%u ly=%u mode=%u visible=%u startup=%u dot=%u row=%s%zu "
                 "cycles=%u pc=%04X\n",
                 access, address, ctx->config.model, ppu ? ppu->ly : 0u, ppu ? ppu->mode : 0u,
                 ppu ? ppu->stat_mode : 0u, ppu ? ppu->lcd_startup : 0u, ppu ? ppu->mode_cycles : 0u,
                 hit ? "" : "none/", hit ? row : 0, ctx->cycles, ctx->pc);
}

// Common front of both triggers: the row hit now, or false (tracing every check in FE00-FEFF).
bool select_row(GBContext* ctx, const char* access, uint16_t address, size_t* row) {
    *row = 0;
    // The corruption reads the PPU's position and rewrites OAM that the PPU reads.
    dova_sync_lazy_ppu(ctx);
    const bool hit = dova_dmg_accessed_oam_row(ctx, row);
    if (dova_trace_enabled == 1) trace_check(ctx, access, address, hit, *row);
    return hit;
}

}  // namespace

bool dova_dmg_accessed_oam_row(GBContext* ctx, size_t* row_offset) {
    const GBPPUState* ppu = ctx->ppu;
    if (!ppu || ctx->config.model == GB_MODEL_CGB || !(ppu->lcdc & 0x80) || ppu->ly > 143) return false;
    uint32_t x = 0;
    if (ppu->mode == PPU_MODE_OAM_SCAN) {
        x = 2 * ppu->mode_cycles;
    } else if (ppu->mode == PPU_MODE_HBLANK && ppu->lcd_startup == 1) {
        // The first line after LCD on has no OAM scan; its HBlank-like start scans 6 dots late.
        if (ppu->mode_cycles < 6) return false;
        x = 2 * ppu->mode_cycles - 12;
    } else {
        return false;
    }
    if (x > 151) return false;
    if (row_offset) *row_offset = (x & 248u) + 8;
    return true;
}

void dova_trigger_oam_bug_write(GBContext* ctx, uint16_t address) {
    if ((address >> 8) != 0xFE) return;
    size_t r = 0;
    if (!select_row(ctx, "write", address, &r)) return;
    const uint16_t a = oam_word(ctx, r);
    const uint16_t b = oam_word(ctx, r - 8);
    const uint16_t c = oam_word(ctx, r - 4);
    set_oam_word(ctx, r, static_cast<uint16_t>(((a ^ c) & (b ^ c)) ^ c));
    std::memmove(&ctx->oam[r + 2], &ctx->oam[r - 6], 6);
}

void dova_trigger_oam_bug_read(GBContext* ctx, uint16_t address) {
    if ((address >> 8) != 0xFE) return;
    size_t r = 0;
    if (!select_row(ctx, "read", address, &r)) return;
    const uint16_t a = oam_word(ctx, r);
    const uint16_t b = oam_word(ctx, r - 8);
    const uint16_t c = oam_word(ctx, r - 4);
    // Words two and four rows back exist only for the rows whose formulas use them (r >= 16, r >= 32).
    switch (r % 32) {
        case 8:
        case 24: {
            set_oam_word(ctx, r - 8, static_cast<uint16_t>(b | (a & c)));
            copy_row(ctx, r, r - 8);
            return;
        }
        case 16: {
            const uint16_t d = oam_word(ctx, r - 16);
            set_oam_word(ctx, r - 8, static_cast<uint16_t>((b & (a | c | d)) | (a & c & d)));
            copy_row(ctx, r - 16, r - 8);
            copy_row(ctx, r, r - 8);
            return;
        }
        default: {  // r = 32, 64, 96 or 128
            const uint16_t d = oam_word(ctx, r - 16);
            const uint16_t e = oam_word(ctx, r - 32);
            uint16_t v = 0;
            switch (r) {
                case 32: v = static_cast<uint16_t>((b & (a | c | d | e)) | (a & c & d & e)); break;
                case 64: {
                    const uint16_t f = oam_word(ctx, r - 6);
                    const uint16_t g = oam_word(ctx, r - 14);
                    v = static_cast<uint16_t>((b & (a | c | d | e | (g & ~f))) | (c & d & e));
                    break;
                }
                case 96: v = static_cast<uint16_t>((b & (a | c | d | e)) | (c & d & e)); break;
                default: v = static_cast<uint16_t>(b | (a & c & d & e)); break;  // 128
            }
            set_oam_word(ctx, r - 8, v);
            copy_row(ctx, r - 16, r - 8);
            copy_row(ctx, r - 32, r - 8);
            copy_row(ctx, r, r - 8);
            if (r == 128) copy_row(ctx, 0, 128);
            return;
        }
    }
}
