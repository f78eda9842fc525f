// The dispatch loop over the recording core with a test translation: where each pc goes (stubs, page
// dispatchers, fallback reasons), the yields and single_step, the instruction count and the trace lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "dispatch/dispatch.h"
#include "fake_core.h"
#include "interp/fallback.h"
#include "io_registers.h"

namespace {

struct PageCall {
    int page;
    uint16_t address;
    uint16_t bank;
};

std::vector<PageCall> g_page_calls;
std::function<void(GBContext*, uint16_t, uint16_t)> g_page_hook;

void page_called(int page, GBContext* ctx, uint16_t address, uint16_t bank) {
    g_page_calls.push_back({page, address, bank});
    if (g_page_hook) {
        g_page_hook(ctx, address, bank);
    } else {
        dova_execute_dispatch_fallback(ctx, bank, address, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
    }
}

}  // namespace

#define TEST_PAGE(page)                                                         \
    void zanthor_dispatch_##page(GBContext* ctx, uint16_t address, uint16_t bank) { \
        page_called(0x##page, ctx, address, bank);                              \
    }
// clang-format off
TEST_PAGE(00) TEST_PAGE(01) TEST_PAGE(02) TEST_PAGE(03) TEST_PAGE(04) TEST_PAGE(05) TEST_PAGE(06) TEST_PAGE(07)
TEST_PAGE(08) TEST_PAGE(09) TEST_PAGE(0a) TEST_PAGE(0b) TEST_PAGE(0c) TEST_PAGE(0d) TEST_PAGE(0e) TEST_PAGE(0f)
TEST_PAGE(10) TEST_PAGE(11) TEST_PAGE(12) TEST_PAGE(13) TEST_PAGE(14) TEST_PAGE(15) TEST_PAGE(16) TEST_PAGE(17)
TEST_PAGE(18) TEST_PAGE(19) TEST_PAGE(1a) TEST_PAGE(1b) TEST_PAGE(1c) TEST_PAGE(1d) TEST_PAGE(1e) TEST_PAGE(1f)
TEST_PAGE(20) TEST_PAGE(21) TEST_PAGE(22) TEST_PAGE(23) TEST_PAGE(24) TEST_PAGE(25) TEST_PAGE(26) TEST_PAGE(27)
TEST_PAGE(28) TEST_PAGE(29) TEST_PAGE(2a) TEST_PAGE(2b) TEST_PAGE(2c) TEST_PAGE(2d) TEST_PAGE(2e) TEST_PAGE(2f)
TEST_PAGE(30) TEST_PAGE(31) TEST_PAGE(32) TEST_PAGE(33) TEST_PAGE(34) TEST_PAGE(35) TEST_PAGE(36) TEST_PAGE(37)
TEST_PAGE(38) TEST_PAGE(39) TEST_PAGE(3a) TEST_PAGE(3b) TEST_PAGE(3c) TEST_PAGE(3d) TEST_PAGE(3e) TEST_PAGE(3f)
TEST_PAGE(40) TEST_PAGE(41) TEST_PAGE(42) TEST_PAGE(43) TEST_PAGE(44) TEST_PAGE(45) TEST_PAGE(46) TEST_PAGE(47)
TEST_PAGE(48) TEST_PAGE(49) TEST_PAGE(4a) TEST_PAGE(4b) TEST_PAGE(4c) TEST_PAGE(4d) TEST_PAGE(4e) TEST_PAGE(4f)
TEST_PAGE(50) TEST_PAGE(51) TEST_PAGE(52) TEST_PAGE(53) TEST_PAGE(54) TEST_PAGE(55) TEST_PAGE(56) TEST_PAGE(57)
TEST_PAGE(58) TEST_PAGE(59) TEST_PAGE(5a) TEST_PAGE(5b) TEST_PAGE(5c) TEST_PAGE(5d) TEST_PAGE(5e) TEST_PAGE(5f)
TEST_PAGE(60) TEST_PAGE(61) TEST_PAGE(62) TEST_PAGE(63) TEST_PAGE(64) TEST_PAGE(65) TEST_PAGE(66) TEST_PAGE(67)
TEST_PAGE(68) TEST_PAGE(69) TEST_PAGE(6a) TEST_PAGE(6b) TEST_PAGE(6c) TEST_PAGE(6d) TEST_PAGE(6e) TEST_PAGE(6f)
TEST_PAGE(70) TEST_PAGE(71) TEST_PAGE(72) TEST_PAGE(73) TEST_PAGE(74) TEST_PAGE(75) TEST_PAGE(76) TEST_PAGE(77)
TEST_PAGE(78) TEST_PAGE(79) TEST_PAGE(7a) TEST_PAGE(7b) TEST_PAGE(7c) TEST_PAGE(7d) TEST_PAGE(7e) TEST_PAGE(7f)
TEST_PAGE(ff)
// clang-format on

namespace {

class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = fake_context_create();
        g_page_calls.clear();
        g_page_hook = nullptr;
        dova_dispatch_fallback_tracking_enabled = 1;
    }
    void TearDown() override {
        fake_context_destroy(ctx);
        g_page_hook = nullptr;
        dova_dispatch_fallback_tracking_enabled = 0;
        dova_trace_enabled = 0;
    }
    void fresh() {
        fake_context_destroy(ctx);
        ctx = fake_context_create();
        g_page_calls.clear();
    }
    GBContext* ctx = nullptr;
};

