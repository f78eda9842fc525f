// Execution control: interrupt priority and dispatch timing, HALT and its bug, EI delay, STOP, budgets, frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "core_test_support.h"
#include "io_registers.h"
#include "ppu/ppu.h"

using core_test::config_for;
using core_test::Machine;
using core_test::make_rom;
using core_test::put_code;

namespace {

constexpr uint16_t IF = 0x0F, IE = 0x80;

uint16_t stacked_word(Machine& m) {
    return static_cast<uint16_t>(m.read(m->sp) | (m.read(static_cast<uint16_t>(m->sp + 1)) << 8));
}

TEST(Interrupts, PriorityVectorAndTwentyCycles) {
    const struct {
        uint8_t iflag, ie;
        uint16_t vector;
        uint8_t if_after;
    } cases[] = {
        {0x1F, 0x1F, 0x0040, 0x1E}, {0x1E, 0x1F, 0x0048, 0x1C}, {0x1C, 0x1F, 0x0050, 0x18},
        {0x18, 0x1F, 0x0058, 0x10}, {0x10, 0x1F, 0x0060, 0x00}, {0x1F, 0x14, 0x0050, 0x1B},
    };
    for (const auto& c : cases) {
        Machine m(make_rom(0x00, 2));
        m->pc = 0x1234;
        m->sp = 0xD000;
        m->ime = 1;
        m->halted = 1;
        m->io[IF] = c.iflag;
        m->io[IE] = c.ie;
        const uint32_t before = m->cycles;
        gb_handle_interrupts(m.get());
        EXPECT_EQ(m->cycles - before, 20u);
        EXPECT_EQ(m->pc, c.vector);
        EXPECT_EQ(m->io[IF], c.if_after);
        EXPECT_EQ(m->sp, 0xCFFE);
        EXPECT_EQ(stacked_word(m), 0x1234);
        EXPECT_EQ(m->ime, 0);
        EXPECT_EQ(m->halted, 0);
        EXPECT_EQ(m->stopped, 1);
    }
}

TEST(Interrupts, NothingWithoutImeOrPendingSource) {
    Machine m(make_rom(0x00, 2));
    m->pc = 0x1234;
    m->io[IF] = 0x01;
    m->io[IE] = 0x01;
    gb_handle_interrupts(m.get());
    EXPECT_EQ(m->pc, 0x1234);
    m->ime = 1;
    m->io[IE] = 0x02;
    gb_handle_interrupts(m.get());
    EXPECT_EQ(m->pc, 0x1234);
    EXPECT_EQ(m->ime, 1);
}

TEST(Interrupts, PushOntoIeCancelsTheService) {
    Machine m(make_rom(0x00, 2));
    m->pc = 0x0200;  // the high byte 02 lands in IE
    m->sp = 0x0000;
    m->ime = 1;
    m->io[IF] = 0x04;
    m->io[IE] = 0x04;
    gb_handle_interrupts(m.get());
    EXPECT_EQ(m->pc, 0x0000);
    EXPECT_EQ(m->io[IE], 0x02);
    EXPECT_EQ(m->io[IF], 0x04) << "a cancelled service leaves IF alone";
    EXPECT_EQ(m->sp, 0xFFFE);
}

TEST(Interrupts, PushOntoIfCountsItsOldValue) {
    Machine m(make_rom(0x00, 2));
    m->pc = 0x0100;  // the low byte 00 lands in IF
    m->sp = 0xFF11;
    m->ime = 1;
    m->io[IF] = 0x01;
    m->io[IE] = 0x01;
    gb_handle_interrupts(m.get());
    EXPECT_EQ(m->pc, 0x0040);
    EXPECT_EQ(m->io[IF], 0x00);
}

TEST(Interrupts, EiTakesEffectAfterTheNextInstruction) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0xFB, 0x00, 0x00, 0x00, 0x18, 0xFE});  // EI; NOP; NOP; NOP; JR -2
    put_code(rom, 0x0050, {0x18, 0xFE});
    Machine m(rom);
    m->pc = 0x0150;
    m->io[IF] = 0x04;
    m->io[IE] = 0x04;
    m.run(200);
    EXPECT_EQ(m->pc, 0x0050);
    EXPECT_EQ(stacked_word(m), 0x0152) << "serviced after the NOP that follows EI";
}

