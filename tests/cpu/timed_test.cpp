// Cycle splits of the timed primitives: where each bus access and each OAM corruption check falls inside the
// instruction, and when pc changes.
#include <gtest/gtest.h>

#include <functional>

#include "cpu/cpu_primitives.h"
#include "dispatch/fast_paths.h"
#include "fake_core.h"
#include "io_registers.h"

namespace {

// Holds the context the primitives run on. Tests that loop over rows either replace it for each
// row or set the registers a row depends on again.
class TimedTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = fake_context_create(); }
    void TearDown() override { fake_context_destroy(ctx); }
    GBContext* ctx = nullptr;
};

// One primitive with its starting state, the exact order of ticks and accesses it must produce,
// and the registers it must leave.
struct SplitCase {
    const char* name;
    // May be nullptr where the fake context's starting state is enough, as for the jumps.
    std::function<void(GBContext*)> setup;
    std::function<void(GBContext*)> run;
    // Same notation as fake_render gives: t with a cycle count, or/ow for OAM checks, r/w for
    // accesses without the bus check and R/W for those with it. An empty string means no event at
    // all.
    const char* events;
    // Sum of the row's t values, for example 4+4+3+1+3+1 = 16 for PUSH. A tick of 0 appears in the
    // events but adds nothing here.
    uint32_t cycles;
    std::function<void(GBContext*)> check;  // may be empty
};

