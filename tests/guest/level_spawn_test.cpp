// The spawn window step (func_31b7) with its bank wrapper (func_3199, func_319d) and list helpers (func_330f,
// func_331c), and the level loader (func_21fb), in both execution forms. The spawn scan at 3329 and the object
// creation are the image's stand-ins: the entries the step hands over are observed where it calls the scan.
#include <gtest/gtest.h>

#include <string>

#include "object_fixture.h"

namespace guest_test {
namespace {

using namespace objects;

// When the step gets here, HL holds the address of the list entry being handed over; offered()
// relies on that.
constexpr uint16_t kSpawnScan = 0x3329;

// A spawn index list: the lead entry, then (key, placement record address) entries, then a key FFh end.
std::vector<uint8_t> index_list(uint8_t lead, std::initializer_list<uint8_t> keys, uint16_t records) {
    // Each entry takes three bytes, so the cursors move in threes: offset 0 is the lead entry and
    // offset 3 the first key. With records at 6000h, key 4 is stored as 04 04 60, the address low
    // byte first.
    std::vector<uint8_t> out = {lead, 0x00, 0x00};
    for (uint8_t k : keys) {
        const uint16_t record = static_cast<uint16_t>(records + k);
        out.insert(out.end(), {k, static_cast<uint8_t>(record), static_cast<uint8_t>(record >> 8)});
    }
    out.insert(out.end(), {0xFF, 0x00, 0x00});
    return out;
}

// offered() tells rows from columns by address, so the row list must stay between kRows and
// kAltColumns with no column list in that range.
constexpr uint16_t kColumns = 0x5000, kRows = 0x5100, kAltColumns = 0x5200;
constexpr uint16_t kColumnRecords = 0x6000, kRowRecords = 0x6100;  // a record's address = base + its key

// Offsets for reading the cursor values below. In kColumns, 3 is key 4, 6 is key 8, 9 is key 12,
// 12 is key 20 and 15 is key 40. In kRows, 3 is key 2, 6 is key 5, 9 is key 9, 12 is key 14 and 15
// is the end. In kAltColumns, 3 is key 0 and 6 is key 16.
std::vector<Patch> window_lists(uint8_t bank) {
    return {{bank, kColumns, index_list(0x00, {4, 8, 12, 20, 40}, kColumnRecords)},
            {bank, kRows, index_list(0x00, {2, 5, 9, 14}, kRowRecords)},
            {bank, kAltColumns, index_list(0xFF, {0, 16}, kColumnRecords)}};
}

// The four cursors are byte offsets into the lists, and the entries strictly between a pair are
// the admitted ones: right 15 with left 3 in kColumns means keys 8, 12 and 20. The view fields
// hold the position the step has finished catching up with, which can lag behind view_origin.
struct Window {
    uint8_t right, left, bottom, top, view_col, view_row;
    bool operator==(const Window&) const = default;
};

// Lets a failed comparison print the window; the casts keep the bytes from being printed as
// characters.
std::ostream& operator<<(std::ostream& os, const Window& w) {
    return os << "right " << int(w.right) << " left " << int(w.left) << " bottom " << int(w.bottom) << " top "
              << int(w.top) << " view " << int(w.view_col) << "," << int(w.view_row);
}

// Writes both list pointers in one run of bytes, low byte first, and then the six window bytes in
// another. The order of the values must therefore match the order of the variables in memory.
void set_window(GuestMachine& m, uint16_t columns, const Window& w) {
    m.poke(guest::spawn_col_list, {static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8),
                    static_cast<uint8_t>(kRows), static_cast<uint8_t>(kRows >> 8)});
    m.poke(guest::spawn_col_right, {w.right, w.left, w.bottom, w.top, w.view_col, w.view_row});
}

Window window(GuestMachine& m) {
    return {m.peek(guest::spawn_col_right), m.peek(guest::spawn_col_left), m.peek(guest::spawn_row_bottom),
            m.peek(guest::spawn_row_top), m.peek(guest::spawn_view_col), m.peek(guest::spawn_view_row)};
}

// What the scan was handed: "c<key>" for column-list entries, "r<key>" for row-list entries.
std::vector<std::string> offered(GuestMachine& m, const std::vector<Visit>& visits) {
    std::vector<std::string> out;
    for (const Visit& v : visits) {
        if (v.pc != kSpawnScan) continue;
        // Reads the key straight from bank 7 of the ROM, whatever bank is mapped by now: HL =
        // 5003h gives offset 1D003h. Lists in another bank would need a different base.
        const uint8_t key = m.ctx()->rom[0x7 * 0x4000 + (v.hl - 0x4000)];
        const bool row = v.hl >= kRows && v.hl < kAltColumns;
        out.push_back((row ? "r" : "c") + std::to_string(key));
    }
    return out;
}

using Offers = std::vector<std::string>;

// One call of the step: the view and D to set before it, then the entries it must offer and the
// window it must leave. D = 1 selects the level-load limits, D = 0 the per-frame ones.
struct Step {
    uint8_t col, row, d;
    Offers offers;
    Window after;
};

// Only the view and D are set for each step. The cursors carry over from the step before, so the
// order of a list matters and one wrong window usually upsets the steps after it.
void run_steps(GuestMachine& m, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i + 1 << ": view " << int(s.col) << "," << int(s.row));
        m.poke(guest::view_origin, {s.col, s.row});
        m.ctx()->d = s.d;
        std::vector<Visit> visits;
        ASSERT_TRUE(call_tracing(m, 0x31B7, {kSpawnScan}, &visits));
        EXPECT_EQ(offered(m, visits), s.offers);
        EXPECT_EQ(window(m), s.after);
        // The step must hand D back unchanged.
        EXPECT_EQ(m.ctx()->d, s.d);
    }
}

