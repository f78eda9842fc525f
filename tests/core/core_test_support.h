// Fixtures for the core tests: synthetic cartridge images and a context that owns one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/gb_core.h"

namespace core_test {

// A cartridge image of `banks` 16 KiB banks; every byte of bank k outside the header holds k (low 8 bits), and
// the header holds the given type, ROM size code 0 and RAM size code.
std::vector<uint8_t> make_rom(uint8_t type, uint32_t banks, uint8_t ram_code = 0);
// Places code at 0100 (the post-boot pc) of an image.
void put_code(std::vector<uint8_t>& rom, uint16_t address, std::initializer_list<uint8_t> bytes);

GBConfig config_for(uint32_t model, uint8_t compatibility = 0);

// A context with the image loaded and reset to the post-boot state; destroyed with the fixture.
class Machine {
public:
    explicit Machine(const std::vector<uint8_t>& rom, const GBConfig& config = config_for(GB_MODEL_DMG));
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    GBContext* operator->() const { return ctx_; }
    GBContext* get() const { return ctx_; }

    uint8_t read(uint16_t address) const { return gb_read8(ctx_, address); }
    void write(uint16_t address, uint8_t value) const { gb_write8(ctx_, address, value); }
    // Runs until `cycles` system cycles have passed (the last step may overrun).
    void run(uint32_t cycles) const;
    // Drops the PPU record, as after a failed allocation.
    void remove_ppu() const;

private:
    GBContext* ctx_ = nullptr;
};

}  // namespace core_test
