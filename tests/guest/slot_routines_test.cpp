// Bank 1's slot routines as object scripts call them (BC = the calling slot, A = E = the argument, bank 1
// mapped), in both execution forms: the aim and direction codes toward the controlled actor, the map block
// breaking, the routines that keep a slot, start scripts and objects, or add to the score; and the slot sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "guest_machine.h"
#include "snapshot.h"

namespace guest_test {
namespace {

constexpr uint16_t kSlot = 3;  // the calling slot
constexpr uint8_t kSlotX = 0x50, kSlotY = 0x50;

uint16_t slot_byte(uint16_t array, int slot = kSlot) { return static_cast<uint16_t>(array + slot); }

// Calls `entry` for the calling slot with slot 0 at (x0, y0) and the slot at (kSlotX, kSlotY); the result byte.
int direction_of(GuestMachine& m, uint16_t entry, uint8_t x0, uint8_t y0, uint8_t slot_x = kSlotX) {
    m.map_bank(1);
    m.poke(guest::obj_x, x0);
    m.poke(guest::obj_y, y0);
    m.poke(slot_byte(guest::obj_x), slot_x);
    m.poke(slot_byte(guest::obj_y), kSlotY);
    m.poke(guest::slot_direction, 0xEE);
    m.set_bc(kSlot);
    if (!m.call(entry)) return -1;
    EXPECT_EQ(m.bc(), kSlot) << "BC kept";
    EXPECT_EQ(m.ctx()->a, m.peek(guest::slot_direction)) << "A = slot_direction";
    return m.peek(guest::slot_direction);
}

// The aim code: the octant (clockwise from straight up, as seen from the slot) from the signs of the distances and
// the larger of them, the band from the smaller distance over the larger (below 33h/256 close to the axis, from
// ADh/256 on close to the diagonal), and aim_code_table[band x 8 + octant].
TEST(GuestSlotRoutines, AimCodeTowardTheActor) {
    struct Case {
        const char* what;
        int dx, dy;  // slot 0 less the slot
        int index;   // into aim_code_table
    };
    const Case cases[] = {
        {"above, more up than sideways, on the right: octant 0", 10, -20, 8 + 0},
        {"above on the right, more sideways: octant 1", 20, -10, 8 + 1},
        {"below on the right, more sideways: octant 2", 20, 10, 8 + 2},
        {"below on the right, more down: octant 3", 10, 20, 8 + 3},
        {"below on the left, more down: octant 4", -10, 20, 8 + 4},
        {"below on the left, more sideways: octant 5", -20, 10, 8 + 5},
        {"above on the left, more sideways: octant 6", -20, -10, 8 + 6},
        {"above on the left, more up: octant 7", -10, -20, 8 + 7},
        {"on the slot: octant 2, the diagonal band", 0, 0, 16 + 2},
        {"level on the right: the axis band", 10, 0, 0 + 2},
        {"30 left and 30 above: octant 6, the diagonal band", -30, -30, 16 + 6},
        {"a ratio of 32h/256: the axis band", 51, 10, 0 + 2},
        {"a ratio of 33h/256: the middle band", 50, 10, 8 + 2},
        {"a ratio of ACh/256: the middle band", 40, 27, 8 + 2},
        {"a ratio of ADh/256: the diagonal band", 59, 40, 16 + 2},
        {"50h below, 28h right: octant 3 (bit 6 of the distance set)", 0x28, 0x50, 8 + 3},
        {"50h right, 28h below: octant 2 (bit 6 of the distance set)", 0x50, 0x28, 8 + 2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            const int code = direction_of(m, guest::CO_AIM, static_cast<uint8_t>(kSlotX + t.dx),
                                          static_cast<uint8_t>(kSlotY + t.dy));
            EXPECT_EQ(code, m.peek(static_cast<uint16_t>(guest::aim_code_table + t.index)))
                << "not aim_code_table[" << t.index << "]";
        });
    }
}

// The direction code: direction_code_table[key], the key's bits 8 the slot left of slot 0 (both x shifted by 28h
// first), 4 slot 0 higher, 2 the horizontal distance the larger, 1 the smaller more than half the larger. The
// reduced code is direction_reduce_table[code], or where that has bit 7 set 4 with slot 0 at or right of the
// slot, else 0.
TEST(GuestSlotRoutines, DirectionCodeAndItsReduction) {
    struct Case {
        const char* what;
        int x0, y0;   // slot 0; the slot at (kSlotX, kSlotY) unless slot_x says otherwise
        int key;
        int facing;   // the reduced code where the reduce table's entry has bit 7 set (-1: the entry itself)
        int slot_x = kSlotX;
    };
    const Case cases[] = {
        {"below, 10 left of 20 down: key 0", kSlotX - 10, kSlotY + 20, 0, 0},
        {"below, 11 left of 20 down: key 1", kSlotX - 11, kSlotY + 20, 1, -1},
        {"below, straight down: key 0, facing right", kSlotX, kSlotY + 20, 0, 4},
        {"20 left of 2 down: key 2", kSlotX - 20, kSlotY + 2, 2, -1},
        {"above, 2 left of 20 up: key 4", kSlotX - 2, kSlotY - 20, 4, 0},
        {"above, 12 left of 20 up: key 5", kSlotX - 12, kSlotY - 20, 5, -1},
        {"above, 20 left of 2 up: key 6", kSlotX - 20, kSlotY - 2, 6, -1},
        {"below, 12 right of 20 down: key 9", kSlotX + 12, kSlotY + 20, 9, -1},
        {"below, 11 right of 22 down: key 8", kSlotX + 11, kSlotY + 22, 8, 4},
        {"20 right of 2 down: key 10", kSlotX + 20, kSlotY + 2, 10, -1},
        {"above, 12 right of 20 up: key 13", kSlotX + 12, kSlotY - 20, 13, -1},
        {"slot 0 at E0h, the slot at 10h: right of it once both are shifted", 0xE0, kSlotY + 20, 2, -1, 0x10},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            const auto x0 = static_cast<uint8_t>(t.x0), y0 = static_cast<uint8_t>(t.y0);
            const auto slot_x = static_cast<uint8_t>(t.slot_x);
            const int code = direction_of(m, guest::CO_DIRECTION, x0, y0, slot_x);
            EXPECT_EQ(code, m.peek(static_cast<uint16_t>(guest::direction_code_table + t.key)))
                << "not direction_code_table[" << t.key << "]";
            const int reduced = direction_of(m, guest::CO_DIRECTION_REDUCED, x0, y0, slot_x);
            const uint8_t entry = m.peek(static_cast<uint16_t>(guest::direction_reduce_table + code));
            ASSERT_EQ((entry & 0x80) != 0, t.facing >= 0) << "the reduce table's entry " << int{entry};
            EXPECT_EQ(reduced, t.facing >= 0 ? t.facing : entry) << "the reduced code";
        });
    }
}

