// The room change through doors on the game's own data set: door_table, room_table and the room records as the
// build made them (build/guest/data/rooms.txt lists the doors and rooms as the sources give them), in both
// execution forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "guest_machine.h"

namespace guest_test {
namespace {

struct SourceDoor {
    int level, room, column, row, destination, dest_column, dest_row;
};

struct SourceRoom {
    std::string name;
    int width, height;
};

struct SourceObject {
    int level, room, column, row;
    bool in_set_0;
};

struct DataSet {
    std::vector<SourceDoor> doors;
    std::vector<SourceObject> objects;
    std::map<std::pair<int, int>, SourceRoom> rooms;
    std::map<std::string, std::pair<int, int>> streams;  // name -> bank, address
};

const DataSet& data_set() {
    static const DataSet set = [] {
        DataSet d;
        std::ifstream rooms(ZANTHOR_GUEST_DATA "/rooms.txt");
        EXPECT_TRUE(rooms.good()) << ZANTHOR_GUEST_DATA "/rooms.txt";
        for (std::string line; std::getline(rooms, line);) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "door") {
                SourceDoor door{};
                in >> door.level >> door.room >> door.column >> door.row >> door.destination >> door.dest_column >>
                    door.dest_row;
                d.doors.push_back(door);
            } else if (kind == "object") {
                SourceObject o{};
                std::string dx, dy, name, script_b, script_a, definition, id, sets;
                in >> o.level >> o.room >> o.column >> o.row >> dx >> dy >> name >> script_b >> script_a >> definition >>
                    id >> sets;
                o.in_set_0 = ("," + sets + ",").find(",0,") != std::string::npos;
                d.objects.push_back(o);
            } else if (kind == "room") {
                int level = 0, room = 0;
                SourceRoom r;
                in >> level >> room >> r.name >> r.width >> r.height;
                d.rooms[{level, room}] = r;
            }
        }
        std::ifstream streams(ZANTHOR_GUEST_DATA "/streams.txt");
        for (std::string line; std::getline(streams, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream in(line);
            std::string bank, address, length, expanded, name;
            in >> bank >> address >> length >> expanded >> name;
            d.streams[name] = {std::stoi(bank, nullptr, 16), std::stoi(address, nullptr, 16)};
        }
        return d;
    }();
    return set;
}

// The door_table record of the image for a door of the sources (the record whose probe cell is the door's).
std::vector<uint8_t> table_record(const std::vector<uint8_t>& image, const SourceDoor& d) {
    for (size_t at = 0x3B3D; image.at(at) != 0xFF; at += 9) {
        if (image[at] == d.level && image[at + 1] == d.room && image[at + 2] == d.column + 1 && image[at + 3] == d.row + 2)
            return {image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at) + 9};
    }
    return {};
}

// Puts the actor where a door into (level, room) leaves it standing in cell (column, row): the view and probe
// point that the arriving door's record gives, with the fine scroll 0 and the room's width.
bool stand_at(GuestMachine& m, const std::vector<uint8_t>& image, int level, int room, int column, int row) {
    for (const SourceDoor& a : data_set().doors) {
        if (a.level != level || a.destination != room || a.dest_column != column || a.dest_row != row) continue;
        const std::vector<uint8_t> r = table_record(image, a);
        if (r.empty()) return false;
        m.poke(guest::level_index, static_cast<uint8_t>(level));
        m.poke(guest::room_index, static_cast<uint8_t>(room));
        m.poke(guest::map_width, static_cast<uint8_t>(data_set().rooms.at({level, room}).width));
        m.poke(guest::view_origin, {static_cast<uint8_t>(r[5] + 1), static_cast<uint8_t>(r[6] + 1)});
        m.poke(guest::scroll_x, 0);
        m.poke(guest::scroll_y, 0);
        m.poke(guest::probe_point, {static_cast<uint8_t>(r[7] * 16 + 8), static_cast<uint8_t>(r[8] * 16)});
        return true;
    }
    return false;
}

TEST(GuestDoorData, EveryDoorIsTakenFromWhereItsArrivalLeavesTheActor) {
    const std::vector<uint8_t> image = guest_image();
    ASSERT_FALSE(data_set().doors.empty());
    for (const SourceDoor& d : data_set().doors) {
        SCOPED_TRACE(testing::Message() << "level " << d.level << " room " << d.room << " (" << d.column << ", "
                                        << d.row << ") -> room " << d.destination);
        ASSERT_FALSE(table_record(image, d).empty()) << "no door_table record";
        run_both([&](GuestMachine& m) {
            ASSERT_TRUE(stand_at(m, image, d.level, d.room, d.column, d.row)) << "no door arrives at the cell";
            m.ctx()->sp = static_cast<uint16_t>(m.ctx()->sp - 2);
            m.ctx()->pc = 0x0483;
            ASSERT_TRUE(m.step_to(0x1E96, -1, 100000));  // the door sound: taken
            EXPECT_EQ(m.peek(guest::room_index), d.destination);
        });
    }
}

