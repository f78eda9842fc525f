// The memory bus: every guest address mapped to a byte of the machine, with the OAM DMA bus conflicts, the PPU
// locks on VRAM and OAM, and the I/O registers. No access fails: absent or locked memory reads FF and drops
// writes.
#include <cstdio>

#include "apu/apu.h"
#include "core/core_internal.h"
#include "core/trace_hooks.h"
#include "io_registers.h"
#include "ppu/ppu.h"

using namespace gb_core;

namespace {

// Decodes CPU addresses into accesses to ROM, VRAM, cartridge RAM, work RAM, OAM, I/O registers
// and HRAM. The 8-bit and 16-bit entry points go through dova_read8_impl and dova_write8_impl,
// which ask dma_blocks first and then find the region by comparing upwards through the ranges.
// VRAM, OAM and the main LCD registers call gb_sync before PPU state is looked at; sound registers
// call dova_audio_sync. BusClass tells which bus an address or a DMA source page uses, and
// page_holds_bus_of compares the two to detect a conflict.
enum class BusClass { External, Video, WorkRam };

// OAM DMA can own the bus only while a transfer runs or is about to start; testing that first keeps the usual
// access, with no DMA at all, to one compare.
inline bool dma_blocks(const GBContext* ctx, uint16_t address) {
    return dova_oam_dma_may_own_bus(ctx) && gb_oam_dma_blocks_cpu_addr(ctx, address);
}

// Everything from C000 up counts as WorkRam, even OAM and I/O, so page_holds_bus_of settles
// addresses from FE00 before it calls this.
BusClass address_class(uint16_t address) {
    if (address < 0x8000 || (address >= 0xA000 && address < 0xC000)) return BusClass::External;
    if (address < 0xA000) return BusClass::Video;
    return BusClass::WorkRam;
}

// The same split as address_class by high byte, for a DMA source page: C1 is WorkRam, 9F is Video.
// The two must change together.
BusClass page_class(uint8_t page) {
    if (page < 0x80 || (page >= 0xA0 && page < 0xC0)) return BusClass::External;
    if (page < 0xA0) return BusClass::Video;
    return BusClass::WorkRam;
}

uint8_t wram_read(const GBContext* ctx, uint16_t address) { return ctx->wram[dova_wram_index(ctx, address)]; }

void wram_write(GBContext* ctx, uint16_t address, uint8_t value) {
    // The index is computed once, so the byte stored and the byte marked as written are the same
    // one.
    const uint32_t offset = dova_wram_index(ctx, address);
    ctx->wram[offset] = value;
    dova_mark_wram_written(ctx, offset);
}

// Bank 1 follows bank 0 in one array: 9800 in bank 1 is 2000 + 1800 = 3800.
uint32_t vram_offset(const GBContext* ctx, uint16_t address) {
    return (ctx->vram_bank & 1u) * 0x2000u + (address & 0x1FFFu);
}

uint8_t rom_read(const GBContext* ctx, uint16_t address) {
    // rom_map is a shortcut with one pointer per 16 KB area. When data_mod is set or the area has
    // no pointer, the read takes the slower way through gb_resolve_rom_offset and rom_byte.
    if (!ctx->data_mod) {
        if (const uint8_t* area = ctx->rom_map[address >> 14]) return area[address & 0x3FFFu];
    }
    uint64_t offset = 0;
    if (!ctx->rom || !gb_resolve_rom_offset(ctx, address, &offset)) return 0xFF;
    return rom_byte(ctx, offset);
}

// Value a CPU read sees when OAM DMA owns its bus.
uint8_t dma_conflict_value(GBContext* ctx, uint16_t address) {
    if (is_model1(ctx)) return 0xFF;
    if (!ctx->dma.active || ctx->dma.progress == 0 || address >= 0xFE00) return 0xFF;
    // The CPU sees the byte at progress - 1. With source page C1 and progress 5 that is C104;
    // progress 0 has no such byte and was answered with FF above.
    uint16_t source = static_cast<uint16_t>((ctx->dma.active_source_high << 8) | (ctx->dma.progress - 1));
    // Sources from E000 up fold back onto work RAM: E123 becomes C123.
    if (source >= 0xE000) source &= 0xDFFF;
    return gb_direct_read_dma_source(ctx, source);
}

uint8_t ppu_register_read(GBContext* ctx, uint16_t address) {
    gb_sync(ctx);
    // Without a PPU the registers are the stored bytes.
    if (!ctx->ppu) return ctx->io[address - 0xFF00u];
    return ppu_read_register(ctx->ppu, address);
}

void ppu_register_write(GBContext* ctx, uint16_t address, uint8_t value) {
    // gb_sync runs while the register still holds its old value; syncing after the store would
    // apply the new value to time that has already passed.
    gb_sync(ctx);
    if (!ctx->ppu) {
        ctx->io[address - 0xFF00u] = value;
        return;
    }
    ppu_write_register(ctx->ppu, ctx, address, value);
    dova_ppu_quiet_clear(ctx);  // the next events may have changed
}

// The trace functions check the file themselves; testing it here keeps the common path to one compare.
void trace_vram_write(GBContext* ctx, uint16_t address, uint8_t value, bool accepted) {
    if (ctx->ppu_trace_file) dova_log_vram_write(ctx, address, value, accepted, accepted ? "cpu" : "mode-blocked");
}

void trace_oam_write(GBContext* ctx, uint16_t address, uint8_t value, bool accepted) {
    if (ctx->ppu_trace_file) dova_log_oam_write(ctx, address, value, accepted, accepted ? "cpu" : "mode-blocked");
}

uint8_t joypad_read(const GBContext* ctx) {
    const uint8_t p1 = ctx->io[GB_IO_P1];
    const uint8_t dpad = ctx->joypad_source ? ctx->joypad_source[0] : g_joypad_dpad;
    const uint8_t buttons = ctx->joypad_source ? ctx->joypad_source[1] : g_joypad_buttons;
    // Starts with the input lines released and bits 6-7 set. A group takes part when its select
    // bit is 0, and with both selected the two are ANDed. P1 = 20 with the d-pad byte at FE gives
    // EF & FE = EE. The source bytes need 1 in their upper half, or they would clear those bits
    // too.
    uint8_t value = static_cast<uint8_t>(p1 | 0xCF);
    if (!(p1 & 0x10)) value &= dpad;
    if (!(p1 & 0x20)) value &= buttons;
    return value;
}

uint8_t io_read(GBContext* ctx, uint16_t address) {
    const uint8_t reg = static_cast<uint8_t>(address & 0xFF);
    uint8_t* io = ctx->io;
    if (reg >= GB_IO_NR10 && reg <= GB_IO_WAVE_LAST) {
        // Must precede the read, because the NR52 channel bits and the wave RAM byte depend on how
        // far the channels have run.
        dova_audio_sync(ctx);
        return gb_audio_read(ctx, address);
    }
    switch (reg) {
        case GB_IO_P1: return joypad_read(ctx);
        // DIV is the upper half of the 16-bit divider: a counter of AB12 reads as AB.
        case GB_IO_DIV: return static_cast<uint8_t>(ctx->div_counter >> 8);
        case GB_IO_IF: return static_cast<uint8_t>(io[GB_IO_IF] | 0xE0);
        case GB_IO_LCDC: case GB_IO_STAT: case GB_IO_SCY: case GB_IO_SCX: case GB_IO_LY: case GB_IO_LYC:
        case GB_IO_DMA: case GB_IO_BGP: case GB_IO_OBP0: case GB_IO_OBP1: case GB_IO_WY: case GB_IO_WX:
        case GB_IO_BGPI: case GB_IO_BGPD: case GB_IO_OBPI: case GB_IO_OBPD:
            return ppu_register_read(ctx, address);
        case GB_IO_KEY1:
            if (!is_cgb_mode(ctx)) return 0xFF;
            // Bit 7 is the present speed and bit 0 the stored switch request; the bits between
            // read as 1.
            return static_cast<uint8_t>((ctx->cgb_double_speed ? 0xFE : 0x7E) | (io[GB_IO_KEY1] & 1));
        case GB_IO_VBK:
            if (!is_cgb_mode(ctx)) return 0xFF;
            return static_cast<uint8_t>(ctx->vram_bank | 0xFE);
        case GB_IO_HDMA1: case GB_IO_HDMA2: case GB_IO_HDMA3: case GB_IO_HDMA4:
        case GB_IO_FF74: case GB_IO_SVBK:
            return is_cgb_mode(ctx) ? io[reg] : 0xFF;
        case GB_IO_HDMA5: return gb_hdma_status_read(ctx);
        case GB_IO_RP:
            if (!is_model1(ctx)) return 0xFF;
            return ctx->config.cgb_compatibility_mode ? 0xFF : 0x3E;
        case GB_IO_OPRI:
            if (!is_cgb_mode(ctx)) return 0xFF;
            if (!ctx->ppu) return static_cast<uint8_t>(io[GB_IO_OPRI] | 0xFE);
            return static_cast<uint8_t>(ctx->ppu->opri | 0xFE);
        case GB_IO_FF72: case GB_IO_FF73:
            return is_model1(ctx) ? io[reg] : 0xFF;
        case GB_IO_FF75:
            return is_model1(ctx) ? static_cast<uint8_t>(io[reg] | 0x8F) : 0xFF;
        case GB_IO_PCM12: case GB_IO_PCM34:
            if (!is_model1(ctx)) return 0xFF;
            if (!ctx->audio) return 0;
            dova_audio_sync(ctx);
            return reg == GB_IO_PCM12 ? gb_audio_read_pcm12(ctx->audio) : gb_audio_read_pcm34(ctx->audio);
        default:
            // SC, TIMA, TMA, TAC and every unused byte: plain storage.
            return io[reg];
    }
}

void io_write(GBContext* ctx, uint16_t address, uint8_t value) {
    const uint8_t reg = static_cast<uint8_t>(address & 0xFF);
    uint8_t* io = ctx->io;
    if (reg >= GB_IO_NR10 && reg <= GB_IO_WAVE_LAST) {
        dova_audio_sync(ctx);
        gb_audio_write(ctx, address, value);
        return;
    }
    switch (reg) {
        case GB_IO_SC: gb_serial_write_control(ctx, value); return;
        case GB_IO_DIV: gb_timer_write_div(ctx); return;
        case GB_IO_TIMA:
            // Right after a reload TIMA ignores writes; during the pending reload a write cancels it.
            if (ctx->tima_reload_delay & 0x80) return;
            io[GB_IO_TIMA] = value;
            ctx->tima_reload_delay = 0;
            return;
        case GB_IO_TMA:
            io[GB_IO_TMA] = value;
            // During the reload window TIMA is still taking its value from TMA, so a new TMA
            // reaches it as well.
            if (ctx->tima_reload_delay & 0x80) io[GB_IO_TIMA] = value;
            return;
        case GB_IO_TAC: gb_timer_write_tac(ctx, value); return;
        // Only the five interrupt bits are kept; io_read sets the upper three, so a written 00
        // reads back as E0.
        case GB_IO_IF: io[GB_IO_IF] = value & 0x1F; return;
        case GB_IO_LCDC: case GB_IO_STAT: case GB_IO_SCY: case GB_IO_SCX: case GB_IO_LY: case GB_IO_LYC:
        case GB_IO_BGP: case GB_IO_OBP0: case GB_IO_OBP1: case GB_IO_WY: case GB_IO_WX:
        case GB_IO_BGPI: case GB_IO_BGPD: case GB_IO_OBPI: case GB_IO_OBPD:
            ppu_register_write(ctx, address, value);
            return;
        case GB_IO_DMA:
            // Synced before the DMA register and the request change, so that earlier time is
            // handled without them.
            gb_sync(ctx);
            if (ctx->ppu) ctx->ppu->dma = value;
            io[GB_IO_DMA] = value;
            if (ctx->ppu_trace_file) dova_log_dma_start(ctx, value);
            gb_dma_request(ctx, value);
            return;
        case GB_IO_KEY1:
            if (is_cgb_mode(ctx)) io[GB_IO_KEY1] = value & 1;
            return;
        case GB_IO_VBK:
            if (!is_cgb_mode(ctx)) return;
            ctx->vram_bank = value & 1;
            io[GB_IO_VBK] = static_cast<uint8_t>(value | 0xFE);
            return;
        case GB_IO_HDMA1:
            if (!is_cgb_mode(ctx)) return;
            io[GB_IO_HDMA1] = value;
            ctx->hdma.source = static_cast<uint16_t>((value << 8) | (ctx->hdma.source & 0xFF));
            return;
        case GB_IO_HDMA2:
            if (!is_cgb_mode(ctx)) return;
            io[GB_IO_HDMA2] = value & 0xF0;
            // The low four bits are dropped, which keeps the source on a 16-byte boundary: 12 in
            // HDMA1 and 3F here give 1230.
            ctx->hdma.source = static_cast<uint16_t>((ctx->hdma.source & 0xFF00) | (value & 0xF0));
            return;
        case GB_IO_HDMA3:
            if (!is_cgb_mode(ctx)) return;
            io[GB_IO_HDMA3] = value & 0x1F;
            // Five bits are kept and the VRAM base is added, so the destination lies in 8000-9FF0.
            // A written 98 becomes 18 and gives 9800 when the low part is 0.
            ctx->hdma.dest = static_cast<uint16_t>(((value & 0x1F) << 8) + (ctx->hdma.dest & 0xF0) + 0x8000);
            return;
        case GB_IO_HDMA4:
            if (!is_cgb_mode(ctx)) return;
            io[GB_IO_HDMA4] = value & 0xF0;
            // The mask 1F00 removes the base from the old destination before it is added again;
            // without it the sum would overflow 16 bits.
            ctx->hdma.dest = static_cast<uint16_t>((ctx->hdma.dest & 0x1F00) + (value & 0xF0) + 0x8000);
            return;
        case GB_IO_HDMA5:
            gb_sync(ctx);
            gb_hdma_start(ctx, value);
            dova_ppu_quiet_clear(ctx);  // an armed HBlank DMA acts at every HBlank start
            return;
        case GB_IO_RP:
            if (is_cgb_mode(ctx)) io[GB_IO_RP] = static_cast<uint8_t>(value | 0x3E);
            return;
        case GB_IO_OPRI:
            if (!is_cgb_mode(ctx)) return;
            if (ctx->ppu) ctx->ppu->opri = value & 1;
            io[GB_IO_OPRI] = static_cast<uint8_t>(value | 0xFE);
            return;
        case GB_IO_SVBK: {
            if (!is_cgb_mode(ctx)) return;
            uint8_t bank = value & 7;
            // Bank 0 selects bank 1, and the stored byte shows the corrected bank: writing 0 reads
            // back as F9, writing 5 as FD.
            if (bank == 0) bank = 1;
            ctx->wram_bank = bank;
            io[GB_IO_SVBK] = static_cast<uint8_t>(bank | 0xF8);
            return;
        }
        case GB_IO_FF72: case GB_IO_FF73:
            if (is_model1(ctx)) io[reg] = value;
            return;
        case GB_IO_FF74:
            if (is_cgb_mode(ctx)) io[reg] = value;
            return;
        case GB_IO_FF75:
            // Bits 4-6 are the ones that can be stored. io_read sets the others, so a written 00
            // reads as 8F.
            if (is_model1(ctx)) io[reg] = value & 0x70;
            return;
        case GB_IO_PCM12: case GB_IO_PCM34:
            return;
        default:
            io[reg] = value;
            return;
    }
}

}  // namespace

