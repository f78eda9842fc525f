// Object creation, descriptor load, script start and release, child objects and position copies, and the
// spawn scan, as table cases on both execution forms.
#include <gtest/gtest.h>

#include "guest_machine.h"
#include "object_table.h"

namespace guest_test {
namespace {

using namespace objects;

constexpr uint16_t kDescriptor = 0x5100;  // in the level-data bank 07h
// The three records lie nine bytes apart, matching the nine-byte rows of kDefinitions, which is
// written as one block from kRecordMap. Adding a field to a row means moving the later two
// addresses as well.
constexpr uint16_t kRecordMap = 0x34D4;   // definition records in the home bank
constexpr uint16_t kRecordScreen = 0x34DD;
constexpr uint16_t kRecordItem = 0x34E6;

// Records: flags_a, half width, half height, damage, hits, flags, score, follow-up.
const Patch kDefinitions{0, kRecordMap, {0x29, 8, 8, 1, 4, 0, 0, 0, 0,    // map coordinates, floor test, gravity
                                         0x00, 8, 8, 1, 2, 0, 0, 0, 0,    // screen coordinates
                                         0x41, 8, 8, 2, 1, 0, 0, 0, 0}};  // a map item
// Seven bytes, words low byte first: the script B address 0x6103, the script A address 0x5103, the
// definition record 0x34D4, and the object id 0x0B.
const Patch kDescriptorBytes{7, kDescriptor, {0x03, 0x61, 0x03, 0x51, 0xD4, 0x34, 0x0B}};

// Copies the bytes from obj_map_x up to, but not including, ref_slot_a. Comparing two such copies
// catches a stray write to any field in that range, which checks on single fields would miss.
std::vector<uint8_t> table(const GuestMachine& m) {
    std::vector<uint8_t> t;
    for (uint16_t a = guest::obj_map_x; a < guest::ref_slot_a; ++a) t.push_back(m.peek(a));
    return t;
}

// One creation call: the entry chosen decides which slots are searched. x and y are whole pixels
// and count only when a slot is found; bc_full counts only when none is.
struct CreateCase {
    const char* name;
    uint16_t entry;
    std::vector<int> taken;  // slots whose obj_state is not 0 (values 1, 5 and FFh alternate)
    uint8_t column, row;
    int slot;                // -1: the range is full
    uint16_t x, y;
    uint16_t bc_full;        // BC when full
};

// The position is column * 16 + 16 and row * 16 + 24 in 16 bits, so column 0xFF gives 0xFF0 + 0x10
// = 0x1000. When the range is full, B and C both hold the index after its last slot: 0x0D after
// slot 12, 0x0F after slot 14, 0x10 after slot 15.
const CreateCase kCreates[] = {
    {"slots 0-12 from 0", kCreateAny, {}, 0x80, 0x80, 0, 0x0810, 0x0818, 0},
    {"slots 1-12 from 1", kCreate, {}, 0x00, 0x00, 1, 0x0010, 0x0018, 0},
    {"column FFh", kCreate, {1, 2}, 0xFF, 0x01, 3, 0x1000, 0x0028, 0},
    {"asleep and held slots count as taken", kCreate, {1, 2, 3, 4, 5}, 0x12, 0x34, 6, 0x0130, 0x0358, 0},
    {"slots 1-12 full though 13-15 are free", kCreate, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, 0, -1, 0, 0,
     0x0D0D},
    {"shots: 13 taken, 14 free", kCreateShot, {13}, 0x05, 0x06, 14, 0x0060, 0x0078, 0},
    {"shots full", kCreateShot, {13, 14}, 0, 0, -1, 0, 0, 0x0F0F},
    {"slot 15", kCreateCaptured, {}, 0x0F, 0x0E, 15, 0x0100, 0x00F8, 0},
    {"slot 15 taken", kCreateCaptured, {15}, 0, 0, -1, 0, 0, 0x1010},
};

TEST(GuestObjectCreation, FreeSlotSearchPlacementAndDescriptorLoad) {
    for (const CreateCase& t : kCreates) {
        SCOPED_TRACE(t.name);
        run_both({kDefinitions, kDescriptorBytes}, [&](GuestMachine& m) {
            // The caller runs with bank 3 while the descriptor lies in bank 7. The creation
            // therefore has to switch banks to read it and put bank 3 back, on the failing path
            // too.
            m.map_bank(3);
            m.poke(guest::level_data_bank, 7);
            // Any nonzero state has to count as taken. Cycling through 1, 5 and 0xFF makes a
            // search that compares against a single live value pick an occupied slot and fail.
            const uint8_t states[] = {1, 5, 0xFF};
            for (size_t i = 0; i < t.taken.size(); ++i) m.poke(static_cast<uint16_t>(guest::obj_state + t.taken[i]),
                                                               states[i % 3]);
            if (t.slot >= 0) {  // the previous occupant's leftovers
                // Nonzero leftovers make the later checks meaningful: fields the creation must
                // clear would otherwise be 0 already, and fields it must keep could not be told
                // from cleared ones.
                m.poke(static_cast<uint16_t>(guest::obj_flags_b + t.slot), 0xFF);
                m.poke(static_cast<uint16_t>(guest::obj_flags_c + t.slot), 0xFF);
                poke16(m, word_at(guest::obj_handler, t.slot), 0x4444);
                poke16(m, word_at(guest::obj_script_a_loop1, t.slot), 0x5555);
                poke16(m, word_at(guest::obj_script_a_loop2, t.slot), 0x6666);
                m.poke(static_cast<uint16_t>(guest::obj_script_a_count1 + t.slot), 3);
                poke16(m, word_at(guest::obj_speed_x, t.slot), 0x0123);
            }
            // Taken after all the seeding, so that on the full cases the comparison sees only what
            // the call itself wrote.
            const std::vector<uint8_t> before = table(m);
            m.ctx()->d = t.column;
            m.ctx()->e = t.row;
            m.set_hl(kDescriptor);
            ASSERT_TRUE(m.call(t.entry));
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), 3) << "the caller's bank again";
            // Column and row are stored with their nibbles swapped, 0x12 becoming 0x21. This is
            // checked before the split on the slot, because it holds for a failed creation as
            // well.
            EXPECT_EQ(m.peek(guest::create_column), static_cast<uint8_t>(t.column << 4 | t.column >> 4));
            EXPECT_EQ(m.peek(guest::create_row), static_cast<uint8_t>(t.row << 4 | t.row >> 4));
            if (t.slot < 0) {
                EXPECT_TRUE(m.ctx()->f_c);
                EXPECT_EQ(m.bc(), t.bc_full);
                EXPECT_EQ(table(m), before) << "a failed creation leaves the table";
                // Leaves only the lambda, so the remaining cases and the other execution form
                // still run.
                return;
            }
            const int s = t.slot;
            EXPECT_FALSE(m.ctx()->f_c);
            EXPECT_EQ(m.ctx()->a, 0);
            EXPECT_EQ(m.bc(), s);
            EXPECT_EQ(m.de(), 0x58B8);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + s)), 1);
            EXPECT_EQ(m.peek(record_at(guest::obj_map_x, s)), 0);
            EXPECT_EQ(pixel_at(m, guest::obj_map_x, s), t.x);
            EXPECT_EQ(m.peek(record_at(guest::obj_map_y, s)), 0);
            EXPECT_EQ(pixel_at(m, guest::obj_map_y, s), t.y);
            // The descriptor's first word goes to script B and its second to script A. Swapping
            // the two would go unnoticed if both addresses were equal, which is why they differ.
            EXPECT_EQ(m.peek16(word_at(guest::obj_script_b, s)), 0x6103);
            EXPECT_EQ(m.peek16(word_at(guest::obj_script_a, s)), 0x5103);
            EXPECT_EQ(m.peek16(word_at(guest::obj_def_ptr, s)), kRecordMap);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_id + s)), 0x0B);
            // From here the values come through the definition pointer: 0x29 is the record's first
            // byte and the countdown of 4 is its fifth, the hits.
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_a + s)), 0x29);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_countdown + s)), 4);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_b + s)), 0);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_c + s)), 0);
            EXPECT_EQ(m.peek16(word_at(guest::obj_aux_word, s)), 0x58B8);
            // Both waits start at 1, not 0, and the same values are expected from the script start
            // and from the entry at 0x2419.
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_a_wait + s)), 1);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_b_wait + s)), 1);
            EXPECT_EQ(m.peek16(word_at(guest::obj_handler, s)), 0);
            EXPECT_EQ(m.peek16(word_at(guest::obj_script_a_loop1, s)), 0);
            EXPECT_EQ(m.peek16(word_at(guest::obj_script_a_loop2, s)), 0x6666) << "the second loop level is kept";
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_a_count1 + s)), 3) << "loop counts are kept";
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_x, s)), 0x0123) << "velocities are kept";
        });
    }
}

