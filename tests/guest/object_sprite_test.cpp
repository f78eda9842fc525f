// The sprite composer: metasprite records in bank 0Bh turned into shadow_oam entries (offsets, tile, attribute
// mask, the end marker, empty records, the limits of the table), and the per-slot motion, despawn and drawing
// step that feeds it.
#include <gtest/gtest.h>

#include "guest_machine.h"
#include "object_table.h"

namespace guest_test {
namespace {

using namespace objects;

// The address alone does not pick the record: it is read through a mapped bank, so the composer
// has to bring in bank 0Bh itself whatever bank the caller has mapped.
constexpr uint16_t kRecord = 0x6000;  // in bank 0Bh

// One composer call: the record bytes and register inputs going in, then the table bytes, fill
// offset and cycle count expected back. An empty entries list means the call must leave the whole
// table alone.
struct ComposeCase {
    const char* name;
    std::vector<uint8_t> record;
    // The mask goes in A and is XORed into the attribute byte of a piece; x goes in B and y in C.
    // fill is the byte offset in shadow_oam where writing starts, so it advances by 4 per piece.
    uint8_t mask, x, y, fill;
    std::vector<uint8_t> entries;  // shadow_oam from `fill` on (entry offset wraps in page C0)
    uint8_t fill_after;
    // Two composed pieces cost 480 cycles and one costs 348, so a further piece adds 132. The
    // three-piece record that stops early also costs 480, which confirms that its last piece is
    // not processed.
    uint64_t cycles;
};

// A piece is four bytes: y offset, x offset, tile, attributes. Sums keep their low byte: y 60h +
// F8h gives 58h and x 50h + FCh gives 4Ch. The end bit is bit 0 of the attribute after the mask is
// applied: with mask 01h, attribute 01h becomes 00h and composing goes on, then 00h becomes 01h
// and it stops. 80h means an empty record only as the very first byte; as a later y offset it is
// added like any other, 40h + 80h = C0h.
const ComposeCase kComposes[] = {
    {"empty record", {0x80, 0x10, 0x20, 0x31}, 0x00, 0x50, 0x60, 0x08, {}, 0x08, 176},
    {"one piece", {0xF8, 0xFC, 0x12, 0x01}, 0x00, 0x50, 0x60, 0x00, {0x58, 0x4C, 0x12, 0x01}, 0x04, 348},
    {"offsets wrap at 256", {0xF0, 0x10, 0x20, 0x00, 0xF0, 0xF0, 0x21, 0x01}, 0x00, 0x20, 0x08, 0x00,
     {0xF8, 0x30, 0x20, 0x00, 0xF8, 0x10, 0x21, 0x01}, 0x08, 480},
    {"flips and palette from the record", {0x00, 0x00, 0x01, 0x60, 0x00, 0x08, 0x02, 0x31}, 0x00, 0x40, 0x40, 0x10,
     {0x40, 0x40, 0x01, 0x60, 0x40, 0x48, 0x02, 0x31}, 0x18, 480},
    {"mask bit 4 turns the palette over", {0x00, 0x00, 0x01, 0x10, 0x00, 0x08, 0x02, 0x01}, 0x90, 0x40, 0x40, 0x00,
     {0x40, 0x40, 0x01, 0x80, 0x40, 0x48, 0x02, 0x91}, 0x08, 480},
    {"mask bit 0 ends at the first clear bit 0", {0x00, 0x00, 0x01, 0x01, 0x00, 0x08, 0x02, 0x00, 0x00, 0x10, 0x03, 0x00},
     0x01, 0x40, 0x40, 0x00, {0x40, 0x40, 0x01, 0x00, 0x40, 0x48, 0x02, 0x01}, 0x08, 480},
    {"a later 80h is an ordinary piece", {0x00, 0x00, 0x01, 0x00, 0x80, 0x08, 0x02, 0x01}, 0x00, 0x40, 0x40, 0x00,
     {0x40, 0x40, 0x01, 0x00, 0xC0, 0x48, 0x02, 0x01}, 0x08, 480},
    {"past the 40th entry", {0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x02, 0x01}, 0x00, 0x40, 0x40, 0x9C,
     {0x40, 0x40, 0x01, 0x00, 0x40, 0x48, 0x02, 0x01}, 0xA4, 480},
    {"the offset wraps to the table's start", {0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x02, 0x01}, 0x00, 0x40, 0x40,
     0xFC, {0x40, 0x40, 0x01, 0x00, 0x40, 0x48, 0x02, 0x01}, 0x04, 480},
};

TEST(GuestSpriteComposer, MetaspritesBecomeShadowOamEntries) {
    for (const ComposeCase& t : kComposes) {
        SCOPED_TRACE(t.name);
        run_both({{0x0B, kRecord, t.record}}, [&](GuestMachine& m) {
            // A bank other than 0Bh, so that finding 6 mapped afterwards shows the composer
            // switched back.
            m.map_bank(6);
            // The whole 256-byte page is filled, not just the 160 bytes of the 40 entries, because
            // the fill offset can run past A0h and wrap. EEh appears in none of the expected
            // entries, so a stray write shows up.
            for (int i = 0; i < 256; ++i) m.poke(static_cast<uint16_t>(guest::shadow_oam + i), 0xEE);
            m.poke(guest::oam_fill_offset, t.fill);
            m.ctx()->a = t.mask;
            m.set_hl(kRecord);
            m.ctx()->b = t.x;
            m.ctx()->c = t.y;
            // A recognisable DE lets the empty record prove that the composer returns before it
            // loads DE with a table address.
            m.set_de(0x1234);
            m.set_flags(0xA0);
            // A failed ASSERT leaves only this lambda, so the loop still goes on to the remaining
            // cases.
            ASSERT_TRUE(m.call(kComposer));
            for (size_t i = 0; i < t.entries.size(); ++i)
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::shadow_oam + ((t.fill + i) & 0xFF))),
                          t.entries[i]) << "byte " << i;
            // Nothing else written.
            for (int i = 0; i < 256; ++i) {
                // Distance of byte i from the fill offset, modulo 256. With fill FCh, byte 02h has
                // distance 6 and belongs to the eight bytes written, while byte 04h has distance 8
                // and must still hold EEh.
                const int rel = (i - t.fill + 256) & 0xFF;
                if (rel >= static_cast<int>(t.entries.size()))
                    EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::shadow_oam + i)), 0xEE) << "offset " << i;
            }
            EXPECT_EQ(m.peek(guest::oam_fill_offset), t.fill_after);
            // The composer parks the mask in scratch_a, even for an empty record, so a caller
            // cannot keep a value of its own there across the call.
            EXPECT_EQ(m.peek(guest::scratch_a), t.mask);
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), 6);
            EXPECT_EQ(m.ctx()->a, 6) << "A = the caller's bank";
            EXPECT_EQ(m.flags(), 0xA0) << "the flags as at entry";
            EXPECT_EQ(m.ctx()->b, t.x);
            EXPECT_EQ(m.ctx()->c, t.y);
            // The empty record is recognised before DE or HL move, so both keep their entry
            // values; after composed pieces they are left advanced.
            if (t.entries.empty()) {
                EXPECT_EQ(m.de(), 0x1234);
                EXPECT_EQ(m.hl(), kRecord);
            } else {
                // Only the low byte of the table pointer advances. Starting at FCh, two pieces
                // leave E at 04h with D still C0h, so writing stays in the page.
                EXPECT_EQ(m.ctx()->d, 0xC0);
                EXPECT_EQ(m.ctx()->e, t.fill_after);
                // Record pieces and table entries are both four bytes long, so the size of the
                // output is also the number of record bytes consumed. In the mask bit 0 case HL
                // stops 8 bytes into a 12-byte record.
                EXPECT_EQ(m.hl(), kRecord + t.entries.size());
            }
            EXPECT_EQ(m.cycles(), t.cycles);
        });
    }
}

