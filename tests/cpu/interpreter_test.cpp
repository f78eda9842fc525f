// The interpreter over the recording core: every opcode's cycles and the cycle of each bus access inside it, and
// the session rules (what ends a session, the HALT bug, unused opcodes, the branch trace, the instruction count).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cpu/cpu_primitives.h"
#include "cpu/sm83_isa.h"
#include "fake_core.h"
#include "interp/interpreter.h"
#include "io_registers.h"

namespace {

constexpr uint16_t kPc = 0x0100;
constexpr uint16_t kBc = 0xA0B0, kDe = 0xA0D0, kHl = 0xA0E0, kSp = 0xDFF0;
constexpr uint8_t kImmLow = 0x34, kImmHigh = 0xA1;  // the bytes after the opcode: n = 34, nn = A134

std::string acc(char kind, uint16_t address, uint32_t cycle) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%c(%04X)@%u", kind, address, cycle);
    return buf;
}

std::string render_accesses(const std::vector<FakeEvent>& events) {
    std::string out;
    for (const FakeEvent& e : events) {
        char kind = e.kind == FakeEvent::Read ? (e.oam_check ? 'R' : 'r') : (e.oam_check ? 'W' : 'w');
        if (!out.empty()) out += ' ';
        out += acc(kind, e.address, e.cycle);
    }
    return out;
}

struct Expected {
    uint32_t cycles;
    std::string accesses;
};

Expected join(uint32_t cycles, std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += ' ';
        out += p;
    }
    return {cycles, out};
}

// What the hardware does, by machine cycle: a data access of machine cycle m falls at cycle 4m - 1 (ticked before
// it), the opcode and the untimed immediates at 0. The two model choices: a read-modify-write writes one cycle after
// its read, and LD (nn),SP writes both bytes before its cycles run.
Expected expected_for(uint8_t op, bool taken) {
    const std::string F = acc('R', kPc, 0);
    const std::string imm8 = acc('R', kPc + 1, 0);
    const std::string imm16 = acc('R', kPc + 1, 0) + " " + acc('R', kPc + 2, 0);
    const std::string imm16_timed = acc('R', kPc + 1, 7) + " " + acc('R', kPc + 2, 11);
    const uint16_t nn = (kImmHigh << 8) | kImmLow;
    const std::string push = acc('w', kSp - 1, 11) + " " + acc('w', kSp - 2, 15);
    const unsigned lo = op & 7, mid = (op >> 3) & 7;

    switch (op) {
        case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E: return join(8, {F, imm8});
        case 0x0A: return join(8, {F, acc('R', kBc, 7)});
        case 0x1A: return join(8, {F, acc('R', kDe, 7)});
        case 0xF2: return join(8, {F, acc('R', 0xFF00 | (kBc & 0xFF), 7)});
        case 0x02: return join(8, {F, acc('W', kBc, 7)});
        case 0x12: return join(8, {F, acc('W', kDe, 7)});
        case 0xE2: return join(8, {F, acc('W', 0xFF00 | (kBc & 0xFF), 7)});
        case 0xF0: return join(12, {F, imm8, acc('R', 0xFF00 | kImmLow, 11)});
        case 0xE0: return join(12, {F, imm8, acc('W', 0xFF00 | kImmLow, 11)});
        case 0xFA: return join(16, {F, imm16, acc('R', nn, 15)});
        case 0xEA: return join(16, {F, imm16, acc('W', nn, 15)});
        case 0x36: return join(12, {F, imm8, acc('W', kHl, 11)});
        case 0x22: case 0x32: return join(8, {F, acc('w', kHl, 7)});
        case 0x2A: case 0x3A: return join(8, {F, acc('r', kHl, 7)});
        case 0x01: case 0x11: case 0x21: case 0x31: return join(12, {F, imm16});
        case 0x08: return join(20, {F, imm16, acc('W', nn, 0), acc('W', nn + 1, 0)});
        case 0xF9: return join(8, {F});
        case 0xE8: return join(16, {F, acc('R', kPc + 1, 7)});
        case 0xF8: return join(12, {F, acc('R', kPc + 1, 7)});
        case 0xC5: case 0xD5: case 0xE5: case 0xF5: return join(16, {F, push});
        case 0xC1: case 0xD1: case 0xE1: case 0xF1: return join(12, {F, acc('r', kSp, 7), acc('r', kSp + 1, 11)});
        case 0x34: case 0x35: return join(12, {F, acc('R', kHl, 7), acc('W', kHl, 8)});
        case 0x03: case 0x13: case 0x23: case 0x33: case 0x0B: case 0x1B: case 0x2B: case 0x3B:
        case 0x09: case 0x19: case 0x29: case 0x39:
            return join(8, {F});
        case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE: return join(8, {F, imm8});
        case 0x18: return join(12, {F, imm8});
        case 0x20: case 0x28: case 0x30: case 0x38: return join(taken ? 12 : 8, {F, imm8});
        case 0xC3: return join(16, {F, imm16_timed});
        case 0xC2: case 0xCA: case 0xD2: case 0xDA: return join(taken ? 16 : 12, {F, imm16_timed});
        case 0xE9: return join(4, {F});
        case 0xCD: return join(24, {F, imm16_timed, acc('w', kSp - 1, 19), acc('w', kSp - 2, 23)});
        case 0xC4: case 0xCC: case 0xD4: case 0xDC:
            return taken ? join(24, {F, imm16_timed, acc('w', kSp - 1, 19), acc('w', kSp - 2, 23)})
                         : join(12, {F, imm16_timed});
        case 0xC9: case 0xD9: return join(16, {F, acc('r', kSp, 7), acc('r', kSp + 1, 11)});
        case 0xC0: case 0xC8: case 0xD0: case 0xD8:
            return taken ? join(20, {F, acc('r', kSp, 11), acc('r', kSp + 1, 15)}) : join(8, {F});
        case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF: return join(16, {F, push});
        default: break;
    }
    if (op >= 0x40 && op < 0x80 && op != 0x76) {
        if (lo == 6) return join(8, {F, acc('R', kHl, 7)});
        if (mid == 6) return join(8, {F, acc('W', kHl, 7)});
        return join(4, {F});
    }
    if (op >= 0x80 && op < 0xC0) return lo == 6 ? join(8, {F, acc('R', kHl, 7)}) : join(4, {F});
    return join(4, {F});  // NOP, INC/DEC r, the accumulator and flag operations, DI, EI, HALT, STOP, unused
}

