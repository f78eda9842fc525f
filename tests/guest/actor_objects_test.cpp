// Objects created at the controlled actor (effects 37A7-3809, shots 380A-388D), the actor's parameter reset
// (3D48) and the far call of its restart (3D92), and the main loop's frozen-actor frames, in both execution
// forms. The shot's placement in bank 5 is seen where it is entered and by the obj_flags_b bit 2 it sets.
#include <gtest/gtest.h>

#include "object_fixture.h"

namespace guest_test {
namespace {

using namespace objects;

struct EffectCase {
    const char* name;
    uint16_t entry;
    uint8_t suppress;
    uint16_t descriptor;  // 0: nothing created
    bool sound;
};

TEST(GuestActorObjects, EffectsOnTheActor) {
    const EffectCase cases[] = {
        {"func_37a7", 0x37A7, 0x01, 0x417E, false},
        {"func_37ac", 0x37AC, 0x00, 0x4178, true},
        {"func_37ac suppressed: the sound only", 0x37AC, 0x01, 0, true},
        {"func_37b1", 0x37B1, 0x00, 0x4178, false},
        {"func_37b1 suppressed", 0x37B1, 0x02, 0, false},
    };
    for (const EffectCase& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            m.poke(guest::effect_suppress_flag, t.suppress);
            m.poke(at(guest::obj_state, 0), 0x01);
            m.poke(at(guest::obj_state, 1), 0x01);
            // View column 14h, scroll_x low bits 0Fh, the actor at view x F8h: map x 130h + 0Fh + F8h = 237h;
            // view row 14h, scroll_y low bits 05h, view y 40h: map y 130h + 05h + 40h.
            m.poke(guest::view_origin, {0x14, 0x14});
            m.poke(guest::scroll_x, 0x3F);
            m.poke(guest::scroll_y, 0x25);
            m.poke(at(guest::obj_x, 0), 0xF8);
            m.poke(at(guest::obj_y, 0), 0x40);
            GuestMachine::Watch& sound = m.watch(0x1E96);
            std::vector<Visit> visits;
            ASSERT_TRUE(call_tracing(m, t.entry, {0x233E}, &visits));
            EXPECT_EQ(sound.hits, t.sound ? 1 : 0);
            if (t.sound) EXPECT_EQ(sound.a, 0x05);
            if (!t.descriptor) {
                EXPECT_TRUE(visits.empty());
                EXPECT_EQ(m.peek(at(guest::obj_state, 2)), 0x00);
                return;
            }
            ASSERT_EQ(visits.size(), 1u);
            EXPECT_EQ(visits[0].hl, t.descriptor);
            EXPECT_EQ(m.bc(), 2);
            EXPECT_EQ(m.peek(at(guest::obj_state, 2)), 0x01);
            EXPECT_EQ(m.peek16(at(guest::obj_map_x, 2, 3) + 1), 0x0237);
            EXPECT_EQ(m.peek16(at(guest::obj_map_y, 2, 3) + 1), 0x0130 + 0x05 + 0x40);
        });
    }
}

TEST(GuestActorObjects, EffectNeedsAFreeSlot) {
    run_both([&](GuestMachine& m) {
        for (int s = 1; s <= 12; ++s) m.poke(at(guest::obj_state, s), 0x01);
        ASSERT_TRUE(m.call(0x37A7));
        EXPECT_NE(m.ctx()->f_c, 0);
        EXPECT_EQ(m.peek(at(guest::obj_state, 13)), 0x00);
    });
}

struct ShotCase {
    const char* name;
    uint16_t entry;
    std::vector<int> taken;  // shot slots taken before
    uint8_t video;
    std::vector<uint16_t> descriptors;  // creations tried, in order
    std::vector<std::pair<int, uint8_t>> flags_c;  // new slots and their obj_flags_c
    bool carry;
};

