// The room set-up and the room change through a door, on fixture tables (room_table, room records, the level-4
// tables, door_table), in both execution forms. The decompressor is watched at its entry, so that its calls'
// bank, source and destination are checked.
#include <gtest/gtest.h>

#include <array>

#include "guest_machine.h"

namespace guest_test {
namespace {

// Five room_table entries in room_fixture spell this address out as bytes 00h 39h, so the two must
// change together.
constexpr uint16_t kRecords = 0x3900;  // every level's room records, in the fixtures

// One room record in the test's own terms. The fields are not in the guest's byte order:
// record_bytes sets that order, so a new field must be placed there as well. The defaults describe
// a plain 20 x 12 room without mode bits, which lets a case name only what it varies.
struct Room {
    uint8_t bank = 3;
    uint16_t map = 0x5000;
    uint8_t width = 20, height = 12, fade = 0, flag_bits = 0, limit = 10;
};

// The map address goes out high byte first, unlike the room_table entries, which are low byte
// first: map 5100h becomes 51h 00h in bytes 1 and 2 of the eight.
std::vector<uint8_t> record_bytes(const Room& r) {
    return {r.bank, static_cast<uint8_t>(r.map >> 8), static_cast<uint8_t>(r.map), r.width, r.height, r.fade,
            r.flag_bits, r.limit};
}

// room_table: every level's records at kRecords; the rooms given; the level-4 tables: room k borrows level
// kBorrow[k], tune 10h + k; level_tile_table record n: bank 20h + n, source 4100h + n x 100h, VRAM 8800h + n x
// 10h; the alternative: bank 30h + n, 6100h + n x 100h, 9000h + n x 10h; cell_set_table record n: bank 40h + n,
// source 5000h + n x 100h.
constexpr std::array<uint8_t, 10> kBorrow = {2, 1, 3, 4, 0, 2, 4, 1, 0, 3};

// A room's index is its position in the vector, because the records are laid end to end from
// kRecords. All five levels point at the same records, so a case can change its level without
// moving its room.
std::vector<Patch> room_fixture(const std::vector<Room>& rooms) {
    Patch table{0, 0x38B1, {}};
    for (int level = 0; level < 5; ++level) table.bytes.insert(table.bytes.end(), {0x00, 0x39});
    Patch records{0, kRecords, {}};
    for (const Room& r : rooms) {
        const std::vector<uint8_t> b = record_bytes(r);
        records.bytes.insert(records.bytes.end(), b.begin(), b.end());
    }
    // One patch covers two tables that touch: the ten borrowed levels at 1BC5h, then the ten tunes
    // from 1BCFh. Dropping or adding an entry in kBorrow would shift the tunes.
    Patch level4{0, 0x1BC5, {kBorrow.begin(), kBorrow.end()}};
    for (int k = 0; k < 10; ++k) level4.bytes.push_back(static_cast<uint8_t>(0x10 + k));
    // Three tables run on without a gap: five 5-byte records at 2070h, the five alternative ones
    // at 2089h and five 3-byte cell set records at 20A2h, ending just before 20B1h. In a tile
    // record the source is high byte first but the VRAM address low byte first.
    Patch tiles{0, 0x2070, {}};
    for (int alt = 0; alt < 2; ++alt)
        for (int n = 0; n < 5; ++n)
            tiles.bytes.insert(tiles.bytes.end(),
                               {static_cast<uint8_t>((alt ? 0x30 : 0x20) + n), static_cast<uint8_t>((alt ? 0x61 : 0x41) + n),
                                0x00, static_cast<uint8_t>(n * 0x10), static_cast<uint8_t>(alt ? 0x90 : 0x88)});
    for (int n = 0; n < 5; ++n)
        tiles.bytes.insert(tiles.bytes.end(), {static_cast<uint8_t>(0x40 + n), static_cast<uint8_t>(0x50 + n), 0x00});
    std::vector<Patch> out = {table, records, level4, tiles};
    // The rooms' map streams stay erased ROM (FFh), whatever the data set places there.
    for (const Room& r : rooms) out.push_back({r.bank, r.map, std::vector<uint8_t>(0x100, 0xFF)});
    return out;
}

// The registers at one entry of the decompressor. The whole of BC is compared with the bank
// number, so B must be 0 as well as C being right.
struct Decompression {
    uint16_t bc, hl, de;
    bool operator==(const Decompression& o) const { return bc == o.bc && hl == o.hl && de == o.de; }
};

// GoogleTest finds this operator when a comparison fails and prints the addresses in hex instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const Decompression& d) {
    return os << std::hex << "{bc " << d.bc << ", hl " << d.hl << ", de " << d.de << "}";
}

// Keeps the calls in the order they were made. The caller must turn on keep_registers before the
// guest runs, as the records are read from there.
std::vector<Decompression> decompressions(const GuestMachine::Watch& w) {
    std::vector<Decompression> out;
    for (const auto& r : w.registers) out.push_back({r.bc, r.hl, r.de});
    return out;
}

// Four 2 x 2 blocks in a map 60 cells wide, each listed top left, bottom left, top right, bottom
// right. Offset 111 is 60 x 1 + 51, so the first block starts at column 51, row 1; the others
// start at (51, 5), (57, 1) and (57, 5). The offsets hold for width 60 only, which is why the
// level 4 room 0 cases use that width.
constexpr uint16_t kMarkCells[4][4] = {
    {guest::map_buffer + 111, guest::map_buffer + 171, guest::map_buffer + 112,
     guest::map_buffer + 172}, {guest::map_buffer + 351, guest::map_buffer + 411, guest::map_buffer + 352,
                                guest::map_buffer + 412},
    {guest::map_buffer + 117, guest::map_buffer + 177, guest::map_buffer + 118,
     guest::map_buffer + 178}, {guest::map_buffer + 357, guest::map_buffer + 417, guest::map_buffer + 358,
                                guest::map_buffer + 418}};

// ---- Room set-up ----

struct SetupCase {
    const char* what;
    uint8_t level, room;
    Room record;
    std::array<uint8_t, 10> flags_in;  // room_flags D043-D04C
    // video_in is added to a preset bit 7 and must come out unchanged; the cases use it for bit 5,
    // the restart bit.
    uint8_t data_set = 0, video_in = 0x00;
    // Results
    uint8_t pending_tune;
    uint8_t fade_bit4, status_bit6, wrap;  // fade_control bit 4, status_bar_flags bit 6, video_request_flags bit 7
    std::array<uint8_t, 10> flags_out;
};

// Every byte the set-up should write is first given a value that differs from most expected
// results, and the registers it should keep get recognisable ones. A skipped write or a lost
// register then shows up as the old or a strange value.
TEST(GuestRoomSetup, RecordModeBitsAndLevelFour) {
    // Entries 1 to 4 are the four marks and the 7 in entry 5 is a witness: it is cleared when all
    // four marks are set and stays when one is missing, as in the next array. The stale array has
    // values in entries 0 and 6 to 9, which must survive outside level 4 and go in level 4's other
    // rooms.
    const std::array<uint8_t, 10> marks = {0, 1, 1, 1, 1, 7, 0, 0, 0, 0};
    const std::array<uint8_t, 10> some = {0, 1, 0, 1, 1, 7, 0, 0, 0, 0};
    const std::array<uint8_t, 10> stale = {5, 0, 0, 0, 0, 0, 9, 9, 9, 9};
    auto room = [](uint8_t flag_bits, uint8_t width = 20) {
        Room r;
        r.flag_bits = flag_bits;
        r.width = width;
        return r;
    };
    // The mode bits have a precedence that the combined cases pin down: bit 0 wins over bits 4 and
    // 2, and bit 4 wins over bit 2. Bit 3 is independent of them, so 0Ch gives both tune 8 and the
    // wrapping map. Level 4's room 0 sets fade_control bit 4 even with no mode bits in its record.
    const SetupCase cases[] = {
        {"level 0, no mode bits", 0, 2, room(0x00), stale, 0, 0x00, 0xFF, 0, 0, 0, stale},
        {"tune request bit", 1, 0, room(0x08), stale, 0, 0x00, 0x08, 0, 0, 0, stale},
        {"bits 0 and 4: only the view stays", 2, 1, room(0x11), stale, 0, 0x00, 0xFF, 1, 0, 0, stale},
        {"bits 0 and 2: only the view stays", 3, 1, room(0x05), stale, 0, 0x00, 0xFF, 1, 0, 0, stale},
        {"bits 4 and 2: only status bit 6", 0, 1, room(0x14), stale, 0, 0x00, 0xFF, 0, 1, 0, stale},
        {"bit 2: the map wraps", 0, 1, room(0x0C), stale, 0, 0x00, 0x08, 0, 0, 1, stale},
        {"width 8", 0, 3, room(0x00, 8), stale, 0, 0x00, 0xFF, 0, 0, 0, stale},
        {"the restart bit outside level 4", 0, 2, room(0x00), stale, 0, 0x20, 0xFF, 0, 0, 0, stale},
        {"level 4 room 0, all four marks", 4, 0, room(0x00, 60), marks, 0, 0x00, 0xFF, 1, 0, 0,
         {0, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"level 4 room 0, three marks", 4, 0, room(0x00, 60), some, 0, 0x00, 0xFF, 1, 0, 0,
         {0, 1, 0, 1, 1, 7, 0, 0, 0, 0}},
        {"level 4 room 3 keeps its mark", 4, 3, room(0x00), stale, 0, 0x00, 0xFF, 0, 0, 0,
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"level 4 room 7 keeps none", 4, 7, room(0x00), stale, 1, 0x00, 0xFF, 0, 0, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"level 4 room 5 after a restart: its tune", 4, 5, room(0x08), stale, 0, 0x20, 0x15, 0, 0, 0,
         {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"level 4 room 6 borrows level 4: no common graphics", 4, 6, room(0x00), stale, 0, 0x00, 0xFF, 0, 0, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const SetupCase& t : cases) {
        SCOPED_TRACE(t.what);
        // Ten records, one for each entry of the level-4 tables, so that any room index used by
        // the cases has a record behind it.
        std::vector<Room> rooms(10);
        rooms[t.room] = t.record;
        // The map address carries the room number, for example 5700h for room 7, while the unused
        // records keep 5000h. The source seen at the decompressor then tells which record was
        // read.
        rooms[t.room].map = static_cast<uint16_t>(0x5000 + t.room * 0x100);
        run_both(room_fixture(rooms), [&](GuestMachine& m) {
            m.enable_frames();
            ASSERT_TRUE(m.call(0x21BB));  // the decompressor's output routine, as the start-up writes it
            // Cells that still hold EEh afterwards were not written, which separates the blocks of
            // marked rooms (15h to 18h) from those left out.
            for (int i = 0; i < 0x500; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i), 0xEE);
            m.poke(guest::level_index, t.level);
            m.poke(guest::room_index, t.room);
            m.poke(guest::level_data_set, t.data_set);
            for (int i = 0; i < 10; ++i) m.poke(static_cast<uint16_t>(guest::room_flags + i), t.flags_in[i]);
            // 33h is neither the FFh expected without a tune nor one of the tunes in the cases, so
            // a missing write is noticed.
            m.poke(guest::pending_tune_id, 0x33);
            m.poke(guest::oam_prev_fill, 0x00);
            m.poke(guest::scratch_a, {0xAA, 0xBB});
            // Bit 7 starts set, so a room that does not wrap passes only if the set-up clears it.
            m.poke(guest::video_request_flags, static_cast<uint8_t>(0x80 | t.video_in));
            // Bits 7, 6 and 0 start set. The result must be 01h, or 41h when the record asks for
            // bit 6: bit 0 is kept and bit 7 goes in either case.
            m.poke(guest::status_bar_flags, 0xC1);
            m.poke(guest::fade_control, 0x00);
            m.set_bc(0x1234);
            m.set_hl(0x5678);
            GuestMachine::Watch& decompress = m.watch(0x20C1);
            decompress.keep_registers = true;
            // 70224 clock cycles make one Game Boy frame, so the limit is ten frames and a hang
            // fails here instead of blocking the run.
            ASSERT_TRUE(m.call_stepped(0x19F9, 10u * 70224u));
            // The set-up must return with the LCD off in both the hardware register and its
            // shadow; in the whole room change it goes on later, after the view and the objects.
            EXPECT_EQ(m.read_io(0xFF40) & 0x80, 0);
            EXPECT_EQ(m.peek(guest::lcdc_shadow) & 0x80, 0);
            EXPECT_EQ(m.bc(), 0x1234);
            EXPECT_EQ(m.hl(), 0x5678);
            EXPECT_EQ(m.peek(guest::map_width), t.record.width);
            // The view is 10 cells wide, so width 20 gives 10. The subtraction is done in a byte:
            // width 8 gives FEh, and the cast keeps the expected value in the same range.
            EXPECT_EQ(m.peek(guest::view_col_max), static_cast<uint8_t>(t.record.width - 10));
            EXPECT_EQ(m.peek(guest::map_height), t.record.height);
            EXPECT_EQ(m.peek(guest::view_col_limit), t.record.limit);
            EXPECT_EQ(m.peek(guest::pending_tune_id), t.pending_tune);
            EXPECT_EQ(m.peek(guest::oam_prev_fill), 0xFF);
            EXPECT_EQ((m.peek(guest::fade_control) >> 4) & 1, t.fade_bit4);
            EXPECT_EQ(m.peek(guest::status_bar_flags), 0x01 | t.status_bit6 << 6);
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0xA0, t.wrap << 7 | t.video_in);
            for (int i = 0; i < 10; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::room_flags + i)),
                                                   t.flags_out[i]) << i;
            // The decompressions: the map, then in level 4 the common graphics (unless the borrowed level is 4),
            // the level tiles and the cell set of the borrowed level.
            std::vector<Decompression> expected = {
                {t.record.bank, static_cast<uint16_t>(0x5000 + t.room * 0x100), guest::map_buffer}};
            if (t.level == 4) {
                const uint8_t s = kBorrow[t.room];
                // Rooms 3 and 6 borrow level 4 in kBorrow, so they go straight to the level tiles;
                // the other level-4 rooms load two common sets first, chosen by the data set.
                if (s != 4) {
                    if (t.data_set == 0) {
                        expected.push_back({0x02, 0x4000, 0x8000});
                        expected.push_back({0x02, 0x4855, 0x9670});
                    } else {
                        expected.push_back({0x0A, 0x488D, 0x8000});
                        expected.push_back({0x0A, 0x50F3, 0x9670});
                    }
                }
                const bool alt = t.data_set != 0;
                // Room 7 with data set 1 borrows level 1: bank 31h, source 6200h, destination
                // 9010h. The cell set that follows has no alternative table, so it is bank 41h,
                // source 5100h for either data set.
                expected.push_back({static_cast<uint16_t>((alt ? 0x30 : 0x20) + s),
                                    static_cast<uint16_t>((alt ? 0x6100 : 0x4100) + s * 0x100),
                                    static_cast<uint16_t>((alt ? 0x9000 : 0x8800) + s * 0x10)});
                expected.push_back({static_cast<uint16_t>(0x40 + s), static_cast<uint16_t>(0x5000 + s * 0x100),
                                    guest::cell_tile_table});
                // The tile record's bank and the borrowed level are left behind in the scratch
                // bytes. Outside level 4 the AAh and BBh from before the call must still be there.
                EXPECT_EQ(m.peek(guest::scratch_a), (alt ? 0x30 : 0x20) + s);
                EXPECT_EQ(m.peek(guest::scratch_b), s);
            } else {
                EXPECT_EQ(m.peek(guest::scratch_a), 0xAA);
                EXPECT_EQ(m.peek(guest::scratch_b), 0xBB);
            }
            // Comparing the whole list checks order and number too, so an extra decompression
            // fails as surely as a wrong address.
            EXPECT_EQ(decompressions(decompress), expected);
            // The marked rooms' blocks in room 0's map.
            for (int mark = 0; mark < 4; ++mark) {
                // Mark 0 belongs to room flag 1, hence the offset. With three marks, flag 2 is 0
                // and only the block at (51, 5) keeps its EEh.
                const bool shown = t.level == 4 && t.room == 0 && t.flags_in[1 + mark] != 0;
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(m.peek(kMarkCells[mark][k]), shown ? 0x15 + k : 0xEE) << mark << " " << k;
            }
        });
    }
}