Expected expected_for_cb(uint8_t cb) {
    const std::string head = acc('R', kPc, 0) + " " + acc('R', kPc + 1, 0);
    if ((cb & 7) != 6) return {8, head};
    if (cb >= 0x40 && cb < 0x80) return {12, head + " " + acc('R', kHl, 11)};
    return {16, head + " " + acc('R', kHl, 11) + " " + acc('W', kHl, 12)};
}

// The condition of a conditional opcode by bits 4-3, and the flags that make it true or false.
bool is_conditional(uint8_t op) {
    switch (op) {
        case 0x20: case 0x28: case 0x30: case 0x38: case 0xC2: case 0xCA: case 0xD2: case 0xDA:
        case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xC0: case 0xC8: case 0xD0: case 0xD8: return true;
        default: return false;
    }
}

void set_condition(GBContext* ctx, uint8_t op, bool taken) {
    unsigned code = (op >> 3) & 3;
    bool flag_set = (code & 1) ? taken : !taken;  // NZ/NC true when clear, Z/C true when set
    ctx->f_z = (code < 2) ? flag_set : 0;
    ctx->f_c = (code >= 2) ? flag_set : 0;
}

class InterpreterTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = fake_context_create(); }
    void TearDown() override {
        fake_context_destroy(ctx);
        dova_instruction_limit = 0;
        dova_test_breakpoint_enabled = 0;
    }

    void prepare(std::initializer_list<uint8_t> code) {
        fake_context_destroy(ctx);
        ctx = fake_context_create();
        gb_set_bc(ctx, kBc);
        gb_set_de(ctx, kDe);
        gb_set_hl(ctx, kHl);
        ctx->sp = kSp;
        fake_poke(ctx, kPc, code);
        g_fake.clear_log();
    }

    GBContext* ctx = nullptr;
};

