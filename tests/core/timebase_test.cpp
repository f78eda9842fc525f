// Time base: speed halving, divider and timer edges, serial, HDMA, yields and budgets.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "apu/apu.h"
#include "core_test_support.h"
#include "cpu/cpu_primitives.h"
#include "dispatch/fast_paths.h"
#include "interp/interpreter.h"
#include "interp/stubs.h"
#include "io_registers.h"
#include "ppu/ppu.h"
#include "state/savestate.h"

using core_test::config_for;
using core_test::Machine;
using core_test::make_rom;

namespace {

// Checks how emulated time moves the cycle count, divider, timer, serial port, DMA stalls, PPU and
// sound, and that the shortcut paths leave the same state as the plain ones. The first tests set
// counters directly, tick a known number of cycles and look at the result. The later ones feed one
// program or one random sequence to two runs and compare samples, captured state and raw memory.
// Process-wide switches choose the scalar timer, eager sound or benchmark ticks, so a test has to
// put them back. The constants here are offsets from FF00 into io.
constexpr uint16_t TIMA = 0x05, TMA = 0x06, TAC = 0x07, IF = 0x0F;

TEST(Speed, DoubleSpeedHalvesWithACarriedRemainder) {
    Machine m(make_rom(0x00, 2), config_for(GB_MODEL_CGB));
    m->cgb_double_speed = 1;
    // Two CPU cycles make one system cycle: the first leaves a remainder of 1, the second
    // completes the cycle, the third starts the next half.
    const uint32_t expected_cycles[] = {0, 1, 1};
    const uint8_t expected_remainder[] = {1, 0, 1};
    const uint32_t start = m->cycles;
    for (int i = 0; i < 3; ++i) {
        gb_tick(m.get(), 1);
        EXPECT_EQ(m->cycles - start, expected_cycles[i]) << i;
        EXPECT_EQ(m->cgb_system_cycle_remainder, expected_remainder[i]) << i;
    }
    m->cgb_system_cycle_remainder = 0;
    const uint32_t before = m->cycles;
    gb_tick(m.get(), 4);
    EXPECT_EQ(m->cycles - before, 2u);
    m->cgb_double_speed = 0;
    gb_tick(m.get(), 3);
    EXPECT_EQ(m->cgb_system_cycle_remainder, 0) << "normal speed clears the remainder";
}

// Brace lists in the tests fill this in order, so the order matters: {0x000F, 0xFF, 0xAB, 0x05,
// 0x00, 0} is divider, TIMA, TMA, TAC, IF and reload delay. div is the full 16-bit counter whose
// upper byte is DIV.
struct TimerState {
    uint16_t div;
    uint8_t tima, tma, tac, iflag, delay;
};

TimerState timer_state(const GBContext* ctx) {
    return {ctx->div_counter, ctx->io[TIMA], ctx->io[TMA], ctx->io[TAC], ctx->io[IF], ctx->tima_reload_delay};
}

// Stores into the fields and not through the bus, because a bus write to DIV or TAC can itself
// make TIMA count.
void set_timer_state(GBContext* ctx, const TimerState& s) {
    ctx->div_counter = s.div;
    ctx->io[TIMA] = s.tima;
    ctx->io[TMA] = s.tma;
    ctx->io[TAC] = s.tac;
    ctx->io[IF] = s.iflag;
    ctx->tima_reload_delay = s.delay;
}

// The span arithmetic of gb_timer_tick must give exactly what the cycle-by-cycle timer gives.
TEST(Timer, FastPathMatchesTheScalarTimer) {
    Machine fast(make_rom(0x00, 2));
    Machine scalar(make_rom(0x00, 2));
    // The fixed seed makes a trial number in a failure message enough to reproduce it.
    std::mt19937 rng(12345);
    // Zero is listed three times so that trials with no reload pending come up more often.
    const uint8_t delays[] = {0, 0, 0, 1, 2, 3, 4, 0x81, 0x82, 0x83, 0x84};
    for (int trial = 0; trial < 20000; ++trial) {
        TimerState s{};
        s.div = static_cast<uint16_t>(rng());
        // About a quarter of the trials start TIMA at F0 or above, so that short spans overflow it
        // too.
        s.tima = (rng() % 4 == 0) ? static_cast<uint8_t>(0xF0 + rng() % 16) : static_cast<uint8_t>(rng());
        s.tma = static_cast<uint8_t>(rng());
        s.tac = static_cast<uint8_t>(rng() & 7);
        s.iflag = 0;
        s.delay = delays[rng() % sizeof delays];
        set_timer_state(fast.get(), s);
        set_timer_state(scalar.get(), s);
        const uint32_t spans[] = {1, 4, 8, 12, 16, 20, 24, 32, 456, 1024, 4096, 70224};
        // A third of the trials use a listed span, up to a whole frame of 70224 cycles; the rest
        // take 1 to 300, which covers lengths that are not multiples of four.
        const uint32_t t = (rng() % 3 == 0) ? spans[rng() % 12] : 1 + rng() % 300;
        // Both machines share this switch, so it is set just before each call.
        dova_force_scalar_timer = 0;
        gb_timer_tick(fast.get(), t);
        dova_force_scalar_timer = 1;
        gb_timer_tick(scalar.get(), t);
        // Back to the fast path before the assertions, which leave the test when they fail.
        dova_force_scalar_timer = 0;
        const TimerState a = timer_state(fast.get());
        const TimerState b = timer_state(scalar.get());
        ASSERT_EQ(a.div, b.div) << "trial " << trial << " t " << t;
        ASSERT_EQ(a.tima, b.tima) << "trial " << trial << " t " << t;
        ASSERT_EQ(a.iflag, b.iflag) << "trial " << trial << " t " << t;
        ASSERT_EQ(a.delay, b.delay) << "trial " << trial << " t " << t;
        // The register copy of DIV has to follow the counter's upper byte on the fast path as
        // well.
        ASSERT_EQ(fast->io[GB_IO_DIV], fast->div_counter >> 8);
    }
}

TEST(Timer, OverflowReadsZeroThenReloadsOnTheFourthCycle) {
    // The same three cycles are cut into ones, into two and one, or taken as one tick of 3, so the
    // reload point must not depend on how time is sliced.
    for (uint32_t step : {1u, 2u, 4u}) {
        Machine m(make_rom(0x00, 2));
        // TAC 05 watches bit 3 of the divider. Going from 0x000F to 0x0010 clears that bit, which
        // counts TIMA from FF to 00.
        set_timer_state(m.get(), {0x000F, 0xFF, 0xAB, 0x05, 0x00, 0});
        gb_tick(m.get(), 1);  // the falling edge of bit 3
        EXPECT_EQ(m.read(0xFF05), 0x00);
        uint32_t elapsed = 0;
        while (elapsed + step <= 3) {
            gb_tick(m.get(), step);
            elapsed += step;
        }
        if (elapsed < 3) gb_tick(m.get(), 3 - elapsed);
        EXPECT_EQ(m.read(0xFF05), 0x00) << "still 0 three cycles after the edge";
        // The interrupt is raised together with the reload, not at the overflow.
        EXPECT_EQ(m->io[IF] & 0x04, 0);
        gb_tick(m.get(), 1);
        EXPECT_EQ(m.read(0xFF05), 0xAB) << "TMA loaded on the fourth cycle";
        EXPECT_EQ(m->io[IF] & 0x04, 0x04);
    }
}

TEST(Timer, CountingRatesByTac) {
    const struct {
        uint8_t tac;
        uint32_t cycles_per_count;
    } rates[] = {{0x04, 1024}, {0x05, 16}, {0x06, 64}, {0x07, 256}};
    for (const auto& r : rates) {
        Machine m(make_rom(0x00, 2));
        set_timer_state(m.get(), {0x0000, 0x00, 0x00, r.tac, 0x00, 0});
        // Ten full periods from a zero divider, so the count is exact and TIMA stays far from
        // overflow.
        gb_tick(m.get(), r.cycles_per_count * 10);
        EXPECT_EQ(m->io[TIMA], 10) << int(r.tac);
    }
    Machine off(make_rom(0x00, 2));
    set_timer_state(off.get(), {0x0000, 0x00, 0x00, 0x01, 0x00, 0});
    gb_tick(off.get(), 4096);
    EXPECT_EQ(off->io[TIMA], 0) << "TAC bit 2 clear: no counting";
    // The divider runs with the timer off: 4096 is 0x1000, and its upper byte is 0x10.
    EXPECT_EQ(off.read(0xFF04), 0x10);
}

struct GlitchCase {
    const char* name;
    uint32_t model;
    uint16_t div;
    uint8_t old_tac;
    bool div_write;  // else a TAC write of new_tac
    uint8_t new_tac;
    uint8_t expected_tima;
};

// TAC 04, 05, 06 and 07 watch divider bits 9, 3, 5 and 7, and TIMA counts when the watched signal
// falls. With the divider at 0x0008, going from 05 to 04 moves from a set bit to a clear one and
// counts; at 0x0028, going from 05 to 06 finds bit 5 set as well and does not. Switching the timer
// off with the bit set counts on DMG but not on CGB.
TEST(Timer, DivAndTacWriteGlitches) {
    const GlitchCase cases[] = {
        // 04 keeps the timer on: the falling selected bit counts on both models.
        {"TAC 05 to 04, bit set, DMG", 0, 0x0008, 0x05, false, 0x04, 1},
        {"TAC 05 to 04, bit set, CGB", 1, 0x0008, 0x05, false, 0x04, 1},
        {"TAC 05 to 01 (off), bit set, CGB does not count", 1, 0x0008, 0x05, false, 0x01, 0},
        {"TAC 05 to 04, bit clear", 0, 0x0000, 0x05, false, 0x04, 0},
        {"TAC 05 to 01 (off), bit set, DMG", 0, 0x0008, 0x05, false, 0x01, 1},
        {"TAC 05 to 06, old bit set, new bit clear", 1, 0x0008, 0x05, false, 0x06, 1},
        {"TAC 05 to 06, new bit set too", 0, 0x0028, 0x05, false, 0x06, 0},
        {"TAC off to on, bit fell at the last increment", 0, 0x0010, 0x01, false, 0x05, 1},
        {"TAC off to on, bit still set", 0, 0x0009, 0x01, false, 0x05, 0},
        {"TAC off to off", 0, 0x0008, 0x01, false, 0x02, 0},
        {"DIV write with the watched bit set", 0, 0x0008, 0x05, true, 0, 1},
        {"DIV write with the watched bit clear", 0, 0x0007, 0x05, true, 0, 0},
        {"DIV write with the timer off", 0, 0x0008, 0x01, true, 0, 0},
    };
    for (const GlitchCase& c : cases) {
        Machine m(make_rom(0x00, 2), config_for(c.model));
        set_timer_state(m.get(), {c.div, 0x00, 0x00, c.old_tac, 0x00, 0});
        if (c.div_write) {
            // The value written does not matter: the whole 16-bit counter goes to zero, which
            // makes a set watched bit fall.
            m.write(0xFF04, 0x5A);
            EXPECT_EQ(m->div_counter, 0) << c.name;
            EXPECT_EQ(m.read(0xFF04), 0x00) << c.name;
        } else {
            m.write(0xFF07, c.new_tac);
            EXPECT_EQ(m->io[TAC], c.new_tac) << c.name;
        }
        EXPECT_EQ(m->io[TIMA], c.expected_tima) << c.name;
    }
}

TEST(Timer, GlitchCountOverflowsLikeAnEdge) {
    Machine m(make_rom(0x00, 2));
    // Bit 3 is set and TIMA is at FF, so the DIV write alone overflows it and has to start the
    // same four-cycle reload as an ordinary edge.
    set_timer_state(m.get(), {0x0008, 0xFF, 0x77, 0x05, 0x00, 0});
    m.write(0xFF04, 0x00);
    EXPECT_EQ(m->io[TIMA], 0x00);
    EXPECT_EQ(m->tima_reload_delay, 4);
    gb_tick(m.get(), 4);
    EXPECT_EQ(m->io[TIMA], 0x77);
}

// The callback receives just the context and the byte, so the log is a global that the test
// empties first.
std::vector<uint8_t> g_sent;
void record_serial(GBContext*, uint8_t byte) { g_sent.push_back(byte); }

TEST(Serial, InternalClockCompletesExternalNever) {
    g_sent.clear();
    Machine m(make_rom(0x00, 2));
    GBPlatformCallbacks table{};
    table.serial_byte = record_serial;
    gb_set_platform_callbacks(m.get(), &table);
    m->io[IF] = 0;
    m.write(0xFF01, 0x42);
    m.write(0xFF02, 0x81);
    // Eight bits at 512 cycles each take 4096 cycles; one cycle earlier the transfer is still
    // active and the byte unchanged.
    gb_tick(m.get(), 4095);
    EXPECT_EQ(m->serial_active, 1);
    EXPECT_EQ(m.read(0xFF01), 0x42);
    gb_tick(m.get(), 1);
    EXPECT_EQ(m->serial_active, 0);
    // With no partner attached, ones are shifted in. The callback gets the byte that was sent, not
    // this one.
    EXPECT_EQ(m.read(0xFF01), 0xFF);
    EXPECT_EQ(m.read(0xFF02) & 0x80, 0);
    EXPECT_EQ(m->io[IF] & 0x08, 0x08);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], 0x42);

    // Bit 0 clear means an external clock. No partner supplies one, so the transfer stays pending
    // however long it waits.
    m.write(0xFF02, 0x80);
    gb_tick(m.get(), 100000);
    // The written 80 with the six unused bits reading as ones: 0x80 | 0x7E.
    EXPECT_EQ(m.read(0xFF02), 0xFE);
    EXPECT_EQ(g_sent.size(), 1u);
}

