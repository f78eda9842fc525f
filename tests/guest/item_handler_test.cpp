// Bank 5's item effects with their bookkeeping, the captured-object handler and the family of per-slot
// handlers, called as the object update calls them (BC = slot, bank 5 mapped). The home-bank routines they use
// run for real and are observed where they are entered.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "object_world.h"

namespace guest_test {
namespace {

using namespace world;

// Addresses below 4000h lie in the bank that is always mapped; 4600h is in the switchable area,
// where these tests have bank 5. The sound and tune requests take their number in A, which the
// tests collect at each entry.
constexpr uint16_t kItemEffect = 0x4600, kSoundRequest = 0x1E96, kTuneRequest = 0x1EB4, kSpecialState = 0x3768;
constexpr int kSlot = 3;
// Id 0Bh means byte 0Bh / 8 = 1 of object_id_set and bit 0Bh AND 7 = 3, hence the offset 1 and the
// mask address 3408h + 3.
constexpr uint8_t kItemId = 0x0B;  // recorded in D3C5 with the mask at 0:340B

using Bytes = std::vector<std::pair<uint16_t, uint8_t>>;

struct ItemCase {
    const char* name;
    // by_capture is passed in A: 0 for an item that the actor touches, 1 for one that the
    // captured-object handler brings in.
    uint8_t kind, by_capture;
    // Only the addresses listed in after are compared, so a case that should leave a byte alone
    // has to list it with its old value.
    Bytes before, after;
    std::vector<uint8_t> sounds, tunes;
    bool recorded, special;
};

// Runs one item effect on slot 3 and checks what holds for each kind: the slot is released, BC
// survives, and the sounds, tunes, id record and special state are as the case lists them.
void run_item(const ItemCase& t) {
    SCOPED_TRACE(t.name);
    run_both([&](GuestMachine& m) {
        m.enable_frames();  // the health steps wait frames
        prepare(m, 0x40, 0x48);
        Record r;
        // The effect finds the item's kind in the record's damage field.
        r.damage = t.kind;
        place(m, kSlot, 0x5C, 0x6A, r);
        m.poke(guest::obj_flags_a + kSlot, 0x40);
        m.poke(static_cast<uint16_t>(guest::obj_id + kSlot), kItemId);
        for (const auto& [address, value] : t.before) m.poke(address, value);
        GuestMachine::Watch& sounds = watch_calls(m, kSoundRequest);
        GuestMachine::Watch& tunes = watch_calls(m, kTuneRequest);
        GuestMachine::Watch& record = watch_calls(m, 0x47C0);
        GuestMachine::Watch& special = watch_calls(m, kSpecialState);
        m.ctx()->a = t.by_capture;
        m.set_bc(kSlot);
        // The limit has to cover the longest health case: five steps of ten frames at 70224 cycles
        // come to about 3.5 million.
        ASSERT_TRUE(m.call_stepped(kItemEffect, 10'000'000));
        EXPECT_EQ(m.peek(guest::obj_state + kSlot), 0);  // released on every path
        EXPECT_EQ(m.bc(), kSlot);
        EXPECT_EQ(a_values(sounds), t.sounds);
        EXPECT_EQ(a_values(tunes), t.tunes);
        EXPECT_EQ(record.hits, t.recorded ? 1 : 0);
        EXPECT_EQ(m.peek(guest::object_id_set + 1), t.recorded ? m.peek(0x340B) : 0);
        EXPECT_EQ(special.hits, t.special ? 1 : 0);
        for (const auto& [address, value] : t.after) EXPECT_EQ(m.peek(address), value) << std::hex << address;
    });
}

TEST(GuestItems, EffectsByKind) {
    // Kind 3 by capture writes 01h over all of level_flags (16h before), and that bit 0 is what
    // the last arrival of a capture turns into the special state. In room 7 of levels 2 and 4,
    // video_request_flags loses bit 6 and gains bits 0 and 1 while bit 2 is kept, so 44h becomes
    // 07h and 40h becomes 03h; fade_control gains bit 5. Kind 5 puts the actor on the item at
    // (5Ch, 6Ah) and probe_point 8 less on both axes, at (54h, 62h).
    const ItemCase cases[] = {
        {"0: protection", 0, 0, {}, {{guest::actor_timer_b, 0x84}, {guest::actor_timer_b + 1, 0x03},
                                     {guest::obj_flags_b, 0x90}, {guest::level_flags, 0x00}},
         {}, {2}, true, false},
        {"0 by capture marks level_flags bit 4", 0, 1, {}, {{guest::level_flags, 0x10}}, {}, {2}, true, false},
        {"1 touched, floating: actor reset", 1, 0,
         {{guest::state_flags_b, 0x80}, {guest::state_flags_c, 0x35}, {guest::actor_action, 5}},
         {{guest::level_flags, 0x04}, {guest::state_flags_b, 0x08}, {guest::state_flags_c, 0x20},
          {guest::actor_action, 0}}, {9}, {}, true, false},
        {"1 touched, not floating", 1, 0, {{guest::state_flags_b, 0x11}, {guest::state_flags_c, 0x35},
                                           {guest::actor_action, 5}},
         {{guest::level_flags, 0x04}, {guest::state_flags_b, 0x08}, {guest::state_flags_c, 0x35},
          {guest::actor_action, 5}}, {9}, {}, true, false},
        {"1 by capture skips the touch tail", 1, 1, {{guest::state_flags_b, 0x80}, {guest::state_flags_c, 0x35}},
         {{guest::level_flags, 0x04}, {guest::state_flags_b, 0x80}, {guest::state_flags_c,
                                                                     0x35}}, {9}, {}, true, false},
        {"2 touched", 2, 0, {{guest::state_flags_b, 0x00}}, {{guest::level_flags, 0x02}, {guest::state_flags_b, 0x08}},
         {9}, {}, true, false},
        {"3 touched: special state", 3, 0, {{guest::level_flags, 0x05}, {guest::video_request_flags, 0x40}},
         {{guest::level_flags, 0x04}, {guest::actor_timer_a, 0x52}, {guest::actor_timer_a + 1, 0x03},
          {guest::video_request_flags, 0x40},
          {guest::fade_control, 0x00}},
         {}, {9}, true, true},
        {"3 touched in room 7 of level 2", 3, 0,
         {{guest::room_index, 7}, {guest::level_index, 2}, {guest::video_request_flags, 0x44},
          {guest::fade_control, 0x01}},
         {{guest::video_request_flags, 0x07}, {guest::fade_control, 0x21}}, {}, {9}, true, true},
        {"3 touched in room 7 of level 4", 3, 0, {{guest::room_index, 7}, {guest::level_index, 4},
                                                  {guest::video_request_flags, 0x40}},
         {{guest::video_request_flags, 0x03}, {guest::fade_control, 0x20}}, {}, {9}, true, true},
        {"3 touched in room 7 of level 3", 3, 0, {{guest::room_index, 7}, {guest::level_index, 3},
                                                  {guest::video_request_flags, 0x40}},
         {{guest::video_request_flags, 0x40}, {guest::fade_control, 0x00}}, {}, {9}, true, true},
        {"3 touched in room 6 of level 2", 3, 0, {{guest::room_index, 6}, {guest::level_index, 2},
                                                  {guest::video_request_flags, 0x40}},
         {{guest::video_request_flags, 0x40}}, {}, {9}, true, true},
        {"3 by capture defers it", 3, 1, {{guest::level_flags, 0x16}}, {{guest::level_flags, 0x01},
                                                                        {guest::actor_timer_a, 0x00}}, {}, {},
         true, false},
        {"4: timer a", 4, 0, {{guest::state_flags_f, 0x41}},
         {{guest::state_flags_f, 0x21}, {guest::obj_flags_b, 0x90}, {guest::actor_timer_a, 0xFC},
          {guest::actor_timer_a + 1, 0x03}}, {9}, {9}, true, false},
        {"5: exit on the item", 5, 0, {{guest::state_flags_e, 0x01}},
         {{guest::state_flags_e, 0x05}, {guest::obj_map_x + 1, 0x5C}, {guest::obj_map_y + 1, 0x6A},
          {guest::probe_point, 0x54}, {guest::probe_point + 1, 0x62}}, {0x0C}, {},
         false, false},
        {"8: exit", 8, 0, {}, {{guest::state_flags_e, 0x04}}, {9}, {}, false, false},
        {"9: counter", 9, 0, {{guest::status_counter, 0x05}}, {{guest::status_counter, 0x06},
                                                               {guest::status_bar_flags, 0x10}}, {0x16},
         {}, true, false},
        // Below the cap the sum stays: a cap compare one off would make 61h + 1 the cap.
        {"9: counter to 62h", 9, 0, {{guest::status_counter, 0x61}}, {{guest::status_counter, 0x62}}, {0x16}, {}, true,
         false},
        {"9: counter to 63h", 9, 0, {{guest::status_counter, 0x62}}, {{guest::status_counter, 0x63}}, {0x16}, {}, true,
         false},
        {"9: counter stays at 63h", 9, 0, {{guest::status_counter, 0x63}}, {{guest::status_counter, 0x63}}, {0x16}, {},
         true,
         false},
        {"10: slot sweep", 10, 0, {}, {{guest::slot_sweep_flags, 0x81}}, {0x20}, {}, true, false},
        {"FFh: slot sweep", 0xFF, 1, {}, {{guest::slot_sweep_flags, 0x81}, {guest::level_flags, 0x00}}, {0x20}, {},
         true, false},
    };
    for (const ItemCase& t : cases) run_item(t);
}

TEST(GuestItems, HealthStepsHoldTheGameTenFramesEach) {
    // Sound 9 comes once for the item and 0Bh once for each cell gained. Kind 6 fills up, so 1 of
    // 6 gives five 0Bh; kind 7 gains at most two, so 5 of 6 gives one.
    const ItemCase cases[] = {
        {"6 from 1 of 6", 6, 0, {{guest::actor_health, 1}}, {{guest::actor_health, 6}},
         {9, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B}, {}, true, false},
        {"6 at full health", 6, 0, {{guest::actor_health, 6}}, {{guest::actor_health, 6}}, {9}, {}, true, false},
        {"7 from 3 of 6", 7, 0, {{guest::actor_health, 3}}, {{guest::actor_health, 5}}, {9, 0x0B, 0x0B}, {}, true,
         false},
        {"7 one below full", 7, 0, {{guest::actor_health, 5}}, {{guest::actor_health, 6}}, {9, 0x0B}, {}, true, false},
        {"7 at full health", 7, 0, {{guest::actor_health, 6}}, {{guest::actor_health, 6}}, {9}, {}, true, false},
    };
    for (const ItemCase& t : cases) run_item(t);
    // The hold: 10 frame waits per cell gained.
    run_both([](GuestMachine& m) {
        m.enable_frames();
        prepare(m);
        Record r;
        r.damage = 6;
        place(m, kSlot, 0x50, 0x50, r);
        m.poke(guest::actor_health, 4);
        GuestMachine::Watch& wait = watch_calls(m, 0x1DE0);
        GuestMachine::Watch& step = m.watch(0x479C);
        m.ctx()->a = 0;
        m.set_bc(kSlot);
        ASSERT_TRUE(m.call_stepped(kItemEffect, 10'000'000));
        EXPECT_EQ(a_values(wait), (std::vector<uint8_t>{10, 10}));
        // 88h less the health steps, the ones at full health returning at once.
        EXPECT_EQ(step.hits, 0x88 - 4) << "the health steps";
    });
}

TEST(GuestItems, TakenObjectIdsAreRecorded) {
    struct Case {
        uint8_t id;
        uint16_t byte, mask_at;  // byte 0: nothing written
    };
    // An id selects byte id / 8 and, through the table at 3408h, bit id AND 7: 45h gives byte 8
    // and mask address 340Dh. FFh stands for no id and records nothing.
    for (const Case& t : {Case{0xFF, 0, 0}, Case{0x00, guest::object_id_set, 0x3408},
                          Case{0x0B, guest::object_id_set + 1, 0x340B},
                          Case{0x3F, guest::object_id_set + 7, 0x340F}, Case{0x45, guest::object_id_set + 8, 0x340D},
                          Case{0xFE, guest::object_id_set + 31, 0x340E}}) {
        SCOPED_TRACE(int(t.id));
        run_both([&](GuestMachine& m) {
            prepare(m);
            m.poke(guest::obj_id + 6, t.id);
            // All 32 bytes are cleared first and compared afterwards, so an id must change its own
            // byte and no other. For FFh the byte field is 0, which matches no address in the
            // range, and the whole set has to stay clear.
            for (uint16_t a = guest::object_id_set; a <= guest::object_id_set + 31; ++a) m.poke(a, 0x00);
            m.set_bc(6);
            ASSERT_TRUE(m.call(0x47C0));
            EXPECT_EQ(m.bc(), 6);
            for (uint16_t a = guest::object_id_set; a <= guest::object_id_set + 31; ++a)
                EXPECT_EQ(m.peek(a), a == t.byte ? m.peek(t.mask_at) : 0) << std::hex << a;
        });
    }
    // 47B5h sets level_flags bit 4 if scratch_a is not 0, whatever the value: 23h becomes 33h for
    // 1 and for 80h. It is the mark that kind 0 by capture leaves.
    for (uint8_t scratch : {uint8_t{0}, uint8_t{1}, uint8_t{0x80}}) {
        SCOPED_TRACE(int(scratch));
        run_both([&](GuestMachine& m) {
            prepare(m);
            m.poke(guest::scratch_a, scratch);
            m.poke(guest::level_flags, 0x23);
            ASSERT_TRUE(m.call(0x47B5));
            EXPECT_EQ(m.peek(guest::level_flags), scratch ? 0x33 : 0x23);
            EXPECT_EQ(m.ctx()->a, scratch);
        });
    }
}

// ---- Captured-object handler ----

TEST(GuestCapturedObject, SteersTowardTheActorUntilWithinTenPixels) {
    // A drawn object is steered while it is ten or more pixels away from the actor horizontally;
    // at nine or fewer it has arrived, whatever the vertical distance, as the row with dy = 80
    // shows.
    struct Case {
        const char* name;
        uint8_t flags_b;
        int dx, dy;  // object minus actor
        uint16_t speed_x, speed_y;
        bool arrives;
    };
    // speed_x moves by 1Eh toward the actor: 0100h becomes 00E2h from the right and 011Eh from the
    // left. speed_y is set outright to 32 x v with v = -dy - 1. For dy = 16, v is -17 and the
    // speed -544, or FDE0h; for dy = -100, v is 99 and the speed 0C60h.
    const Case cases[] = {
        {"not drawn: nothing", 0x00, 20, 0, 0x0100, 0x1234, false},
        {"10 right", 0x80, 10, 16, 0x00E2, 0xFDE0, false},  // v = -17
        {"10 left", 0x80, -10, -16, 0x011E, 0x01E0, false},  // v = 15
        {"level with the actor", 0x80, 30, 0, 0x00E2, 0xFFE0, false},
        {"far below", 0x80, 30, -100, 0x00E2, 0x0C60, false},  // v = 99
        {"9 right arrives", 0x80, 9, 80, 0x0100, 0x1234, true},
        {"9 left arrives", 0x80, -9, 0, 0x0100, 0x1234, true},
        {"same x arrives", 0x80, 0, 0, 0x0100, 0x1234, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x60, 0x50);
            Record r;
            r.score = 7;
            place(m, 2, static_cast<uint8_t>(0x60 + t.dx), static_cast<uint8_t>(0x50 + t.dy), r);
            // Bit 7 set means that the object is drawn; without it the handler leaves speeds,
            // state and count alone.
            m.poke(guest::obj_flags_b + 2, t.flags_b);
            poke16(m, word_at(guest::obj_speed_x, 2), 0x0100);
            poke16(m, word_at(guest::obj_speed_y, 2), 0x1234);
            m.poke(guest::capture_count, 2);
            m.set_bc(2);
            ASSERT_TRUE(m.call_stepped(0x401A));
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_x, 2)), t.speed_x);
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_y, 2)), t.speed_y);
            EXPECT_EQ(m.peek(guest::obj_state + 2), t.arrives ? 0 : 1);
            EXPECT_EQ(m.peek(guest::capture_count), t.arrives ? 1 : 2);
        });
    }
}