// ---- Room change through a door ----

struct Door {
    // The nine bytes of a door record in table order: the first four are the key that the search
    // compares, the rest say where the door leads. The view position counts from 0 while
    // view_origin counts from 1, and x and y are cells of the view, not pixels.
    uint8_t level, room, column, row, destination, view_column, view_row, x, y;
};

// FFh in the place of a level closes the table, so no record may use it as its level.
Patch door_table(const std::vector<Door>& doors) {
    Patch p{0, 0x3B3D, {}};
    for (const Door& d : doors)
        p.bytes.insert(p.bytes.end(), {d.level, d.room, d.column, d.row, d.destination, d.view_column, d.view_row, d.x, d.y});
    p.bytes.push_back(0xFF);
    return p;
}

// The defaults put the probe on cell (6, 7) of room 2, the key of most records below. A case
// changes one field and the expected cell moves with it.
struct Probe {
    uint8_t level = 0, room = 2;
    uint8_t column = 3, row = 2;       // view_origin
    uint8_t scroll_x = 0x05, scroll_y = 0x03;
    uint8_t x = 0x38, y = 0x50;         // probe_point: cell column 3 + ((38h + 5) >> 4) = 6, row 2 + ((50h + 3 + 10) >> 4) = 7
    uint8_t width = 20;
};