TEST(GuestActorObjects, Shots) {
    const ShotCase cases[] = {
        {"pair", 0x380A, {}, 0x00, {0x4184, 0x4190}, {{13, 0x00}, {14, 0x03}}, false},
        {"pair with slot 14 taken: one shot, success", 0x380A, {14}, 0x00, {0x4184, 0x4190}, {{13, 0x00}}, false},
        {"pair with both taken", 0x380A, {13, 14}, 0x00, {0x4184}, {}, true},
        {"fall shot", 0x383B, {}, 0x00, {0x418A}, {{13, 0x01}}, false},
        {"shot 384E", 0x384E, {13}, 0x00, {0x4196}, {{14, 0x00}}, false},
        {"shot 385B", 0x385B, {}, 0x00, {0x419C}, {{13, 0x08}}, false},
        {"shot 385B with video_request_flags bit 0", 0x385B, {}, 0x01, {0x419C}, {{13, 0x00}}, false},
        {"shot 385B, both slots taken", 0x385B, {13, 14}, 0x00, {0x419C}, {}, true},
    };
    for (const ShotCase& t : cases) {
        SCOPED_TRACE(t.name);
        for (uint8_t caller_bank : {uint8_t{1}, uint8_t{6}}) {
            run_both([&](GuestMachine& m) {
                for (int s : t.taken) m.poke(at(guest::obj_state, s), 0x01);
                m.poke(guest::video_request_flags, t.video);
                m.map_bank(caller_bank);
                m.set_bc(0x1122);
                m.set_de(0x3344);
                m.set_hl(0x5566);
                std::vector<Visit> visits;
                ASSERT_TRUE(call_tracing(m, t.entry, {0x2344, 0x4A5F}, &visits));
                std::vector<uint16_t> descriptors;
                std::vector<uint8_t> placed;
                for (const Visit& v : visits) {
                    if (v.pc == 0x2344) descriptors.push_back(v.hl);
                    if (v.pc == 0x4A5F) {
                        EXPECT_EQ(v.bank, 5);
                        placed.push_back(v.c);
                    }
                }
                EXPECT_EQ(descriptors, t.descriptors);
                std::vector<uint8_t> made;
                for (auto [slot, flags] : t.flags_c) {
                    made.push_back(static_cast<uint8_t>(slot));
                    EXPECT_EQ(m.peek(at(guest::obj_flags_c, slot)), flags) << "slot " << slot;
                    EXPECT_EQ(m.peek(at(guest::obj_flags_b, slot)), 0x04) << "slot " << slot;
                }
                EXPECT_EQ(placed, made);
                EXPECT_EQ(m.ctx()->f_c != 0, t.carry);
                if (!t.carry) EXPECT_EQ(m.ctx()->a, 0);
                EXPECT_EQ(m.bc(), 0x1122);
                EXPECT_EQ(m.de(), 0x3344);
                EXPECT_EQ(m.hl(), 0x5566);
                EXPECT_EQ(m.peek(guest::rom_bank_shadow), caller_bank);
                EXPECT_EQ(m.ctx()->rom_bank, caller_bank);
            });
        }
    }
}

// ---- Actor parameter reset and restart call ----