TEST_F(TimedTest, EveryPrimitiveSpendsItsCyclesInItsSplit) {
    const SplitCase cases[] = {
        {"INC BC checks the old value between its two cycles",
         [](GBContext* c) { gb_set_bc(c, 0xFE10); },
         [](GBContext* c) { dova_timed_inc16(c, reinterpret_cast<uint16_t*>(&c->c)); }, "t4 ow(FE10) t4", 8,
         [](GBContext* c) { EXPECT_EQ(gb_get_bc(c), 0xFE11); }},
        {"DEC SP wraps", [](GBContext* c) { c->sp = 0x0000; }, [](GBContext* c) { dova_timed_dec16(c, &c->sp); },
         "t4 ow(0000) t4", 8, [](GBContext* c) { EXPECT_EQ(c->sp, 0xFFFF); }},
        {"INC HL through the pair's word", [](GBContext* c) { gb_set_hl(c, 0x12FF); },
         [](GBContext* c) { dova_timed_inc16(c, reinterpret_cast<uint16_t*>(&c->l)); }, "t4 ow(12FF) t4", 8,
         [](GBContext* c) { EXPECT_EQ(gb_get_hl(c), 0x1300); }},
        {"LD A,(HL+) reads in its last cycle without the bus check",
         [](GBContext* c) { gb_set_hl(c, 0xFE00); fake_poke(c, 0xFE00, {0x5A}); },
         [](GBContext* c) { c->a = dova_timed_hl_read_auto(c, +1); }, "t4 or(FE00) t3 r(FE00) t1", 8,
         [](GBContext* c) { EXPECT_EQ(gb_get_hl(c), 0xFE01); EXPECT_EQ(c->a, 0x5A); }},
        {"LD (HL-),A wraps HL", [](GBContext* c) { gb_set_hl(c, 0x0000); c->a = 0x77; },
         [](GBContext* c) { dova_timed_hl_write_auto(c, c->a, -1); }, "t4 ow(0000) t3 w(0000)=77 t1", 8,
         [](GBContext* c) { EXPECT_EQ(gb_get_hl(c), 0xFFFF); }},
        {"ADD SP,e reads its operand in the second machine cycle",
         [](GBContext* c) { c->sp = 0x0000; fake_poke(c, 0xC001, {0xFF}); },
         [](GBContext* c) { dova_timed_add_sp(c, 0xC001); }, "t7 R(C001) t9", 16,
         [](GBContext* c) {
             // The operand FF is signed, so 0000 - 1 wraps to FFFF.
             EXPECT_EQ(c->sp, 0xFFFF);
             // The flags come from the unsigned low-byte sum: 00 + FF = FF carries out of neither
             // bit 3 nor bit 7. A sum of 0 shows that the four flags are clear.
             EXPECT_EQ(c->f_z + c->f_n + c->f_h + c->f_c, 0);
         }},
        {"ADD SP,e carries from the low byte", [](GBContext* c) { c->sp = 0x00FF; fake_poke(c, 0xC001, {0x01}); },
         [](GBContext* c) { dova_timed_add_sp(c, 0xC001); }, "t7 R(C001) t9", 16,
         [](GBContext* c) {
             EXPECT_EQ(c->sp, 0x0100);
             // F + 1 carries out of bit 3 and FF + 01 out of bit 7, so both H and C are set,
             // although the 16-bit result 0100 does not overflow.
             EXPECT_EQ(c->f_h, 1);
             EXPECT_EQ(c->f_c, 1);
             // Z is cleared whatever the result, here even with a low byte of 00.
             EXPECT_EQ(c->f_z, 0);
         }},
        {"LD HL,SP+e leaves SP", [](GBContext* c) { c->sp = 0xFFF8; fake_poke(c, 0xC001, {0x08}); },
         [](GBContext* c) { dova_timed_ld_hl_sp_n(c, 0xC001); }, "t7 R(C001) t5", 12,
         [](GBContext* c) {
             // FFF8 + 8 wraps to 0000. In the low byte 8 + 8 sets H and F8 + 08 sets C, the same
             // rule as for ADD SP,e.
             EXPECT_EQ(gb_get_hl(c), 0x0000);
             EXPECT_EQ(c->sp, 0xFFF8);
             EXPECT_EQ(c->f_h, 1);
             EXPECT_EQ(c->f_c, 1);
         }},
        {"PUSH checks SP three times and writes high then low", [](GBContext* c) { c->sp = 0xFE10; },
         [](GBContext* c) { dova_timed_push16(c, 0x1234); },
         "t4 ow(FE10) t4 ow(FE0F) t3 w(FE0F)=12 t1 ow(FE0E) t3 w(FE0E)=34 t1", 16,
         [](GBContext* c) { EXPECT_EQ(c->sp, 0xFE0E); }},
        {"POP reads low then high", [](GBContext* c) { c->sp = 0xFFFE; fake_poke(c, 0xFFFE, {0xCD}); fake_poke(c, 0xFFFF, {0xAB}); },
         [](GBContext* c) { EXPECT_EQ(dova_timed_pop16(c), 0xABCD); }, "t4 or(FFFE) t3 r(FFFE) t1 or(FFFF) t3 r(FFFF) t1",
         12, [](GBContext* c) { EXPECT_EQ(c->sp, 0x0000); }},
        {"JP nn", nullptr, [](GBContext* c) { dova_timed_jump(c, 0x4321, 16); }, "t15 t1", 16,
         [](GBContext* c) { EXPECT_EQ(c->pc, 0x4321); }},
        {"a jump of 0 cycles only sets pc", nullptr, [](GBContext* c) { dova_timed_jump(c, 0x4321, 0); }, "", 0,
         [](GBContext* c) { EXPECT_EQ(c->pc, 0x4321); }},
        {"CALL writes in its fifth and sixth machine cycles", [](GBContext* c) { c->sp = 0xD000; },
         [](GBContext* c) { dova_timed_call(c, 0x2000, 0x0153); },
         "t12 ow(D000) t4 ow(CFFF) t3 w(CFFF)=01 t1 ow(CFFE) t3 w(CFFE)=53 t1", 24,
         [](GBContext* c) { EXPECT_EQ(c->pc, 0x2000); }},
        {"CALL after a timed immediate makes a tick of 0 first", [](GBContext* c) { c->sp = 0xD000; },
         [](GBContext* c) { dova_timed_call_after_imm16(c, 0x2000, 0x0153); },
         "t0 ow(D000) t4 ow(CFFF) t3 w(CFFF)=01 t1 ow(CFFE) t3 w(CFFE)=53 t1", 12, nullptr},
        {"RST", [](GBContext* c) { c->sp = 0xD000; }, [](GBContext* c) { dova_timed_rst(c, 0x38, 0x1235); },
         "t4 ow(D000) t4 ow(CFFF) t3 w(CFFF)=12 t1 ow(CFFE) t3 w(CFFE)=35 t1", 16,
         [](GBContext* c) { EXPECT_EQ(c->pc, 0x0038); }},
        {"RET", [](GBContext* c) { c->sp = 0xCFFE; fake_poke(c, 0xCFFE, {0x34, 0x12}); },
         [](GBContext* c) { dova_timed_ret(c); }, "t4 or(CFFE) t3 r(CFFE) t1 or(CFFF) t3 r(CFFF) t1 t4", 16,
         [](GBContext* c) { EXPECT_EQ(c->pc, 0x1234); EXPECT_EQ(c->sp, 0xD000); }},
        {"RET cc taken", [](GBContext* c) { c->sp = 0xCFFE; fake_poke(c, 0xCFFE, {0x34, 0x12}); },
         [](GBContext* c) { dova_timed_ret_cc(c); }, "t8 or(CFFE) t3 r(CFFE) t1 or(CFFF) t3 r(CFFF) t1 t4", 20,
         [](GBContext* c) { EXPECT_EQ(c->pc, 0x1234); }},
        {"RETI enables interrupts at once", [](GBContext* c) { c->sp = 0xCFFE; c->ime_pending = 1; },
         [](GBContext* c) { dova_timed_reti(c); }, "t4 or(CFFE) t3 r(CFFE) t1 or(CFFF) t3 r(CFFF) t1 t4", 16,
         [](GBContext* c) {
             EXPECT_EQ(c->ime, 1);
             // The row starts with a delayed enable outstanding. RETI sets ime itself, so the
             // delayed one must be dropped as well.
             EXPECT_EQ(c->ime_pending, 0);
             // No interrupt is pending in this row, so enabling them gives no reason to yield. The
             // next row sets the same bit in IF and IE and does expect the stop.
             EXPECT_EQ(c->stopped, 0);
         }},
        {"RETI with an enabled interrupt pending yields",
         [](GBContext* c) { c->sp = 0xCFFE; c->io[GB_IO_IF] = 0x04; c->io[GB_IO_IE] = 0x04; },
         [](GBContext* c) { dova_timed_reti(c); }, "t4 or(CFFE) t3 r(CFFE) t1 or(CFFF) t3 r(CFFF) t1 t4", 16,
         [](GBContext* c) { EXPECT_EQ(c->ime, 1); EXPECT_EQ(c->stopped, 1); }},
        {"the fast-path timed read", [](GBContext* c) { fake_poke(c, 0xFF05, {0x42}); },
         [](GBContext* c) { EXPECT_EQ(dova_timed_bus_read8(c, 0xFF05, 11), 0x42); }, "t11 R(FF05) t1", 12, nullptr},
    };
    for (const SplitCase& tc : cases) {
        fake_context_destroy(ctx);
        // A new context per row, because rows set just the registers they care about and count on
        // the rest being at their starting values.
        ctx = fake_context_create();
        if (tc.setup) tc.setup(ctx);
        // Must follow the setup and come before the run, so that the events and the cycle total
        // belong to the primitive alone.
        g_fake.clear_log();
        tc.run(ctx);
        // The full log is compared without any filtering: the primitives are called directly, so
        // there is no opcode fetch to remove.
        EXPECT_EQ(fake_render(g_fake.events), tc.events) << tc.name;
        EXPECT_EQ(g_fake.ticked(), tc.cycles) << tc.name;
        if (tc.check) tc.check(ctx);
    }
}

