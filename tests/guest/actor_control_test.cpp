// Bank 1's actor control in both execution forms: the state machine's button stages and vertical modes run
// from 1:42BF to the main-loop continuation 0:0246, contact damage, the restart in a room (its first bytes run
// by the interpreter), and the slot routines that object scripts call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest_machine.h"
#include "snapshot.h"

namespace guest_test {
namespace {

// The carry flag's bit in the CPU's F register, where Z is 80h, N 40h, H 20h and C 10h.
// ContactDamage masks m.flags() with it to read the damage routine's answer: carry set means the
// hit was refused, carry clear that it was applied.
constexpr uint8_t C = 0x10;

// The actor standing on solid ground (map row 5) in an open room, bank 1 mapped, the state bytes cleared.
void stand_actor(GuestMachine& m) {
    // The view's column limit below is the map's width less one screen of ten 16-pixel cells: 20 -
    // 10 = 10. The same constant is the row stride of the cell fill, so the two stay in step when
    // the width changes.
    const int width = 20;
    m.poke(guest::map_width, width);
    m.poke(guest::map_height, 10);
    m.poke(guest::view_col_limit, width - 10);
    // Cells lie row by row, so row r, column c is at map_buffer + r * 20 + c. Row 5 (offsets 100
    // to 119) gets cell value 2 and the other rows 0.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < width; ++c) m.poke(static_cast<uint16_t>(guest::map_buffer + r * width + c), r == 5 ? 2
                                               : 0);
    // An identity table: cell value k has attribute k. The 2 written to row 5 is therefore
    // attribute 2, solid ground, and a test can name an attribute directly by the value it puts in
    // the map.
    for (int k = 0; k < 16; ++k) m.poke(static_cast<uint16_t>(guest::cell_attr_table + k), static_cast<uint8_t>(k));
    // The origin counts from 1, so (1, 1) puts the map's first row at the top of the view. Probe y
    // 50h below is then map pixel row 50h = 5 * 16, the top edge of the solid row 5.
    m.poke(guest::view_origin, {1, 1});
    m.poke(guest::scroll_x, 0);
    m.poke(guest::actor_subpixel, {0, 0, 0});
    // Clears the run of bytes from joypad_pressed through state_flags_f by address, so it depends
    // on how the labels are laid out in memory. status_bar_flags lies among them and keeps its
    // value.
    for (uint16_t a = guest::joypad_pressed; a <= guest::state_flags_f; ++a)
        if (a != guest::status_bar_flags) m.poke(a, 0);
    // Bit 6 is the standing state and bit 7 the airborne one. It is written after the clearing
    // loop so that the loop can't undo it, and a test that wants another state must likewise write
    // it after calling stand_actor.
    m.poke(guest::state_flags_a, 0x40);
    m.poke(guest::probe_point, {0x40, 0x50});
    // Eleven bytes in memory order: speed 00.00, its limit 01.33, vertical speed 00.00, its limit
    // 02.00, then acceleration 20h, deceleration 0Eh and vertical acceleration 15h. The two-byte
    // values hold the whole part first and the fraction in 1/256 second. The limits and rates
    // equal kWalkingSet, so a test that must notice that set being loaded has to overwrite them
    // first.
    m.poke(guest::actor_speed, {0, 0, 0x01, 0x33, 0, 0, 0x02, 0x00, 0x20, 0x0E, 0x15});
    // 16h is one past the rise's last step 15h and means that no rise is under way. With a smaller
    // value an airborne actor would go on along the rise table.
    m.poke(guest::actor_vcurve_index, 0x16);
    m.poke(guest::stroke_step, 0);
    m.poke(guest::actor_action, 0);
    m.poke(guest::actor_move_dir, 0);
    m.poke(guest::hit_cooldown, 0);
    m.poke(guest::actor_timer_b, {0, 0});
    m.poke(guest::effect_suppress_flag, 1);
    m.poke(guest::level_index, {3, 0, 0xFF, 5});  // level 3, tune, no pending tune, room 5: no door record
    m.poke(guest::sound_request_a_id, 0);
    // The state machine's entry 42BFh and the speed table at 4860h lie in the switchable window
    // 4000h to 7FFFh, so both the run and the tests' own reads of the table need bank 1 there.
    m.map_bank(1);
}

// One frame of the state machine: from 1:42BF with the buttons to the main-loop continuation.
void actor_frame(GuestMachine& m, uint8_t buttons) {
    // Button bits as the cases use them: A 01h, B 02h, Right 10h, Left 20h, Up 40h, Down 80h. The
    // byte is written straight to memory, so passing the same value in the next frame amounts to
    // keeping the button held.
    m.poke(guest::joypad_pressed, buttons);
    m.ctx()->pc = 0x42BF;
    // A failed ASSERT returns from this helper and not from the test that called it, so the
    // caller's later frames and checks still run after a failure here and may report further
    // errors.
    ASSERT_TRUE(m.run_to(0x0246, 0));
}

// The horizontal and vertical limits and the horizontal rates: actor_speed_max, actor_speed_y_max (whole,
// fraction each), actor_accel, actor_decel.
const uint16_t kParameters[] = {guest::actor_speed_max, guest::actor_speed_max + 1, guest::actor_speed_y_max,
                                guest::actor_speed_y_max + 1, guest::actor_accel, guest::actor_decel};
// In the order of kParameters: horizontal limit 01.33, vertical limit 02.00, acceleration 20h,
// deceleration 0Eh. The vertical acceleration 15h that goes with it is not among the six and is
// checked separately where it matters.
const std::vector<int> kWalkingSet{0x01, 0x33, 0x02, 0x00, 0x20, 0x0E};
// Same order as the walking set: limits 00.C0 and 00.CC, acceleration 16h, deceleration 09h. All
// six values differ from the walking set's, so a comparison tells for each byte which set was
// loaded.
const std::vector<int> kFloatSet{0x00, 0xC0, 0x00, 0xCC, 0x16, 0x09};

// The reader is a callable so that one list of addresses serves both live memory (a lambda around
// m.peek) and a Snapshot taken earlier in the run. The result follows the order of kParameters,
// which is what lets it be compared with kWalkingSet and kFloatSet element by element.
template <typename Read>
std::vector<int> parameters(Read read) {
    std::vector<int> out;
    for (uint16_t a : kParameters) out.push_back(read(a));
    return out;
}

// ---- Button stages and vertical modes ----

TEST(GuestActorControl, JumpRisesByTheTableAndEndsInTheFall) {
    // The body runs once in each execution form on the machine it is given, so it must build its
    // whole state itself and keep nothing between calls.
    run_both([&](GuestMachine& m) {
        stand_actor(m);
        GuestMachine::Watch& sound = m.watch(0x1E96);
        actor_frame(m, 0x01);  // A
        EXPECT_EQ(sound.hits, 1);
        EXPECT_EQ(sound.a, 0x04);
        // The mask C8h picks bits 7, 6 and 3. The start value 40h has to become 88h under it:
        // airborne on, standing off, and the rise marked as held, the bit that the early release
        // later takes away.
        EXPECT_EQ(m.peek(guest::state_flags_a) & 0xC8, 0x88);  // airborne, rise held
        // The jump frame already takes record 0 and moves the index on, so the frame that starts
        // the jump is also the first frame of the rise.
        EXPECT_EQ(m.peek(guest::actor_vcurve_index), 0x01);
        // The speeds of the rise are the table's records one a frame, read with bank 1 mapped.
        std::vector<uint16_t> speeds{static_cast<uint16_t>(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1))};
        // One speed was stored after the jump frame and this loop adds 20 more, which makes 21,
        // for records 0 to 14h. A has to stay pressed throughout, because letting go would move
        // the index to 11h.
        for (int frame = 1; frame < 0x15; ++frame) {
            actor_frame(m, 0x01);
            speeds.push_back(static_cast<uint16_t>(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1)));
        }
        for (int n = 0; n < 0x15; ++n) {
            SCOPED_TRACE(n);
            // Two bytes a record from 4860h, whole part first. Record 14h, the last one compared,
            // is at 4860h + 28h = 4888h. The expected speeds are read from the ROM, so the test
            // checks the order of the records and not their numbers.
            const uint16_t record = static_cast<uint16_t>(0x4860 + 2 * n);
            EXPECT_EQ(speeds[static_cast<size_t>(n)], m.peek(record) << 8 | m.peek(record + 1));
        }
        actor_frame(m, 0x01);  // the 22nd frame: FF.D8h plus the gravity 15h
        // 16h is the resting value: from here on the speed comes from gravity and no longer from
        // the table. FF.EDh is still slightly upward (-19/256 of a pixel), so the actor's turn
        // comes a frame later.
        EXPECT_EQ(m.peek(guest::actor_vcurve_index), 0x16);
        EXPECT_EQ(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1), 0xFFED);
        EXPECT_EQ(m.peek(guest::actor_accel_y), 0x15);
    });
}

// Letting go of A doesn't stop the rise but jumps ahead in the table. The first frame leaves the
// index at 1, the second cuts it to 11h, uses that record and moves on to 12h. Record 11h is at
// byte offset 2 * 11h = 22h, which is where the expected speed is read.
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

