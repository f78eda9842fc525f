// Cartridge bank controllers: ROM bank resolution, the controller registers at 0000-7FFF, external RAM and the
// MBC3 clock registers at A000-BFFF.
#include "core/core_internal.h"

using namespace gb_core;

namespace {

enum class MbcFamily { None, Mbc1, Mbc2, Mbc3, Mbc5, Plain };

MbcFamily mbc_family(uint8_t type) {
    switch (type) {
        case 0x01: case 0x02: case 0x03: return MbcFamily::Mbc1;
        case 0x05: case 0x06: return MbcFamily::Mbc2;
        case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: return MbcFamily::Mbc3;
        case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: return MbcFamily::Mbc5;
        case 0x00: case 0x08: case 0x09: return MbcFamily::Plain;
        default: return MbcFamily::None;
    }
}

// bank mod banks; ROM sizes are nearly always a power of two banks, where a mask gives the same for less.
inline uint64_t wrap_bank(uint64_t bank, uint64_t banks) {
    return (banks & (banks - 1)) == 0 ? bank & (banks - 1) : bank % banks;
}

// The bank the controller state maps at `address` (below 8000), reckoned afresh from the registers and the image.
uint16_t reckon_rom_bank(const GBContext* ctx, uint16_t address) {
    const uint64_t banks = ctx->rom_size / ROM_BANK_SIZE;
    if (banks == 0) return 0;
    const bool low_area = address < 0x4000;
    uint64_t bank = 0;
    switch (mbc_family(ctx->mbc_type)) {
        case MbcFamily::Mbc1: {
            // A multicart wires only four bank bits from the low register; the zero test still sees five.
            const unsigned upper = (ctx->rom_bank_upper & 3u) << (ctx->mbc1_multicart ? 4 : 5);
            if (low_area) {
                bank = ctx->mbc_mode ? upper : 0;
            } else {
                unsigned low = ctx->rom_bank_low & (ctx->mbc1_multicart ? 0x0Fu : 0x1Fu);
                if ((ctx->rom_bank_low & 0x1F) == 0) low = 1;
                bank = upper | low;
            }
            return static_cast<uint16_t>(wrap_bank(bank, banks));
        }
        case MbcFamily::Mbc2:
            if (low_area) return 0;
            bank = ctx->rom_bank_low & 0x0F;
            if (bank < 2) bank = 1;
            return static_cast<uint16_t>(wrap_bank(bank, banks));
        case MbcFamily::Mbc3:
            if (low_area) return 0;
            bank = ctx->rom_bank_low & 0x7F;
            if (bank == 0) bank = 1;
            return static_cast<uint16_t>(wrap_bank(bank, banks));
        case MbcFamily::Mbc5:
            if (low_area) return 0;
            bank = ((ctx->rom_bank_upper & 1u) << 8) | ctx->rom_bank_low;
            return static_cast<uint16_t>(wrap_bank(bank, banks));
        case MbcFamily::Plain:
            if (low_area) return 0;
            return banks != 1 ? 1 : 0;
        case MbcFamily::None:
            if (low_area) return 0;
            return static_cast<uint16_t>(wrap_bank(ctx->rom_bank, banks));
    }
    return 0;
}

void refresh_rom_bank(GBContext* ctx) { ctx->rom_bank = reckon_rom_bank(ctx, 0x4000); }

}  // namespace

uint16_t gb_resolve_rom_bank(const GBContext* ctx, uint16_t address) {
    if (!ctx || address >= 0x8000) return 0;
    // The reference run reckons the bank from the controller's registers at every look and never reads the map:
    // a map that a write left stale then sends the normal run elsewhere than the reference run.
    if (dova_reference_run_enabled) return reckon_rom_bank(ctx, address);
    return ctx->rom_map_bank[address >> 14];
}