TEST(GuestCapturedObject, ArrivalsScoreByTheChainAndTheLastEndsTheSequence) {
    // An arrival that is not an item raises capture_chain first and then adds the score that many
    // times: chain 2 becomes 3 with three adds. The last one, when the count falls to 0, resets
    // the chain after scoring, so chain 1 gives two adds and ends at 0. A count of 0 wraps to FFh
    // and is not taken as the last.
    struct Case {
        const char* name;
        bool item;
        uint8_t chain, count, level_flags, flags_d;
        uint8_t chain_after, count_after;
        int score_adds;
        bool ends, special;
        // The end of the sequence sets state_flags_d bit 1 and moves level_flags bit 4 to
        // state_flags_d bit 4: 10h leaves 00h in the one and 12h in the other. state_flags_e gains
        // bit 6 unless state_flags_d bit 5 is set, and loses bit 7 at the end, so 80h becomes C0h
        // or, for the last arrival, 40h.
        uint8_t level_flags_after, flags_d_after, flags_e_after;
    };
    // Before: state_flags_b 10h, state_flags_e 80h.
    const Case cases[] = {
        {"first arrival", false, 0, 3, 0x00, 0x00, 1, 2, 1, false, false, 0x00, 0x00, 0xC0},
        {"third of a chain", false, 2, 3, 0x00, 0x00, 3, 2, 3, false, false, 0x00, 0x00, 0xC0},
        {"state_flags_d bit 5", false, 0, 3, 0x00, 0x20, 1, 2, 1, false, false, 0x00, 0x20, 0x80},
        {"item: no chain, its effect", true, 1, 3, 0x00, 0x00, 1, 2, 0, false, false, 0x00, 0x00, 0xC0},
        {"last arrival", false, 1, 1, 0x00, 0x00, 0, 0, 2, true, false, 0x00, 0x02, 0x40},
        {"last, item taken by capture", false, 0, 1, 0x10, 0x00, 0, 0, 1, true, false, 0x00, 0x12, 0x40},
        // The special state the tail puts the actor in sets state_flags_b to 80h and clears state_flags_d.
        {"last, deferred special state", false, 0, 1, 0x11, 0x00, 0, 0, 1, true, true, 0x10, 0x00, 0x40},
        {"count 0 wraps", false, 0, 0, 0x00, 0x00, 1, 0xFF, 1, false, false, 0x00, 0x00, 0xC0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare(m, 0x60, 0x50);
            Record r;
            r.score = 0x07;
            r.damage = 0x0C;  // the kind, for the item
            place(m, 2, 0x62, 0x50, r);
            if (t.item) m.poke(guest::obj_flags_a + 2, 0x40);
            m.poke(guest::capture_chain, t.chain);
            m.poke(guest::capture_count, t.count);
            m.poke(guest::level_flags, t.level_flags);
            m.poke(guest::state_flags_d, t.flags_d);
            m.poke(guest::state_flags_b, 0x10);
            m.poke(guest::state_flags_e, 0x80);
            GuestMachine::Watch& score = watch_calls(m, 0x3168);
            GuestMachine::Watch& effect = watch_calls(m, kItemEffect);
            GuestMachine::Watch& sounds = watch_calls(m, kSoundRequest);
            GuestMachine::Watch& tunes = watch_calls(m, kTuneRequest);
            GuestMachine::Watch& special = watch_calls(m, kSpecialState);
            m.set_bc(2);
            ASSERT_TRUE(m.call_stepped(0x401A));
            EXPECT_EQ(m.peek(guest::obj_state + 2), 0);
            EXPECT_EQ(m.peek(guest::capture_chain), t.chain_after);
            EXPECT_EQ(m.peek(guest::capture_count), t.count_after);
            EXPECT_EQ(a_values(score), std::vector<uint8_t>(t.score_adds, 0x07));
            // This is an ASSERT because the next line reads registers[0], which needs a recorded
            // hit.
            ASSERT_EQ(effect.hits, t.item ? 1 : 0);
            if (t.item) EXPECT_EQ(effect.registers[0].a, 1);
            std::vector<uint8_t> want_sounds;
            // Kind 0Ch makes sound 20h, the sound that kinds 10 and FFh make with the slot sweep.
            if (t.item) want_sounds.push_back(0x20);
            if (t.ends) want_sounds.push_back(2);
            EXPECT_EQ(a_values(sounds), want_sounds);
            EXPECT_EQ(special.hits, t.special ? 1 : 0);
            EXPECT_EQ(a_values(tunes), t.special ? std::vector<uint8_t>{9} : std::vector<uint8_t>{});
            // Starting from 10h, an arrival adds bit 3 and the end clears bit 4, which gives 18h
            // for an ordinary arrival and 08h for the last.
            EXPECT_EQ(m.peek(guest::state_flags_b), t.special ? 0x80 : t.ends ? 0x08 : 0x18);
            EXPECT_EQ(m.peek(guest::state_flags_d), t.flags_d_after);
            EXPECT_EQ(m.peek(guest::state_flags_e), t.flags_e_after);
            EXPECT_EQ(m.peek(guest::level_flags), t.level_flags_after);
        });
    }
}