// These cases run a whole frame to 0:0246, so later parts of the frame have also worked on the
// flag bytes by the time they are read. The masks limit each check to the bits that the stage
// under test decides.
TEST(GuestActorControl, ButtonStages) {
    struct Case {
        const char* what;
        uint8_t flags_a, flags_b, flags_c, buttons;
        // A mask of 00h with an expected 00h compares nothing, which is how a case leaves one of
        // the two bytes out.
        uint8_t mask_c, out_c;  // state_flags_c AND mask
        uint8_t mask_a, out_a;
        uint8_t video_flags = 0x00;  // video_request_flags
        uint8_t mode = 0;            // actor_mode
    };
    // For example, Left while moving right starts with state_flags_a 50h: standing plus bit 4,
    // momentum. The facing bit 20h appears in state_flags_c, while bit 5 of state_flags_a, the
    // direction of the motion, stays 0 because momentum protects it. Left and Right together
    // starts facing left and ends with that bit cleared.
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
            // The skip bit lasts for a single frame. If it stayed set, the actor would ignore the
            // buttons from then on.
            if (t.flags_b & 0x02) EXPECT_EQ(m.peek(guest::state_flags_b) & 0x02, 0x00);
        });
    }
}

// The Down, skip and A stages as the frame reaches the common continuation 1:4783: the Down stage only with
// every one of its conditions, the skip tests, the jump start only from standing with nothing blocking it, and
// the early release's cut of rise_step to 11h.
TEST(GuestActorControl, DownSkipAndAStagesAtTheContinuation) {
    // In frame_flags and rise_after, -1 means the value is not compared. In sound it is a real
    // expectation: no effect may be requested during the whole frame.
    struct Case {
        const char* what;
        uint8_t flags_a, flags_b, flags_c, flags_f, buttons, rise;
        uint8_t mask_a, out_a;  // state_flags_a at 1:4783
        uint8_t mask_c, out_c;  // state_flags_c
        int frame_flags;        // frame_flags (-1: not looked at)
        int rise_after;         // actor_vcurve_index, after the rise's own step of this frame (-1: not looked at)
        int sound;              // the effect requested (-1: none)
    };
    // The rise column shows the order within a frame: the A stage first, then the rise's own step.
    // Released at 05h, the index is cut to 11h and stepped to 12h. Released at 12h, it is already
    // past the cut and steps to 13h. With the held bit clear, 05h simply becomes 06h.
    const Case cases[] = {
        {"Down standing: the Down stage", 0x40, 0x00, 0x00, 0x00, 0x80, 0x16, 0x81, 0x00, 0x10, 0x10, 0x19, 0x16, -1},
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
        {"skip keeping frame_flags", 0x40, 0x01, 0x10, 0x00, 0x01, 0x16, 0x00, 0x00, 0x10, 0x00, 0x01, 0x16, -1},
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
            // frame_flags says right and actor_move_dir says left, so the skip cases show which
            // one survives: state_flags_b bit 1 replaces 01h by the saved 02h, while bit 0 leaves
            // 01h. In the Down case the start value also explains 19h, which is 01h with bits 3
            // and 4 added.
            m.poke(guest::frame_flags, 0x01);
            m.poke(guest::actor_move_dir, 0x02);  // left
            // These watches record one byte of memory at the moment execution reaches 1:4783.
            // Reading the bytes at the end of the run would be too late, since the rest of the
            // frame may have changed them.
            GuestMachine::Watch& a = m.watch(0x4783, 1, guest::state_flags_a);
            GuestMachine::Watch& c = m.watch(0x4783, 1, guest::state_flags_c);
            GuestMachine::Watch& frame = m.watch(0x4783, 1, guest::frame_flags);
            GuestMachine::Watch& rise = m.watch(0x4783, 1, guest::actor_vcurve_index);
            GuestMachine::Watch& sound = m.watch(0x1E96);
            // With the registers kept for each hit, front() below is the first effect requested,
            // whatever else may be requested later in the frame.
            sound.keep_registers = true;
            m.poke(guest::joypad_pressed, t.buttons);
            m.ctx()->pc = 0x42BF;
            ASSERT_TRUE(m.step_to(0x0246, 0, 2'000'000));
            // Fatal on purpose: without a hit the value lists are empty, and values[0] below would
            // read outside them.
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
    // Here the state is taken at 1:4783 as well, with masks naming the bits B decides. The bits
    // concerned are state_flags_b 80h float, 10h capture, 08h holding and 04h release, and
    // state_flags_f 20h for the alternate fire and 08h for a shot still out.
    struct Case {
        const char* what;
        uint8_t flags_b, flags_c, flags_f, mode, buttons;
        uint8_t mask_b, out_b;  // state_flags_b at 1:4783
        uint8_t mask_f, out_f;  // state_flags_f
        uint8_t mask_c, out_c;  // state_flags_c
        bool walking_set;       // actor_accel and the speed limits loaded
        std::vector<uint16_t> calls;  // of 0:385B, 0:384E, 0:380A, 0:375D, those made
    };
    // In the first case floating (80h) in mode 2 gains the release mark, giving 84h, and
    // state_flags_f gains 0Ch for the shot. The third case starts with 08h there, a shot still
    // out: the release goes ahead in the same way, but no shot routine runs and 08h stays alone.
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
            // stand_actor has loaded the walking set already, so loading it again would show
            // nothing. The filler 55h, written over acceleration, deceleration and vertical
            // acceleration, makes it visible: 20h at the continuation means loaded, 55h means
            // untouched.
            m.poke(guest::actor_accel, {0x55, 0x55, 0x55});
            GuestMachine::Watch& b = m.watch(0x4783, 1, guest::state_flags_b);
            GuestMachine::Watch& f = m.watch(0x4783, 1, guest::state_flags_f);
            GuestMachine::Watch& c = m.watch(0x4783, 1, guest::state_flags_c);
            GuestMachine::Watch& accel = m.watch(0x4783, 1, guest::actor_accel);
            std::vector<GuestMachine::Watch*> calls;
            // The order of this list is the order in which made is collected further down, not the
            // order of the calls in time. The calls of a case must therefore be listed in this
            // order to compare equal.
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

// The A and B stages' own changes as the frame reaches the selection (before the vertical branches change the
// same bytes): every bit the jump start sets or clears; on B the float release with its parameter set and shot,
// the alternate fire, the mode-4 shot and the capture start, each with the tests that keep it from happening,
// and the shots that find no free slot (13 and 14 taken).
TEST(GuestActorControl, AAndBStagesAtTheSelection) {
    // The expected bytes default to the case's own input bytes, so a case names just what changes
    // and anything it doesn't mention is checked as unchanged. This works because default
    // initializers run in declaration order: an out_ member has to stay below the input it copies,
    // and the designators in the table must follow the same order.
    struct Case {
        const char* what;
        uint8_t flags_a = 0x41, flags_b = 0x00, flags_c = 0x4B, flags_d = 0x42, flags_f = 0x00, mode = 0;
        uint8_t buttons = 0x02;  // B
        bool slots_taken = false;
        int out_a = flags_a, out_b = flags_b, out_c = flags_c, out_d = flags_d, out_f = flags_f;
        int rise = 0x05, stroke = 0x05;  // rise_step, stroke_step at the selection
        bool walking_set = false;        // the walking set loaded (else the parameters as they were)
        int sound = -1;                  // the effect requested (-1: none)
        std::vector<uint16_t> calls = {};  // of the stroke entry, the shots and the capture's reset, those made
        bool capture_start = false;  // capture_hold_count cleared
        bool alternate_fire = false;  // joypad_held cleared
    };
    // In the jump start 41h becomes 89h: bit 6 off, bits 7 and 3 on, and bit 0 kept to show that
    // the rest is left alone. state_flags_c goes from 4Bh to 03h, losing bits 6 and 3. For B,
    // state_flags_d from 42h to 40h means that bit 1, B's edge report, is gone.
    const Case cases[] = {
        {.what = "A standing: the jump start", .buttons = 0x01, .out_a = 0x89, .out_c = 0x03, .rise = 0, .stroke = 0,
         .sound = 0x04},
        {.what = "A capturing: no jump", .flags_b = 0x10, .buttons = 0x01},
        {.what = "B floating in mode 2: the walking set, the release mark, a shot", .flags_b = 0x80, .mode = 2,
         .out_b = 0x84, .out_c = 0x03, .out_f = 0x0C, .rise = 0x16, .stroke = 0, .walking_set = true,
         .calls = {guest::special_shot}},
        {.what = "B floating in mode 2 with no slot free: the shot's pending bit cleared", .flags_b = 0x80, .mode = 2,
         .slots_taken = true, .out_b = 0x84, .out_c = 0x03, .out_f = 0x08, .rise = 0x16, .stroke = 0,
         .walking_set = true, .calls = {guest::special_shot}},
        {.what = "B floating in the stroke state: the stroke entry instead of the walking set", .flags_b = 0xC0,
         .mode = 2, .out_b = 0xC4, .out_c = 0x03, .out_f = 0x0C, .rise = 0x16, .stroke = 0,
         .calls = {guest::actor_state_change, guest::special_shot}},
        {.what = "B floating in the free mode: the shot alone", .flags_b = 0x80, .flags_f = 0x40, .mode = 2,
         .out_f = 0x4C, .calls = {guest::special_shot}},
        {.what = "B floating with the alternate fire: the release, B's edge report ended, the alternate shot",
         .flags_b = 0x80, .flags_f = 0x20, .mode = 2, .out_b = 0x84, .out_c = 0x03, .out_d = 0x40, .rise = 0x16,
         .stroke = 0, .walking_set = true, .calls = {guest::actor_shot}},
        {.what = "B floating while released: no release, B's edge report ended", .flags_b = 0x84, .mode = 2,
         .out_d = 0x40},
        {.what = "B with the alternate fire", .flags_f = 0x20, .out_d = 0x40, .out_f = 0x38,
         .calls = {guest::actor_shot}, .alternate_fire = true},
        {.what = "B with the alternate fire and no slot free: the pending bits cleared", .flags_f = 0x20,
         .slots_taken = true, .out_d = 0x40, .out_f = 0x28, .calls = {guest::actor_shot}, .alternate_fire = true},
        {.what = "B holding in mode 4: the shot pair", .flags_b = 0x08, .mode = 4, .out_b = 0x0C,
         .calls = {guest::shot_pair}},
        {.what = "B holding in mode 4 with state_flags_d bit 4: nothing", .flags_b = 0x08, .flags_d = 0x52, .mode = 4},
        {.what = "B holding in mode 2: nothing", .flags_b = 0x08, .mode = 2},
        {.what = "B: the capture starts", .out_b = 0x10, .out_c = 0x43, .out_d = 0x40, .stroke = 0, .sound = 0x01,
         .calls = {guest::clear_capture_effects}, .capture_start = true},
        {.what = "B in a rebound: no capture", .flags_c = 0x4F, .out_d = 0x40},
        {.what = "B with Up: nothing, B's edge report kept", .buttons = 0x42},
    };
    // It differs from every byte of the walking set, including the vertical acceleration 15h and
    // the cleared speed fraction, so a byte left out of the load would show up as 55h.
    constexpr uint8_t kOld = 0x55;  // the parameters before the frame
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_d, t.flags_d);
            m.poke(guest::state_flags_f, t.flags_f);
            // 0Ch has bit 3 set and bit 2 beside it. A jump must leave 04h, which shows that it
            // clears bit 3 and nothing else in this byte.
            m.poke(guest::fade_control, 0x0C);
            m.poke(guest::video_request_flags, 0x08);
            m.poke(guest::actor_action, t.mode);
            m.poke(guest::actor_vcurve_index, 0x05);
            m.poke(guest::stroke_step, 0x05);
            m.poke(guest::capture_hold_count, 0x05);
            m.poke(guest::joypad_held, 0x33);
            // Slot 0 is the actor itself and is left alone. With slots_taken, slots 13 to 15 are
            // marked as used while 1 to 12 stay free. The shots are still expected to find no
            // slot, so the lower ones don't count for them.
            for (int s = 1; s < 16; ++s)
                m.poke(static_cast<uint16_t>(guest::obj_state + s), t.slots_taken && s >= 13 ? 0x01 : 0x00);
            // This has to follow stand_actor, which loads the walking set into the same addresses
            // and would make a missing load look like a successful one.
            for (uint16_t a : kParameters) m.poke(a, kOld);
            m.poke(guest::actor_speed_y, {kOld, kOld});
            m.poke(guest::actor_accel_y, kOld);
            GuestMachine::Watch& sound = m.watch(guest::request_sound_effect);
            sound.keep_registers = true;
            std::vector<GuestMachine::Watch*> calls;
            for (uint16_t r : {guest::actor_state_change, guest::special_shot, guest::actor_shot, guest::shot_pair,
                               guest::clear_capture_effects})
                calls.push_back(&m.watch(r));
            m.poke(guest::joypad_pressed, t.buttons);
            m.ctx()->pc = guest::actor_state_machine;
            // The run stops on arrival at the selection, before its first instruction. Memory can
            // therefore be read directly here, without watches, and holds what the button stages
            // left.
            ASSERT_TRUE(m.step_to(guest::vertical_mode_select, guest::vertical_mode_select.bank, 2'000'000));
            // No case starts with bit 7 set, so finding it in the expected state_flags_a is the
            // same as saying that this case jumps. fade_control and the spawn lock are derived
            // from it.
            const bool jumps = t.out_a & 0x80;
            EXPECT_EQ(m.peek(guest::state_flags_a), t.out_a) << "state_flags_a";
            EXPECT_EQ(m.peek(guest::state_flags_b), t.out_b) << "state_flags_b";
            EXPECT_EQ(m.peek(guest::state_flags_c), t.out_c) << "state_flags_c";
            EXPECT_EQ(m.peek(guest::state_flags_d), t.out_d) << "state_flags_d";
            EXPECT_EQ(m.peek(guest::state_flags_f), t.out_f) << "state_flags_f";
            EXPECT_EQ(m.peek(guest::fade_control), jumps ? 0x04 : 0x0C) << "fade_control bit 3: cleared by a jump";
            EXPECT_EQ(m.peek(guest::video_request_flags), 0x08) << "video_request_flags";
            EXPECT_EQ(m.peek(guest::effect_suppress_flag), jumps ? 0 : 1) << "the bump's spawn lock";
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), t.rise) << "rise_step";
            EXPECT_EQ(m.peek(guest::stroke_step), t.stroke) << "stroke_step";
            EXPECT_EQ(m.peek(guest::capture_hold_count), t.capture_start ? 0x00 : 0x05) << "capture_hold_count";
            EXPECT_EQ(m.peek(guest::joypad_held), t.alternate_fire ? 0x00 : 0x33) << "joypad_held";
            EXPECT_EQ(parameters([&](uint16_t a) { return int{m.peek(a)}; }),
                      t.walking_set ? kWalkingSet : std::vector<int>(6, kOld)) << "the walking set";
            // Loading the walking set clears the fraction of the vertical speed and leaves its
            // whole part to others, so the fraction alone is compared: 00h after a load, the
            // filler 55h otherwise.
            EXPECT_EQ(m.peek(guest::actor_speed_y + 1), t.walking_set ? 0x00 : kOld) << "actor_speed_y fraction";
            EXPECT_EQ(m.peek(guest::actor_accel_y), t.walking_set ? 0x15 : kOld) << "actor_accel_y";
            if (t.sound >= 0) {
                ASSERT_EQ(sound.registers.size(), 1u) << "one effect requested";
                EXPECT_EQ(sound.registers.front().a, t.sound) << "the effect";
            } else {
                EXPECT_EQ(sound.hits, 0) << "no effect requested";
            }
            // The watches were created in the order of the list above, so this gathers the
            // routines that ran in that order and ignores how often each was called. An empty list
            // means that none of them ran.
            std::vector<uint16_t> made;
            for (const GuestMachine::Watch* w : calls)
                if (w->hits) made.push_back(w->address);
            EXPECT_EQ(made, t.calls) << "the stroke entry, shots and capture reset called";
        });
    }
}