TEST(Serial, FastClockOnCgbAndDisabledSerial) {
    Machine cgb(make_rom(0x00, 2), config_for(GB_MODEL_CGB));
    // Bit 1 selects the fast clock on CGB, 32 times quicker: 4096 / 32 = 128.
    cgb.write(0xFF02, 0x83);
    EXPECT_EQ(cgb->serial_cycles_remaining, 128u);
    Machine compat(make_rom(0x00, 2), config_for(GB_MODEL_CGB, 1));
    compat.write(0xFF02, 0x83);
    EXPECT_EQ(compat->serial_cycles_remaining, 4096u) << "no fast clock in compatibility mode";

    GBConfig config = config_for(GB_MODEL_DMG);
    config.serial_enabled = 0;
    Machine off(make_rom(0x00, 2), config);
    off.write(0xFF02, 0x81);
    EXPECT_EQ(off->serial_active, 0);
    // The transfer does not start, so bit 7 stays as written: 0x81 | 0x7E = FF.
    EXPECT_EQ(off.read(0xFF02), 0xFF);
}

// HDMA source C000 (bytes i XOR 5A), destination 8100.
void prepare_hdma(Machine& m) {
    for (int i = 0; i < 0x100; ++i) m->wram[i] = static_cast<uint8_t>(i ^ 0x5A);
    m.write(0xFF51, 0xC0);
    m.write(0xFF52, 0x00);
    m.write(0xFF53, 0x01);
    m.write(0xFF54, 0x00);
}