// Restoring must use the bank found at entry, not a fixed one: here that bank is 0Bh itself, and
// it has to stay mapped after the call.
TEST(GuestSpriteComposer, TheCallersBankComesBackWhenItWasTheSpriteBank) {
    run_both({{0x0B, kRecord, {0x00, 0x00, 0x05, 0x01}}}, [&](GuestMachine& m) {
        m.map_bank(0x0B);
        m.poke(guest::oam_fill_offset, 0);
        m.ctx()->a = 0;
        m.set_hl(kRecord);
        m.set_bc(0x2030);
        ASSERT_TRUE(m.call(kComposer));
        EXPECT_EQ(m.peek(guest::rom_bank_shadow), 0x0B);
        // Byte 2 of the entry is the tile number; 05h shows that the record was really read and
        // composed.
        EXPECT_EQ(m.peek(guest::shadow_oam + 2), 0x05);
    });
}

// The per-slot motion step on slot 3, whose metasprite is the one-piece record at 0B:6100 (tile 07h).
constexpr uint16_t kPiece = 0x6100;
// A nonzero slot, so that code which forgets to add the slot index touches slot 0 and fails the
// checks.
constexpr int kS = 3;

// One motion step on one slot. The three flag bytes select the behaviour, memory adds the
// surroundings, and the remaining fields give the state expected after the call.
struct MotionCase {
    const char* name;
    // Bits the cases rely on: in flags_a, bit 0 for map coordinates instead of screen ones, bit 3
    // for the floor test and bit 5 for gravity; in flags_b, bit 5 for blinking, bit 4 for flashing
    // and bit 7 for drawn; in flags_c, bit 1 for suspended.
    uint8_t flags_a, flags_b, flags_c;
    uint16_t x, y;            // pixel coordinates (byte 1-2); screen slots use byte 1 only
    // Signed 8.8 fixed point, in pixels per step. 0180h moves 0040h to 0041h and leaves half a
    // pixel in the fraction; FF00h is -1 and moves 0030h to 002Fh.
    uint16_t speed_x, speed_y;
    std::vector<std::pair<uint16_t, uint8_t>> memory;  // view, flags and the rest
    bool released;
    // In a wrapping room the x result is taken modulo the map width in pixels. With width 0200h,
    // 01FFh + 2 = 0201h becomes 0001h, and 0001h - 2 becomes 01FFh.
    uint16_t x_after, y_after;
    // Not drawn does not mean released. The narrow window hides a slot at x 17h or 98h and at y
    // 9Eh but keeps it alive; its y cases set the despawn hold because y 90h and above would
    // otherwise release the slot first.
    int drawn_x;              // -1: not drawn; else the entry's X byte (Y = drawn_y)
    int drawn_y;
    uint8_t attributes;       // of the drawn entry
    // Not checked for released slots. A step that runs unpaused without drawing clears bit 7, a
    // paused one leaves it as it was, and a slot hidden by blinking still gets it set.
    uint8_t flags_b_after;
    uint64_t cycles;
};