// ---- Handler family ----

constexpr int kOwn = 5;

// The slot with a handler and the script B address that a script switch installs.
void prepare_handler(GuestMachine& m, uint16_t handler) {
    prepare(m, 0x60, 0x50);
    place(m, kOwn, 0x70, 0x58);
    set_handler(m, kOwn, handler);
    // The two script addresses differ, so finding 4ABCh in script B proves a switch and 4111h
    // shows that there was none.
    poke16(m, word_at(guest::obj_aux_word_b, kOwn), 0x4ABC);
    poke16(m, word_at(guest::obj_script_b, kOwn), 0x4111);
}

// Whether the call switched the slot's script B to its aux word (and so removed the handler).
bool switched(const GuestMachine& m) {
    const bool to_aux = m.peek16(word_at(guest::obj_script_b, kOwn)) == 0x4ABC;
    // Both halves of a switch are checked against each other: the handler word is 0 exactly when
    // script B holds the aux word. A handler that did one without the other fails here, in
    // whichever test calls this.
    EXPECT_EQ(m.peek16(word_at(guest::obj_handler, kOwn)) == 0, to_aux);
    return to_aux;
}

bool call_handler(GuestMachine& m, uint16_t handler) {
    // The handler gets its slot in BC, its own address in HL and the low byte of that address in
    // A, so 40C2h is called with A = C2h.
    m.set_bc(kOwn);
    m.set_hl(handler);
    m.ctx()->a = static_cast<uint8_t>(handler);
    return m.call_stepped(handler);
}

