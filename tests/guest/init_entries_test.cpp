// The bank-5 routines the start-up calls: the memory clearing with the first values, the copy of the OAM-DMA
// routine and the unpacking of the sound driver's table, from memory that holds earlier contents.
#include <gtest/gtest.h>

#include <map>

#include "guest_machine.h"

namespace guest_test {
namespace {

// What the clearing leaves other than 0, by address.
const std::map<uint16_t, uint8_t>& first_values() {
    static const std::map<uint16_t, uint8_t> values = {
        {guest::view_origin, 0x01}, {guest::view_origin + 1, 0x01}, {guest::actor_speed, 0x01}, {guest::probe_point,
                                                                                                 0x30}, {guest::oam_prev_fill, 0xFF}, {guest::pending_tune_id, 0xFF},
        {guest::bgp_shadow, 0xE4}, {guest::obp_shadow, 0xD0}, {guest::frame_flags, 0xC0}, {guest::joypad_edge_mask,
                                                                                           0x0C}, {guest::level4_areas_pending, 0x01}, {guest::rng_state, 0x01},
        {guest::rng_state + 1, 0x02}, {guest::rng_state + 2, 0x03}};
    return values;
}

// Earlier contents: a game in progress (a soft reset), HRAM's stack and OAM-DMA bytes included.
void fill_memory(GuestMachine& m) {
    for (uint32_t a = 0xC000; a < 0xE000; ++a) {
        if (a < kReturnAddress || a > kReturnAddress + 2)  // the calls' return point
            m.poke(static_cast<uint16_t>(a), static_cast<uint8_t>(a * 7 + 1));
    }
    for (uint16_t a = guest::oam_dma_routine; a < 0xFFFC; ++a) m.poke(a, static_cast<uint8_t>(0x5A ^ a));
}

TEST(GuestInitEntries, ClearingWritesEveryByteThenTheFirstValues) {
    run_both([](GuestMachine& m) {
        m.map_bank(5);
        fill_memory(m);
        ASSERT_TRUE(m.call_stepped(0x4AD6));  // stops at the return point, which the clearing wipes
        const auto& values = first_values();
        for (uint32_t a = 0xC000; a < 0xE000; ++a) {
            const auto it = values.find(static_cast<uint16_t>(a));
            const uint8_t want = it == values.end() ? 0 : it->second;
            if (m.peek(static_cast<uint16_t>(a)) != want) {
                ADD_FAILURE() << std::hex << "WRAM " << a << " = " << int(m.peek(static_cast<uint16_t>(a)));
                break;
            }
        }
        for (uint16_t a = 0xFF8A; a <= 0xFF97; ++a) {
            const auto it = values.find(a);
            EXPECT_EQ(m.peek(a), it == values.end() ? 0 : it->second) << std::hex << a;
        }
        // The OAM-DMA bytes and the rest of the stack keep what they held.
        for (uint16_t a = guest::oam_dma_routine; a < guest::lcdc_shadow; ++a) EXPECT_EQ(m.peek(a),
                                                                                         static_cast<uint8_t>(0x5A ^ a));
        for (uint16_t a = 0xFF98; a < 0xFFFC; ++a) EXPECT_EQ(m.peek(a), static_cast<uint8_t>(0x5A ^ a));
        EXPECT_EQ(m.ctx()->a, 0x03);
        EXPECT_EQ(m.hl(), guest::rng_state + 2);
    });
}

TEST(GuestInitEntries, DmaRoutineCopiedIntoHram) {
    run_both([](GuestMachine& m) {
        m.map_bank(5);
        fill_memory(m);
        ASSERT_TRUE(m.call(0x4ABE));
        const uint8_t image[10] = {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::oam_dma_routine + i)), image[i]);
        EXPECT_EQ(m.peek(guest::lcdc_shadow), static_cast<uint8_t>(0x5A ^ guest::lcdc_shadow));
        EXPECT_EQ(m.bc(), 0x008A);
        EXPECT_EQ(m.hl(), 0x4AD6);
    });
}

TEST(GuestInitEntries, SoundTableUnpackedAsTheDriverReadsIt) {
    run_both([](GuestMachine& m) {
        m.map_bank(5);
        fill_memory(m);
        ASSERT_TRUE(m.call(0x21BB));  // the decompressor's output routine, which the start-up writes first
        ASSERT_TRUE(m.call(0x4B30));
        // Half squares, low bytes then high bytes: the sound driver's multiply reads them so.
        for (int i = 0; i < 256; ++i) {
            const int half_square = i * i / 2;
            ASSERT_EQ(m.peek(static_cast<uint16_t>(guest::sound_ram_table + i)), half_square & 0xFF) << i;
            ASSERT_EQ(m.peek(static_cast<uint16_t>(0xDD00 + i)), half_square >> 8) << i;
        }
        EXPECT_EQ(m.ctx()->rom_bank, 5);
    });
}

}  // namespace
}  // namespace guest_test
