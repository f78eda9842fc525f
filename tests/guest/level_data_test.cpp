// The first level of the data set loaded from reset, checked against the sources (build/guest/data: rooms.txt,
// streams.txt and the converters' output in streams/, and the image's labels): the room's map in map_buffer,
// the cell set, the graphics in VRAM and the room's objects in the slots, in both execution forms.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "guest_machine.h"
#include "object_table.h"

namespace guest_test {
namespace {

using namespace objects;

// Finds the first line of streams.txt whose fifth field is the wanted name and returns the whole
// file named by the sixth. The result is empty, with a failure recorded, when no line matches; it
// is empty without one when the listed file cannot be opened, which expect_bytes then catches.
std::vector<uint8_t> expanded(const std::string& stream) {
    std::ifstream list(ZANTHOR_GUEST_DATA "/streams.txt");
    for (std::string line; std::getline(list, line);) {
        std::istringstream in(line);
        // The fields are separated by white space and read in order, so the unused ones must still
        // be extracted to reach name and file.
        std::string bank, address, length, size, name, file;
        in >> bank >> address >> length >> size >> name >> file;
        if (name != stream) continue;
        std::ifstream raw(ZANTHOR_GUEST_DATA "/streams/" + file, std::ios::binary);
        return {std::istreambuf_iterator<char>(raw), {}};
    }
    ADD_FAILURE() << "no stream " << stream;
    return {};
}

struct SourceObject {
    int column, row, dx, dy;
    std::string kind, definition;
    int id;
};

// What rooms.txt says of one room. The name stays empty when no room line matched, and the test
// checks that before using the rest.
struct SourceRoom {
    std::string name, cells;
    int width = 0, height = 0;
    std::vector<SourceObject> objects;  // those of data set 0
};

SourceRoom source_room(int level, int room) {
    SourceRoom r;
    std::ifstream rooms(ZANTHOR_GUEST_DATA "/rooms.txt");
    for (std::string line; std::getline(rooms, line);) {
        std::istringstream in(line);
        std::string what;
        // On a line that ends or stops being numeric before the level, n keeps its -1, so the line
        // matches no room.
        int l = -1, n = -1;
        in >> what >> l >> n;
        if (l != level || n != room) continue;
        if (what == "room") {
            in >> r.name >> r.width >> r.height >> r.cells;
        } else if (what == "object") {
            SourceObject o;
            // The id is read as text because it is hexadecimal: "1B" has to become 27, while
            // extraction into an int would stop after the 1.
            std::string script_b, script_a, id, sets;
            in >> o.column >> o.row >> o.dx >> o.dy >> o.kind >> script_b >> script_a >> o.definition >> id >> sets;
            o.id = std::stoi(id, nullptr, 16);
            // The added commas make the search match whole list items: "0,2" becomes ",0,2," and
            // is found, "10" becomes ",10," and is not.
            if (("," + sets + ",").find(",0,") != std::string::npos) r.objects.push_back(o);
        }
    }
    return r;
}

// Compares memory from an address on with the source bytes. Each mismatch is counted, but only the
// first four are printed. Empty source data fails here, as the loop would otherwise pass without
// comparing anything.
void expect_bytes(const GuestMachine& m, uint16_t at, const std::vector<uint8_t>& want, const char* what) {
    ASSERT_FALSE(want.empty()) << what;
    size_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (m.peek(static_cast<uint16_t>(at + i)) != want[i] && wrong++ < 4)
            ADD_FAILURE() << what << " byte " << i << ": " << int(m.peek(static_cast<uint16_t>(at + i))) << ", source "
                          << int(want[i]);
    EXPECT_EQ(wrong, 0u) << what;
}

TEST(GuestLevelData, FirstRoomFromReset) {
    const std::vector<uint8_t> image = guest_image();
    // The expected room comes from the image itself, so the test follows the data instead of a
    // fixed number.
    const int room = image.at(0x388E);  // level 0's first room
    const SourceRoom source = source_room(0, room);
    ASSERT_FALSE(source.name.empty());
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.start_game());  // the main loop, after the level start
        EXPECT_EQ(m.peek(guest::level_index), 0);
        EXPECT_EQ(m.peek(guest::room_index), room);
        EXPECT_EQ(m.peek(guest::map_width), source.width);
        EXPECT_EQ(m.peek(guest::map_height), source.height);
        expect_bytes(m, guest::map_buffer, expanded(source.name), "map_buffer");
        expect_bytes(m, guest::cell_tile_table, expanded("cells_" + source.cells), "cell set");
        expect_bytes(m, 0x8000, expanded("sprites"), "common sprites");
        expect_bytes(m, 0x9670, expanded("status"), "status tiles");
        expect_bytes(m, 0x8800, expanded("level0_tiles"), "level tiles");

        // The objects the load's window admits around the view, each in a slot of its own at its place.
        const int column = m.peek(guest::view_origin), row = m.peek(guest::view_origin + 1);
        // Thirteen flags let slots 1-12 index directly. Marking a slot as taken stops two objects
        // at the same place from both matching it.
        std::vector<bool> taken(13, false);
        int admitted = 0;
        for (const SourceObject& o : source.objects) {
            if (o.column > column + 11 || o.column < column - 3 || o.row > row + 9 || o.row < row - 3) continue;
            SCOPED_TRACE(testing::Message() << o.kind << " at (" << o.column << ", " << o.row << ")");
            ++admitted;
            // Cells are 16 pixels wide: column 4 with dx 0 gives x = 80, and row 2 with dy 0 gives
            // y = 56.
            const uint16_t x = static_cast<uint16_t>(o.column * 16 + 16 + o.dx);
            const uint16_t y = static_cast<uint16_t>(o.row * 16 + 24 + o.dy);
            int found = -1;
            for (int s = 1; s <= 12; ++s)
                if (!taken[s] && m.peek(static_cast<uint16_t>(guest::obj_state + s)) != 0
                    && pixel_at(m, guest::obj_map_x, s) == x && pixel_at(m, guest::obj_map_y, s) == y)
                    found = s;
            // This must end the run here, since found is used as an index below.
            ASSERT_NE(found, -1) << "no slot at (" << x << ", " << y << ")";
            taken[found] = true;
            EXPECT_EQ(m.peek16(word_at(guest::obj_def_ptr, found)), label_named(o.definition).address);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_id + found)), o.id);
        }
        EXPECT_GT(admitted, 0);
        int live = 0;
        // Counting the live slots catches objects that were created without being in the source
        // window.
        for (int s = 1; s <= 12; ++s) live += m.peek(static_cast<uint16_t>(guest::obj_state + s)) != 0;
        EXPECT_EQ(live, admitted) << "slots 1-12 in use";
    });
}

}  // namespace
}  // namespace guest_test
