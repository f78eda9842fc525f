// The interrupt handlers, the restart area and the HRAM OAM-DMA routine. The handlers are entered at their
// vectors like a routine (IE = 0, so that their RETI lets nothing else in).
#include <gtest/gtest.h>

#include "core/gb_core.h"
#include "dispatch/dispatch.h"
#include "guest_machine.h"

namespace guest_test {
namespace {

// Gives each shadow and counter a start value that the checks can tell from a rewritten one.
// enable_frames comes first because it installs the DMA routine at FF80; the LCD, IE and IME that
// it turned on are then switched off again. The two flag arguments choose which work the VBlank
// handler finds waiting.
void prepare_handler(GuestMachine& m, uint8_t frame_flags, uint8_t request_flags) {
    m.enable_frames();
    m.set_lcd(false);  // the tile list and VRAM checks need the VRAM open
    m.write_io(0xFFFF, 0x00);
    m.ctx()->ime = 0;
    m.poke(guest::lcdc_shadow, 0x63);  // shadows the handler copies: LCD stays off
    m.poke(guest::scroll_x, 0x12);
    m.poke(guest::scroll_y, 0x34);
    m.poke(guest::bgp_shadow, 0x1B);
    m.poke(guest::frame_flags, frame_flags);
    // Bit 3 is added to the caller's bits, so 00h becomes 08h and 04h becomes 0Ch. A final 00h
    // then shows that the handler cleared something even when the caller asked for nothing.
    m.poke(guest::video_request_flags, static_cast<uint8_t>(request_flags | 0x08));
    m.poke(guest::actor_frame_timer, 0x10);
    m.poke(guest::vblank_counter, 0x20);
    m.poke(guest::fade_frame_counter, 0x00);
    m.poke(guest::blink_timers, {3, 5});
    m.poke(guest::blink_phase, 0x00);
    // The pattern gives 160 different bytes, from 5Ah at index 0 to C5h at index 159, and
    // oam_is_shadow computes it again, so a shifted or partial copy would show.
    for (int i = 0; i < 160; ++i) m.poke(static_cast<uint16_t>(guest::shadow_oam + i), static_cast<uint8_t>(i ^ 0x5A));
    m.poke(guest::joypad_held, 0x00);
    m.poke(guest::joypad_edge_mask, 0x00);
    // A pressed button reads as 0, so 0Eh is bit 0 down and the handler's read turns it into 01h
    // in joypad_held. Both variables live outside the machine and are set again for each form.
    g_joypad_buttons = 0x0E;  // A held
    g_joypad_dpad = 0x0F;
}

bool oam_is_shadow(GuestMachine& m) {
    for (int i = 0; i < 160; ++i)
        if (m.peek(static_cast<uint16_t>(0xFE00 + i)) != (i ^ 0x5A)) return false;
    return true;
}

TEST(GuestVBlank, NoFrameReadyRewritesTheRegistersOnly) {
    run_both([&](GuestMachine& m) {
        prepare_handler(m, 0x00, 0x00);
        // Bank 6 is neither the bank 1 that enable_frames maps nor the sound update's bank 5, so
        // finding 6 in the shadow and in the register afterwards proves a restore.
        m.map_bank(6);
        m.set_bc(0x1122);
        m.set_de(0x3344);
        m.set_hl(0x5566);
        m.ctx()->a = 0x77;
        // Watches must be set before call_stepped, which updates them at each instruction start.
        // They are kept in a deque, so adding more does not invalidate the earlier references.
        GuestMachine::Watch& delay = m.watch(0x1D20);
        GuestMachine::Watch& delay_end = m.watch(0x1D25);
        GuestMachine::Watch& sound = m.watch(0x4E0B, 5);
        GuestMachine::Watch& frame_work = m.watch(0x1D9D);
        ASSERT_TRUE(m.call_stepped(0x0040));
        EXPECT_EQ(delay_end.first_cycle - delay.first_cycle, 1284u);
        EXPECT_EQ(frame_work.hits, 0);
        EXPECT_EQ(sound.hits, 1);
        EXPECT_EQ(m.peek(guest::actor_frame_timer), 0x10);
        EXPECT_EQ(m.peek(guest::vblank_counter), 0x20);
        EXPECT_EQ(m.peek(guest::fade_frame_counter), 0x00);
        EXPECT_FALSE(oam_is_shadow(m));
        EXPECT_EQ(m.peek(guest::joypad_held), 0x00);  // no joypad read
        EXPECT_EQ(m.read_io(0xFF40), 0x63);
        EXPECT_EQ(m.read_io(0xFF43), 0x12);
        EXPECT_EQ(m.read_io(0xFF42), 0x34);
        EXPECT_EQ(m.read_io(0xFF47), 0x1B);
        EXPECT_EQ(m.peek(guest::video_request_flags), 0x00);
        // The blink timers count on frames that are not ready too: 3 and 5 each lose one, and
        // neither reaches 0, so no reload hides the step.
        EXPECT_EQ(m.peek(guest::blink_timers), 2);
        EXPECT_EQ(m.peek(guest::blink_timers + 1), 4);
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 6);
        EXPECT_EQ(m.ctx()->rom_bank, 6);
        EXPECT_EQ(m.bc(), 0x1122);
        EXPECT_EQ(m.de(), 0x3344);
        EXPECT_EQ(m.hl(), 0x5566);
        EXPECT_EQ(m.ctx()->a, 0x77);
        EXPECT_EQ(m.ctx()->ime, 1);  // RETI
    });
}

TEST(GuestVBlank, FrameWorkOnlyOnFramesMarkedReady) {
    run_both([&](GuestMachine& m) {
        // Bits 5 and 6 are both set and both must be gone at the end. Bit 6 alone is enough to
        // start the frame work, as the tile list and fade tests show.
        prepare_handler(m, 0x60, 0x00);
        m.map_bank(1);
        GuestMachine::Watch& sound = m.watch(0x4E0B, 5);
        ASSERT_TRUE(m.call_stepped(0x0040));
        EXPECT_EQ(sound.hits, 1);
        EXPECT_EQ(m.peek(guest::actor_frame_timer), 0x11);
        EXPECT_EQ(m.peek(guest::vblank_counter), 0x21);
        EXPECT_EQ(m.peek(guest::fade_frame_counter), 0x01);
        EXPECT_TRUE(oam_is_shadow(m));
        EXPECT_EQ(m.peek(guest::joypad_held), 0x01);  // the joypad read ran
        EXPECT_EQ(m.peek(guest::joypad_pressed), 0x01);
        EXPECT_EQ(m.peek(guest::frame_flags), 0x00);
        EXPECT_EQ(m.peek(guest::video_request_flags), 0x00);
        EXPECT_EQ(m.read_io(0xFF40), 0x63);
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 1);
        EXPECT_EQ(m.ctx()->rom_bank, 1);
    });
}