TEST(GuestHandlers, EdgeDetectorsFireOnceAReachedRunBegins) {
    // A rising-edge handler fires on a reached frame after one that was not, and a falling-edge
    // one the reverse; the state before the first frame counts as not reached. So 111011 gives
    // 100010 and 110110 gives 001001.
    struct Case {
        const char* name;
        uint16_t handler;
        std::string reached, fired;  // per frame
        uint8_t flags_c;             // what the detector leaves in obj_flags_c
    };
    const Case cases[] = {
        {"40C2: rising edge", 0x40C2, "111011", "100010", 0x20},
        {"40CE: rising edge", 0x40CE, "0110", "0100", 0x20},
        {"40F1: falling edge", 0x40F1, "110110", "001001", 0x00},
        {"40F1: never while reached", 0x40F1, "1111", "0000", 0x00},
        {"40F1: once for a run of frames not reached", 0x40F1, "11000", "00100", 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare_handler(m, t.handler);
            std::string fired;
            for (char reached : t.reached) {
                // A switch in the previous frame has replaced script B and removed the handler, so
                // both are put back before each frame. The latch in obj_flags_b is not reset,
                // since the detector compares against it.
                poke16(m, word_at(guest::obj_script_b, kOwn), 0x4111);
                set_handler(m, kOwn, t.handler);
                const uint8_t latch = m.peek(guest::obj_flags_b + kOwn) & 0x08;  // the detector's own bit is kept
                // Bit 0 says that the slot is reached in this frame, bit 7 that it is on screen.
                m.poke(guest::obj_flags_b + kOwn, static_cast<uint8_t>((reached == '1' ? 0x81 : 0x80) | latch));
                m.poke(guest::state_flags_e, 0x00);
                ASSERT_TRUE(call_handler(m, t.handler));
                fired += switched(m) ? '1' : '0';
                EXPECT_EQ(m.peek(guest::obj_flags_b + kOwn) & 0x01, 0);
                // Only for 40C2h does the test look at state_flags_e: bit 7 is set in the frames
                // where it fires and stays clear in the others.
                if (t.handler == 0x40C2) EXPECT_EQ(m.peek(guest::state_flags_e), fired.back() == '1' ? 0x80 : 0x00);
            }
            EXPECT_EQ(fired, t.fired);
            EXPECT_EQ(m.peek(guest::obj_flags_c + kOwn), t.flags_c);
        });
    }
}

