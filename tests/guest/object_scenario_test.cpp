// The objects of the data set's first room living through whole frames of the main loop, in both execution
// forms: the actor captures the room's walker, takes its gem and is hit by a flyer. What changes (score,
// counter, health, slots freed) follows from the definition records in the image and the game's rules. The
// first case sets the capturing state directly and moves the objects to the actor, so that each contact
// happens on a known frame; the second captures by the buttons alone.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "object_world.h"

namespace guest_test {
namespace {

using namespace world;

int slot_of(const GuestMachine& m, uint16_t definition) {
    for (int s = 1; s <= 12; ++s)
        if (m.peek(static_cast<uint16_t>(guest::obj_state + s)) != 0 && m.peek16(word_at(guest::obj_def_ptr,
                                                                                         s)) == definition) return s;
    return -1;
}

// Puts slot s dx pixels ahead of the actor, whose position is in view pixels: the map position of an object
// with map coordinates is its view position plus the view's own. The object update's motion step makes the
// view position, which the passes of the next frame test.
void move_to_actor(GuestMachine& m, int s, int dx) {
    const int view_x = pixel_at(m, guest::obj_map_x, s) - m.peek(static_cast<uint16_t>(guest::obj_x + s));
    const int view_y = pixel_at(m, guest::obj_map_y, s) - m.peek(static_cast<uint16_t>(guest::obj_y + s));
    poke_position(m, guest::obj_map_x, s, 0, static_cast<uint16_t>(view_x + m.peek(guest::obj_x) + dx));
    poke_position(m, guest::obj_map_y, s, 0, static_cast<uint16_t>(view_y + m.peek(guest::obj_y)));
}

uint32_t score(const GuestMachine& m) { return m.peek(guest::score) | m.peek(guest::score + 1) << 8 | m.peek(guest::score + 2) << 16; }

TEST(GuestObjectScenario, CaptureTakeAndHitInTheFirstRoom) {
    const std::vector<uint8_t> image = guest_image();
    const uint16_t walker = guest::def_walker;
    const uint16_t gem = guest::def_gem;
    const uint16_t flyer = guest::def_flyer;
    // The records' bytes: capture flag and score value of the walker, the gem's kind, the flyer's damage.
    ASSERT_TRUE(image.at(walker + 5) & 0x02);
    const uint8_t walker_score = image.at(walker + 6);
    ASSERT_EQ(image.at(gem + 3), 9);  // the counter item
    const uint8_t flyer_damage = image.at(flyer + 3);
    const uint8_t flyer_hits = image.at(flyer + 4);
    ASSERT_TRUE(image.at(flyer + 5) & 0x01);
    ASSERT_GT(flyer_hits, 1);

    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.start_game());  // the main loop, in the first room
        const int w = slot_of(m, walker), g = slot_of(m, gem);
        ASSERT_NE(w, -1);
        ASSERT_NE(g, -1);
        // A flyer of the data set, made by the game's creation routine behind the actor (out of the capture
        // zone, which lies ahead).
        const uint16_t sb = guest::sb_flyer, sa = guest::sa_flyer;
        m.poke(0xCD80, {static_cast<uint8_t>(sb), static_cast<uint8_t>(sb >> 8), static_cast<uint8_t>(sa),
                        static_cast<uint8_t>(sa >> 8), static_cast<uint8_t>(flyer), static_cast<uint8_t>(flyer >> 8),
                        0xFF});
        // The main loop's registers and place, given back after the call.
        const uint8_t a = m.ctx()->a, flags = m.flags();
        const uint16_t bc = m.bc(), de = m.de(), hl = m.hl(), pc = m.ctx()->pc;
        m.set_hl(0xCD80);
        m.set_de(0x0102);
        m.poke(kReturnAddress, {0x40, 0x18, 0xFD});  // the calls' return point, which the start-up cleared
        ASSERT_TRUE(m.call(kCreate));
        const int f = m.ctx()->c;
        m.ctx()->a = a;
        m.set_flags(flags);
        m.set_bc(bc);
        m.set_de(de);
        m.set_hl(hl);
        m.ctx()->pc = pc;
        ASSERT_EQ(m.peek16(word_at(guest::obj_def_ptr, f)), flyer);
        m.poke(guest::state_flags_c, 0x00);  // facing right
        const uint32_t score_before = score(m);
        const uint8_t counter_before = m.peek(guest::status_counter);
        const uint8_t health_before = m.peek(guest::actor_health);
        poke_position(m, guest::obj_map_x, 0, 0, 0x0050);  // the actor stands in the view (its own code would place it)
        poke_position(m, guest::obj_map_y, 0, 0, 0x0050);
        m.run_frames(1);

