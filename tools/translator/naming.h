// Names of translated code: blocks body_AAAA / body_BB_AAAA, entries func_AAAA / func_BB_AAAA, and the vector
// entries rst_XX, int_vblank, int_lcd_stat, int_timer, int_serial, int_joypad and gb_main of bank 0.
#pragma once

#include <cstdint>
#include <string>

namespace translator {

std::string entry_name(uint16_t bank, uint16_t address);
std::string block_name(uint16_t bank, uint16_t address);
// Guest location as the generated comments show it: "0:1d16", "5:4c9e".
std::string location_text(uint16_t bank, uint16_t address);

}  // namespace translator