// The five counter values reach all four table entries: AND 06h gives 0, 2, 0, 4 and 6. F9h is the
// frame in which the slot is not reached, so there the position must not move.
TEST(GuestHandlers, HoldAndShakeWhileReached) {
    struct Case {
        uint8_t vblank;
        bool reached;
    };
    for (const Case& t : {Case{0x00, true}, Case{0x03, true}, Case{0xF9, false}, Case{0x04, true},
                          Case{0x06, true}}) {
        SCOPED_TRACE(int(t.vblank));
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x4105);
            // Three bytes, lowest first: fraction A0h, then pixel 01FFh. With the pixel's low byte
            // at FFh, a step forward over a pixel has to carry into the third byte.
            m.poke(record_at(guest::obj_map_x, kOwn), {0xA0, 0xFF, 0x01});
            m.poke(guest::vblank_counter, t.vblank);
            m.poke(guest::obj_flags_b + kOwn, t.reached ? 0x81 : 0x80);
            m.poke(guest::obj_flags_c + kOwn, 0x02);  // held last frame
            ASSERT_TRUE(call_handler(m, 0x4105));
            // The step {fraction, signed whole pixels} of the shake table that vblank_counter bits 1-2 pick.
            const auto step = static_cast<uint16_t>(0x4140 + (t.vblank & 0x06));
            // The table's second byte is signed and the first is an unsigned fraction added to it:
            // bytes 80h, FFh would mean -256 + 128 = -128, half a pixel back.
            const int delta = static_cast<int8_t>(m.peek(static_cast<uint16_t>(step + 1))) * 256 + m.peek(step);
            const uint32_t position = m.peek(record_at(guest::obj_map_x, kOwn)) |
                                      m.peek(static_cast<uint16_t>(record_at(guest::obj_map_x, kOwn) + 1)) << 8 |
                                      m.peek(static_cast<uint16_t>(record_at(guest::obj_map_x, kOwn) + 2)) << 16;
            EXPECT_EQ(position, (0x01FFA0u + (t.reached ? delta : 0)) & 0xFFFFFF);
            EXPECT_EQ(m.peek(guest::obj_flags_c + kOwn), t.reached ? 0x02 : 0x00);
            EXPECT_EQ(m.peek(guest::obj_flags_b + kOwn), 0x80);
            EXPECT_FALSE(switched(m));
        });
    }
}

