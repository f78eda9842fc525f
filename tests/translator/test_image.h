// Synthetic cartridge images for the translator tests: every byte an unused opcode (so decodes stay where the
// test puts code), a valid header, and code placed by bank and address.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "rom_image.h"
#include "seeds.h"

namespace translator_test {

class TestImage {
public:
    explicit TestImage(uint16_t banks = 2, uint8_t cartridge_type = 0x01) : bytes_(banks * 0x4000u, 0xD3) {
        bytes_[0x147] = cartridge_type;
        uint8_t code = 0;
        while ((0x8000u << code) < bytes_.size()) ++code;
        bytes_[0x148] = code;
        for (size_t i = 0x134; i < 0x144; ++i) bytes_[i] = 0;
        bytes_[0x149] = 0;
        bytes_[0x14A] = 0;
        bytes_[0x14B] = 0;
        bytes_[0x14C] = 0;
    }
    TestImage& put(uint16_t bank, uint16_t address, std::initializer_list<uint8_t> code) {
        size_t offset = bank == 0 ? address : bank * 0x4000u + (address - 0x4000u);
        for (uint8_t b : code) bytes_.at(offset++) = b;
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b = bytes_;
        uint8_t sum = 0;
        for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<uint8_t>(sum - b[i] - 1);
        b[0x14D] = sum;
        return b;
    }
    translator::RomImage rom() const {
        translator::RomImage r;
        std::string error;
        translator::rom_from_bytes(bytes(), "test.gb", &r, &error);
        return r;
    }

private:
    std::vector<uint8_t> bytes_;
};

inline translator::SeedList seeds(const std::string& text) {
    translator::SeedList list;
    std::string error;
    translator::parse_seeds(text, "test.seeds", &list, &error);
    return list;
}

}  // namespace translator_test
