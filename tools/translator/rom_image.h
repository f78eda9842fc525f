// The cartridge image the translator reads, with its bank regions and the fixed HRAM routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace translator {

// The OAM DMA routine that the game copies to FF80-FF89; it is translated from these bytes, not from the ROM,
// and the dispatch loop routes to that translation only while HRAM holds exactly them.
inline constexpr uint16_t kHramRoutineAddress = 0xFF80;
inline constexpr uint8_t kHramRoutine[10] = {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

enum class BankController : uint8_t { None, Mbc1, Mbc2, Mbc3, Mbc5, Other };

struct RomImage {
    std::string name;  // file name, for comments
    std::vector<uint8_t> bytes;
    uint16_t banks = 0;  // 16 KiB banks
    uint8_t cartridge_type = 0;
    BankController controller = BankController::None;
    bool multicart = false;  // an MBC1 multicart, by the runtime's rule

    // The bytes from (bank, address) to the end of the region that holds it: bank 0 at 0000-3FFF (and the HRAM
    // routine at FF80-FF89), bank 1..banks-1 at 4000-7FFF. False when no region holds the location.
    bool region(uint16_t bank, uint16_t address, const uint8_t** data, size_t* available) const;
    // Last address of the region that holds (bank, address); only valid where region() is true.
    uint16_t region_last(uint16_t bank, uint16_t address) const;

    // The bank mapped at 4000-7FFF after the guest writes `value` to `address` (0000-7FFF), or -1 when the write
    // leaves it unknown; -2 when the write does not change the mapping. Where the low bank register does not
    // decide the bank alone, the bank bits of the other register are taken as clear: only a likely bank.
    int bank_after_write(uint16_t address, uint8_t value) const;
    // True when the low bank register alone decides the bank at 4000-7FFF: the other bank bits wrap away (MBC1 of
    // 512 KiB or less but a multicart, MBC5 of 4 MiB or less) or there are none.
    bool low_register_decides() const;
    // True when bank 0 stays at 0000-3FFF whatever the guest writes: an MBC1 whose upper bits reach a bank maps
    // that bank there in mode 1.
    bool home_bank_fixed() const { return controller != BankController::Mbc1 || (banks <= 32 && !multicart); }
    // True when the mapping at 4000-7FFF can never change (a cartridge without a bank controller).
    bool fixed_mapping() const { return controller == BankController::None; }
};

// Validates and takes a cartridge image: whole 16 KiB banks (2 to 512), a header whose ROM size code matches the
// size and whose header checksum holds.
bool rom_from_bytes(std::vector<uint8_t> bytes, const std::string& name, RomImage* out, std::string* error);
bool load_rom(const std::string& path, RomImage* out, std::string* error);

}  // namespace translator