// Script start takes the slot in BC, script A in DE and script B in HL, and returns with DE equal
// to the HL it was given. The seeded flags and definition pointer must survive, while the script B
// return word must be cleared.
TEST(GuestObjectCreation, ScriptStartAndReleaseTouchOnlyTheirFields) {
    run_both([&](GuestMachine& m) {
        const int s = 4;
        m.poke(static_cast<uint16_t>(guest::obj_flags_a + s), 0x21);
        poke16(m, word_at(guest::obj_def_ptr, s), 0x1234);
        poke16(m, word_at(guest::obj_script_b_ret, s), 0x7777);
        m.set_bc(s);
        m.set_de(0x4100);
        m.set_hl(0x4200);
        ASSERT_TRUE(m.call(kStartScripts));
        EXPECT_EQ(m.peek16(word_at(guest::obj_script_a, s)), 0x4100);
        EXPECT_EQ(m.peek16(word_at(guest::obj_script_b, s)), 0x4200);
        EXPECT_EQ(m.de(), 0x4200);
        EXPECT_EQ(m.ctx()->a, 0);
        EXPECT_FALSE(m.ctx()->f_c);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + s)), 0) << "a free slot stays free";
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_a_wait + s)), 1);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_b_wait + s)), 1);
        EXPECT_EQ(m.peek16(word_at(guest::obj_script_b_ret, s)), 0);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_a + s)), 0x21);
        EXPECT_EQ(m.peek16(word_at(guest::obj_def_ptr, s)), 0x1234);
        // Starting scripts left the state at 0, so the slot is made live by hand to give the
        // release something to free. BC still holds the slot from the first call.
        m.poke(static_cast<uint16_t>(guest::obj_state + s), 1);
        // A marker in A: the release has to write 0 to the state yet hand the caller's A back
        // unchanged.
        m.ctx()->a = 0x99;
        ASSERT_TRUE(m.call(kRelease));
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + s)), 0);
        EXPECT_EQ(m.ctx()->a, 0x99);
        EXPECT_EQ(m.bc(), s);
        EXPECT_EQ(m.peek16(word_at(guest::obj_script_a, s)), 0x4100) << "freeing touches only obj_state";
    });
}