// EI; INC A with VBlank pending: however control returns to the scheduler after EI (a single step of the
// differential tester, either execution form, or a run whose budget ends with EI), INC A runs before the
// service, so the stacked return address is the instruction after INC A.
TEST(Interrupts, EiDelayHoldsAcrossSingleStepsAndYields) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0xFB, 0x3C, 0x18, 0xFE});  // EI; INC A; JR -2
    put_code(rom, 0x0040, {0x18, 0xFE});
    enum Form { kStepInterpreted, kStepDispatched, kRunWithBudget };
    for (Form form : {kStepInterpreted, kStepDispatched, kRunWithBudget}) {
        SCOPED_TRACE(form);
        Machine m(rom);
        m->pc = 0x0150;
        m->sp = 0xD000;
        m->a = 0;
        m->io[IF] = 0x01;
        m->io[IE] = 0x01;
        if (form == kRunWithBudget) {
            gb_run_cycles(m.get(), 4);  // EI alone uses the budget
            EXPECT_EQ(m->pc, 0x0151);
            gb_run_cycles(m.get(), 40);
        } else {
            for (int step = 0; step < 3; ++step) gb_debug_step(m.get(), form == kStepInterpreted);
        }
        EXPECT_EQ(m->pc, 0x0040);
        EXPECT_EQ(m->a, 1) << "INC A ran before the service";
        EXPECT_EQ(stacked_word(m), 0x0152);
    }
}

TEST(Interrupts, RetiReenablesAtOnce) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0xD9});  // RETI
    put_code(rom, 0x0300, {0x18, 0xFE});
    put_code(rom, 0x0040, {0x18, 0xFE});
    Machine m(rom);
    m->pc = 0x0150;
    m->sp = 0xD000;
    m.write(0xD000, 0x00);
    m.write(0xD001, 0x03);
    m->io[IF] = 0x01;
    m->io[IE] = 0x01;
    m.run(40);
    EXPECT_EQ(m->pc, 0x0040);
    EXPECT_EQ(stacked_word(m), 0x0300) << "the interrupt came right after RETI";
}

TEST(Halt, HaltBugRunsTheNextInstructionTwice) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x76, 0x3C, 0x18, 0xFE});  // HALT; INC A; JR -2
    Machine m(rom);
    m->pc = 0x0150;
    m->a = 0;
    m->io[IF] = 0x04;
    m->io[IE] = 0x04;
    gb_step(m.get());  // HALT: IME clear with an interrupt pending
    EXPECT_EQ(m->halt_bug, 1);
    EXPECT_EQ(m->halted, 0);
    EXPECT_EQ(m->pc, 0x0151);
    m.run(100);
    EXPECT_EQ(m->a, 2) << "INC A fetched twice";
    EXPECT_EQ(m->halt_bug, 0);
}

TEST(Halt, WakesWithoutServiceWhenImeIsClear) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x76, 0x3C, 0x18, 0xFE});
    Machine m(rom);
    m->pc = 0x0150;
    m->io[IF] = 0x00;
    m->io[IE] = 0x04;
    m->a = 0;
    m.run(1000);
    EXPECT_EQ(m->halted, 1);
    EXPECT_EQ(m->a, 0);
    EXPECT_EQ(m->pc, 0x0151);
    m->io[IF] = 0x04;
    m.run(100);
    EXPECT_EQ(m->halted, 0);
    EXPECT_EQ(m->a, 1);
    EXPECT_EQ(m->io[IF], 0x04) << "not serviced";
}