void gb_refresh_rom_map(GBContext* ctx) {
    // No image bytes mapped in a reference run: every ROM read and code fetch then goes through
    // gb_resolve_rom_bank.
    const uint8_t* image = dova_reference_run_enabled ? nullptr : ctx->rom;
    for (uint16_t area = 0; area < 2; ++area) {
        const uint16_t bank = reckon_rom_bank(ctx, static_cast<uint16_t>(area * ROM_BANK_SIZE));
        ctx->rom_map_bank[area] = bank;
        const uint64_t start = static_cast<uint64_t>(bank) * ROM_BANK_SIZE;
        ctx->rom_map[area] = image && start + ROM_BANK_SIZE <= ctx->rom_size ? image + start : nullptr;
    }
}

bool gb_resolve_rom_offset(const GBContext* ctx, uint16_t address, uint64_t* offset) {
    if (!ctx || address >= 0x8000) return false;
    const uint64_t value = (static_cast<uint64_t>(gb_resolve_rom_bank(ctx, address)) << 14) | (address & 0x3FFFu);
    if (value >= ctx->rom_size) return false;
    if (offset) *offset = value;
    return true;
}

namespace {

void write_controller_registers(GBContext* ctx, uint16_t address, uint8_t value) {
    switch (mbc_family(ctx->mbc_type)) {
        case MbcFamily::Mbc1:
            if (address < 0x2000) {
                ctx->ram_enabled = (value & 0x0F) == 0x0A;
            } else if (address < 0x4000) {
                ctx->rom_bank_low = value & 0x1F;
            } else if (address < 0x6000) {
                ctx->rom_bank_upper = value & 3;
                if (ctx->mbc_mode) ctx->ram_bank = value & 3;
            } else {
                ctx->mbc_mode = value & 1;
                ctx->ram_bank = ctx->mbc_mode ? ctx->rom_bank_upper : 0;
            }
            refresh_rom_bank(ctx);
            return;
        case MbcFamily::Mbc2:
            // Only 0000-3FFF is decoded; address bit 8 picks the ROM bank register over the RAM enable.
            if (address >= 0x4000) return;
            if (address & 0x0100) {
                ctx->rom_bank_low = value & 0x0F;
                refresh_rom_bank(ctx);
            } else {
                ctx->ram_enabled = (value & 0x0F) == 0x0A;
            }
            return;
        case MbcFamily::Mbc3:
            if (address < 0x2000) {
                ctx->ram_enabled = (value & 0x0F) == 0x0A;
            } else if (address < 0x4000) {
                ctx->rom_bank_low = value & 0x7F;
                refresh_rom_bank(ctx);
            } else if (address < 0x6000) {
                if (value <= 0x03) {
                    ctx->rtc_mode = 0;
                    ctx->ram_bank = value;
                } else if (value >= 0x08 && value <= 0x0C) {
                    ctx->rtc_mode = 1;
                    ctx->rtc_reg = value;
                }
            } else {
                // Writing 00 then 01 copies the live clock into the latched registers.
                GBRtcState& rtc = ctx->rtc;
                if (rtc.latch_state == 0 && value == 0x00) {
                    rtc.latch_state = 1;
                } else {
                    const bool armed = rtc.latch_state == 1;
                    rtc.latch_state = 0;
                    if (armed && value == 0x01) {
                        rtc.latched_s = rtc.s;
                        rtc.latched_m = rtc.m;
                        rtc.latched_h = rtc.h;
                        rtc.latched_dl = rtc.dl;
                        rtc.latched_dh = rtc.dh;
                    }
                }
            }
            return;
        case MbcFamily::Mbc5:
            if (address < 0x2000) {
                ctx->ram_enabled = (value & 0x0F) == 0x0A;
            } else if (address < 0x3000) {
                ctx->rom_bank_low = value;
                refresh_rom_bank(ctx);
            } else if (address < 0x4000) {
                ctx->rom_bank_upper = value & 1;
                refresh_rom_bank(ctx);
            } else if (address < 0x6000) {
                ctx->ram_bank = value & 0x0F;
            }
            return;
        case MbcFamily::Plain:
        case MbcFamily::None:
            if (address >= 0x2000 && address < 0x4000) {
                ctx->rom_bank_low = value & 0x1F;
                ctx->rom_bank = ctx->rom_bank_low < 2 ? 1 : ctx->rom_bank_low;
            }
            return;
    }
}

}  // namespace