// The block under the slot (its screen position less 8 and 10h, with the fine scroll, from the view origin):
// attribute 4 becomes code 0 drawn with tile 7Fh, attribute 5 code 3 with tile 7Ch, each with 2 points and sound
// 0Eh; any other cell stays.
TEST(GuestSlotRoutines, BreakTheBlockUnderTheSlot) {
    struct Case {
        const char* what;
        uint8_t attribute;
        int code_after, tile;  // -1: nothing changes
    };
    const Case cases[] = {
        {"attribute 4: emptied", 4, 0x00, 0x7F},
        {"attribute 5: rubble", 5, 0x03, 0x7C},
        {"attribute 2: left alone", 2, -1, -1},
        {"attribute 6: left alone", 6, -1, -1},
    };
    constexpr int kWidth = 20;
    // The slot at x 47h, y 4Fh with a fine scroll of 1 on both axes is at pixel (40h, 40h) of the view: cell
    // (4, 4), which from the view origin column 2, row 3 is map column 5, row 6.
    constexpr int kColumn = 5, kRow = 6;
    const uint16_t cell = static_cast<uint16_t>(guest::map_buffer + kRow * kWidth + kColumn);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            m.poke(guest::map_width, kWidth);
            for (int i = 0; i < 10 * kWidth; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i), 0x01);
            for (int k = 0; k < 16; ++k) m.poke(static_cast<uint16_t>(guest::cell_attr_table + k), static_cast<uint8_t>(k));
            m.poke(static_cast<uint16_t>(guest::cell_attr_table + 0x0B), t.attribute);
            m.poke(cell, 0x0B);
            m.poke(guest::view_origin, {2, 3});
            m.poke(guest::scroll_x, 0x31);
            m.poke(guest::scroll_y, 0x21);
            m.poke(slot_byte(guest::obj_x), 0x47);
            m.poke(slot_byte(guest::obj_y), 0x4F);
            m.poke(guest::score, {0x10, 0x00, 0x00});
            GuestMachine::Watch& redraw = m.watch(guest::request_cell_redraw);
            redraw.keep_registers = true;
            GuestMachine::Watch& sound = m.watch(guest::request_sound_effect);
            m.set_bc(kSlot);
            ASSERT_TRUE(m.call_stepped(guest::CO_BREAK_BLOCK));
            EXPECT_EQ(m.bc(), kSlot) << "BC kept";
            if (t.code_after < 0) {
                EXPECT_EQ(m.peek(cell), 0x0B) << "the cell changed";
                EXPECT_EQ(redraw.hits, 0) << "a redraw posted";
                EXPECT_EQ(sound.hits, 0) << "a sound requested";
                EXPECT_EQ(m.peek(guest::score), 0x10) << "points added";
                return;
            }
            EXPECT_EQ(m.peek(cell), t.code_after) << "the broken cell's code";
            ASSERT_EQ(redraw.hits, 1) << "the block's redraw";
            EXPECT_EQ(redraw.registers.front().de, kColumn << 8 | kRow) << "the redraw's column and row";
            EXPECT_EQ(redraw.registers.front().bc & 0xFF, t.tile) << "the redraw's tile";
            ASSERT_EQ(sound.hits, 1) << "the break's sound";
            EXPECT_EQ(sound.a, 0x0E) << "the break's sound";
            EXPECT_EQ(m.peek(guest::score), 0x12) << "2 points";
        });
    }
}

