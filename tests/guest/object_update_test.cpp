// The per-frame object update (func_2e9c) and the timers it counts (func_2fdf, func_303a, func_3047, func_2f34),
// in both execution forms. The script step (29B7) and the motion step (2B26) are observed where the update calls
// them; handlers are WRAM routines that log the slots they are called for.
#include <gtest/gtest.h>

#include "object_fixture.h"

namespace guest_test {
namespace {

using namespace objects;
using Slots = std::vector<uint8_t>;

// object_table.h has the same two addresses under the same names. The using directive makes those
// visible as if they belonged to guest_test, so the declarations here, in the unnamed namespace,
// are found first and there is no ambiguity.
constexpr uint16_t kScriptStep = 0x29B7, kMotionStep = 0x2B26;

// The cases fill this by position, so a field added or moved shifts the values after it in each
// initialiser.
struct UpdateCase {
    const char* name;
    std::vector<std::pair<int, uint8_t>> states;  // slot, obj_state; every other slot free
    std::vector<int> with_handler;                // slots whose handler is the log handler
    int set_by = -1, set_slot = 0;                // the slot whose handler is kSetHandler, setting set_slot...
    uint8_t set_value = 0;                        // ...to this state
    uint8_t state_flags_d = 0;
    // The slots each pass must visit, in visiting order: the comparison is of whole lists, so an
    // extra, missing or reordered slot fails.
    Slots scripts, handlers, motions;
    // Only the slots listed here are compared afterwards; a case may leave out a slot whose state
    // is of no interest.
    std::vector<std::pair<int, uint8_t>> states_after;
};

// Scripts, handlers and motions run as three separate passes. A slot started by a handler
// therefore gets no script step in that frame, but is moved, because the motion pass looks at the
// states after the handlers are done.
TEST(GuestObjectUpdate, PassesRunSlotsByTheirState) {
    // State 01h takes part in all passes. 02h drops to 01h in time for the handler and motion
    // passes but misses the script pass. Other values count down without being run (05h to 04h,
    // FEh to FDh), and FFh stays. Handlers go upwards through the slots: slot 3 starting slot 7
    // gives handlers 3, 7, while slot 9 starting slot 5 gives only 9, with 5 and 9 both moved.
    const UpdateCase cases[] = {
        {"active, waking, held, asleep and free slots",
         {{0, 0x01}, {1, 0x02}, {2, 0xFF}, {3, 0x01}, {4, 0x05}, {5, 0x00}, {15, 0x01}},
         {0, 1, 2, 3, 4, 5, 15},
         -1, 0, 0, 0,
         {0, 3, 15},
         {0, 1, 3, 15},
         {0, 1, 3, 15},
         {{1, 0x01}, {2, 0xFF}, {4, 0x04}, {5, 0x00}}},
        {"paused: no handlers", {{0, 0x01}, {6, 0x02}}, {0, 6}, -1, 0, 0, 0x04, {0}, {}, {0, 6}, {{6, 0x01}}},
        {"a handler starting a higher slot has it handled and moved in the same frame",
         {{3, 0x01}},
         {},
         3, 7, 0x01, 0,
         {3},
         {3, 7},
         {3, 7},
         {{7, 0x01}}},
        {"a handler starting a lower slot: moved now, handled from the next frame",
         {{9, 0x01}},
         {},
         9, 5, 0x01, 0,
         {9},
         {9},
         {5, 9},
         {{5, 0x01}}},
        {"a handler freeing a higher slot keeps it out of the motion pass",
         {{2, 0x01}, {6, 0x01}},
         {6},
         2, 6, 0x00, 0,
         {2, 6},
         {2},
         {2},
         {{6, 0x00}}},
        {"state FEh counts down", {{8, 0xFE}}, {8}, -1, 0, 0, 0, {}, {}, {}, {{8, 0xFD}}},
    };
    for (const UpdateCase& t : cases) {
        SCOPED_TRACE(t.name);
        // A failed ASSERT in here leaves only this lambda, not the whole test, so the loop goes on
        // to the next case.
        run_both([&](GuestMachine& m) {
            install_handlers(m);
            for (auto [slot, state] : t.states) m.poke(at(guest::obj_state, slot), state);
            for (int slot : t.with_handler) set_handler(m, slot, kLogHandler);
            if (t.set_by >= 0) {
                set_handler(m, t.set_by, kSetHandler);
                m.poke(kSetSlot, static_cast<uint8_t>(t.set_slot));
                m.poke(kSetValue, t.set_value);
            }
            // Bit 2 (04h) is the pause: the handler pass is left out, while scripts, motion and
            // the waking of slot 6 still happen.
            m.poke(guest::state_flags_d, t.state_flags_d);
            std::vector<Visit> visits;
            ASSERT_TRUE(call_tracing(m, 0x2E9C, {kScriptStep, kMotionStep, kLogHandler}, &visits));
            EXPECT_EQ(slots_at(visits, kScriptStep), t.scripts);
            EXPECT_EQ(handler_log(m), t.handlers);
            EXPECT_EQ(slots_at(visits, kMotionStep), t.motions);
            for (auto [slot, state] : t.states_after) EXPECT_EQ(m.peek(at(guest::obj_state, slot)),
                                                                state) << "slot " << slot;
            bool first_step = true;
            for (const Visit& v : visits) {
                // On entry to a handler bank 5 is mapped and HL holds the handler's own address.
                // This is checked only in the cases that do not use the state-setting handler.
                if (v.pc == kLogHandler && t.set_by < 0) {
                    EXPECT_EQ(v.bank, 5);
                    EXPECT_EQ(v.hl, kLogHandler);
                }
                if (v.pc == kScriptStep && first_step) EXPECT_EQ(v.bank, 1);  // later ones: the previous step's
                if (v.pc == kScriptStep) first_step = false;
            }
        });
    }
}

// Address 2F33h is traced as well and must not be reached for slot 4, whose handler word is left
// unset, while its script and motion steps run as usual.
TEST(GuestObjectUpdate, HandlerWordZeroSkipsOnlyTheHandler) {
    run_both([&](GuestMachine& m) {
        install_handlers(m);
        m.poke(at(guest::obj_state, 4), 0x01);
        std::vector<Visit> visits;
        ASSERT_TRUE(call_tracing(m, 0x2E9C, {kScriptStep, kMotionStep, 0x2F33}, &visits));
        EXPECT_EQ(slots_at(visits, kScriptStep), Slots{4});
        EXPECT_EQ(slots_at(visits, 0x2F33), Slots{});
        EXPECT_EQ(slots_at(visits, kMotionStep), Slots{4});
    });
}

// The caller's bank comes back in the register and rom_bank_shadow, A = its number, F as at entry, BC = 0010h.
TEST(GuestObjectUpdate, CallersBankAndRegistersOnReturn) {
    // Banks 1 and 5 are also mapped by the update itself, for the script step and for the
    // handlers. Bank 6 is neither, so a missing restore cannot pass by coincidence there.
    for (uint8_t bank : {uint8_t{6}, uint8_t{1}, uint8_t{5}}) {
        run_both([&](GuestMachine& m) {
            install_handlers(m);
            m.poke(at(guest::obj_state, 0), 0x01);
            set_handler(m, 0, kLogHandler);
            m.map_bank(bank);
            // A0h is Z and H set with N and C clear, a mix that shows a change in any of the four
            // flags.
            m.set_flags(0xA0);
            ASSERT_TRUE(m.call(0x2E9C));
            EXPECT_EQ(m.ctx()->a, bank);
            EXPECT_EQ(m.flags(), 0xA0);
            EXPECT_EQ(m.bc(), 0x0010);
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), bank);
            EXPECT_EQ(m.ctx()->rom_bank, bank);
        });
    }
}