TEST_F(InterpreterTest, CycleTablesMatchTheOpcodeForms) {
    EXPECT_EQ(OPCODE_CYCLES[0xCD], 24);
    EXPECT_EQ(OPCODE_CYCLES[0x08], 20);
    EXPECT_EQ(OPCODE_CYCLES[0xE8], 16);
    EXPECT_EQ(OPCODE_CYCLES[0xCB], 4);
    EXPECT_EQ(OPCODE_CYCLES[0xD3], 4);
    for (unsigned cb = 0; cb < 256; ++cb) EXPECT_EQ(CB_OPCODE_CYCLES[cb], expected_for_cb(cb).cycles) << std::hex << cb;
}

TEST_F(InterpreterTest, EveryOpcodeSpendsItsCyclesWithEachAccessInItsMachineCycle) {
    for (unsigned op = 0; op < 256; ++op) {
        if (op == 0xCB) continue;
        for (int variant = 0; variant < (is_conditional(op) ? 2 : 1); ++variant) {
            bool taken = variant == 1;
            prepare({static_cast<uint8_t>(op), kImmLow, kImmHigh});
            ctx->single_step = 1;
            if (is_conditional(op)) set_condition(ctx, op, taken);
            ::testing::internal::CaptureStderr();  // the unused opcodes print a line
            gb_interpret(ctx, kPc);
            ::testing::internal::GetCapturedStderr();
            Expected want = expected_for(static_cast<uint8_t>(op), taken);
            EXPECT_EQ(g_fake.ticked(), want.cycles) << "opcode " << std::hex << op << (taken ? " taken" : "");
            EXPECT_EQ(render_accesses(g_fake.accesses()), want.accesses)
                << "opcode " << std::hex << op << (taken ? " taken" : "");
        }
    }
}

TEST_F(InterpreterTest, EveryCbOpcodeSpendsItsCyclesWithEachAccessInItsMachineCycle) {
    for (unsigned cb = 0; cb < 256; ++cb) {
        prepare({0xCB, static_cast<uint8_t>(cb)});
        ctx->single_step = 1;
        gb_interpret(ctx, kPc);
        Expected want = expected_for_cb(static_cast<uint8_t>(cb));
        EXPECT_EQ(g_fake.ticked(), want.cycles) << "CB " << std::hex << cb;
        EXPECT_EQ(render_accesses(g_fake.accesses()), want.accesses) << "CB " << std::hex << cb;
    }
}

// The flag column of the instruction table, which the translator trusts for the flags it sets itself and for the
// flags a wait loop's turn changes: every opcode, run from all flags clear and all flags set, keeps each '-' flag
// and gives each '0' or '1' flag that value.
TEST_F(InterpreterTest, EveryOpcodeChangesTheFlagsItsTableRowSays) {
    for (unsigned row = 0; row < 512; ++row) {
        const bool cb = row >= 256;
        const uint8_t op = static_cast<uint8_t>(row);
        if (!cb && op == 0xCB) continue;
        const sm83::OpcodeInfo& info = cb ? sm83::kCbOpcodes[op] : sm83::kOpcodes[op];
        for (uint8_t start : {0, 1}) {
            if (cb) prepare({0xCB, op});
            else prepare({op, kImmLow, kImmHigh});
            ctx->single_step = 1;
            ctx->a = 0x5A;
            ctx->f_z = ctx->f_n = ctx->f_h = ctx->f_c = start;
            ::testing::internal::CaptureStderr();  // the unused opcodes print a line
            gb_interpret(ctx, kPc);
            ::testing::internal::GetCapturedStderr();
            const uint8_t after[4] = {ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c};
            for (int flag = 0; flag < 4; ++flag) {
                const char effect = info.flags[flag];
                if (effect != '-' && effect != '0' && effect != '1') continue;
                const uint8_t want = effect == '-' ? start : static_cast<uint8_t>(effect - '0');
                EXPECT_EQ(after[flag], want) << info.text << " flag " << "ZNHC"[flag] << " from " << int(start);
            }
        }
    }
}