// From the level loader's reset, with the level-load limits, then following the view with the per-frame ones.
TEST(GuestSpawnWindow, CatchUpThenFollowTheView) {
    // A call offers at most one entry, and the rows get their turn only once the stored column
    // equals the view's. The stored column or row changes only in a call that finds nothing more
    // to admit. So moving to column 10 takes two calls: the first admits 20, drops 4 and leaves
    // the stored column at 5, and the second offers nothing and stores 10. The catch-up from zero
    // takes five calls for each axis: the lead entry, three keys and the closing call.
    const std::vector<Step> steps = {
        {1, 1, 1, {}, {3, 0, 0, 0, 0, 0}},  // the lead entry stepped over
        {1, 1, 1, {"c4"}, {6, 0, 0, 0, 0, 0}},
        {1, 1, 1, {"c8"}, {9, 0, 0, 0, 0, 0}},
        {1, 1, 1, {"c12"}, {12, 0, 0, 0, 0, 0}},
        {1, 1, 1, {}, {12, 0, 0, 0, 1, 0}},  // 20 lies beyond col + 11: the columns are complete
        {1, 1, 1, {}, {12, 0, 3, 0, 1, 0}},
        {1, 1, 1, {"r2"}, {12, 0, 6, 0, 1, 0}},
        {1, 1, 1, {"r5"}, {12, 0, 9, 0, 1, 0}},
        {1, 1, 1, {"r9"}, {12, 0, 12, 0, 1, 0}},
        {1, 1, 1, {}, {12, 0, 12, 0, 1, 1}},
        {1, 1, 0, {}, {12, 0, 12, 0, 1, 1}},  // the view unchanged
        {5, 1, 0, {}, {12, 0, 12, 0, 5, 1}},  // 20 > 16
        {5, 3, 0, {}, {12, 0, 12, 0, 5, 3}},  // 14 > 12
        {10, 3, 0, {"c20"}, {15, 3, 12, 0, 5, 3}},  // admitted at 21; 4 dropped (< 10 - 5)
        {10, 3, 0, {}, {15, 3, 12, 0, 10, 3}},
        {6, 3, 0, {"c4"}, {12, 0, 12, 0, 10, 3}},  // 4 >= 6 - 3 again; 20 dropped (> 6 + 13)
        {6, 3, 0, {}, {12, 0, 12, 0, 6, 3}},
        {6, 8, 0, {"r14"}, {12, 0, 15, 3, 6, 3}},  // 14 <= 8 + 9; 2 dropped (< 8 - 4)
        {6, 8, 0, {}, {12, 0, 15, 3, 6, 8}},
        {6, 2, 0, {"r2"}, {12, 0, 12, 0, 6, 8}},   // up: 2 >= 0; 14 dropped (> 2 + 10)
        {6, 2, 0, {}, {12, 0, 12, 0, 6, 2}},
    };
    run_both(window_lists(7), [&](GuestMachine& m) {
        // The step is called here without its wrapper, so the test has to map the bank with the
        // lists itself.
        m.map_bank(7);
        set_window(m, kColumns, {0, 0, 0, 0, 0, 0});
        run_steps(m, steps);
    });
}