TEST(Hdma, GeneralTransferStallsInsideTheWrite) {
    for (uint8_t double_speed : {0, 1}) {
        Machine m(make_rom(0x00, 2), config_for(GB_MODEL_CGB));
        m->cgb_double_speed = double_speed;
        prepare_hdma(m);
        const uint32_t before = m->cycles;
        // The low seven bits hold the block count minus one. A block is 16 bytes and stalls 32
        // system cycles, so four blocks copy 64 bytes in 128 cycles.
        m.write(0xFF55, 0x03);  // 4 blocks
        EXPECT_EQ(m->cycles - before, 128u) << "128 system cycles (256 CPU cycles in double speed)";
        for (int i = 0; i < 64; ++i) ASSERT_EQ(m->vram[0x100 + i], static_cast<uint8_t>(i ^ 0x5A)) << i;
        // The first byte past the 64 stays zero, which rules out a fifth block.
        EXPECT_EQ(m->vram[0x140], 0x00);
        EXPECT_EQ(m.read(0xFF55), 0xFF);
        // Both pointers have moved on by 0x40, and the register copies follow the source.
        EXPECT_EQ(m->hdma.source, 0xC040);
        EXPECT_EQ(m->hdma.dest, 0x8140);
        EXPECT_EQ(m->io[GB_IO_HDMA1], 0xC0);
        EXPECT_EQ(m->io[GB_IO_HDMA2], 0x40);
    }
}