TEST(GuestObjectCreation, TheWaitSetUpEnteredAtItsOwnAddress) {
    // 2419 has no entry function of its own: a dispatch there enters the block's switch at that case.
    run_both([&](GuestMachine& m) {
        const int s = 9;
        // Four words are seeded but only three may be cleared. obj_script_b_loop2 is the control:
        // it must keep 0x4444, as the second loop level of script A is kept by a full creation.
        poke16(m, word_at(guest::obj_script_b_loop1, s), 0x1111);
        poke16(m, word_at(guest::obj_script_a_ret, s), 0x2222);
        poke16(m, word_at(guest::obj_handler, s), 0x3333);
        poke16(m, word_at(guest::obj_script_b_loop2, s), 0x4444);
        m.set_bc(s);
        ASSERT_TRUE(m.call(0x2419));
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_a_wait + s)), 1);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_script_b_wait + s)), 1);
        EXPECT_EQ(m.peek16(word_at(guest::obj_script_b_loop1, s)), 0);
        EXPECT_EQ(m.peek16(word_at(guest::obj_script_a_ret, s)), 0);
        EXPECT_EQ(m.peek16(word_at(guest::obj_handler, s)), 0);
        EXPECT_EQ(m.peek16(word_at(guest::obj_script_b_loop2, s)), 0x4444);
        EXPECT_EQ(m.ctx()->a, 0);
        EXPECT_TRUE(m.ctx()->f_z);
        EXPECT_FALSE(m.ctx()->f_c);
    });
}