// Each case sets up its own window and runs a single step. Most come in pairs on either side of a
// limit, so that a limit off by one fails one of the two.
TEST(GuestSpawnWindow, EdgeCases) {
    struct Case {
        const char* name;
        uint16_t columns;
        Window before;
        Step step;
    };
    // The limits the cases pin down: a column is admitted up to col + 11 and down to col - 3, a
    // row up to row + 9 and down to row - 3. At level load an entry is dropped as soon as it is
    // outside those limits. Per frame the drop comes later, below col - 5 or above col + 13, and
    // below row - 4 or above row + 10. That gap keeps an entry at the edge from being dropped and
    // admitted again by small movements: key 4 goes at column 10 and returns only at column 7.
    const Case cases[] = {
        {"col 2: the leftward limit is 0, so key 0 is admitted", kAltColumns, {9, 3, 0, 0, 5, 1},
         {2, 1, 0, {"c0"}, {6, 0, 0, 0, 5, 1}}},
        {"right cursor back onto a lead key within col + m", kColumns, {3, 0, 0, 0, 9, 1},
         {8, 1, 0, {}, {3, 0, 0, 0, 8, 1}}},
        {"right cursor stays 0 when the lead key lies beyond", kAltColumns, {3, 0, 0, 0, 9, 1},
         {8, 1, 0, {}, {0, 0, 0, 0, 8, 1}}},
        {"a row change waits for the columns", kColumns, {6, 0, 3, 0, 1, 1},
         {5, 9, 0, {"c8"}, {9, 0, 3, 0, 1, 1}}},
        {"per frame: key 4 kept at col 9", kColumns, {15, 0, 0, 0, 8, 1}, {9, 1, 0, {}, {15, 0, 0, 0, 9, 1}}},
        {"per frame: key 4 dropped at col 10", kColumns, {15, 0, 0, 0, 9, 1}, {10, 1, 0, {}, {15, 3, 0, 0, 10, 1}}},
        {"level load: key 4 dropped at col 8", kColumns, {15, 0, 0, 0, 7, 1}, {8, 1, 1, {}, {15, 3, 0, 0, 8, 1}}},
        {"level load: key 4 kept at col 7", kColumns, {15, 0, 0, 0, 6, 1}, {7, 1, 1, {}, {15, 0, 0, 0, 7, 1}}},
        {"key 4 not admitted again at col 8", kColumns, {15, 3, 0, 0, 10, 1}, {8, 1, 0, {}, {15, 3, 0, 0, 8, 1}}},
        {"key 4 admitted again at col 7", kColumns, {15, 3, 0, 0, 8, 1}, {7, 1, 0, {"c4"}, {15, 0, 0, 0, 8, 1}}},
        {"right: key 20 admitted at col 9 (20 = 9 + 11)", kColumns, {12, 0, 0, 0, 5, 1},
         {9, 1, 0, {"c20"}, {15, 0, 0, 0, 5, 1}}},
        {"right: key 20 waits at col 8", kColumns, {12, 0, 0, 0, 5, 1}, {8, 1, 0, {}, {12, 0, 0, 0, 8, 1}}},
        {"per frame left: key 20 kept at col 7", kColumns, {15, 0, 0, 0, 9, 1}, {7, 1, 0, {}, {15, 0, 0, 0, 7, 1}}},
        {"per frame left: key 20 dropped at col 6", kColumns, {15, 0, 0, 0, 9, 1}, {6, 1, 0, {}, {12, 0, 0, 0, 6, 1}}},
        {"level load left: key 20 kept at col 9", kColumns, {15, 0, 0, 0, 10, 1}, {9, 1, 1, {}, {15, 0, 0, 0, 9, 1}}},
        {"level load left: key 20 dropped at col 8", kColumns, {15, 0, 0, 0, 10, 1}, {8, 1, 1, {}, {12, 0, 0, 0, 8, 1}}},
        // Rows: the columns stand at the view (col 1).
        {"down: key 14 admitted at row 5 (14 = 5 + 9)", kColumns, {0, 0, 12, 0, 1, 4},
         {1, 5, 0, {"r14"}, {0, 0, 15, 0, 1, 4}}},
        {"down: key 14 waits at row 4", kColumns, {0, 0, 12, 0, 1, 3}, {1, 4, 0, {}, {0, 0, 12, 0, 1, 4}}},
        {"per frame down: key 2 kept at row 6", kColumns, {0, 0, 15, 0, 1, 5}, {1, 6, 0, {}, {0, 0, 15, 0, 1, 6}}},
        {"per frame down: key 2 dropped at row 7", kColumns, {0, 0, 15, 0, 1, 6}, {1, 7, 0, {}, {0, 0, 15, 3, 1, 7}}},
        {"level load down: key 2 dropped at row 6", kColumns, {0, 0, 15, 0, 1, 5}, {1, 6, 1, {}, {0, 0, 15, 3, 1, 6}}},
        {"level load down: key 2 kept at row 5", kColumns, {0, 0, 15, 0, 1, 4}, {1, 5, 1, {}, {0, 0, 15, 0, 1, 5}}},
        {"up: key 5 admitted at row 8 (5 = 8 - 3)", kColumns, {0, 0, 15, 6, 1, 9},
         {1, 8, 0, {"r5"}, {0, 0, 15, 3, 1, 9}}},
        {"up: key 5 waits at row 9", kColumns, {0, 0, 15, 6, 1, 10}, {1, 9, 0, {}, {0, 0, 15, 6, 1, 9}}},
        {"per frame up: key 14 kept at row 4", kColumns, {0, 0, 15, 0, 1, 5}, {1, 4, 0, {}, {0, 0, 15, 0, 1, 4}}},
        {"per frame up: key 14 dropped at row 3", kColumns, {0, 0, 15, 0, 1, 4}, {1, 3, 0, {}, {0, 0, 12, 0, 1, 3}}},
        {"level load up: key 14 dropped at row 4", kColumns, {0, 0, 15, 0, 1, 5}, {1, 4, 1, {}, {0, 0, 12, 0, 1, 4}}},
        {"level load up: key 14 kept at row 5", kColumns, {0, 0, 15, 0, 1, 6}, {1, 5, 1, {}, {0, 0, 15, 0, 1, 5}}},
    };
    // A case becomes a list of one step, so its name in the trace tells the cases apart, not the
    // step number.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both(window_lists(7), [&](GuestMachine& m) {
            m.map_bank(7);
            set_window(m, t.columns, t.before);
            run_steps(m, {t.step});
        });
    }
}