TEST_F(InterpreterTest, CbResultsReachTheirRegisterOrMemory) {
    // SET 3,(HL); RES 0,B; SWAP A; BIT 7,H changes flags only.
    prepare({0xCB, 0xDE, 0xCB, 0x80, 0xCB, 0x37, 0xCB, 0x7C, 0x18, 0xFE});
    fake_poke(ctx, kHl, {0x01});
    ctx->b = 0xFF;
    ctx->a = 0x12;
    gb_interpret(ctx, kPc);
    EXPECT_EQ(fake_peek(ctx, kHl), 0x09);
    EXPECT_EQ(ctx->b, 0xFE);
    EXPECT_EQ(ctx->a, 0x21);
    EXPECT_EQ(ctx->h, kHl >> 8);
    EXPECT_EQ(ctx->f_z, 0);  // bit 7 of A0 is set
    EXPECT_EQ(ctx->f_h, 1);
}

struct SessionCase {
    const char* name;
    std::vector<uint8_t> code;                  // at kPc
    std::function<void(GBContext*)> setup;      // may be empty
    uint64_t instructions;
    uint32_t cycles;
    uint16_t pc_after;
};

TEST_F(InterpreterTest, SessionsEndAfterTakenTransfersAndYields) {
    const SessionCase cases[] = {
        {"JR -2 ends after one instruction", {0x18, 0xFE}, nullptr, 1, 12, kPc},
        {"straight-line code runs on to the jump", {0x00, 0x3C, 0x18, 0xFE}, nullptr, 3, 20, kPc + 2},
        {"an untaken JR continues", {0x20, 0x05, 0x18, 0xFE}, [](GBContext* c) { c->f_z = 1; }, 2, 20, kPc + 2},
        {"CALL NZ untaken costs 12 and continues", {0xC4, 0x00, 0x40, 0x18, 0xFE},
         [](GBContext* c) { c->f_z = 1; }, 2, 24, kPc + 3},
        {"CALL NZ taken costs 24 and ends", {0xC4, 0x00, 0x40}, nullptr, 1, 24, 0x4000},
        {"RST 38 ends", {0xFF}, nullptr, 1, 16, 0x0038},
        {"RETI ends", {0xD9}, [](GBContext* c) { fake_poke(c, kSp, {0x00, 0x20}); }, 1, 16, 0x2000},
        {"untaken RET cc continues", {0xC8, 0x18, 0xFE}, nullptr, 2, 20, kPc + 1},
        {"HALT ends", {0x76, 0x00}, nullptr, 1, 4, kPc + 1},
        {"STOP ends past its second byte", {0x10, 0x00, 0x00}, nullptr, 1, 4, kPc + 2},
        {"EI; NOP with an interrupt pending ends after the NOP", {0xFB, 0x00, 0x00, 0x18, 0xFE},
         [](GBContext* c) { c->io[GB_IO_IF] = 0x01; c->io[GB_IO_IE] = 0x01; }, 2, 8, kPc + 2},
        {"a session entered with stopped set runs nothing", {0x00}, [](GBContext* c) { c->stopped = 1; }, 0, 0, kPc},
        {"single_step runs exactly one", {0x00, 0x00}, [](GBContext* c) { c->single_step = 1; }, 1, 4, kPc + 1},
        {"the test breakpoint yields when enabled", {0x40, 0x00, 0x18, 0xFE},
         [](GBContext*) { dova_test_breakpoint_enabled = 1; }, 1, 4, kPc + 1},
        {"LD B,B is a plain load otherwise", {0x40, 0x00, 0x18, 0xFE}, nullptr, 3, 20, kPc + 2},
    };
    for (const SessionCase& tc : cases) {
        prepare({});
        for (size_t i = 0; i < tc.code.size(); ++i) g_fake.memory[kPc + i] = tc.code[i];
        ctx->f_z = 0;
        ctx->f_c = 0;
        dova_test_breakpoint_enabled = 0;
        if (tc.setup) tc.setup(ctx);
        uint64_t entries_before = ctx->interpreter_entries;
        gb_interpret(ctx, kPc);
        EXPECT_EQ(ctx->interpreter_entries, entries_before + 1) << tc.name;
        EXPECT_EQ(ctx->interpreter_instructions, tc.instructions) << tc.name;
        EXPECT_EQ(g_fake.ticked(), tc.cycles) << tc.name;
        EXPECT_EQ(ctx->pc, tc.pc_after) << tc.name;
        EXPECT_EQ(ctx->interpreter_cycles, tc.cycles) << tc.name;
    }
}