TEST(GuestHandlers, ConditionsThatSwitchTheScript) {
    // The thresholds are tested from both sides: 2 against 3 pixels for 4148h, 23 against 24 for
    // 41BBh, 4276h and 4252h. For 41BBh and 4276h the distance is 8-bit and wraps, so 250 against
    // 5 is 11 apart and fires, while 215 against 0 is 41 apart and does not. 4148h and 4252h look
    // at y too; 4276h does not, as its row with y = F0h shows.
    struct Case {
        const char* name;
        uint16_t handler;
        Bytes before;
        bool fires;
    };
    // The actor at (60h, 50h), the slot at (70h, 58h) unless moved.
    const Case cases[] = {
        {"4148: 2 right, actor above", 0x4148, {{guest::obj_x + kOwn, 0x62}}, true},
        {"4148: 2 left, actor above", 0x4148, {{guest::obj_x + kOwn, 0x5E}}, true},
        {"4148: 3 right", 0x4148, {{guest::obj_x + kOwn, 0x63}}, false},
        {"4148: level", 0x4148, {{guest::obj_x + kOwn, 0x61}, {guest::obj_y + kOwn, 0x50}}, false},
        {"4148: actor below", 0x4148, {{guest::obj_x + kOwn, 0x61}, {guest::obj_y + kOwn, 0x40}}, false},
        {"41B1: bit 6", 0x41B1, {{guest::obj_flags_c + kOwn, 0x40}}, true},
        {"41B1: other bits", 0x41B1, {{guest::obj_flags_c + kOwn, 0xBF}}, false},
        {"41BB: 250 against 5", 0x41BB, {{guest::obj_x + kOwn, 250}, {guest::saved_actor_x, 5}}, true},
        {"41BB: 23 away", 0x41BB, {{guest::obj_x + kOwn, 0x77}, {guest::saved_actor_x, 0x60}}, true},
        {"41BB: 24 away", 0x41BB, {{guest::obj_x + kOwn, 0x78}, {guest::saved_actor_x, 0x60}}, false},
        {"41BB: 23 to the left", 0x41BB, {{guest::obj_x + kOwn, 0x49}, {guest::saved_actor_x, 0x60}}, true},
        {"41BB: 215 against 0 is far", 0x41BB, {{guest::obj_x + kOwn, 215}, {guest::saved_actor_x, 0}}, false},
        {"4276: 250 against 5", 0x4276, {{guest::obj_x + kOwn, 250}, {guest::obj_x, 5}}, true},
        {"4276: 24 away", 0x4276, {{guest::obj_x + kOwn, 0x78}}, false},
        {"4276: 23 away", 0x4276, {{guest::obj_x + kOwn, 0x77}, {guest::obj_y + kOwn, 0xF0}}, true},
        {"4200: no result", 0x4200, {{guest::slot_test_result, 0}}, false},
        {"4200: result", 0x4200, {{guest::slot_test_result, 1}}, true},
        {"4252: 23 on both axes", 0x4252, {{guest::obj_x + kOwn, 0x77}, {guest::obj_y + kOwn, 0x39}}, true},
        {"4252: 24 across", 0x4252, {{guest::obj_x + kOwn, 0x48}, {guest::obj_y + kOwn, 0x50}}, false},
        {"4252: 24 down", 0x4252, {{guest::obj_x + kOwn, 0x60}, {guest::obj_y + kOwn, 0x68}}, false},
        {"4252: off screen", 0x4252, {{guest::obj_x + kOwn, 0x60}, {guest::obj_flags_b + kOwn, 0x00}}, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare_handler(m, t.handler);
            for (const auto& [address, value] : t.before) m.poke(address, value);
            GuestMachine::Watch& tail = m.watch(kRestartScriptB);
            ASSERT_TRUE(call_handler(m, t.handler));
            EXPECT_EQ(switched(m), t.fires);
            EXPECT_EQ(tail.hits, t.fires ? 1 : 0);
        });
    }
}

TEST(GuestHandlers, ContinueChoiceOnTheButtons) {
    // Up is served before Start: with both pressed the choice moves and no result is set. Only one
    // change is made per call, so Select with Down turns 0 into 1 and not back. A result of 1 is
    // what the handler at 4200h waits for.
    struct Case {
        const char* name;
        uint8_t pressed, choice;
        bool fires;
        uint8_t choice_after, result_after;
    };
    const Case cases[] = {
        {"nothing", 0x00, 1, false, 1, 0},
        {"B and Right do nothing", 0x12, 1, false, 1, 0},
        {"Select toggles", 0x04, 1, true, 0, 0},
        {"Select and Down toggle only", 0x84, 0, true, 1, 0},
        {"Down", 0x80, 0, true, 1, 0},
        {"Up", 0x40, 1, true, 0, 0},
        {"Start and Up: Up wins", 0x48, 1, true, 0, 0},
        {"Start", 0x08, 1, true, 1, 1},
        {"A", 0x01, 0, true, 0, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x41D3);
            m.poke(guest::joypad_pressed, t.pressed);
            m.poke(guest::continue_choice, t.choice);
            m.poke(guest::slot_test_result, 0);
            ASSERT_TRUE(call_handler(m, 0x41D3));
            EXPECT_EQ(switched(m), t.fires);
            EXPECT_EQ(m.peek(guest::continue_choice), t.choice_after);
            EXPECT_EQ(m.peek(guest::slot_test_result), t.result_after);
        });
    }
}

TEST(GuestHandlers, SpeedAddClamps) {
    // The sum is signed and limited to -0200h..0200h. 01F0h + 14h would be 0204h and becomes
    // 0200h; FE10h - 14h would be FDFCh and becomes FE00h; FFF0h + 14h passes through zero to
    // 0004h. The rows with delta 0 show that a speed already out of range is pulled back too.
    struct Case {
        uint16_t speed, delta, after;
    };
    for (const Case& t : {Case{0x01FF, 0, 0x01FF}, Case{0x0200, 0, 0x0200}, Case{0x02FF, 0, 0x0200},
                          Case{0x7FFF, 0, 0x0200}, Case{0xFE00, 0, 0xFE00}, Case{0xFDFF, 0, 0xFE00},
                          Case{0x8000, 0, 0xFE00}, Case{0x0000, 0, 0x0000}, Case{0x01F0, 0x0014, 0x0200},
                          Case{0xFE10, 0xFFEC, 0xFE00}, Case{0xFFF0, 0x0014, 0x0004}}) {
        SCOPED_TRACE(testing::Message() << std::hex << t.speed << " + " << t.delta);
        run_both([&](GuestMachine& m) {
            prepare(m);
            poke16(m, word_at(guest::obj_speed_y, 7), t.speed);
            m.set_bc(7);
            m.set_de(t.delta);
            // HL is the base of the word array and not the slot's entry; the routine finds the
            // entry for slot 7 from BC.
            m.set_hl(guest::obj_speed_y);
            ASSERT_TRUE(m.call(0x4234));
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_y, 7)), t.after);
        });
    }
}