// The offset in A is added to the list pointer as an unsigned byte: 40FFh + FDh = 41FCh. Without
// the carry the result would be 40FCh, which is also what a signed offset would give. A ends up
// holding the high byte, and BC and DE must survive.
TEST(GuestSpawnWindow, EntryAddressesCarryIntoTheHighByte) {
    for (uint16_t routine : {uint16_t{0x330F}, uint16_t{0x331C}}) {
        run_both([&](GuestMachine& m) {
            m.poke(routine == 0x330F ? guest::spawn_col_list : guest::spawn_row_list, {0xFF, 0x40});
            m.ctx()->a = 0xFD;
            m.set_bc(0x1234);
            m.set_de(0x5678);
            ASSERT_TRUE(m.call(routine));
            EXPECT_EQ(m.hl(), 0x41FC);
            EXPECT_EQ(m.ctx()->a, 0x41);
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.de(), 0x5678);
        });
    }
}

// The wrapper maps level_data_bank for the step and the caller's bank again; D = 01h or 00h.
TEST(GuestSpawnWindow, BankWrapper) {
    for (uint16_t entry : {uint16_t{0x3199}, uint16_t{0x319D}}) {
        for (uint8_t data_bank : {uint8_t{7}, uint8_t{15}}) {
            run_both(window_lists(data_bank), [&](GuestMachine& m) {
                m.poke(guest::level_data_bank, data_bank);
                set_window(m, kColumns, {0, 0, 0, 0, 0, 0});
                m.poke(guest::view_origin, {1, 1});
                // The caller's bank differs from both data banks, so a bank that is not restored
                // shows up below.
                m.map_bank(5);
                // The flags are set to a known pattern because the wrapper must return them
                // unchanged, along with the caller's bank in A.
                m.set_flags(0x30);
                std::vector<Visit> visits;
                GBContext* ctx = m.ctx();
                ASSERT_TRUE(call_tracing(m, entry, {0x31B7}, &visits));
                ASSERT_EQ(visits.size(), 1u);
                EXPECT_EQ(visits[0].bank, data_bank);
                EXPECT_EQ(ctx->d, entry == 0x3199 ? 1 : 0);
                EXPECT_EQ(ctx->a, 5);
                EXPECT_EQ(m.flags(), 0x30);
                EXPECT_EQ(m.peek(guest::rom_bank_shadow), 5);
                EXPECT_EQ(ctx->rom_bank, 5);
                // The cursor goes from 0 to 3 because the step passes the lead entry, whose key 0
                // lies within column 1 + 11.
                EXPECT_EQ(m.peek(guest::spawn_col_right), 3);  // the step ran on the level-data bank's lists
            });
        }
    }
}

