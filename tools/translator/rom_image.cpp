#include "rom_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/multicart.h"

namespace translator {

bool RomImage::region(uint16_t bank, uint16_t address, const uint8_t** data, size_t* available) const {
    if (bank == 0 && address >= kHramRoutineAddress && address < kHramRoutineAddress + sizeof kHramRoutine) {
        *data = kHramRoutine + (address - kHramRoutineAddress);
        *available = sizeof kHramRoutine - (address - kHramRoutineAddress);
        return true;
    }
    if (bank == 0 && address < 0x4000) {
        *data = bytes.data() + address;
        *available = 0x4000u - address;
        return true;
    }
    if (bank >= 1 && bank < banks && address >= 0x4000 && address < 0x8000) {
        *data = bytes.data() + static_cast<size_t>(bank) * 0x4000u + (address - 0x4000u);
        *available = 0x8000u - address;
        return true;
    }
    return false;
}

uint16_t RomImage::region_last(uint16_t bank, uint16_t address) const {
    if (bank == 0 && address >= kHramRoutineAddress)
        return static_cast<uint16_t>(kHramRoutineAddress + sizeof kHramRoutine - 1);
    return bank == 0 ? 0x3FFF : 0x7FFF;
}

int RomImage::bank_after_write(uint16_t address, uint8_t value) const {
    const int mask = banks - 1;  // banks is a power of two (checked at load)
    switch (controller) {
    case BankController::None:
        return -2;
    case BankController::Mbc1:
        if (address >= 0x2000 && address < 0x4000) {
            const int low = value & 0x1F;  // the zero test sees five bits where a multicart wires four
            return (low == 0 ? 1 : multicart ? low & 0x0F : low) & mask;
        }
        // RAM enable changes no mapping; the upper bits and the mode only where the upper bits reach a bank.
        if (address < 0x2000 || low_register_decides()) return -2;
        return -1;
    case BankController::Mbc2:
        if (address < 0x4000 && (address & 0x100)) {
            const int low = value & 0x0F;
            return (low == 0 ? 1 : low) & mask;
        }
        return -2;
    case BankController::Mbc3:
        if (address >= 0x2000 && address < 0x4000) {
            const int low = value & 0x7F;
            return (low == 0 ? 1 : low) & mask;
        }
        return -2;
    case BankController::Mbc5:
        if (address >= 0x2000 && address < 0x3000) return value == 0 ? -1 : (value & mask);
        if (address >= 0x3000 && address < 0x4000) return -1;
        return -2;
    case BankController::Other:
        return -1;
    }
    return -1;
}

bool RomImage::low_register_decides() const {
    switch (controller) {
    case BankController::Mbc1: return banks <= 32 && !multicart;
    case BankController::Mbc5: return banks <= 256;
    default: return true;
    }
}

bool rom_from_bytes(std::vector<uint8_t> bytes, const std::string& name, RomImage* out, std::string* error) {
    const size_t size = bytes.size();
    if (size < 0x8000 || size % 0x4000 != 0 || size > 512u * 0x4000u) {
        *error = name + ": image size " + std::to_string(size) + " is not 2 to 512 banks of 16 KiB";
        return false;
    }
    const size_t banks = size / 0x4000;
    if ((banks & (banks - 1)) != 0) {
        *error = name + ": bank count " + std::to_string(banks) + " is not a power of two";
        return false;
    }
    const uint8_t size_code = bytes[0x148];
    if (size_code > 8 || (static_cast<size_t>(0x8000) << size_code) != size) {
        *error = name + ": header ROM size code " + std::to_string(size_code) + " does not match the image size";
        return false;
    }
    uint8_t sum = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<uint8_t>(sum - bytes[i] - 1);
    if (sum != bytes[0x14D]) {
        char buf[96];
        std::snprintf(buf, sizeof buf, ": header checksum is %02X, the header sums to %02X", bytes[0x14D], sum);
        *error = name + buf;
        return false;
    }
    RomImage rom;
    rom.name = name;
    rom.banks = static_cast<uint16_t>(banks);
    rom.cartridge_type = bytes[0x147];
    switch (rom.cartridge_type) {
    case 0x00: case 0x08: case 0x09: rom.controller = BankController::None; break;
    case 0x01: case 0x02: case 0x03: rom.controller = BankController::Mbc1; break;
    case 0x05: case 0x06: rom.controller = BankController::Mbc2; break;
    case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: rom.controller = BankController::Mbc3; break;
    case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: rom.controller = BankController::Mbc5; break;
    default: rom.controller = BankController::Other; break;
    }
    rom.multicart = gb_is_mbc1_multicart(bytes.data(), bytes.size());
    rom.bytes = std::move(bytes);
    *out = std::move(rom);
    return true;
}

bool load_rom(const std::string& path, RomImage* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot open cartridge image";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t slash = path.find_last_of('/');
    return rom_from_bytes(std::move(bytes), slash == std::string::npos ? path : path.substr(slash + 1), out, error);
}

}  // namespace translator
