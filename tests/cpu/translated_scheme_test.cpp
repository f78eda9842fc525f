// Hand-translated guest code in the form the translator emits (a switch per block, pc stores, ticks, safepoints,
// direct transitions as guaranteed tail calls), run through gb_dispatch on the real core: it must leave the machine
// exactly as the interpreter does, and its direct transitions must not grow the native stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/gb_core.h"
#include "cpu/cpu_primitives.h"
#include "dispatch/dispatch.h"
#include "dispatch/fast_paths.h"
#include "interp/fallback.h"

// The translation's guaranteed tail transfer; other compilers make these returns ordinary sibling calls.
#if defined(__clang__)
#define TAIL_TRANSFER [[clang::musttail]]
#else
#define TAIL_TRANSFER
#endif

namespace {

// Guest code in bank 0:
//   0150  FA 00 C0   ld a,(C000)
//   0153  3C         inc a
//   0154  EA 00 C0   ld (C000),a
//   0157  C3 00 02   jp 0200
//   0200  21 01 C0   ld hl,C001
//   0203  34         inc (hl)
//   0204  CB 46      bit 0,(hl)
//   0206  C2 50 01   jp nz,0150
//   0209  C5         push bc
//   020A  C1         pop bc
//   020B  C3 50 01   jp 0150
const std::vector<uint8_t> kCode0150 = {0xFA, 0x00, 0xC0, 0x3C, 0xEA, 0x00, 0xC0, 0xC3, 0x00, 0x02};
const std::vector<uint8_t> kCode0200 = {0x21, 0x01, 0xC0, 0x34, 0xCB, 0x46, 0xC2, 0x50,
                                        0x01, 0xC5, 0xC1, 0xC3, 0x50, 0x01};

bool g_translation_enabled = false;
uintptr_t g_stack_low = UINTPTR_MAX, g_stack_high = 0;
uint64_t g_block_entries = 0;

void note_stack() {
    volatile char marker = 0;
    auto here = reinterpret_cast<uintptr_t>(&marker);
    if (here < g_stack_low) g_stack_low = here;
    if (here > g_stack_high) g_stack_high = here;
    ++g_block_entries;
}

inline bool safepoint(GBContext* ctx) { return ctx->stopped || ctx->single_step; }

void func_0150(GBContext* ctx);
void func_0200(GBContext* ctx);

void body_0200(GBContext* ctx) {
    note_stack();
    switch (ctx->pc) {
        default:
        case 0x0200:  // ld hl,C001
            gb_set_hl(ctx, 0xC001);
            ctx->pc = 0x0203;
            gb_tick(ctx, 12);
            if (safepoint(ctx)) return;
            [[fallthrough]];
        case 0x0203: {  // inc (hl)
            uint8_t value = dova_timed_bus_read8(ctx, gb_get_hl(ctx), 7);
            gb_write8(ctx, gb_get_hl(ctx), gb_inc8(ctx, value));
            gb_tick(ctx, 4);
            ctx->pc = 0x0204;
            if (safepoint(ctx)) return;
            [[fallthrough]];
        }
        case 0x0204:  // bit 0,(hl)
            gb_bit(ctx, 0, dova_timed_bus_read8(ctx, gb_get_hl(ctx), 11));
            ctx->pc = 0x0206;
            if (safepoint(ctx)) return;
            [[fallthrough]];
        case 0x0206:  // jp nz,0150
            if (!ctx->f_z) {
                dova_timed_jump(ctx, 0x0150, 16);
                if (safepoint(ctx)) return;
                TAIL_TRANSFER return func_0150(ctx);
            }
            dova_timed_jump(ctx, 0x0209, 12);
            if (safepoint(ctx)) return;
            [[fallthrough]];
        case 0x0209:  // push bc
            dova_timed_push16(ctx, gb_get_bc(ctx));
            ctx->pc = 0x020A;
            if (safepoint(ctx)) return;
            [[fallthrough]];
        case 0x020A:  // pop bc
            gb_set_bc(ctx, dova_timed_pop16(ctx));
            ctx->pc = 0x020B;
            if (safepoint(ctx)) return;
            [[fallthrough]];
        case 0x020B:  // jp 0150
            dova_timed_jump(ctx, 0x0150, 16);
            if (safepoint(ctx)) return;
            TAIL_TRANSFER return func_0150(ctx);
    }
}

void body_0150(GBContext* ctx) {
    note_stack();
    switch (ctx->pc) {
        default:
        case 0x0150:  // ld a,(C000)
            gb_tick(ctx, 15);
            ctx->a = zanthor_fast_read8(ctx, 0xC000);
            gb_tick(ctx, 1);
            ctx->pc = 0x0153;
            if (safepoint(ctx)) return;
            [[fallthrough]];
        case 0x0153:  // inc a
            ctx->a = gb_inc8(ctx, ctx->a);
            ctx->pc = 0x0154;
            gb_tick(ctx, 4);
            if (safepoint(ctx)) return;
            [[fallthrough]];
        case 0x0154:  // ld (C000),a
            gb_tick(ctx, 15);
            zanthor_fast_write8(ctx, 0xC000, ctx->a);
            gb_tick(ctx, 1);
            ctx->pc = 0x0157;
            if (safepoint(ctx)) return;
            [[fallthrough]];
        case 0x0157:  // jp 0200
            dova_timed_jump(ctx, 0x0200, 16);
            if (safepoint(ctx)) return;
            TAIL_TRANSFER return func_0200(ctx);
    }
}

void func_0150(GBContext* ctx) { TAIL_TRANSFER return body_0150(ctx); }
void func_0200(GBContext* ctx) { TAIL_TRANSFER return body_0200(ctx); }

bool is_instruction_start(uint16_t address) {
    switch (address) {
        case 0x0150: case 0x0153: case 0x0154: case 0x0157: case 0x0200: case 0x0203: case 0x0204: case 0x0206:
        case 0x0209: case 0x020A: case 0x020B: return true;
        default: return false;
    }
}

void dispatch_page(GBContext* ctx, uint16_t address, uint16_t bank) {
    if (g_translation_enabled && bank == 0 && is_instruction_start(address)) {
        ctx->pc = address;
        return address < 0x0200 ? func_0150(ctx) : func_0200(ctx);
    }
    dova_execute_dispatch_fallback(ctx, bank, address, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
}

}  // namespace

// The blocks above stand for the translation of the image that boot() builds, which the loader cannot recognise
// by a digest made at build time: boot() marks each loaded image as the translated one.
extern const GBTranslationSource zanthor_translation_source = {0, {}, nullptr, 0};

#define SCHEME_PAGE(page) \
    void zanthor_dispatch_##page(GBContext* ctx, uint16_t address, uint16_t bank) { dispatch_page(ctx, address, bank); }
// clang-format off
SCHEME_PAGE(00) SCHEME_PAGE(01) SCHEME_PAGE(02) SCHEME_PAGE(03) SCHEME_PAGE(04) SCHEME_PAGE(05) SCHEME_PAGE(06)
SCHEME_PAGE(07) SCHEME_PAGE(08) SCHEME_PAGE(09) SCHEME_PAGE(0a) SCHEME_PAGE(0b) SCHEME_PAGE(0c) SCHEME_PAGE(0d)
SCHEME_PAGE(0e) SCHEME_PAGE(0f) SCHEME_PAGE(10) SCHEME_PAGE(11) SCHEME_PAGE(12) SCHEME_PAGE(13) SCHEME_PAGE(14)
SCHEME_PAGE(15) SCHEME_PAGE(16) SCHEME_PAGE(17) SCHEME_PAGE(18) SCHEME_PAGE(19) SCHEME_PAGE(1a) SCHEME_PAGE(1b)
SCHEME_PAGE(1c) SCHEME_PAGE(1d) SCHEME_PAGE(1e) SCHEME_PAGE(1f) SCHEME_PAGE(20) SCHEME_PAGE(21) SCHEME_PAGE(22)
SCHEME_PAGE(23) SCHEME_PAGE(24) SCHEME_PAGE(25) SCHEME_PAGE(26) SCHEME_PAGE(27) SCHEME_PAGE(28) SCHEME_PAGE(29)
SCHEME_PAGE(2a) SCHEME_PAGE(2b) SCHEME_PAGE(2c) SCHEME_PAGE(2d) SCHEME_PAGE(2e) SCHEME_PAGE(2f) SCHEME_PAGE(30)
SCHEME_PAGE(31) SCHEME_PAGE(32) SCHEME_PAGE(33) SCHEME_PAGE(34) SCHEME_PAGE(35) SCHEME_PAGE(36) SCHEME_PAGE(37)
SCHEME_PAGE(38) SCHEME_PAGE(39) SCHEME_PAGE(3a) SCHEME_PAGE(3b) SCHEME_PAGE(3c) SCHEME_PAGE(3d) SCHEME_PAGE(3e)
SCHEME_PAGE(3f) SCHEME_PAGE(40) SCHEME_PAGE(41) SCHEME_PAGE(42) SCHEME_PAGE(43) SCHEME_PAGE(44) SCHEME_PAGE(45)
SCHEME_PAGE(46) SCHEME_PAGE(47) SCHEME_PAGE(48) SCHEME_PAGE(49) SCHEME_PAGE(4a) SCHEME_PAGE(4b) SCHEME_PAGE(4c)
SCHEME_PAGE(4d) SCHEME_PAGE(4e) SCHEME_PAGE(4f) SCHEME_PAGE(50) SCHEME_PAGE(51) SCHEME_PAGE(52) SCHEME_PAGE(53)
SCHEME_PAGE(54) SCHEME_PAGE(55) SCHEME_PAGE(56) SCHEME_PAGE(57) SCHEME_PAGE(58) SCHEME_PAGE(59) SCHEME_PAGE(5a)
SCHEME_PAGE(5b) SCHEME_PAGE(5c) SCHEME_PAGE(5d) SCHEME_PAGE(5e) SCHEME_PAGE(5f) SCHEME_PAGE(60) SCHEME_PAGE(61)
SCHEME_PAGE(62) SCHEME_PAGE(63) SCHEME_PAGE(64) SCHEME_PAGE(65) SCHEME_PAGE(66) SCHEME_PAGE(67) SCHEME_PAGE(68)
SCHEME_PAGE(69) SCHEME_PAGE(6a) SCHEME_PAGE(6b) SCHEME_PAGE(6c) SCHEME_PAGE(6d) SCHEME_PAGE(6e) SCHEME_PAGE(6f)
SCHEME_PAGE(70) SCHEME_PAGE(71) SCHEME_PAGE(72) SCHEME_PAGE(73) SCHEME_PAGE(74) SCHEME_PAGE(75) SCHEME_PAGE(76)
SCHEME_PAGE(77) SCHEME_PAGE(78) SCHEME_PAGE(79) SCHEME_PAGE(7a) SCHEME_PAGE(7b) SCHEME_PAGE(7c) SCHEME_PAGE(7d)
SCHEME_PAGE(7e) SCHEME_PAGE(7f) SCHEME_PAGE(ff)
// clang-format on

namespace {

class TranslatedSchemeTest : public ::testing::Test {
  protected:
    void TearDown() override { g_translation_enabled = false; }

