// The game from reset, in both execution forms: every byte of work and video RAM and of the PPU's frame buffers
// that a step changes lies in a block that the step marked as written. The differential tester compares only
// marked blocks after each step, so a store path that marks nothing would hide its differences there.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/gb_core.h"
#include "guest_machine.h"
#include "ppu/ppu.h"

namespace guest_test {
namespace {

// A region's bytes as they were after the last step, and the check of the step since.
struct Watched {
    const char* name;
    const uint8_t* live;
    size_t length;
    size_t block;                  // bytes per bit of the map
    const uint64_t* map;
    std::vector<uint8_t> before;

    // The first changed block that was not marked, or -1; the copy is brought up to date.
    long unmarked_change() {
        long found = -1;
        for (size_t start = 0; start < length; start += block) {
            if (std::memcmp(&before[start], live + start, block) == 0) continue;
            const size_t bit = start / block;
            if (found < 0 && !((map[bit / 64] >> (bit % 64)) & 1)) found = static_cast<long>(start);
            std::memcpy(&before[start], live + start, block);
        }
        return found;
    }
};

TEST(WrittenBlocks, EveryChangeTheGameMakesIsMarked) {
    const uint8_t rgb = dova_rgb_framebuffer_enabled;
    dova_rgb_framebuffer_enabled = 1;  // the frame buffer the front end shows is converted at every VBlank
    for (Form form : {Form::Translated, Form::Interpreted}) {
        SCOPED_TRACE(form_name(form));
        GuestMachine m(form);
        GBContext* ctx = m.ctx();
        GBPPUState* ppu = ctx->ppu;
        ASSERT_NE(ppu, nullptr);
        auto bytes = [](const auto& buffer) { return reinterpret_cast<const uint8_t*>(&buffer); };
        std::vector<Watched> regions = {
            {"WRAM", ctx->wram, 0x8000, GB_WRITTEN_RAM_BLOCK, ctx->written.wram, {}},
            {"VRAM", ctx->vram, 0x4000, GB_WRITTEN_RAM_BLOCK, ctx->written.vram, {}},
            {"shade frame", bytes(ppu->shade_framebuffer), sizeof ppu->shade_framebuffer, PPU_SCREEN_WIDTH,
             ctx->written.screen_lines, {}},
            {"colour frame", bytes(ppu->color_framebuffer), sizeof ppu->color_framebuffer, 2 * PPU_SCREEN_WIDTH,
             ctx->written.screen_lines, {}},
            {"RGB frame", bytes(ppu->rgb_framebuffer), sizeof ppu->rgb_framebuffer, 4 * PPU_SCREEN_WIDTH,
             ctx->written.screen_lines, {}},
        };
        for (Watched& r : regions) r.before.assign(r.live, r.live + r.length);
        ctx->written = GBWrittenBlocks{};
        // Start-up, the title's set-up with the LCD off, and the title's frames.
        uint64_t frames = 0;
        for (uint64_t step = 1; step <= 250'000; ++step) {
            const uint64_t before = ctx->completed_frames;
            m.step();
            frames += ctx->completed_frames - before;
            for (Watched& r : regions) {
                const long at = r.unmarked_change();
                ASSERT_LT(at, 0) << r.name << " changed at offset " << at << " unmarked in step " << step
                                 << " (pc " << std::hex << ctx->pc << ")";
            }
            ctx->written = GBWrittenBlocks{};
        }
        EXPECT_GT(frames, 10u) << "the title's frames were drawn";
    }
    dova_rgb_framebuffer_enabled = rgb;
}

}  // namespace
}  // namespace guest_test