// view_origin and probe_point are two-byte pairs, column or x first. The map width belongs here
// because the search needs it to bring a column past the edge back round.
void set_probe(GuestMachine& m, const Probe& p) {
    m.poke(guest::level_index, p.level);
    m.poke(guest::room_index, p.room);
    m.poke(guest::view_origin, {p.column, p.row});
    m.poke(guest::scroll_x, p.scroll_x);
    m.poke(guest::scroll_y, p.scroll_y);
    m.poke(guest::probe_point, {p.x, p.y});
    m.poke(guest::map_width, p.width);
}

// Work RAM comes first, so an index into the vector is the address less C000h, which the
// refused-door test relies on. High RAM is taken up to FFEFh; the I/O registers and the last bytes
// below FFFFh are left out.
std::vector<uint8_t> ram(const GuestMachine& m) {
    std::vector<uint8_t> out;
    for (uint32_t a = 0xC000; a < 0xE000; ++a) out.push_back(m.peek(static_cast<uint16_t>(a)));
    for (uint32_t a = 0xFF80; a < 0xFFF0; ++a) out.push_back(m.peek(static_cast<uint16_t>(a)));
    return out;
}

// A miss runs to its return and must leave RAM as it was. A hit is followed only to the door
// sound, since these fixtures hold no room records for the change that comes after it.
TEST(GuestDoor, SearchFindsTheFirstRecordOfTheProbeCell) {
    struct Case {
        const char* what;
        Probe probe;
        std::vector<Door> doors;
        int destination;  // -1: no door (A = FFh, nothing changed)
    };
    Probe wrapped;
    wrapped.column = 18;  // 18 + 6 - 3 = 21 > 20: column 1
    Probe at_width;
    at_width.column = 17;  // 20: not past the width
    Probe level4;
    level4.level = 4;
    Probe next_column;
    next_column.x = 0x3B;  // 3Bh + 5 = 40h: column 3 + 4 = 7
    Probe next_row;
    next_row.y = 0x53;  // 53h + 3 + 10 = 60h: row 8 (50h + 3 + 10 = 5Dh is row 7)
    // Where a rule could be missed, a decoy comes first: its destination is the answer a search
    // without that rule would give. In the wrap case a search that stayed at column 21 would
    // return 4 instead of 6.
    const Case cases[] = {
        {"no record for the level", Probe{}, {{1, 2, 6, 7, 9, 0, 0, 0, 0}}, -1},
        {"the level's records, none of this cell", Probe{}, {{0, 2, 6, 8, 9, 0, 0, 0, 0}, {0, 3, 6, 7, 9, 0, 0, 0, 0}}, -1},
        {"the cell", Probe{}, {{0, 2, 6, 7, 5, 0, 0, 0, 0}}, 5},
        {"skipped records of other levels, rooms, columns and rows",
         Probe{},
         {{1, 2, 6, 7, 1, 0, 0, 0, 0}, {0, 1, 6, 7, 2, 0, 0, 0, 0}, {0, 2, 5, 7, 3, 0, 0, 0, 0}, {0, 2, 6, 6, 4, 0, 0, 0, 0},
          {0, 2, 6, 7, 5, 0, 0, 0, 0}, {0, 2, 6, 7, 6, 0, 0, 0, 0}},
         5},
        {"the column past the map's width comes around once", wrapped, {{0, 2, 21, 7, 4, 0, 0, 0, 0}, {0, 2, 1, 7, 6, 0, 0, 0, 0}}, 6},
        {"a column equal to the width stays", at_width, {{0, 2, 0, 7, 4, 0, 0, 0, 0}, {0, 2, 20, 7, 6, 0, 0, 0, 0}}, 6},
        {"level 4: an unmarked destination", level4, {{4, 2, 6, 7, 3, 0, 0, 0, 0}}, 3},
        {"the fine scroll x counts: the next column", next_column,
         {{0, 2, 6, 7, 4, 0, 0, 0, 0}, {0, 2, 7, 7, 6, 0, 0, 0, 0}}, 6},
        {"the fine scroll y counts: the next row", next_row, {{0, 2, 6, 7, 4, 0, 0, 0, 0}, {0, 2, 6, 8, 6, 0, 0, 0, 0}},
         6},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both({door_table(t.doors)}, [&](GuestMachine& m) {
            set_probe(m, t.probe);
            m.poke(guest::room_flags, {0, 0, 0, 2, 0, 0, 0, 0, 0, 0});  // room 3: 2, not a mark
            GuestMachine::Watch& sound = m.watch(0x1E96);
            // Taken after all the pokes, so that a difference can only come from the guest's own
            // code.
            const std::vector<uint8_t> before = ram(m);
            if (t.destination < 0) {
                ASSERT_TRUE(m.call_stepped(0x0483, 100000));
                EXPECT_EQ(m.ctx()->a, 0xFF);
                EXPECT_EQ(sound.hits, 0);
                EXPECT_TRUE(ram(m) == before) << "RAM changed";
            } else {
                // Enters the routine by hand, making room on the stack as a CALL would. The return
                // address is not filled in, which is fine only because the run stops at 1E96h,
                // before any return through it.
                m.ctx()->sp = static_cast<uint16_t>(m.ctx()->sp - 2);
                m.ctx()->pc = 0x0483;
                ASSERT_TRUE(m.step_to(0x1E96, -1, 100000));  // the door sound: the door is taken
                EXPECT_EQ(m.ctx()->a, 7);
                // The destination is already in room_index when the sound is requested, so it can
                // be checked without running the change.
                EXPECT_EQ(m.peek(guest::room_index), t.destination);
            }
        });
    }
}