    GBContext* boot() {
        std::vector<uint8_t> rom(0x8000, 0x00);
        rom[0x0100] = 0xC3;  // jp 0150
        rom[0x0101] = 0x50;
        rom[0x0102] = 0x01;
        std::copy(kCode0150.begin(), kCode0150.end(), rom.begin() + 0x0150);
        std::copy(kCode0200.begin(), kCode0200.end(), rom.begin() + 0x0200);
        GBConfig config = *zanthor_default_config();
        config.audio_enabled = 0;
        GBContext* ctx = gb_context_create(&config);
        gb_context_load_rom(ctx, rom.data(), rom.size());
        ctx->translation_applies = 1;
        gb_context_reset(ctx, true);
        return ctx;
    }
};

void expect_same_machine(const GBContext* t, const GBContext* i, int frame) {
    EXPECT_EQ(t->pc, i->pc) << "frame " << frame;
    EXPECT_EQ(t->sp, i->sp) << "frame " << frame;
    EXPECT_EQ(t->a, i->a) << "frame " << frame;
    EXPECT_EQ(gb_get_bc(t), gb_get_bc(i)) << "frame " << frame;
    EXPECT_EQ(gb_get_hl(t), gb_get_hl(i)) << "frame " << frame;
    EXPECT_EQ(t->f_z, i->f_z) << "frame " << frame;
    EXPECT_EQ(t->f_n, i->f_n) << "frame " << frame;
    EXPECT_EQ(t->f_h, i->f_h) << "frame " << frame;
    EXPECT_EQ(t->f_c, i->f_c) << "frame " << frame;
    EXPECT_EQ(t->total_cycles, i->total_cycles) << "frame " << frame;
    EXPECT_EQ(t->div_counter, i->div_counter) << "frame " << frame;
    EXPECT_EQ(t->wram[0], i->wram[0]) << "frame " << frame;
    EXPECT_EQ(t->wram[1], i->wram[1]) << "frame " << frame;
    EXPECT_EQ(t->hram[0x7D], i->hram[0x7D]) << "frame " << frame;  // FFFD, written by PUSH BC
}

TEST_F(TranslatedSchemeTest, TranslatedCodeChangesTheMachineExactlyAsTheInterpreter) {
    GBContext* translated = boot();
    GBContext* interpreted = boot();
    for (int frame = 0; frame < 20; ++frame) {
        g_translation_enabled = true;
        gb_reset_frame(translated);
        translated->stopped = 0;
        gb_run_cycles(translated, 0);
        g_translation_enabled = false;
        gb_reset_frame(interpreted);
        interpreted->stopped = 0;
        gb_run_cycles(interpreted, 0);
        expect_same_machine(translated, interpreted, frame);
    }
    EXPECT_GT(translated->wram[0], 0);
    EXPECT_GT(g_block_entries, 1000u);
    // Only the jump at 0100 (and the entries of each frame) went to the interpreter on the translated side.
    EXPECT_LT(translated->interpreter_instructions * 100, interpreted->interpreter_instructions);
    gb_context_destroy(translated);
    gb_context_destroy(interpreted);
}

TEST_F(TranslatedSchemeTest, DirectTransitionsDoNotGrowTheNativeStack) {
    GBContext* ctx = boot();
    g_translation_enabled = true;
    g_stack_low = UINTPTR_MAX;
    g_stack_high = 0;
    g_block_entries = 0;
    // One frame: hundreds of direct transitions between the two blocks inside one dispatch.
    gb_reset_frame(ctx);
    ctx->stopped = 0;
    gb_run_cycles(ctx, 0);
    EXPECT_GT(g_block_entries, 500u);
    EXPECT_LT(g_stack_high - g_stack_low, 512u);
    gb_context_destroy(ctx);
}

TEST_F(TranslatedSchemeTest, SingleStepRunsOneTranslatedInstruction) {
    GBContext* ctx = boot();
    g_translation_enabled = true;
    gb_debug_step(ctx, false);  // jp 0150, interpreted (no translation at 0100)
    ASSERT_EQ(ctx->pc, 0x0150);
    EXPECT_EQ(gb_debug_step(ctx, false), 16u);  // ld a,(C000)
    EXPECT_EQ(ctx->pc, 0x0153);
    EXPECT_EQ(gb_debug_step(ctx, false), 4u);  // inc a
    EXPECT_EQ(ctx->pc, 0x0154);
    EXPECT_EQ(ctx->a, 1);
    gb_context_destroy(ctx);
}

}  // namespace
