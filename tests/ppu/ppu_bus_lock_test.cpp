// VRAM and OAM locks as the CPU sees them through the bus, dot by dot over a visible line.
#include <gtest/gtest.h>

#include <string>

#include "core/gb_core.h"
#include "ppu/ppu.h"

namespace {

struct ContextDeleter {
    void operator()(GBContext* ctx) const { gb_context_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<GBContext, ContextDeleter>;

ContextPtr make_context(GBModel model) {
    GBConfig config = *zanthor_default_config();
    config.model = model;
    config.audio_enabled = 0;
    return ContextPtr(gb_context_create(&config));
}

// '1' where the predicate holds, '0' elsewhere, over [begin, end) of a 456-dot line.
std::string ranges(std::initializer_list<std::pair<int, int>> spans) {
    std::string s(PPU_DOTS_PER_LINE, '0');
    for (const auto& [begin, end] : spans) {
        for (int i = begin; i < end; ++i) s[static_cast<size_t>(i)] = '1';
    }
    return s;
}

struct Observed {
    std::string vram_read_blocked, vram_write_blocked, oam_read_blocked, oam_write_blocked;
};

Observed observe_line(GBContext* ctx, uint8_t line) {
    GBPPUState* ppu = ctx->ppu;
    // The machine clock drives the PPU: every bus access catches it up first, and so does gb_sync before the
    // PPU's state is looked at directly.
    while (!(ppu->line_counter == line && ppu->mode == PPU_MODE_OAM_SCAN && ppu->mode_cycles == 0)) {
        gb_tick(ctx, 1);
        gb_sync(ctx);
    }
    Observed o;
    for (uint32_t dot = 0; dot < PPU_DOTS_PER_LINE; ++dot) {
        ctx->vram[0x10] = 0x42;
        ctx->oam[0] = 0x42;
        o.vram_read_blocked.push_back(gb_read8(ctx, 0x8010) == 0xFF ? '1' : '0');
        o.oam_read_blocked.push_back(gb_read8(ctx, 0xFE00) == 0xFF ? '1' : '0');
        gb_write8(ctx, 0x8010, 0xA5);
        gb_write8(ctx, 0xFE00, 0xA5);
        o.vram_write_blocked.push_back(ctx->vram[0x10] == 0xA5 ? '0' : '1');
        o.oam_write_blocked.push_back(ctx->oam[0] == 0xA5 ? '0' : '1');
        gb_tick(ctx, 1);
    }
    return o;
}

TEST(PpuBusLocks, VramAndOamOverALineWithoutSprites) {
    // Transfer from dot 80 for 172 dots; STAT shows mode 0 for dots 0-3, 2 until dot 82, 3 from dot 83 to the first
    // HBlank dot (252). Reads test the PPU's modes, writes the STAT copy; OAM writes are let through in the first
    // transfer dots while STAT still shows mode 2.
    for (GBModel model : {GB_MODEL_DMG, GB_MODEL_CGB}) {
        SCOPED_TRACE(model == GB_MODEL_DMG ? "dmg" : "cgb");
        ContextPtr ctx = make_context(model);
        ASSERT_TRUE(ctx && ctx->ppu);
        const Observed o = observe_line(ctx.get(), 20);
        EXPECT_EQ(o.vram_read_blocked, ranges({{80, 253}}));
        EXPECT_EQ(o.vram_write_blocked, ranges({{83, 253}}));
        EXPECT_EQ(o.oam_read_blocked, ranges({{0, 253}}));
        EXPECT_EQ(o.oam_write_blocked, ranges({{4, 80}, {83, 253}}));
    }
}

TEST(PpuBusLocks, SpritesLengthenTheLockAndEndItWithTheTransfer) {
    ContextPtr ctx = make_context(GB_MODEL_CGB);
    ASSERT_TRUE(ctx && ctx->ppu);
    // One sprite at screen x 0 on line 20: 11 more transfer dots, and STAT leaves mode 3 with the transfer.
    ctx->oam[4] = 16 + 20;
    ctx->oam[5] = 8;
    const Observed o = observe_line(ctx.get(), 20);
    EXPECT_EQ(o.vram_read_blocked, ranges({{80, 263}}));
    EXPECT_EQ(o.vram_write_blocked, ranges({{83, 263}}));
    EXPECT_EQ(ctx->ppu->last_transfer_cycles, 183);
}

TEST(PpuBusLocks, RegistersThroughTheBus) {
    ContextPtr ctx = make_context(GB_MODEL_CGB);
    ASSERT_TRUE(ctx && ctx->ppu);
    gb_write8(ctx.get(), 0xFF41, 0xFF);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF41) & 0xF8, 0xF8);
    gb_write8(ctx.get(), 0xFF6A, 0x80);
    gb_write8(ctx.get(), 0xFF6B, 0x12);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF6A), 0xC1);
    EXPECT_EQ(ctx->ppu->obj_palette_ram[0], 0x12);
    // LY follows the machine clock through the catch-up.
    const uint8_t ly = gb_read8(ctx.get(), 0xFF44);
    for (int i = 0; i < 456; ++i) gb_tick(ctx.get(), 1);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF44), (ly + 1) % 154);
}

}  // namespace