// A routine's effect on the bytes it owns, and the routines it calls with which registers.
TEST(GuestSlotRoutines, SlotStateAndScriptRoutines) {
    struct Call {
        uint16_t routine;
        int bc = -1, de = -1, hl = -1;  // -1: not looked at
    };
    using Bytes = std::vector<std::pair<uint16_t, uint8_t>>;
    struct Case {
        const char* what;
        uint16_t entry;
        Bytes before, after;
        std::vector<Call> calls;  // of those watched below, the ones made (once each)
    };
    const uint16_t countdown = slot_byte(guest::obj_countdown, 6);
    const uint16_t def_ptr = static_cast<uint16_t>(guest::obj_def_ptr + 2 * 6);
    // Slot 6's definition record at C0F9h: its bytes 7 and 8, the follow-up descriptor, lie past a page end.
    const Bytes definition{{def_ptr, 0xF9}, {static_cast<uint16_t>(def_ptr + 1), 0xC0}, {0xC100, 0x34}, {0xC101, 0x12}};
    auto with = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const uint16_t script_a = static_cast<uint16_t>(guest::obj_script_a + 2 * kSlot);
    const uint16_t script_b = static_cast<uint16_t>(guest::obj_script_b + 2 * kSlot);
    const Case cases[] = {
        {"wake the slot in ref_slot_a", guest::CO_WAKE_REF_A, {{guest::ref_slot_a, 6}}, {},
         {{guest::wake_slot, 0x0006}}},
        {"slot 0's x noted", guest::CO_SAVE_ACTOR_X, {{guest::obj_x, 0x44}}, {{guest::saved_actor_x, 0x44}}, {}},
        {"the position of ref_slot_b taken", guest::CO_TO_REF_B, {{guest::ref_slot_b, 6}}, {},
         {{guest::copy_slot_position, 0x0006, kSlot}}},
        {"ref_slot_b counted down", guest::CO_COUNT_REF_B, with(definition, {{guest::ref_slot_b, 6}, {countdown, 2}}),
         {{countdown, 1}}, {}},
        {"ref_slot_b counted down to 0: its follow-up object", guest::CO_COUNT_REF_B,
         with(definition, {{guest::ref_slot_b, 6}, {countdown, 1}}), {},
         {{guest::load_descriptor, 0x0006, 0x1234}}},
        {"ref_slot_b's count at 0 wraps, no follow-up", guest::CO_COUNT_REF_B,
         with(definition, {{guest::ref_slot_b, 6}, {countdown, 0}}), {{countdown, 0xFF}}, {}},
        {"the view locked", guest::CO_LOCK_VIEW, {{guest::fade_control, 0x00}}, {{guest::fade_control, 0x10}}, {}},
        {"the view unlocked and made to follow", guest::CO_UNLOCK_VIEW,
         {{guest::fade_control, 0xFF}, {guest::video_request_flags, 0x00}},
         {{guest::fade_control, 0xEF}, {guest::video_request_flags, 0x40}}, {}},
        {"no slot released by the despawn tests", guest::CO_HOLD_DESPAWN, {{guest::despawn_hold, 0x00}},
         {{guest::despawn_hold, 0x01}}, {}},
        {"obj_flags_c bit 4", guest::CO_MARK_C4, {{slot_byte(guest::obj_flags_c), 0x00}},
         {{slot_byte(guest::obj_flags_c), 0x10}}, {}},
        {"the sweep's alternative", guest::CO_SWEEP_ALTERNATIVE, {{slot_byte(guest::obj_flags_c), 0x00}},
         {{slot_byte(guest::obj_flags_c), 0x04}}, {}},
        {"the companion object at the slot", guest::CO_COMPANION, {}, {},
         {{guest::create_shot, -1, -1, 0x416C}, {guest::load_descriptor}, {guest::copy_slot_position, kSlot, 13}}},
        {"the capture start", guest::CO_CAPTURE,
         {{slot_byte(guest::obj_flags_b), 0x00}, {guest::state_flags_e, 0x00}, {guest::capture_count, 2},
          {guest::script_command, 0x00}},
         {{slot_byte(guest::obj_flags_b), 0x01}, {guest::state_flags_e, 0x80}, {guest::capture_count, 3},
          {guest::script_command, 0xFF}, {script_a, 0x00}, {static_cast<uint16_t>(script_a + 1), 0x40},
          {script_b, 0x03}, {static_cast<uint16_t>(script_b + 1), 0x40}},
         {{guest::start_scripts, kSlot, 0x4000, 0x4003}}},
        {"slot 0's scripts restarted", guest::CO_RESTART_ACTOR, {}, {},
         {{guest::start_scripts, 0x0000, 0x41DF, 0x43F6}}},
    };
    const uint16_t watched[] = {guest::wake_slot, guest::copy_slot_position, guest::load_descriptor,
                                guest::create_shot, guest::start_scripts};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            for (int s = 1; s < 16; ++s) m.poke(slot_byte(guest::obj_state, s), s == kSlot || s == 6 ? 0x01 : 0x00);
            for (const auto& [address, value] : t.before) m.poke(address, value);
            std::vector<GuestMachine::Watch*> watches;
            for (uint16_t r : watched) {
                watches.push_back(&m.watch(r));
                watches.back()->keep_registers = true;
            }
            m.set_bc(kSlot);
            ASSERT_TRUE(m.call_stepped(t.entry));
            EXPECT_EQ(m.bc(), kSlot) << "BC kept";
            for (const auto& [address, value] : t.after)
                EXPECT_EQ(m.peek(address), value) << "the byte at " << std::hex << address;
            for (size_t i = 0; i < std::size(watched); ++i) {
                const Call* call = nullptr;
                for (const Call& c : t.calls)
                    if (c.routine == watched[i]) call = &c;
                const GuestMachine::Watch& w = *watches[i];
                SCOPED_TRACE(testing::Message() << "the routine at " << std::hex << watched[i]);
                if (!call) {
                    EXPECT_EQ(w.hits, 0) << "called";
                    continue;
                }
                ASSERT_EQ(w.hits, 1) << "not called once";
                if (call->bc >= 0) EXPECT_EQ(w.registers.front().bc, call->bc) << "BC";
                if (call->de >= 0) EXPECT_EQ(w.registers.front().de, call->de) << "DE";
                if (call->hl >= 0) EXPECT_EQ(w.registers.front().hl, call->hl) << "HL";
            }
        });
    }
}