// The same marked destination is tried from three levels: 4 and 5 refuse it, 3 takes it, so the
// test is for level 4 and up. Together with the value 2 accepted in the search test, this shows
// that a flag of 1 refuses while 2 does not.
TEST(GuestDoor, LevelFourRefusesAMarkedDestination) {
    for (uint8_t level : {uint8_t{4}, uint8_t{5}, uint8_t{3}}) {
        SCOPED_TRACE(int(level));
        Probe p;
        p.level = level;
        run_both({door_table({{level, 2, 6, 7, 4, 0, 0, 0, 0}})}, [&](GuestMachine& m) {
            set_probe(m, p);
            m.poke(guest::room_flags, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0});  // room 4 marked
            GuestMachine::Watch& sound = m.watch(0x1E96);
            if (level >= 4) {
                std::vector<uint8_t> before = ram(m);
                // A refusal is not free of effects, unlike a miss: the room index is lost. The
                // subtraction turns the address into an index of the snapshot, which starts at
                // shadow_oam.
                before[guest::room_index - guest::shadow_oam] = 0;  // room_index alone becomes 0
                ASSERT_TRUE(m.call_stepped(0x0483, 100000));
                EXPECT_EQ(m.ctx()->a, 0xFF);
                EXPECT_EQ(sound.hits, 0);
                EXPECT_TRUE(ram(m) == before) << "RAM changed";
            } else {
                m.ctx()->sp = static_cast<uint16_t>(m.ctx()->sp - 2);
                m.ctx()->pc = 0x0483;
                ASSERT_TRUE(m.step_to(0x1E96, -1, 100000));
                EXPECT_EQ(m.peek(guest::room_index), 4);
            }
        });
    }
}