TEST(Halt, ServicedWakeWithImeSet) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x76, 0x00, 0x18, 0xFE});
    put_code(rom, 0x0050, {0x18, 0xFE});
    Machine m(rom);
    m->pc = 0x0150;
    m->ime = 1;
    m->io[IE] = 0x04;
    m.run(500);
    EXPECT_EQ(m->halted, 1);
    EXPECT_EQ(m->halt_bug, 0);
    m->io[IF] = 0x04;
    m.run(100);
    EXPECT_EQ(m->halted, 0);
    EXPECT_EQ(m->pc, 0x0050);
    EXPECT_EQ(stacked_word(m), 0x0151);
}

TEST(RunCycles, BudgetsAndFrameDone) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x18, 0xFE});
    Machine m(rom);
    m->pc = 0x0150;
    m->frame_done = 1;
    EXPECT_EQ(gb_run_cycles(m.get(), 70224), 0u);
    EXPECT_EQ(m->run_budget_cycles, 0u) << "no used-up budget left behind";
    m->frame_done = 0;

    m->run_budget_cycles = 5000;
    m->run_budget_start = 77;
    const uint32_t ran = gb_run_cycles(m.get(), 100);
    EXPECT_GE(ran, 100u);
    EXPECT_LT(ran, 100u + 24u);
    EXPECT_EQ(m->run_budget_cycles, 5000u);
    EXPECT_EQ(m->run_budget_start, 77u);
}

TEST(RunCycles, HaltedBudgetIsHonoured) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x76, 0x18, 0xFD});
    Machine m(rom);
    m->pc = 0x0150;
    m->io[IE] = 0x00;
    const uint32_t ran = gb_run_cycles(m.get(), 1001);
    EXPECT_GE(ran, 1001u);
    EXPECT_LE(ran, 1004u);
}

TEST(Stop, CgbSpeedSwitch) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x10, 0x00, 0x18, 0xFE});
    Machine m(rom, config_for(GB_MODEL_CGB));
    m->pc = 0x0150;
    m.write(0xFF4D, 0x01);
    EXPECT_EQ(m.read(0xFF4D), 0x7F);
    m.run(100);
    EXPECT_EQ(m->cgb_double_speed, 1);
    EXPECT_EQ(m.read(0xFF4D), 0xFE);
    EXPECT_EQ(m->stop_mode_active, 0);
    EXPECT_EQ(m->pc, 0x0152);
}

// A cartridge without CGB support on CGB hardware has no KEY1: it reads FF (as if double speed were on) and an
// armed write is dropped, so STOP stops the CPU. With IE cleared and no joypad line selected, as the sequence of
// a test program that believes it runs at double speed and switches back leaves them, nothing ever resumes it,
// not even a pressed button.
TEST(Stop, CompatibilityModeHasNoSpeedSwitch) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0xAF, 0xE0, 0xFF, 0xE0, 0x0F,  // IE = IF = 0
                           0x3E, 0x30, 0xE0, 0x00,        // no joypad line selected
                           0x3E, 0x01, 0xE0, 0x4D,        // arm the speed switch
                           0x10, 0x00, 0x3C, 0x18, 0xFE});  // STOP; INC A; JR -2
    Machine m(rom, config_for(GB_MODEL_CGB, 1));
    uint8_t pad[2] = {0xF0, 0xF0};  // every button pressed
    m->joypad_source = pad;
    m->pc = 0x0150;
    m->a = 0;
    EXPECT_EQ(m.read(0xFF4D), 0xFF);
    m.run(200000);
    EXPECT_EQ(m.read(0xFF4D), 0xFF);
    EXPECT_EQ(m->cgb_double_speed, 0);
    EXPECT_EQ(m->stop_mode_active, 1);
    EXPECT_EQ(m->pc, 0x015F) << "stopped after STOP";
    EXPECT_EQ(m->a, 0x01) << "A still holds the armed value: INC A never ran";
    m->joypad_source = nullptr;
}