// The score routine adds the argument's entry of score_value_table to the 24-bit score, carrying through all
// three bytes, and never past 99999.
TEST(GuestSlotRoutines, ScoreFromTheTable) {
    struct Case {
        const char* what;
        uint8_t entry;
        uint32_t before;
        bool clamped;
    };
    const Case cases[] = {
        {"entry 4", 4, 0x000105, false},
        {"entry 9 carried into the high byte", 9, 0x00FF50, false},
        {"entry 1 at 99999", 1, 99999, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            m.poke(guest::score, {static_cast<uint8_t>(t.before), static_cast<uint8_t>(t.before >> 8),
                                  static_cast<uint8_t>(t.before >> 16)});
            m.set_bc(kSlot);
            m.set_de(t.entry);
            m.ctx()->a = t.entry;
            ASSERT_TRUE(m.call(guest::CO_SCORE));
            const uint32_t score = m.peek(guest::score) | m.peek(guest::score + 1) << 8 | m.peek(guest::score + 2) << 16;
            const uint32_t value = m.peek16(static_cast<uint16_t>(guest::score_value_table + 2 * t.entry));
            EXPECT_EQ(score, t.clamped ? 99999u : t.before + value) << "the score";
            EXPECT_EQ(m.bc(), kSlot) << "BC kept";
        });
    }
}