// The Up stage with no door under the actor, as the frame reaches the selection: the stop of the capture's sound,
// the capture's release, and the float start with each test that keeps it from starting.
TEST(GuestActorControl, UpStage) {
    // As in the table before, the expected flag bytes start from the case's input or from the
    // fixed start value: state_flags_c is poked with 0Fh and state_flags_d is 00h after
    // stand_actor. A case that says nothing about them demands that they stay so.
    struct Case {
        const char* what;
        uint8_t flags_b, flags_e = 0x00, buttons = 0x40, sound_id = 0x00;
        int out_b = flags_b, out_c = 0x0F, out_d = 0x00;  // state_flags_b, state_flags_c, state_flags_d
        bool floats = false;  // the float start: its flags, parameters, sound and mode
        int sound = -1;       // the effect requested (-1: none)
    };
    // Capturing (10h) becomes 14h on Up: the release mark joins the capture bit. A float started
    // from the release goes from 04h to 80h, so the mark is replaced and not kept. state_flags_c
    // from 0Fh to 03h shows bits 2 and 3 dropped, which also happens when the actor floats
    // already.
    const Case cases[] = {
        {.what = "capturing with the capture's sound: every effect stops", .flags_b = 0x10, .flags_e = 0x80,
         .sound_id = 0x01, .sound = 0xFF},
        {.what = "capturing with another sound: no stop", .flags_b = 0x10, .flags_e = 0x80, .sound_id = 0x02},
        {.what = "capturing: the release, B reported on its first frame", .flags_b = 0x10, .out_b = 0x14,
         .out_d = 0x02},
        {.what = "capturing while a capture sequence runs: nothing", .flags_b = 0x10, .flags_e = 0x80},
        {.what = "capturing with state_flags_e bit 6: nothing", .flags_b = 0x10, .flags_e = 0x40},
        {.what = "no state: the float starts", .flags_b = 0x00, .out_b = 0x80, .out_c = 0x03, .out_d = 0x02,
         .floats = true, .sound = 0xFF},
        {.what = "releasing: the float starts and the release ends", .flags_b = 0x04, .out_b = 0x80, .out_c = 0x03,
         .out_d = 0x02, .floats = true, .sound = 0xFF},
        {.what = "Up with B: no float", .flags_b = 0x00, .buttons = 0x42},
        {.what = "holding: no float", .flags_b = 0x08},
        {.what = "floating already: only state_flags_c bits 2 and 3 cleared", .flags_b = 0x80, .out_c = 0x03},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.poke(guest::state_flags_a, 0x77);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, 0x0F);
            m.poke(guest::state_flags_e, t.flags_e);
            m.poke(guest::state_flags_f, 0x04);
            m.poke(guest::sound_request_a_id, t.sound_id);
            // Mode 2 and stroke step 5 are start values that the float start must reset to 0. Left
            // in place, they show that no float began.
            m.poke(guest::actor_action, 2);
            m.poke(guest::stroke_step, 5);
            GuestMachine::Watch& sound = m.watch(guest::request_sound_effect);
            sound.keep_registers = true;
            m.poke(guest::joypad_pressed, t.buttons);
            m.ctx()->pc = guest::actor_state_machine;
            ASSERT_TRUE(m.step_to(guest::vertical_mode_select, guest::vertical_mode_select.bank, 2'000'000));
            EXPECT_EQ(m.peek(guest::state_flags_b), t.out_b) << "state_flags_b";
            EXPECT_EQ(m.peek(guest::state_flags_c), t.out_c) << "state_flags_c";
            EXPECT_EQ(m.peek(guest::state_flags_d), t.out_d) << "state_flags_d";
            EXPECT_EQ(m.peek(guest::state_flags_a), t.floats ? 0x37 : 0x77) << "state_flags_a: bits 7, 6, 3 cleared";
            EXPECT_EQ(m.peek(guest::state_flags_f), t.floats ? 0x00 : 0x04) << "state_flags_f: no shot pending";
            // Until a float starts, the parameters are still the walking set from stand_actor, so
            // comparing with kWalkingSet is the check that nothing was loaded.
            EXPECT_EQ(parameters([&](uint16_t a) { return int{m.peek(a)}; }), t.floats ? kFloatSet : kWalkingSet)
                << "the float's parameter set";
            EXPECT_EQ(m.peek(guest::actor_action), t.floats ? 0 : 2) << "actor_mode";
            EXPECT_EQ(m.peek(guest::stroke_step), t.floats ? 0 : 5) << "stroke_step";
            if (t.sound >= 0) {
                ASSERT_EQ(sound.registers.size(), 1u) << "one effect requested";
                EXPECT_EQ(sound.registers.front().a, t.sound) << "the effect";
            } else {
                EXPECT_EQ(sound.hits, 0) << "no effect requested";
            }
        });
    }
}

