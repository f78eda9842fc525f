// Helpers shared by the core's own sources; not part of the runtime's public face.
#pragma once

#include <cstdint>

#include "core/data_mod.h"
#include "core/gb_core.h"
#include "io_registers.h"

namespace gb_core {

enum : uint32_t {
    WRAM_SIZE = 0x8000,
    VRAM_SIZE = 0x4000,
    OAM_SIZE = 160,
    HRAM_SIZE = 127,
    IO_SIZE = 129,
    ROM_BANK_SIZE = 0x4000,
    ERAM_BANK_SIZE = 0x2000,
    RTC_CYCLES_PER_SECOND = 0x400000,  // system cycles
};

// `config.model` 1, whatever the compatibility byte.
inline bool is_model1(const GBContext* ctx) { return ctx->config.model == GB_MODEL_CGB; }
// CGB hardware running a CGB cartridge: the CGB-only registers exist.
inline bool is_cgb_mode(const GBContext* ctx) {
    return ctx->config.model == GB_MODEL_CGB && ctx->config.cgb_compatibility_mode == 0;
}
inline uint8_t pending_interrupts(const GBContext* ctx) {
    return static_cast<uint8_t>(ctx->io[GB_IO_IF] & ctx->io[GB_IO_IE] & 0x1F);
}
// Cartridge clock: MBC3 types with a timer, as read from the image (independent of header decoding).
inline bool has_cartridge_clock(const GBContext* ctx) {
    return ctx->rom && ctx->rom_size >= 328 && (ctx->rom[0x147] == 0x0F || ctx->rom[0x147] == 0x10);
}
// A ROM byte as the machine sees it: through the data mod when one is active.
inline uint8_t rom_byte(const GBContext* ctx, uint64_t offset) {
    if (ctx->data_mod) return dova_data_mod_read_rom(ctx, static_cast<size_t>(offset), false);
    return ctx->rom[offset];
}

// Bank controller half of the bus (mbc.cpp).
void mbc_write(GBContext* ctx, uint16_t address, uint8_t value);
uint8_t cart_ram_read(GBContext* ctx, uint16_t address);
void cart_ram_write(GBContext* ctx, uint16_t address, uint8_t value);
// One second of the MBC3 clock.
void rtc_advance_one_second(GBContext* ctx);

// TIMA + 1 with the overflow rule (timer.cpp).
void timer_count_once(GBContext* ctx);

}  // namespace gb_core
