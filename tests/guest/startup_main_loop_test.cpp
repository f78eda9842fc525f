// The start-up from reset, the main loop's passes and the frame handshake end to end, in both execution forms.
// The title and the level start run as written: Start is pressed where they wait for it.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

void press(uint8_t buttons) {
    g_joypad_buttons = static_cast<uint8_t>(~buttons & 0x0F);
    g_joypad_dpad = static_cast<uint8_t>(~(buttons >> 4) & 0x0F);
}

// From reset to the first pass of the main loop.
void boot(GuestMachine& m) { ASSERT_TRUE(m.start_game()); }

TEST(GuestStartUp, FromResetIntoTheMainLoop) {
    run_both([&](GuestMachine& m) {
        struct Call {
            uint16_t address;
            int bank;
        };
        const Call calls[] = {{0x4AD6, 5}, {0x4ABE, 5}, {0x193B, 0}, {0x21BB, 0}, {0x4B30, 5},
                              {0x4C4A, 5}, {0x1C01, 0}, {0x4000, 6}, {0x231E, 0}, {0x40E4, 6}};
        std::vector<GuestMachine::Watch*> watches;
        for (const Call& c : calls) watches.push_back(&m.watch(c.address, c.bank));
        GuestMachine::Watch& cartridge_jump = m.watch(0x0150);
        const uint64_t start = m.total_cycles();
        // The start-up's own calls and state, up to the title.
        ASSERT_TRUE(m.run_to(0x4000, 6, 2'000'000));
        EXPECT_EQ(cartridge_jump.first_cycle - start, 20u);  // NOP, JP 0150
        for (size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(testing::Message() << "call " << i);
            EXPECT_EQ(watches[i]->hits, 1);
        }
        EXPECT_EQ(watches[6]->rom_bank, 1) << "bank 1 is mapped for the window-off call";
        EXPECT_EQ(m.ctx()->sp, 0xFFFC);
        EXPECT_EQ(m.read_io(0xFF40), 0xE7);
        EXPECT_EQ(m.peek(guest::lcdc_shadow), 0xE7);
        EXPECT_EQ(m.read_io(0xFF49), 0xE4);
        EXPECT_EQ(m.read_io(0xFF42), 0x08);
        EXPECT_EQ(m.peek(guest::scroll_y), 0x08);
        EXPECT_EQ(m.read_io(0xFF43), 0x00);
        EXPECT_EQ(m.peek(guest::scroll_x), 0x00);
        EXPECT_EQ(m.read_io(0xFF41) & 0x78, 0x40);
        EXPECT_EQ(m.peek(0xFFFF), 0x05);
        EXPECT_EQ(m.ctx()->ime, 1);
        EXPECT_EQ(m.peek(guest::frame_flags), 0x00);
        EXPECT_EQ(m.peek(guest::level_data_set_next), 0x00);
        EXPECT_EQ(m.peek(guest::status_counter_start), 5);
        EXPECT_EQ(m.peek(guest::actor_health_start), 6);
        EXPECT_EQ(m.peek(guest::oam_prev_fill), 0xA0);
        const uint8_t dma[10] = {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::oam_dma_routine + i)), dma[i]);
        // After the title (Start): the copies the start-up makes, then the level start.
        ASSERT_TRUE(m.play_to(0x40E4, 6));
        uint64_t previous = 0;
        for (size_t i = 0; i < watches.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "call " << i);
            EXPECT_GE(watches[i]->hits, 1);
            EXPECT_GT(watches[i]->first_cycle, previous);  // in this order
            previous = watches[i]->first_cycle;
        }
        EXPECT_EQ(m.ctx()->sp, 0xFFFC);
        EXPECT_EQ(m.peek(guest::status_counter), 5);
        EXPECT_EQ(m.peek(guest::joypad_edge_mask), 0x0C);
        EXPECT_EQ(m.peek(guest::level_data_set), 0x00);
        boot(m);
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 1);
        EXPECT_EQ(m.ctx()->rom_bank, 1);
        EXPECT_EQ(m.ctx()->sp, guest::guest_stack_top);
        EXPECT_EQ(m.peek(guest::status_bar_flags), 0x32);
    });
}

TEST(GuestStartUp, WaitForTheVerticalBlankEndsAfterOneReadAtLine145OrLater) {
    run_both([&](GuestMachine& m) {
        while (m.read_io(0xFF44) < 0x91) m.step();  // the reset's pc (0100) is not run meanwhile: stepping NOPs
        m.ctx()->pc = 0x0150;
        const uint64_t start = m.total_cycles();
        ASSERT_TRUE(m.run_to(0x0156, -1, 100));
        EXPECT_EQ(m.total_cycles() - start, 12u + 8 + 8);
    });
}

