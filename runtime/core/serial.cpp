// The serial port (FF01/FF02): a transfer on the internal clock ends after a byte's time in CPU cycles and hands
// the sent byte to the front end; with no partner wired, the byte shifted in is all ones.
#include "core/core_internal.h"
#include "io_registers.h"

using namespace gb_core;

void gb_serial_write_control(GBContext* ctx, uint8_t value) {
    const uint8_t stored = static_cast<uint8_t>(value | (is_model1(ctx) ? 0x7C : 0x7E));
    ctx->io[GB_IO_SC] = stored;
    ctx->serial_active = 0;
    ctx->serial_fast_clock = 0;
    ctx->serial_cycles_remaining = 0;
    // Only the internal clock (bit 0) ever completes: nothing drives the external one.
    if ((stored & 0x81) == 0x81 && ctx->config.serial_enabled == 1) {
        ctx->serial_active = 1;
        ctx->serial_fast_clock = (is_cgb_mode(ctx) && (stored & 0x02)) ? 1 : 0;
        ctx->serial_cycles_remaining = ctx->serial_fast_clock ? 128 : 4096;
    }
}

void gb_serial_tick(GBContext* ctx, uint32_t cycles) {
    if (cycles < ctx->serial_cycles_remaining) {
        ctx->serial_cycles_remaining -= cycles;
        return;
    }
    const uint8_t sent = ctx->io[GB_IO_SB];
    ctx->serial_active = 0;
    ctx->serial_cycles_remaining = 0;
    ctx->io[GB_IO_SC] &= 0x7F;
    ctx->io[GB_IO_SB] = 0xFF;  // no partner: every received bit is 1
    ctx->io[GB_IO_IF] |= 0x08;
    if (ctx->callbacks.serial_byte) ctx->callbacks.serial_byte(ctx, sent);
}