TEST(GuestHandlers, SteerTowardTheActor) {
    // Each axis changes by 14h toward the actor, so 0100h goes to 0114h or 00ECh and FF00h to
    // FF14h or FEECh. No row comes near the limit of 0200h.
    struct Case {
        const char* name;
        uint8_t flags_b, x, y;
        uint16_t speed_x, speed_y;
    };
    // The actor at (60h, 50h); speeds start at 0100h and FF00h.
    for (const Case& t : {Case{"actor right and below", 0x80, 0x50, 0x40, 0x0114, 0xFF14},
                          Case{"actor left and above", 0x80, 0x70, 0x58, 0x00EC, 0xFEEC},
                          Case{"same place counts as right and below", 0x80, 0x60, 0x50, 0x0114, 0xFF14},
                          Case{"off screen", 0x00, 0x70, 0x58, 0x0100, 0xFF00}}) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x4208);
            m.poke(guest::obj_x + kOwn, t.x);
            m.poke(guest::obj_y + kOwn, t.y);
            m.poke(guest::obj_flags_b + kOwn, t.flags_b);
            poke16(m, word_at(guest::obj_speed_x, kOwn), 0x0100);
            poke16(m, word_at(guest::obj_speed_y, kOwn), 0xFF00);
            ASSERT_TRUE(call_handler(m, 0x4208));
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_x, kOwn)), t.speed_x);
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_y, kOwn)), t.speed_y);
            EXPECT_FALSE(switched(m));
        });
    }
}

TEST(GuestHandlers, ChildObjects) {
    // 4172h creates a child when obj_flags_c bit 7 reports a hit and hit_spawn_enable is set.
    // 4197h does it on the rising edge of the reached bit and ignores hit_spawn_enable, which is 0
    // in its rows.
    struct Case {
        const char* name;
        uint16_t handler;
        uint8_t flags_b, flags_c, spawn_enable;
        bool free_slot, creates;
        uint8_t flags_b_after;  // 4197 keeps its edge latch in bit 3
    };
    const Case cases[] = {
        {"4172: hit", 0x4172, 0x80, 0x80, 1, true, true, 0x80},
        {"4172: hit, spawning off", 0x4172, 0x80, 0x80, 0, true, false, 0x80},
        {"4172: not hit", 0x4172, 0x80, 0x00, 1, true, false, 0x80},
        {"4172: no free slot", 0x4172, 0x80, 0x80, 1, false, true, 0x80},
        {"4197: edge", 0x4197, 0x81, 0x00, 0, true, true, 0x88},
        {"4197: not reached", 0x4197, 0x88, 0x00, 0, true, false, 0x80},
        {"4197: still reached", 0x4197, 0x89, 0x00, 0, true, false, 0x88},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare_handler(m, t.handler);
            m.poke(guest::obj_flags_b + kOwn, t.flags_b);
            m.poke(guest::obj_flags_c + kOwn, t.flags_c);
            m.poke(guest::hit_spawn_enable, t.spawn_enable);
            m.poke(guest::ref_slot_a, 9);  // the slot that then runs its scripts only
            place(m, 9, 0x20, 0x20);
            // Here the aux word is the address of the child's descriptor and not a script, so the
            // value from prepare_handler is replaced.
            poke16(m, word_at(guest::obj_aux_word_b, kOwn), kDescriptor);
            // Marks slots 1 to 15 as used, so that the creation is tried and finds no slot; slot 0
            // is the actor's.
            if (!t.free_slot)
                for (int s = 1; s < 16; ++s) m.poke(static_cast<uint16_t>(guest::obj_state + s), 1);
            GuestMachine::Watch& create = watch_calls(m, kCreateChild);
            GuestMachine::Watch& hold = watch_calls(m, 0x21D5);
            ASSERT_TRUE(call_handler(m, t.handler));
            ASSERT_EQ(create.hits, t.creates ? 1 : 0);
            if (t.creates) {
                EXPECT_EQ(create.registers[0].hl, kDescriptor);
                EXPECT_EQ(create.registers[0].bc, kOwn);
            }
            // The slot in ref_slot_a is held only if the child was really made; a try with all
            // slots in use leaves its state at 1.
            const bool held = t.creates && t.free_slot;
            ASSERT_EQ(hold.hits, held ? 1 : 0);
            EXPECT_EQ(m.peek(guest::obj_state + 9), held ? 0xFF : 0x01);
            if (t.handler == 0x4172) {
                // The hit is used up by the call, also when spawning is off or no slot is free.
                EXPECT_EQ(m.peek(guest::obj_flags_c + kOwn), 0x00);
            } else {
                EXPECT_EQ(m.peek(guest::obj_flags_c + kOwn) & 0x20, 0x20);
            }
            EXPECT_EQ(m.peek(guest::obj_flags_b + kOwn), t.flags_b_after) << "the reached bit and the edge latch";
            EXPECT_EQ(m.peek16(word_at(guest::obj_handler, kOwn)), t.handler);
        });
    }
}

TEST(GuestHandlers, CountdownRestartsTheScriptsAtZero) {
    // The counts cover a counter that is already 0 and stays there without a restart, the step
    // from 1 to 0 that restarts, one that just counts, and 0100h to 00FFh, where the borrow has to
    // reach the high byte.
    for (uint16_t count : {uint16_t{0}, uint16_t{1}, uint16_t{2}, uint16_t{0x0100}}) {
        SCOPED_TRACE(count);
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x42C2);
            poke16(m, word_at(guest::obj_aux_word_b, kOwn), count);
            GuestMachine::Watch& restart = watch_calls(m, kStartScripts);
            ASSERT_TRUE(call_handler(m, 0x42C2));
            EXPECT_EQ(m.peek16(word_at(guest::obj_aux_word_b, kOwn)), count ? count - 1 : 0);
            ASSERT_EQ(restart.hits, count == 1 ? 1 : 0);
            if (count == 1) {
                EXPECT_EQ(restart.registers[0].bc, kOwn);
                EXPECT_EQ(restart.registers[0].de, 0x4008);
                EXPECT_EQ(restart.registers[0].hl, 0x43B6);
                // The restart takes the handler away along with the old scripts.
                EXPECT_EQ(m.peek16(word_at(guest::obj_handler, kOwn)), 0);
            }
        });
    }
}