namespace gb_core {

void mbc_write(GBContext* ctx, uint16_t address, uint8_t value) {
    write_controller_registers(ctx, address, value);
    gb_refresh_rom_map(ctx);
}

uint8_t cart_ram_read(GBContext* ctx, uint16_t address) {
    if (!ctx->ram_enabled) return 0xFF;
    if (ctx->rtc_mode) {
        switch (ctx->rtc_reg) {
            case 0x08: return ctx->rtc.latched_s;
            case 0x09: return ctx->rtc.latched_m;
            case 0x0A: return ctx->rtc.latched_h;
            case 0x0B: return ctx->rtc.latched_dl;
            case 0x0C: return ctx->rtc.latched_dh;
            default: return 0xFF;
        }
    }
    if (mbc_family(ctx->mbc_type) == MbcFamily::Mbc2) {
        // 512 half-bytes repeated over the whole area; the upper nibble is open bus.
        const uint32_t offset = address & 0x1FFu;
        if (!ctx->eram || offset >= ctx->eram_size) return 0xFF;
        return static_cast<uint8_t>(ctx->eram[offset] | 0xF0);
    }
    const uint64_t offset = static_cast<uint64_t>(ctx->ram_bank) * ERAM_BANK_SIZE + (address - 0xA000u);
    if (!ctx->eram || offset >= ctx->eram_size) return 0xFF;
    return ctx->eram[offset];
}

void cart_ram_write(GBContext* ctx, uint16_t address, uint8_t value) {
    if (!ctx->ram_enabled) return;
    if (ctx->rtc_mode) {
        GBRtcState& rtc = ctx->rtc;
        switch (ctx->rtc_reg) {
            case 0x08: rtc.s = value % 60; break;
            case 0x09: rtc.m = value % 60; break;
            case 0x0A: rtc.h = value % 24; break;
            case 0x0B: rtc.dl = value; break;
            case 0x0C:
                rtc.dh = value;
                rtc.active = (value & 0x40) == 0;
                // A halted clock left the tick room open; a running one needs every tick to reach it.
                if (rtc.active) dova_tick_room_clear(ctx);
                break;
            default: break;
        }
        return;
    }
    if (mbc_family(ctx->mbc_type) == MbcFamily::Mbc2) {
        const uint32_t offset = address & 0x1FFu;
        if (ctx->eram && offset < ctx->eram_size) {
            ctx->eram[offset] = value & 0x0F;
            dova_mark_eram_written(ctx, offset);
        }
        return;
    }
    const uint64_t offset = static_cast<uint64_t>(ctx->ram_bank) * ERAM_BANK_SIZE + (address - 0xA000u);
    if (ctx->eram && offset < ctx->eram_size) {
        ctx->eram[offset] = value;
        dova_mark_eram_written(ctx, offset);
    }
}

void rtc_advance_one_second(GBContext* ctx) {
    GBRtcState& rtc = ctx->rtc;
    if (++rtc.s < 60) return;
    rtc.s = 0;
    if (++rtc.m < 60) return;
    rtc.m = 0;
    if (++rtc.h < 24) return;
    rtc.h = 0;
    // Nine-bit day counter: DL and DH bit 0; passing 511 sets the day-carry bit 7.
    unsigned day = (static_cast<unsigned>(rtc.dh & 1) << 8) | rtc.dl;
    ++day;
    if (day > 511) {
        rtc.dl = 0;
        rtc.dh = static_cast<uint8_t>((rtc.dh & ~1u) | 0x80);
        return;
    }
    rtc.dl = static_cast<uint8_t>(day);
    rtc.dh = static_cast<uint8_t>((rtc.dh & ~1u) | (day >> 8));
}

}  // namespace gb_core