TEST(GuestActorReset, OrdinaryParameters) {
    run_both([&](GuestMachine& m) {
        for (uint16_t a = guest::actor_step_y; a < guest::score_tiles + 2; ++a) m.poke(a, 0xAA);
        for (uint16_t a : {guest::state_flags_a, guest::state_flags_b, guest::state_flags_c,
                           guest::state_flags_d}) m.poke(a, 0xFF);
        m.poke(guest::fade_control, 0x87);
        m.set_bc(0x1234);
        m.set_de(0x5678);
        ASSERT_TRUE(m.call(0x3D48));
        const std::pair<uint16_t, uint8_t> expected[] = {
            {guest::actor_accel_y, 0x15}, {guest::actor_vcurve_index, 0x16}, {guest::state_flags_a,
                                                                              0x00}, {guest::state_flags_b,
                                                                                      0x00}, {guest::state_flags_c,
                                                                                              0x00}, {guest::state_flags_d, 0x00},
            {guest::stroke_step, 0x00}, {guest::actor_speed_y, 0x00}, {guest::actor_speed_y + 1,
                                                                       0x00}, {guest::fade_control,
                                                                               0x8F}, {guest::actor_accel,
                                                                                       0x20}, {guest::actor_decel,
                                                                                               0x0E},
            {guest::actor_speed_max, 0x01}, {guest::actor_speed_max + 1, 0x33}, {guest::actor_speed_y_max,
                                                                                 0x02}, {guest::actor_speed_y_max + 1,
                                                                                         0x00}, {guest::actor_table_ref, 0x00}, {guest::actor_table_ref + 1, 0x00},
            {guest::redraw_y_copy, 0xAA}, {guest::row_stream_dest, 0xAA}, {guest::view_step_x, 0xAA}};
        for (auto [address, value] : expected) EXPECT_EQ(m.peek(address), value) << std::hex << address;
        EXPECT_EQ(m.ctx()->a, 0x00);
        EXPECT_EQ(m.hl(), guest::actor_table_ref + 1);
        EXPECT_NE(m.ctx()->f_z, 0);
        EXPECT_EQ(m.ctx()->f_c, 0);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.de(), 0x5678);
    });
}

// The restart runs at 1:4D3F with bank 1 mapped (its first bytes through the interpreter); the caller's bank
// comes back.
TEST(GuestActorReset, RestartCallFromBankSix) {
    run_both([&](GuestMachine& m) {
        m.enable_frames();
        m.map_bank(6);
        std::vector<Visit> visits;
        ASSERT_TRUE(call_tracing(m, 0x3D92, {0x4D3F, 0x4DEE}, &visits, 50'000'000));
        ASSERT_EQ(visits.size(), 2u);
        EXPECT_EQ(visits[0].bank, 1);
        EXPECT_EQ(visits[1].bank, 1);
        EXPECT_EQ(m.ctx()->a, 6);
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 6);
        EXPECT_EQ(m.ctx()->rom_bank, 6);
    });
}

// ---- Main loop: frozen-actor frames ----

// While state_flags_e bit 5 is set the loop runs frames of objects only: no score conversion, no exit sequence
// and no state machine between them; once the bit clears it goes back to the score and exit steps (029B).
TEST(GuestMainLoop, FrozenFramesThenScoreAndExitSteps) {
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.start_game());
        ASSERT_TRUE(m.run_to(0x02B8, -1, 200000));  // the frozen test, after the score and exit steps
        m.poke(guest::state_flags_e, 0x20);
        GuestMachine::Watch& score_step = m.watch(0x029B);
        GuestMachine::Watch& objects = m.watch(0x02CB);
        GuestMachine::Watch& state_machine = m.watch(0x42BF, 1);
        const uint64_t start = m.total_cycles();
        while (m.total_cycles() - start < 5 * 70224) m.step();
        EXPECT_GE(objects.hits, 4);
        EXPECT_EQ(score_step.hits, 0);
        EXPECT_EQ(state_machine.hits, 0);
        m.poke(guest::status_bar_flags, 0x20);
        m.poke(guest::state_flags_e, 0x04);  // the actor moves again; an exit is asked for
        GuestMachine::Watch& score = m.watch(0x1BD9);
        GuestMachine::Watch& exit = m.watch(0x43BF, 6);
        ASSERT_TRUE(m.step_to(0x43BF, 6, 200000));
        EXPECT_EQ(score_step.hits, 1);
        EXPECT_EQ(score.hits, 1);
        EXPECT_EQ(exit.hits, 1);
        EXPECT_EQ(state_machine.hits, 0);
    });
}

}  // namespace
}  // namespace guest_test