// ---- Level loader ----

// Level data for the loader in a level-data bank: the level words at 4000, the room records they point at,
// entry records at 40CE, intro records at 413A, each naming a pair of lists.
std::vector<Patch> level_data(uint8_t bank) {
    // A record is two list addresses, columns first, each with its low byte first.
    auto record = [](uint16_t columns, uint16_t rows) {
        return std::vector<uint8_t>{static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8),
                                    static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8)};
    };
    std::vector<Patch> p = window_lists(bank);
    // The three words are 4200h, 4240h and 4280h, the start of each level's room records.
    p.push_back({bank, 0x4000, {0x00, 0x42, 0x40, 0x42, 0x80, 0x42}});  // levels 0-2
    p.push_back({bank, 0x4200, record(kColumns, kRows)});               // level 0, room 0
    // Room records are four bytes long: 4280h + 3 * 4 = 428Ch.
    p.push_back({bank, 0x428C, record(kAltColumns, kRows)});            // level 2, room 3
    // Entry records count from entry 1: 40CEh + (2 - 1) * 4 = 40D2h, and entry 1Bh is at 40CEh +
    // 26 * 4 = 4136h. The intro records count from level 0, so level 2 is at 413Ah + 2 * 4 =
    // 4142h.
    p.push_back({bank, 0x40D2, record(0x5011, 0x5122)});                // entry 2
    p.push_back({bank, 0x4136, record(0x5033, 0x5144)});                // entry 1Bh
    p.push_back({bank, 0x4142, record(0x5055, 0x5166)});                // intro, level 2
    return p;
}

// The loader's input, with entry passed in A and the others in memory, followed by what it must
// choose: the data bank, the two lists and whether the actor is set up. A level_set of 0 expects
// bank 7; the other values used expect bank 15.
struct LoadCase {
    const char* name;
    uint8_t entry, level_set, level, room, state_e;
    uint8_t bank;
    uint16_t columns, rows;
    bool actor;
};