TEST_F(InterpreterTest, EiLetsTheInterruptInOnlyAfterTheNextInstruction) {
    prepare({0xFB, 0x00, 0x18, 0xFE});
    ctx->io[GB_IO_IF] = 0x04;
    ctx->io[GB_IO_IE] = 0x04;
    ctx->single_step = 1;
    gb_interpret(ctx, kPc);  // EI
    EXPECT_EQ(ctx->ime, 1);
    EXPECT_EQ(ctx->stopped, 0);
    gb_interpret(ctx, ctx->pc);  // NOP: its tick sees ime with the interrupt pending
    EXPECT_EQ(ctx->stopped, 1);
    EXPECT_EQ(ctx->pc, kPc + 2);
}

TEST_F(InterpreterTest, HaltBugRunsTheNextByteTwice) {
    // HALT with ime clear and an enabled interrupt pending arms the bug and ends the session.
    prepare({0x76, 0x3C, 0x18, 0xFE});
    ctx->io[GB_IO_IF] = 0x04;
    ctx->io[GB_IO_IE] = 0x04;
    ctx->a = 0;
    gb_interpret(ctx, kPc);
    ASSERT_EQ(ctx->halt_bug, 1);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(ctx->pc, kPc + 1);
    // The next session fetches INC A without advancing pc, then again normally.
    ctx->io[GB_IO_IF] = 0;
    gb_interpret(ctx, ctx->pc);
    EXPECT_EQ(ctx->halt_bug, 0);
    EXPECT_EQ(ctx->a, 2);
    EXPECT_EQ(ctx->pc, kPc + 2);
}

TEST_F(InterpreterTest, HaltBugSkipsTheStubs) {
    // At C000 the RAM stub would run INC A; under the HALT bug the interpreter decodes it itself first, then the
    // stub runs it again; RST 38 (which no stub takes) ends the session.
    prepare({});
    fake_poke(ctx, 0xC000, {0x3C, 0xFF});
    ctx->halt_bug = 1;
    ctx->a = 5;
    gb_interpret(ctx, 0xC000);
    EXPECT_EQ(ctx->a, 7);
    EXPECT_EQ(ctx->interpreter_instructions, 3u);
}

TEST_F(InterpreterTest, UnusedOpcodesCostFourCyclesAndPrintTheirAddress) {
    prepare({});
    fake_poke(ctx, 0x4000, {0xD3, 0x18, 0xFE});
    ctx->a = 0x12;
    ::testing::internal::CaptureStderr();
    gb_interpret(ctx, 0x4000);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[GB] Interpreter (0x4000): Executed unused opcode 0xD3\n");
    EXPECT_EQ(g_fake.ticked(), 16u);
    EXPECT_EQ(ctx->pc, 0x4001);
    EXPECT_EQ(ctx->a, 0x12);

    // Fetched through the HALT bug, the same byte prints twice with the same address.
    prepare({});
    fake_poke(ctx, 0x4000, {0xD3, 0x18, 0xFE});
    ctx->halt_bug = 1;
    ::testing::internal::CaptureStderr();
    gb_interpret(ctx, 0x4000);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[GB] Interpreter (0x4000): Executed unused opcode 0xD3\n"
              "[GB] Interpreter (0x4000): Executed unused opcode 0xD3\n");
}

