// The execution stubs over the recording core: which stub takes which address, the splits of the RAM stub's
// instructions, and the OAM DMA wait routines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpu/cpu_primitives.h"
#include "fake_core.h"
#include "interp/stubs.h"
#include "io_registers.h"

namespace {

// Owns one fake context per test. The events the stubs cause go to the global g_fake log instead,
// so tests that compare events clear that log themselves once their setup is done.
class StubTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = fake_context_create(); }
    void TearDown() override {
        fake_context_destroy(ctx);
        // This flag is a global that outlives the context, so a test that sets it must not leave
        // it on for the tests that run after it.
        dova_test_breakpoint_enabled = 0;
    }
    // Gives a table row its own machine, so registers, memory, DMA state and the stopped flag left
    // by one row cannot affect the next. Pointers into the old context are dead after this call.
    void fresh() {
        fake_context_destroy(ctx);
        ctx = fake_context_create();
    }
    GBContext* ctx = nullptr;
};

TEST_F(StubTest, EachStubTakesOnlyItsRange) {
    struct Case {
        uint16_t pc;
        bool dma;
        bool highmem, ram;  // which stub runs a NOP there
    };
    // FF90 with DMA on is the row that matters most: code in HRAM keeps running during an OAM DMA,
    // while the same NOP in work RAM or the I/O page is declined. ROM, OAM and FFFF belong to
    // neither stub.
    const Case cases[] = {
        {0xC123, false, false, true}, {0xC123, true, false, false}, {0xE123, false, false, true},
        {0xFF90, false, false, true}, {0xFF90, true, false, true},  {0xFF20, false, true, false},
        {0xFF20, true, false, false}, {0x0150, false, false, false}, {0xFE00, false, false, false},
        {0xFFFF, false, false, false},
    };
    for (const Case& tc : cases) {
        fresh();
        fake_poke(ctx, tc.pc, {0x00});
        ctx->dma.active = tc.dma;
        g_fake.clear_log();
        EXPECT_EQ(dova_try_execute_highmem_stub(ctx, tc.pc), tc.highmem) << std::hex << tc.pc << " dma " << tc.dma;
        EXPECT_EQ(dova_try_execute_ram_stub(ctx, tc.pc), tc.ram) << std::hex << tc.pc << " dma " << tc.dma;
        // Holds for the FF90 rows too: the HRAM stub looks for a wait routine's bytes, and a lone
        // NOP is not one.
        EXPECT_EQ(dova_try_execute_hram_stub(ctx, tc.pc), false);
    }
    // The null context must be tested before memory is read, so the stubs decline here instead of
    // crashing.
    EXPECT_FALSE(dova_try_execute_ram_stub(nullptr, 0xC000));
    EXPECT_FALSE(dova_try_execute_highmem_stub(nullptr, 0xFF00));
    EXPECT_FALSE(dova_try_execute_hram_stub(nullptr, 0xFF80));
}

struct StubCase {
    const char* name;
    uint16_t pc;
    std::vector<uint8_t> code;
    // May be nullptr, which leaves the fake context's starting state. Rows such as JP NC taken and
    // CALL Z untaken depend on the flags being 0 there.
    std::function<void(GBContext*)> setup;
    bool highmem;        // run the high-memory stub instead of the RAM stub
    // t is a tick with its length, or and ow are the OAM corruption checks for a read and a write,
    // R and W go through the bus check, r and w skip it. Addresses and written values are in hex.
    const char* events;  // ticks and accesses after the untimed opcode and operand reads
    uint16_t pc_after;
};

// Drops the untimed reads of the instruction's own bytes (at cycle 0, wrapping past FFFF) from the log.
std::vector<FakeEvent> after_fetch(uint16_t pc) {
    std::vector<FakeEvent> out;
    for (const FakeEvent& e : g_fake.events) {
        // The 16-bit cast makes the window wrap: for pc FFFE, address 0000 gives 2 and is dropped,
        // while FFFD gives FFFF and stays. Operand reads made later remain, such as R(C001) at
        // cycle 7 of ADD SP,e, because their timing is under test.
        if (e.kind == FakeEvent::Read && e.cycle == 0 && static_cast<uint16_t>(e.address - pc) < 3) continue;
        out.push_back(e);
    }
    return out;
}