TEST(Hdma, HBlankBlocksStopAndStatus) {
    Machine m(make_rom(0x00, 2), config_for(GB_MODEL_CGB));
    prepare_hdma(m);
    m.write(0xFF55, 0x83);
    // Bit 7 clear means a transfer is pending, and the low bits give the blocks left minus one.
    // Nothing has been copied yet.
    EXPECT_EQ(m.read(0xFF55), 0x03);
    EXPECT_EQ(m->hdma.active, 0);
    const uint32_t before = m->cycles;
    dova_hdma_hblank(m.get());
    EXPECT_EQ(m->vram[0x100], 0x5A);
    // The block is copied at once but its 32 cycles are only noted, so cycles does not move until
    // gb_sync runs them.
    EXPECT_EQ(m->deferred_tick_cycles, 32);
    EXPECT_EQ(m.read(0xFF55), 0x02);
    gb_sync(m.get());
    EXPECT_EQ(m->cycles - before, 32u) << "the stall runs at the next catch-up";
    EXPECT_EQ(m->deferred_tick_cycles, 0);
    m->halted = 1;
    dova_hdma_hblank(m.get());
    EXPECT_EQ(m.read(0xFF55), 0x02) << "no block while halted";
    m->halted = 0;
    m.write(0xFF55, 0x00);  // stop
    // Three blocks were left when it stopped: bit 7 set for stopped, and 3 - 1 = 2 below it.
    EXPECT_EQ(m.read(0xFF55), 0x82);
    // A further HBlank after the stop must not copy a block or change the status.
    dova_hdma_hblank(m.get());
    EXPECT_EQ(m.read(0xFF55), 0x82);
}

TEST(Hdma, TransferEndsAtTheEndOfVram) {
    Machine m(make_rom(0x00, 2), config_for(GB_MODEL_CGB));
    m.write(0xFF51, 0xC0);
    m.write(0xFF53, 0x1F);
    m.write(0xFF54, 0xF0);  // 9FF0
    // One 16-byte block fits between 9FF0 and the end of VRAM at 9FFF. The other 127 are dropped,
    // and the register reads FF as after a finished transfer.
    m.write(0xFF55, 0x7F);  // asks for 128 blocks
    EXPECT_EQ(m->hdma.blocks_remaining, 0);
    EXPECT_EQ(m.read(0xFF55), 0xFF);
}

// Goes through three reasons for stopped to be set: a finished frame, an interrupt that is due,
// and a used-up cycle budget. The earlier reason is cleared before the next is tried, otherwise it
// would set stopped again.
TEST(Yield, FrameDoneInterruptDueAndBudget) {
    Machine m(make_rom(0x00, 2));
    m->stopped = 0;
    m->frame_done = 1;
    gb_tick(m.get(), 4);
    EXPECT_EQ(m->stopped, 1);
    m->frame_done = 0;
    m->stopped = 0;

    // EI alone never yields: ime becomes 1 after the yield test.
    m->io[IF] = 0x01;
    m->io[GB_IO_IE] = 0x01;
    // The enabled, requested interrupt is in place before EI takes effect, so the first tick shows
    // the delay and the second the stop.
    m->ime_pending = 1;
    gb_tick(m.get(), 4);
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(m->ime, 1);
    EXPECT_EQ(m->ime_pending, 0);
    gb_tick(m.get(), 4);
    EXPECT_EQ(m->stopped, 1);
    m->ime = 0;
    m->stopped = 0;

    m->run_budget_start = m->cycles;
    m->run_budget_cycles = 10;
    // Nine of the ten budget cycles leave it running; the tenth uses the budget up.
    gb_add_cycles(m.get(), 9);
    EXPECT_EQ(m->stopped, 0);
    gb_add_cycles(m.get(), 1);
    EXPECT_EQ(m->stopped, 1);
    m->run_budget_cycles = 0;

    m->lcd_off = 1;
    const uint64_t off_before = m->lcd_transition_stats.total_lcd_off_cycles;
    // While lcd_off is set, cycles added this way are counted in the LCD-off total too.
    gb_add_cycles(m.get(), 100);
    EXPECT_EQ(m->lcd_transition_stats.total_lcd_off_cycles - off_before, 100u);
}

}  // namespace