// The transfer primitives set pc before their final 1-cycle tick, so a yield that tick requests resumes at the
// target.
TEST_F(TimedTest, TransfersSetPcBeforeTheirLastCycle) {
    struct Case {
        const char* name;
        std::function<void(GBContext*)> run;
        // Must differ from the 0100 that pc starts at, or the check for a change made too early
        // could not tell the two apart.
        uint16_t target;
    };
    const Case cases[] = {
        {"jump", [](GBContext* c) { dova_timed_jump(c, 0x4000, 12); }, 0x4000},
        {"call", [](GBContext* c) { dova_timed_call(c, 0x4000, 0x0100); }, 0x4000},
        {"rst", [](GBContext* c) { dova_timed_rst(c, 0x08, 0x0100); }, 0x0008},
        {"ret_cc", [](GBContext* c) { fake_poke(c, 0xCFF0, {0x00, 0x40}); dova_timed_ret_cc(c); }, 0x4000},
    };
    for (const Case& tc : cases) {
        // The rows share one context, and the one before has moved both sp and pc. The ret_cc row
        // also needs sp at CFF0, where it pokes its return address.
        ctx->sp = 0xCFF0;
        ctx->pc = 0x0100;
        g_fake.clear_log();
        tc.run(ctx);
        // These point into the event log, which stays valid because nothing is run between the
        // scans and the checks.
        const FakeEvent* last_one = nullptr;
        const FakeEvent* before = nullptr;
        for (const FakeEvent& e : g_fake.events) {
            if (e.kind != FakeEvent::Tick) continue;
            // A tick keeps its length in address, so this ends on the latest 1-cycle tick. In RET
            // cc that is the one after the high byte is read, with a 4-cycle tick still to follow.
            if (e.address == 1) last_one = &e;
        }
        ASSERT_NE(last_one, nullptr) << tc.name;
        EXPECT_EQ(last_one->pc, tc.target) << tc.name;
        // Finds the tick just before it. Comparing cycles leaves out RET cc's closing 4-cycle
        // tick, which comes later and rightly has the new pc.
        for (const FakeEvent& e : g_fake.events)
            if (e.kind == FakeEvent::Tick && &e != last_one && e.cycle < last_one->cycle) before = &e;
        if (before) {
            // For a jump of 12 cycles this is the 11-cycle tick, which must still see pc 0100.
            EXPECT_NE(before->pc, tc.target) << tc.name << ": pc changed too early";
        }
    }
}