// The random shift moves the slot's map x by the generator's byte halved with its sign (-64..63 pixels).
TEST(GuestSlotRoutines, RandomShiftBothWays) {
    struct Case {
        const char* what;
        std::initializer_list<uint8_t> rng;
        bool leftward;
    };
    const Case cases[] = {{"a low byte: rightward", {0x01, 0x02, 0x03}, false},
                          {"a high byte: leftward", {0x40, 0x50, 0x60}, true}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            m.poke(guest::rng_state, t.rng);
            const uint16_t map_x = static_cast<uint16_t>(guest::obj_map_x + 3 * kSlot);
            m.poke(map_x, {0x77, 0x20, 0x01});  // pixel 0120h
            m.set_bc(kSlot);
            ASSERT_TRUE(m.call(guest::CO_RANDOM_SHIFT));
            const auto r = static_cast<int8_t>(m.peek(guest::rng_state + 1));  // the byte the generator gave
            ASSERT_EQ(r < 0, t.leftward) << "the case's generator byte " << int{r};
            EXPECT_EQ(m.peek(map_x), 0x77) << "the fraction kept";
            EXPECT_EQ(m.peek(map_x + 1) | m.peek(map_x + 2) << 8, 0x0120 + (r >> 1)) << "the map x";
            EXPECT_EQ(m.bc(), kSlot) << "BC kept";
        });
    }
}

// The view drift is the velocity of the code in A, high byte first.
TEST(GuestSlotRoutines, ViewDriftFromAVelocityCode) {
    for (const uint8_t code : {uint8_t{0x03}, uint8_t{0x0C}}) {
        SCOPED_TRACE(int{code});
        run_both([&](GuestMachine& m) {
            m.map_bank(1);
            m.ctx()->a = code;
            ASSERT_TRUE(m.call(guest::velocity_of_code));
            const uint16_t velocity = m.de();
            ASSERT_NE(velocity, 0) << "the code has a velocity";
            m.poke(guest::scroll_y_drift, {0x00, 0x00});
            m.set_bc(kSlot);
            m.ctx()->a = code;
            ASSERT_TRUE(m.call(guest::CO_VIEW_DRIFT));
            EXPECT_EQ(m.peek(guest::scroll_y_drift) << 8 | m.peek(guest::scroll_y_drift + 1), velocity);
            EXPECT_EQ(m.bc(), kSlot) << "BC kept";
        });
    }
}

