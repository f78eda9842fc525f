// A bare machine for PPU tests: a zeroed context owning VRAM, OAM, the I/O bytes and a PPU record, with helpers
// to write tiles, maps and sprites and to look at frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gb_types.h"
#include "io_registers.h"
#include "ppu/ppu.h"

namespace ppu_test {

enum class Hw { dmg, compat, cgb };

inline const char* hw_name(Hw hw) { return hw == Hw::dmg ? "dmg" : hw == Hw::compat ? "compat" : "cgb"; }

struct Machine {
    std::unique_ptr<GBContext> ctx{new GBContext{}};
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x4000, 0);
    std::vector<uint8_t> oam = std::vector<uint8_t>(160, 0);
    std::vector<uint8_t> io = std::vector<uint8_t>(129, 0);
    std::vector<uint8_t> rom;
    std::unique_ptr<GBPPUState> ppu{new GBPPUState{}};

    explicit Machine(Hw hw = Hw::dmg) {
        ctx->config.model = hw == Hw::dmg ? GB_MODEL_DMG : GB_MODEL_CGB;
        ctx->config.cgb_compatibility_mode = hw == Hw::compat ? 1 : 0;
        ctx->vram = vram.data();
        ctx->oam = oam.data();
        ctx->io = io.data();
        ctx->ppu = ppu.get();
        ppu_init(ppu.get());
        ppu_reset(ppu.get(), ctx.get());
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    GBPPUState& p() { return *ppu; }
    GBContext* c() { return ctx.get(); }
    void write(uint16_t address, uint8_t value) { ppu_write_register(ppu.get(), ctx.get(), address, value); }
    uint8_t read(uint16_t address) const { return ppu_read_register(ppu.get(), address); }
    void tick(uint32_t dots) { ppu_tick(ppu.get(), ctx.get(), dots); }
    uint8_t if_byte() const { return io[GB_IO_IF]; }
    void clear_if() { io[GB_IO_IF] = 0; }

    // Switches the LCD off and on again with `lcdc` (bit 7 forced on): the mode machine starts its first line.
    void lcd_restart(uint8_t lcdc) {
        write(0xFF40, static_cast<uint8_t>(lcdc & 0x7F));
        write(0xFF40, static_cast<uint8_t>(lcdc | 0x80));
    }
    // Ticks until line 144 is reached (frame_ready), in slices of `slice` dots; returns the dots run.
    uint32_t run_to_frame_end(uint32_t slice = 456) {
        ppu->frame_ready = 0;
        uint32_t total = 0;
        while (!ppu->frame_ready && total < 3 * PPU_DOTS_PER_FRAME) {
            tick(slice);
            total += slice;
        }
        return total;
    }
    // Forces the dot-by-dot path: lines are drawn span-wise only while the PPU trace is closed.
    void force_dot_path() {
        if (trace == nullptr) trace = std::tmpfile();
        ctx->ppu_trace_file = trace;
        ctx->ppu_dot_by_dot = 1;  // as the runtime sets it when the trace opens
    }
    ~Machine() {
        if (trace != nullptr) std::fclose(trace);
    }

    // Tile data: `rows` holds up to 8 strings of 8 colour numbers ('0'-'3'), written at VRAM offset `offset`.
    void put_tile(uint32_t offset, const std::vector<std::string>& rows) {
        for (size_t r = 0; r < rows.size() && r < 8; ++r) {
            uint8_t lo = 0, hi = 0;
            for (int x = 0; x < 8; ++x) {
                const int c = rows[r][static_cast<size_t>(x)] - '0';
                lo = static_cast<uint8_t>(lo | ((c & 1) << (7 - x)));
                hi = static_cast<uint8_t>(hi | (((c >> 1) & 1) << (7 - x)));
            }
            vram[offset + r * 2] = lo;
            vram[offset + r * 2 + 1] = hi;
        }
    }
    // A tile filled with one colour number.
    void put_solid_tile(uint32_t offset, int color) {
        const std::string row(8, static_cast<char>('0' + color));
        put_tile(offset, std::vector<std::string>(8, row));
    }
    void put_sprite(unsigned index, uint8_t y, uint8_t x, uint8_t tile, uint8_t attributes) {
        oam[index * 4] = y;
        oam[index * 4 + 1] = x;
        oam[index * 4 + 2] = tile;
        oam[index * 4 + 3] = attributes;
    }
    uint8_t shade(unsigned x, unsigned y) const { return ppu->shade_framebuffer[y * PPU_SCREEN_WIDTH + x]; }
    // The shades of a row segment as a string of digits.
    std::string shades(unsigned x, unsigned y, unsigned count) const {
        std::string s;
        for (unsigned i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + shade(x + i, y)));
        return s;
    }

private:
    FILE* trace = nullptr;
};

inline uint64_t fnv1a(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Writes the RGB555 frame as a binary PPM so a person can look at it; true on success.
inline bool write_frame_ppm(const GBPPUState& ppu, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%u %u\n255\n", PPU_SCREEN_WIDTH, PPU_SCREEN_HEIGHT);
    std::vector<uint8_t> pixels(PPU_SCREEN_PIXELS * 3);
    for (uint32_t i = 0; i < PPU_SCREEN_PIXELS; ++i) {
        const uint32_t argb = ppu_rgb555_to_argb(ppu.color_framebuffer[i]);
        pixels[i * 3] = static_cast<uint8_t>(argb >> 16);
        pixels[i * 3 + 1] = static_cast<uint8_t>(argb >> 8);
        pixels[i * 3 + 2] = static_cast<uint8_t>(argb);
    }
    const bool ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    return std::fclose(f) == 0 && ok;
}

// Small deterministic generator for scene contents.
struct Lcg {
    uint32_t state;
    uint8_t next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    }
};

}  // namespace ppu_test