TEST(GuestLevelLoader, ChoosesTheRecordAndResetsTheRoomsObjectState) {
    // Each record names its own pair of lists, apart from the shared kRows, so picking the wrong
    // record shows in the list pointers.
    const LoadCase cases[] = {
        {"room 0 of level 0", 0, 0, 0, 0, 0x00, 7, kColumns, kRows, true},
        {"room 3 of level 2, data set 1", 0, 1, 2, 3, 0x00, 15, kAltColumns, kRows, true},
        {"data set FFh", 0, 0xFF, 0, 0, 0x00, 15, kColumns, kRows, true},
        {"entry 2", 2, 0, 0, 0, 0x00, 7, 0x5011, 0x5122, false},
        {"entry 1Bh", 0x1B, 0, 0, 0, 0x00, 7, 0x5033, 0x5144, false},
        {"intro screen of level 2", 0, 0, 2, 0, 0x02, 7, 0x5055, 0x5166, false},
    };
    for (const LoadCase& t : cases) {
        SCOPED_TRACE(t.name);
        // Both banks hold the same data, so a wrong bank still finds valid lists and is caught by
        // the bank checks, not by a run through empty data.
        std::vector<Patch> data = level_data(7);
        for (const Patch& p : level_data(15)) data.push_back(p);
        // Records of the entries and the intro name lists that are only their lead and end entries.
        for (uint8_t bank : {uint8_t{7}, uint8_t{15}})
            for (uint16_t list : {0x5011, 0x5122, 0x5033, 0x5144, 0x5055, 0x5166})
                data.push_back({bank, list, {0x00, 0, 0, 0xFF, 0, 0}});
        run_both(data, [&](GuestMachine& m) {
            m.poke(guest::level_data_set, t.level_set);
            m.poke(guest::level_index, t.level);
            m.poke(guest::room_index, t.room);
            m.poke(guest::map_width, 61);
            m.poke(guest::view_origin, {1, 1});
            m.poke(guest::state_flags_e, t.state_e);
            m.poke(guest::video_request_flags, 0xC7);
            // Filled with a value other than zero, so that the zeros expected afterwards can only
            // come from the loader.
            for (uint16_t a : {guest::spawn_col_right, guest::spawn_col_left, guest::spawn_row_bottom,
                               guest::spawn_row_top, guest::spawn_view_col, guest::spawn_view_row, guest::level_flags, guest::cell_probe_low, guest::capture_chain, guest::gauge_hit_count, guest::hit_cooldown,
                               guest::capture_idle_frames, guest::capture_count, guest::despawn_hold})
                m.poke(a, 0x5A);
            m.poke(guest::blink_timers, {9, 9});
            // All sixteen slots start in use, which makes the clearing of each one visible.
            for (int s = 0; s < 16; ++s) m.poke(at(guest::obj_state, s), 0x01);
            m.poke(guest::oam_prev_fill, 0x20);
            for (uint16_t a = guest::shadow_oam; a < guest::shadow_oam + 0xA0; ++a) m.poke(a, 0x77);
            // Bank 6 is neither data bank, so the checks at the end prove that the loader puts the
            // caller's bank back.
            m.map_bank(6);
            m.ctx()->a = t.entry;
            // The watch has to be in place before the call, since it records the registers at the
            // moment the actor routine is reached.
            GuestMachine::Watch& actor = m.watch(0x2338);
            actor.keep_registers = true;
            std::vector<Visit> visits;
            ASSERT_TRUE(call_tracing(m, 0x21FB, {0x2338, 0x3199, 0x31B7}, &visits));
            EXPECT_EQ(m.peek(guest::level_entry), t.entry);
            EXPECT_EQ(m.peek(guest::level_data_bank), t.bank);
            EXPECT_EQ(m.peek16(guest::spawn_col_list), t.columns);
            EXPECT_EQ(m.peek16(guest::spawn_row_list), t.rows);
            EXPECT_EQ(m.peek(guest::spawn_view_col), 1);
            EXPECT_EQ(m.peek(guest::spawn_view_row), 1);
            for (uint16_t a : {guest::level_flags, guest::cell_probe_low, guest::capture_chain, guest::gauge_hit_count,
                               guest::hit_cooldown, guest::capture_idle_frames, guest::capture_count, guest::despawn_hold})
                EXPECT_EQ(m.peek(a), 0x00) << std::hex << a;
            EXPECT_EQ(m.peek(guest::blink_timers), 1);
            EXPECT_EQ(m.peek(guest::blink_timers + 1), 1);
            // Only the two low bits are cleared: C7h becomes C4h and the other requests stay.
            EXPECT_EQ(m.peek(guest::video_request_flags), 0xC4);
            // 61 * 16 = 976 does not fit in a byte, so this also checks the high byte of the
            // product.
            EXPECT_EQ(m.peek16(guest::map_width_px), 61 * 16);
            EXPECT_EQ(m.peek(guest::oam_prev_fill), 0xA0);  // every sprite entry hidden
            // Only the first byte of each four-byte entry is checked. It is the sprite's Y
            // position, and zero puts the sprite off the screen.
            for (uint16_t a = guest::shadow_oam; a < guest::shadow_oam + 0xA0; a += 4) EXPECT_EQ(m.peek(a), 0x00);
            EXPECT_EQ(m.peek(at(guest::obj_state, 0)), t.actor ? 0x01 : 0x00);
            for (int s = 1; s < 16; ++s) EXPECT_EQ(m.peek(at(guest::obj_state, s)), 0x00);
            EXPECT_EQ(slots_at(visits, 0x2338).size(), t.actor ? 1u : 0u);
            if (t.actor) {
                ASSERT_EQ(actor.registers.size(), 1u);
                EXPECT_EQ(actor.registers[0].de, 0x8080) << "the actor's column and row";
            }
            // The step must run with the chosen data bank mapped on every visit, and the actor
            // routine must get the same HL for each room.
            for (const Visit& v : visits) {
                if (v.pc == 0x31B7) EXPECT_EQ(v.bank, t.bank);
                if (v.pc == 0x2338) EXPECT_EQ(v.hl, 0x414E);
            }
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), 6);
            EXPECT_EQ(m.ctx()->rom_bank, 6);
        });
    }
}