// The slot sweep runs once, before pass 1; the updates it runs while it waits for a converted slot do not sweep
// again. Slot 2 takes the alternative conversion, whose script lets the sweep go on after some frames.
TEST(GuestObjectUpdate, SlotSweepRunsOnceAndNests) {
    run_both([&](GuestMachine& m) {
        // The sweep waits for frames to pass, so frames have to be running or the call would not
        // come back.
        m.enable_frames();
        m.poke(at(guest::obj_state, 2), 0x01);
        m.poke(guest::obj_flags_c + 2, 0x04);  // obj_flags_c bit 2
        m.poke(guest::obj_flags_a + 2, 0x04);  // obj_flags_a bit 2: not held while the sweep runs
        m.poke(guest::slot_sweep_flags, 0x01);
        std::vector<Visit> visits;
        ASSERT_TRUE(call_tracing(m, 0x2E9C, {0x2E9C, 0x4BB4, kScriptStep}, &visits, 20'000'000));
        int updates = 0, sweeps = 0;
        for (const Visit& v : visits) {
            updates += v.pc == 0x2E9C;
            sweeps += v.pc == 0x4BB4;
        }
        EXPECT_EQ(sweeps, 1);
        EXPECT_GE(updates, 2);  // the call and the ones nested in the sweep's waits
        // One update among those counted makes no script step for slot 2: three updates would give
        // two steps. No other slot is active, so the total is slot 2's alone.
        EXPECT_EQ(slots_at(visits, kScriptStep).size(), static_cast<size_t>(updates - 1));
        EXPECT_EQ(m.peek(guest::slot_sweep_flags), 0x02);  // bits 0 and 3 cleared, the slot's finish mark left
    });
}