namespace {

struct SampleLog {
    std::vector<int32_t> samples;
    std::vector<size_t> after_run;  // samples handed out when each run slice returned: what the host has then
    GBAudioState end;               // the unit after the last frame
};
// One log for each way of feeding the sound unit, kept side by side for the comparison. The
// callback appends to whichever log g_current_log points at.
SampleLog g_eager_log, g_lazy_log;
SampleLog* g_current_log = nullptr;

// Packs both channels into one number, so a single comparison covers left and right.
void log_sample(GBContext*, int16_t left, int16_t right) {
    g_current_log->samples.push_back(static_cast<int32_t>(left) * 65536 + right);
}

// A program that plays a tone while rewriting its frequency and resetting DIV (which clocks the frame
// sequencer), so samples depend on where every register write falls.
std::vector<uint8_t> sound_program() {
    std::vector<uint8_t> rom = make_rom(0x00, 2);
    core_test::put_code(rom, 0x0150, {
                                         0x3E, 0x80, 0xE0, 0x26,  // NR52 = 80
                                         0x3E, 0x77, 0xE0, 0x24,  // NR50 = 77
                                         0x3E, 0xFF, 0xE0, 0x25,  // NR51 = FF
                                         0x3E, 0xF3, 0xE0, 0x12,  // NR12 = F3
                                         0x3E, 0x81, 0xE0, 0x11,  // NR11 = 81
                                         0x3E, 0x87, 0xE0, 0x14,  // NR14 = 87: trigger
                                         0x06, 0x00,              // LD B,0
                                         0x04,                    // loop: INC B
                                         0x78, 0xE0, 0x13,        // LD A,B; LDH (13),A
                                         0xCB, 0x68,              // BIT 5,B
                                         0x28, 0x02,              // JR Z,+2
                                         0xE0, 0x04,              // LDH (04),A: DIV reset
                                         0x18, 0xF5,              // JR loop
                                     });
    return rom;
}

// hblank_dma: an HBlank DMA armed at every frame's start, whose stall runs as a tick inside the PPU catch-up of
// the tick that reached the HBlank.
void run_sound(SampleLog* log, bool eager, bool double_speed, bool hblank_dma = false) {
    log->samples.clear();
    log->after_run.clear();
    // Set before the machine runs, since the callback writes through this pointer.
    g_current_log = log;
    GBConfig config = config_for(double_speed ? GB_MODEL_CGB : GB_MODEL_DMG);
    config.audio_enabled = 1;
    Machine m(sound_program(), config);
    GBPlatformCallbacks table{};
    table.audio_sample = log_sample;
    gb_set_platform_callbacks(m.get(), &table);
    m->cgb_double_speed = double_speed ? 1 : 0;
    m->pc = 0x0150;
    dova_force_eager_audio = eager ? 1 : 0;
    for (int frame = 0; frame < 3; ++frame) {
        gb_reset_frame(m.get());
        if (hblank_dma) {
            // Set up again for each frame, because a transfer moves its source and destination
            // forward as it runs.
            for (const auto& [reg, value] : {std::pair{0xFF51, 0xC0}, {0xFF52, 0x00}, {0xFF53, 0x00}, {0xFF54, 0x00}}) {
                m.write(static_cast<uint16_t>(reg), static_cast<uint8_t>(value));
            }
            m.write(0xFF55, 0xFF);  // HBlank mode, 128 blocks
        }
        m.run(70224);
        // Taken before the final sync, so a sample held back past the end of a slice shows as a
        // difference here.
        log->after_run.push_back(log->samples.size());
    }
    // The batched unit may lag behind the machine. Without this catch-up its end state could be
    // that of an earlier cycle and differ for no real reason.
    dova_audio_sync(m.get());
    log->end = *m->audio;
    dova_force_eager_audio = 0;
}

// Feeding the APU in segments that run until something looks at it (a register write, a DIV reset, the end of the
// run slice), each yielding its samples at once, must give the samples that feeding it after every tick gives.
TEST(AudioFeed, BatchedSegmentsMatchEagerFeeding) {
    for (bool double_speed : {false, true}) {
        for (bool hblank_dma : {false, true}) {
            SCOPED_TRACE(testing::Message() << "double speed " << double_speed << ", HBlank DMA " << hblank_dma);
            run_sound(&g_eager_log, true, double_speed, hblank_dma);
            run_sound(&g_lazy_log, false, double_speed, hblank_dma);
            // Three frames are 210672 cycles, which at 44100 Hz is about 2215 samples.
            ASSERT_GT(g_eager_log.samples.size(), 2000u) << "three frames at 44100 Hz";
            ASSERT_EQ(g_eager_log.samples.size(), g_lazy_log.samples.size());
            EXPECT_EQ(g_lazy_log.after_run, g_eager_log.after_run) << "every due sample out by each slice's end";
            // Two silent runs would match trivially, so the tone has to be present.
            size_t nonzero = 0;
            for (size_t i = 0; i < g_eager_log.samples.size(); ++i) {
                ASSERT_EQ(g_eager_log.samples[i], g_lazy_log.samples[i]) << "sample " << i;
                nonzero += g_eager_log.samples[i] != 0;
            }
            EXPECT_GT(nonzero, 100u) << "the tone is audible";
            // Compared on its own ahead of the byte comparison, whose failure would not say which
            // part differs.
            EXPECT_EQ(g_lazy_log.end.cycle_count, g_eager_log.end.cycle_count) << "cycles the unit ran";
            EXPECT_EQ(std::memcmp(&g_lazy_log.end, &g_eager_log.end, sizeof(GBAudioState)), 0) << "the unit's state";
        }
    }
}

// dova_fast_tick takes its inline path only where gb_tick would do nothing but count: two machines, one ticked
// through each, must agree on everything after every step of a random run of ticks and register writes (timer,
// divider, interrupts, PPU, the LCD off and on, sound, OAM DMA, budgets, EI and DI), in both time-base paths and
// both speeds.
TEST(FastTick, MatchesTheFullTick) {
    struct Case {
        const char* name;
        uint32_t model;
        bool audio, benchmark;
    };
    const Case cases[] = {
        {"dmg", GB_MODEL_DMG, true, false},
        {"cgb", GB_MODEL_CGB, true, false},
        {"dmg without sound", GB_MODEL_DMG, false, false},
        {"dmg benchmark", GB_MODEL_DMG, false, true},
        {"cgb benchmark", GB_MODEL_CGB, false, true},
    };
    // Lengths of four, eight and twelve cycles, usual for instructions, are repeated to come up
    // more often. Zero, odd lengths and 100 test the edges of the inline path.
    const uint32_t ticks[] = {0, 1, 3, 4, 4, 4, 7, 8, 8, 11, 12, 12, 15, 16, 20, 24, 100};
    const uint16_t registers[] = {0xFF04, 0xFF05, 0xFF06, 0xFF07, 0xFF07, 0xFF0F, 0xFFFF, 0xFF41, 0xFF45,
                                  0xFF40, 0xFF26, 0xFF12, 0xFF14, 0xFF24, 0xFF46, 0xFF02, 0xFF4D};
    const uint8_t saved_benchmark = dova_benchmark_fast_tick_enabled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dova_benchmark_fast_tick_enabled = c.benchmark ? 1 : 0;
        GBConfig config = config_for(c.model);
        config.audio_enabled = c.audio ? 1 : 0;
        config.serial_enabled = 1;
        const std::vector<uint8_t> rom = make_rom(0x00, 2);
        Machine full(rom, config), fast(rom, config);
        std::mt19937 rng(2024);
        for (int step = 0; step < 200000; ++step) {
            // One draw per step serves both machines, so they take the same branch with the same
            // values. Bits from 8 up choose the register or tick length, bits from 16 up the
            // value.
            const uint32_t r = rng();
            for (GBContext* ctx : {full.get(), fast.get()}) {
                if (r % 64 == 0) {
                    uint16_t reg = registers[(r >> 8) % (sizeof registers / sizeof registers[0])];
                    uint8_t value = static_cast<uint8_t>(r >> 16);
                    // Page C0 makes OAM DMA copy from work RAM.
                    if (reg == 0xFF46) value = 0xC0;
                    // Bit 7 keeps the sound unit switched on; with it off, the later writes to the
                    // sound registers would have little effect.
                    if (reg == 0xFF26) value = 0x80;
                    // There are five interrupt sources, in bits 0 to 4.
                    if (reg == 0xFFFF || reg == 0xFF0F) value &= 0x1F;
                    gb_write8(ctx, reg, value);
                } else if (r % 64 == 1) {
                    ctx->ime_pending = 1;  // EI as translated code writes it
                } else if (r % 64 == 2) {
                    ctx->ime = 0;  // DI
                    ctx->ime_pending = 0;
                } else if (r % 64 == 3) {
                    ctx->run_budget_cycles = (r >> 8) % 4000;  // as gb_run_cycles sets and restores it
                    ctx->run_budget_start = ctx->cycles;
                    // The fields are written directly, so a room reckoned with the old budget
                    // would still be in force and could let a tick run past the new limit.
                    dova_tick_room_clear(ctx);
                } else if (r % 64 == 4) {
                    // Plays the host that takes the finished frame. Otherwise frame_done would set
                    // stopped again at later ticks and hide other reasons to stop.
                    ctx->stopped = 0;
                    ctx->frame_done = 0;
                    ppu_clear_frame_ready(ctx->ppu);
                } else if (r % 4096 == 5) {
                    gb_stop(ctx);  // with KEY1 armed by a register write: the speed switch
                } else {
                    const uint32_t t = ticks[(r >> 8) % (sizeof ticks / sizeof ticks[0])];
                    // This is where the two machines are treated differently; a mismatch therefore
                    // comes from the inline path or from state it left behind.
                    if (ctx == full.get()) gb_tick(ctx, t);
                    else dova_fast_tick(ctx, t);
                }
            }
            GBCoreState a, b;
            dova_capture_core_state(full.get(), &a);
            dova_capture_core_state(fast.get(), &b);
            // Compared after each step, so the step reported is the first one at which the
            // machines part.
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "step " << step;
            ASSERT_EQ(std::memcmp(full->io, fast->io, 129), 0) << "step " << step;
            ASSERT_EQ(full->ime_just_enabled, fast->ime_just_enabled) << "step " << step;
            // Stops at shade_framebuffer: the scan state is compared, the pixels stored from there
            // on are not.
            ASSERT_EQ(std::memcmp(full->ppu, fast->ppu, offsetof(GBPPUState, shade_framebuffer)), 0) << "step " << step;
            if (c.audio) ASSERT_EQ(std::memcmp(full->audio, fast->audio, sizeof(GBAudioState)), 0) << "step " << step;
        }
    }
    dova_benchmark_fast_tick_enabled = saved_benchmark;
}