// Requests the joypad interrupt when a line of a selected group falls. A d-pad going from FF to FE
// with its select bit at 0 counts; the same change in an unselected group, or a release, does
// nothing.
void gb_joypad_lines_changed(GBContext* ctx, uint8_t before_dpad, uint8_t before_buttons, uint8_t dpad,
                             uint8_t buttons) {
    if (!ctx || !ctx->io) return;
    const uint8_t p1 = ctx->io[GB_IO_P1];
    // Released is 1, pressed 0: a line falls where it was 1 before and is 0 now.
    const bool dpad_falls = !(p1 & GB_P1_SELECT_DPAD) && (before_dpad & ~dpad & GB_P1_INPUT_LINES) != 0;
    const bool buttons_fall = !(p1 & GB_P1_SELECT_BUTTONS) && (before_buttons & ~buttons & GB_P1_INPUT_LINES) != 0;
    if (!dpad_falls && !buttons_fall) return;
    ctx->io[GB_IO_IF] = static_cast<uint8_t>(ctx->io[GB_IO_IF] | GB_INT_JOYPAD);
    ctx->halted = 0;
    dova_tick_room_clear(ctx);  // set outside a tick: the next tick sees the request
}

namespace {

// Whether a transfer from source page `page` holds the bus that an access to `address` goes through.
bool page_holds_bus_of(const GBContext* ctx, uint8_t page, uint16_t address) {
    // The DMA register and HRAM stay reachable during a transfer, so code running from HRAM can
    // wait for the end or start another one.
    if (address == 0xFF46 || (address >= 0xFF80 && address <= 0xFFFE)) return false;
    if (is_model1(ctx)) {
        if (address >= 0xFE00) return false;
        // On this model a transfer holds just the bus of its own source: page C0 blocks C000-FDFF
        // but leaves ROM readable.
        return address_class(address) == page_class(page);
    }
    // On the other models OAM, the remaining I/O registers and IE at FFFF are out of reach while a
    // transfer owns the bus.
    if (address >= 0xFE00) return true;
    const BusClass cls = address_class(address);
    if (page_class(page) == BusClass::Video) return cls == BusClass::Video;
    // External and work RAM count as one bus here, so source page C0 blocks ROM and cartridge RAM
    // too, while VRAM stays open.
    return cls != BusClass::Video;
}

}  // namespace

