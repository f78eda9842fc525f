// CGB compatibility palette selection.
//
// The CGB boot ROM keeps a list of title checksums of licensed cartridges, each mapped to a combination of three
// palettes (OBJ0, OBJ1, BG). The list itself is not carried here: this build knows only the palettes used for a
// cartridge that matches no entry, so every cartridge gets combination 0. The selection below runs over whatever
// tables it is given.
#include "ppu/ppu_compat_palettes.h"

namespace {

// Combination 0 with the palettes of an unlisted cartridge: white, light green, blue, black for the background
// and white, salmon, dark red, black for both sprite palettes.
constexpr uint16_t kPaletteWords[] = {
    0x7FFF, 0x421F, 0x1CF2, 0x0000,  // words 0-3: sprite palette
    0x7FFF, 0x1BEF, 0x6180, 0x0000,  // words 4-7: background palette
};
constexpr uint8_t kComboOffsets[][3] = {{0, 0, 4}};

constexpr GBCompatPaletteTables kDefaultTables = {
    nullptr, 0, 0, nullptr, nullptr, kComboOffsets, 1, kPaletteWords, sizeof(kPaletteWords) / sizeof(kPaletteWords[0]),
};

constexpr size_t kTitleStart = 0x134, kTitleEnd = 0x143, kFourthLetter = 0x137;
constexpr size_t kNewLicensee = 0x144, kOldLicensee = 0x14B;

bool load_palette(const GBCompatPaletteTables* t, unsigned offset, uint16_t out[4]) {
    if (t->palette_words == nullptr || offset + 4u > t->palette_word_count) return false;
    for (unsigned i = 0; i < 4; ++i) out[i] = t->palette_words[offset + i];
    return true;
}

}  // namespace

const GBCompatPaletteTables* ppu_compat_default_tables() { return &kDefaultTables; }

unsigned ppu_compat_select_combination(const GBCompatPaletteTables* t, const uint8_t* rom, uint64_t rom_size) {
    // The licensee byte sits at 014B, so the header must reach that far before it is read.
    if (t == nullptr || rom == nullptr || rom_size <= kOldLicensee) return 0;
    const bool licensed = rom[kOldLicensee] == 0x01 ||
                          (rom[kOldLicensee] == 0x33 && rom[kNewLicensee] == 0x30 && rom[kNewLicensee + 1] == 0x31);
    if (!licensed) return 0;

    unsigned checksum = 0;
    for (size_t i = kTitleStart; i <= kTitleEnd; ++i) checksum += rom[i];
    checksum &= 0xFF;

    for (size_t entry = 0; entry < t->checksum_count; ++entry) {
        if (t->title_checksums[entry] != checksum) continue;
        if (entry >= t->unique_checksums &&
            (t->dup_fourth_letters == nullptr || rom[kFourthLetter] != t->dup_fourth_letters[entry - t->unique_checksums])) {
            continue;
        }
        const unsigned combination = t->palette_per_checksum != nullptr ? (t->palette_per_checksum[entry] & 0x7Fu) : 0u;
        return combination < t->combo_count ? combination : 0u;
    }
    return 0;
}

GBCompatPalettes ppu_compat_palettes(const GBCompatPaletteTables* t, unsigned combination) {
    GBCompatPalettes out{};
    if (t == nullptr || t->combo_offsets == nullptr || t->combo_count == 0) return out;
    for (unsigned attempt = 0; attempt < 2; ++attempt) {
        const unsigned c = combination < t->combo_count ? combination : 0u;
        const uint8_t* offsets = t->combo_offsets[c];
        if (load_palette(t, offsets[0], out.obj0) && load_palette(t, offsets[1], out.obj1) &&
            load_palette(t, offsets[2], out.bg)) {
            return out;
        }
        combination = 0;
    }
    return GBCompatPalettes{};
}