TEST(GuestObjectUpdate, SweepCalledOnlyWhenRequested) {
    for (uint8_t flags : {uint8_t{0x00}, uint8_t{0x01}}) {
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            GuestMachine::Watch& sweep = m.watch(0x4BB4, 1);
            m.poke(guest::slot_sweep_flags, flags);
            ASSERT_TRUE(m.call_stepped(0x2E9C, 2'000'000));
            // The flag value doubles as the expected number of calls: 00h gives none, 01h gives
            // one.
            EXPECT_EQ(sweep.hits, flags);
        });
    }
}

// ---- Actor timers ----

struct TimerState {
    // The order of the fields matters: the cases below list all eleven values by position.
    uint8_t cooldown;
    uint16_t timer_a, timer_b;
    uint8_t flags_b0;      // slot 0's obj_flags_b
    uint8_t video;         // video_request_flags
    uint8_t level_flags;
    uint8_t state_b, fade, state_f, state_d, state_e;
};

// Writes all the fields, zeros included, so a case does not depend on what the memory held before.
// The two timers are stored low byte first.
void set_timers(GuestMachine& m, const TimerState& s) {
    m.poke(guest::hit_cooldown, s.cooldown);
    m.poke(guest::actor_timer_a, {static_cast<uint8_t>(s.timer_a), static_cast<uint8_t>(s.timer_a >> 8)});
    m.poke(guest::actor_timer_b, {static_cast<uint8_t>(s.timer_b), static_cast<uint8_t>(s.timer_b >> 8)});
    m.poke(guest::obj_flags_b, s.flags_b0);
    m.poke(guest::video_request_flags, s.video);
    m.poke(guest::level_flags, s.level_flags);
    m.poke(guest::state_flags_b, s.state_b);
    m.poke(guest::fade_control, s.fade);
    m.poke(guest::state_flags_f, s.state_f);
    m.poke(guest::state_flags_d, s.state_d);
    m.poke(guest::state_flags_e, s.state_e);
}

// level_flags, state_d and state_e are inputs only and are not compared, so a change to them would
// go unnoticed here.
void expect_timers(GuestMachine& m, const TimerState& s) {
    EXPECT_EQ(m.peek(guest::hit_cooldown), s.cooldown);
    EXPECT_EQ(m.peek16(guest::actor_timer_a), s.timer_a);
    EXPECT_EQ(m.peek16(guest::actor_timer_b), s.timer_b);
    EXPECT_EQ(m.peek(guest::obj_flags_b), s.flags_b0);
    EXPECT_EQ(m.peek(guest::video_request_flags), s.video);
    EXPECT_EQ(m.peek(guest::state_flags_b), s.state_b);
    EXPECT_EQ(m.peek(guest::fade_control), s.fade);
    EXPECT_EQ(m.peek(guest::state_flags_f), s.state_f);
}