TEST(GuestVBlank, TileListFirstThenTheFrameWorkAtTheNextVBlank) {
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty list" : "two tiles");
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x40, 0x04);
            // An entry is the address high byte, the low byte and the tile, and a high byte of 00h
            // ends the list: 98h, 10h, 55h puts 55h at 9810h. The empty list has a complete entry
            // behind its end mark, so reading past the mark would change 9810h.
            if (empty) m.poke(guest::vram_update_list, {0x00, 0x98, 0x10, 0x55});
            else m.poke(guest::vram_update_list, {0x98, 0x10, 0x55, 0x9C, 0x3F, 0x66, 0x00});
            ASSERT_TRUE(m.call(0x0040));
            EXPECT_EQ(m.peek(0x9810), empty ? 0x00 : 0x55);
            EXPECT_EQ(m.peek(0x9C3F), empty ? 0x00 : 0x66);
            EXPECT_EQ(m.peek(guest::video_request_flags), 0x00);  // bits 2 and 3 cleared
            EXPECT_EQ(m.peek(guest::frame_flags), 0x40);  // the frame stays pending
            EXPECT_EQ(m.peek(guest::vblank_counter), 0x20);
            EXPECT_EQ(m.read_io(0xFF43), 0x12);
            EXPECT_EQ(m.read_io(0xFF42), 0x34);
            // The first RETI set IME. The hardware enters a handler with IME off, so it is cleared
            // before the second entry.
            m.ctx()->ime = 0;
            ASSERT_TRUE(m.call(0x0040));
            EXPECT_EQ(m.peek(guest::vblank_counter), 0x21);
            EXPECT_EQ(m.peek(guest::frame_flags), 0x00);
        });
    }
}