// A stack write says whether a byte went to 0000-7FFF, where the cartridge's bank registers are: the translated
// code then returns to the dispatch loop, which finds the bank now mapped.
TEST_F(TimedTest, StackWritesSayWhenTheyReachTheCartridge) {
    struct Case {
        uint16_t sp;  // before the push: the bytes go to sp - 1 and sp - 2
        // True if either of the two bytes lands below 8000h. The rows around 8001h and 0001h have
        // one byte on each side of a border, so testing a single byte would miss one of them.
        bool cartridge;
    };
    const Case cases[] = {
        {0xD000, false}, {0x2002, true}, {0x3001, true}, {0x8001, true},  // 8000h and 7FFFh
        {0x8002, false}, {0x0001, true},                                   // 0000h and FFFFh
        {0x0000, false},                                                   // FFFFh and FFFEh
    };
    for (const Case& c : cases) {
        // PUSH, CALL and RST write the stack alike, so the answer and the final sp must be the
        // same for the three.
        for (int form = 0; form < 3; ++form) {
            SCOPED_TRACE(testing::Message() << "sp " << std::hex << c.sp << ", form " << form);
            // Set again for each form, since the one before has lowered sp by 2.
            ctx->sp = c.sp;
            const bool reached = form == 0   ? dova_timed_push16(ctx, 0x1234)
                                 : form == 1 ? dova_timed_call(ctx, 0x4000, 0x0153)
                                             : dova_timed_rst(ctx, 0x08, 0x0153);
            EXPECT_EQ(reached, c.cartridge);
            // The cast is needed because c.sp - 2 is computed as int: for sp 0001 it is -1, which
            // has to become FFFF.
            EXPECT_EQ(ctx->sp, static_cast<uint16_t>(c.sp - 2));
        }
    }
}

TEST_F(TimedTest, PackedFlagsAndPopAf) {
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = 7;  // any nonzero byte counts as set
    ctx->f_c = 0;
    gb_pack_flags(ctx);
    // Z is bit 7, N bit 6, H bit 5 and C bit 4, so Z and H give 80 + 20 = A0. The 7 in f_h must
    // come out as a single bit and not spill into its neighbours.
    EXPECT_EQ(ctx->f, 0xA0);
    gb_set_af(ctx, 0x12FF);
    EXPECT_EQ(ctx->a, 0x12);
    // The low four bits of F do not exist, so FF is stored as F0.
    EXPECT_EQ(ctx->f, 0xF0);
    // Unpacking rewrites the flag bytes as 0 or 1: had f_h kept its 7, the sum would be 10.
    EXPECT_EQ(ctx->f_z + ctx->f_n + ctx->f_h + ctx->f_c, 4);
}

}  // namespace
