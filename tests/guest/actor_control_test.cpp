// Bank 1's actor control in both execution forms: the state machine's button stages and vertical modes run
// from 1:42BF to the main-loop continuation 0:0246, contact damage, the restart in a room (its first bytes run
// by the interpreter), and the slot routines that object scripts call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest_machine.h"

namespace guest_test {
namespace {

constexpr uint8_t C = 0x10;

// The actor standing on solid ground (map row 5) in an open room, bank 1 mapped, the state bytes cleared.
void stand_actor(GuestMachine& m) {
    const int width = 20;
    m.poke(guest::map_width, width);
    m.poke(guest::map_height, 10);
    m.poke(guest::view_col_limit, width - 10);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < width; ++c) m.poke(static_cast<uint16_t>(guest::map_buffer + r * width + c), r == 5 ? 2
                                               : 0);
    for (int k = 0; k < 16; ++k) m.poke(static_cast<uint16_t>(guest::cell_attr_table + k), static_cast<uint8_t>(k));
    m.poke(guest::view_origin, {1, 1});
    m.poke(guest::scroll_x, 0);
    m.poke(guest::actor_subpixel, {0, 0, 0});
    for (uint16_t a = guest::joypad_pressed; a <= guest::state_flags_f; ++a)
        if (a != guest::status_bar_flags) m.poke(a, 0);
    m.poke(guest::state_flags_a, 0x40);
    m.poke(guest::probe_point, {0x40, 0x50});
    m.poke(guest::actor_speed, {0, 0, 0x01, 0x33, 0, 0, 0x02, 0x00, 0x20, 0x0E, 0x15});
    m.poke(guest::actor_vcurve_index, 0x16);
    m.poke(guest::stroke_step, 0);
    m.poke(guest::actor_action, 0);
    m.poke(guest::actor_move_dir, 0);
    m.poke(guest::hit_cooldown, 0);
    m.poke(guest::actor_timer_b, {0, 0});
    m.poke(guest::effect_suppress_flag, 1);
    m.poke(guest::level_index, {3, 0, 0xFF, 5});  // level 3, tune, no pending tune, room 5: no door record
    m.poke(guest::sound_request_a_id, 0);
    m.map_bank(1);
}

// One frame of the state machine: from 1:42BF with the buttons to the main-loop continuation.
void actor_frame(GuestMachine& m, uint8_t buttons) {
    m.poke(guest::joypad_pressed, buttons);
    m.ctx()->pc = 0x42BF;
    ASSERT_TRUE(m.run_to(0x0246, 0));
}

// ---- Button stages and vertical modes ----

TEST(GuestActorControl, JumpRisesByTheTableAndEndsInTheFall) {
    run_both([&](GuestMachine& m) {
        stand_actor(m);
        GuestMachine::Watch& sound = m.watch(0x1E96);
        actor_frame(m, 0x01);  // A
        EXPECT_EQ(sound.hits, 1);
        EXPECT_EQ(sound.a, 0x04);
        EXPECT_EQ(m.peek(guest::state_flags_a) & 0xC8, 0x88);  // airborne, rise held
        EXPECT_EQ(m.peek(guest::actor_vcurve_index), 0x01);
        // The speeds of the rise are the table's records one a frame, read with bank 1 mapped.
        std::vector<uint16_t> speeds{static_cast<uint16_t>(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1))};
        for (int frame = 1; frame < 0x15; ++frame) {
            actor_frame(m, 0x01);
            speeds.push_back(static_cast<uint16_t>(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1)));
        }
        for (int n = 0; n < 0x15; ++n) {
            SCOPED_TRACE(n);
            const uint16_t record = static_cast<uint16_t>(0x4860 + 2 * n);
            EXPECT_EQ(speeds[static_cast<size_t>(n)], m.peek(record) << 8 | m.peek(record + 1));
        }
        actor_frame(m, 0x01);  // the 22nd frame: FF.D8h plus the gravity 15h
        EXPECT_EQ(m.peek(guest::actor_vcurve_index), 0x16);
        EXPECT_EQ(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1), 0xFFED);
        EXPECT_EQ(m.peek(guest::actor_accel_y), 0x15);
    });
}