// The Left and Right stages as the frame reaches the selection: the facing (state_flags_c bit 5) and, while the
// actor has no momentum (state_flags_a bit 4), the direction of its motion (state_flags_a bit 5), with each state
// that blocks a stage or leaves it the direction only.
TEST(GuestActorControl, LeftAndRightStages) {
    // The two out_ fields copy the inputs by default, so the cases described as nothing need no
    // expected values at all. Note that flags_a defaults to 40h, standing without momentum and
    // moving right.
    struct Case {
        const char* what;
        uint8_t buttons, flags_a = 0x40, flags_b = 0x00, flags_c = 0x00, flags_d = 0x00, mode = 0, video = 0x00;
        int out_a = flags_a, out_c = flags_c;
    };
    // The Right cases start with the actor facing and moving left (60h and 20h), because from the
    // default state a Right stage that did nothing would look the same as one that worked. Moving
    // right is 60h to 40h, and facing right is 20h to 00h. With momentum, 70h stays while the
    // facing still changes.
    const Case cases[] = {
        {.what = "Left: facing and moving left", .buttons = 0x20, .out_a = 0x60, .out_c = 0x20},
        {.what = "Left with momentum: facing left, the motion kept", .buttons = 0x20, .flags_a = 0x50, .out_c = 0x20},
        {.what = "Left with state_flags_d bit 4: nothing", .buttons = 0x20, .flags_d = 0x10},
        {.what = "Left capturing: nothing", .buttons = 0x20, .flags_b = 0x10},
        {.what = "Left while released: the motion only", .buttons = 0x20, .flags_b = 0x04, .out_a = 0x60},
        {.what = "Left floating in mode 4: nothing", .buttons = 0x20, .flags_b = 0x80, .mode = 4},
        {.what = "Left floating in mode 2: facing left", .buttons = 0x20, .flags_b = 0x80, .mode = 2, .out_a = 0x60,
         .out_c = 0x20},
        {.what = "Left floating in mode 2 with video_request_flags bit 1: the motion only", .buttons = 0x20,
         .flags_b = 0x80, .mode = 2, .video = 0x02, .out_a = 0x60},
        {.what = "Right: facing and moving right", .buttons = 0x10, .flags_a = 0x60, .flags_c = 0x20, .out_a = 0x40,
         .out_c = 0x00},
        {.what = "Right with momentum: facing right, the motion kept", .buttons = 0x10, .flags_a = 0x70,
         .flags_c = 0x20, .out_c = 0x00},
        {.what = "Right with state_flags_d bit 4: nothing", .buttons = 0x10, .flags_a = 0x60, .flags_c = 0x20,
         .flags_d = 0x10},
        {.what = "Right capturing: nothing", .buttons = 0x10, .flags_a = 0x60, .flags_b = 0x10, .flags_c = 0x20},
        {.what = "Right while released: the motion only", .buttons = 0x10, .flags_a = 0x60, .flags_b = 0x04,
         .flags_c = 0x20, .out_a = 0x40},
        {.what = "Right floating in mode 4: nothing", .buttons = 0x10, .flags_a = 0x60, .flags_b = 0x80,
         .flags_c = 0x20, .mode = 4},
        {.what = "Right floating in mode 2 with video_request_flags bit 1: facing right", .buttons = 0x10,
         .flags_a = 0x60, .flags_b = 0x80, .flags_c = 0x20, .mode = 2, .video = 0x02, .out_a = 0x40, .out_c = 0x00},
        {.what = "Left and Right: Right wins", .buttons = 0x30, .out_a = 0x40, .out_c = 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_d, t.flags_d);
            m.poke(guest::actor_action, t.mode);
            m.poke(guest::video_request_flags, t.video);
            m.poke(guest::joypad_pressed, t.buttons);
            m.ctx()->pc = guest::actor_state_machine;
            // Stopped before the selection, so whole bytes can be compared here, where
            // ButtonStages needs masks after a complete frame.
            ASSERT_TRUE(m.step_to(guest::vertical_mode_select, guest::vertical_mode_select.bank, 2'000'000));
            EXPECT_EQ(m.peek(guest::state_flags_a), t.out_a) << "state_flags_a: the direction of the motion";
            EXPECT_EQ(m.peek(guest::state_flags_c), t.out_c) << "state_flags_c: the facing";
        });
    }
}

// The same start as in UpStage, but followed through the whole frame and into the next, to show
// that the state the first frame leaves makes the second one float.
TEST(GuestActorControl, FloatStartWithoutADoor) {
    run_both([&](GuestMachine& m) {
        stand_actor(m);
        GuestMachine::Watch& sound = m.watch(0x1E96);
        actor_frame(m, 0x40);  // Up: no door under the actor
        EXPECT_EQ(m.peek(guest::state_flags_b) & 0x80, 0x80);
        EXPECT_EQ(m.peek(guest::state_flags_d) & 0x02, 0x02);
        EXPECT_EQ(m.peek(guest::actor_speed_y_max), 0x00);
        EXPECT_EQ(m.peek(guest::actor_speed_y_max + 1), 0xCC);
        // peek16 takes the byte at the lower address as the low half, while speeds are stored with
        // the whole part first. The limit 00.C0 is therefore read as C000h, the number this label
        // stands for.
        EXPECT_EQ(m.peek16(guest::actor_speed_max), guest::shadow_oam);
        EXPECT_EQ(m.peek(guest::actor_accel), 0x16);
        EXPECT_EQ(m.peek(guest::actor_decel), 0x09);
        ASSERT_GE(sound.hits, 1);
        EXPECT_EQ(sound.a, 0xFF);
        // The next frame with Up held floats: the lift bit and the acceleration 50h.
        actor_frame(m, 0x40);
        // Bit 6 is the lift. It belongs to the second frame: in the first, Up is used to start the
        // float, and the float branch then acts on it once the float bit is set.
        EXPECT_EQ(m.peek(guest::state_flags_c) & 0x40, 0x40);
        EXPECT_EQ(m.peek(guest::actor_accel_y), 0x50);
    });
}

// Up gives FE00h, which is -2.00 pixels a frame, and Down 0100h, +1.00: negative is upward and the
// two directions are not equally fast. The lift bit is set for Up and clear for Down.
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
            // The free mode needs this bit 6 together with bit 0 of video_request_flags below.
            // With bit 6 alone the selection goes on to the other branches, as a case of
            // VerticalModeSelection shows.
            m.poke(guest::state_flags_f, 0x40);
            m.poke(guest::video_request_flags, 0x01);
            // Bit 5 switches map collision off. The actor stands right on the solid row 5, so this
            // keeps the ground out of the Down case, where the speed must still be 0100h at the
            // end of the frame.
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

// ---- Vertical-mode selection ----

enum class Exit { Move, Step, Tail, None };

const char* exit_name(Exit e) {
    return e == Exit::Move ? "the vertical move" : e == Exit::Step ? "the vertical step with the acceleration"
           : e == Exit::Tail ? "the frame tail" : "no exit";
}

