// The object kinds of the data set run through the script step and the motion step frame by frame (the passes
// the object update makes), on both execution forms: between them they read every command of the
// interpreter; the nest's children, the banner's coordinate changes and its picture come out where the data
// sources put them, in shadow_oam and in a rendered frame.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "guest_machine.h"
#include "object_table.h"
#include "ppu/ppu.h"

namespace guest_test {
namespace {

using namespace objects;

// Global symbols of the image from its link map (the .map beside the .gb): low 16 bits of the address.
uint16_t symbol(const std::string& name) {
    static std::map<std::string, uint16_t> symbols = [] {
        std::map<std::string, uint16_t> s;
        std::string path = ZANTHOR_GUEST_IMAGE;
        path.replace(path.size() - 2, 2, "map");
        std::ifstream f(path);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream words(line);
            std::string value, label;
            if (words >> value >> label && value.size() == 8 && value.find_first_not_of("0123456789ABCDEF") == std::string::npos)
                s[label] = static_cast<uint16_t>(std::stoul(value, nullptr, 16) & 0xFFFF);
        }
        return s;
    }();
    auto it = symbols.find(name);
    EXPECT_NE(it, symbols.end()) << "no symbol " << name;
    return it == symbols.end() ? 0 : it->second;
}

struct Kind {
    const char* name;  // <sb_NAME, sa_NAME, def_NAME>
    int slot;
    uint16_t x, y;     // pixel position in the map (the test's placement)
};

const Kind kKinds[] = {{"hopper", 1, 0x0050, 0x0060}, {"nest", 2, 0x0070, 0x0068}, {"banner", 3, 0, 0},
                       {"flyer", 4, 0x0030, 0x0050}, {"captured", 5, 0x0090, 0x0050}};

constexpr uint16_t kDescriptors = 0xC800;  // descriptors written to WRAM, read with any bank mapped
constexpr int kFrames = 240;

// One frame of the object update's script and motion passes over slots 0-15 (asleep slots counted down).
void object_frame(GuestMachine& m, int frame) {
    m.poke(guest::oam_fill_offset, 0);
    m.poke(guest::blink_phase,
           static_cast<uint8_t>((frame / 3) & 3));  // the VBlank handler toggles it every few frames
    for (int s = 0; s < 16; ++s) {
        const uint8_t state = m.peek(static_cast<uint16_t>(guest::obj_state + s));
        if (state == 1) {
            m.set_bc(static_cast<uint16_t>(s));
            ASSERT_TRUE(m.call_stepped(kScriptStep));
        } else if (state >= 2 && state != 0xFF) {
            m.poke(static_cast<uint16_t>(guest::obj_state + s), static_cast<uint8_t>(state - 1));
        }
    }
    for (int s = 0; s < 16; ++s) {
        if (m.peek(static_cast<uint16_t>(guest::obj_state + s)) != 1) continue;
        m.set_bc(static_cast<uint16_t>(s));
        ASSERT_TRUE(m.call_stepped(kMotionStep));
    }
}

void set_up_kinds(GuestMachine& m) {
    m.map_bank(1);
    m.poke(guest::view_origin, {1, 1});
    m.poke(guest::map_width, 20);
    m.poke(guest::map_width_px, {0x40, 0x01});
    m.poke(guest::level_data_bank, 7);
    m.poke(guest::rng_state, {0x12, 0x34, 0x56});
    for (const Kind& k : kKinds) {
        const std::string n = k.name;
        const uint16_t sb = symbol("sb_" + n), sa = symbol("sa_" + n);
        const uint16_t def = symbol("def_" + (n == "captured" ? std::string("effect") : n));
        const uint16_t d = static_cast<uint16_t>(kDescriptors + 8 * k.slot);
        m.poke(d, {static_cast<uint8_t>(sb), static_cast<uint8_t>(sb >> 8), static_cast<uint8_t>(sa),
                   static_cast<uint8_t>(sa >> 8), static_cast<uint8_t>(def), static_cast<uint8_t>(def >> 8), 0xFF});
        m.set_bc(static_cast<uint16_t>(k.slot));
        m.set_de(d);
        ASSERT_TRUE(m.call(kLoadDescriptor));
        m.poke(static_cast<uint16_t>(guest::obj_state + k.slot), 1);
        poke_position(m, guest::obj_map_x, k.slot, 0, k.x);
        poke_position(m, guest::obj_map_y, k.slot, 0, k.y);
    }
}

TEST(GuestObjectData, TheKindsReadEveryCommandAndDrawWhereTheirDataSays) {
    // Every command but ECh (the step reads waits itself) reaches the interpreter.
    std::set<uint8_t> all;
    for (int c = 0xE0; c <= 0xFF; ++c)
        if (c != 0xEC) all.insert(static_cast<uint8_t>(c));
    run_both([&](GuestMachine& m) {
        set_up_kinds(m);
        GuestMachine::Watch& a = m.watch(kCommandA, -1, guest::script_command);
        GuestMachine::Watch& b = m.watch(kCommandB, -1, guest::script_command);
        std::set<int> children;
        int sparks = 0;
        bool live = false;
        for (int f = 0; f < kFrames; ++f) {
            object_frame(m, f);
            for (int s = 6; s <= 12; ++s)
                if (m.peek(static_cast<uint16_t>(guest::obj_state + s)) == 1) children.insert(s);
            const bool now = m.peek(guest::obj_state + 6) == 1;
            if (now && !live) ++sparks;
            live = now;
            if (f == 10) {
                // The nest's first spark: a map child standing where the nest stood, with the nest's spawn word.
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_flags_a + 6)), 0x05);
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::obj_id + 6)),
                          30) << "the frame count after the descriptor";
            }
        }
        std::set<uint8_t> codes;
        for (uint8_t v : a.values) codes.insert(v);
        for (uint8_t v : b.values) codes.insert(v);
        EXPECT_EQ(codes, all);
        EXPECT_EQ(children, (std::set<int>{6})) << "each spark in the first free slot, gone before the next";
        EXPECT_EQ(sparks, 3);
        EXPECT_EQ(m.peek(guest::obj_state + 2), 0) << "the nest burst into a puff, which went";
        // The banner: placed at (58h, 40h) on the screen, fixed to the map, 8 pixels up, four steps of 2 up, then
        // back in screen coordinates.
        EXPECT_EQ(m.peek(guest::obj_flags_a + 3) & 1, 0);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(record_at(guest::obj_map_x, 3) + 1)), 0x58);
        EXPECT_EQ(m.peek(static_cast<uint16_t>(record_at(guest::obj_map_y, 3) + 1)), 0x30);
        EXPECT_EQ(m.peek16(word_at(guest::obj_aux_word, 3)), symbol("ms_banner"));
        EXPECT_EQ(m.peek(guest::obj_script_b_wait + 3), 1) << "script B halted after its kept picture";
    });
}