TEST(GuestStartUp, RestartDisablesInterruptsAndResetsTheStackBeforeTheRamClear) {
    run_both([&](GuestMachine& m) {
        boot(m);
        m.set_lcd(false);
        m.ctx()->ime = 1;
        m.ctx()->sp = 0xDFF0;
        m.poke(guest::frame_flags, 0x55);
        m.ctx()->pc = 0x0156;
        GuestMachine::Watch& clear = m.watch(0x4AD6, 5);
        ASSERT_TRUE(m.run_to(0x4AD6, 5, 1000));
        EXPECT_EQ(clear.hits, 1);
        EXPECT_EQ(m.ctx()->ime, 0);
        EXPECT_EQ(m.ctx()->sp, 0xFFFC);
        EXPECT_EQ(m.read_io(0xFF40), 0x00);
        // The joypad read stays off (frame_flags = C0h from the RAM clear) until the handshake starts idle.
        ASSERT_TRUE(m.run_to(0x01AC, -1, 1'000'000));
        EXPECT_EQ(m.peek(guest::frame_flags), 0xC0);
        ASSERT_TRUE(m.run_to(0x01AF, -1, 100));
        EXPECT_EQ(m.peek(guest::frame_flags), 0x00);
        ASSERT_TRUE(m.start_game());
        EXPECT_EQ(m.ctx()->sp, guest::guest_stack_top);
    });
}

TEST(GuestMainLoop, FrameFlagsBit4AloneIsCleared) {
    for (uint8_t flags : {uint8_t{0x10}, uint8_t{0x11}, uint8_t{0x90}, uint8_t{0x00}}) {
        SCOPED_TRACE(int(flags));
        run_both([&](GuestMachine& m) {
            boot(m);
            m.poke(guest::frame_flags, flags);
            ASSERT_TRUE(m.run_to(0x020C));
            EXPECT_EQ(m.peek(guest::frame_flags), (flags & 0x1F) == 0x10 ? 0x00 : flags);
        });
    }
}

TEST(GuestMainLoop, StartOpensThePauseThroughTheButtonMask) {
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "state_flags_b bit 4" : "no mask");
        run_both([&](GuestMachine& m) {
            boot(m);
            m.poke(guest::state_flags_b, masked ? 0x10 : 0x00);
            m.poke(guest::joypad_pressed, 0xFF);
            GuestMachine::Watch& pause = m.watch(0x459E, 6, guest::joypad_pressed);
            GuestMachine::Watch& state_machine = m.watch(0x42BF, 1, guest::joypad_pressed);
            // The pause sees the masked buttons and ends on a new press of Start.
            ASSERT_TRUE(m.step_to(0x459E, 6, 200000));
            press(0x08);
            ASSERT_TRUE(m.step_to(0x023B, -1, 10'000'000));
            press(0x00);
            ASSERT_TRUE(m.step_to(0x42BF, 1));
            EXPECT_EQ(pause.hits, 1);
            ASSERT_EQ(pause.values.size(), 1u);
            EXPECT_EQ(pause.values[0], masked ? 0x4E : 0xFF);
            EXPECT_EQ(state_machine.values.size(), 1u);
            EXPECT_EQ(state_machine.rom_bank, 1);
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), 1);
        });
    }
}