// Interpreted JP nn and CALL nn, each form at kBranchCode + 3 x its index in the test ROM: they count their cycles
// at once where the operand bytes, the room and the stack allow it. gb_interpret clears the room first, so through
// it they take the timed path; entered as the dispatcher enters a session, they keep the room the steps left. Not
// in benchmark runs: there a register read's catch-up of the lagging PPU can raise an interrupt the room does not
// know of, so clearing the room is a change of its own, and both forms go through gb_interpret. Bits 4 and 5 of v
// give Z and C, so each condition is met and failed.
constexpr uint8_t kBranchOps[] = {0xC3, 0xC2, 0xCA, 0xD2, 0xDA, 0xCD, 0xC4, 0xCC, 0xD4, 0xDC};
// Ten entries of three bytes fill 0300 to 031D.
constexpr uint16_t kBranchCode = 0x0300;

// Runs one jump or call from the table by way of the timed or the dispatched entry. single_step is
// set for the run to keep it to that instruction, and the caller's value is put back afterwards.
void interpret_branch(GBContext* c, uint16_t v, bool timed) {
    c->f_z = (v >> 4) & 1;
    c->f_c = (v >> 5) & 1;
    // For v = 0x0013, 19 % 10 = 9 selects the entry at 0x031B, CALL C. Bit 4 of v sets Z and bit 5
    // leaves C clear, so the call is not taken.
    const uint16_t pc = static_cast<uint16_t>(kBranchCode + 3 * (v % sizeof kBranchOps));
    const uint8_t single_step = c->single_step;
    c->single_step = 1;
    if (timed || dova_benchmark_fast_tick_enabled) {
        gb_interpret(c, pc);
    } else {
        dova_interpret_dispatched(c, pc, gb_resolve_rom_bank(c, pc));
    }
    c->single_step = single_step;
    // The room is a lower bound that the next tick reckons anew: reckoned at other points, the two paths leave
    // different ones, so both machines go on without.
    dova_tick_room_clear(c);
}

