// CGB compatibility palettes: the palettes CGB hardware gives a cartridge without CGB support, chosen from the
// title checksum of the cartridge header. Internal to the PPU; the tables are parameters so the selection can be
// checked against crafted tables.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBCompatPaletteTables {
    const uint8_t* title_checksums;        // the first `unique_checksums` entries are unique
    size_t checksum_count;
    size_t unique_checksums;               // entries from here on need the fourth title letter as well
    const uint8_t* dup_fourth_letters;     // [entry - unique_checksums]
    const uint8_t* palette_per_checksum;   // combination number per checksum entry (bit 7 ignored)
    const uint8_t (*combo_offsets)[3];     // OBJ0, OBJ1, BG: offsets in 16-bit words into `palette_words`
    size_t combo_count;
    const uint16_t* palette_words;         // palettes of four RGB555 words
    size_t palette_word_count;
};

struct GBCompatPalettes {
    uint16_t obj0[4];
    uint16_t obj1[4];
    uint16_t bg[4];
};

// The boot ROM's tables.
const GBCompatPaletteTables* ppu_compat_default_tables();

// Combination number for a ROM image (0 when the header is absent, not licensed or not listed).
unsigned ppu_compat_select_combination(const GBCompatPaletteTables* tables, const uint8_t* rom, uint64_t rom_size);

// The three palettes of a combination; an out-of-range combination or offset falls back to combination 0.
GBCompatPalettes ppu_compat_palettes(const GBCompatPaletteTables* tables, unsigned combination);