// From `from` one instruction at a time to the first of the selection's exits: the bank-0 vertical move
// (actor_vertical_move), the same after the acceleration (actor_vertical_step), or straight to the frame tail.
Exit run_to_vertical_exit(GuestMachine& m, uint16_t from) {
    // Returns with the program counter on the exit's first instruction, not yet executed, so the
    // caller reads the speed and acceleration as the branch left them, before they are applied to
    // the position.
    m.ctx()->pc = from;
    // The bound turns a run that finds no exit into Exit::None, which no case expects, so it ends
    // as a failed comparison and not as an endless loop.
    for (int i = 0; i < 50'000; ++i) {
        m.step();
        const uint16_t pc = m.ctx()->pc;
        if (pc == guest::actor_vertical_move) return Exit::Move;
        if (pc == guest::actor_vertical_step) return Exit::Step;
        // The tail lies in a switchable bank, where the same address exists in other banks too, so
        // the mapped bank has to match as well. The two exits above are in bank 0, which is always
        // in place, and the address is enough.
        if (pc == guest::actor_frame_tail && m.peek(guest::rom_bank_shadow) == guest::actor_frame_tail.bank)
            return Exit::Tail;
    }
    return Exit::None;
}

// Speeds are stored with the whole part at the lower address, the reverse of what peek16 expects,
// so the value is put together by hand: bytes FFh, D8h give FFD8h.
uint16_t speed_y(const GuestMachine& m) {
    return static_cast<uint16_t>(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1));
}

// Record n of one of the bank's speed tables: whole part, then fraction.
uint16_t table_record(const GuestMachine& m, guest::Label table, int n) {
    // The read goes through the machine's current mapping and doesn't look at the label's bank, so
    // the table's bank must be mapped when this is called. stand_actor maps bank 1 for that.
    const uint16_t at = static_cast<uint16_t>(table.address + 2 * n);
    return static_cast<uint16_t>(m.peek(at) << 8 | m.peek(at + 1));
}

// The selection from its entry to its exit, one case per branch and per test in it: the stroke (entry phase,
// floating, the sink, the sequence of stroke_speed_table and its restart), the free vertical mode, the float, the
// rebound, standing and the jump's rise by rise_speed_table. The horizontal request is this frame's Right and
// Left (frame_flags bits 0 and 1, kept in actor_move_dir) except where a case says otherwise.
TEST(GuestActorControl, VerticalModeSelection) {
    constexpr uint16_t kSpeed = 0x1234;  // actor_speed_y before the frame
    constexpr uint8_t kAccel = 0x77;     // actor_accel_y before the frame
    constexpr uint8_t kDir = 0x03;       // actor_move_dir before the frame: the previous frame's request
    // The defaults describe a branch that touches nothing: speed 1234h, acceleration 77h and the
    // flag bytes as they went in. A case states its exit and the changes, and a branch that writes
    // something unexpected fails on a default.
    struct Case {
        const char* what;
        uint8_t flags_a = 0x40, flags_b = 0x00, flags_c = 0x00, flags_f = 0x00, video = 0x00, buttons = 0x00;
        uint8_t stroke = 0x00, rise = 0x16, timer = 0x00;
        Exit exit = Exit::Move;
        int speed = kSpeed;       // actor_speed_y at the exit
        int stroke_record = -1;   // or this record of stroke_speed_table
        int rise_record = -1;     // or this record of rise_speed_table
        int accel = kAccel;       // actor_accel_y
        int out_a = flags_a, out_b = flags_b, out_c = flags_c;
        int out_stroke = stroke, out_rise = rise, out_timer = timer;
        // The shift binds tighter than the mask, so Right (10h) becomes 1, Left (20h) becomes 2
        // and B0h, Down with both, becomes 0Bh and then 3. The branches that put the previous
        // request back override this default, as the rebound does.
        int frame = buttons >> 4 & 0x03;  // frame_flags: this frame's Right and Left
        int dir = buttons >> 4 & 0x03;    // actor_move_dir
        bool behind = false;              // slot 0's obj_flags_a bit 7 (drawn behind the background)
        int sound = -1;                   // the effect requested (-1: none)
        bool free_speed = false;          // the free mode's horizontal parameters
    };
    // The steps count records already used: with stroke 5 record 5 is taken and 6 is left, and 1Fh
    // takes the last record and leaves 20h, the end. There a held A or Up restarts with record 0
    // in the same frame, leaving 1. At rise step 15h the speed is still FFD8h here, because the
    // acceleration 15h is added after this exit.
    const Case cases[] = {
        // The stroke branch (state_flags_b bit 6).
        {.what = "stroke entry phase before 10 frames: sinking at 00.B3", .flags_b = 0x60, .buttons = 0x10,
         .stroke = 5, .timer = 9, .speed = 0x00B3},
        {.what = "stroke entry phase at 10 frames: the phase ends, the timer and the sequence restart",
         .flags_b = 0x60, .buttons = 0x20, .stroke = 5, .timer = 0x0A, .speed = 0x00B3, .out_b = 0x40,
         .out_stroke = 0, .out_timer = 0},
        {.what = "stroke while floating before 10 frames: rising at FF.C0", .flags_b = 0xC0, .buttons = 0x20,
         .timer = 9, .speed = 0xFFC0},
        {.what = "stroke while floating at 10 frames: the timer restarts", .flags_b = 0xC0, .timer = 0x0A,
         .speed = 0xFFC0, .out_timer = 0},
        {.what = "stroke while floating and released: the sink", .flags_b = 0xC4, .speed = 0x00CC, .accel = 0x15,
         .behind = true},
        {.what = "stroke with nothing held: airborne, the slow sink", .flags_b = 0x40, .buttons = 0x10,
         .speed = 0x00CC, .accel = 0x15, .out_a = 0xC0, .behind = true},
        {.what = "stroke with nothing held while holding: the fast sink", .flags_b = 0x48, .speed = 0x0154,
         .accel = 0x30, .out_a = 0xC0, .behind = true},
        {.what = "stroke with A: the sequence starts with its sound and record 0", .flags_b = 0x40, .buttons = 0x01,
         .stroke_record = 0, .out_a = 0xC0, .out_stroke = 1, .sound = 0x1F},
        {.what = "stroke with Up: the sequence starts", .flags_b = 0x40, .buttons = 0x40, .stroke_record = 0,
         .out_a = 0xC0, .out_stroke = 1, .sound = 0x1F},
        {.what = "stroke sequence under way: the next record without a button or a sound", .flags_b = 0x40,
         .stroke = 5, .stroke_record = 5, .out_a = 0xC0, .out_stroke = 6},
        {.what = "stroke sequence: its 32nd record", .flags_b = 0x40, .buttons = 0x01, .stroke = 0x1F,
         .stroke_record = 0x1F, .out_a = 0xC0, .out_stroke = 0x20},
        {.what = "stroke sequence over with A held: another starts in the same frame", .flags_b = 0x40,
         .flags_c = 0x0F, .buttons = 0x01, .stroke = 0x20, .stroke_record = 0, .out_a = 0xC0, .out_c = 0x03,
         .out_stroke = 1, .sound = 0x1F},
        {.what = "stroke sequence over with Up held: another starts", .flags_b = 0x40, .buttons = 0x40,
         .stroke = 0x20, .stroke_record = 0, .out_a = 0xC0, .out_stroke = 1, .sound = 0x1F},
        {.what = "stroke sequence over with nothing held: the sink", .flags_b = 0x40, .flags_c = 0x0F,
         .stroke = 0x20, .speed = 0x00CC, .accel = 0x15, .out_a = 0xC0, .out_c = 0x03, .out_stroke = 0,
         .behind = true},
        // The free vertical mode (state_flags_f bit 6 with video_request_flags bit 0).
        {.what = "free mode with Down, Left and Right: down at 01.00, the request not kept", .flags_c = 0x40,
         .flags_f = 0x40, .video = 0x01, .buttons = 0xB0, .speed = 0x0100, .accel = 0, .out_c = 0x00,
         .dir = kDir, .free_speed = true},
        {.what = "free mode with neither Up nor Down: still, then standing", .flags_f = 0x40, .video = 0x01,
         .buttons = 0x10, .exit = Exit::Tail, .speed = 0x0000, .accel = 0, .free_speed = true},
        {.what = "free mode without video_request_flags bit 0: the float instead", .flags_b = 0x80, .flags_f = 0x40,
         .buttons = 0x40, .exit = Exit::Step, .accel = 0x50, .out_c = 0x40},
        // The float (state_flags_b bit 7, not released).
        {.what = "float with Up: the lift", .flags_b = 0x80, .buttons = 0x40, .exit = Exit::Step, .accel = 0x50,
         .out_c = 0x40},
        {.what = "float with A and Right: the lift", .flags_b = 0x80, .buttons = 0x11, .exit = Exit::Step,
         .accel = 0x50, .out_c = 0x40},
        {.what = "float with nothing held: the lift ends", .flags_b = 0x80, .flags_c = 0x40, .buttons = 0x20,
         .exit = Exit::Step, .accel = 0x14, .out_c = 0x00},
        {.what = "float released: standing, no vertical step", .flags_b = 0x84, .buttons = 0x40, .exit = Exit::Tail},
        // The rebound (state_flags_c bit 2).
        {.what = "rebound: the previous frame's request, acceleration 40h", .flags_c = 0x44, .buttons = 0x10,
         .exit = Exit::Step, .accel = 0x40, .out_a = 0x48, .out_c = 0x04, .frame = kDir, .dir = kDir},
        // Standing and in the air.
        {.what = "standing with Left: no vertical step", .buttons = 0x20, .exit = Exit::Tail},
        {.what = "in the air, rise_step 5: record 5 of the rise", .flags_a = 0x80, .flags_c = 0x40, .buttons = 0x10,
         .rise = 5, .rise_record = 5, .out_c = 0x00, .out_rise = 6},
        {.what = "in the air, rise_step 14h: the rise's last record", .flags_a = 0x80, .rise = 0x14,
         .rise_record = 0x14, .out_rise = 0x15},
        {.what = "in the air, rise_step 15h: the rise ends in the fall", .flags_a = 0x80, .flags_c = 0x48,
         .rise = 0x15, .exit = Exit::Step, .speed = 0xFFD8, .accel = 0x15, .out_c = 0x00, .out_rise = 0x16},
        {.what = "falling (rise_step 16h): the acceleration only", .flags_a = 0x80, .exit = Exit::Step},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            m.poke(guest::state_flags_a, t.flags_a);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, t.flags_c);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::video_request_flags, t.video);
            m.poke(guest::joypad_pressed, t.buttons);
            // No case expects bits 2 and 3 afterwards, so starting from 0Ch shows that the
            // selection clears what was left in this byte before it enters the horizontal request.
            m.poke(guest::frame_flags, 0x0C);
            m.poke(guest::actor_move_dir, kDir);
            m.poke(guest::stroke_step, t.stroke);
            m.poke(guest::actor_vcurve_index, t.rise);
            m.poke(guest::actor_frame_timer, t.timer);
            m.poke(guest::actor_speed_y, {kSpeed >> 8, kSpeed & 0xFF});
            m.poke(guest::actor_accel_y, kAccel);
            m.poke(guest::obj_flags_a, 0x00);
            GuestMachine::Watch& sound = m.watch(guest::request_sound_effect);
            sound.keep_registers = true;
            const Exit exit = run_to_vertical_exit(m, guest::vertical_mode_select);
            EXPECT_EQ(exit, t.exit) << "left through " << exit_name(exit) << ", not " << exit_name(t.exit);
            // A record number in the case takes precedence over its speed field. The expected
            // value is then read from the table in the ROM, so what is tested is the choice of the
            // record, and the default 1234h in speed is ignored.
            const int speed = t.stroke_record >= 0 ? table_record(m, guest::stroke_speed_table, t.stroke_record)
                              : t.rise_record >= 0 ? table_record(m, guest::rise_speed_table, t.rise_record)
                                                   : t.speed;
            EXPECT_EQ(speed_y(m), speed) << "actor_speed_y";
            EXPECT_EQ(m.peek(guest::actor_accel_y), t.accel) << "actor_accel_y";
            EXPECT_EQ(m.peek(guest::state_flags_a), t.out_a) << "state_flags_a";
            EXPECT_EQ(m.peek(guest::state_flags_b), t.out_b) << "state_flags_b";
            EXPECT_EQ(m.peek(guest::state_flags_c), t.out_c) << "state_flags_c";
            EXPECT_EQ(m.peek(guest::stroke_step), t.out_stroke) << "stroke_step";
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), t.out_rise) << "rise_step";
            EXPECT_EQ(m.peek(guest::actor_frame_timer), t.out_timer) << "actor_frame_timer";
            EXPECT_EQ(m.peek(guest::frame_flags), t.frame) << "frame_flags: the horizontal request";
            EXPECT_EQ(m.peek(guest::actor_move_dir), t.dir) << "actor_move_dir: the request kept";
            EXPECT_EQ(m.peek(guest::obj_flags_a) & 0x80, t.behind ? 0x80 : 0x00) << "slot 0 drawn behind";
            if (t.sound >= 0) {
                ASSERT_EQ(sound.registers.size(), 1u) << "one effect requested";
                EXPECT_EQ(sound.registers.front().a, t.sound) << "the effect";
            } else {
                EXPECT_EQ(sound.hits, 0) << "no effect requested";
            }
            // The byte order of peek16 again: whole part 01h at the lower address and fraction 00h
            // read as 0001h. Outside the free mode the speed and both rates must still be what
            // stand_actor wrote.
            EXPECT_EQ(m.peek16(guest::actor_speed), t.free_speed ? 0x0001 : 0x0000) << "actor_speed: 01.00 in the free mode";
            EXPECT_EQ(m.peek(guest::actor_accel), t.free_speed ? 0xFF : 0x20) << "actor_accel";
            EXPECT_EQ(m.peek(guest::actor_decel), t.free_speed ? 0xFF : 0x0E) << "actor_decel";
        });
    }
}