TEST(GuestActorControl, EarlyReleaseTakesTheTail) {
    run_both([&](GuestMachine& m) {
        stand_actor(m);
        actor_frame(m, 0x01);
        actor_frame(m, 0x00);  // A let go: rise_step 1 -> 11h, record 11h
        EXPECT_EQ(m.peek(guest::actor_vcurve_index), 0x12);
        EXPECT_EQ(m.peek(guest::state_flags_a) & 0x08, 0x00);
        EXPECT_EQ(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1),
                  m.peek(0x4860 + 0x22) << 8 | m.peek(0x4860 + 0x23));
    });
}

TEST(GuestActorControl, ButtonStages) {
    struct Case {
        const char* what;
        uint8_t flags_a, flags_b, flags_c, buttons;
        uint8_t mask_c, out_c;  // state_flags_c AND mask
        uint8_t mask_a, out_a;
        uint8_t video_flags = 0x00;  // video_request_flags
        uint8_t mode = 0;            // actor_mode
    };
    const Case cases[] = {
        {"A with the rise still held: no jump", 0x48, 0x00, 0x00, 0x01, 0x00, 0x00, 0x88, 0x08},
        {"Down standing: the low posture", 0x40, 0x00, 0x00, 0x80, 0x10, 0x10, 0x80, 0x00},
        {"Left and Right: facing right, motion right", 0x40, 0x00, 0x20, 0x30, 0x20, 0x00, 0x20, 0x00},
        {"Left alone: facing left, motion left", 0x40, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20},
        {"Left while moving right: facing left, the motion kept", 0x50, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x00},
        {"skip for one frame: the stages skipped", 0x40, 0x02, 0x00, 0x01, 0x00, 0x00, 0x80, 0x00},
        // Floating (state_flags_b bit 7) the stages act only in mode 2; there the Left stage keeps the facing
        // while video_request_flags bit 1 is set, and the Right stage does not look at that bit.
        {"floating in mode 2: Left faces left", 0x40, 0x80, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 2},
        {"floating in mode 2, video_request_flags bit 1: Left keeps the facing", 0x40, 0x80, 0x00, 0x20, 0x20, 0x00,
         0x20, 0x20, 0x02, 2},
        {"floating in mode 4: Left does nothing", 0x40, 0x80, 0x00, 0x20, 0x20, 0x00, 0x20, 0x00, 0x00, 4},
        {"floating in mode 2, video_request_flags bit 1: Right faces right", 0x40, 0x80, 0x20, 0x10, 0x20, 0x00, 0x20,
         0x00, 0x02, 2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::video_request_flags, t.video_flags);
            m.poke(guest::actor_action, t.mode);
            m.poke(guest::actor_speed, {0x00, 0x10});
            actor_frame(m, t.buttons);
            EXPECT_EQ(m.peek(guest::state_flags_c) & t.mask_c, t.out_c);
            EXPECT_EQ(m.peek(guest::state_flags_a) & t.mask_a, t.out_a);
            if (t.flags_b & 0x02) EXPECT_EQ(m.peek(guest::state_flags_b) & 0x02, 0x00);
        });
    }
}