bool gb_oam_dma_blocks_cpu_addr(const GBContext* ctx, uint16_t address) {
    if (!ctx) return false;
    const GBOamDmaState& dma = ctx->dma;
    // The bus is taken over during the last four cycles of the start delay already.
    const bool busy = dma.active || (dma.start_pending && dma.start_delay < 5);
    if (!busy) return false;
    // When a new start is pending during a running transfer, the source of the running one still
    // decides.
    return page_holds_bus_of(ctx, dma.active ? dma.active_source_high : dma.source_high, address);
}

// Wider than gb_oam_dma_blocks_cpu_addr: a pending start counts whatever its remaining delay, and
// both sources are tested. ctx must not be null.
bool dova_oam_dma_claims_cpu_addr(const GBContext* ctx, uint16_t address) {
    const GBOamDmaState& dma = ctx->dma;
    return (dma.active && page_holds_bus_of(ctx, dma.active_source_high, address)) ||
           (dma.start_pending && page_holds_bus_of(ctx, dma.source_high, address));
}

// Without a PPU, bit 1 of STAT decides, which is set in modes 2 and 3. With one, the reported mode
// 3 is enough to block, but a reported mode 2 blocks only while the internal mode is also OAM
// scan.
bool gb_ppu_blocks_cpu_oam_write(const GBContext* ctx) {
    if (!ctx) return false;
    if (!ctx->ppu) return (ctx->io[GB_IO_STAT] & 0x02) != 0;
    if (ctx->ppu->stat_mode == PPU_MODE_TRANSFER) return true;
    if (ctx->ppu->stat_mode == PPU_MODE_OAM_SCAN) return ctx->ppu->mode == PPU_MODE_OAM_SCAN;
    return false;
}