        // Capture: the walker 24 pixels ahead of the capturing actor flies in and scores once (a chain of 1).
        int frames = 0;
        bool captured = false;
        move_to_actor(m, w, 24);
        while (frames < 200 && m.peek(static_cast<uint16_t>(guest::obj_state + w)) != 0) {
            m.poke(guest::state_flags_b, 0x10);
            m.run_frames(1);
            ++frames;
            if (m.peek(guest::capture_count) == 1 && m.peek16(word_at(guest::obj_handler,
                                                                      w)) == 0x401A) captured = true;
        }
        EXPECT_TRUE(captured);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + w)),
                  0) << "still flying after " << frames << " frames";
        EXPECT_EQ(score(m), score_before + walker_score);
        EXPECT_EQ(m.peek(guest::capture_count), 0);
        EXPECT_EQ(m.peek(guest::capture_chain), 0);
        EXPECT_EQ(m.peek(guest::state_flags_e) & 0x80, 0);
        m.poke(guest::state_flags_b, 0x00);
        m.run_frames(2);

        // The gem touched: the counter item adds one to status_counter and frees its slot.
        move_to_actor(m, g, 0);
        m.run_frames(2);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + g)), 0);
        EXPECT_EQ(m.peek(guest::status_counter), counter_before + 1);
        EXPECT_EQ(m.peek(guest::actor_health), health_before);

        // The flyer touching the actor for one pass: the actor loses the record's damage and is protected; the
        // flyer counts one hit.
        move_to_actor(m, f, 2);
        m.run_frames(1);  // placed beside the actor
        move_to_actor(m, f, 60);
        m.run_frames(2);  // touched once by the pass that saw it there, then away
        EXPECT_EQ(m.peek(guest::actor_health), health_before - flyer_damage);
        EXPECT_GE(m.peek(guest::hit_cooldown), 0x5A - 3);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_countdown + f)), flyer_hits - 1);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + f)), 1);
    });
}

void press(uint8_t buttons) {
    g_joypad_buttons = static_cast<uint8_t>(~buttons & 0x0F);
    g_joypad_dpad = static_cast<uint8_t>(~(buttons >> 4) & 0x0F);
}

// From the first pass of the main loop, by the buttons alone: Right for frames 25-36 brings the actor to the
// pit's edge, B from frame 51, when the pacing walker is within reach ahead, captures it; it flies in and scores
// once (the same buttons 15 frames earlier or later capture it too); the actor holds it for a moment. A script of the same buttons
// runs in lock step in the test guest_capture_differential.
TEST(GuestObjectScenario, CaptureByTheButtons) {
    const uint16_t walker = guest::def_walker;
    const uint8_t walker_score = guest_image().at(walker + 6);
    run_both([&](GuestMachine& m) {
        int w = -1;
        bool started = false, held = false;
        ASSERT_TRUE(m.start_game());
        for (int frame = 0; frame < 165; ++frame) {
            press(frame >= 25 && frame < 37 ? 0x10 : frame >= 51 && frame < 111 ? 0x02 : 0x00);
            if (frame == 25) {
                w = slot_of(m, walker);
                ASSERT_NE(w, -1);
                EXPECT_EQ(score(m), 0u);
            }
            m.run_frames(1);
            if ((m.peek(guest::state_flags_b) & 0x10) && m.peek(guest::capture_count) == 1 && w >= 0 &&
                m.peek16(word_at(guest::obj_handler, w)) == 0x401A)
                started = true;
            if (m.peek(guest::state_flags_b) & 0x08) held = true;
        }
        press(0x00);
        EXPECT_TRUE(started);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + w)), 0);
        EXPECT_EQ(score(m), walker_score);
        EXPECT_EQ(m.peek(guest::capture_count), 0);
        EXPECT_EQ(m.peek(guest::state_flags_e) & 0x80, 0);
        EXPECT_TRUE(held) << "the actor did not hold what it captured";
        EXPECT_EQ(m.peek(guest::state_flags_b) & 0x08, 0) << "the hold did not end";
    });
}

}  // namespace
}  // namespace guest_test