// The whole change: from room 2 through its door to room 1 of the fixture, with the view at (4, 2) of room 1's
// 30-cell map and the actor at cell (3, 5) of the view.
struct ChangeCase {
    const char* what;
    // The start values of the state bytes that decide whether the actor shoots and whether its
    // frame loop runs. They are also checked afterwards, because the change clears nearly all of
    // them.
    uint8_t flags_b, flags_c, flags_d, flags_f, action;
    uint8_t room_flag_bits;  // of the destination: 08h asks for tune 8
    int shot;                // 0: none, 1: func_380a, 2: func_385b
    int actor_frames;        // rounds of the actor's frame loop (-1: the loop does not run)
};

TEST(GuestDoor, RoomChange) {
    // Bit 3 of state_flags_b leads to a shot and 19 frames, with bit 7 also set to the special
    // one. Bit 4 of state_flags_d suppresses both, although bit 3 is set in that case too. Without
    // a shot, the case with actor_action 1 still runs one frame.
    const ChangeCase cases[] = {
        {"with a shot: 19 frames", 0x08, 0x00, 0x00, 0x00, 0x00, 0x08, 1, 19},
        {"the special state's shot, facing left", 0x88, 0x20, 0x00, 0x00, 0x00, 0x00, 2, 19},
        {"no shot, actor_action 1: one frame", 0x00, 0x00, 0x00, 0x20, 0x01, 0x08, 0, 1},
        {"state_flags_d bit 4: no frames", 0x08, 0x20, 0x10, 0x00, 0x00, 0x00, 0, -1},
        {"no state for a shot", 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0, -1},
    };
    for (const ChangeCase& t : cases) {
        SCOPED_TRACE(t.what);
        // Room 2 is the one left and room 1 the one entered; room 0 only fills its place. Room 1
        // differs from the defaults in size, fade, limit and map, so values left from room 2 would
        // be visible.
        std::vector<Room> rooms(3);
        rooms[1].width = 30;
        rooms[1].height = 14;
        rooms[1].fade = 1;
        rooms[1].flag_bits = t.room_flag_bits;
        rooms[1].limit = 20;
        rooms[1].map = 0x5100;
        rooms[2].fade = 0;
        std::vector<Patch> patches = room_fixture(rooms);
        // The key (level 0, room 2, cell 6, 7) is the default probe's cell. The rest reads: to
        // room 1, view at 3, 1 counted from 0, actor at cell 3, 5 of that view.
        patches.push_back(door_table({{0, 2, 6, 7, 1, 3, 1, 3, 5}}));
        patches.push_back({0, 0x20B1, std::vector<uint8_t>(16, 0x00)});  // fade tables
        run_both(patches, [&](GuestMachine& m) {
            m.enable_frames();
            ASSERT_TRUE(m.call(0x21BB));  // the decompressor's output routine, as the start-up writes it
            set_probe(m, Probe{});
            // What the decompressor would have written: codes by map offset, each 256-byte page shifted by 7 so
            // that a view taken from the wrong page shows; cell code n has tiles n..n+3.
            for (int i = 0; i < 0x500; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i),
                                                   static_cast<uint8_t>(i + 7 * (i >> 8)));
            for (int code = 0; code < 256; ++code)
                for (int k = 0; k < 4; ++k) m.poke(static_cast<uint16_t>(guest::cell_tile_table + 4 * code + k),
                                                   static_cast<uint8_t>(code + k));
            m.poke(guest::state_flags_b, t.flags_b);
            // The low bits and bit 6 are set on top of the case's value so that the change has
            // something to clear; only bit 5, the facing, may be left at the end.
            m.poke(guest::state_flags_c, static_cast<uint8_t>(t.flags_c | 0x4F));
            m.poke(guest::state_flags_d, t.flags_d);
            m.poke(guest::state_flags_f, t.flags_f);
            m.poke(guest::state_flags_a, 0x55);
            m.poke(guest::status_bar_flags, 0x00);
            m.poke(guest::actor_action, t.action);
            m.poke(guest::level_flags, 0xFF);
            m.poke(guest::current_tune_id, 0x02);
            m.poke(guest::actor_speed, {0x01, 0x20, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00,
                                        0x00});  // D074-D07E
            m.poke(guest::stroke_step, 0x77);
            m.poke(guest::actor_vcurve_index, 0x03);
            m.poke(guest::actor_table_ref, {0x12, 0x34});
            // The watches must be in place before the call, as both the order and the number of
            // hits are read from them afterwards.
            GuestMachine::Watch& sound = m.watch(0x1E96);
            GuestMachine::Watch& shot = m.watch(0x380A);
            GuestMachine::Watch& special_shot = m.watch(0x385B);
            const uint16_t shot_entry = t.shot == 2 ? 0x385B : 0x380A;
            // These two bytes are overwritten before the change is over, so their values are
            // sampled at the moment the shot routine is entered.
            GuestMachine::Watch& shot_flags_b = m.watch(shot_entry, -1, guest::state_flags_b);
            GuestMachine::Watch& shot_level_flags = m.watch(shot_entry, -1, guest::level_flags);
            GuestMachine::Watch& frame_round = m.watch(0x0555);
            GuestMachine::Watch& scripts = m.watch(0x21E6);
            scripts.keep_registers = true;
            GuestMachine::Watch& direction = m.watch(0x19C9);
            GuestMachine::Watch& fade_out = m.watch(0x0648);
            GuestMachine::Watch& setup = m.watch(0x19F9);
            GuestMachine::Watch& view = m.watch(0x1964, -1,
                                                guest::status_bar_flags);  // status_bar_flags as the view is drawn
            GuestMachine::Watch& objects = m.watch(0x21FB);
            GuestMachine::Watch& lcd_on = m.watch(0x1E67);
            GuestMachine::Watch& fade_in = m.watch(0x0670);
            GuestMachine::Watch& tune = m.watch(0x1EB4);
            ASSERT_TRUE(m.call_stepped(0x0483, 200u * 70224u));
            EXPECT_EQ(m.ctx()->a, 0x00);
            // The sequence.
            EXPECT_EQ(sound.hits, 1);
            EXPECT_EQ(shot.hits, t.shot == 1 ? 1 : 0);
            EXPECT_EQ(special_shot.hits, t.shot == 2 ? 1 : 0);
            EXPECT_EQ(frame_round.hits, t.actor_frames < 0 ? 0 : t.actor_frames);
            for (GuestMachine::Watch* w : {&direction, &fade_out, &setup, &view, &objects, &lcd_on, &fade_in})
                EXPECT_EQ(w->hits, 1);
            // Each pair compares first hits, and the pairs from the direction step to the fade-in
            // form a chain. The set-up leaves the LCD off, so the view and the objects have to be
            // drawn before it goes on, and the fade-in comes last.
            EXPECT_LT(sound.first_cycle, scripts.first_cycle);
            EXPECT_LT(direction.first_cycle, fade_out.first_cycle);
            EXPECT_LT(fade_out.first_cycle, setup.first_cycle);
            EXPECT_LT(setup.first_cycle, view.first_cycle);
            EXPECT_LT(view.first_cycle, objects.first_cycle);
            EXPECT_LT(objects.first_cycle, lcd_on.first_cycle);
            EXPECT_LT(lcd_on.first_cycle, fade_in.first_cycle);
            if (t.shot) {
                EXPECT_EQ(m.peek(guest::actor_action), 4);
                ASSERT_EQ(shot_flags_b.values.size(), 1u);
                EXPECT_EQ(shot_flags_b.values[0], t.flags_b | 0x04) << "state_flags_b bit 2 not set for the shot";
                ASSERT_EQ(shot_level_flags.values.size(), 1u);
                EXPECT_EQ(shot_level_flags.values[0], 0xF9) << "the shot clears level_flags bits 1 and 2 only";
            }
            // Slot 0's scripts restarted with the base script (the step before the fade), then by the
            // appearance after the new view.
            bool base_restart = false;
            // Scripts are started more than once during the change, so one matching call is
            // enough. Script B depends on the facing: 456Ch with bit 5 of state_flags_c, otherwise
            // 4566h; BC 0 means slot 0.
            for (const auto& r : scripts.registers)
                if (r.de == 0x157A && r.hl == (t.flags_c & 0x20 ? 0x456C : 0x4566) && r.bc == 0) base_restart = true;
            EXPECT_TRUE(base_restart);
            // The new room, view and actor.
            EXPECT_EQ(m.peek(guest::room_index), 1);
            EXPECT_EQ(m.peek(guest::map_width), 30);
            EXPECT_EQ(m.peek(guest::view_origin), 4);
            EXPECT_EQ(m.peek(guest::view_origin + 1), 2);
            EXPECT_EQ(m.peek(guest::scroll_x), 0);
            EXPECT_EQ(m.peek(guest::scroll_y), 0);
            // Cell 3 becomes x 38h (3 x 16 + 8) and row 5 becomes y 50h (5 x 16): the actor stands
            // in the middle of its cell's width.
            EXPECT_EQ(m.peek(guest::probe_point), 0x38);
            EXPECT_EQ(m.peek(guest::probe_point + 1), 0x50);
            ASSERT_EQ(view.values.size(), 1u);
            EXPECT_EQ(view.values[0], 0x13);  // the redraw requests (the status bar takes them in the fade's frames)
            EXPECT_EQ(m.peek(guest::state_flags_c), t.flags_c & 0x20);
            EXPECT_EQ(m.peek(guest::state_flags_b), 0x00);
            EXPECT_EQ(m.peek(guest::state_flags_a), 0x00);
            EXPECT_EQ(m.peek(guest::state_flags_d), 0x00);
            EXPECT_EQ(m.peek(guest::frame_flags), 0x08);
            // The view drawn from map offset 30 x 1 + 3: the top-left block at 9800.
            EXPECT_EQ(m.peek(0x9800), 33) << "the view's top-left cell is not the record's";
            // Cell code 33 has tiles 33 to 36 as a 2 x 2 block: 34 lies to the right and 35 one
            // map row down, 20h further on. Code 34 follows two tiles to the right, at 9802h.
            EXPECT_EQ(m.peek(0x9801), 34);
            EXPECT_EQ(m.peek(0x9820), 35);
            EXPECT_EQ(m.peek(0x9802), 34);  // the next cell
            // The actor's movement values.
            const uint8_t values[] = {0x00, 0x00, 0x01, 0x33, 0x00, 0x00, 0x02, 0x00, 0x20, 0x0E, 0x15};
            for (int i = 0; i < 11; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::actor_speed + i)),
                                                   values[i]) << i;
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), 0x16);
            EXPECT_EQ(m.peek(guest::stroke_step), 0x00);
            EXPECT_EQ(m.peek(guest::level_flags),
                      0x00);  // level_flags: the level loader clears them after the shot's change
            // LCD on, fades over, the room's tune.
            EXPECT_EQ(m.read_io(0xFF40) & 0x80, 0x80);
            EXPECT_EQ(m.peek(guest::fade_control) & 0x80, 0x00);
            // Only a record with the tune bit starts music; otherwise tune 2 goes on playing. In
            // both cases the pending id must end as FFh, so that no request is left over.
            if (t.room_flag_bits & 0x08) {
                EXPECT_EQ(tune.hits, 1);
                EXPECT_EQ(tune.a, 8);
                EXPECT_EQ(m.peek(guest::current_tune_id), 8);
            } else {
                EXPECT_EQ(tune.hits, 0);
                EXPECT_EQ(m.peek(guest::current_tune_id), 2);
            }
            EXPECT_EQ(m.peek(guest::pending_tune_id), 0xFF);
        });
    }
}