// The catch-up offers every entry within the level-load window, columns first, with one step per entry plus a
// first and a last step for each axis.
TEST(GuestLevelLoader, CatchUpAdmitsTheWindow) {
    std::vector<Patch> data = level_data(7);
    run_both(data, [&](GuestMachine& m) {
        m.poke(guest::map_width, 40);
        // From column 2 the limit is 13, so 4, 8 and 12 come in and 20 stays out. From row 3 it is
        // 12, so 2, 5 and 9 come in and 14 stays out.
        m.poke(guest::view_origin, {2, 3});
        m.map_bank(1);
        m.ctx()->a = 0;
        std::vector<Visit> visits;
        ASSERT_TRUE(call_tracing(m, 0x21FB, {0x3199, kSpawnScan}, &visits));
        EXPECT_EQ(offered(m, visits), (Offers{"c4", "c8", "c12", "r2", "r5", "r9"}));
        // Each axis needs one call for the lead entry, three for its keys and one that finds
        // nothing more and stores the view, ten in all.
        EXPECT_EQ(slots_at(visits, 0x3199).size(), 3u + 2 + 3u + 2);
        // Both leading cursors stop at 12, the offset of the first key left out, and the trailing
        // ones stay at 0 because nothing was dropped.
        EXPECT_EQ(window(m), (Window{12, 0, 12, 0, 2, 3}));
    });
}

TEST(GuestLevelLoader, SlotZeroFlagsFromThePowerTimers) {
    struct Case {
        const char* name;
        uint16_t timer_a, timer_b;
        uint8_t state_f, state_e;
        uint8_t flags_b, flags_a;
        bool special_state;
    };
    // Either timer sets bit 4 of flags_b, and without one both flag bytes end at zero. The special
    // state needs timer a together with bit 6 of state_f; timer b with the same bit does not start
    // it. Bit 0 of state_f or bit 1 of state_e keeps the loader away from the flags, even with
    // both timers running.
    const Case cases[] = {
        {"no timer runs", 0, 0, 0x00, 0x00, 0x00, 0x00, false},
        {"timer b runs", 0, 5, 0x40, 0x00, 0x10, 0x00, false},
        {"timer a runs", 5, 0, 0x00, 0x00, 0x10, 0x00, false},
        {"timer a runs, special state asked", 5, 0, 0x40, 0x00, 0x10, 0x00, true},
        {"second game-over screen: left alone", 5, 5, 0x41, 0x00, 0xFF, 0xFF, false},
        {"intro screen: left alone", 5, 5, 0x40, 0x02, 0xFF, 0xFF, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both(level_data(7), [&](GuestMachine& m) {
            m.poke(guest::map_width, 20);
            m.poke(guest::view_origin, {1, 1});
            // Only the low byte of a timer is taken from the case, so the values in the table must
            // stay below 256.
            m.poke(guest::actor_timer_a, {static_cast<uint8_t>(t.timer_a), 0});
            m.poke(guest::actor_timer_b, {static_cast<uint8_t>(t.timer_b), 0});
            m.poke(guest::state_flags_f, t.state_f);
            m.poke(guest::state_flags_e, t.state_e);
            // FFh separates flags that were cleared or rewritten from flags that were left alone.
            m.poke(guest::obj_flags_b, 0xFF);
            m.poke(guest::obj_flags_a, 0xFF);
            m.map_bank(1);
            // The case with bit 0 of state_f set loads entry 0Bh; the others load the room through
            // entry 0.
            m.ctx()->a = t.state_f & 0x01 ? 0x0B : 0x00;
            GuestMachine::Watch& special = m.watch(0x3768);
            ASSERT_TRUE(m.call_stepped(0x21FB));
            EXPECT_EQ(m.peek(guest::obj_flags_b), t.flags_b);
            EXPECT_EQ(m.peek(guest::obj_flags_a), t.flags_a);
            EXPECT_EQ(special.hits, t.special_state ? 1 : 0);
        });
    }
}

}  // namespace
}  // namespace guest_test