struct RouteCase {
    const char* name;
    uint16_t pc;
    uint8_t opcode;  // at pc
    std::function<void(GBContext*)> setup;
    int page;         // the page dispatcher called, -1 none
    uint16_t bank;    // the bank it (or the fallback) received
    uint32_t reason;  // the fallback site's reason, 0 none
};

TEST_F(DispatchTest, RoutesEachPcToItsDispatcherStubOrFallback) {
    const RouteCase cases[] = {
        {"bank 0 page", 0x0150, 0x00, nullptr, 0x01, 0, 1},
        {"switchable bank page gets the mapped bank", 0x4000, 0x00, [](GBContext* c) { c->rom_bank = 5; }, 0x40, 5, 1},
        {"the last ROM page", 0x7FFF, 0x00, nullptr, 0x7F, 1, 1},
        {"VRAM has no table", 0x9000, 0xFF, nullptr, -1, 0, 3},
        {"WRAM during OAM DMA: the stub declines", 0xC123, 0x00, [](GBContext* c) { c->dma.active = 1; }, -1, 0, 3},
        {"WRAM code the stub takes never falls back", 0xC123, 0x00, nullptr, -1, 0, 0},
        {"echo RAM the stub declines", 0xE000, 0xFF, nullptr, -1, 0, 3},
        {"HRAM code no stub takes", 0xFFB0, 0xFF, nullptr, -1, 0, 4},
        {"the I/O page goes to page FF when the stub declines", 0xFF10, 0x3E, nullptr, 0xFF, 0, 1},
        {"the I/O page stub runs NOP", 0xFF10, 0x00, nullptr, -1, 0, 0},
        {"IE at FFFF goes to page FF", 0xFFFF, 0x00, nullptr, 0xFF, 0, 1},
        // An image the translation was not made from: no dispatcher, every address to the interpreter.
        {"untranslated image: bank 0", 0x0150, 0x00, [](GBContext* c) { c->translation_applies = 0; }, -1, 0, 1},
        {"untranslated image: switchable bank", 0x4000, 0x00,
         [](GBContext* c) { c->translation_applies = 0; c->rom_bank = 5; }, -1, 5, 1},
        {"untranslated image: the I/O page", 0xFF10, 0x3E, [](GBContext* c) { c->translation_applies = 0; }, -1, 0,
         1},
    };
    for (const RouteCase& tc : cases) {
        fresh();
        fake_poke(ctx, tc.pc, {tc.opcode});
        if (tc.setup) tc.setup(ctx);
        ctx->single_step = 1;
        gb_dispatch(ctx, tc.pc);
        if (tc.page < 0) {
            EXPECT_TRUE(g_page_calls.empty()) << tc.name;
        } else {
            ASSERT_EQ(g_page_calls.size(), 1u) << tc.name;
            EXPECT_EQ(g_page_calls[0].page, tc.page) << tc.name;
            EXPECT_EQ(g_page_calls[0].address, tc.pc) << tc.name;
            EXPECT_EQ(g_page_calls[0].bank, tc.bank) << tc.name;
        }
        if (tc.reason == 0) {
            EXPECT_EQ(ctx->fallback_site_count, 0) << tc.name;
        } else {
            ASSERT_EQ(ctx->fallback_site_count, 1) << tc.name;
            EXPECT_EQ(ctx->fallback_sites[0].reason, tc.reason) << tc.name;
            EXPECT_EQ(ctx->fallback_sites[0].bank, tc.bank) << tc.name;
            EXPECT_EQ(ctx->fallback_sites[0].address, tc.pc) << tc.name;
        }
    }
}

TEST_F(DispatchTest, OamDmaRoutineInHramIsTakenByTheStubsFirst) {
    fake_poke(ctx, 0xFF80, {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});
    ctx->sp = 0xCFF0;
    fake_poke(ctx, 0xCFF0, {0x00, 0x02});
    ctx->single_step = 1;
    gb_dispatch(ctx, 0xFF80);  // LD A,C0 through the RAM stub
    EXPECT_EQ(ctx->pc, 0xFF82);
    gb_dispatch(ctx, ctx->pc);  // the whole wait through the HRAM stub, then its RET
    EXPECT_EQ(ctx->pc, 0x0200);
    EXPECT_EQ(fake_peek(ctx, 0xFF46), 0xC0);
    EXPECT_TRUE(g_page_calls.empty());
    EXPECT_EQ(ctx->fallback_site_count, 0);
}