// The fade is called alone, with its direction bit already chosen. It must return by itself with
// its busy bit clear, having run the objects on the way.
TEST(GuestDoor, FadeWithObjectsRunsAtLeastOneFrame) {
    run_both([&](GuestMachine& m) {
        m.enable_frames();
        ASSERT_TRUE(m.call(0x21BB));  // the decompressor's output routine, as the start-up writes it
        m.poke(guest::fade_control, 0x04);  // direction chosen before; bit 7 clear
        m.poke(guest::video_request_flags, 0x85);  // a tile list pending, in a wrapping room, bit 0 set
        m.set_hl(0x5678);
        GuestMachine::Watch& objects = m.watch(0x2E9C);
        GuestMachine::Watch& hiding = m.watch(0x193B);
        // The calls above may already have completed frames, so only the difference counts.
        const uint64_t frames = m.ctx()->completed_frames;
        ASSERT_TRUE(m.call_stepped(0x0648, 40u * 70224u));
        // 85h less bit 2 is 81h: the wrapping room's bit 7 and bit 0 must survive the fade.
        EXPECT_EQ(m.peek(guest::video_request_flags), 0x81) << "only the pending tile list is dropped";
        EXPECT_EQ(m.peek(guest::fade_control) & 0x80, 0);
        // Bits 6 and 3 have joined the preset bit 2, so the chosen direction is still there at the
        // end.
        EXPECT_EQ(m.peek(guest::fade_control) & 0x4C, 0x4C);
        EXPECT_EQ(m.hl(), 0x5678);
        EXPECT_GE(objects.hits, 1);
        // Each round that runs the objects also hides the unused sprites, and the next check asks
        // for at least one completed frame per round.
        EXPECT_EQ(objects.hits, hiding.hits);
        EXPECT_GE(m.ctx()->completed_frames - frames, static_cast<uint64_t>(objects.hits));
        EXPECT_EQ(m.peek(guest::oam_fill_offset), 0x00);
    });
}

}  // namespace
}  // namespace guest_test