TEST(Stop, DmgStopsUntilASelectedButtonIsPressed) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x10, 0x00, 0x3C, 0x18, 0xFE});
    Machine m(rom);
    uint8_t pad[2] = {0xFF, 0xFF};
    m->joypad_source = pad;
    m->pc = 0x0150;
    m->a = 0;
    m.write(0xFF00, 0x20);  // directions selected
    m.run(1000);
    EXPECT_EQ(m->stop_mode_active, 1);
    EXPECT_EQ(m->a, 0);
    pad[1] = 0xFE;  // A pressed, but buttons are not selected
    EXPECT_FALSE(gb_stop_should_resume(m.get()));
    pad[0] = 0xFE;  // Right pressed
    EXPECT_TRUE(gb_stop_should_resume(m.get()));
    m.run(100);
    EXPECT_EQ(m->stop_mode_active, 0);
    EXPECT_EQ(m->a, 1);
    m->joypad_source = nullptr;
}

TEST(DebugStep, ResumingFromStopClearsTheStopState) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x3C, 0x3C, 0x3C});
    Machine m(rom);
    m->pc = 0x0150;
    m->stop_mode_active = 1;
    EXPECT_EQ(gb_debug_step(m.get(), true), 4u);
    EXPECT_EQ(m->pc, 0x0150) << "still stopped";
    m->io[IF] = 0x01;
    m->io[IE] = 0x01;
    gb_debug_step(m.get(), true);
    EXPECT_EQ(m->stop_mode_active, 0);
    EXPECT_EQ(m->pc, 0x0151);
    m->io[IF] = 0x00;
    gb_debug_step(m.get(), false);
    EXPECT_EQ(m->pc, 0x0152) << "runs on once the interrupt is gone";
    EXPECT_EQ(m->single_step, 0);
}

TEST(Frames, ResetFrameCountsOnlyFramesThatRan) {
    Machine m(make_rom(0x00, 2));
    m->completed_frames = 0;
    m->frame_cycles = 0;
    m->frame_done = 0;
    gb_reset_frame(m.get());
    EXPECT_EQ(m->completed_frames, 0u);
    gb_tick(m.get(), 4);
    gb_reset_frame(m.get());
    EXPECT_EQ(m->completed_frames, 1u);
    gb_reset_frame(m.get());
    EXPECT_EQ(m->completed_frames, 1u);
    m->frame_done = 1;
    m->frame_fallbacks = 3;
    gb_reset_frame(m.get());
    EXPECT_EQ(m->completed_frames, 2u);
    EXPECT_EQ(m->frame_done, 0);
    EXPECT_EQ(m->frame_fallbacks, 0u);
}

int16_t g_left, g_right;

TEST(Frames, AudioCallbackForwards) {
    Machine m(make_rom(0x00, 2));
    gb_audio_callback(m.get(), 1, 2);  // no slot: nothing
    GBPlatformCallbacks table{};
    table.audio_sample = [](GBContext*, int16_t l, int16_t r) {
        g_left = l;
        g_right = r;
    };
    gb_set_platform_callbacks(m.get(), &table);
    gb_audio_callback(m.get(), -5, 7);
    EXPECT_EQ(g_left, -5);
    EXPECT_EQ(g_right, 7);
    gb_audio_callback(nullptr, 0, 0);
}