// While OAM DMA holds the cartridge bus the CPU does not fetch the ROM's bytes: ROM code goes to the interpreter,
// which fetches through the bus, and counts as no fallback. A transfer that leaves the bus free changes nothing.
TEST_F(DispatchTest, RomCodeGoesToTheInterpreterWhileOamDmaHoldsTheCartridgeBus) {
    struct Case {
        const char* name;
        uint8_t page;
        bool translated;
    };
    for (const Case& c : {Case{"from work RAM", 0xC0, false}, Case{"from ROM", 0x10, false},
                          Case{"from video RAM", 0x80, true}}) {
        fresh();
        fake_poke(ctx, 0x0150, {0x04});  // INC B
        ctx->dma.active = 1;
        ctx->dma.active_source_high = c.page;
        ctx->single_step = 1;
        gb_dispatch(ctx, 0x0150);
        EXPECT_EQ(g_page_calls.size(), c.translated ? 1u : 0u) << c.name;
        if (!c.translated) {
            EXPECT_EQ(ctx->b, 1) << c.name;
            EXPECT_EQ(ctx->pc, 0x0151) << c.name;
            EXPECT_EQ(ctx->fallback_site_count, 0) << c.name;
        }
    }
}

TEST_F(DispatchTest, ReturnsAtOnceWhenTheCpuCannotRun) {
    const std::function<void(GBContext*)> states[] = {
        [](GBContext* c) { c->stopped = 1; },
        [](GBContext* c) { c->halted = 1; },
        [](GBContext* c) { c->halt_bug = 1; },
    };
    for (const auto& set_state : states) {
        fresh();
        set_state(ctx);
        uint64_t count = dova_instruction_count;
        gb_dispatch(ctx, 0x0150);
        EXPECT_TRUE(g_page_calls.empty());
        EXPECT_EQ(ctx->pc, 0x0150);
        EXPECT_EQ(dova_instruction_count, count);
    }
}

TEST_F(DispatchTest, RunsPassesUntilTheCodeYields) {
    // A translation that steps pc by one and yields on its third run.
    int runs = 0;
    g_page_hook = [&runs](GBContext* c, uint16_t address, uint16_t) {
        c->pc = static_cast<uint16_t>(address + 1);
        if (++runs == 3) c->stopped = 1;
    };
    uint64_t count = dova_instruction_count;
    gb_dispatch(ctx, 0x0150);
    ASSERT_EQ(g_page_calls.size(), 3u);
    EXPECT_EQ(g_page_calls[2].address, 0x0152);
    EXPECT_EQ(ctx->pc, 0x0153);
    EXPECT_EQ(dova_instruction_count, count + 3);

    // single_step: one pass, whatever the code does.
    fresh();
    runs = 0;
    ctx->single_step = 1;
    gb_dispatch(ctx, 0x0150);
    EXPECT_EQ(g_page_calls.size(), 1u);
}

TEST_F(DispatchTest, HaltInsideTranslatedCodeReturnsBeforeTheNextInstruction) {
    g_page_hook = [](GBContext* c, uint16_t address, uint16_t) {
        // The translated HALT with ime clear and an interrupt pending arms the HALT bug and returns.
        dova_execute_halt(c, static_cast<uint16_t>(address + 1), 4);
    };
    ctx->io[GB_IO_IF] = 0x04;
    ctx->io[GB_IO_IE] = 0x04;
    gb_dispatch(ctx, 0x0150);
    EXPECT_EQ(g_page_calls.size(), 1u);
    EXPECT_EQ(ctx->halt_bug, 1);
    EXPECT_EQ(ctx->pc, 0x0151);
}

TEST_F(DispatchTest, WritesTheDispatchTraceLines) {
    ctx->trace_entries_enabled = 1;
    ctx->rom_bank = 2;
    ctx->single_step = 1;
    dova_trace_enabled = 1;
    g_page_hook = [](GBContext*, uint16_t, uint16_t) {};
    ::testing::internal::CaptureStderr();
    gb_dispatch(ctx, 0x4567);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[TRACE] Dispatch 0x4567 (Bank 2)\n");
    ASSERT_EQ(g_fake.trace.size(), 1u);
    EXPECT_EQ(g_fake.trace[0].bank, 2);
    EXPECT_EQ(g_fake.trace[0].address, 0x4567);
}

TEST_F(DispatchTest, InstructionLimitEndsTheProcess) {
    g_page_hook = [](GBContext* c, uint16_t address, uint16_t) { c->pc = address; };
    EXPECT_EXIT(
        {
            dova_instruction_count = 0;
            dova_instruction_limit = 3;
            gb_dispatch(ctx, 0x0150);
        },
        ::testing::ExitedWithCode(0), "\\[LIMIT\\] Reached instruction limit 3");
}

}  // namespace