// The Down, skip and A stages as the frame reaches the common continuation 1:4783: the Down stage only with
// every one of its conditions, the skip tests, the jump start only from standing with nothing blocking it, and
// the early release's cut of rise_step to 11h.
TEST(GuestActorControl, DownSkipAndAStagesAtTheContinuation) {
    struct Case {
        const char* what;
        uint8_t flags_a, flags_b, flags_c, flags_f, buttons, rise;
        uint8_t mask_a, out_a;  // state_flags_a at 1:4783
        uint8_t mask_c, out_c;  // state_flags_c
        int frame_flags;        // frame_flags (-1: not looked at)
        int rise_after;         // actor_vcurve_index, after the rise's own step of this frame (-1: not looked at)
        int sound;              // the effect requested (-1: none)
    };
    const Case cases[] = {
        {"Down standing: the Down stage", 0x40, 0x00, 0x00, 0x00, 0x80, 0x16, 0x81, 0x00, 0x10, 0x10, -1, 0x16, -1},
        {"Down airborne: no Down stage", 0x80, 0x00, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00, 0x10, 0x00, -1, -1, -1},
        {"Down floating: no Down stage", 0x40, 0x80, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00, 0x10, 0x00, -1, -1, -1},
        {"Down with state_flags_f bit 5: no Down stage", 0x40, 0x00, 0x00, 0x20, 0x80, 0x16, 0x00, 0x00, 0x10, 0x00,
         -1, -1, -1},
        {"Down in the special state: no Down stage", 0x40, 0x00, 0x00, 0x40, 0x80, 0x16, 0x00, 0x00, 0x10, 0x00, -1,
         -1, -1},
        {"Down with state_flags_b bit 2: no Down stage", 0x40, 0x04, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00, 0x10, 0x00,
         -1, -1, -1},
        {"Down capturing: no Down stage", 0x40, 0x10, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00, 0x10, 0x00, -1, -1, -1},
        {"Down with state_flags_c bit 2: no Down stage", 0x40, 0x00, 0x04, 0x00, 0x80, 0x16, 0x00, 0x00, 0x10, 0x00,
         -1, -1, -1},
        {"skip with the saved direction", 0x40, 0x02, 0x10, 0x00, 0x01, 0x16, 0x00, 0x00, 0x10, 0x00, 0x02, 0x16, -1},
        {"skip keeping frame_flags", 0x40, 0x01, 0x10, 0x00, 0x01, 0x16, 0x00, 0x00, 0x10, 0x00, 0x05, 0x16, -1},
        {"A standing: the jump", 0x40, 0x00, 0x48, 0x00, 0x01, 0x16, 0xC8, 0x88, 0x48, 0x00, -1, 0x01, 0x04},
        {"A airborne: no jump", 0xC0, 0x00, 0x00, 0x00, 0x01, 0x16, 0xC8, 0xC0, 0x00, 0x00, -1, 0x16, -1},
        {"A floating: no jump", 0x40, 0x80, 0x00, 0x00, 0x01, 0x16, 0xC8, 0x40, 0x00, 0x00, -1, 0x16, -1},
        {"A with state_flags_b bit 5: no jump", 0x40, 0x20, 0x00, 0x00, 0x01, 0x16, 0xC8, 0x40, 0x00, 0x00, -1, 0x16,
         -1},
        {"A with state_flags_c bit 7: no jump", 0x40, 0x00, 0x80, 0x00, 0x01, 0x16, 0xC8, 0x40, 0x80, 0x80, -1, 0x16,
         -1},
        {"A released early in the rise: rise_step 11h", 0x88, 0x00, 0x00, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, 0x00, -1,
         0x12, -1},
        {"A released late in the rise: rise_step kept", 0x88, 0x00, 0x00, 0x00, 0x00, 0x12, 0x08, 0x00, 0x00, 0x00, -1,
         0x13, -1},
        {"A not held, the rise not held: rise_step kept", 0x80, 0x00, 0x00, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, 0x00,
         -1, 0x06, -1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::actor_vcurve_index, t.rise);
            m.poke(guest::frame_flags, 0x05);
            m.poke(guest::actor_move_dir, 0x02);  // left
            GuestMachine::Watch& a = m.watch(0x4783, 1, guest::state_flags_a);
            GuestMachine::Watch& c = m.watch(0x4783, 1, guest::state_flags_c);
            GuestMachine::Watch& frame = m.watch(0x4783, 1, guest::frame_flags);
            GuestMachine::Watch& rise = m.watch(0x4783, 1, guest::actor_vcurve_index);
            GuestMachine::Watch& sound = m.watch(0x1E96);
            sound.keep_registers = true;
            m.poke(guest::joypad_pressed, t.buttons);
            m.ctx()->pc = 0x42BF;
            ASSERT_TRUE(m.step_to(0x0246, 0, 2'000'000));
            ASSERT_EQ(a.hits, 1) << "the continuation reached once";
            EXPECT_EQ(a.values[0] & t.mask_a, t.out_a) << "state_flags_a";
            EXPECT_EQ(c.values[0] & t.mask_c, t.out_c) << "state_flags_c";
            if (t.frame_flags >= 0) EXPECT_EQ(frame.values[0], t.frame_flags) << "frame_flags";
            if (t.rise_after >= 0) EXPECT_EQ(rise.values[0], t.rise_after) << "rise_step";
            if (t.sound >= 0) {
                ASSERT_FALSE(sound.registers.empty());
                EXPECT_EQ(sound.registers.front().a, t.sound) << "the effect";
            } else {
                EXPECT_EQ(sound.hits, 0) << "no effect";
            }
            if (t.flags_b & 0x02) EXPECT_EQ(m.peek(guest::state_flags_b) & 0x02, 0x00) << "the skip bit used up";
        });
    }
}