// child_flags_a is both the first byte expected from child_record and the test's selector: its bit
// 0 says whether the child uses map coordinates, and so which position checks apply.
struct ChildCase {
    const char* name;
    int parent;
    uint8_t parent_flags_a;
    uint16_t child_record;
    uint8_t child_flags_a;
};

// The child's own flags decide how the position is carried over. A map child gets the parent's map
// records whole, low byte included, even from a screen parent. A screen child gets the parent's
// screen position as pixels with the low byte 0, so x becomes 0x0044 rather than 0x0234.
TEST(GuestObjectChildren, TheChildStandsWhereItsParentStands) {
    const ChildCase cases[] = {
        {"map parent, screen child: the screen position", 3, 0x01, kRecordScreen, 0x00},
        {"screen parent, map child: the records whole", 3, 0x00, kRecordMap, 0x29},
        {"parent in slot 14", 14, 0x01, kRecordMap, 0x29},
    };
    for (const ChildCase& t : cases) {
        SCOPED_TRACE(t.name);
        Patch descriptor{7, kDescriptor,
                         {0x03, 0x61, 0x03, 0x51, static_cast<uint8_t>(t.child_record), static_cast<uint8_t>(t.child_record >> 8), 0x0C}};
        run_both({kDefinitions, descriptor}, [&](GuestMachine& m) {
            const int p = t.parent;
            m.poke(guest::level_data_bank, 7);
            m.poke(static_cast<uint16_t>(guest::obj_state + p), 1);
            // Slot 1 is occupied so that the child must land in slot 2, a number that differs from
            // both parents and from the first slot searched.
            m.poke(static_cast<uint16_t>(guest::obj_state + 1), 1);
            m.poke(static_cast<uint16_t>(guest::obj_flags_a + p), t.parent_flags_a);
            poke_position(m, guest::obj_map_x, p, 0x40, 0x0234);
            poke_position(m, guest::obj_map_y, p, 0x80, 0x0156);
            m.poke(static_cast<uint16_t>(guest::obj_x + p), 0x44);
            m.poke(static_cast<uint16_t>(guest::obj_y + p), 0x66);
            // Slot 14's spawn word is slot 0's obj_script_a, the array ending at slot 12.
            poke16(m, p < 13 ? word_at(guest::obj_spawn_ref, p) : word_at(guest::obj_script_a, p - 13), 0xBEEF);
            m.set_bc(p);
            m.set_hl(kDescriptor);
            ASSERT_TRUE(m.call(kCreateChild));
            EXPECT_FALSE(m.ctx()->f_c);
            // BC still names the parent and DE names the child, so a caller can go on working with
            // both.
            EXPECT_EQ(m.bc(), p);
            EXPECT_EQ(m.de(), 2) << "the first free slot";
            const int c = 2;
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + c)), 1);
            // The child inherits the parent's spawn reference. Since the spawn scan refuses a
            // placement record named by a live object, a living child holds its parent's record
            // back too.
            EXPECT_EQ(m.peek16(word_at(guest::obj_spawn_ref, c)), 0xBEEF);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_a + c)), t.child_flags_a);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_x + c)), 0x44);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_y + c)), 0x66);
            if (t.child_flags_a & 1) {
                EXPECT_EQ(m.peek(record_at(guest::obj_map_x, c)), 0x40);
                EXPECT_EQ(pixel_at(m, guest::obj_map_x, c), 0x0234);
                EXPECT_EQ(m.peek(record_at(guest::obj_map_y, c)), 0x80);
                EXPECT_EQ(pixel_at(m, guest::obj_map_y, c), 0x0156);
            } else {
                EXPECT_EQ(m.peek(record_at(guest::obj_map_x, c)), 0x00);
                EXPECT_EQ(pixel_at(m, guest::obj_map_x, c), 0x0044);
                EXPECT_EQ(m.peek(record_at(guest::obj_map_y, c)), 0x00);
                EXPECT_EQ(pixel_at(m, guest::obj_map_y, c), 0x0066);
            }
        });
    }
}