TEST(GuestHandlers, PullTheActorTowardTheTriggerSlot) {
    // The counterpart of the captured object: here the actor, slot 0, is moved. Its speed_x gains
    // or loses 1Eh and speed_y becomes 32 x v with v = dy + 1, so dy = 5 gives 6 x 32 = 00C0h and
    // dy = -5 gives -4 x 32 = FF80h. Within nine pixels horizontally it has arrived, and dy = 40
    // does not matter.
    struct Case {
        const char* name;
        int dx, dy;  // trigger slot minus actor
        bool arrives;
        uint16_t speed_x, speed_y;
    };
    // Actor speeds start at 0200h and 1234h.
    for (const Case& t : {Case{"10 right", 10, 5, false, 0x021E, 0x00C0},  // v = 6
                          Case{"10 left", -10, -5, false, 0x01E2, 0xFF80},  // v = -4
                          Case{"level", 20, -1, false, 0x021E, 0x0000},
                          Case{"9 right arrives", 9, 40, true, 0x0200, 0x1234},
                          Case{"9 left arrives", -9, 0, true, 0x0200, 0x1234}}) {
        SCOPED_TRACE(t.name);
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x42DC);
            m.poke(guest::trigger_slot, 11);
            place(m, 11, static_cast<uint8_t>(0x60 + t.dx), static_cast<uint8_t>(0x50 + t.dy));
            poke16(m, word_at(guest::obj_speed_x, 0), 0x0200);
            poke16(m, word_at(guest::obj_speed_y, 0), 0x1234);
            m.poke(guest::trigger_flag, 0);
            GuestMachine::Watch& restart = watch_calls(m, kStartScripts);
            GuestMachine::Watch& tail = watch_calls(m, kRestartScriptB);
            ASSERT_TRUE(call_handler(m, 0x42DC));
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_x, 0)), t.speed_x);
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_y, 0)), t.speed_y);
            EXPECT_EQ(m.peek(guest::trigger_flag), t.arrives ? 0xFF : 0x00);
            ASSERT_EQ(restart.hits, t.arrives ? 1 : 0);
            ASSERT_EQ(tail.hits > 0, t.arrives);  // the script start may end in the same tail
            if (!t.arrives) return;
            // The scripts are started for the actor, slot 0, and not for the slot that owns the
            // handler.
            EXPECT_EQ(restart.registers[0].bc, 0);
            EXPECT_EQ(restart.registers[0].de, 0x4008);
            EXPECT_EQ(restart.registers[0].hl, 0x4000);
            // The last entry belongs to the handler's own slot, whose script B is switched after
            // the actor's scripts are started; earlier entries may come from that start.
            EXPECT_EQ(tail.registers.back().bc, kOwn);
            EXPECT_EQ(m.peek16(word_at(guest::obj_handler, kOwn)), 0);
        });
    }
}

TEST(GuestHandlers, ViewAndPositionHandlers) {
    // 5:428C: the scroll from ref_slot_a.
    run_both([](GuestMachine& m) {
        prepare_handler(m, 0x428C);
        m.poke(guest::ref_slot_a, 9);
        place(m, 9, 0x3C, 0x7D);
        ASSERT_TRUE(call_handler(m, 0x428C));
        // The position of slot 9 becomes the scroll unchanged, so moving that slot moves the view.
        EXPECT_EQ(m.peek(guest::scroll_x), 0x3C);
        EXPECT_EQ(m.peek(guest::scroll_y), 0x7D);
        EXPECT_EQ(m.bc(), kOwn);
    });
    // 5:4000: the drift, a 16-bit add with the carry into scroll_y.
    run_both([](GuestMachine& m) {
        prepare_handler(m, 0x4000);
        m.poke(guest::scroll_y_drift, {0x01, 0x80});  // high, low: 0180h
        m.poke(guest::scroll_y, 0x20);
        m.poke(guest::actor_subpixel_y, 0x90);
        ASSERT_TRUE(call_handler(m, 0x4000));
        // scroll_y and actor_subpixel_y act as one 16-bit value: 2090h + 0180h = 2210h. The
        // fractions alone give 110h, and their carry makes scroll_y 22h and not 21h.
        EXPECT_EQ(m.peek(guest::scroll_y), 0x22);
        EXPECT_EQ(m.peek(guest::actor_subpixel_y), 0x10);
    });
    // 5:42A3: kept on the actor while state_flags_c bit 3 is set, else released.
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "released");
        run_both([&](GuestMachine& m) {
            prepare_handler(m, 0x42A3);
            poke_position(m, guest::obj_map_x, kOwn, 0x11, 0x0304);
            poke_position(m, guest::obj_map_y, kOwn, 0x22, 0x0506);
            m.poke(guest::state_flags_c, kept ? 0x08 : 0xF7);
            ASSERT_TRUE(call_handler(m, 0x42A3));
            // The low pixel bytes become the actor's, 60h and 50h, while the high bytes 03h and
            // 05h stay. This is expected on release too, so the position is written in both cases.
            EXPECT_EQ(pixel_at(m, guest::obj_map_x, kOwn), 0x0360);
            EXPECT_EQ(pixel_at(m, guest::obj_map_y, kOwn), 0x0550);
            EXPECT_EQ(m.peek(guest::obj_state + kOwn), kept ? 1 : 0);
        });
    }
}

}  // namespace
}  // namespace guest_test