// The B stage as the frame reaches 1:4783: the float release in mode 2 (the walking set, the release mark, then a
// shot or the alternate fire), the alternate fire and the mode-4 shot outside the float, the capture start, and
// every condition that leaves B alone.
TEST(GuestActorControl, BStage) {
    struct Case {
        const char* what;
        uint8_t flags_b, flags_c, flags_f, mode, buttons;
        uint8_t mask_b, out_b;  // state_flags_b at 1:4783
        uint8_t mask_f, out_f;  // state_flags_f
        uint8_t mask_c, out_c;  // state_flags_c
        bool walking_set;       // actor_accel and the speed limits loaded
        std::vector<uint16_t> calls;  // of 0:385B, 0:384E, 0:380A, 0:375D, those made
    };
    const Case cases[] = {
        {"float release: the walking set, the mark, a shot", 0x80, 0x4C, 0x00, 2, 0x02, 0x84, 0x84, 0x0C, 0x0C, 0x4C,
         0x00, true, {0x385B}},
        {"float release in another mode: nothing", 0x80, 0x00, 0x00, 4, 0x02, 0x84, 0x80, 0x0C, 0x00, 0x00, 0x00, false,
         {}},
        {"float release with a shot still out: the mark only", 0x80, 0x00, 0x08, 2, 0x02, 0x84, 0x84, 0x0C, 0x08, 0x00,
         0x00, true, {}},
        {"float release with the alternate fire", 0x80, 0x00, 0x20, 2, 0x02, 0x84, 0x84, 0x20, 0x20, 0x00, 0x00, true,
         {0x384E}},
        {"the alternate fire", 0x00, 0x00, 0x20, 0, 0x02, 0x10, 0x00, 0x38, 0x38, 0x00, 0x00, false, {0x384E}},
        {"the alternate fire with a shot still out: nothing", 0x00, 0x00, 0x28, 0, 0x02, 0x10, 0x00, 0x38, 0x28, 0x00,
         0x00, false, {}},
        {"mode 4 with state_flags_b bit 3: the shot", 0x08, 0x00, 0x00, 4, 0x02, 0x0C, 0x0C, 0x00, 0x00, 0x00, 0x00,
         false, {0x380A}},
        {"B with Up: nothing", 0x00, 0x00, 0x00, 0, 0x42, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, false, {}},
        {"B with state_flags_c bit 7: nothing", 0x00, 0x80, 0x00, 0, 0x02, 0x10, 0x00, 0x00, 0x00, 0x80, 0x80, false,
         {}},
        {"B: the capture starts", 0x00, 0x08, 0x00, 0, 0x02, 0x10, 0x10, 0x00, 0x00, 0x0C, 0x00, false, {0x375D}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::actor_action, t.mode);
            m.poke(guest::actor_accel, {0x55, 0x55, 0x55});
            GuestMachine::Watch& b = m.watch(0x4783, 1, guest::state_flags_b);
            GuestMachine::Watch& f = m.watch(0x4783, 1, guest::state_flags_f);
            GuestMachine::Watch& c = m.watch(0x4783, 1, guest::state_flags_c);
            GuestMachine::Watch& accel = m.watch(0x4783, 1, guest::actor_accel);
            std::vector<GuestMachine::Watch*> calls;
            for (uint16_t r : {0x385B, 0x384E, 0x380A, 0x375D}) calls.push_back(&m.watch(r));
            m.poke(guest::joypad_pressed, t.buttons);
            m.ctx()->pc = 0x42BF;
            ASSERT_TRUE(m.step_to(0x0246, 0, 2'000'000));
            ASSERT_EQ(b.hits, 1) << "the continuation reached once";
            EXPECT_EQ(b.values[0] & t.mask_b, t.out_b) << "state_flags_b";
            EXPECT_EQ(f.values[0] & t.mask_f, t.out_f) << "state_flags_f";
            EXPECT_EQ(c.values[0] & t.mask_c, t.out_c) << "state_flags_c";
            EXPECT_EQ(accel.values[0], t.walking_set ? 0x20 : 0x55) << "actor_accel: the walking set's acceleration";
            std::vector<uint16_t> made;
            for (const GuestMachine::Watch* w : calls)
                if (w->hits) made.push_back(w->address);
            EXPECT_EQ(made, t.calls) << "shot and capture routines called";
        });
    }
}