// Map slots live within a margin around the view: at view column 10, columns 4 to 24 stay (view -
// 6 to view + 14); at view row 10, row 4 is the first kept, and at view row 5, row 17 is the last
// (view + 12). When view - 6 would be negative, as at column 3, there is no lower limit. Screen
// slots are released from x A8h and y 90h, or from y AAh when level_entry is 1. The despawn hold
// suspends the release.
const MotionCase kMotions[] = {
    {"moves by its velocities and is drawn", 0x01, 0, 0, 0x0040, 0x0030, 0x0180, 0xFF00, {}, false, 0x0041,
     0x002F, 0x41, 0x2F, 0x01, 0x80, 2744},
    {"column 24 stays at view column 10", 0x01, 0, 0, 24 * 16, 0x0030, 0, 0, {{guest::view_origin, 10}}, false, 24 * 16,
     0x0030, -1, 0, 0, 0x00, 2196},
    {"column 25 is released at view column 10", 0x01, 0, 0, 25 * 16, 0x0030, 0, 0, {{guest::view_origin, 10}}, true,
     25 * 16, 0x0030, -1, 0, 0, 0x00, 1028},
    {"column 4 stays at view column 10", 0x01, 0, 0, 4 * 16, 0x0030, 0, 0, {{guest::view_origin, 10}}, false, 4 * 16,
     0x0030, -1, 0, 0, 0x00, 2176},
    {"column 3 is released at view column 10", 0x01, 0, 0, 3 * 16, 0x0030, 0, 0, {{guest::view_origin, 10}}, true,
     3 * 16,
     0x0030, -1, 0, 0, 0x00, 1072},
    {"no lower column limit at view column 3", 0x01, 0, 0, 0x0000, 0x0030, 0, 0, {{guest::view_origin, 3}}, false, 0,
     0x0030, -1, 0, 0, 0x00, 2156},
    {"row 17 stays at view row 5", 0x01, 0, 0, 0x0040, 17 * 16, 0, 0, {{guest::view_origin + 1, 5}}, false, 0x0040,
     17 * 16, -1, 0, 0, 0x00, 2116},
    {"row 18 is released at view row 5", 0x01, 0, 0, 0x0040, 18 * 16, 0, 0, {{guest::view_origin + 1, 5}}, true, 0x0040,
     18 * 16, -1, 0, 0, 0x00, 1188},
    {"row 4 stays at view row 10", 0x01, 0, 0, 0x0040, 4 * 16, 0, 0, {{guest::view_origin + 1, 10}}, false, 0x0040,
     4 * 16, -1, 0, 0, 0x00, 2216},
    {"row 3 is released at view row 10", 0x01, 0, 0, 0x0040, 3 * 16, 0, 0, {{guest::view_origin + 1, 10}}, true,
     0x0040, 3 * 16, -1, 0, 0, 0x00, 1232},
    {"a wrapping room: 01FFh + 2 pixels is 0001h", 0x01, 0, 0, 0x01FF, 0x0030, 0x0200, 0,
     {{guest::video_request_flags, 0x80}, {guest::map_width_px, 0x00}, {guest::map_width_px + 1, 0x02},
      {guest::map_width, 32}}, false, 0x0001,
     0x0030, 0x01, 0x30, 0x01, 0x80, 2848},
    {"a wrapping room: 0001h - 2 pixels is 01FFh", 0x01, 0, 0, 0x0001, 0x0030, 0xFE00, 0,
     {{guest::video_request_flags, 0x80}, {guest::map_width_px, 0x00}, {guest::map_width_px + 1, 0x02},
      {guest::map_width, 32}}, false, 0x01FF,
     0x0030, -1, 0, 0, 0x00, 2380},
    {"screen slot: x A7h stays", 0x00, 0, 0, 0x00A7, 0x0040, 0, 0, {}, false, 0x00A7, 0x0040, 0xA7, 0x40, 0x01,
     0x80, 2024},
    {"screen slot: x A8h is released", 0x00, 0, 0, 0x00A8, 0x0040, 0, 0, {}, true, 0x00A8, 0x0040, -1, 0, 0, 0x00,
     932},
    {"screen slot: y 95h is released", 0x00, 0, 0, 0x0040, 0x0095, 0, 0, {}, true, 0x0040, 0x0095, -1, 0, 0, 0x00,
     1032},
    {"screen slot: y 8Fh stays", 0x00, 0, 0, 0x0040, 0x008F, 0, 0, {}, false, 0x0040, 0x008F, 0x40, 0x8F, 0x01, 0x80,
     2024},
    {"screen slot: y 90h is released", 0x00, 0, 0, 0x0040, 0x0090, 0, 0, {}, true, 0x0040, 0x0090, -1, 0, 0, 0x00, 1032},
    {"screen slot: y A9h stays after an entry load", 0x00, 0, 0, 0x0040, 0x00A9, 0, 0, {{guest::level_entry, 1}},
     false, 0x0040, 0x00A9, 0x40, 0xA9, 0x01, 0x80, 1992},
    {"screen slot: y AAh is released after an entry load", 0x00, 0, 0, 0x0040, 0x00AA, 0, 0,
     {{guest::level_entry, 1}}, true, 0x0040, 0x00AA, -1, 0, 0, 0x00, 1036},
    {"screen slot: y 95h stays after an entry load", 0x00, 0, 0, 0x0040, 0x0095, 0, 0, {{guest::level_entry, 1}}, false,
     0x0040, 0x0095, 0x40, 0x95, 0x01, 0x80, 1992},
    {"despawn hold: far away, moving, not drawn: the drawn mark cleared", 0x01, 0x80, 0, 0x0400, 0x0030, 0x0100, 0,
     {{guest::despawn_hold, 0x01}},
     false, 0x0401, 0x0030, -1, 0, 0, 0x00, 1760},
    {"suspended: no motion, but gravity and drawing", 0x21, 0, 0x02, 0x0040, 0x0030, 0x0100, 0x01DB, {}, false,
     0x0040, 0x0030, 0x40, 0x30, 0x01, 0x80, 2292},
    {"paused: no motion, drawn where it is", 0x21, 0x00, 0, 0x0040, 0x0030, 0x0100, 0x0100,
     {{guest::state_flags_d, 0x04}}, false, 0x0040, 0x0030, 0x40, 0x30, 0x01, 0x80, 1508},
    {"paused off screen: bit 7 kept", 0x01, 0x80, 0, 0x0400, 0x0030, 0x0100, 0, {{guest::state_flags_d, 0x04}}, false,
     0x0400, 0x0030, -1, 0, 0, 0x80, 924},
    {"floor test on attribute 6: sinking behind the background", 0x09, 0, 0, 0x0048, 0x0038, 0x0100, 0x0200,
     {{guest::map_buffer + 64, 5}, {guest::cell_attr_table + 5,
                                    6}}, false, 0x0049, 0x003A, 0x49, 0x3A, 0x81, 0x80, 4324},
    {"floor test on a solid cell", 0x09, 0, 0, 0x0048, 0x0038, 0x0100, 0x0200,
     {{guest::map_buffer + 64, 5}, {guest::cell_attr_table + 5, 2}}, false,
     0x0049, 0x003A, 0x49, 0x3A, 0x01, 0x80, 4212},
    {"narrow window: x 17h not drawn", 0x00, 0, 0, 0x0017, 0x0040, 0, 0,
     {{guest::state_flags_e, 0x02}, {guest::level_index, 2}},
     false, 0x0017, 0x0040, -1, 0, 0, 0x00, 1456},
    {"narrow window: x 98h not drawn", 0x00, 0, 0, 0x0098, 0x0040, 0, 0,
     {{guest::state_flags_e, 0x02}, {guest::level_index, 2}},
     false, 0x0098, 0x0040, -1, 0, 0, 0x00, 1472},
    {"narrow window: x 18h, y 9Dh drawn under the despawn hold", 0x00, 0, 0, 0x0018, 0x009D, 0, 0,
     {{guest::state_flags_e, 0x02}, {guest::level_index, 2}, {guest::despawn_hold,
                                                              1}}, false, 0x0018, 0x009D, 0x18, 0x9D, 0x01, 0x80, 1892},
    {"narrow window: y 9Eh not drawn", 0x00, 0, 0, 0x0018, 0x009E, 0, 0,
     {{guest::state_flags_e, 0x02}, {guest::level_index, 2}, {guest::despawn_hold,
                                                              1}}, false, 0x0018, 0x009E, -1, 0, 0, 0x00, 1284},
    {"narrow window in level 4: no x limits", 0x00, 0, 0, 0x0017, 0x0040, 0, 0,
     {{guest::state_flags_e, 0x02}, {guest::level_index, 4}},
     false, 0x0017, 0x0040, 0x17, 0x40, 0x01, 0x80, 2064},
    {"blinking, blink bit 0 clear: hidden but marked shown", 0x00, 0x20, 0, 0x0040, 0x0040, 0, 0,
     {{guest::blink_phase, 0x02}}, false, 0x0040, 0x0040, -1, 0, 0, 0xA0, 1604},
    {"blinking, blink bit 0 set: drawn", 0x00, 0x20, 0, 0x0040, 0x0040, 0, 0, {{guest::blink_phase, 0x03}}, false,
     0x0040,
     0x0040, 0x40, 0x40, 0x01, 0xA0, 2024},
    {"flashing, blink bit 1 clear: palette turned over", 0x10, 0x10, 0, 0x0040, 0x0040, 0, 0,
     {{guest::blink_phase, 0x01}},
     false, 0x0040, 0x0040, 0x40, 0x40, 0x01, 0x90, 2080},
    {"no blinking while state_flags_e bit 5 is set", 0x00, 0x20, 0, 0x0040, 0x0040, 0, 0,
     {{guest::blink_phase, 0x00}, {guest::state_flags_e, 0x20}}, false, 0x0040, 0x0040, 0x40, 0x40, 0x01, 0xA0, 1952},
};