// A timer that runs out toggles its own phase bit (bit 0 for the first, bit 1 for the second) and
// reloads with 2 or 4 when the new phase byte is 00h, otherwise with 3 or 6. Phase 03h with the
// second timer due shows that the whole byte counts: its own bit becomes 0, but 01h remains, so
// the reload is 6. With both due, 00h becomes 03h and the reloads are 3 and 6.
TEST(GuestVBlank, BlinkTimersReloadByTheWholePhaseByte) {
    struct Case {
        uint8_t timer_a, timer_b, phase;
        uint8_t after_a, after_b, after_phase;
    };
    for (const Case& t : {Case{1, 5, 0x01, 2, 4, 0x00}, Case{1, 5, 0x02, 3, 4, 0x03}, Case{5, 1, 0x02, 4, 4, 0x00},
                          Case{5, 1, 0x03, 4, 6, 0x01}, Case{1, 1, 0x00, 3, 6, 0x03}}) {
        SCOPED_TRACE(testing::Message() << int(t.timer_a) << " " << int(t.timer_b) << " " << int(t.phase));
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x00, 0x00);
            m.poke(guest::blink_timers, {t.timer_a, t.timer_b});
            m.poke(guest::blink_phase, t.phase);
            ASSERT_TRUE(m.call(0x0040));
            EXPECT_EQ(m.peek(guest::blink_timers), t.after_a);
            EXPECT_EQ(m.peek(guest::blink_timers + 1), t.after_b);
            EXPECT_EQ(m.peek(guest::blink_phase), t.after_phase);
        });
    }
}

TEST(GuestVBlank, ShadowsWithTheLcdOffSwitchItOffInsideTheVBlank) {
    run_both([&](GuestMachine& m) {
        prepare_handler(m, 0x00, 0x00);
        m.set_lcd(true);
        // set_lcd(true) leaves LCDC at E7h, and 67h is the same byte with only bit 7, the LCD
        // enable, clear. The shadow therefore differs from the register in nothing but the
        // switch-off.
        m.poke(guest::lcdc_shadow, 0x67);
        ASSERT_TRUE(m.call(0x0040));
        EXPECT_EQ(m.read_io(0xFF40), 0x67);
    });
}

// The frame work adds one before comparing: 4 becomes 5, which runs a fade step and returns the
// counter to 0, while 3 becomes 4 and nothing fades. The step lowers each two-bit shade by one,
// not below 0: E4h (3, 2, 1, 0) becomes 90h (2, 1, 0, 0).
TEST(GuestVBlank, FadeStepRunsWhenTheFrameWorkMakesTheCounterFive) {
    for (uint8_t counter : {uint8_t{4}, uint8_t{3}}) {
        SCOPED_TRACE(int(counter));
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x40, 0x00);
            m.poke(guest::fade_frame_counter, counter);
            m.poke(guest::fade_control, 0xC0);
            m.poke(guest::bgp_shadow, 0xE4);
            ASSERT_TRUE(m.call(0x0040));
            EXPECT_EQ(m.peek(guest::bgp_shadow), counter == 4 ? 0x90 : 0xE4);
            EXPECT_EQ(m.peek(guest::fade_frame_counter), counter == 4 ? 0 : 4);
        });
    }
}