TEST_F(InterpreterTest, BranchTraceNamesTakenTargets) {
    struct Case {
        std::vector<uint8_t> code;
        std::vector<std::pair<uint16_t, uint16_t>> lines;  // (bank, address) after the entry line
    };
    const Case cases[] = {
        {{0xC3, 0x23, 0x41}, {{3, 0x4123}}},  // JP into the switchable bank: the mapped bank
        {{0x18, 0x03}, {{0, kPc + 5}}},       // JR below 4000: bank 0
        {{0xCD, 0x00, 0x20}, {{0, 0x2000}}},  // CALL
        {{0xE9}, {{3, kHl}}},                 // JP (HL), as the text gives: rom_bank from 4000 up
        {{0xFF}, {}},                         // RST: no branch line
        {{0xC9}, {}},                         // RET: none either
    };
    for (const Case& tc : cases) {
        prepare({});
        for (size_t i = 0; i < tc.code.size(); ++i) g_fake.memory[kPc + i] = tc.code[i];
        ctx->rom_bank = 3;
        ctx->trace_entries_enabled = 1;  // the lines are written only while the entry trace is on
        gb_interpret(ctx, kPc);
        ASSERT_GE(g_fake.trace.size(), 1u);
        EXPECT_EQ(g_fake.trace[0].address, kPc);  // the session's entry line
        ASSERT_EQ(g_fake.trace.size(), tc.lines.size() + 1) << "opcode " << std::hex << int(tc.code[0]);
        for (size_t i = 0; i < tc.lines.size(); ++i) {
            EXPECT_EQ(g_fake.trace[i + 1].bank, tc.lines[i].first);
            EXPECT_EQ(g_fake.trace[i + 1].address, tc.lines[i].second);
        }
    }
}

TEST_F(InterpreterTest, PcAtFFFFDecodesIeAndWraps) {
    prepare({});
    ctx->io[GB_IO_IE] = 0x00;  // IE = 00, a NOP
    ctx->single_step = 1;
    gb_interpret(ctx, 0xFFFF);
    EXPECT_EQ(ctx->pc, 0x0000);
    EXPECT_EQ(g_fake.ticked(), 4u);
}

TEST_F(InterpreterTest, StubsRunRamCodeInsideTheSession) {
    // NOP and JR NZ at C000 are run by the RAM stub without ending the session; the RST after them by the
    // interpreter, which ends it.
    prepare({});
    fake_poke(ctx, 0xC000, {0x00, 0x20, 0x00, 0xFF});
    ctx->f_z = 0;
    gb_interpret(ctx, 0xC000);
    EXPECT_EQ(ctx->interpreter_instructions, 3u);
    EXPECT_EQ(ctx->pc, 0x0038);
    EXPECT_EQ(g_fake.ticked(), 4u + 12u + 16u);
    // single_step stops after the stub's instruction as well.
    prepare({});
    fake_poke(ctx, 0xC000, {0x00, 0x00});
    ctx->single_step = 1;
    gb_interpret(ctx, 0xC000);
    EXPECT_EQ(ctx->interpreter_instructions, 1u);
    EXPECT_EQ(ctx->pc, 0xC001);
}

TEST_F(InterpreterTest, CountsInstructionsWithoutALimit) {
    prepare({0x00, 0x00, 0x18, 0xFE});
    dova_instruction_limit = 0;
    uint64_t before = dova_instruction_count;
    gb_interpret(ctx, kPc);
    EXPECT_EQ(dova_instruction_count, before + 3);
}

TEST_F(InterpreterTest, InstructionLimitEndsTheProcess) {
    prepare({0x00, 0x00, 0x00, 0x18, 0xFE});
    EXPECT_EXIT(
        {
            dova_instruction_count = 0;
            dova_instruction_limit = 2;
            gb_interpret(ctx, kPc);
        },
        ::testing::ExitedWithCode(0), "\\[LIMIT\\] Reached instruction limit 2");
}

TEST_F(InterpreterTest, PushAndPopAfKeepTheLowNibbleClear) {
    prepare({0xF5, 0xF1, 0x18, 0xFE});
    ctx->a = 0x9C;
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = 1;
    ctx->f_c = 0;
    ctx->f = 0x0F;
    gb_interpret(ctx, kPc);
    EXPECT_EQ(fake_peek(ctx, kSp - 1), 0x9C);
    EXPECT_EQ(fake_peek(ctx, kSp - 2), 0xA0);
    EXPECT_EQ(ctx->f, 0xA0);
    EXPECT_EQ(ctx->a, 0x9C);
}

}  // namespace