// With BC and DE naming the same slot, a copy that cleared its target before reading the source
// would lose the position. The whole table is compared, and A must end with the obj_y byte.
TEST(GuestObjectChildren, PositionCopyOntoItselfChangesNothing) {
    run_both([&](GuestMachine& m) {
        poke_position(m, guest::obj_map_x, 5, 0x12, 0x3456);
        poke_position(m, guest::obj_map_y, 5, 0x78, 0x9ABC);
        m.poke(guest::obj_x + 5, 0x11);
        m.poke(guest::obj_y + 5, 0x22);
        const std::vector<uint8_t> before = table(m);
        m.set_bc(5);
        m.set_de(5);
        ASSERT_TRUE(m.call(kCopyPosition));
        EXPECT_EQ(table(m), before);
        EXPECT_EQ(m.ctx()->a, 0x22);
        EXPECT_EQ(m.bc(), 5);
        EXPECT_EQ(m.de(), 5);
    });
}

// The spawn scan: an index entry at 7:5200 naming a placement record at 7:5300.
constexpr uint16_t kEntry = 0x5200, kPlacement = 0x5300;

// column, row, dx and dy go into the placement record as they are; dx and dy act as signed pixel
// offsets. Negative slot values select one of three failing outcomes, each with its own checks,
// and x and y are then unused.
struct SpawnCase {
    const char* name;
    uint8_t view_col, view_row;
    bool wraps;
    uint8_t column, row, dx, dy;
    uint16_t record;                // definition record of the object
    std::vector<std::pair<int, uint16_t>> live;  // slot, its obj_spawn_ref (made live)
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    int slot;  // -1: refused before the creation; -2: created and released again; -3: no free slot
    uint16_t x, y;
};

// With the view at column 10, columns 7 to 21 pass. At view column 2 the lower bound would be -1,
// and column 0 must still pass. Offsets are sign-extended onto the 16-bit position: 5 * 16 + 24 -
// 128 = -24, stored as 0xFFE8. Object id 0x0B is bit 3 of byte 1 in object_id_set, so 0x08 marks
// it taken, and 0xF7 sets every other bit of that byte.
const SpawnCase kSpawns[] = {
    {"column col + 11 passes", 10, 5, false, 21, 5, 0, 0, kRecordMap, {}, {}, 1, 21 * 16 + 16, 5 * 16 + 24},
    {"column col + 12 is refused", 10, 5, false, 22, 5, 0, 0, kRecordMap, {}, {}, -1, 0, 0},
    {"column col - 3 passes", 10, 5, false, 7, 5, 0, 0, kRecordMap, {}, {}, 1, 7 * 16 + 16, 5 * 16 + 24},
    {"column col - 4 is refused", 10, 5, false, 6, 5, 0, 0, kRecordMap, {}, {}, -1, 0, 0},
    {"col 2: column 0 passes", 2, 5, false, 0, 5, 0, 0, kRecordMap, {}, {}, 1, 16, 5 * 16 + 24},
    {"a wrapping room skips the column test", 10, 5, true, 60, 5, 0, 0, kRecordMap, {}, {}, 1, 60 * 16 + 16, 104},
    {"row row + 9 passes", 10, 5, false, 10, 14, 0, 0, kRecordMap, {}, {}, 1, 176, 14 * 16 + 24},
    {"row row + 10 is refused", 10, 5, false, 10, 15, 0, 0, kRecordMap, {}, {}, -1, 0, 0},
    {"row row - 4 is refused", 10, 5, false, 10, 1, 0, 0, kRecordMap, {}, {}, -1, 0, 0},
    {"offsets -1 and -128", 10, 5, false, 10, 5, 0xFF, 0x80, kRecordMap, {}, {}, 1, 175, 0xFFE8},
    {"offset +127", 10, 5, false, 10, 5, 0x7F, 0x00, kRecordMap, {}, {}, 1, 176 + 127, 104},
    {"a live object from the record blocks it", 10, 5, false, 10, 5, 0, 0, kRecordMap, {{4, kPlacement}}, {}, -1,
     0, 0},
    {"another record does not", 10, 5, false, 10, 5, 0, 0, kRecordMap, {{1, 0x5301}}, {}, 2, 176, 104},
    {"a taken item is created and released again", 10, 5, false, 10, 5, 0, 0, kRecordItem, {},
     {{guest::object_id_set + 1, 0x08}}, -2, 0, 0},
    {"an item not yet taken stays", 10, 5, false, 10, 5, 0, 0, kRecordItem, {}, {{guest::object_id_set + 1, 0xF7}}, 1,
     176, 104},
    {"slots 1-12 all live", 10, 5, false, 10, 5, 0, 0, kRecordMap,
     {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}}, {}, -3, 0,
     0},
};