TEST(GuestActorControl, FloatStartWithoutADoor) {
    run_both([&](GuestMachine& m) {
        stand_actor(m);
        GuestMachine::Watch& sound = m.watch(0x1E96);
        actor_frame(m, 0x40);  // Up: no door under the actor
        EXPECT_EQ(m.peek(guest::state_flags_b) & 0x80, 0x80);
        EXPECT_EQ(m.peek(guest::state_flags_d) & 0x02, 0x02);
        EXPECT_EQ(m.peek(guest::actor_speed_y_max), 0x00);
        EXPECT_EQ(m.peek(guest::actor_speed_y_max + 1), 0xCC);
        EXPECT_EQ(m.peek16(guest::actor_speed_max), guest::shadow_oam);
        EXPECT_EQ(m.peek(guest::actor_accel), 0x16);
        EXPECT_EQ(m.peek(guest::actor_decel), 0x09);
        ASSERT_GE(sound.hits, 1);
        EXPECT_EQ(sound.a, 0xFF);
        // The next frame with Up held floats: the lift bit and the acceleration 50h.
        actor_frame(m, 0x40);
        EXPECT_EQ(m.peek(guest::state_flags_c) & 0x40, 0x40);
        EXPECT_EQ(m.peek(guest::actor_accel_y), 0x50);
    });
}

TEST(GuestActorControl, FreeVerticalMode) {
    struct Case {
        uint8_t buttons;
        uint16_t speed;
        bool lift;
    };
    for (const Case& t : {Case{0x40, 0xFE00, true}, Case{0x80, 0x0100, false}}) {
        SCOPED_TRACE(t.buttons);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.poke(guest::state_flags_f, 0x40);
            m.poke(guest::video_request_flags, 0x01);
            m.poke(guest::fade_control, 0x20);
            m.poke(guest::state_flags_b, 0x01);  // the button stages skipped, straight to the tail
            m.ctx()->pc = 0x4590;
            m.poke(guest::joypad_pressed, t.buttons);
            ASSERT_TRUE(m.run_to(0x0246, 0));
            EXPECT_EQ(m.peek(guest::actor_accel_y), 0x00);
            EXPECT_EQ(m.peek(guest::actor_accel), 0xFF);
            EXPECT_EQ(m.peek(guest::actor_decel), 0xFF);
            EXPECT_EQ((m.peek(guest::state_flags_c) & 0x40) != 0, t.lift);
            EXPECT_EQ(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1), t.speed);
        });
    }
}

// ---- Contact damage ----

