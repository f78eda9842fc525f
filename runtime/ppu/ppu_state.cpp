// PPU state record, registers and palettes (placeholder bodies until the full unit lands).
#include <cstring>

#include "ppu/ppu.h"

const uint16_t dmg_palette_rgb555[4] = {0x67DC, 0x32EE, 0x2A66, 0x0841};

void ppu_init(GBPPUState* ppu) {
    std::memset(ppu, 0, sizeof(*ppu));
    ppu_reset(ppu, nullptr);
}

void ppu_reset(GBPPUState* ppu, GBContext* ctx) {
    (void)ctx;
    ppu->lcdc = 0x91;
    ppu->stat = 0x81;
    ppu->ly = ppu->line_counter = 0x91;
    ppu->mode = PPU_MODE_VBLANK;
    ppu->stat_mode = ppu->stat_irq_mode = PPU_MODE_VBLANK;
    ppu->mode_cycles = 4;
    ppu->last_transfer_cycles = 172;
    ppu->hblank_cycles = 204;
    ppu->sprite_height = 8;
}

uint8_t ppu_read_register(const GBPPUState* ppu, uint16_t address) {
    (void)ppu;
    (void)address;
    return 0xFF;
}

void ppu_write_register(GBPPUState* ppu, GBContext* ctx, uint16_t address, uint8_t value) {
    (void)ppu;
    (void)ctx;
    (void)address;
    (void)value;
}

void ppu_clear_frame_ready(GBPPUState* ppu) { ppu->frame_ready = 0; }

uint32_t* ppu_get_framebuffer(GBPPUState* ppu) { return ppu->rgb_framebuffer; }

void check_stat_interrupt(GBPPUState* ppu, GBContext* ctx, const char* reason) {
    (void)ppu;
    (void)ctx;
    (void)reason;
}

void update_stat_deferring_lyc_rise(GBPPUState* ppu, GBContext* ctx) {
    (void)ppu;
    (void)ctx;
}

uint16_t resolve_bg_color(const GBPPUState* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t bgp) {
    (void)ppu;
    (void)ctx;
    (void)palette;
    return dmg_palette_rgb555[(bgp >> (2 * color)) & 3];
}

uint16_t resolve_obj_color(const GBPPUState* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t obp) {
    (void)ppu;
    (void)ctx;
    (void)palette;
    return dmg_palette_rgb555[(obp >> (2 * color)) & 3];
}

bool ppu_state_validate(const GBPPUState* ppu) { return ppu != nullptr && ppu->mode <= 3; }
