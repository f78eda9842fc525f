// The I/O registers, named once. Each name is the register's index in the context's `io` bytes: its address
// minus FF00, except IE (FFFF), which is kept right after the 128 I/O bytes. The bits the code uses are named
// beside their register.
#pragma once

#include <cstdint>

enum GBIoRegister : uint16_t {
    GB_IO_P1 = 0x00,    // FF00 joypad: select and input lines
    GB_IO_SB = 0x01,    // FF01 serial data
    GB_IO_SC = 0x02,    // FF02 serial control
    GB_IO_DIV = 0x04,   // FF04 divider (high byte of the system counter)
    GB_IO_TIMA = 0x05,  // FF05 timer counter
    GB_IO_TMA = 0x06,   // FF06 timer modulo
    GB_IO_TAC = 0x07,   // FF07 timer control
    GB_IO_IF = 0x0F,    // FF0F interrupt requests (GB_INT_* bits)
    GB_IO_NR10 = 0x10,  // FF10-FF26 sound: channel 1 sweep, length/duty, envelope, frequency low, control
    GB_IO_NR11 = 0x11,
    GB_IO_NR12 = 0x12,
    GB_IO_NR13 = 0x13,
    GB_IO_NR14 = 0x14,
    GB_IO_NR21 = 0x16,  // channel 2 length/duty, envelope, frequency low, control
    GB_IO_NR22 = 0x17,
    GB_IO_NR23 = 0x18,
    GB_IO_NR24 = 0x19,
    GB_IO_NR30 = 0x1A,  // channel 3 DAC, length, level, frequency low, control
    GB_IO_NR31 = 0x1B,
    GB_IO_NR32 = 0x1C,
    GB_IO_NR33 = 0x1D,
    GB_IO_NR34 = 0x1E,
    GB_IO_NR41 = 0x20,  // channel 4 length, envelope, polynomial counter, control
    GB_IO_NR42 = 0x21,
    GB_IO_NR43 = 0x22,
    GB_IO_NR44 = 0x23,
    GB_IO_NR50 = 0x24,  // master volume
    GB_IO_NR51 = 0x25,  // panning
    GB_IO_NR52 = 0x26,  // sound on/off and channel status
    GB_IO_WAVE = 0x30,  // FF30-FF3F wave pattern RAM, 16 bytes
    GB_IO_WAVE_LAST = 0x3F,
    GB_IO_LCDC = 0x40,  // FF40 LCD control (GB_LCDC_* bits)
    GB_IO_STAT = 0x41,  // FF41 LCD status: mode in bits 0-1, coincidence in bit 2, interrupt enables in bits 3-6
    GB_IO_SCY = 0x42,   // FF42 background scroll y
    GB_IO_SCX = 0x43,   // FF43 background scroll x
    GB_IO_LY = 0x44,    // FF44 current line
    GB_IO_LYC = 0x45,   // FF45 line compare
    GB_IO_DMA = 0x46,   // FF46 OAM DMA source page
    GB_IO_BGP = 0x47,   // FF47 background palette (DMG)
    GB_IO_OBP0 = 0x48,  // FF48 object palette 0 (DMG)
    GB_IO_OBP1 = 0x49,  // FF49 object palette 1 (DMG)
    GB_IO_WY = 0x4A,    // FF4A window y
    GB_IO_WX = 0x4B,    // FF4B window x + 7
    GB_IO_KEY1 = 0x4D,  // FF4D CGB speed switch: bit 0 armed, bit 7 double speed
    GB_IO_VBK = 0x4F,   // FF4F CGB VRAM bank
    GB_IO_HDMA1 = 0x51, // FF51-FF55 CGB VRAM DMA: source high, source low, destination high, low, length/mode
    GB_IO_HDMA2 = 0x52,
    GB_IO_HDMA3 = 0x53,
    GB_IO_HDMA4 = 0x54,
    GB_IO_HDMA5 = 0x55,
    GB_IO_RP = 0x56,    // FF56 CGB infrared port
    GB_IO_BGPI = 0x68,  // FF68 CGB background palette index
    GB_IO_BGPD = 0x69,  // FF69 CGB background palette data
    GB_IO_OBPI = 0x6A,  // FF6A CGB object palette index
    GB_IO_OBPD = 0x6B,  // FF6B CGB object palette data
    GB_IO_OPRI = 0x6C,  // FF6C CGB object priority mode
    GB_IO_SVBK = 0x70,  // FF70 CGB WRAM bank
    GB_IO_FF72 = 0x72,  // FF72-FF75 CGB bytes without a function: FF72, FF73 and FF75 (bits 4-6) stored on a
    GB_IO_FF73 = 0x73,  //   CGB machine, FF74 in CGB mode
    GB_IO_FF74 = 0x74,
    GB_IO_FF75 = 0x75,
    GB_IO_PCM12 = 0x76, // FF76 CGB channel 1 and 2 output levels
    GB_IO_PCM34 = 0x77, // FF77 CGB channel 3 and 4 output levels
    GB_IO_IE = 0x80,    // FFFF interrupt enables (GB_INT_* bits), kept after the 128 I/O bytes
};

// The register's bus address.
constexpr uint16_t gb_io_address(GBIoRegister reg) {
    return reg == GB_IO_IE ? uint16_t{0xFFFF} : static_cast<uint16_t>(0xFF00 + reg);
}

// IF and IE: one bit per interrupt source, in priority order (bit 0 first).
enum : uint8_t {
    GB_INT_VBLANK = 0x01,
    GB_INT_STAT = 0x02,
    GB_INT_TIMER = 0x04,
    GB_INT_SERIAL = 0x08,
    GB_INT_JOYPAD = 0x10,
    GB_INT_ALL = 0x1F,
};

// P1: a select line at 0 connects its group to the input lines 0-3 (active low).
enum : uint8_t {
    GB_P1_SELECT_DPAD = 0x10,
    GB_P1_SELECT_BUTTONS = 0x20,
    GB_P1_INPUT_LINES = 0x0F,
};

// LCDC: bit 7 switches the LCD on.
enum : uint8_t { GB_LCDC_ENABLE = 0x80 };