TEST(GuestActorControl, ContactDamage) {
    struct Case {
        const char* what;
        uint16_t entry;
        uint8_t cooldown;
        uint16_t timer_b;
        uint8_t health;
        bool applied;
        uint8_t out_a, out_health;
        uint16_t out_speed;
    };
    const Case cases[] = {
        {"protected by the cooldown", 0x4C9B, 3, 0x0000, 7, false, 0x03, 7, 0x1234},
        {"protected by actor_timer_b", 0x4CED, 0, 0x0100, 7, false, 0x01, 7, 0x1234},
        {"from above: knocked down", 0x4C9B, 0, 0x0000, 7, true, 0x00, 3, 0x0180},
        {"from below: knocked up", 0x4CED, 0, 0x0000, 1, true, 0x00, 0, 0xFE80},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.enable_frames();
            m.poke(guest::hit_cooldown, t.cooldown);
            m.poke(guest::actor_timer_b, {static_cast<uint8_t>(t.timer_b), static_cast<uint8_t>(t.timer_b >> 8)});
            m.poke(guest::actor_health, t.health);
            m.poke(guest::actor_speed_y, {0x12, 0x34});
            m.poke(guest::obj_flags_b, 0x00);
            m.poke(guest::actor_table_ref, 0x55);
            const uint8_t frames_before = m.peek(guest::vblank_counter);
            ASSERT_TRUE(m.call(t.entry, 5'000'000));
            EXPECT_EQ((m.flags() & C) != 0, !t.applied);
            EXPECT_EQ(m.ctx()->a, t.out_a);
            EXPECT_EQ(m.peek(guest::actor_health), t.out_health);
            EXPECT_EQ(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1), t.out_speed);
            if (t.timer_b) EXPECT_EQ(m.hl(), guest::actor_timer_b + 1);
            if (t.applied) {
                EXPECT_EQ(m.peek(guest::hit_cooldown), 0x59);  // 5Ah, counted down by the update of the frame waited
                EXPECT_EQ(m.peek(guest::obj_flags_b) & 0x20, 0x20);
                EXPECT_EQ(m.peek(guest::actor_table_ref), 0x01);
                EXPECT_EQ(m.hl(), guest::state_flags_e);
                EXPECT_EQ(m.peek16(guest::obj_script_a), t.entry == 0x4C9B ? 0x4162 : 0x4149);
                EXPECT_EQ(m.peek(guest::obj_script_b) | m.peek(guest::obj_script_b + 1) << 8, 0x41DC);
                EXPECT_NE(m.peek(guest::vblank_counter), frames_before);  // a frame waited
            } else {
                EXPECT_EQ(m.peek(guest::hit_cooldown), t.cooldown);
                EXPECT_EQ(m.peek(guest::actor_table_ref), 0x55);
            }
        });
    }
}

// ---- Slot routines (called as the script interpreter calls them: BC = the slot, bank 1 mapped) ----

TEST(GuestActorControl, ProximityTriggers) {
    struct Case {
        uint16_t entry;
        uint8_t actor_x, slot_x, actor_y, slot_y, cooldown;
        bool fires;
    };
    const Case cases[] = {
        {0x4B19, 0x40, 0x6D, 0x50, 0x50, 0, true},   // 45 pixels to the left
        {0x4B19, 0x40, 0x6E, 0x50, 0x50, 0, false},  // 46
        {0x4B19, 0x40, 0x40, 0x50, 0x50, 0, false},  // level: the right-hand trigger's case
        {0x4B27, 0x40, 0x40, 0x50, 0x50, 0, true},
        {0x4B27, 0x6D, 0x40, 0x50, 0x5F, 0, true},   // 45 to the right, 15 below
        {0x4B27, 0x6D, 0x40, 0x50, 0x64, 0, false},  // 20 apart vertically
        {0x4B27, 0x40, 0x40, 0x50, 0x50, 9, false},  // the hit cooldown runs
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.entry << " " << int(t.actor_x) << " " << int(t.slot_x));
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            m.poke(guest::obj_x, t.actor_x);
            m.poke(guest::obj_x + 3, t.slot_x);
            m.poke(guest::obj_y, t.actor_y);
            m.poke(guest::obj_y + 3, t.slot_y);
            m.poke(guest::hit_cooldown, t.cooldown);
            m.poke(guest::trigger_flag, {0x00, 0x00});
            m.poke(guest::obj_script_a, {0x11, 0x11});
            m.set_bc(0x0003);
            ASSERT_TRUE(m.call(t.entry));
            EXPECT_EQ(m.peek(guest::trigger_flag), t.fires ? 0xFF : 0x00);
            EXPECT_EQ(m.peek(guest::trigger_slot), t.fires ? 0x03 : 0x00);
            EXPECT_EQ(m.peek16(guest::obj_script_a), t.fires ? 0x4008 : 0x1111);  // slot 0's script A
            EXPECT_EQ(m.bc(), 0x0003);
        });
    }
}