TEST_F(StubTest, InstructionsRunWithTheirSplits) {
    // The t values of a row add up to the instruction's length: CALL nn is 12+4+3+1+3+1 = 24
    // cycles, and untaken 11+1 = 12. Return addresses follow from pc plus the length, so CALL at
    // C000 pushes C0 then 03, and at FF10 it pushes FF then 13.
    const StubCase cases[] = {
        {"INC B", 0xC000, {0x04}, nullptr, false, "t4", 0xC001},
        {"LD E,n", 0xC000, {0x1E, 0x99}, nullptr, false, "t8", 0xC002},
        {"JR taken", 0xC000, {0x18, 0x10}, nullptr, false, "t12", 0xC012},
        {"JR Z untaken", 0xC000, {0x28, 0x10}, [](GBContext* c) { c->f_z = 0; }, false, "t8", 0xC002},
        {"LD (HL+),A", 0xC000, {0x22}, [](GBContext* c) { gb_set_hl(c, 0xC100); c->a = 0x11; }, false,
         "t4 ow(C100) t3 w(C100)=11 t1", 0xC001},
        {"LD A,(HL-)", 0xC000, {0x3A}, [](GBContext* c) { gb_set_hl(c, 0xC100); }, false,
         "t4 or(C100) t3 r(C100) t1", 0xC001},
        {"LD (HL),A", 0xC000, {0x77}, [](GBContext* c) { gb_set_hl(c, 0xC100); c->a = 0x22; }, false,
         "t7 W(C100)=22 t1", 0xC001},
        {"LD A,(HL)", 0xC000, {0x7E}, [](GBContext* c) { gb_set_hl(c, 0xC100); }, false, "t7 R(C100) t1", 0xC001},
        {"XOR A", 0xC000, {0xAF}, nullptr, false, "t4", 0xC001},
        {"RET NZ untaken", 0xC000, {0xC0}, [](GBContext* c) { c->f_z = 1; }, false, "t7 t1", 0xC001},
        {"RET C taken", 0xC000, {0xD8}, [](GBContext* c) { c->f_c = 1; c->sp = 0xCFF0; }, false,
         "t8 or(CFF0) t3 r(CFF0) t1 or(CFF1) t3 r(CFF1) t1 t4", 0x0000},
        {"JP NC,nn taken", 0xC000, {0xD2, 0x00, 0x40}, nullptr, false, "t15 t1", 0x4000},
        {"JP NC,nn untaken", 0xC000, {0xD2, 0x00, 0x40}, [](GBContext* c) { c->f_c = 1; }, false, "t11 t1", 0xC003},
        {"JP nn", 0xC000, {0xC3, 0x00, 0x40}, nullptr, false, "t15 t1", 0x4000},
        {"CALL Z,nn untaken", 0xC000, {0xCC, 0x00, 0x40}, nullptr, false, "t11 t1", 0xC003},
        {"CALL nn", 0xC000, {0xCD, 0x00, 0x40}, [](GBContext* c) { c->sp = 0xD000; }, false,
         "t12 ow(D000) t4 ow(CFFF) t3 w(CFFF)=C0 t1 ow(CFFE) t3 w(CFFE)=03 t1", 0x4000},
        {"LDH (n),A", 0xC000, {0xE0, 0x34}, [](GBContext* c) { c->a = 0x5A; }, false, "t11 W(FF34)=5A t1", 0xC002},
        {"LD (FF00+C),A", 0xC000, {0xE2}, [](GBContext* c) { c->c = 0x10; }, false, "t7 W(FF10)=00 t1", 0xC001},
        {"AND n", 0xC000, {0xE6, 0x0F}, nullptr, false, "t8", 0xC002},
        {"ADD SP,e", 0xC000, {0xE8, 0x02}, nullptr, false, "t7 R(C001) t9", 0xC002},
        {"JP (HL)", 0xC000, {0xE9}, [](GBContext* c) { gb_set_hl(c, 0x1234); }, false, "t3 t1", 0x1234},
        {"LD (nn),A", 0xC000, {0xEA, 0x00, 0xC1}, nullptr, false, "t15 W(C100)=00 t1", 0xC003},
        {"LDH A,(n)", 0xC000, {0xF0, 0x44}, nullptr, false, "t11 R(FF44) t1", 0xC002},
        {"LD A,(FF00+C)", 0xC000, {0xF2}, [](GBContext* c) { c->c = 0x80; }, false, "t7 R(FF80) t1", 0xC001},
        {"LD HL,SP+e", 0xC000, {0xF8, 0x02}, nullptr, false, "t7 R(C001) t5", 0xC002},
        {"LD A,(nn)", 0xC000, {0xFA, 0x00, 0xC1}, nullptr, false, "t15 R(C100) t1", 0xC003},
        {"CP n", 0xC000, {0xFE, 0x01}, nullptr, false, "t8", 0xC002},
        {"JP nn at FFFE reads FFFF and 0000", 0xFFFE, {0xC3}, [](GBContext* c) { c->io[GB_IO_IE] = 0x50; }, false,
         "t15 t1", 0x0050},
        {"highmem NOP", 0xFF10, {0x00}, nullptr, true, "t4", 0xFF11},
        {"highmem JR NC untaken", 0xFF10, {0x30, 0x05}, [](GBContext* c) { c->f_c = 1; }, true, "t8", 0xFF12},
        {"highmem JP Z untaken", 0xFF10, {0xCA, 0x00, 0x40}, nullptr, true, "t11 t1", 0xFF13},
        {"highmem CALL C taken", 0xFF10, {0xDC, 0x00, 0x40}, [](GBContext* c) { c->f_c = 1; c->sp = 0xD000; }, true,
         "t12 ow(D000) t4 ow(CFFF) t3 w(CFFF)=FF t1 ow(CFFE) t3 w(CFFE)=13 t1", 0x4000},
        {"highmem RST 28", 0xFF10, {0xEF}, [](GBContext* c) { c->sp = 0xD000; }, true,
         "t4 ow(D000) t4 ow(CFFF) t3 w(CFFF)=FF t1 ow(CFFE) t3 w(CFFE)=11 t1", 0x0028},
        {"highmem RET Z untaken", 0xFF10, {0xC8}, nullptr, true, "t7 t1", 0xFF11},
        {"highmem JP (HL)", 0xFF10, {0xE9}, [](GBContext* c) { gb_set_hl(c, 0x0150); }, true, "t3 t1", 0x0150},
    };
    for (const StubCase& tc : cases) {
        fresh();
        // Pokes byte by byte so that the address wraps at 16 bits instead of running past FFFF.
        for (size_t i = 0; i < tc.code.size(); ++i) fake_poke(ctx, static_cast<uint16_t>(tc.pc + i), {tc.code[i]});
        if (tc.setup) tc.setup(ctx);
        // Cleared last, so the log compared below holds just what the stub did.
        g_fake.clear_log();
        bool ran = tc.highmem ? dova_try_execute_highmem_stub(ctx, tc.pc) : dova_try_execute_ram_stub(ctx, tc.pc);
        // Stops the whole test on a declined instruction, since the events and pc checked next
        // would describe nothing.
        ASSERT_TRUE(ran) << tc.name;
        EXPECT_EQ(fake_render(after_fetch(tc.pc)), tc.events) << tc.name;
        EXPECT_EQ(ctx->pc, tc.pc_after) << tc.name;
    }
}