// One whole change per case, from the door's cell, on the data set: the room loaded (its record, its mode bits
// and tune), the view and the actor placed where the sources put the actor, the movement values reset, the
// room's objects created, the fades run, the LCD on.
TEST(GuestDoorData, RoomChange) {
    struct Case {
        const char* what;
        int level, room, destination;  // the door is the sources' door of that room to that destination
        uint8_t room_flags;  // video_request_flags bit 7, fade_control bit 4, tune 8: from the room's mode bits
    };
    const Case cases[] = {
        {"field to hut", 0, 0, 1, 0x00},
        {"hill to field", 0, 2, 0, 0x00},
        {"castle gate to hall: tune 8", 1, 0, 1, 0x08},
        {"cave mouth to the wrapping cave", 2, 0, 1, 0x04},
        {"shore to cabin: the view stays", 3, 0, 1, 0x01},
        {"hub to area 3: level 4's graphics", 4, 0, 3, 0x00},
        {"area 2 back to the hub", 4, 2, 0, 0x00},
    };
    const std::vector<uint8_t> image = guest_image();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const SourceDoor* door = nullptr;
        for (const SourceDoor& d : data_set().doors)
            if (d.level == t.level && d.room == t.room && d.destination == t.destination) door = &d;
        ASSERT_NE(door, nullptr);
        const SourceRoom& destination = data_set().rooms.at({t.level, door->destination});
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            ASSERT_TRUE(m.call(0x21BB));  // the decompressor's output routine, as the start-up writes it
            ASSERT_TRUE(stand_at(m, image, t.level, t.room, door->column, door->row));
            m.poke(guest::level_data_set, 0);
            m.poke(guest::current_tune_id, 0x06);
            m.poke(guest::bgp_shadow, {0xE4, 0xD0});
            m.poke(guest::fade_control, 0x00);
            m.poke(guest::video_request_flags, 0x00);
            m.poke(guest::actor_speed, {0x01, 0x20});
            GuestMachine::Watch& decompress = m.watch(0x20C1);
            decompress.keep_registers = true;
            GuestMachine::Watch& tune = m.watch(0x1EB4);
            ASSERT_TRUE(m.call_stepped(0x0483, 200u * 70224u));
            EXPECT_EQ(m.ctx()->a, 0x00);
            EXPECT_EQ(m.peek(guest::room_index), door->destination);
            EXPECT_EQ(m.peek(guest::map_width), destination.width);
            EXPECT_EQ(m.peek(guest::map_height), destination.height);
            // The actor stands where the sources say: its probe cell is the destination cell (column + 1,
            // feet row + 2, as view_origin counts).
            const uint8_t x = m.peek(guest::probe_point), y = m.peek(guest::probe_point + 1);
            EXPECT_EQ(m.peek(guest::view_origin) + (x >> 4) - 1, door->dest_column);
            EXPECT_EQ(m.peek(guest::view_origin + 1) + ((y + 10) >> 4) - 2, door->dest_row);
            EXPECT_EQ(m.peek(guest::scroll_x), 0);
            EXPECT_EQ(m.peek(guest::scroll_y), 0);
            EXPECT_EQ(m.peek16(guest::actor_speed), 0);
            EXPECT_EQ(m.peek(guest::actor_vcurve_index), 0x16);
            EXPECT_EQ(m.peek(guest::frame_flags), 0x08);
            // The room's mode bits and tune.
            EXPECT_EQ(m.peek(guest::video_request_flags) & 0x80, t.room_flags & 0x04 ? 0x80 : 0x00);
            EXPECT_EQ(m.peek(guest::fade_control) & 0x10, (t.room_flags & 0x01)
                      || (t.level == 4 && door->destination == 0) ? 0x10 : 0x00);
            EXPECT_EQ(tune.hits, t.room_flags & 0x08 ? 1 : 0);
            EXPECT_EQ(m.peek(guest::current_tune_id), t.room_flags & 0x08 ? 0x08 : 0x06);
            EXPECT_EQ(m.peek(guest::pending_tune_id), 0xFF);
            // Faded out and in again to the start-up palettes, LCD on.
            EXPECT_EQ(m.peek(guest::fade_control) & 0x80, 0x00);
            EXPECT_EQ(m.peek(guest::bgp_shadow), 0xE4);
            EXPECT_EQ(m.peek(guest::obp_shadow), 0xD0);
            EXPECT_EQ(m.read_io(0xFF40) & 0x80, 0x80);
            // The destination's objects: the actor in slot 0, and one slot per placement of the room (data set 0)
            // inside the load's window, columns view - 3 to view + 11, rows view - 3 to view + 9.
            EXPECT_EQ(m.peek(guest::obj_state), 1);
            const int col = m.peek(guest::view_origin), row = m.peek(guest::view_origin + 1);
            std::multiset<std::pair<int, int>> expected, created;
            for (const SourceObject& o : data_set().objects) {
                if (o.level != t.level || o.room != door->destination || !o.in_set_0) continue;
                if (o.column >= std::max(col - 3, 0) && o.column <= col + 11 && o.row >= std::max(row - 3, 0) &&
                    o.row <= row + 9)
                    expected.insert({o.column, o.row});
            }
            for (int slot = 1; slot < 16; ++slot) {
                if (m.peek(static_cast<uint16_t>(guest::obj_state + slot)) == 0) continue;
                const uint16_t record = m.peek16(static_cast<uint16_t>(guest::obj_spawn_ref + 2 * slot));  // obj_spawn_ref
                ASSERT_TRUE(slot <= 12 && record >= 0x4000 && record < 0x8000) << "slot " << slot;
                const size_t at = 0x07 * 0x4000 + (record - 0x4000);
                created.insert({image.at(at), image.at(at + 1)});
            }
            EXPECT_EQ(created, expected);
            // The streams loaded: the destination's map, and in level 4 its graphics and cells.
            ASSERT_FALSE(decompress.registers.empty());
            const auto map = data_set().streams.at(destination.name);
            EXPECT_EQ(decompress.registers[0].bc & 0xFF, map.first);
            EXPECT_EQ(decompress.registers[0].hl, map.second);
            EXPECT_EQ(decompress.registers[0].de, guest::map_buffer);
            if (t.level == 4) {
                // The room's borrowed level: its tiles and cells, and the common graphics unless it is level 4.
                static const char* const cell_sets[] = {"meadow", "castle", "cave", "ice", "tower"};
                const int borrowed = image.at(0x1BC5 + door->destination);
                const size_t calls = borrowed == 4 ? 3 : 5;
                ASSERT_EQ(decompress.registers.size(), calls);
                if (borrowed != 4) {
                    EXPECT_EQ(decompress.registers[1].hl, 0x4000);
                    EXPECT_EQ(decompress.registers[2].hl, 0x4855);
                }
                const auto tiles = data_set().streams.at("level" + std::to_string(borrowed) + "_tiles");
                const auto cells = data_set().streams.at(std::string("cells_") + cell_sets[borrowed]);
                EXPECT_EQ(decompress.registers[calls - 2].bc, tiles.first);
                EXPECT_EQ(decompress.registers[calls - 2].hl, tiles.second);
                EXPECT_EQ(decompress.registers[calls - 2].de, 0x8800);
                EXPECT_EQ(decompress.registers[calls - 1].bc, cells.first);
                EXPECT_EQ(decompress.registers[calls - 1].hl, cells.second);
                EXPECT_EQ(decompress.registers[calls - 1].de, guest::cell_tile_table);
                if (door->destination >= 1 && door->destination <= 5)
                    EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::room_flags + door->destination)),
                              1);  // the room marked
                EXPECT_EQ(m.peek(guest::room_flags), 0);
            } else {
                EXPECT_EQ(decompress.registers.size(), 1u);
            }
        });
    }
}

