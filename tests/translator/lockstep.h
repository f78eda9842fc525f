// A translated fixture against the interpreter: the translated run, frame by frame, must leave the machine exactly
// where the interpreter, stepping one instruction at a time, does at the same cycle: registers, timer, interrupt
// flags, RAM and the PPU.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/gb_core.h"
#include "gb_types.h"
#include "ppu/ppu.h"

namespace lockstep {

inline std::vector<uint8_t> read_image(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline GBContext* start(const std::vector<uint8_t>& image, uint32_t model) {
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    config.model = model;
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) return nullptr;
    gb_context_load_rom(ctx, image.data(), image.size());
    gb_context_reset(ctx, true);
    return ctx;
}

inline void expect_same_machine(const GBContext* t, const GBContext* i, int frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    EXPECT_EQ(t->total_cycles, i->total_cycles);
    EXPECT_EQ(t->pc, i->pc);
    EXPECT_EQ(t->sp, i->sp);
    const uint8_t tr[] = {t->a, t->b, t->c, t->d, t->e, t->h, t->l, t->f_z, t->f_n, t->f_h, t->f_c, t->ime};
    const uint8_t ir[] = {i->a, i->b, i->c, i->d, i->e, i->h, i->l, i->f_z, i->f_n, i->f_h, i->f_c, i->ime};
    EXPECT_EQ(0, std::memcmp(tr, ir, sizeof tr)) << "registers";
    EXPECT_EQ(t->div_counter, i->div_counter);
    EXPECT_EQ(0, std::memcmp(t->io, i->io, 0x81)) << "I/O registers (TIMA, IF, LY, IE ...)";
    EXPECT_EQ(0, std::memcmp(t->hram, i->hram, 0x7F)) << "high RAM";
    EXPECT_EQ(0, std::memcmp(t->wram, i->wram, 0x8000)) << "work RAM";
    EXPECT_EQ(0, std::memcmp(t->vram, i->vram, 0x2000)) << "video RAM";
    EXPECT_EQ(0, std::memcmp(t->oam, i->oam, 0xA0)) << "OAM";
    EXPECT_EQ(t->ppu->line_counter, i->ppu->line_counter);
    EXPECT_EQ(t->ppu->mode, i->ppu->mode);
}

// Runs `frames` frames of the image translated and interpreted on both models, comparing after every frame;
// `check` then looks at the translated machine (how far the fixture got).
template <typename Check>
void run_against_interpreter(const char* image_path, int frames, Check check) {
    const std::vector<uint8_t> image = read_image(image_path);
    ASSERT_FALSE(image.empty());
    for (uint32_t model : {0u, 1u}) {
        SCOPED_TRACE(model == 1 ? "CGB" : "DMG");
        GBContext* translated = start(image, model);
        GBContext* interpreted = start(image, model);
        ASSERT_TRUE(translated && interpreted);
        for (int frame = 0; frame < frames; ++frame) {
            gb_reset_frame(translated);
            while (!translated->frame_done) gb_run_cycles(translated, 0xFFFFFFFFu);
            gb_sync(translated);
            while (interpreted->total_cycles < translated->total_cycles) gb_debug_step(interpreted, true);
            expect_same_machine(translated, interpreted, frame);
            if (testing::Test::HasFailure()) break;
            gb_reset_frame(interpreted);
        }
        check(translated);
        gb_context_destroy(translated);
        gb_context_destroy(interpreted);
    }
}

}  // namespace lockstep