TEST(GuestMainLoop, EndTestsFallBeforeHealth) {
    struct Case {
        uint8_t y, health;
        int fell, lost;
    };
    for (const Case& t : {Case{0x87, 6, 0, 0}, Case{0x88, 6, 1, 0}, Case{0xFF, 6, 1, 0}, Case{0x88, 0, 1, 0},
                          Case{0x00, 0, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(t.y) << " health " << int(t.health));
        run_both([&](GuestMachine& m) {
            boot(m);
            // The level start leaves the actor falling from its start point: the tests begin once it stands.
            const uint64_t start = m.total_cycles();
            while (m.total_cycles() - start < 60 * 70224) m.step();
            ASSERT_TRUE(m.run_to(0x01F2, -1, 200000));
            m.poke(guest::probe_point + 1, t.y);
            m.poke(guest::actor_health, t.health);
            GuestMachine::Watch& fell = m.watch(0x4639, 6);
            GuestMachine::Watch& lost = m.watch(0x463D, 6);
            GuestMachine::Watch& ready = m.watch(0x030A);
            ASSERT_TRUE(m.step_to(t.fell ? 0x4639 : t.lost ? 0x463D : 0x030A, t.fell || t.lost ? 6 : -1, 100000));
            EXPECT_EQ(fell.hits, t.fell);
            EXPECT_EQ(lost.hits, t.lost);
            EXPECT_EQ(ready.hits, t.fell || t.lost ? 0 : 1);
        });
    }
}

TEST(GuestMainLoop, HoldFramesClearTheBitAtTheFifteenthCount) {
    struct Case {
        uint8_t flags, count;
        uint8_t flags_after, count_after;
    };
    for (const Case& t : {Case{0x08, 0x0E, 0x00, 0x0F}, Case{0x08, 0x20, 0x00, 0x21}, Case{0x08, 0x05, 0x08, 0x06},
                          Case{0x00, 0x05, 0x00, 0x05}}) {
        SCOPED_TRACE(testing::Message() << int(t.flags) << " " << int(t.count));
        run_both([&](GuestMachine& m) {
            boot(m);
            m.poke(guest::state_flags_f, t.flags);
            m.poke(guest::fire_cooldown_count, t.count);
            ASSERT_TRUE(m.run_to(0x0282, -1, 100000));
            EXPECT_EQ(m.peek(guest::state_flags_f), t.flags_after);
            EXPECT_EQ(m.peek(guest::fire_cooldown_count), t.count_after);
        });
    }
}

TEST(GuestMainLoop, ScoreChangeIsConverted) {
    run_both([&](GuestMachine& m) {
        boot(m);
        m.poke(guest::score, {0xED, 0x03, 0x00});  // 1005
        m.poke(guest::status_bar_flags, 0x20);
        GuestMachine::Watch& digits = m.watch(0x1BD9);
        ASSERT_TRUE(m.run_to(0x02A7, -1, 100000));
        EXPECT_EQ(digits.hits, 1);
        EXPECT_EQ(m.peek(guest::status_bar_flags), 0x01);
        EXPECT_EQ(m.peek(guest::score_tiles + 1), 0x73);
    });
}

TEST(GuestMainLoop, FrozenActorRunsObjectFramesOnly) {
    run_both([&](GuestMachine& m) {
        boot(m);
        ASSERT_TRUE(m.run_to(0x029B, -1, 200000));
        m.poke(guest::state_flags_e, 0x20);
        m.poke(guest::actor_health, 0);  // a lost actor is not noticed while frozen
        GuestMachine::Watch& objects = m.watch(0x2E9C);
        GuestMachine::Watch& state_machine = m.watch(0x42BF, 1);
        GuestMachine::Watch& lost = m.watch(0x463D, 6);
        GuestMachine::Watch& frame_work = m.watch(0x1D9D);
        const uint64_t start = m.total_cycles();
        while (m.total_cycles() - start < 6 * 70224) m.step();
        EXPECT_GE(objects.hits, 5);
        EXPECT_LE(objects.hits, 7) << "one object update a frame";
        EXPECT_GE(frame_work.hits, 5);
        EXPECT_EQ(state_machine.hits, 0);
        EXPECT_EQ(lost.hits, 0);
        // A score change while frozen waits: the frozen frame repeats without the score step.
        GuestMachine::Watch& score = m.watch(0x1BD9);
        m.poke(guest::status_bar_flags,
               static_cast<uint8_t>(m.peek(guest::status_bar_flags) | 0x20));  // status_bar_flags: score changed
        const uint64_t frozen = m.total_cycles();
        while (m.total_cycles() - frozen < 3 * 70224) m.step();
        EXPECT_EQ(score.hits, 0);
        m.poke(guest::state_flags_e, 0x00);
        ASSERT_TRUE(m.step_to(0x463D, 6, 200000));
        EXPECT_EQ(score.hits, 1);
        EXPECT_LT(score.first_cycle, state_machine.first_cycle);
        EXPECT_EQ(state_machine.hits, 1);  // the pass went on from step 14, then the next pass lost the actor
    });
}

// walk_speed_table at 1:488C: two walks of 0-terminated runs.
const std::vector<Patch> kWalks = {{1, 0x488C, {0x02, 0x03, 0x00, 0x04, 0x00}}};

TEST(GuestMainLoop, ScriptedWalksReadConsecutiveRuns) {
    for (bool leftward : {false, true}) {
        SCOPED_TRACE(leftward ? "leftward" : "rightward");
        run_both(kWalks, [&](GuestMachine& m) {
            boot(m);
            const uint16_t step = leftward ? 0x417C : 0x4000;
            GuestMachine::Watch& steps = m.watch(step, 1, guest::actor_speed);
            GuestMachine::Watch& other = m.watch(leftward ? 0x4000 : 0x417C, 1);
            GuestMachine::Watch& buttons = m.watch(0x4783, 1, guest::joypad_pressed);
            m.poke(guest::state_flags_e, leftward ? 0x18 : 0x08);
            m.poke(guest::joypad_pressed, 0xFF);
            while (m.peek(guest::state_flags_e) & 0x08) m.step();
            ASSERT_TRUE(m.step_to(0x030A));
            EXPECT_EQ(steps.values, (std::vector<uint8_t>{2, 3}));
            EXPECT_EQ(other.hits, 0);
            EXPECT_EQ(m.peek(guest::walk_step_index), 3);
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x40, 0x40);
            EXPECT_EQ(m.peek(guest::actor_speed), 0);
            EXPECT_EQ(m.peek(guest::actor_speed + 1), 0);
            ASSERT_FALSE(buttons.values.empty());
            for (uint8_t pressed : buttons.values) EXPECT_EQ(pressed, 0x00);
            m.poke(guest::state_flags_e, leftward ? 0x18 : 0x08);
            while (m.peek(guest::state_flags_e) & 0x08) m.step();
            EXPECT_EQ(steps.values, (std::vector<uint8_t>{2, 3, 4}));
            EXPECT_EQ(m.peek(guest::walk_step_index), 5);
        });
    }
}

