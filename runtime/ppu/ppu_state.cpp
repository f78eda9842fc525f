// PPU state record: post-boot reset, the LCD and CGB palette registers as the CPU sees them, the STAT interrupt
// line, colour resolution and the check of records read from save states.
#include <cstring>

#include "core/gb_core.h"
#include "io_registers.h"
#include "ppu/ppu.h"
#include "ppu/ppu_compat_palettes.h"
#include "ppu/ppu_internal.h"

using namespace ppu_detail;

// Indexed by shade, lightest first, with red in the low five bits: 0x67DC is red 28, green 30,
// blue 25. ppu_reset fills the colour buffer with entry 0's value outside CGB mode, so the two
// have to change together.
const uint16_t dmg_palette_rgb555[4] = {0x67DC, 0x32EE, 0x2A66, 0x0841};

namespace {

// Writes one palette in the layout the CPU sees through the data registers: eight bytes per
// palette, two per colour, low byte first. Colour 2 of palette 1 lands in bytes 12 and 13. The
// span path loads the same eight bytes as one 64-bit word, so this order must hold.
void store_palette(uint8_t* ram, unsigned palette, const uint16_t words[4]) {
    for (unsigned i = 0; i < 4; ++i) {
        ram[(palette * 4 + i) * 2] = static_cast<uint8_t>(words[i] & 0xFF);
        ram[(palette * 4 + i) * 2 + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

void clear_line_state_for_lcd_switch(GBPPUState* ppu) {
    ppu->ly = 0;
    ppu->line_counter = 0;
    // All three mode fields move together. Palette writes test mode and palette reads test
    // stat_mode, so leaving either in transfer would keep palette RAM closed while the LCD is off.
    ppu->mode = PPU_MODE_HBLANK;
    ppu->stat_mode = PPU_MODE_HBLANK;
    ppu->stat_irq_mode = PPU_MODE_HBLANK;
    ppu->lcd_startup = 0;
    ppu->mode_cycles = 0;
    // 172 dots of transfer and 204 of HBlank, with the 80 dots of OAM scan before them, make up a
    // 456-dot line.
    ppu->last_transfer_cycles = 172;
    ppu->hblank_cycles = 204;
    ppu->window_line = 0;
    ppu->window_triggered = 0;
    ppu->window_y_reached = 0;
    ppu->window_active = 0;
    ppu->window_drawn = 0;
    ppu->frame_ready = 0;
}

}  // namespace

// Resets without a machine, so nothing is mirrored to I/O memory and no screen lines are marked. A
// ppu_reset with the context is needed for the state that depends on the model.
void ppu_init(GBPPUState* ppu) {
    std::memset(ppu, 0, sizeof(*ppu));
    ppu_reset(ppu, nullptr);
}

// Puts the record into the state the boot ROM leaves: LCD on, in VBlank. The model decides the
// fill colour, the sprite priority rule and the palettes. ctx may be null, in which case the steps
// that touch the machine are skipped.
void ppu_reset(GBPPUState* ppu, GBContext* ctx) {
    const PpuModel model = model_of(ctx);
    const bool cgb_mode = model == PpuModel::cgb;

    // The frame before the first picture: white on CGB, the lightest shade elsewhere. The DMG-side RGB buffer
    // starts at a slightly different green than the conversion of shade 0 would give.
    const uint16_t fill = cgb_mode ? 0x7FFF : 0x67DC;
    std::memset(ppu->shade_framebuffer, 0, sizeof(ppu->shade_framebuffer));
    for (uint16_t& px : ppu->color_framebuffer) px = fill;
    const uint32_t rgb_fill = cgb_mode ? ppu_rgb555_to_argb(0x7FFF) : 0xFFE0F8D0u;
    for (uint32_t& px : ppu->rgb_framebuffer) px = rgb_fill;
    if (ctx) {
        // Every pixel has just been replaced in all three buffers, so no conversion from before
        // the reset may stay pending, and all lines count as written.
        ctx->rgb_conversion_pending = 0;
        dova_mark_every_screen_line_written(ctx);
    }

    ppu->lcdc = 0x91;
    // The low two bits say mode 1, matching the VBlank mode fields set below. The coincidence bit
    // is clear because LY is 145 and LYC is 0.
    ppu->stat = 0x81;
    ppu->scy = 0;
    ppu->scx = 0;
    ppu->ly = 0x91;
    ppu->line_counter = 0x91;
    ppu->lyc = 0;
    ppu->dma = is_cgb_hardware(ctx) ? 0x00 : 0xFF;
    // 0xFC maps colour 0 to shade 0 and colours 1 to 3 to shade 3, two bits per colour from the
    // bottom.
    ppu->bgp = 0xFC;
    ppu->obp0 = 0xFF;
    ppu->obp1 = 0xFF;
    ppu->wy = 0;
    ppu->wx = 0;
    ppu->bgpi = 0xC0;
    ppu->obpi = 0xC0;
    // 0 lets the sprite earlier in OAM win in CGB mode; 1 selects the rule where the smaller X
    // wins.
    ppu->opri = cgb_mode ? 0 : 1;
    // The non-zero bytes repeat the LCDC, BGP, OBP0 and OBP1 values set above, so a changed reset
    // value has to be changed here as well.
    const uint8_t latched[8] = {0x91, 0, 0, 0xFC, 0xFF, 0xFF, 0, 0};
    std::memcpy(ppu->latched_registers, latched, sizeof(latched));

    // The interrupt line starts low, so the first enabled source to become active counts as a
    // rising edge.
    ppu->stat_irq_state = 0;
    std::memset(ppu->reserved_25, 0, sizeof(ppu->reserved_25));
    ppu->mode = PPU_MODE_VBLANK;
    ppu->stat_mode = PPU_MODE_VBLANK;
    ppu->stat_irq_mode = PPU_MODE_VBLANK;
    ppu->vblank_oam_irq = 0;
    ppu->lcd_startup = 0;
    ppu->mode_cycles = 4;
    ppu->last_transfer_cycles = 172;
    ppu->hblank_cycles = 204;
    ppu->pixel_x = 0;
    ppu->transfer_delay = 0;
    ppu->fetch_stall = 0;
    ppu->sprite_count = 0;
    std::memset(ppu->sprite_oam_index, 0, sizeof(ppu->sprite_oam_index));
    std::memset(ppu->sprite_x, 0, sizeof(ppu->sprite_x));
    std::memset(ppu->sprite_y, 0, sizeof(ppu->sprite_y));
    ppu->sprite_height = 8;
    ppu->sprite_fetched_mask = 0;
    std::memset(ppu->reserved_82, 0, sizeof(ppu->reserved_82));
    ppu->sprite_penalty_tiles = 0;
    ppu->window_line = 0;
    ppu->window_triggered = 0;
    ppu->window_y_reached = 0;
    ppu->window_active = 0;
    ppu->window_drawn = 0;
    ppu->window_x = 0;
    std::memset(ppu->reserved_69222, 0, sizeof(ppu->reserved_69222));
    ppu->frame_ready = 0;
    std::memset(ppu->reserved_161513, 0, sizeof(ppu->reserved_161513));

    // Every colour becomes 0x7FFF, white, stored low byte first. One loop fills both RAMs and
    // relies on their being the same size.
    if (cgb_mode) {
        for (size_t i = 0; i < sizeof(ppu->bg_palette_ram); i += 2) {
            ppu->bg_palette_ram[i] = 0xFF;
            ppu->bg_palette_ram[i + 1] = 0x7F;
            ppu->obj_palette_ram[i] = 0xFF;
            ppu->obj_palette_ram[i + 1] = 0x7F;
        }
    } else {
        std::memset(ppu->bg_palette_ram, 0, sizeof(ppu->bg_palette_ram));
        std::memset(ppu->obj_palette_ram, 0, sizeof(ppu->obj_palette_ram));
    }
    // Must follow the clearing above, which would wipe these palettes. Outside CGB mode the
    // background draws with BG palette 0, and sprites pick OBJ palette 0 or 1 by attribute bit 4,
    // so these three are enough.
    if (model == PpuModel::compatibility) {
        const GBCompatPaletteTables* tables = ppu_compat_default_tables();
        const unsigned combination = ppu_compat_select_combination(tables, ctx->rom, ctx->rom_size);
        const GBCompatPalettes palettes = ppu_compat_palettes(tables, combination);
        store_palette(ppu->bg_palette_ram, 0, palettes.bg);
        store_palette(ppu->obj_palette_ram, 0, palettes.obj0);
        store_palette(ppu->obj_palette_ram, 1, palettes.obj1);
    }

    // I/O memory holds a copy of the registers as the CPU reads them, hence the unused bits set to
    // 1 in BGPI, OBPI and OPRI.
    if (ctx != nullptr && ctx->io != nullptr) {
        uint8_t* io = ctx->io;
        io[GB_IO_LCDC] = 0x91;
        io[GB_IO_STAT] = ppu->stat;
        io[GB_IO_SCY] = ppu->scy;
        io[GB_IO_SCX] = ppu->scx;
        io[GB_IO_LY] = ppu->ly;
        io[GB_IO_LYC] = ppu->lyc;
        io[GB_IO_DMA] = ppu->dma;
        io[GB_IO_BGP] = ppu->bgp;
        io[GB_IO_OBP0] = ppu->obp0;
        io[GB_IO_OBP1] = ppu->obp1;
        io[GB_IO_WY] = ppu->wy;
        io[GB_IO_WX] = ppu->wx;
        io[GB_IO_BGPI] = static_cast<uint8_t>(ppu->bgpi | 0x40);
        io[GB_IO_OBPI] = static_cast<uint8_t>(ppu->obpi | 0x40);
        io[GB_IO_OPRI] = static_cast<uint8_t>(ppu->opri | 0xFE);
    }
}

// Has no side effects: reading palette data does not move the index. ppu_write_register relies on
// this, calling it before and after a write for the old value, the I/O copy and the log.
uint8_t ppu_read_register(const GBPPUState* ppu, uint16_t address) {
    switch (address) {
        case 0xFF40: return ppu->lcdc;
        case 0xFF41: return static_cast<uint8_t>(ppu->stat | 0x80);
        case 0xFF42: return ppu->scy;
        case 0xFF43: return ppu->scx;
        case 0xFF44: return ppu->ly;
        case 0xFF45: return ppu->lyc;
        case 0xFF46: return ppu->dma;
        case 0xFF47: return ppu->bgp;
        case 0xFF48: return ppu->obp0;
        case 0xFF49: return ppu->obp1;
        case 0xFF4A: return ppu->wy;
        case 0xFF4B: return ppu->wx;
        case 0xFF68: return static_cast<uint8_t>(ppu->bgpi | 0x40);
        case 0xFF6A: return static_cast<uint8_t>(ppu->obpi | 0x40);
        // Palette RAM is not readable while the picture is being drawn.
        case 0xFF69: return ppu->stat_mode == PPU_MODE_TRANSFER ? 0xFF : ppu->bg_palette_ram[ppu->bgpi & 0x3F];
        case 0xFF6B: return ppu->stat_mode == PPU_MODE_TRANSFER ? 0xFF : ppu->obj_palette_ram[ppu->obpi & 0x3F];
        default: return 0xFF;
    }
}

namespace {

void write_palette_data(GBPPUState* ppu, uint8_t* ram, uint8_t* index, uint8_t value) {
    // Writes are refused from the first dot of the transfer (reads only once STAT shows mode 3); an
    // auto-incrementing index moves on either way.
    if (ppu->mode != PPU_MODE_TRANSFER) ram[*index & 0x3F] = value;
    // The index wraps within the 64 bytes and keeps its auto-increment bit: 0xBF (byte 63) becomes
    // 0x80 (byte 0).
    if (*index & 0x80) *index = static_cast<uint8_t>(((*index + 1) & 0x3F) | 0x80);
}

// Only a change of bit 7 does more than store the value. old_value has to be LCDC as it was before
// the write, since the edge is found by comparing the two.
void write_lcdc(GBPPUState* ppu, GBContext* ctx, uint8_t old_value, uint8_t value) {
    ppu->lcdc = value;
    const bool was_on = (old_value & 0x80) != 0;
    const bool is_on = (value & 0x80) != 0;
    if (was_on && !is_on) {
        clear_line_state_for_lcd_switch(ppu);
        // Only the mode bits are cleared; the coincidence bit keeps its last value while the LCD
        // is off.
        ppu->stat = static_cast<uint8_t>(ppu->stat & ~0x03);
        mirror_io(ctx, GB_IO_STAT, ppu->stat);
        mirror_io(ctx, GB_IO_LY, 0);
        dova_note_lcd_transition(ctx, false, old_value, value, ppu->ly, static_cast<uint8_t>(ppu->mode));
    } else if (!was_on && is_on) {
        clear_line_state_for_lcd_switch(ppu);
        ppu->lcd_startup = 1;
        ppu->stat = static_cast<uint8_t>((ppu->stat & 0xF8) | coincidence_bit(ppu));
        mirror_io(ctx, GB_IO_STAT, ppu->stat);
        mirror_io(ctx, GB_IO_LY, ppu->ly);
        check_stat_interrupt(ppu, ctx, "lcd-enable-lyc");
        dova_note_lcd_transition(ctx, true, old_value, value, ppu->ly, static_cast<uint8_t>(ppu->mode));
    }
}

}  // namespace

// Applies the write, then copies the register to I/O memory by reading it back, so masked and
// read-only bits show there as the CPU would see them. A write to LY thus mirrors the current
// line, not the written value.
void ppu_write_register(GBPPUState* ppu, GBContext* ctx, uint16_t address, uint8_t value) {
    const uint8_t old_value = ppu_read_register(ppu, address);
    const bool lcd_on = (ppu->lcdc & 0x80) != 0;
    switch (address) {
        case 0xFF40: write_lcdc(ppu, ctx, old_value, value); break;
        case 0xFF41:
            // Only the enable bits 3 to 6 can be written. With STAT at 0x85, writing 0xFF gives
            // 0x7D; bit 7 is put back on reading.
            ppu->stat = static_cast<uint8_t>((ppu->stat & 0x07) | (value & 0x78));
            if (lcd_on) {
                ppu->stat = static_cast<uint8_t>(ppu->stat | coincidence_bit(ppu) | (ppu->stat_mode & 3));
                mirror_io(ctx, GB_IO_STAT, ppu->stat);
                // Enabling a source that is already active raises the interrupt when the line was low.
                check_stat_interrupt(ppu, ctx, "stat-write");
            }
            break;
        case 0xFF42: ppu->scy = value; break;
        case 0xFF43: ppu->scx = value; break;
        case 0xFF44: break;  // LY is read-only
        case 0xFF45:
            ppu->lyc = value;
            if (lcd_on) {
                // The old coincidence bit is cleared first, so that a line that no longer matches
                // loses it. With the LCD off only LYC is stored, and write_lcdc makes the
                // comparison when the LCD comes on.
                ppu->stat = static_cast<uint8_t>((ppu->stat & ~0x04) | coincidence_bit(ppu));
                mirror_io(ctx, GB_IO_STAT, ppu->stat);
                check_stat_interrupt(ppu, ctx, "lyc-write");
            }
            break;
        case 0xFF46: ppu->dma = value; break;
        case 0xFF47: ppu->bgp = value; break;
        case 0xFF48: ppu->obp0 = value; break;
        case 0xFF49: ppu->obp1 = value; break;
        case 0xFF4A: ppu->wy = value; break;
        case 0xFF4B: ppu->wx = value; break;
        // Bit 6 does not exist in the index registers: it is dropped here and reads back as 1.
        case 0xFF68: ppu->bgpi = static_cast<uint8_t>(value & 0xBF); break;
        case 0xFF6A: ppu->obpi = static_cast<uint8_t>(value & 0xBF); break;
        case 0xFF69: write_palette_data(ppu, ppu->bg_palette_ram, &ppu->bgpi, value); break;
        case 0xFF6B: write_palette_data(ppu, ppu->obj_palette_ram, &ppu->obpi, value); break;
        default: break;
    }

    if (ctx != nullptr) {
        if (address >= 0xFF40 && address <= 0xFF4B) {
            mirror_io(ctx, static_cast<uint16_t>(address - 0xFF00), ppu_read_register(ppu, address));
        } else if (address >= 0xFF68 && address <= 0xFF6B) {
            // A palette data write may have advanced the index, so the index register is what gets
            // mirrored for both addresses of a pair.
            const uint16_t index_register = (address == 0xFF68 || address == 0xFF69) ? 0xFF68 : 0xFF6A;
            mirror_io(ctx, static_cast<uint16_t>(index_register - 0xFF00), ppu_read_register(ppu, index_register));
        }
        dova_log_ppu_register_write(ctx, address, old_value, ppu_read_register(ppu, address), ppu->ly,
                                    static_cast<uint8_t>(ppu->mode));
    }
}

void ppu_clear_frame_ready(GBPPUState* ppu) { ppu->frame_ready = 0; }

uint32_t* ppu_get_framebuffer(GBPPUState* ppu) { return ppu->rgb_framebuffer; }

// Joins the enabled STAT sources into one line and compares it with the level kept in
// stat_irq_state. Callers must bring STAT and the mode fields up to date first. The reason text
// goes to the trace only.
void check_stat_interrupt(GBPPUState* ppu, GBContext* ctx, const char* reason) {
    const uint8_t sources = stat_sources(ppu);
    const uint8_t enables = stat_enables(ppu);
    const uint8_t line = static_cast<uint8_t>(sources & enables);

    if (trace_open(ctx)) {
        dova_log_stat_irq_check(ctx, reason, ppu->ly, static_cast<uint8_t>(ppu->mode), ppu->stat, sources, enables,
                                line, ppu->stat_irq_state, line != 0 ? 1 : 0);
    }
    // The interrupt is requested on the rising edge of the combined line only: while one source holds it high,
    // another source becoming active requests nothing.
    if (line != 0 && ppu->stat_irq_state == 0 && ctx != nullptr && ctx->io != nullptr) {
        const uint8_t if_before = ctx->io[GB_IO_IF];
        request_interrupt(ctx, 0x02);
        if (trace_open(ctx)) {
            dova_log_stat_irq_request(ctx, reason, ppu->ly, static_cast<uint8_t>(ppu->mode), ppu->stat, line,
                                      if_before, ctx->io[GB_IO_IF]);
        }
    }
    // Stored after the edge test, which needs the previous level. A low line here is what lets the
    // next active source request an interrupt again.
    ppu->stat_irq_state = line != 0 ? 1 : 0;
}

void update_stat_deferring_lyc_rise(GBPPUState* ppu, GBContext* ctx) { refresh_stat_deferring_lyc_rise(ppu, ctx); }

uint16_t resolve_bg_color(const GBPPUState* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t bgp) {
    return bg_color(ppu, ctx, palette, color, bgp);
}

uint16_t resolve_obj_color(const GBPPUState* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t obp) {
    return obj_color(ppu, ctx, palette, color, obp);
}

// Bounds the fields that later serve as array indexes or dot counts, so that a damaged save state
// is refused before it is run. Null is refused too.
bool ppu_state_validate(const GBPPUState* ppu) {
    if (ppu == nullptr) return false;
    if (ppu->mode > 3 || ppu->stat_mode > 3 || ppu->stat_irq_mode > 3 || ppu->lcd_startup > 3) return false;
    if (ppu->line_counter >= PPU_LINES_PER_FRAME || ppu->ly >= PPU_LINES_PER_FRAME) return false;
    // Lines 144-153 are VBlank; every other mode draws or waits on a visible line, whose number indexes the frame
    // buffers.
    if (ppu->mode == PPU_MODE_VBLANK) {
        // LY is not held to 144 or more here, because it already reads 0 during the last VBlank
        // line, 153.
        if (ppu->line_counter < PPU_SCREEN_HEIGHT) return false;
    } else if (ppu->line_counter >= PPU_SCREEN_HEIGHT || ppu->ly >= PPU_SCREEN_HEIGHT) {
        return false;
    }
    // 160 is a valid position once a line is finished, as the transfer leaves pixel_x there, but
    // not during the transfer, where it is the next column to draw.
    if (ppu->pixel_x > PPU_SCREEN_WIDTH) return false;
    if (ppu->mode == PPU_MODE_TRANSFER && ppu->pixel_x >= PPU_SCREEN_WIDTH) return false;
    // 376 is what remains of a 456-dot line after the 80 dots of OAM scan.
    if (ppu->mode_cycles > PPU_DOTS_PER_LINE || ppu->hblank_cycles > 376 ||
        ppu->last_transfer_cycles > PPU_DOTS_PER_LINE) {
        return false;
    }
    // Has to come before the loop, which uses the count to index the sprite list.
    if (ppu->sprite_count > PPU_MAX_LINE_SPRITES) return false;
    for (unsigned i = 0; i < ppu->sprite_count; ++i) {
        // OAM holds 40 sprites, so 39 is the last valid index.
        if (ppu->sprite_oam_index[i] >= 40) return false;
    }
    if (ppu->sprite_height != 8 && ppu->sprite_height != 16) return false;
    return true;
}