TEST(GuestMotionStep, MovesReleasesAndDrawsASlot) {
    for (const MotionCase& t : kMotions) {
        SCOPED_TRACE(t.name);
        run_both({{0x0B, kPiece, {0x00, 0x00, 0x07, 0x01}}}, [&](GuestMachine& m) {
            m.map_bank(6);
            // With the view at (1, 1), the drawn map slots come out at their own pixel
            // coordinates, for example map pixel 0041h, 002Fh at entry position 41h, 2Fh.
            m.poke(guest::view_origin, {1, 1});
            m.poke(guest::map_width, 20);
            // Low byte first: 0140h is 320 pixels, which matches 20 columns of 16. The two values
            // have to be changed together.
            m.poke(guest::map_width_px, {0x40, 0x01});
            // Both blink bits are set, so by default blinking does not hide a slot and flashing
            // does not turn its palette over. Cases that want either effect clear bit 0 or bit 1.
            m.poke(guest::blink_phase, 0x03);
            m.poke(static_cast<uint16_t>(guest::obj_state + kS), 1);
            m.poke(static_cast<uint16_t>(guest::obj_flags_a + kS), t.flags_a);
            m.poke(static_cast<uint16_t>(guest::obj_flags_b + kS), t.flags_b);
            m.poke(static_cast<uint16_t>(guest::obj_flags_c + kS), t.flags_c);
            poke_position(m, guest::obj_map_x, kS, 0x00, t.x);
            poke_position(m, guest::obj_map_y, kS, 0x00, t.y);
            poke16(m, word_at(guest::obj_speed_x, kS), t.speed_x);
            poke16(m, word_at(guest::obj_speed_y, kS), t.speed_y);
            poke16(m, word_at(guest::obj_aux_word, kS), kPiece);
            // Must come after the defaults above, since cases replace the view origin, map width
            // and blink phase set there.
            for (const auto& [address, value] : t.memory) m.poke(address, value);
            m.poke(guest::oam_fill_offset, 0);
            m.poke(guest::shadow_oam, {0xEE, 0xEE, 0xEE, 0xEE});
            // The slot number is passed as a 16-bit index, so B is 0 as well as C being 3.
            m.set_bc(kS);
            ASSERT_TRUE(m.call(kMotionStep));
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_state + kS)), t.released ? 0 : 1);
            EXPECT_EQ(pixel_at(m, guest::obj_map_x, kS), t.x_after);
            EXPECT_EQ(pixel_at(m, guest::obj_map_y, kS), t.y_after);
            if (t.drawn_x < 0) {
                EXPECT_EQ(m.peek(guest::oam_fill_offset), 0);
                EXPECT_EQ(m.peek(guest::shadow_oam), 0xEE);
            } else {
                // The metasprite has a single piece with zero offsets, so the fill offset grows by
                // 4 and the entry position equals the slot's screen position, which the step also
                // stores in obj_x and obj_y.
                EXPECT_EQ(m.peek(guest::oam_fill_offset), 4);
                EXPECT_EQ(m.peek(guest::shadow_oam), t.drawn_y);
                EXPECT_EQ(m.peek(guest::shadow_oam + 1), t.drawn_x);
                EXPECT_EQ(m.peek(guest::shadow_oam + 2), 0x07);
                // The record's attribute is 01h. Sinking behind the background gives 81h, because
                // bit 7 of the slot's flags_a reaches the composer's mask.
                EXPECT_EQ(m.peek(guest::shadow_oam + 3), t.attributes);
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_x + kS)), t.drawn_x);
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_y + kS)), t.drawn_y);
            }
            if (!t.released) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_b + kS)), t.flags_b_after)
                << "obj_flags_b (bit 7: drawn this frame)";
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), 6);
            EXPECT_EQ(m.cycles(), t.cycles);
        });
    }
}