// A bank switch writes rom_bank_shadow first: a VBlank between the two writes maps the new bank again on its
// way out, and the switch's own write then writes the same number.
TEST(GuestVBlank, InterruptBetweenTheShadowAndTheRegisterWrite) {
    run_both([&](GuestMachine& m) {
        m.enable_frames();
        // IME stays off until pc stands exactly between the two writes; an earlier interrupt would
        // miss the moment under test.
        m.ctx()->ime = 0;
        m.map_bank(1);
        m.ctx()->a = 0x21;
        // Leaves room for the return word that a CALL would have pushed, since the routine is
        // entered through pc. The test ends before any RET uses it.
        m.ctx()->sp = static_cast<uint16_t>(m.ctx()->sp - 2);
        m.ctx()->pc = 0x1E96;  // the effect request: LD (D02C),A at 1EA1, LD (2100),A at 1EA4
        ASSERT_TRUE(m.step_to(0x1EA4, -1, 1000));
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 5);
        EXPECT_EQ(m.ctx()->rom_bank, 1);
        // Requests the VBlank, which enable_frames has already allowed in IE, so setting IME is
        // all that is left to let it in.
        m.write_io(0xFF0F, 0x01);
        m.ctx()->ime = 1;
        GuestMachine::Watch& handler = m.watch(0x1D16);
        // Moves pc off 1EA4, so that the following step_to finds that address on the way back from
        // the handler and not at its start.
        m.step();
        ASSERT_TRUE(m.step_to(0x1EA4, -1, 5000));
        EXPECT_EQ(handler.hits, 1);
        EXPECT_EQ(m.ctx()->rom_bank, 5);
        m.step();
        EXPECT_EQ(m.ctx()->rom_bank, 5);
    });
}

TEST(GuestLcdStat, SplitBelowTheLycLineUntilTheNextVBlank) {
    run_both([&](GuestMachine& m) {
        prepare_handler(m, 0x00, 0x00);
        // prepare_handler fills only the shadows. These writes put the registers where a VBlank
        // would have left them, so each change made by the split is visible.
        m.write_io(0xFF40, 0x63);
        m.write_io(0xFF47, 0x1B);
        m.write_io(0xFF43, 0x55);
        m.poke(guest::status_split_scy, 0x90);
        m.set_bc(0x1234);
        m.set_hl(0x5678);
        GuestMachine::Watch& delay = m.watch(0x1E12);
        GuestMachine::Watch& delay_end = m.watch(0x1E17);
        ASSERT_TRUE(m.call_stepped(0x0048));
        EXPECT_EQ(delay_end.first_cycle - delay.first_cycle, 116u);
        // 6Bh is 63h with bit 3 set, which selects the other background map. The later VBlank
        // brings 63h back from lcdc_shadow, which the split leaves alone.
        EXPECT_EQ(m.read_io(0xFF40), 0x6B);
        EXPECT_EQ(m.read_io(0xFF47), 0xE4);
        EXPECT_EQ(m.read_io(0xFF43), 0x00);
        EXPECT_EQ(m.read_io(0xFF42), 0x90);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.hl(), 0x5678);
        m.ctx()->ime = 0;
        ASSERT_TRUE(m.call(0x0040));
        EXPECT_EQ(m.read_io(0xFF40), 0x63);
    });
}

TEST(GuestTimer, SoundUpdateWithBankFiveAndTheCallersBankRestored) {
    run_both([&](GuestMachine& m) {
        prepare_handler(m, 0x00, 0x00);
        m.map_bank(6);
        m.set_bc(0x1122);
        m.set_de(0x3344);
        m.set_hl(0x5566);
        m.ctx()->a = 0x77;
        // The watch counts only while bank 5 is mapped, so one hit shows both the call and the
        // bank switch before it.
        GuestMachine::Watch& sound = m.watch(0x4E0B, 5);
        ASSERT_TRUE(m.call_stepped(0x0050));
        EXPECT_EQ(sound.hits, 1);
        EXPECT_EQ(m.ctx()->rom_bank, 6);
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 6);
        EXPECT_EQ(m.bc(), 0x1122);
        EXPECT_EQ(m.de(), 0x3344);
        EXPECT_EQ(m.hl(), 0x5566);
        EXPECT_EQ(m.ctx()->a, 0x77);
    });
}

// ---- Restart area ----