TEST(GuestActorControl, PositionTests) {
    struct Case {
        const char* what;
        uint16_t entry;
        uint8_t e;
        uint16_t map_x;
        uint8_t slot_x, slot_y;
        uint16_t result_at;
        uint8_t result;
    };
    const Case cases[] = {
        {"x 57h", 0x49FB, 0, 0, 0x57, 0, guest::slot_test_result, 0},
        {"x 58h", 0x49FB, 0, 0, 0x58, 0, guest::slot_test_result, 1},
        {"y against 0", 0x4A0C, 0, 0, 0, 0x00, guest::slot_test_result, 1},
        {"y below E", 0x4A0C, 0x40, 0, 0, 0x3F, guest::slot_test_result, 0},
        {"band: 0048h", 0x49D5, 0, 0x0048, 0, 0, guest::saved_actor_x + 1, 0},
        {"band: 0047h", 0x49D5, 0, 0x0047, 0, 0, guest::saved_actor_x + 1, 1},
        {"band: 00E8h", 0x49D5, 0, 0x00E8, 0, 0, guest::saved_actor_x + 1, 2},
        {"band: FFF0h", 0x49D5, 0, 0xFFF0, 0, 0, guest::saved_actor_x + 1, 1},
        {"band: 0100h", 0x49D5, 0, 0x0100, 0, 0, guest::saved_actor_x + 1, 2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            m.poke(guest::obj_x + 3, t.slot_x);
            m.poke(guest::obj_y + 3, t.slot_y);
            m.poke(guest::obj_map_x + 9, {0x00, static_cast<uint8_t>(t.map_x), static_cast<uint8_t>(t.map_x >> 8)});
            m.set_bc(0x0003);
            m.set_de(t.e);
            m.ctx()->a = t.e;
            ASSERT_TRUE(m.call(t.entry));
            EXPECT_EQ(m.peek(t.result_at), t.result);
            EXPECT_EQ(m.ctx()->a, t.result);
            EXPECT_EQ(m.bc(), 0x0003);
        });
    }
}

TEST(GuestActorControl, SlotFlagRoutines) {
    run_both([&](GuestMachine& m) {
        m.map_bank(1);
        m.set_bc(0x0003);
        // The other slots' script B stopped, D190 included, the calling slot's kept.
        for (int i = 0; i <= 0x10; ++i) m.poke(static_cast<uint16_t>(guest::obj_script_b_wait + i), 0x07);
        ASSERT_TRUE(m.call(0x4C87));
        for (int i = 0; i <= 0x10; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_b_wait + i)), i == 3
                                                  ? 0x07 : 0x00);
        // Health down by one, not below 0.
        m.poke(guest::actor_health, 1);
        ASSERT_TRUE(m.call(0x4B6D));
        ASSERT_TRUE(m.call(0x4B6D));
        EXPECT_EQ(m.peek(guest::actor_health), 0);
        // The probe point from the slot's screen position.
        m.poke(guest::obj_x + 3, 0x30);
        m.poke(guest::obj_y + 3, 0x48);
        ASSERT_TRUE(m.call(0x4AC1));
        EXPECT_EQ(m.peek16(guest::probe_point), 0x4028);
        // Bits of the slot's flag bytes.
        m.poke(guest::obj_flags_a + 3, 0xFF);
        ASSERT_TRUE(m.call(0x4AD6));
        ASSERT_TRUE(m.call(0x4AB3));
        EXPECT_EQ(m.peek(guest::obj_flags_a + 3), 0xC7);
        ASSERT_TRUE(m.call(0x4BA6));
        EXPECT_EQ(m.peek(guest::obj_flags_a + 3), 0xC3);
        ASSERT_TRUE(m.call(0x4BAD));
        ASSERT_TRUE(m.call(0x4ABA));
        EXPECT_EQ(m.peek(guest::obj_flags_a + 3), 0xD7);
        m.poke(guest::obj_flags_b + 3, 0x00);
        m.poke(guest::obj_flags_c + 3, 0xFF);
        ASSERT_TRUE(m.call(0x48E1));
        EXPECT_EQ(m.peek(guest::obj_flags_b + 3), 0x02);
        ASSERT_TRUE(m.call(0x48E8));
        EXPECT_EQ(m.peek(guest::obj_flags_b + 3), 0x00);
        EXPECT_EQ(m.peek(guest::obj_flags_c + 3), 0xDF);
        ASSERT_TRUE(m.call(0x48A3));
        ASSERT_TRUE(m.call(0x48AF));
        EXPECT_EQ(m.peek16(guest::ref_slot_a), 0x0303);
        EXPECT_EQ(m.bc(), 0x0003);
    });
}

}  // namespace
}  // namespace guest_test