TEST(GuestMotionStep, FloorAndGravityResults) {
    // The velocities the floor test and gravity leave (the cases above show position and drawing).
    struct Case {
        const char* name;
        uint8_t flags_a, flags_c;
        uint16_t speed_x, speed_y;
        uint8_t attribute;
        uint16_t speed_x_after, speed_y_after;
        uint8_t flags_a_after, flags_c_after;
    };
    // The floor test follows the move, so new speeds count from the next step. Attribute 6 stops
    // x, sets y to 0066h and sets bit 7 of flags_a; a solid cell zeroes y alone and sets bit 6 of
    // flags_c. Gravity adds 24h: 01DBh becomes 01FFh. 01F8h + 24h = 021Ch reaches 0200h and the
    // speed becomes 0280h instead. FE00h, which is -2 pixels, also becomes 0280h, so an upward
    // speed is replaced at once and not slowed step by step.
    const Case cases[] = {
        {"attribute 6", 0x09, 0x00, 0x0180, 0x0200, 6, 0x0000, 0x0066, 0x89, 0x00},
        {"a solid cell", 0x09, 0x00, 0x0100, 0x0200, 2, 0x0100, 0x0000, 0x09, 0x40},
        {"an empty cell", 0x09, 0x00, 0x0100, 0x0200, 0, 0x0100, 0x0200, 0x09, 0x00},
        {"gravity 01DBh -> 01FFh on a suspended slot", 0x21, 0x02, 0x0100, 0x01DB, 0, 0x0100, 0x01FF, 0x21, 0x02},
        {"gravity 01F8h -> 0280h", 0x21, 0x00, 0x0000, 0x01F8, 0, 0x0000, 0x0280, 0x21, 0x00},
        {"gravity on an upward speed", 0x21, 0x00, 0x0000, 0xFE00, 0, 0x0000, 0x0280, 0x21, 0x00},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        run_both({{0x0B, kPiece, {0x00, 0x00, 0x07, 0x01}}}, [&](GuestMachine& m) {
            m.poke(guest::view_origin, {1, 1});
            m.poke(guest::map_width, 20);
            m.poke(guest::map_width_px, {0x40, 0x01});
            // Cell 64 is row 3, column 4 of the 20-column map (3 * 20 + 4). Its value 5 is the
            // index into cell_attr_table, where the case puts its attribute.
            m.poke(guest::map_buffer + 64, 5);
            m.poke(guest::cell_attr_table + 5, t.attribute);
            m.poke(static_cast<uint16_t>(guest::obj_state + kS), 1);
            m.poke(static_cast<uint16_t>(guest::obj_flags_a + kS), t.flags_a);
            m.poke(static_cast<uint16_t>(guest::obj_flags_c + kS), t.flags_c);
            // The slot stays inside the same 16-pixel cell throughout: x 47h moves to 48h at most
            // and y 36h to 38h, so column 4 and row 3 hold before and after the move.
            poke_position(m, guest::obj_map_x, kS, 0x00, 0x0047);
            poke_position(m, guest::obj_map_y, kS, 0x00, 0x0036);
            poke16(m, word_at(guest::obj_speed_x, kS), t.speed_x);
            poke16(m, word_at(guest::obj_speed_y, kS), t.speed_y);
            poke16(m, word_at(guest::obj_aux_word, kS), kPiece);
            m.set_bc(kS);
            ASSERT_TRUE(m.call(kMotionStep));
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_x, kS)), t.speed_x_after) << "the horizontal speed";
            EXPECT_EQ(m.peek16(word_at(guest::obj_speed_y, kS)), t.speed_y_after);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_a + kS)), t.flags_a_after);
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_c + kS)), t.flags_c_after);
        });
    }
}

}  // namespace
}  // namespace guest_test
