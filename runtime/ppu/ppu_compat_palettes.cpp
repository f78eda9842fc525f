// CGB compatibility palette selection.
//
// The CGB boot ROM gives a licensed cartridge without CGB support one of a set of palette combinations (OBJ0,
// OBJ1, BG), chosen by the sum of its title bytes; titles that share a sum are told apart by their fourth letter.
// The tables below are the boot ROM's (checksum list, fourth letters, combination per checksum, the combinations
// as word offsets into the palette words, the palette words); combinations are numbered here by first use, so
// combination 0 is the one every unlisted or unlicensed cartridge gets.
#include "ppu/ppu_compat_palettes.h"

namespace {

constexpr uint8_t compat_title_checksums[94] = {
    0x00, 0x88, 0x16, 0x36, 0xD1, 0xDB, 0xF2, 0x3C, 0x8C, 0x92, 0x3D, 0x5C, 0x58, 0xC9, 0x3E, 0x70,
    0x1D, 0x59, 0x69, 0x19, 0x35, 0xA8, 0x14, 0xAA, 0x75, 0x95, 0x99, 0x34, 0x6F, 0x15, 0xFF, 0x97,
    0x4B, 0x90, 0x17, 0x10, 0x39, 0xF7, 0xF6, 0xA2, 0x49, 0x4E, 0x43, 0x68, 0xE0, 0x8B, 0xF0, 0xCE,
    0x0C, 0x29, 0xE8, 0xB7, 0x86, 0x9A, 0x52, 0x01, 0x9D, 0x71, 0x9C, 0xBD, 0x5D, 0x6D, 0x67, 0x3F,
    0x6B, 0xB3, 0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
    0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
};

// "BEFAARBEKEK R-URAR INAILICE R": the fourth title letter of entries 65-93.
constexpr uint8_t compat_dup_fourth_letters[29] = {
    'B', 'E', 'F', 'A', 'A', 'R', 'B', 'E', 'K', 'E', 'K', ' ', 'R', '-', 'U', 'R',
    'A', 'R', ' ', 'I', 'N', 'A', 'I', 'L', 'I', 'C', 'E', ' ', 'R',
};

constexpr uint8_t compat_palette_per_checksum[94] = {
     0,  1,  2,  3,  4,  5,  6,  7,  8,  2,  9, 10, 11, 12, 13, 14,
    15, 16,  6, 17,  2, 18, 19, 20,  2, 21,  2, 22, 23,  5, 24, 25,
    26, 26, 27, 28, 25, 29, 28, 29, 10, 30, 25, 28, 13, 27,  4,  4,
     2, 28, 31,  2, 18, 26, 28, 28, 32, 24, 33, 26, 28, 28,  2,  0,
    34, 10, 35, 26, 31, 16, 36, 10, 37, 34, 22, 34, 38,  6, 39, 40,
    41, 31, 42,  0, 43, 27, 27,  0,  0,  9,  4, 44, 22, 21,
};

constexpr uint8_t compat_palette_combo_offsets[45][3] = {
    {16, 16, 116}, {36, 36, 36}, {0, 0, 0}, {111, 16, 60}, {111, 0, 56}, {96, 96, 96}, {96, 88, 96}, {112, 16, 112},
    {64, 32, 32}, {16, 16, 72}, {76, 91, 36}, {20, 20, 20}, {64, 112, 40}, {80, 88, 80}, {84, 112, 16}, {76, 76, 36},
    {64, 88, 32}, {16, 16, 80}, {68, 16, 52}, {12, 16, 16}, {16, 116, 116}, {72, 88, 72}, {16, 16, 28}, {104, 104, 104},
    {80, 80, 80}, {112, 112, 0}, {16, 16, 12}, {16, 112, 12}, {112, 12, 0}, {12, 112, 0}, {16, 92, 112}, {108, 108, 108},
    {16, 0, 8}, {8, 68, 8}, {68, 88, 8}, {15, 15, 44}, {16, 8, 8}, {16, 112, 112}, {16, 16, 8}, {16, 112, 116},
    {64, 64, 32}, {100, 12, 112}, {12, 12, 0}, {0, 112, 32}, {68, 68, 8},
};

constexpr uint16_t compat_palette_words[30 * 4] = {
    0x7FFF, 0x32BF, 0x00D0, 0x0000,  // palette 0
    0x639F, 0x4279, 0x15B0, 0x04CB,  // palette 1
    0x7FFF, 0x6E31, 0x454A, 0x0000,  // palette 2
    0x7FFF, 0x1BEF, 0x0200, 0x0000,  // palette 3
    0x7FFF, 0x421F, 0x1CF2, 0x0000,  // palette 4
    0x7FFF, 0x5294, 0x294A, 0x0000,  // palette 5
    0x7FFF, 0x03FF, 0x012F, 0x0000,  // palette 6
    0x7FFF, 0x03EF, 0x01D6, 0x0000,  // palette 7
    0x7FFF, 0x42B5, 0x3DC8, 0x0000,  // palette 8
    0x7E74, 0x03FF, 0x0180, 0x0000,  // palette 9
    0x67FF, 0x77AC, 0x1A13, 0x2D6B,  // palette 10
    0x7ED6, 0x4BFF, 0x2175, 0x0000,  // palette 11
    0x53FF, 0x4A5F, 0x7E52, 0x0000,  // palette 12
    0x4FFF, 0x7ED2, 0x3A4C, 0x1CE0,  // palette 13
    0x03ED, 0x7FFF, 0x255F, 0x0000,  // palette 14
    0x036A, 0x021F, 0x03FF, 0x7FFF,  // palette 15
    0x7FFF, 0x01DF, 0x0112, 0x0000,  // palette 16
    0x231F, 0x035F, 0x00F2, 0x0009,  // palette 17
    0x7FFF, 0x03EA, 0x011F, 0x0000,  // palette 18
    0x299F, 0x001A, 0x000C, 0x0000,  // palette 19
    0x7FFF, 0x027F, 0x001F, 0x0000,  // palette 20
    0x7FFF, 0x03E0, 0x0206, 0x0120,  // palette 21
    0x7FFF, 0x7EEB, 0x001F, 0x7C00,  // palette 22
    0x7FFF, 0x3FFF, 0x7E00, 0x001F,  // palette 23
    0x7FFF, 0x03FF, 0x001F, 0x0000,  // palette 24
    0x03FF, 0x001F, 0x000C, 0x0000,  // palette 25
    0x7FFF, 0x033F, 0x0193, 0x0000,  // palette 26
    0x0000, 0x4200, 0x037F, 0x7FFF,  // palette 27
    0x7FFF, 0x7E8C, 0x7C00, 0x0000,  // palette 28
    0x7FFF, 0x1BEF, 0x6180, 0x0000,  // palette 29
};

constexpr size_t kUniqueChecksums = 65;
static_assert(sizeof compat_dup_fourth_letters == sizeof compat_title_checksums - kUniqueChecksums);

constexpr GBCompatPaletteTables kBootTables = {
    compat_title_checksums,
    sizeof compat_title_checksums,
    kUniqueChecksums,
    compat_dup_fourth_letters,
    compat_palette_per_checksum,
    compat_palette_combo_offsets,
    sizeof compat_palette_combo_offsets / sizeof compat_palette_combo_offsets[0],
    compat_palette_words,
    sizeof compat_palette_words / sizeof compat_palette_words[0],
};

constexpr size_t kTitleStart = 0x134, kTitleEnd = 0x143, kFourthLetter = 0x137;
constexpr size_t kNewLicensee = 0x144, kOldLicensee = 0x14B;

bool load_palette(const GBCompatPaletteTables* t, unsigned offset, uint16_t out[4]) {
    if (t->palette_words == nullptr || offset + 4u > t->palette_word_count) return false;
    for (unsigned i = 0; i < 4; ++i) out[i] = t->palette_words[offset + i];
    return true;
}

}  // namespace

const GBCompatPaletteTables* ppu_compat_default_tables() { return &kBootTables; }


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