// A stub that returns false hands the instruction on to be run from its start, so it must not have
// spent cycles, touched the stack or made an access that the second run would repeat.
TEST_F(StubTest, DeclinedInstructionsChangeNothing) {
    struct Case {
        uint16_t pc;
        uint8_t op;
    };
    // CALL needs pc up to FFFC, JP cc / LD (nn) up to FFFD; PUSH, RST and the CB prefix are left to the
    // interpreter.
    const Case cases[] = {{0xFFFE, 0xCD}, {0xFFFD, 0xC4}, {0xFFFE, 0xC2}, {0xFFFE, 0xEA},
                          {0xFFFE, 0xFA}, {0xC000, 0xC5}, {0xC000, 0xFF}, {0xC000, 0xCB}};
    for (const Case& tc : cases) {
        fresh();
        fake_poke(ctx, tc.pc, {tc.op});
        // A CALL, PUSH or RST that was begun and then dropped would show up as a changed SP.
        uint16_t sp = ctx->sp;
        g_fake.clear_log();
        EXPECT_FALSE(dova_try_execute_ram_stub(ctx, tc.pc)) << std::hex << int(tc.op) << " at " << tc.pc;
        // Nothing but the opcode fetch (which takes the RAM byte directly while no OAM DMA runs).
        EXPECT_EQ(fake_render(after_fetch(tc.pc)), "") << std::hex << int(tc.op) << " at " << tc.pc;
        EXPECT_EQ(ctx->sp, sp);
    }
}