TEST(GuestObjectData, TheBannerIsDrawnWhereItsScriptAndPicturePutIt) {
    std::string path = ZANTHOR_GUEST_IMAGE;
    path.replace(path.size() - 8, 8, "data/streams/sprites.bin");
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> tiles((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(tiles.size(), 2048u) << path;
    run_both([&](GuestMachine& m) {
        set_up_kinds(m);
        for (int k = 1; k < 16; ++k)
            if (k != 3) m.poke(static_cast<uint16_t>(guest::obj_state + k), 0);  // the banner alone
        for (int i = 0; i < 40; ++i) object_frame(m, i);
        // The banner's pieces: its script puts it at (58h, 30h); the picture's offsets (F0h, F4h), (F1h, 04h),
        // (00h, FCh), tile 7Ch; the third piece flipped both ways, on palette 1, behind the background.
        EXPECT_EQ(m.peek(guest::oam_fill_offset), 12);
        const uint8_t expected[12] = {0x20, 0x4C, 0x7C, 0x00, 0x21, 0x5C, 0x7C, 0x20, 0x30, 0x54, 0x7C, 0xF1};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::shadow_oam + i)), expected[i]) << i;
        // A frame: the sprite tiles at 8000, background off, the VBlank handler's OAM DMA of shadow_oam.
        for (size_t i = 0; i < tiles.size(); ++i) m.poke(static_cast<uint16_t>(0x8000 + i), tiles[i]);
        m.poke(guest::oam_prev_fill, 0x0C);  // oam_prev_fill: hide from 0Ch on
        ASSERT_TRUE(m.call(0x193B));
        m.poke(0xC880, {0x18, 0xFE});
        m.ctx()->pc = 0xC880;
        m.enable_frames();
        m.poke(guest::lcdc_shadow, 0xE6);  // lcdc_shadow: the background off, 8 x 16 sprites on
        m.poke(guest::obp_shadow, 0xE4);
        m.write_io(0xFF48, 0xE4);
        m.write_io(0xFF49, 0xE4);
        m.poke(guest::frame_flags, static_cast<uint8_t>(m.peek(guest::frame_flags) | 0x40));
        m.run_frames(3);
        const uint8_t* shade = m.ctx()->ppu->shade_framebuffer;
        auto lit = [&](int x0, int y0) {
            int n = 0;
            for (int y = y0; y < y0 + 16; ++y)
                for (int x = x0; x < x0 + 8; ++x)
                    if (x >= 0 && x < 160 && y >= 0 && y < 144 && shade[y * 160 + x]) ++n;
            return n;
        };
        for (int p = 0; p < 3; ++p) EXPECT_GT(lit(expected[4 * p + 1] - 8, expected[4 * p] - 16), 0) << "piece " << p;
        int elsewhere = 0;
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 160; ++x) {
                const bool inside = x >= 0x44 && x < 0x5C && y >= 0x10 && y < 0x32;
                if (!inside && shade[y * 160 + x]) ++elsewhere;
            }
        EXPECT_EQ(elsewhere, 0) << "nothing drawn outside the banner";
    });
}

}  // namespace
}  // namespace guest_test