// The frame tail from its entry to the main loop: the capture's hold count and its release, the mode changes
// (1: the fall, 6: the float), then the motion step and the calls that depend on a flag or a timer.
TEST(GuestActorControl, FrameTail) {
    // The expected bytes are those at the call of the motion step, after the tail's own changes.
    // The count of 40h matters to the capture cases alone: without the capture bit it has to stay
    // as it is, whatever the buttons.
    struct Case {
        const char* what;
        uint8_t flags_b = 0x00, flags_e = 0x00, buttons = 0x00, count = 0x40, mode = 0, video = 0x00;
        uint8_t vblanks = 0x01, timer_lo = 0x00, timer_hi = 0x00;
        // At the motion step's call:
        int out_b = flags_b, out_count = count, out_mode = mode;
        bool float_set = false;  // the float's flags (state_flags_a, _d) and parameters
        bool falls = false;      // the fall set-up called, the bump recoil (state_flags_c bit 7) ended
        int sound = -1;          // the effect requested (-1: none)
        bool view = false;       // the view recentring called
        bool sparkle = false;    // the effect at the actor made
    };
    // The count goes up first and is compared afterwards: 1Dh becomes 1Eh and holds on, 1Eh
    // becomes 1Fh and releases if B is up and no sequence runs. FFh wraps to 00h, which is below
    // the limit again. For the sparkle the low three bits of the frame counter must be 0, so 08h
    // and 10h pass and 09h doesn't.
    const Case cases[] = {
        {.what = "capturing, the count reaching 1Eh: held on", .flags_b = 0x10, .count = 0x1D, .out_count = 0x1E},
        {.what = "capturing, the count reaching 1Fh with B let go: the release", .flags_b = 0x10, .count = 0x1E,
         .out_b = 0x14, .out_count = 0x1F, .sound = 0xFF},
        {.what = "capturing, the count past 1Fh with B held: held on", .flags_b = 0x10, .buttons = 0x02,
         .count = 0x1F, .out_count = 0x20},
        {.what = "capturing during a capture sequence: held on", .flags_b = 0x10, .flags_e = 0x80, .count = 0x1F,
         .out_count = 0x20},
        {.what = "capturing, the count wrapping to 0: held on", .flags_b = 0x10, .count = 0xFF, .out_count = 0x00},
        {.what = "mode 1: the fall, the recoil ends, mode 0", .mode = 1, .out_mode = 0, .falls = true},
        {.what = "mode 6: the float, mode 2, no sound", .flags_b = 0x2B, .mode = 6, .out_b = 0x88, .out_mode = 2,
         .float_set = true},
        {.what = "mode 6 in the stroke state: waits", .flags_b = 0x40, .mode = 6},
        {.what = "video_request_flags bit 6: the view recentres", .video = 0x40, .view = true},
        {.what = "actor_timer_b's high byte on the eighth frame: the sparkle", .vblanks = 0x08, .timer_hi = 0x01,
         .sparkle = true},
        {.what = "actor_timer_b's low byte on the eighth frame: the sparkle", .vblanks = 0x10, .timer_lo = 0x01,
         .sparkle = true},
        {.what = "actor_timer_b between eighth frames: no sparkle", .vblanks = 0x09, .timer_lo = 0x01},
        {.what = "actor_timer_b out on the eighth frame: no sparkle", .vblanks = 0x08},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            // 7Fh has every bit but the airborne one, so both outcomes can be seen: the fall sets
            // bit 7 and gives FFh, while the float clears bits 6 and 3 and gives 37h.
            m.poke(guest::state_flags_a, 0x7F);
            m.poke(guest::state_flags_b, t.flags_b);
            m.poke(guest::state_flags_c, 0x80);
            m.poke(guest::state_flags_d, 0x10);
            m.poke(guest::state_flags_e, t.flags_e);
            m.poke(guest::joypad_pressed, t.buttons);
            m.poke(guest::capture_hold_count, t.count);
            m.poke(guest::actor_action, t.mode);
            m.poke(guest::video_request_flags, t.video);
            m.poke(guest::vblank_counter, t.vblanks);
            m.poke(guest::actor_timer_b, {t.timer_lo, t.timer_hi});
            // The snapshot has to exist before the run starts, and it copies the listed addresses
            // when execution gets to the motion step. That step and the calls after it work on the
            // same state, so reading memory at the end would mix their changes with the tail's. An
            // address to be checked below must be in this list.
            const Snapshot at_motion_step(m, guest::actor_motion_step, 0,
                                          {guest::state_flags_a, guest::state_flags_b, guest::state_flags_c,
                                           guest::state_flags_d, guest::capture_hold_count, guest::actor_action,
                                           guest::actor_speed_max, guest::actor_speed_max + 1,
                                           guest::actor_speed_y_max, guest::actor_speed_y_max + 1, guest::actor_accel,
                                           guest::actor_decel});
            GuestMachine::Watch& sound = m.watch(guest::request_sound_effect);
            sound.keep_registers = true;
            GuestMachine::Watch& fall = m.watch(guest::actor_fall_start);
            GuestMachine::Watch& view = m.watch(guest::view_follow);
            GuestMachine::Watch& sparkle = m.watch(guest::effect_at_actor);
            m.ctx()->pc = guest::actor_frame_tail;
            ASSERT_TRUE(m.step_to(guest::main_loop_second_half, 0, 2'000'000));
            EXPECT_EQ(at_motion_step[guest::state_flags_b], t.out_b) << "state_flags_b";
            EXPECT_EQ(at_motion_step[guest::capture_hold_count], t.out_count) << "capture_hold_count";
            EXPECT_EQ(at_motion_step[guest::actor_action], t.out_mode) << "actor_mode";
            EXPECT_EQ(at_motion_step[guest::state_flags_a], t.float_set ? 0x37 : t.falls ? 0xFF : 0x7F)
                << "state_flags_a";
            EXPECT_EQ(at_motion_step[guest::state_flags_d], t.float_set ? 0x12 : 0x10) << "state_flags_d";
            EXPECT_EQ(parameters([&](uint16_t a) { return at_motion_step[a]; }), t.float_set ? kFloatSet : kWalkingSet)
                << "the float's parameter set";
            EXPECT_EQ(at_motion_step[guest::state_flags_c] & 0x80, t.falls ? 0x00 : 0x80) << "the bump recoil";
            // A call counts if it came before the motion step, since that is where the mode change
            // belongs. A later call in the same frame leaves this false. The hit count is tested
            // first because the cycle means nothing without a hit.
            const bool fell = fall.hits > 0 && fall.first_cycle < at_motion_step.first_cycle();
            EXPECT_EQ(fell, t.falls) << "the fall set-up before the motion step";
            if (t.sound >= 0) {
                ASSERT_EQ(sound.registers.size(), 1u) << "one effect requested";
                EXPECT_EQ(sound.registers.front().a, t.sound) << "the effect";
            } else {
                EXPECT_EQ(sound.hits, 0) << "no effect requested";
            }
            EXPECT_EQ(view.hits, t.view ? 1 : 0) << "the view recentring";
            EXPECT_EQ(sparkle.hits, t.sparkle ? 1 : 0) << "the sparkle at the actor";
        });
    }
}