TEST(InstructionLimit, EndsTheProcessWithStatusZero) {
    Machine m(make_rom(0x00, 2));
    EXPECT_EXIT(
        {
            dova_instruction_count = 0;
            dova_instruction_limit = 3;
            for (int i = 0; i < 10; ++i) gb_step(m.get());
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// HALT on DMG with only the PPU running skips ahead to the next PPU mode boundary, and through a pixel transfer
// as far as it cannot end. Running the same program with the timer switched on (which forces 4-cycle steps)
// must wake at exactly the same points: with the STAT sources that wake it at a line's start, at LYC and at
// the transfer's end, whose dot moves with the fine scroll, the sprites and the window.
struct HaltWait {
    const char* name;
    uint8_t stat, scx, lcdc, wx, wy;
    bool sprites;
};

std::vector<uint8_t> halt_wait_program(const HaltWait& c) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {
                              0x21, 0x00, 0xC0,  // LD HL,C000
                              0x3E, 0x0B,        // LD A,0B: VBlank, STAT, serial... IE = VBlank + STAT
                              0xE0, 0xFF,        // LDH (FF),A
                              0x3E, c.stat,      // LD A,stat: the STAT sources
                              0xE0, 0x41,        // LDH (41),A
                              0x3E, 0x05,        // LD A,05
                              0xE0, 0x45,        // LDH (45),A: LYC = 5
                              0x3E, c.scx,       // LD A,scx
                              0xE0, 0x43,        // LDH (43),A
                              0x3E, c.wx,        // LD A,wx
                              0xE0, 0x4B,        // LDH (4B),A
                              0x3E, c.wy,        // LD A,wy
                              0xE0, 0x4A,        // LDH (4A),A
                              0x3E, c.lcdc,      // LD A,lcdc
                              0xE0, 0x40,        // LDH (40),A
                              0xFB,              // EI
                              0x76,              // loop: HALT
                              0x00,              // NOP
                              0xF0, 0x44,        // LDH A,(44): LY
                              0x22,              // LD (HL+),A
                              0xF0, 0x04,        // LDH A,(04): DIV
                              0x22,              // LD (HL+),A
                              0x18, 0xF6,        // JR loop
                          });
    put_code(rom, 0x0040, {0xD9});  // RETI
    put_code(rom, 0x0048, {0xD9});
    return rom;
}

TEST(Halt, SkippingAheadWakesWhereFourCycleStepsWake) {
    const HaltWait cases[] = {
        {"OAM and LYC sources", 0x48, 0, 0x91, 0, 0, false},
        {"HBlank source, fine scroll", 0x08, 5, 0x91, 0, 0, false},
        {"HBlank source, sprites", 0x08, 3, 0x93, 0, 0, true},
        {"HBlank and LYC sources, window", 0x48 | 0x08, 6, 0xB3, 60, 40, true},
    };
    for (const HaltWait& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rom = halt_wait_program(c);
        Machine skipping(rom);
        Machine stepping(rom);
        stepping->io[GB_IO_TAC] = 0x04;  // timer on, its interrupt not enabled
        for (Machine* m : {&skipping, &stepping}) {
            if (c.sprites) {
                // Sprites on most lines, at columns that stall the transfer by different amounts.
                for (int i = 0; i < 40; ++i) {
                    (*m)->oam[i * 4] = static_cast<uint8_t>(16 + i * 4);
                    (*m)->oam[i * 4 + 1] = static_cast<uint8_t>(i * 37 % 176);
                }
            }
            (*m)->pc = 0x0150;
            for (int frame = 0; frame < 3; ++frame) {
                gb_reset_frame(m->get());
                m->run(70224);
            }
        }
        EXPECT_EQ(skipping->cycles, stepping->cycles);
        EXPECT_EQ(skipping->ppu->ly, stepping->ppu->ly);
        EXPECT_EQ(skipping->ppu->mode, stepping->ppu->mode);
        EXPECT_EQ(skipping->io[GB_IO_IF] & 0x1B, stepping->io[GB_IO_IF] & 0x1B);
        const int records = ((skipping->h << 8 | skipping->l) - 0xC000) / 2;
        EXPECT_GT(records, 8) << "the loop woke several times";
        for (int i = 0; i < records * 2; ++i) ASSERT_EQ(skipping->wram[i], stepping->wram[i]) << "record " << i / 2;
    }
}

}  // namespace

namespace {

// Benchmark mode, only VBlank enabled: one halted step reaches line 144 of the next frame.
TEST(Halt, BenchmarkSkipGoesStraightToVBlank) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x76, 0x18, 0xFD});
    put_code(rom, 0x0040, {0xD9});
    Machine m(rom);
    m->pc = 0x0150;
    m->ime = 1;
    m->io[IE] = 0x01;
    m->io[IF] = 0x00;
    gb_step(m.get());  // HALT
    ASSERT_EQ(m->halted, 1);
    const GBPPUState* ppu = m->ppu;
    const uint32_t position = ppu->line_counter * 456u + ppu->mode_cycles;  // post-boot: VBlank, line 145
    ASSERT_EQ(ppu->mode, PPU_MODE_VBLANK);
    ASSERT_GT(position, 65664u);
    dova_benchmark_fast_tick_enabled = 1;
    gb_reset_frame(m.get());
    const uint32_t ran = gb_run_cycles(m.get(), 0xFFFFFFFF);
    dova_benchmark_fast_tick_enabled = 0;
    EXPECT_EQ(m->frame_done, 1);
    EXPECT_EQ(ran, (135888u - position) & ~3u);
    EXPECT_EQ(m->ppu->ly, 144);
}