// Reads memory as the DMA unit does, without the DMA conflict test or the PPU lock on VRAM.
// dma_conflict_value relies on that: going through dova_read8_impl would meet the same conflict
// again.
uint8_t gb_direct_read_dma_source(GBContext* ctx, uint16_t address) {
    if (address < 0x8000) return rom_read(ctx, address);
    if (address < 0xA000) return ctx->vram[vram_offset(ctx, address)];
    if (address < 0xC000) {
        // Computed in 64 bits and compared with eram_size, so a bank beyond the fitted RAM reads
        // FF.
        const uint64_t offset = static_cast<uint64_t>(ctx->ram_bank) * ERAM_BANK_SIZE + (address - 0xA000u);
        if (!ctx->ram_enabled || !ctx->eram || offset >= ctx->eram_size) return 0xFF;
        return ctx->eram[offset];
    }
    if (address < 0xE000) return wram_read(ctx, address);
    if (address < 0xFE00) return wram_read(ctx, static_cast<uint16_t>(address - 0x2000));
    return 0xFF;
}

uint8_t dova_read8_impl(GBContext* ctx, uint16_t address, bool oam_check) {
    if (dma_blocks(ctx, address)) return dma_conflict_value(ctx, address);
    if (address < 0x8000) return rom_read(ctx, address);
    if (address < 0xA000) {
        gb_sync(ctx);
        if (ctx->ppu) {
            // Either mode is enough to lock VRAM, so reads are refused when the internal and the
            // reported mode differ and one of them is mode 3.
            if (ctx->ppu->mode == PPU_MODE_TRANSFER || ctx->ppu->stat_mode == PPU_MODE_TRANSFER) return 0xFF;
        } else if ((ctx->io[GB_IO_STAT] & 3) == 3) {
            return 0xFF;
        }
        return ctx->vram[vram_offset(ctx, address)];
    }
    if (address < 0xC000) return cart_ram_read(ctx, address);
    if (address < 0xE000) return wram_read(ctx, address);
    if (address < 0xFE00) {
        const uint16_t mirrored = static_cast<uint16_t>(address - 0x2000);
        if (dma_blocks(ctx, mirrored)) return dma_conflict_value(ctx, mirrored);
        return wram_read(ctx, mirrored);
    }
    if (address < 0xFF00) {
        gb_sync(ctx);
        // Comes before the FEA0 test, so the unused area FEA0-FEFF reaches the OAM bug check as
        // well.
        if (oam_check) dova_trigger_oam_bug_read(ctx, address);
        if (address >= 0xFEA0) return 0xFF;
        if (ctx->ppu) {
            const GBPPUState* ppu = ctx->ppu;
            if (ppu->mode == PPU_MODE_OAM_SCAN || ppu->stat_mode == PPU_MODE_OAM_SCAN ||
                ppu->stat_mode == PPU_MODE_TRANSFER) {
                return 0xFF;
            }
        } else if (ctx->io[GB_IO_STAT] & 0x02) {
            return 0xFF;
        }
        return ctx->oam[address - 0xFE00u];
    }
    if (address < 0xFF80) return io_read(ctx, address);
    if (address < 0xFFFF) return ctx->hram[address - 0xFF80u];
    return ctx->io[GB_IO_IE];
}