// ---- Contact damage ----

TEST(GuestActorControl, ContactDamage) {
    // The entry 1:4C9B is damage from above and 1:4CED damage from below. out_a, out_health and
    // out_speed are the results in both outcomes, so a refused hit must also leave health 7 and
    // speed 1234h alone.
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
    // A hit takes 4 points: 7 becomes 3, and 1 becomes 0 without wrapping below it. The knock is
    // one and a half pixels a frame, 0180h downward and FE80h upward. When refused, A holds the
    // value that protected the actor: 3 from the cooldown, or 1 from whichever byte of
    // actor_timer_b was running.
    const Case cases[] = {
        {"protected by the cooldown", 0x4C9B, 3, 0x0000, 7, false, 0x03, 7, 0x1234},
        {"protected by actor_timer_b", 0x4CED, 0, 0x0100, 7, false, 0x01, 7, 0x1234},
        {"protected by actor_timer_b's low byte", 0x4C9B, 0, 0x0001, 7, false, 0x01, 7, 0x1234},
        {"from above: knocked down", 0x4C9B, 0, 0x0000, 7, true, 0x00, 3, 0x0180},
        {"from below: knocked up", 0x4CED, 0, 0x0000, 1, true, 0x00, 0, 0xFE80},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            stand_actor(m);
            // An applied hit waits for a frame to pass before it returns. Without frames running
            // the counter it waits on would stand still and the call would not come back.
            m.enable_frames();
            m.poke(guest::hit_cooldown, t.cooldown);
            m.poke(guest::actor_timer_b, {static_cast<uint8_t>(t.timer_b), static_cast<uint8_t>(t.timer_b >> 8)});
            m.poke(guest::actor_health, t.health);
            m.poke(guest::actor_speed_y, {0x12, 0x34});
            m.poke(guest::obj_flags_b, 0x00);
            m.poke(guest::actor_table_ref, 0x55);
            const uint8_t frames_before = m.peek(guest::vblank_counter);
            GuestMachine::Watch& sound = m.watch(guest::request_sound_effect);
            ASSERT_TRUE(m.call_stepped(t.entry, 5'000'000));
            EXPECT_EQ(sound.hits, t.applied ? 1 : 0) << "the hit's sound";
            if (t.applied) EXPECT_EQ(sound.a, 0x15) << "the hit's sound";
            EXPECT_EQ((m.flags() & C) != 0, !t.applied);
            EXPECT_EQ(m.ctx()->a, t.out_a);
            EXPECT_EQ(m.peek(guest::actor_health), t.out_health);
            EXPECT_EQ(m.peek(guest::actor_speed_y) << 8 | m.peek(guest::actor_speed_y + 1), t.out_speed);
            // Either byte of the timer protects, and in both cases HL is left on the high byte, so
            // callers can't tell from HL which one was running.
            if (t.timer_b) EXPECT_EQ(m.hl(), guest::actor_timer_b + 1);
            if (t.applied) {
                EXPECT_EQ(m.peek(guest::hit_cooldown), 0x59);  // 5Ah, counted down by the update of the frame waited
                EXPECT_EQ(m.peek(guest::obj_flags_b) & 0x20, 0x20);
                EXPECT_EQ(m.peek(guest::actor_table_ref), 0x01);
                EXPECT_EQ(m.hl(), guest::state_flags_e);
                // Slot 0's script A depends on the side of the hit, 4162h from above and 4149h
                // from below, while script B below is the same for both.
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

// ---- Restart in a room ----

// The restart through its far call from bank 6: the scroll, the flag bytes and the walking set cleared or loaded
// before the room's objects are spawned, the whole view drawn from the view origin's map cell, and the pending
// tune started once.
TEST(GuestActorControl, RestartInARoom) {
    // The origin counts from 1, so the view's first cell is map_buffer + (row - 1) * width +
    // (column - 1). For column 5, row 3 and width 40 that is 2 * 40 + 4 = 84 cells in. The second
    // case uses a width other than 20 so that a fixed row stride would fail.
    struct Case {
        const char* what;
        uint8_t width, column, row, pending;
        uint16_t view_from;  // the map cell the whole view is drawn from
    };
    const Case cases[] = {
        {"origin (1, 1), no tune pending", 20, 1, 1, 0xFF, guest::map_buffer},
        {"origin column 5, row 3 of a 40-cell map, tune 8 pending", 40, 5, 3, 0x08,
         static_cast<uint16_t>(guest::map_buffer + 2 * 40 + 4)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            m.map_bank(6);
            m.poke(guest::map_width, t.width);
            m.poke(guest::view_origin, {t.column, t.row});
            m.poke(guest::scroll_x, 0x05);
            m.poke(guest::actor_subpixel, 0x06);
            m.poke(guest::scroll_y, 0x07);
            m.poke(guest::actor_subpixel_y, 0x08);
            // 40h becomes 53h: the redraw requests 13h are added and the bit set here stays, which
            // shows that the byte is added to and not simply replaced.
            m.poke(guest::status_bar_flags, 0x40);
            // From FFh, what remains is exactly the mask the restart keeps: 20h, the direction, in
            // state_flags_a, 98h in state_flags_b and 20h, the facing, in state_flags_c.
            for (uint16_t a : {guest::state_flags_a, guest::state_flags_b, guest::state_flags_c}) m.poke(a, 0xFF);
            // Eleven different values in the layout that stand_actor uses: speed, limit, vertical
            // speed, its limit, and the three rates. The two speeds have to be cleared and the
            // other seven bytes replaced by the walking set, so each byte starts with something
            // that is wrong for it.
            m.poke(guest::actor_speed, {0x01, 0x02, 0x11, 0x22, 0x03, 0x04, 0x33, 0x44, 0x55, 0x66, 0x77});
            m.poke(guest::actor_vcurve_index, 0x05);
            m.poke(guest::stroke_step, 0x05);
            m.poke(guest::oam_fill_offset, 0x10);
            m.poke(guest::current_tune_id, 0x03);
            m.poke(guest::pending_tune_id, t.pending);
            // The stores before the view's address is computed, and those before the objects are spawned.
            const Snapshot before_view(m, guest::multiply_b_by_e, 0,
                                       {guest::scroll_x, guest::actor_subpixel, guest::scroll_y,
                                        guest::actor_subpixel_y, guest::status_bar_flags, guest::state_flags_a,
                                        guest::state_flags_b, guest::state_flags_c});
            // Spawning the room's objects runs code that may use these bytes, so they are copied
            // at its entry. The order is part of the check: a store made after the spawn would be
            // missing here even if memory looked right at the end.
            const Snapshot before_spawn(m, guest::load_level_objects, 0,
                                        {guest::actor_speed, guest::actor_speed + 1, guest::actor_speed_y,
                                         guest::actor_speed_y + 1, guest::actor_accel_y, guest::actor_vcurve_index,
                                         guest::stroke_step, guest::oam_fill_offset, guest::actor_speed_max,
                                         guest::actor_speed_max + 1, guest::actor_speed_y_max,
                                         guest::actor_speed_y_max + 1, guest::actor_accel, guest::actor_decel});
            GuestMachine::Watch& view = m.watch(guest::queue_whole_view);
            view.keep_registers = true;
            GuestMachine::Watch& tune = m.watch(guest::request_tune);
            ASSERT_TRUE(m.call_stepped(guest::restart_actor_far, 50'000'000));
            for (uint16_t a : {guest::scroll_x, guest::actor_subpixel, guest::scroll_y, guest::actor_subpixel_y})
                EXPECT_EQ(before_view[a], 0) << "the scroll byte at " << std::hex << a << " cleared";
            EXPECT_EQ(before_view[guest::status_bar_flags], 0x53) << "the status bar's redraw requests";
            EXPECT_EQ(before_view[guest::state_flags_a], 0x20) << "state_flags_a: all but bit 5 cleared";
            EXPECT_EQ(before_view[guest::state_flags_b], 0x98) << "state_flags_b: bits 7, 4, 3 kept";
            EXPECT_EQ(before_view[guest::state_flags_c], 0x20) << "state_flags_c: only the facing kept";
            ASSERT_EQ(view.registers.size(), 1u) << "the whole view drawn once";
            EXPECT_EQ(view.registers.front().hl, t.view_from) << "the view drawn from the origin's map cell";
            EXPECT_EQ(parameters([&](uint16_t a) { return before_spawn[a]; }), kWalkingSet) << "the walking set";
            EXPECT_EQ(before_spawn[guest::actor_accel_y], 0x15) << "the walking set's gravity";
            EXPECT_EQ(before_spawn[guest::actor_vcurve_index], 0x16) << "rise_step: no rise";
            // The type has to be spelled out, since the list mixes labels with sums of a label and
            // a number, and a bare braced list needs a single element type to be deduced.
            for (uint16_t a : std::initializer_list<uint16_t>{guest::actor_speed, guest::actor_speed + 1,
                                                               guest::actor_speed_y, guest::actor_speed_y + 1,
                                                               guest::stroke_step, guest::oam_fill_offset})
                EXPECT_EQ(before_spawn[a], 0) << "the byte at " << std::hex << a << " cleared";
            // FFh means that no tune is pending. The byte ends up so in both cases, which is why a
            // second restart would not start the same tune again.
            EXPECT_EQ(m.peek(guest::pending_tune_id), 0xFF) << "the pending tune used up";
            if (t.pending != 0xFF) {
                ASSERT_EQ(tune.hits, 1) << "the pending tune requested";
                EXPECT_EQ(tune.a, t.pending) << "the tune requested";
                EXPECT_EQ(m.peek(guest::current_tune_id), t.pending) << "current_tune_id";
            } else {
                EXPECT_EQ(tune.hits, 0) << "no tune requested";
                EXPECT_EQ(m.peek(guest::current_tune_id), 0x03) << "current_tune_id kept";
            }
            // The far call switches to the routine's bank and has to put bank 6 back, or the
            // caller would continue in the wrong code after the return.
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), 6) << "the caller's bank mapped again";
        });
    }
}