TEST(GuestRestartArea, NopRunsAndOperandDecodesRunOnIntoTheirTargets) {
    struct Case {
        uint16_t entry, target;
        uint64_t cycles;
        uint16_t pushed;  // 0: nothing pushed
    };
    // 0038 holds no code of ours: the fixture puts a NOP there, which the interpreter runs.
    const std::vector<Patch> rst38 = {{0, 0x0038, {0x00}}};
    // Most entries run through one-byte NOPs (4 cycles each) into an RST 38h (16 cycles) that
    // pushes the address behind itself: from 0008, 24 NOPs reach 0020 and 0021 is pushed. Entries
    // 0041 to 0052 start inside the operand of a vector's JP. At 0041 the bytes 16h 1Dh decode as
    // LD D,1Dh (8 cycles), five NOPs follow, and the JP at 0048 (16 cycles) leads to 1E0F with
    // nothing pushed.
    for (const Case& t : {Case{0x0000, 0x0038, 32 * 4 + 16, 0x0021}, Case{0x0008, 0x0038, 24 * 4 + 16, 0x0021},
                          Case{0x0023, 0x0038, 16, 0x0024}, Case{0x0058, 0x0038, 8 * 4 + 16, 0x0061},
                          Case{0x0060, 0x0038, 16, 0x0061}, Case{0x00C5, 0x0038, 27 * 4 + 16, 0x00E1},
                          Case{0x00FE, 0x0038, 16, 0x00FF}, Case{0x0041, 0x1E0F, 8 + 5 * 4 + 16, 0},
                          Case{0x0042, 0x1E0F, 4 + 5 * 4 + 16, 0}, Case{0x0049, 0x1E48, 4 + 8 + 4 * 4 + 16, 0},
                          Case{0x0052, 0x0038, 8 + 12 * 4 + 16, 0x0061}}) {
        SCOPED_TRACE(testing::Message() << std::hex << t.entry);
        run_both(rst38, [&](GuestMachine& m) {
            m.ctx()->sp = 0xDFF0;
            m.ctx()->pc = t.entry;
            m.ctx()->d = 0x00;
            // E = 99h makes the operand decodes visible: 1Dh at 0042 is DEC E and gives 98h, and
            // 1Eh 00h is LD E,00h.
            m.ctx()->e = 0x99;
            const uint64_t start = m.total_cycles();
            ASSERT_TRUE(m.step_to(t.target, -1, 1000));
            EXPECT_EQ(m.total_cycles() - start, t.cycles);
            if (t.pushed) {
                EXPECT_EQ(m.ctx()->sp, 0xDFEE);
                EXPECT_EQ(m.peek16(0xDFEE), t.pushed);
            } else {
                EXPECT_EQ(m.ctx()->sp, 0xDFF0);
            }
            if (t.entry == 0x0041) { EXPECT_EQ(m.ctx()->d, 0x1D); }
            if (t.entry == 0x0042) { EXPECT_EQ(m.ctx()->e, 0x98); }
            if (t.entry == 0x0049 || t.entry == 0x0052) { EXPECT_EQ(m.ctx()->e, 0x00); }
        });
    }
}

// Runs the translated form alone, because only its dispatcher can fall back. The RST at 0020 leads
// to 0038, and the NOP there takes pc to 0039.
TEST(GuestRestartArea, Vector38RunsThroughTheFallback) {
    GuestMachine m(Form::Translated, {{0, 0x0038, {0x00}}});
    dova_dispatch_fallback_tracking_enabled = 1;
    m.ctx()->sp = 0xDFF0;
    m.ctx()->pc = 0x0020;
    ASSERT_TRUE(m.step_to(0x0039, -1, 1000));
    dova_dispatch_fallback_tracking_enabled = 0;
    EXPECT_EQ(m.ctx()->last_fallback_address, 0x0038);
    EXPECT_EQ(m.ctx()->last_fallback_bank, 0);
}

// ---- HRAM OAM-DMA routine ----

struct DmaCase {
    const char* what;
    uint16_t entry;
    uint8_t a;
    bool z;
    // Time from the entry to the end of the RET.
    uint64_t cycles;
    bool transfer;
};

// The routine is LD A (8 cycles), LDH (12), LD A (8), a wait of 40 rounds and RET (16). The wait
// takes 40 * 4 + 39 * 12 + 8 = 636 cycles, the last JR not being taken, so the whole is 680.
// Entered at FF86 with A = 1, the wait is a single round.
const DmaCase kDmaCases[] = {
    {"whole routine", guest::oam_dma_routine, 0x99, false, 680, true},
    {"from FF86 with A = 1", 0xFF86, 0x01, false, 4 + 8 + 16, false},
    {"from FF84: the wait without a transfer", 0xFF84, 0x99, false, 8 + 636 + 16, false},
    {"the decode at FF81 (RET NZ)", 0xFF81, 0x99, false, 20, false},
};