// One call of 2FDFh per case, with the whole state given before and after, so a side effect on an
// unrelated flag byte shows up too.
TEST(GuestActorTimers, OneStep) {
    struct Case {
        const char* name;
        TimerState before, after;
        bool tune_request;
    };
    // In obj_flags_b the cooldown's end clears bit 5 (30h to 10h), timer b's end clears bit 4 (30h
    // to 20h), and timer a's end clears both (37h to 07h) and also takes state_flags_f from FFh to
    // 83h. With level_flags bit 0 set, timer a's end further clears video bit 1 (82h to 80h), sets
    // state_flags_b bit 2 (11h to 15h) and fade_control bit 3 (80h to 88h). A timer already at 0
    // has no such effect.
    const Case cases[] = {
        {"cooldown ends: blinking off", {1, 0, 0, 0x30, 0, 0, 0, 0, 0xFF, 0, 0}, {0, 0, 0, 0x10, 0, 0, 0, 0, 0xFF, 0, 0}, false},
        {"cooldown at 0 stays", {0, 0, 0, 0x30, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0x30, 0, 0, 0, 0, 0, 0, 0}, false},
        {"timer b 0100h counts without expiry", {0, 0, 0x0100, 0x10, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0x00FF, 0x10, 0, 0, 0, 0, 0, 0, 0}, false},
        {"timer b runs out: flash off", {0, 0, 0x0001, 0x30, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0}, false},
        {"timer a held by video_request_flags bit 0", {2, 0x0001, 0x0005, 0x30, 0x03, 1, 0, 0, 0xFF, 0, 0},
         {1, 0x0001, 0x0004, 0x30, 0x03, 1, 0, 0, 0xFF, 0, 0}, false},
        {"timer a runs out", {0, 0x0001, 0, 0x37, 0x02, 0, 0x11, 0x80, 0xFF, 0, 0},
         {0, 0, 0, 0x07, 0x02, 0, 0x11, 0x80, 0x83, 0, 0}, false},
        {"timer a runs out with level_flags bit 0", {0, 0x0001, 0, 0x37, 0x82, 1, 0x11, 0x80, 0xFF, 0, 0},
         {0, 0, 0, 0x07, 0x80, 1, 0x15, 0x88, 0x83, 0, 0}, false},
        {"tune restore at 0078h and 0050h", {0, 0x0078, 0x0050, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0x0077, 0x004F, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"no tune restore at 0178h and 0078h", {0, 0x0178, 0x0078, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0x0177, 0x0077, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"actor frozen: nothing", {1, 0x0078, 0x0002, 0x30, 0, 0, 0, 0, 0, 0, 0x20},
         {1, 0x0078, 0x0002, 0x30, 0, 0, 0, 0, 0, 0, 0x20}, false},
        {"paused: nothing", {1, 0x0078, 0x0002, 0x30, 0, 0, 0, 0, 0, 0x04, 0},
         {1, 0x0078, 0x0002, 0x30, 0, 0, 0, 0, 0, 0x04, 0}, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            set_timers(m, t.before);
            // The update calls this routine with bank 1 mapped, so the direct call does the same.
            m.map_bank(1);
            GuestMachine::Watch& tune = m.watch(0x1EB4);
            ASSERT_TRUE(m.call_stepped(0x2FDF));
            expect_timers(m, t.after);
            // The count must be exact: timer a at 0078h together with timer b at 0050h gives a
            // single request. 0178h in timer a gives none, so a low byte of 78h is not enough.
            EXPECT_EQ(tune.hits, t.tune_request ? 1 : 0);
        });
    }
}

// The countdown at 3047h takes HL pointing to a little-endian word and reports expiry in Z, only
// on the step from 1 to 0. A word already 0 stays 0 and comes back with Z clear, so an idle timer
// does not expire again on each call.
TEST(GuestActorTimers, SixteenBitCountdown) {
    struct Case {
        uint16_t before, after;
        bool expired;
        // After a count, A is the new high byte OR the new low byte: 1235h becomes 1234h, and 12h
        // OR 34h is 36h. For a word already 0 it is 01h.
        uint8_t a;
        // HL comes back unchanged after a count, but one higher, on the high byte, when the word
        // was already 0.
        uint16_t hl_offset;
    };
    for (const Case& t : {Case{0x0000, 0x0000, false, 0x01, 1}, Case{0x0001, 0x0000, true, 0x00, 0},
                          Case{0x0100, 0x00FF, false, 0xFF, 0}, Case{0x0200, 0x01FF, false, 0xFF, 0},
                          Case{0x1235, 0x1234, false, 0x36, 0}}) {
        SCOPED_TRACE(t.before);
        run_both([&](GuestMachine& m) {
            m.poke(0xC800, {static_cast<uint8_t>(t.before), static_cast<uint8_t>(t.before >> 8)});
            m.set_hl(0xC800);
            ASSERT_TRUE(m.call(0x3047));
            EXPECT_EQ(m.peek16(0xC800), t.after);
            EXPECT_EQ(m.ctx()->f_z != 0, t.expired);
            EXPECT_EQ(m.ctx()->a, t.a);
            EXPECT_EQ(m.hl(), 0xC800 + t.hl_offset);
        });
    }
}

// The mark timer's mark mode ends the flash (obj_flags_a bit 4 of mark_slot) in the update that makes it 0.
TEST(GuestMarkTimer, MarkModeClearsTheFlashAtZero) {
    run_both([&](GuestMachine& m) {
        m.poke(guest::video_request_flags, 0x02);
        m.poke(guest::mark_timer, 5);
        m.poke(guest::mark_slot, 9);
        m.poke(at(guest::obj_flags_a, 9), 0xFF);
        // Updates 1 to 4 leave 4, 3, 2, 1 and the flags at FFh. Update 5 reaches 0 and clears bit
        // 4, giving EFh. Update 6 checks that a timer at 0 does not wrap to FFh.
        for (int update = 1; update <= 6; ++update) {
            // BC is loaded with a known value before each call because the routine must hand it
            // back unchanged.
            m.set_bc(0x0033);
            ASSERT_TRUE(m.call(0x2F34));
            EXPECT_EQ(m.bc(), 0x0033);
            EXPECT_EQ(m.peek(guest::mark_timer), update < 5 ? 5 - update : 0);
            EXPECT_EQ(m.peek(at(guest::obj_flags_a, 9)), update < 5 ? 0xFF : 0xEF) << "update " << update;
        }
    });
}

// Shake mode walks both tables from entry 29 down to 0, adding each sign-extended to the pixel coordinates.
TEST(GuestMarkTimer, ShakeModeWalksTheTables) {
    // Each entry has its own value and the two tables have opposite signs, so reading a wrong
    // entry or swapping x and y changes the sums.
    std::vector<uint8_t> x(30), y(30);
    for (int i = 0; i < 30; ++i) {
        x[i] = static_cast<uint8_t>(i + 1);     // +1 .. +30
        y[i] = static_cast<uint8_t>(-(i + 2));  // -2 .. -31
    }
    // The test's tables replace the ones in bank 0. They lie back to back: 2FA3h plus 30 bytes is
    // 2FC1h, so a longer x table would run into y.
    run_both({{0, 0x2FA3, x}, {0, 0x2FC1, y}}, [&](GuestMachine& m) {
        m.poke(guest::video_request_flags, 0x00);
        m.poke(guest::mark_timer, 30);
        m.poke(guest::mark_slot, 3);
        m.poke(at(guest::obj_flags_a, 3), 0x10);
        m.poke(at(guest::obj_map_x, 3, 3), {0x55, 0x00, 0x01});  // fraction, pixel 0100h
        m.poke(at(guest::obj_map_y, 3, 3), {0x66, 0x10, 0x00});  // pixel 0010h
        int px = 0x0100, py = 0x0010;
        // The entry used is the timer's value after the decrement: a timer of 30 uses entry 29
        // first. That adds 30 to 0100h, giving 011Eh, and -31 to 0010h, which wraps to FFF1h.
        for (int t = 29; t >= 0; --t) {
            m.set_bc(0x0007);
            ASSERT_TRUE(m.call(0x2F34));
            px = (px + static_cast<int8_t>(x[t])) & 0xFFFF;
            py = (py + static_cast<int8_t>(y[t])) & 0xFFFF;
            // Offsets accumulate, so one wrong step would spoil the later ones; ASSERT stops at
            // the first entry that differs.
            ASSERT_EQ(m.peek16(at(guest::obj_map_x, 3, 3) + 1), px) << "entry " << t;
            ASSERT_EQ(m.peek16(at(guest::obj_map_y, 3, 3) + 1), py) << "entry " << t;
            EXPECT_EQ(m.bc(), 0x0007);
        }
        // The shake adds whole pixels only, so the fraction bytes below the coordinates must keep
        // their values.
        EXPECT_EQ(m.peek(at(guest::obj_map_x, 3, 3)), 0x55);
        EXPECT_EQ(m.peek(at(guest::obj_map_y, 3, 3)), 0x66);
        EXPECT_EQ(m.peek(at(guest::obj_flags_a, 3)), 0x10);  // the shake leaves the flash alone
        ASSERT_TRUE(m.call(0x2F34));              // idle at 0
        EXPECT_EQ(m.peek16(at(guest::obj_map_x, 3, 3) + 1), px);
    });
}

TEST(GuestMarkTimer, ShakeCarriesIntoTheHighByte) {
    struct Case {
        uint8_t offset;
        uint16_t before, after;
    };
    // FBh is -5 and takes 0005h to 0000h; F0h is -16 and borrows from the high byte, giving FFF5h;
    // 10h added to 00F8h carries into it, giving 0108h.
    for (const Case& t : {Case{0xFB, 0x0005, 0x0000}, Case{0xF0, 0x0005, 0xFFF5}, Case{0x10, 0x00F8, 0x0108}}) {
        run_both({{0, 0x2FA3, {t.offset}}, {0, 0x2FC1, {0x00}}}, [&](GuestMachine& m) {
            // A timer of 1 drops to 0 and uses entry 0, so one-byte tables are enough.
            // video_request_flags is not written here: the case relies on its bit 1 being clear at
            // the start, as that bit selects mark mode.
            m.poke(guest::mark_timer, 1);
            m.poke(guest::mark_slot, 0);
            m.poke(guest::obj_map_x, {0x00, static_cast<uint8_t>(t.before), static_cast<uint8_t>(t.before >> 8)});
            m.set_bc(0x0000);
            ASSERT_TRUE(m.call(0x2F34));
            EXPECT_EQ(m.peek16(guest::obj_map_x + 1), t.after);
        });
    }
}

// The update counts the timers with bank 1 mapped, and skips the mark timer while paused.
TEST(GuestObjectUpdate, TimersCountOncePerUpdate) {
    for (uint8_t paused : {uint8_t{0x00}, uint8_t{0x04}}) {
        run_both([&](GuestMachine& m) {
            m.poke(guest::mark_timer, 3);
            m.poke(guest::video_request_flags, 0x02);
            m.poke(guest::hit_cooldown, 7);
            m.poke(guest::state_flags_d, paused);
            std::vector<Visit> visits;
            ASSERT_TRUE(call_tracing(m, 0x2E9C, {0x2FDF, 0x2F34}, &visits));
            // 2FDFh is entered once even while paused. It is the routine itself that then leaves
            // the cooldown at 7, whereas 2F34h is not called at all.
            ASSERT_EQ(slots_at(visits, 0x2FDF).size(), 1u);
            EXPECT_EQ(visits.front().bank, 1);
            EXPECT_EQ(slots_at(visits, 0x2F34).size(), paused ? 0u : 1u);
            EXPECT_EQ(m.peek(guest::mark_timer), paused ? 3 : 2);
            EXPECT_EQ(m.peek(guest::hit_cooldown), paused ? 7 : 6);
        });
    }
}

}  // namespace
}  // namespace guest_test