// ---- Slot routines (called as the script interpreter calls them: BC = the slot, bank 1 mapped) ----

TEST(GuestActorControl, ProximityTriggers) {
    // The slot under test is 3, so its bytes are at obj_x + 3 and obj_y + 3, and the actor's are
    // those of slot 0.
    struct Case {
        uint16_t entry;
        uint8_t actor_x, slot_x, actor_y, slot_y, cooldown;
        bool fires;
    };
    // 6Dh - 40h = 2Dh = 45 pixels is still within reach and 46 is not. The entry 4B19h wants the
    // actor strictly to the left of the slot, and 4B27h takes the rest, equal positions included,
    // so a level actor sets off one of the two and not both.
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
        // The positions are cast to int because a uint8_t streamed to a message would be printed
        // as a character.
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
            m.poke(guest::obj_script_b, {0x22, 0x22});
            m.set_bc(0x0003);
            ASSERT_TRUE(m.call(t.entry));
            // Firing leaves FFh in the flag and the number of the slot, 3, beside it, and it
            // points both scripts of slot 0, the actor, to new code. The 1111h and 2222h written
            // before show that a trigger that doesn't fire leaves the actor's scripts alone.
            EXPECT_EQ(m.peek(guest::trigger_flag), t.fires ? 0xFF : 0x00);
            EXPECT_EQ(m.peek(guest::trigger_slot), t.fires ? 0x03 : 0x00);
            EXPECT_EQ(m.peek16(guest::obj_script_a), t.fires ? 0x4008 : 0x1111);  // slot 0's script A
            EXPECT_EQ(m.peek16(guest::obj_script_b), t.fires ? 0x43DE : 0x2222) << "slot 0's script B";
            // The script interpreter goes on using BC as the slot number after the call, so a
            // routine that changed it would make the interpreter continue with another slot.
            EXPECT_EQ(m.bc(), 0x0003);
        });
    }
}

// The tests store their answer in memory and leave the same value in A. result_at says where,
// since the band test uses another byte than the two comparisons.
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
    // The comparisons include the limit: 57h gives 0 and 58h gives 1. The band test works on the
    // 16-bit map position: 1 below 0048h, 0 from there, 2 from 00E8h. FFF0h gives 1 and so counts
    // as left of the band, and 0100h gives 2, which a test of the low byte 00h alone would get
    // wrong.
    const Case cases[] = {
        {"x 57h", 0x49FB, 0, 0, 0x57, 0, guest::slot_test_result, 0},
        {"x 58h", 0x49FB, 0, 0, 0x58, 0, guest::slot_test_result, 1},
        {"y against 0", 0x4A0C, 0, 0, 0, 0x00, guest::slot_test_result, 1},
        {"y below E", 0x4A0C, 0x40, 0, 0, 0x3F, guest::slot_test_result, 0},
        {"y at E", 0x4A0C, 0x40, 0, 0, 0x40, guest::slot_test_result, 1},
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
            // The map position takes three bytes a slot, so slot 3 starts at offset 3 * 3 = 9. The
            // position tested is in the second and third byte, low half first, and the first byte
            // is set to 0.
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

// One machine goes through these calls in sequence, and several checks build on the value the
// previous one left, so the order of the calls matters. The slot in BC is set once and must
// survive to the last line.
TEST(GuestActorControl, SlotFlagRoutines) {
    run_both([&](GuestMachine& m) {
        m.map_bank(1);
        m.set_bc(0x0003);
        // The other slots' script B stopped, D190 included, the calling slot's kept.
        for (int i = 0; i <= 0x11; ++i) m.poke(static_cast<uint16_t>(guest::obj_script_b_wait + i), 0x07);
        // The routine covers 17 bytes, indices 0 to 10h, and skips the caller's own slot 3. The
        // loops go one further, to 11h, so that a count too large by one would be seen to clear
        // the neighbouring byte.
        ASSERT_TRUE(m.call(0x4C87));
        for (int i = 0; i <= 0x11; ++i)  // D191, slot 1's obj_flags_a, is past the count
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_b_wait + i)), i == 3 || i == 0x11 ? 0x07 : 0x00)
                << i;
        // Health down by one, not below 0.
        m.poke(guest::actor_health, 1);
        // Two calls from a health of 1: the first brings it to 0 and the second has to leave it
        // there, where a plain decrement would wrap to FFh.
        ASSERT_TRUE(m.call(0x4B6D));
        ASSERT_TRUE(m.call(0x4B6D));
        EXPECT_EQ(m.peek(guest::actor_health), 0);
        // The probe point from the slot's screen position.
        m.poke(guest::obj_x + 3, 0x30);
        // Screen coordinates are 8 more than the probe point's in both directions: 30h - 8 = 28h
        // and 48h - 8 = 40h. x is stored first, so peek16 reads the pair as 4028h.
        m.poke(guest::obj_y + 3, 0x48);
        ASSERT_TRUE(m.call(0x4AC1));
        EXPECT_EQ(m.peek16(guest::probe_point), 0x4028);
        // Bits of the slot's flag bytes.
        m.poke(guest::obj_flags_a + 3, 0xFF);
        // The two calls together take 38h, bits 5, 4 and 3, from FFh and leave C7h. The result is
        // checked after both, so it is their combined effect.
        ASSERT_TRUE(m.call(0x4AD6));
        ASSERT_TRUE(m.call(0x4AB3));
        EXPECT_EQ(m.peek(guest::obj_flags_a + 3), 0xC7);
        // Continues from C7h: bit 2 goes, which leaves C3h. The two calls after it put back bits 4
        // and 2, 14h together, for D7h.
        ASSERT_TRUE(m.call(0x4BA6));
        EXPECT_EQ(m.peek(guest::obj_flags_a + 3), 0xC3);
        ASSERT_TRUE(m.call(0x4BAD));
        ASSERT_TRUE(m.call(0x4ABA));
        EXPECT_EQ(m.peek(guest::obj_flags_a + 3), 0xD7);
        m.poke(guest::obj_flags_b + 3, 0x00);
        m.poke(guest::obj_flags_c + 3, 0xFF);
        ASSERT_TRUE(m.call(0x48E1));
        EXPECT_EQ(m.peek(guest::obj_flags_b + 3), 0x02);
        // Undoes the bit 1 that the call before it set in obj_flags_b and also takes bit 5 from
        // obj_flags_c, FFh to DFh.
        ASSERT_TRUE(m.call(0x48E8));
        EXPECT_EQ(m.peek(guest::obj_flags_b + 3), 0x00);
        EXPECT_EQ(m.peek(guest::obj_flags_c + 3), 0xDF);
        // Both calls store the calling slot's number, 3, in two neighbouring bytes, so one 16-bit
        // read gives 0303h and covers them at once.
        ASSERT_TRUE(m.call(0x48A3));
        ASSERT_TRUE(m.call(0x48AF));
        EXPECT_EQ(m.peek16(guest::ref_slot_a), 0x0303);
        EXPECT_EQ(m.bc(), 0x0003);
    });
}

}  // namespace
}  // namespace guest_test