TEST(GuestMainLoop, ScriptedWalkTakesNoButtonsAndKeepsFrameFlagsBit4Only) {
    run_both(kWalks, [&](GuestMachine& m) {
        boot(m);
        m.poke(guest::state_flags_e, 0x08);
        m.poke(guest::joypad_pressed, 0xFF);
        // Bit 4 with the vertical direction bits: not the value the top of the pass clears.
        m.poke(guest::frame_flags, static_cast<uint8_t>((m.peek(guest::frame_flags) & 0xE0) | 0x1C));
        ASSERT_TRUE(m.run_to(guest::actor_frame_tail, 1, 200000));
        EXPECT_EQ(m.peek(guest::frame_flags), 0x10);
        EXPECT_EQ(m.peek(guest::joypad_pressed), 0x00);
    });
}

TEST(GuestMainLoop, WalkEndingAtOnce) {
    run_both({{1, 0x488C, {0x00}}}, [&](GuestMachine& m) {
        boot(m);
        m.poke(guest::state_flags_e, 0x08);
        m.poke(guest::actor_speed, {0x01, 0x80});
        GuestMachine::Watch& steps = m.watch(0x4000, 1);
        ASSERT_TRUE(m.step_to(0x030A, -1, 100000));
        EXPECT_EQ(steps.hits, 0);
        EXPECT_EQ(m.peek(guest::state_flags_e), 0x00);
        EXPECT_EQ(m.peek(guest::video_request_flags) & 0x40, 0x40);
        EXPECT_EQ(m.peek(guest::actor_speed), 0);
        EXPECT_EQ(m.peek(guest::actor_speed + 1), 0);
        EXPECT_EQ(m.peek(guest::walk_step_index), 1);
    });
}

TEST(GuestMainLoop, ExitSequenceComesBackThroughTheReturnPath) {
    run_both([&](GuestMachine& m) {
        boot(m);
        ASSERT_TRUE(m.run_to(0x0246, -1, 200000));
        m.poke(guest::state_flags_e, 0x04);
        m.poke(guest::obj_state, 0x00);
        GuestMachine::Watch& exit = m.watch(0x43BF, 6);
        GuestMachine::Watch& reset = m.watch(0x3D48);
        GuestMachine::Watch& appearance = m.watch(0x139B);
        ASSERT_TRUE(m.run_to(0x01F2, -1, 4'000'000));
        EXPECT_EQ(exit.hits, 1);
        EXPECT_EQ(exit.rom_bank, 6);
        EXPECT_EQ(reset.hits, 1);
        EXPECT_EQ(appearance.hits, 1);
        EXPECT_EQ(m.peek(guest::state_flags_e), 0x00);
        EXPECT_EQ(m.peek(guest::obj_state), 0x01);
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 1);
        EXPECT_EQ(m.ctx()->rom_bank, 1);
    });
}