// Builds the stack by hand, as a CALL would leave it, so that any byte of the routine can be an
// entry. through_page_table calls the dispatcher of page FF directly and is for translated
// machines; otherwise the machine is stepped to the return address.
void run_dma_case(GuestMachine& m, const DmaCase& t, bool through_page_table) {
    m.enable_frames();
    m.write_io(0xFFFF, 0x00);
    m.ctx()->ime = 0;
    m.set_lcd(false);
    for (int i = 0; i < 160; ++i) m.poke(static_cast<uint16_t>(guest::shadow_oam + i), static_cast<uint8_t>(i + 1));
    m.ctx()->a = t.a;
    // Z is clear in all the cases, which is what makes the RET NZ at FF81 return at once.
    m.ctx()->f_z = t.z;
    m.set_bc(0x1234);
    m.set_hl(0x5678);
    m.ctx()->sp = 0xFFFC;
    gb_write16(m.ctx(), 0xFFFC, kReturnAddress);
    m.ctx()->pc = t.entry;
    const uint64_t start = m.total_cycles();
    if (through_page_table) {
        zanthor_dispatch_ff(m.ctx(), t.entry, 0);  // func_ff80, the routine's own translation
    } else {
        ASSERT_TRUE(m.step_to(kReturnAddress, -1, 2000));
    }
    EXPECT_EQ(m.ctx()->pc, kReturnAddress);
    EXPECT_EQ(m.total_cycles() - start, t.cycles);
    EXPECT_EQ(m.ctx()->sp, guest::guest_stack_top);
    // The RET NZ leaves A and the flags as they were. The other entries end through the wait's
    // last DEC A, which leaves A = 0 with Z and N set.
    if (t.entry != 0xFF81) {
        EXPECT_EQ(m.ctx()->a, 0x00);
        EXPECT_TRUE(m.ctx()->f_z);
        EXPECT_TRUE(m.ctx()->f_n);
    }
    EXPECT_EQ(m.bc(), 0x1234);
    EXPECT_EQ(m.hl(), 0x5678);
    // The first and last OAM bytes must both match the pattern exactly when a transfer is
    // expected.
    EXPECT_EQ(m.peek(0xFE9F) == 160, t.transfer);
    EXPECT_EQ(m.peek(0xFE00) == 1, t.transfer);
}

TEST(GuestOamDma, RoutineTimesAndTransfer) {
    for (const DmaCase& t : kDmaCases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) { run_dma_case(m, t, false); });
    }
}

TEST(GuestOamDma, TranslationOfTheRoutineMatchesTheInterpreter) {
    for (const DmaCase& t : kDmaCases) {
        SCOPED_TRACE(t.what);
        GuestMachine translated(Form::Translated);
        GuestMachine interpreted(Form::Interpreted);
        // The page FF translation is entered at the middle addresses too, and must leave the same
        // registers, cycle counts and memories as the interpreter.
        run_dma_case(translated, t, true);
        run_dma_case(interpreted, t, false);
        EXPECT_EQ(GuestMachine::difference(translated, interpreted), "");
    }
}

// With other bytes at FF80-FF89 the translation of the routine must not run: a wait of 10h rounds takes its own
// time in both forms.
TEST(GuestOamDma, OtherBytesInHramRunAsWritten) {
    run_both([&](GuestMachine& m) {
        m.enable_frames();
        m.write_io(0xFFFF, 0x00);
        m.ctx()->ime = 0;
        // FF85 is the operand of the LD A at FF84, the number of wait rounds.
        m.poke(0xFF85, 0x10);
        m.ctx()->sp = 0xFFFC;
        gb_write16(m.ctx(), 0xFFFC, kReturnAddress);
        m.ctx()->pc = 0xFF84;
        const uint64_t start = m.total_cycles();
        ASSERT_TRUE(m.step_to(kReturnAddress, -1, 2000));
        // LD A, 16 DEC A, 15 taken JR, one JR not taken and RET: 276 cycles, against 660 with the
        // usual 40 rounds.
        EXPECT_EQ(m.total_cycles() - start, 8u + 16 * 4 + 15 * 12 + 8 + 16);
        EXPECT_EQ(m.ctx()->a, 0x00);
    });
}

}  // namespace
}  // namespace guest_test