TEST_F(StubTest, BreakpointAndImmediateEi) {
    // 40 is LD B,B, which acts as a breakpoint while the flag is set. It still spends its normal 4
    // cycles before the stop is seen.
    fake_poke(ctx, 0xC000, {0x40});
    dova_test_breakpoint_enabled = 1;
    ASSERT_TRUE(dova_try_execute_ram_stub(ctx, 0xC000));
    EXPECT_EQ(g_fake.ticked(), 4u);
    EXPECT_EQ(ctx->stopped, 1);

    // EI in the I/O page takes effect at once: its own tick sees the pending interrupt.
    fresh();
    fake_poke(ctx, 0xFF20, {0xFB});
    // IF and IE share bit 0, so the interrupt is pending before EI runs and just ime holds it
    // back. With a delayed enable, ime and stopped would both still be 0 after this one
    // instruction.
    ctx->io[GB_IO_IF] = 0x01;
    ctx->io[GB_IO_IE] = 0x01;
    ASSERT_TRUE(dova_try_execute_highmem_stub(ctx, 0xFF20));
    EXPECT_EQ(ctx->ime, 1);
    EXPECT_EQ(ctx->stopped, 1);
}

// The operand is read at C001 between the two ticks, yet pc must already be C002 in both. A yield
// requested by either tick then resumes at the next instruction and not inside this one.
TEST_F(StubTest, AddSpSetsPcPastTheOperandBeforeItsCycles) {
    fake_poke(ctx, 0xC000, {0xE8, 0x01});
    ASSERT_TRUE(dova_try_execute_ram_stub(ctx, 0xC000));
    for (const FakeEvent& e : g_fake.events)
        if (e.kind == FakeEvent::Tick) { EXPECT_EQ(e.pc, 0xC002); }
}

struct WaitCase {
    const char* name;
    uint16_t pc;
    uint8_t a;
    // Sets ime and one pending interrupt, so the wait's tick asks for a yield before the RET is
    // run.
    bool inject_yield;
    // A round is DEC A (4) plus JR NZ (12 taken, 8 on the last), so n rounds take 16n - 4: 76 for
    // 5, 4092 for 256. The delay entry adds LD A,28 (8) to 40 rounds: 8 + 636 = 644. The full
    // entry adds the 12 cycles of LDH (46),A: 656.
    uint32_t wait_cycles;  // the countdown's single tick
    bool writes_dma;
    // 1234 is the return address on the stack. FF89 is the address of the RET itself, where
    // execution resumes after a yield.
    uint16_t pc_after;
};