// The frame handshake from reset: the VBlank handler does the frame work exactly on the VBlanks that find a frame
// marked ready; the counters, the OAM DMA and the joypad read come with it. A soft reset on the way makes
// VBlanks without a frame ready (the game stops marking while it restarts).
TEST(GuestFrameHandshake, FrameWorkOnlyOnFramesMarkedReady) {
    run_both([&](GuestMachine& m) {
        GuestMachine::Watch& vblank = m.watch(0x1D16, -1, guest::frame_flags);
        GuestMachine::Watch& frame_work = m.watch(0x1D9D);
        GuestMachine::Watch& joypad = m.watch(0x068E);
        GuestMachine::Watch& ready = m.watch(0x030A);
        GuestMachine::Watch& restart = m.watch(0x0156);
        boot(m);
        const uint64_t start = m.total_cycles();
        while (m.total_cycles() - start < 10 * 70224) m.step();
        EXPECT_GE(ready.hits, 9);
        EXPECT_GE(frame_work.hits, 9);
        EXPECT_EQ(joypad.hits, frame_work.hits);
        // The OAM DMA of the frame work: a shadow_oam byte that neither the objects nor the sprite hiding write
        // (the last entry's x) reaches OAM.
        m.poke(guest::shadow_oam + 157, 0x5D);
        press(0x01);
        const int before = frame_work.hits;
        while (frame_work.hits < before + 2) m.step();
        EXPECT_EQ(m.peek(0xFE9D), 0x5D);
        EXPECT_EQ(m.peek(guest::joypad_held), 0x01);
        EXPECT_EQ(m.peek(guest::joypad_pressed), 0x01);
        // All four reset buttons: the next joypad read restarts the game.
        press(0x0F);
        const int restarts = restart.hits;  // 1: the start-up itself ran through 0156
        while (restart.hits == restarts) m.step();
        press(0x00);
        ASSERT_TRUE(m.start_game());
        const uint64_t again = m.total_cycles();
        while (m.total_cycles() - again < 5 * 70224) m.step();
        int marked = 0;
        for (uint8_t flags : vblank.values) marked += (flags & 0x40) != 0;
        EXPECT_EQ(frame_work.hits, marked);
        EXPECT_GT(vblank.hits, marked);  // the soft reset's VBlanks found no frame ready
        EXPECT_EQ(joypad.hits, frame_work.hits);
        EXPECT_EQ(m.peek(guest::vblank_counter), static_cast<uint8_t>(m.peek(guest::actor_frame_timer)));
    });
}

// Whole frames through the scheduler: translated at full speed (gb_run_cycles) against the interpreter, with
// no dispatch fallback inside the translated code.
TEST(GuestFrameHandshake, FullSpeedFramesMatchTheInterpreterWithoutFallbacks) {
    GuestMachine translated(Form::Translated);
    GuestMachine interpreted(Form::Interpreted);
    dova_dispatch_fallback_tracking_enabled = 1;
    for (int frame = 1; frame <= 300; ++frame) {
        // Start goes down and up while the title (until the start-up sets the edge mask 0Ch after it) or the
        // level-start screen waits for it; both machines get the same buttons.
        const bool waiting = translated.peek(guest::joypad_edge_mask) != 0x0C || (translated.peek(guest::state_flags_e) & 0x02) != 0;
        g_joypad_buttons = waiting && frame % 2 == 0 ? 0x07 : 0x0F;
        translated.run_frames(1);
        interpreted.run_frames(1);
        if (frame % 50 == 0)
            ASSERT_EQ(GuestMachine::difference(translated, interpreted), "") << "after " << frame << " frames";
    }
    g_joypad_buttons = 0x0F;
    dova_dispatch_fallback_tracking_enabled = 0;
    GBContext* ctx = translated.ctx();
    // The only guest code outside the translation: the decompressor's output routine in WRAM (D099-D09F).
    for (uint16_t i = 0; i < ctx->fallback_site_count; ++i) {
        const uint16_t address = ctx->fallback_sites[i].address;
        if (address < guest::decomp_emit_routine || address > guest::decomp_emit_routine + 6)
            ADD_FAILURE() << "fallback at " << std::hex << ctx->fallback_sites[i].bank << ":" << address;
    }
    EXPECT_GE(ctx->completed_frames, 299u);
    EXPECT_EQ(translated.peek(guest::rom_bank_shadow), 1);
    EXPECT_GT(translated.ctx()->pc, 0x01E5);  // in the main loop
    EXPECT_LT(translated.ctx()->pc, 0x0326);
}

}  // namespace
}  // namespace guest_test
