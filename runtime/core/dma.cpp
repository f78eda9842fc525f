// OAM DMA (FF46) and CGB HDMA (FF51-FF55). OAM DMA counts CPU cycles.
#include <cstring>

#include "core/core_internal.h"
#include "io_registers.h"
#include "ppu/ppu.h"

using namespace gb_core;

namespace {

constexpr uint16_t kOamDmaCycles = 640;  // 160 bytes, one every 4 cycles
constexpr uint8_t kOamDmaStartDelay = 8;

void start_oam_transfer(GBContext* ctx) {
    GBOamDmaState& dma = ctx->dma;
    dma.active = 1;
    dma.start_pending = 0;
    dma.active_source_high = dma.source_high;
    dma.progress = 0;
    dma.cycles_remaining = kOamDmaCycles;
}

// Bytes `first` to `first + count - 1` of source page `page` (all within the page) as OAM DMA reads them.
void copy_source_bytes(GBContext* ctx, uint8_t page, uint8_t first, uint32_t count, uint8_t* out) {
    if (page >= 0xE0) {
        // Source pages E0-FF: CGB reads open bus, DMG reads work RAM through the echo wiring.
        if (is_model1(ctx)) {
            std::memset(out, 0xFF, count);
            return;
        }
        page &= 0xDF;
    }
    const uint16_t address = static_cast<uint16_t>(page << 8 | first);
    if (page >= 0xC0) {
        // A page of work RAM lies within one 4 KiB bank.
        std::memcpy(out, ctx->wram + dova_wram_index(ctx, address), count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = gb_direct_read_dma_source(ctx, static_cast<uint16_t>(address + i));
}

// One byte as the transfer's rule reads it, for the reference run: source pages E0-FF give FF on CGB hardware and
// work RAM through the echo wiring on DMG; every other source through the DMA's read.
uint8_t source_byte_by_rule(GBContext* ctx, uint8_t page, uint8_t offset) {
    uint16_t address = static_cast<uint16_t>(page << 8 | offset);
    if (page >= 0xE0) {
        if (is_model1(ctx)) return 0xFF;
        address &= 0xDFFF;
    }
    return gb_direct_read_dma_source(ctx, address);
}

uint32_t hdma_block_stall(const GBContext* ctx) { return ctx->cgb_double_speed ? 64 : 32; }

}  // namespace

void gb_dma_request(GBContext* ctx, uint8_t value) {
    GBOamDmaState& dma = ctx->dma;
    dma.source_high = value;
    if (!dma.active) {
        // A restart while a transfer runs keeps the running one going until the new one starts.
        dma.active_source_high = value;
        dma.progress = 0;
        dma.cycles_remaining = kOamDmaCycles;
    }
    dma.start_delay = kOamDmaStartDelay;
    dma.start_pending = 1;
    // Translated code runs the ROM's bytes, which the CPU no longer fetches once the transfer holds the cartridge
    // bus, and that may be within the next instruction, whose later bytes (a JP's or a CALL's address) come from
    // the bus then. So code in ROM yields at the request (pc is the writing instruction's or already the next
    // one's, in ROM alike), and the dispatch loop sends ROM code to the interpreter until the bus is free again.
    // Code in RAM fetches as before.
    if (ctx->pc < 0x8000 && dova_oam_dma_claims_cpu_addr(ctx, 0x0000)) ctx->stopped = 1;
}

namespace {

// Where a tick of the full time base began, for the PPU catch-up before each byte: the transfer writes on the last
// cycle of a machine cycle, as the CPU's own accesses do, and the PPU sees the byte from that machine cycle's start
// (3 cycles before the write). So which dots see a byte does not depend on how the CPU's cycles are cut into ticks.
struct TickStart {
    uint32_t cycles;     // `cycles` at the tick's start
    uint8_t remainder;   // the double-speed carry at its start
    bool double_speed;
    // `cycles` after the tick's first `cpu` CPU cycles.
    uint32_t after(uint32_t cpu) const { return cycles + (double_speed ? (remainder + cpu) / 2u : cpu); }
};

// gb_dma_advance_active with `done` CPU cycles of the tick already used. The PPU is kept in step while it may
// read OAM before the tick's own catch-up (in the reference run always); then the bytes go one by one.
void advance_active(GBContext* ctx, uint32_t cycles, const TickStart* tick, uint32_t done) {
    GBOamDmaState& dma = ctx->dma;
    const bool keep_step = tick && ctx->ppu &&
                           (dova_reference_run_enabled ||
                            ppu_dots_before_oam_read(ctx->ppu) <= ctx->cycles - ctx->last_sync_cycles);
    const bool one_by_one = dova_reference_run_enabled || keep_step;
    while (cycles != 0 && dma.active) {
        if (dma.cycles_remaining == 0) {
            dma.active = 0;
            break;
        }
        if (dma.cycles_remaining % 4 == 0 && cycles >= 4 && dma.progress <= 159 && !one_by_one) {
            // On a byte's boundary: every whole 4 cycles copy the next byte, which the steps below would do one
            // at a time. The bytes come from one source page, and none of them is OAM.
            uint32_t bytes = cycles / 4;
            if (bytes > dma.cycles_remaining / 4u) bytes = dma.cycles_remaining / 4u;
            if (bytes > 160u - dma.progress) bytes = 160u - dma.progress;
            copy_source_bytes(ctx, dma.active_source_high, dma.progress, bytes, ctx->oam + dma.progress);
            dma.progress = static_cast<uint8_t>(dma.progress + bytes);
            dma.cycles_remaining = static_cast<uint16_t>(dma.cycles_remaining - 4u * bytes);
            cycles -= 4u * bytes;
            done += 4u * bytes;
            if (dma.progress > 159 || dma.cycles_remaining == 0) dma.active = 0;
            continue;
        }
        uint32_t step = dma.cycles_remaining % 4;
        if (step == 0) step = 4;
        if (step > cycles) step = cycles;
        dma.cycles_remaining = static_cast<uint16_t>(dma.cycles_remaining - step);
        cycles -= step;
        done += step;
        if (dma.progress <= 159 && dma.cycles_remaining % 4 == 0) {
            if (keep_step && done > 3) dova_sync_ppu_until(ctx, tick->after(done - 3));
            if (dova_reference_run_enabled) {
                ctx->oam[dma.progress] = source_byte_by_rule(ctx, dma.active_source_high, dma.progress);
            } else {
                copy_source_bytes(ctx, dma.active_source_high, dma.progress, 1, ctx->oam + dma.progress);
            }
            ++dma.progress;
        }
        if (dma.progress > 159 || dma.cycles_remaining == 0) dma.active = 0;
    }
}

void dma_tick(GBContext* ctx, uint32_t cycles, const TickStart* tick) {
    GBOamDmaState& dma = ctx->dma;
    uint32_t done = 0;
    while (dma.start_pending) {
        const uint32_t step = cycles < dma.start_delay ? cycles : dma.start_delay;
        if (dma.active) advance_active(ctx, step, tick, done);
        dma.start_delay = static_cast<uint8_t>(dma.start_delay - step);
        cycles -= step;
        done += step;
        if (dma.start_delay == 0) {
            start_oam_transfer(ctx);
        } else {
            break;  // the tick's cycles are used up
        }
    }
    if (cycles != 0 && dma.active) advance_active(ctx, cycles, tick, done);
}

}  // namespace

void gb_dma_tick(GBContext* ctx, uint32_t cycles) { dma_tick(ctx, cycles, nullptr); }

void dova_dma_tick_in_step(GBContext* ctx, uint32_t cycles, uint32_t start_cycles, uint8_t remainder) {
    const TickStart tick{start_cycles, remainder, ctx->cgb_double_speed != 0};
    dma_tick(ctx, cycles, &tick);
}

void gb_dma_advance_active(GBContext* ctx, uint32_t cycles) { advance_active(ctx, cycles, nullptr, 0); }

void gb_hdma_start(GBContext* ctx, uint8_t value) {
    if (!is_cgb_mode(ctx)) return;
    GBHdmaState& hdma = ctx->hdma;
    if (!(value & 0x80) && hdma.hblank_mode) {
        // Writing bit 7 clear stops an armed HBlank DMA; the block count stays for the status read.
        hdma.active = 0;
        hdma.hblank_mode = 0;
    } else {
        const uint8_t* io = ctx->io;
        hdma.blocks_remaining = static_cast<uint8_t>((value & 0x7F) + 1);
        hdma.source = static_cast<uint16_t>((io[GB_IO_HDMA1] << 8) | (io[GB_IO_HDMA2] & 0xF0));
        hdma.dest = static_cast<uint16_t>(((io[GB_IO_HDMA3] & 0x1F) << 8) + (io[GB_IO_HDMA4] & 0xF0) + 0x8000);
        hdma.hblank_mode = (value & 0x80) ? 1 : 0;
        if (hdma.hblank_mode) {
            hdma.active = 0;
        } else {
            // General DMA: the CPU stalls for the whole transfer inside the FF55 write.
            hdma.active = 1;
            while (hdma.active && hdma.blocks_remaining != 0) {
                dova_sync_lazy_ppu(ctx);  // the PPU reads VRAM up to the dot of each block
                gb_hdma_copy_block(ctx);
                gb_tick(ctx, hdma_block_stall(ctx));
            }
        }
    }
    gb_hdma_refresh_registers(ctx);
}

void gb_hdma_copy_block(GBContext* ctx) {
    GBHdmaState& hdma = ctx->hdma;
    if (hdma.blocks_remaining == 0) return;
    for (uint16_t i = 0; i < 16; ++i) {
        const uint8_t byte = gb_direct_read_dma_source(ctx, static_cast<uint16_t>(hdma.source + i));
        const uint16_t dest = static_cast<uint16_t>(hdma.dest + i);
        if (dest >= 0x8000 && dest < 0xA000) {
            const uint32_t offset = (ctx->vram_bank & 1u) * 0x2000u + (dest & 0x1FFFu);
            ctx->vram[offset] = byte;
            dova_mark_vram_written(ctx, offset);
        }
    }
    hdma.source = static_cast<uint16_t>(hdma.source + 16);
    hdma.dest = static_cast<uint16_t>(hdma.dest + 16);
    --hdma.blocks_remaining;
    if (hdma.blocks_remaining == 0 || hdma.dest >= 0xA000) {
        hdma.hblank_mode = 0;
        hdma.blocks_remaining = 0;
        hdma.active = 0;
    } else if (hdma.hblank_mode) {
        hdma.active = 0;
    }
    gb_hdma_refresh_registers(ctx);
}

void dova_hdma_hblank(GBContext* ctx) {
    GBHdmaState& hdma = ctx->hdma;
    if (!hdma.hblank_mode || hdma.active || ctx->halted || ctx->stop_mode_active) return;
    hdma.active = 1;
    gb_hdma_copy_block(ctx);
    // The stall runs after the PPU catch-up that called us.
    ctx->deferred_tick_cycles = static_cast<uint16_t>(ctx->deferred_tick_cycles + hdma_block_stall(ctx));
}

uint8_t gb_hdma_status_read(GBContext* ctx) {
    if (!is_cgb_mode(ctx)) return 0xFF;
    const GBHdmaState& hdma = ctx->hdma;
    const uint8_t left = static_cast<uint8_t>((hdma.blocks_remaining - 1) & 0x7F);
    if (hdma.active || hdma.hblank_mode) return left;
    if (hdma.blocks_remaining != 0) return static_cast<uint8_t>(0x80 | left);
    return 0xFF;
}

void gb_hdma_refresh_registers(GBContext* ctx) {
    uint8_t* io = ctx->io;
    io[GB_IO_HDMA1] = static_cast<uint8_t>(ctx->hdma.source >> 8);
    io[GB_IO_HDMA2] = static_cast<uint8_t>(ctx->hdma.source & 0xF0);
    io[GB_IO_HDMA3] = static_cast<uint8_t>((ctx->hdma.dest >> 8) & 0x1F);
    io[GB_IO_HDMA4] = static_cast<uint8_t>(ctx->hdma.dest & 0xF0);
    io[GB_IO_HDMA5] = gb_hdma_status_read(ctx);
}