// The instructions that count their cycles at once where the room holds them and their accesses are quiet must
// leave the machine as their forms ticked machine cycle by machine cycle do: two machines, one running each form,
// from the same random stack pointers and addresses (every RAM edge, echo RAM, OAM, I/O, IE, VRAM, ROM), with
// OAM DMA from work RAM, EI, work RAM banks and register writes among the steps.
TEST(FastTick, InstructionsCountedAtOnceMatchTheirSplits) {
    using Step = void (*)(GBContext*, uint16_t);
    // split spells the instruction out with separate ticks and is the reference; at_once is the
    // form under test. Both get the same v, which serves as pushed value, jump target or stored
    // byte, and some forms ignore it.
    struct Form {
        const char* name;
        Step split, at_once;
    };
    const Form forms[] = {
        {"push", [](GBContext* c, uint16_t v) { dova_timed_stack_write16(c, v, 8, false, 0); },
         [](GBContext* c, uint16_t v) { dova_timed_push16(c, v); }},
        {"call", [](GBContext* c, uint16_t v) { dova_timed_stack_write16(c, v, 16, true, 0x1234); },
         [](GBContext* c, uint16_t v) { dova_timed_call(c, 0x1234, v); }},
        {"call after its operand", [](GBContext* c, uint16_t v) { dova_timed_stack_write16(c, v, 4, true, 0x4321); },
         [](GBContext* c, uint16_t v) { dova_timed_call_after_imm16(c, 0x4321, v); }},
        {"rst", [](GBContext* c, uint16_t v) { dova_timed_stack_write16(c, v, 8, true, 0x0038); },
         [](GBContext* c, uint16_t v) { dova_timed_rst(c, 0x38, v); }},
        {"pop", [](GBContext* c, uint16_t) { gb_set_bc(c, dova_timed_stack_read16(c, 4, false)); },
         [](GBContext* c, uint16_t) { gb_set_bc(c, dova_timed_pop16(c)); }},
        {"ret", [](GBContext* c, uint16_t) { dova_timed_ret_split(c, 4); },
         [](GBContext* c, uint16_t) { dova_timed_ret(c); }},
        {"ret cc", [](GBContext* c, uint16_t) { dova_timed_ret_split(c, 8); },
         [](GBContext* c, uint16_t) { dova_timed_ret_cc(c); }},
        {"jump", [](GBContext* c, uint16_t v) { dova_timed_jump_split(c, v, static_cast<uint8_t>(4 + (v & 3) * 4)); },
         [](GBContext* c, uint16_t v) { dova_timed_jump(c, v, static_cast<uint8_t>(4 + (v & 3) * 4)); }},
        {"inc16", [](GBContext* c, uint16_t) { dova_timed_inc16_split(c, &c->sp); },
         [](GBContext* c, uint16_t) { dova_timed_inc16(c, &c->sp); }},
        {"dec16", [](GBContext* c, uint16_t) { dova_timed_dec16_split(c, &c->sp); },
         [](GBContext* c, uint16_t) { dova_timed_dec16(c, &c->sp); }},
        {"ld a,(hl+)", [](GBContext* c, uint16_t) { c->a = dova_timed_hl_read_auto_split(c, 1); },
         [](GBContext* c, uint16_t) { c->a = dova_timed_hl_read_auto(c, 1); }},
        {"ld (hl-),a", [](GBContext* c, uint16_t) { dova_timed_hl_write_auto_split(c, c->a, -1); },
         [](GBContext* c, uint16_t) { dova_timed_hl_write_auto(c, c->a, -1); }},
        {"translated load",
         [](GBContext* c, uint16_t) {
             // The access falls between the ticks, after 7 of the 8 cycles. The combined call is
             // given that 7 and has to add the last cycle itself.
             dova_fast_tick(c, 7);
             c->a = zanthor_fast_read8(c, gb_get_hl(c));
             dova_fast_tick(c, 1);
         },
         [](GBContext* c, uint16_t) { c->a = zanthor_timed_read8(c, gb_get_hl(c), 7); }},
        {"translated store",
         [](GBContext* c, uint16_t v) {
             // Same shape for a store in a 16-cycle instruction: 15 cycles before the write, one
             // after.
             dova_fast_tick(c, 15);
             zanthor_fast_write8(c, gb_get_hl(c), static_cast<uint8_t>(v));
             dova_fast_tick(c, 1);
         },
         [](GBContext* c, uint16_t v) { zanthor_timed_write8(c, gb_get_hl(c), static_cast<uint8_t>(v), 15); }},
        {"bus read in the last cycle",
         [](GBContext* c, uint16_t) {
             // Goes through gb_read8 here, the general bus read, with 11 cycles ahead of it.
             dova_fast_tick(c, 11);
             c->a = gb_read8(c, gb_get_hl(c));
             dova_fast_tick(c, 1);
         },
         [](GBContext* c, uint16_t) { c->a = dova_timed_bus_read8(c, gb_get_hl(c), 11); }},
        {"bus write, then the last cycles",
         [](GBContext* c, uint16_t v) {
             // The order is reversed in this form: the write comes first and its four cycles
             // follow.
             gb_write8(c, gb_get_hl(c), static_cast<uint8_t>(v));
             dova_fast_tick(c, 4);
         },
         [](GBContext* c, uint16_t v) { dova_bus_write8_ticked(c, gb_get_hl(c), static_cast<uint8_t>(v), 4); }},
        {"interpreter final read",
         [](GBContext* c, uint16_t) {
             dova_fast_tick(c, 7);
             c->a = gb_read8(c, gb_get_hl(c));
             dova_fast_tick(c, 1);
         },
         [](GBContext* c, uint16_t) {
             // The helper is told how many cycles the instruction has left and must run them all,
             // reading just before the last one: 7 + 1 = 8.
             uint8_t remaining = 8;
             c->a = interpreter_final_read8(c, gb_get_hl(c), &remaining);
         }},
        {"interpreter final write",
         [](GBContext* c, uint16_t v) {
             dova_fast_tick(c, 11);
             gb_write8(c, gb_get_hl(c), static_cast<uint8_t>(v));
             dova_fast_tick(c, 1);
         },
         [](GBContext* c, uint16_t v) {
             // Twelve cycles left, so the write has to land after 11.
             uint8_t remaining = 12;
             interpreter_final_write8(c, gb_get_hl(c), static_cast<uint8_t>(v), &remaining);
         }},
        {"stub final read",
         [](GBContext* c, uint16_t) {
             // The stub helper takes the full length, 16, where the translated forms are given the
             // cycles before the access, 15.
             dova_fast_tick(c, 15);
             c->a = gb_read8(c, gb_get_hl(c));
             dova_fast_tick(c, 1);
         },
         [](GBContext* c, uint16_t) { c->a = dova_stub_final_read8(c, gb_get_hl(c), 16); }},
        {"stub final write",
         [](GBContext* c, uint16_t v) {
             // The matching store: a total of 8 puts the write after 7 cycles.
             dova_fast_tick(c, 7);
             gb_write8(c, gb_get_hl(c), static_cast<uint8_t>(v));
             dova_fast_tick(c, 1);
         },
         [](GBContext* c, uint16_t v) { dova_stub_final_write8(c, gb_get_hl(c), static_cast<uint8_t>(v), 8); }},
        {"interpreted jump or call", [](GBContext* c, uint16_t v) { interpret_branch(c, v, true); },
         [](GBContext* c, uint16_t v) { interpret_branch(c, v, false); }},
    };
    // Stack pointers and addresses on both sides of every edge the fast paths test.
    const uint16_t addresses[] = {0xC000, 0xC001, 0xC002, 0xCFFF, 0xD000, 0xD001, 0xDFFF, 0xE000, 0xE001, 0xE002,
                                  0xFE00, 0xFE02, 0xFEA0, 0xFF00, 0xFF7F, 0xFF80, 0xFF81, 0xFF82, 0xFFFE, 0xFFFF,
                                  0x0000, 0x0001, 0x4000, 0x8000, 0x9FFF, 0xA000, 0xC800, 0xD800, 0xFF90};
    // FF70 switches the work RAM bank on CGB, so accesses at D000 and above change their target
    // during the run.
    const uint16_t registers[] = {0xFF04, 0xFF05, 0xFF07, 0xFF0F, 0xFFFF, 0xFF41, 0xFF45, 0xFF40, 0xFF46, 0xFF70};
    const uint8_t saved_benchmark = dova_benchmark_fast_tick_enabled;
    for (const uint32_t model : {GB_MODEL_DMG, GB_MODEL_CGB}) {
        for (const bool benchmark : {false, true}) {
            SCOPED_TRACE(model == GB_MODEL_DMG ? (benchmark ? "dmg benchmark" : "dmg")
                                               : (benchmark ? "cgb benchmark" : "cgb"));
            dova_benchmark_fast_tick_enabled = benchmark ? 1 : 0;
            GBConfig config = config_for(model);
            // Benchmark runs go without sound, which is why the sound state is compared in the
            // other runs only.
            config.audio_enabled = benchmark ? 0 : 1;
            std::vector<uint8_t> rom = make_rom(0x00, 2);
            // The operand is stored low byte first. The targets differ by entry, so a jump taken
            // from the wrong one shows in the program counter.
            for (size_t i = 0; i < sizeof kBranchOps; ++i) {
                rom[kBranchCode + 3 * i] = kBranchOps[i];
                rom[kBranchCode + 3 * i + 1] = static_cast<uint8_t>(0x40 + i);  // targets 1240-1249
                rom[kBranchCode + 3 * i + 2] = 0x12;
            }
            Machine split(rom, config), at_once(rom, config);
            std::mt19937 rng(77);
            for (int step = 0; step < 100000; ++step) {
                const uint32_t r = rng();
                // r picks the action and the form, while r2 supplies the stack pointer, HL, A and
                // the argument v.
                const uint32_t r2 = rng();
                const Form& form = forms[(r >> 8) % (sizeof forms / sizeof forms[0])];
                for (GBContext* ctx : {split.get(), at_once.get()}) {
                    if (r % 32 == 0) {
                        const uint16_t reg = registers[(r >> 8) % (sizeof registers / sizeof registers[0])];
                        uint8_t value = static_cast<uint8_t>(r >> 16);
                        if (reg == 0xFF46) value = 0xC0;  // OAM DMA from work RAM
                            if (reg == 0xFFFF || reg == 0xFF0F) value &= 0x1F;
                        gb_write8(ctx, reg, value);
                    } else if (r % 32 == 1) {
                        // EI as a pending flag, so that the next tick inside a form has to turn it
                        // into an enabled interrupt.
                        ctx->ime_pending = 1;
                    } else if (r % 32 == 2) {
                        ctx->stopped = 0;
                        ctx->frame_done = 0;
                        ppu_clear_frame_ready(ctx->ppu);
                    } else {
                        // Set anew for each form, because the step before moved the stack pointer
                        // or HL.
                        ctx->sp = addresses[r2 % (sizeof addresses / sizeof addresses[0])];
                        gb_set_hl(ctx, addresses[(r2 >> 8) % (sizeof addresses / sizeof addresses[0])]);
                        ctx->a = static_cast<uint8_t>(r2 >> 16);
                        (ctx == split.get() ? form.split : form.at_once)(ctx, static_cast<uint16_t>(r2 >> 12));
                    }
                }
                // A form is drawn on every step, so after a step that wrote a register or a flag
                // the name shown is one that did not run.
                SCOPED_TRACE(form.name);
                GBCoreState a, b;
                dova_capture_core_state(split.get(), &a);
                dova_capture_core_state(at_once.get(), &b);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "step " << step;
                ASSERT_EQ(std::memcmp(split->io, at_once->io, 129), 0) << "step " << step;
                // Covers all 32 KiB, eight banks of 4 KiB, so a write into a bank that is not
                // mapped at the moment is found too.
                ASSERT_EQ(std::memcmp(split->wram, at_once->wram, 0x8000), 0) << "step " << step;
                // High RAM is the 127 bytes from FF80 to FFFE.
                ASSERT_EQ(std::memcmp(split->hram, at_once->hram, 127), 0) << "step " << step;
                ASSERT_EQ(std::memcmp(split->oam, at_once->oam, 160), 0) << "step " << step;
                // The cached room has to match as well, since a difference would send later ticks
                // down different paths. interpret_branch clears it on both machines for this
                // reason.
                ASSERT_EQ(split->tick_room, at_once->tick_room) << "step " << step;
                ASSERT_EQ(std::memcmp(split->ppu, at_once->ppu, offsetof(GBPPUState, shade_framebuffer)), 0)
                    << "step " << step;
                if (!benchmark) {
                    ASSERT_EQ(std::memcmp(split->audio, at_once->audio, sizeof(GBAudioState)), 0) << "step " << step;
                }
            }
        }
    }
    // The switch is shared with the other tests, so it goes back to the value found at the start.
    dova_benchmark_fast_tick_enabled = saved_benchmark;
}

}  // namespace