// Level 4: the doors of the hub refuse rooms already marked; the last area (room 5) stays refused until the
// hub has been set up with all four areas marked.
TEST(GuestDoorData, HubRefusesMarkedRooms) {
    const std::vector<uint8_t> image = guest_image();
    struct Case {
        const char* what;
        int column;
        std::vector<uint8_t> marks;  // D043-D04C
        bool setup_first;            // the hub set up (func_19f9) before the door is tried
        bool taken;
    };
    const Case cases[] = {
        {"area 1 not yet entered", 53, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, false, true},
        {"area 1 entered before", 53, {0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, false, false},
        {"the last area while it is pending", 50, {0, 1, 1, 1, 0, 1, 0, 0, 0, 0}, true, false},
        {"the last area after all four", 50, {0, 1, 1, 1, 1, 1, 0, 0, 0, 0}, true, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        run_both([&](GuestMachine& m) {
            m.enable_frames();
            ASSERT_TRUE(m.call(0x21BB));  // the decompressor's output routine, as the start-up writes it
            for (size_t i = 0; i < t.marks.size(); ++i) m.poke(static_cast<uint16_t>(guest::room_flags + i),
                                                               t.marks[i]);
            m.poke(guest::level_index, 4);
            m.poke(guest::room_index, 0);
            if (t.setup_first) ASSERT_TRUE(m.call(0x19F9, 10u * 70224u));
            ASSERT_TRUE(stand_at(m, image, 4, 0, t.column, 6));
            if (t.taken) {
                m.ctx()->sp = static_cast<uint16_t>(m.ctx()->sp - 2);
                m.ctx()->pc = 0x0483;
                ASSERT_TRUE(m.step_to(0x1E96, -1, 100000));
                EXPECT_NE(m.peek(guest::room_index), 0);
            } else {
                GuestMachine::Watch& sound = m.watch(0x1E96);
                ASSERT_TRUE(m.call_stepped(0x0483, 100000));
                EXPECT_EQ(m.ctx()->a, 0xFF);
                EXPECT_EQ(sound.hits, 0);
                EXPECT_EQ(m.peek(guest::room_index), 0);
            }
        });
    }
}

}  // namespace
}  // namespace guest_test
