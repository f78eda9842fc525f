// The interpreter and the dispatch loop on the real machine core with the empty translation: HALT and its bug,
// the EI delay, interrupt wake-ups and fallback reasons, seen through small hand-assembled ROMs.
#include <gtest/gtest.h>

#include <vector>

#include "core/gb_core.h"
#include "interp/fallback.h"
#include "io_registers.h"

namespace {

class CoreRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rom.assign(0x8000, 0x00);
        // A JR -2 at every interrupt vector, so a serviced interrupt parks at its vector.
        for (uint16_t vector : {0x40, 0x48, 0x50, 0x58, 0x60}) place(vector, {0x18, 0xFE});
    }
    void TearDown() override {
        if (ctx) gb_context_destroy(ctx);
        dova_dispatch_fallback_tracking_enabled = 0;
    }
    void place(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) rom[address++] = b;
    }
    void boot(GBModel model = GB_MODEL_DMG) {
        GBConfig config = *zanthor_default_config();
        config.model = model;
        config.audio_enabled = 0;
        ctx = gb_context_create(&config);
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(gb_context_load_rom(ctx, rom.data(), rom.size()));
        gb_context_reset(ctx, true);
    }
    void run(uint32_t cycles) {
        ctx->stopped = 0;
        gb_run_cycles(ctx, cycles);
    }
    uint16_t stack_word(uint16_t address) {
        return static_cast<uint16_t>(gb_read8(ctx, address) | (gb_read8(ctx, static_cast<uint16_t>(address + 1)) << 8));
    }

    std::vector<uint8_t> rom;
    GBContext* ctx = nullptr;
};

TEST_F(CoreRunTest, HaltBugRunsTheByteAfterHaltTwice) {
    place(0x0100, {
                      0xF3,              // DI
                      0x3E, 0x04,        // LD A,04
                      0xE0, 0xFF,        // LDH (FF),A: IE = timer
                      0xE0, 0x0F,        // LDH (0F),A: IF = timer, pending
                      0xAF,              // XOR A
                      0x76,              // HALT with ime clear and an interrupt pending
                      0x3C,              // INC A, run twice
                      0x18, 0xFE,        // JR -2
                  });
    boot();
    run(400);
    EXPECT_EQ(ctx->a, 2);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(ctx->halt_bug, 0);
    EXPECT_EQ(ctx->pc, 0x010A);
}

TEST_F(CoreRunTest, HaltWithoutImeWakesOnTheTimerWithoutService) {
    place(0x0100, {
                      0xF3,              // DI
                      0xAF,              // XOR A
                      0xE0, 0x0F,        // IF = 0
                      0x3E, 0x04, 0xE0, 0xFF,  // IE = timer
                      0x3E, 0xF0, 0xE0, 0x05,  // TIMA = F0
                      0x3E, 0x05, 0xE0, 0x07,  // TAC: on, 16 cycles per count
                      0x76,              // HALT until TIMA overflows
                      0x06, 0x42,        // LD B,42
                      0x18, 0xFE,        // JR -2
                  });
    boot();
    run(200);
    EXPECT_EQ(ctx->halted, 1) << "sixteen counts of 16 cycles have not passed yet";
    run(400);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(ctx->b, 0x42);
    EXPECT_EQ(ctx->sp, 0xFFFE) << "nothing was pushed: the interrupt was not serviced";
    EXPECT_NE(ctx->io[GB_IO_IF] & 0x04, 0);
}

TEST_F(CoreRunTest, EiTakesThePendingInterruptAfterTheNextInstruction) {
    place(0x0100, {
                      0xF3,              // 0100 DI
                      0x3E, 0x04,        // 0101 LD A,04
                      0xE0, 0xFF,        // 0103 IE = timer
                      0xE0, 0x0F,        // 0105 IF = timer
                      0xFB,              // 0107 EI
                      0x00,              // 0108 NOP: runs before the interrupt
                      0x00,              // 0109 the return address
                      0x18, 0xFE,
                  });
    boot();
    run(200);
    EXPECT_EQ(ctx->pc, 0x0050);
    EXPECT_EQ(ctx->sp, 0xFFFC);
    EXPECT_EQ(stack_word(0xFFFC), 0x0109);
    EXPECT_EQ(ctx->ime, 0);
}

TEST_F(CoreRunTest, RstToAnUntranslatedVectorFallsBackThere) {
    place(0x0100, {0xFF});  // RST 38
    place(0x0038, {0x18, 0xFE});
    boot();
    dova_dispatch_fallback_tracking_enabled = 1;
    run(200);
    EXPECT_EQ(ctx->pc, 0x0038);
    ASSERT_GE(ctx->fallback_site_count, 2);
    EXPECT_EQ(ctx->fallback_sites[0].address, 0x0100);
    EXPECT_EQ(ctx->fallback_sites[1].address, 0x0038);
    EXPECT_EQ(ctx->fallback_sites[1].reason, GB_FALLBACK_ADDRESS_NOT_COMPILED);
    EXPECT_STREQ(dova_dispatch_fallback_reason_name(ctx->fallback_sites[1].reason), "address_not_compiled");
    EXPECT_EQ(stack_word(0xFFFC), 0x0101);
}

TEST_F(CoreRunTest, DebugStepRunsOneInstructionEvenThroughAStub) {
    place(0x0100, {0xC3, 0x00, 0xC0});  // JP C000
    boot();
    EXPECT_EQ(gb_debug_step(ctx, true), 16u);
    EXPECT_EQ(ctx->pc, 0xC000);
    // C000 holds 00 00 ...: the RAM stub runs one NOP per step.
    EXPECT_EQ(gb_debug_step(ctx, false), 4u);
    EXPECT_EQ(ctx->pc, 0xC001);
    EXPECT_EQ(gb_debug_step(ctx, true), 4u);
    EXPECT_EQ(ctx->pc, 0xC002);
}

TEST_F(CoreRunTest, HramCodeThatNoStubTakesFallsBackAsWritableHram) {
    // Copy RST 38 to FFB0 and jump there: no stub runs RST, so the dispatch loop falls back with reason 4.
    place(0x0100, {0x3E, 0xFF, 0xE0, 0xB0, 0xC3, 0xB0, 0xFF});
    boot();
    dova_dispatch_fallback_tracking_enabled = 1;
    run(100);
    bool found = false;
    for (uint16_t i = 0; i < ctx->fallback_site_count; ++i) {
        const GBFallbackSite& site = ctx->fallback_sites[i];
        if (site.address == 0xFFB0) {
            found = true;
            EXPECT_EQ(site.reason, GB_FALLBACK_WRITABLE_HRAM);
            EXPECT_EQ(site.bank, 0);
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