TEST(GuestSpawnScan, PlacementRecordsBecomeObjects) {
    for (const SpawnCase& t : kSpawns) {
        SCOPED_TRACE(t.name);
        // The index entry holds a byte and then the placement address, low byte first. In the
        // placement record, four bytes of position come before a seven-byte descriptor of the same
        // layout as kDescriptorBytes, which therefore starts at 0x5304.
        const std::vector<Patch> patches{
            kDefinitions,
            {7, kEntry, {0x33, static_cast<uint8_t>(kPlacement), static_cast<uint8_t>(kPlacement >> 8)}},
            {7, kPlacement, {t.column, t.row, t.dx, t.dy, 0x03, 0x61, 0x03, 0x51, static_cast<uint8_t>(t.record),
                             static_cast<uint8_t>(t.record >> 8), 0x0B}}};
        run_both(patches, [&](GuestMachine& m) {
            m.map_bank(7);
            m.poke(guest::level_data_bank, 7);
            m.poke(guest::view_origin, {t.view_col, t.view_row});
            m.poke(guest::video_request_flags, t.wraps ? 0x80 : 0x00);
            // A freed slot whose spawn word names the record does not block it.
            poke16(m, word_at(guest::obj_spawn_ref, 1), kPlacement);
            // Runs after slot 1 was given the placement address, so a case that makes slot 1 live
            // replaces that word. In the "another record" case it becomes 0x5301, which differs
            // from 0x5300 in the low byte only and must not block.
            for (const auto& [slot, ref] : t.live) {
                m.poke(static_cast<uint16_t>(guest::obj_state + slot), 1);
                poke16(m, word_at(guest::obj_spawn_ref, slot), ref);
            }
            for (const auto& [address, value] : t.memory) m.poke(address, value);
            const std::vector<uint8_t> before = table(m);
            // A marker that tells the two refusals apart: 0x0777 survives when the scan stops
            // before the creation, and 0x0D0D replaces it when the creation ran and found slots 1
            // to 12 full.
            m.set_bc(0x0777);
            m.set_hl(kEntry);
            ASSERT_TRUE(m.call(kSpawnScan));
            if (t.slot == -1 || t.slot == -3) {
                EXPECT_EQ(table(m), before);
                EXPECT_EQ(m.bc(), t.slot == -1 ? 0x0777 : 0x0D0D) << "BC changes only when the creation ran";
                return;
            }
            // The taken item does reach slot 1 before it is given up. Only its state goes back to
            // 0, so the script address written by the creation is still there, and comparing the
            // whole table would fail here.
            if (t.slot == -2) {
                EXPECT_EQ(m.bc(), 1);
                EXPECT_EQ(m.peek(guest::obj_state + 1), 0) << "released at once";
                EXPECT_EQ(m.peek16(word_at(guest::obj_script_a, 1)), 0x5103) << "the creation's fields stay";
                return;
            }
            EXPECT_EQ(m.bc(), t.slot);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + t.slot)), 1);
            EXPECT_EQ(pixel_at(m, guest::obj_map_x, t.slot), t.x);
            EXPECT_EQ(pixel_at(m, guest::obj_map_y, t.slot), t.y);
            EXPECT_EQ(m.peek(record_at(guest::obj_map_x, t.slot)), 0);
            // Storing the record's address in the object is what lets a later scan recognise that
            // this placement is already live.
            EXPECT_EQ(m.peek16(word_at(guest::obj_spawn_ref, t.slot)), kPlacement);
            EXPECT_EQ(m.peek(guest::scratch_a), static_cast<uint8_t>(kPlacement));
            EXPECT_EQ(m.peek(guest::scratch_b), kPlacement >> 8);
        });
    }
}

}  // namespace
}  // namespace guest_test