// ---- The slot sweep ----

// The sweep over slots 1-15 from its request: each active slot its definition lets take part is released, or
// given the conversion scripts (with twice the definition's value as points) and waited for until its script
// marks the end; slot 0's script B and appearance are put aside for the sweep unless bit 7 keeps them. Here each
// converted slot's script marks its end on its second frame.
TEST(GuestSlotSweep, ReleasesOrConvertsEachSlotThenPutsSlotZeroBack) {
    struct Slot {
        int slot;
        uint8_t def_flags = 0x01, value = 0x90, flags_a = 0x00, flags_b = 0x80, flags_c = 0x00;
    };
    struct Case {
        const char* what;
        uint8_t sweep_flags;
        std::vector<Slot> slots;
        std::vector<int> released, converted;  // slots, in their order
        int alternative = -1;                  // the one slot converted with the alternative script
        int points = 0;
    };
    const Case cases[] = {
        {"no slot active", 0x01, {}, {}, {}},
        {"no slot active, slot 0 kept", 0x81, {}, {}, {}},
        {"a slot not to be scored: released", 0x01, {{.slot = 5, .flags_b = 0x00}}, {5}, {}},
        {"slots 1 and 15 not to be scored: released", 0x01, {{.slot = 1, .flags_b = 0x00}, {.slot = 15, .flags_b = 0x00}},
         {1, 15}, {}},
        {"two slots scored: converted one after the other", 0x01, {{.slot = 4, .value = 0x90}, {.slot = 9, .value = 0x05}},
         {}, {4, 9}, -1, 0x20 + 0x0A},
        {"the alternative conversion: no definition tests, no points", 0x81,
         {{.slot = 6, .def_flags = 0x00, .flags_a = 0x44, .flags_b = 0x01, .flags_c = 0x04}}, {}, {6}, 6},
        {"left alone: the definition's bit 3", 0x01, {{.slot = 5, .def_flags = 0x09}}, {}, {}},
        {"left alone: the definition's bit 0 clear", 0x01, {{.slot = 5, .def_flags = 0x00}}, {}, {}},
        {"left alone: obj_flags_a bit 6", 0x01, {{.slot = 5, .flags_a = 0x40}}, {}, {}},
        {"left alone: obj_flags_a bit 2", 0x01, {{.slot = 5, .flags_a = 0x04}}, {}, {}},
        {"left alone: obj_flags_b bit 0", 0x01, {{.slot = 5, .flags_b = 0x81}}, {}, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            for (int s = 1; s < 16; ++s) m.poke(slot_byte(guest::obj_state, s), 0x00);
            for (const Slot& s : t.slots) {
                // Each slot's definition record in the map buffer (the sweep reads its bytes 5 and 6).
                const auto record = static_cast<uint16_t>(guest::map_buffer + 0x10 * s.slot);
                m.poke(static_cast<uint16_t>(guest::obj_def_ptr + 2 * s.slot), {static_cast<uint8_t>(record),
                                                                               static_cast<uint8_t>(record >> 8)});
                m.poke(static_cast<uint16_t>(record + 5), {s.def_flags, s.value});
                m.poke(slot_byte(guest::obj_state, s.slot), 0x01);
                m.poke(slot_byte(guest::obj_flags_a, s.slot), s.flags_a);
                m.poke(slot_byte(guest::obj_flags_b, s.slot), s.flags_b);
                m.poke(slot_byte(guest::obj_flags_c, s.slot), s.flags_c);
            }
            m.poke(guest::slot_sweep_flags, t.sweep_flags);
            m.poke(guest::obj_script_b, {0x11, 0x22});
            m.poke(guest::actor_table_ref, {0x33, 0x44});
            m.poke(guest::obj_script_b_wait, 9);
            m.poke(guest::state_flags_e, 0x20);
            m.poke(guest::oam_fill_offset, 0x10);
            m.poke(guest::score, {0x00, 0x01, 0x00});
            GuestMachine::Watch& release = m.watch(guest::release_slot);
            release.keep_registers = true;
            GuestMachine::Watch& scripts = m.watch(guest::start_scripts);
            scripts.keep_registers = true;
            const Snapshot at_wait(m, guest::wait_frames_with_objects, 0,
                                   {guest::obj_script_b, guest::obj_script_b + 1, guest::obj_script_b_wait});
            // The call, stepped, with the converted slot's end marked at every second frame wait.
            m.ctx()->sp = static_cast<uint16_t>(m.ctx()->sp - 2);
            m.poke(m.ctx()->sp, {kReturnAddress & 0xFF, kReturnAddress >> 8});
            m.ctx()->pc = guest::slot_sweep;
            int waits = 0;
            const uint64_t start = m.total_cycles();
            while (m.ctx()->pc != kReturnAddress) {
                ASSERT_LT(m.total_cycles() - start, 20'000'000u) << "the sweep does not end";
                m.step();
                if (m.ctx()->pc == guest::wait_frames_with_objects && ++waits % 2 == 0)
                    m.poke(guest::slot_sweep_flags, static_cast<uint8_t>(m.peek(guest::slot_sweep_flags) | 0x02));
            }
            EXPECT_EQ(m.peek(guest::slot_sweep_flags) & 0x89, t.sweep_flags & 0x80) << "the request and running bits";
            EXPECT_EQ(m.bc(), 0x0010) << "BC past the last slot";
            std::vector<int> released, converted;
            for (const auto& r : release.registers) released.push_back(r.bc);
            for (const auto& r : scripts.registers) {
                converted.push_back(r.bc);
                EXPECT_EQ(r.de, 0x4008) << "script A of a converted slot";
                EXPECT_EQ(r.hl, r.bc == t.alternative ? 0x437C : 0x436C) << "script B of a converted slot";
            }
            EXPECT_EQ(released, t.released) << "the slots released";
            EXPECT_EQ(converted, t.converted) << "the slots converted";
            EXPECT_EQ(waits, 2 * static_cast<int>(t.converted.size())) << "the frames waited for the conversions";
            for (const Slot& s : t.slots) {
                const bool freed = std::find(t.released.begin(), t.released.end(), s.slot) != t.released.end();
                EXPECT_EQ(m.peek(slot_byte(guest::obj_state, s.slot)) == 0, freed) << "slot " << s.slot << "'s state";
            }
            EXPECT_EQ(m.peek16(guest::score), 0x0100 + t.points) << "the points";
            EXPECT_EQ(m.peek(guest::oam_fill_offset), 0) << "oam_fill_offset";
            const bool kept = t.sweep_flags & 0x80;
            if (!t.converted.empty()) {
                EXPECT_EQ(at_wait[guest::obj_script_b] | at_wait[guest::obj_script_b + 1] << 8, kept ? 0x2211 : 0x4405)
                    << "slot 0's script B during the sweep";
                EXPECT_EQ(at_wait[guest::obj_script_b_wait], kept ? 9 : 1) << "slot 0's script B countdown during the sweep";
            }
            EXPECT_EQ(m.peek16(guest::obj_script_b), 0x2211) << "slot 0's script B afterwards";
            EXPECT_EQ(m.peek16(guest::actor_table_ref), 0x4433) << "slot 0's appearance afterwards";
            EXPECT_EQ(m.peek(guest::obj_script_b_wait), kept ? 9 : 1) << "slot 0's script B countdown";
            EXPECT_EQ(m.peek(guest::state_flags_e) & 0x20, kept ? 0x20 : 0x00) << "state_flags_e bit 5";
        });
    }
}

}  // namespace
}  // namespace guest_test