TEST_F(StubTest, OamDmaWaitRoutinesRunAsOneStep) {
    const WaitCase cases[] = {
        {"loop with A = 5", 0xFF86, 5, false, 76, false, 0x1234},
        {"loop with A = 5, a yield during the wait", 0xFF86, 5, true, 76, false, 0xFF89},
        {"loop with A = 0 counts 256 rounds", 0xFF86, 0, false, 4092, false, 0x1234},
        {"delay pattern", 0xFF84, 9, false, 644, false, 0x1234},
        {"full pattern starts the DMA", 0xFF82, 0xC1, false, 656, true, 0x1234},
    };
    for (const WaitCase& tc : cases) {
        fresh();
        // The three entry points lie inside one routine: FF82 is the write to FF46, FF84 the load
        // of the counter, FF86 the DEC A loop, and FF89 the RET.
        fake_poke(ctx, 0xFF80, {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});
        ctx->sp = 0xCFF0;
        fake_poke(ctx, 0xCFF0, {0x34, 0x12});
        ctx->a = tc.a;
        // DEC leaves carry alone, so a set carry must survive the collapsed loop.
        ctx->f_c = 1;
        if (tc.inject_yield) {
            ctx->ime = 1;
            ctx->io[GB_IO_IF] = 0x01;
            ctx->io[GB_IO_IE] = 0x01;
        }
        g_fake.clear_log();
        ASSERT_TRUE(dova_try_execute_hram_stub(ctx, tc.pc)) << tc.name;
        std::vector<uint32_t> ticks;
        bool wrote_dma = false;
        for (const FakeEvent& e : g_fake.events) {
            // For a Tick event the address field carries the number of cycles.
            if (e.kind == FakeEvent::Tick) ticks.push_back(e.address);
            if (e.kind == FakeEvent::Write && e.address == 0xFF46) {
                wrote_dma = true;
                // Entering at FF82 skips the LD A,C0 before it, so the value written is the
                // caller's A, here C1.
                EXPECT_EQ(e.value, tc.a) << tc.name;
            }
        }
        ASSERT_FALSE(ticks.empty());
        // The whole countdown must be one tick and come first, not one tick per round.
        EXPECT_EQ(ticks[0], tc.wait_cycles) << tc.name;
        // The other 16 cycles are the RET, which a yield leaves for later.
        EXPECT_EQ(g_fake.ticked(), tc.wait_cycles + (tc.inject_yield ? 0u : 16u)) << tc.name;
        EXPECT_EQ(wrote_dma, tc.writes_dma) << tc.name;
        EXPECT_EQ(ctx->pc, tc.pc_after) << tc.name;
        // A and the flags must match the last DEC A, from 1 to 0: Z and N set, H clear. This holds
        // for the yield row too, since the countdown is finished by then.
        EXPECT_EQ(ctx->a, 0) << tc.name;
        EXPECT_EQ(ctx->f_z, 1);
        EXPECT_EQ(ctx->f_n, 1);
        EXPECT_EQ(ctx->f_h, 0);
        EXPECT_EQ(ctx->f_c, 1) << "C is left as it was";
    }
}

TEST_F(StubTest, TheRoutineStartItselfIsNotAWaitPattern) {
    // FF80 starts with LD A,C0: the HRAM stub declines and the RAM stub runs the load; FF82 then runs the wait.
    fake_poke(ctx, 0xFF80, {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});
    EXPECT_FALSE(dova_try_execute_hram_stub(ctx, 0xFF80));
    EXPECT_TRUE(dova_try_execute_ram_stub(ctx, 0xFF80));
    EXPECT_EQ(ctx->a, 0xC0);
    EXPECT_EQ(ctx->pc, 0xFF82);
    EXPECT_EQ(g_fake.ticked(), 8u);
    // The RAM stub left C0 in A and pc at FF82, which is the state the wait entry starts from.
    EXPECT_TRUE(dova_try_execute_hram_stub(ctx, 0xFF82));
}

TEST_F(StubTest, HramPatternMatchStaysInsideHram) {
    const uint8_t loop[] = {0x3D, 0x20, 0xFD, 0xC9};
    fake_poke(ctx, 0xFFFB, {0x3D, 0x20, 0xFD, 0xC9});
    // The four bytes end exactly at FFFE, the last HRAM address. Starting one byte later would
    // take in FFFF, the IE register.
    EXPECT_TRUE(dova_match_hram_bytes(ctx, 0xFFFB, loop, 4));
    EXPECT_FALSE(dova_match_hram_bytes(ctx, 0xFFFC, loop, 4));  // would run past FFFE
    EXPECT_FALSE(dova_match_hram_bytes(ctx, 0xFFFB, nullptr, 4));
    fake_poke(ctx, 0xC000, {0x3D, 0x20, 0xFD, 0xC9});
    // The same bytes in work RAM do not match: the address range decides before the contents do.
    EXPECT_FALSE(dova_match_hram_bytes(ctx, 0xC000, loop, 4));
    // Opcodes number the conditions NZ, Z, NC and C from 0 to 3, so 4 names none and counts as
    // false.
    EXPECT_FALSE(dova_condition_true(ctx, 4));
}

}  // namespace
