#include "naming.h"

#include <cstdio>

namespace translator {
namespace {

std::string suffix(uint16_t bank, uint16_t address) {
    char buf[16];
    if (bank == 0) std::snprintf(buf, sizeof buf, "%04x", address);
    else std::snprintf(buf, sizeof buf, "%02x_%04x", bank, address);
    return buf;
}

}  // namespace

std::string entry_name(uint16_t bank, uint16_t address) {
    if (bank == 0) {
        if (address <= 0x38 && address % 8 == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "rst_%02x", address);
            return buf;
        }
        switch (address) {
        case 0x0040: return "int_vblank";
        case 0x0048: return "int_lcd_stat";
        case 0x0050: return "int_timer";
        case 0x0058: return "int_serial";
        case 0x0060: return "int_joypad";
        case 0x0100: return "gb_main";
        default: break;
        }
    }
    return "func_" + suffix(bank, address);
}

std::string block_name(uint16_t bank, uint16_t address) { return "body_" + suffix(bank, address); }

std::string location_text(uint16_t bank, uint16_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x:%04x", bank, address);
    return buf;
}

}  // namespace translator