void dova_write8_impl(GBContext* ctx, uint16_t address, uint8_t value, bool oam_check) {
    // A write that meets the DMA bus is dropped before any side effect, so no bank switch, trace
    // line or register action follows.
    if (dma_blocks(ctx, address)) return;
    if (address < 0x8000) {
        // ROM is not changed by a write; the cartridge's controller gets it instead.
        mbc_write(ctx, address, value);
        return;
    }
    if (address < 0xA000) {
        gb_sync(ctx);
        // Writes test the STAT copy only; reads test the PPU's own state.
        const bool accepted = (ctx->io[GB_IO_STAT] & 3) != 3;
        if (accepted) {
            const uint32_t offset = vram_offset(ctx, address);
            ctx->vram[offset] = value;
            dova_mark_vram_written(ctx, offset);
        }
        trace_vram_write(ctx, address, value, accepted);
        return;
    }
    if (address < 0xC000) {
        cart_ram_write(ctx, address, value);
        return;
    }
    if (address < 0xE000) {
        wram_write(ctx, address, value);
        return;
    }
    if (address < 0xFE00) {
        const uint16_t mirrored = static_cast<uint16_t>(address - 0x2000);
        if (dma_blocks(ctx, mirrored)) return;
        wram_write(ctx, mirrored, value);
        return;
    }
    if (address < 0xFF00) {
        gb_sync(ctx);
        if (oam_check) dova_trigger_oam_bug_write(ctx, address);
        if (address >= 0xFEA0) return;
        const bool accepted = !gb_ppu_blocks_cpu_oam_write(ctx);
        if (accepted) ctx->oam[address - 0xFE00u] = value;
        trace_oam_write(ctx, address, value, accepted);
        return;
    }
    if (address < 0xFF80) {
        io_write(ctx, address, value);
        dova_tick_room_clear(ctx);  // a register write can change what the next tick has to do
        return;
    }
    if (address < 0xFFFF) {
        ctx->hram[address - 0xFF80u] = value;
        return;
    }
    ctx->io[GB_IO_IE] = value;
    // IE takes part in deciding which interrupts are due, so the next tick has to look again.
    dova_tick_room_clear(ctx);
}

uint8_t gb_read8(GBContext* ctx, uint16_t address) { return dova_read8_impl(ctx, address, true); }

void gb_write8(GBContext* ctx, uint16_t address, uint8_t value) { dova_write8_impl(ctx, address, value, true); }

// Two separate byte reads, low byte first, each with its own DMA and lock tests. The cast wraps
// the second address from FFFF to 0000.
uint16_t gb_read16(GBContext* ctx, uint16_t address) {
    const uint8_t low = dova_read8_impl(ctx, address, true);
    const uint8_t high = dova_read8_impl(ctx, static_cast<uint16_t>(address + 1), true);
    return static_cast<uint16_t>(low | (high << 8));
}

// Stores the low byte first: 1234 at C000 puts 34 there and 12 at C001. Either half can be dropped
// on its own when its address is blocked.
void gb_write16(GBContext* ctx, uint16_t address, uint16_t value) {
    dova_write8_impl(ctx, address, static_cast<uint8_t>(value), true);
    dova_write8_impl(ctx, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8), true);
}