// Where the instruction limit stops a run: the count grows by one for each tick (an INC A has one) and for each
// interpreted instruction, and the process ends with status 0 inside the instruction that reaches the limit,
// after the message and the limit callback. Fifty INC A make 100: the fiftieth stops at its tick, before its result.
GBContext* g_limit_context = nullptr;

void report_limit_stop() {
    std::fprintf(stderr, "stopped with A=%u PC=%04X count=%llu\n", g_limit_context->a, g_limit_context->pc,
                 static_cast<unsigned long long>(dova_instruction_count));
}

TEST(InstructionLimit, StopsInsideTheInstructionThatReachesIt) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    for (uint16_t a = 0x0150; a < 0x0350; ++a) rom[a] = 0x3C;  // INC A, again and again
    Machine m(rom);
    m->pc = 0x0150;
    m->a = 0;
    g_limit_context = m.get();
    EXPECT_EXIT(
        {
            // The message goes to standard output: sent unbuffered to standard error, it shows where it falls.
            dup2(2, 1);
            setvbuf(stdout, nullptr, _IONBF, 0);
            dova_instruction_count = 0;
            dova_instruction_limit = 100;
            dova_instruction_limit_callback = report_limit_stop;
            m.run(100000);
        },
        ::testing::ExitedWithCode(0), "Instruction limit reached \\(100\\)\n(.|\n)*stopped with A=49 PC=0181 count=100\n");
}

// The reference run (dova_set_reference_run) follows the hardware cycle by cycle: in a machine made while it is on,
// the PPU never runs behind the CPU (so no tick may only count), and a halted CPU ticks 4 cycles a step where a
// normal one skips to the next mode boundary (through the pixel transfer too, but not under the instruction limit).
// Halted from line 145 of the post-boot frame until the next frame's VBlank, both end on the same cycle; their ticks
// are counted through the instruction limit, which counts every full tick.
TEST(ReferenceRun, PpuNeverQuietAndHaltedStepsOfFourCycles) {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    put_code(rom, 0x0150, {0x76, 0x00});  // HALT; NOP
    struct Outcome {
        uint32_t quiet_dots, cycles;
        uint64_t ticks;
    };
    const auto run = [&](bool reference) {
        dova_set_reference_run(reference);
        Outcome out{};
        {
            Machine m(rom);
            m->pc = 0x0150;
            m->io[IE] = 0x01;
            m->io[IF] = 0x00;
            out.quiet_dots = ppu_quiet_dots(m->ppu, m.get());
            dova_instruction_count = 0;
            dova_instruction_limit = UINT64_MAX;
            gb_run_cycles(m.get(), 0xFFFFFFFF);  // the HALT, then halted until the frame ends at line 144
            out.ticks = dova_instruction_count;
            dova_instruction_limit = 0;
            dova_instruction_count = 0;
            out.cycles = m->cycles;
            EXPECT_EQ(m->frame_done, 1);
        }
        dova_set_reference_run(false);
        return out;
    };
    const Outcome normal = run(false);
    const Outcome reference = run(true);
    EXPECT_GT(normal.quiet_dots, 456u);
    EXPECT_EQ(reference.quiet_dots, 0u);
    EXPECT_EQ(reference.cycles, normal.cycles);
    EXPECT_GE(reference.ticks, (reference.cycles - 0x100u) / 4);  // post-boot cycles are small
    EXPECT_LT(normal.ticks * 2, reference.ticks);
}

}  // namespace
