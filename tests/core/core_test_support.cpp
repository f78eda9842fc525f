/*
 * Builds cartridge images in memory, patches code into them, and wraps a context that is created,
 * loaded and reset in that order, then destroyed with its fixture.
 */
#include "core_test_support.h"

#include <cstdlib>
#include <cstring>

namespace core_test {

std::vector<uint8_t> make_rom(uint8_t type, uint32_t banks, uint8_t ram_code) {
    std::vector<uint8_t> rom(static_cast<size_t>(banks) * 0x4000);
    // Offset 0x8000 gets 2; bank 256 wraps to 0.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i / 0x4000);
    // Zero banks give an empty image with no header to fill.
    if (rom.size() >= 0x150) {
        std::memset(&rom[0x100], 0, 0x50);
        rom[0x147] = type;
        rom[0x149] = ram_code;
    }
    return rom;
}

void put_code(std::vector<uint8_t>& rom, uint16_t address, std::initializer_list<uint8_t> bytes) {
    // Wider than the address, so it does not wrap past FFFF; address plus length must fit the
    // image.
    size_t at = address;
    for (uint8_t byte : bytes) rom[at++] = byte;
}

GBConfig config_for(uint32_t model, uint8_t compatibility) {
    GBConfig config = *zanthor_default_config();
    config.model = model;
    config.cgb_compatibility_mode = compatibility;
    config.audio_enabled = 0;
    return config;
}

Machine::Machine(const std::vector<uint8_t>& rom, const GBConfig& config) {
    ctx_ = gb_context_create(&config);
    gb_context_load_rom(ctx_, rom.data(), rom.size());
    gb_context_reset(ctx_, true);
}

Machine::~Machine() { gb_context_destroy(ctx_); }

void Machine::run(uint32_t cycles) const {
    // Servicing an interrupt leaves this at 1.
    ctx_->stopped = 0;
    gb_run_cycles(ctx_, cycles);
}

void Machine::remove_ppu() const {
    std::free(ctx_->ppu);
    // A repeated call then frees null, which does nothing.
    ctx_->ppu = nullptr;
}

}  // namespace core_test
