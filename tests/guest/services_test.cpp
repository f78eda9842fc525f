// The number services, the sprite hiding and the random generator, called directly in both execution forms.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace guest_test {
namespace {

// Positions of the flags in the CPU's F register, whose low four bits are unused.
constexpr uint8_t Z = 0x80, N = 0x40, H = 0x20, C = 0x10;

struct MultiplyCase {
    uint8_t b, e;
    uint16_t product;
};

TEST(GuestServices, MultiplyGivesTheProductAndKeepsAfHlD) {
    // 255 x 255 = FE01h is the largest product of two bytes, so BC cannot overflow. Zero is tried
    // as either factor, and 1 x 128 has only the top bit of E set.
    for (const MultiplyCase& t : {MultiplyCase{255, 255, 0xFE01}, MultiplyCase{255, 0, 0}, MultiplyCase{0, 200, 0},
                                  MultiplyCase{3, 5, 15}, MultiplyCase{16, 10, 160}, MultiplyCase{1, 128, 128}}) {
        SCOPED_TRACE(testing::Message() << int(t.b) << " x " << int(t.e));
        run_both([&](GuestMachine& m) {
            GBContext* ctx = m.ctx();
            ctx->b = t.b;
            ctx->e = t.e;
            ctx->c = 0x77;  // ignored
            ctx->a = 0x5A;
            ctx->d = 0x33;
            m.set_hl(0xBEEF);
            // Both flags must come back as they went in, so a caller can hold a condition across
            // the call. E is the exception among the registers checked: it is used up and returns
            // 0.
            m.set_flags(Z | C);
            ASSERT_TRUE(m.call(0x1C52));
            EXPECT_EQ(m.bc(), t.product);
            EXPECT_EQ(ctx->e, 0);
            EXPECT_EQ(ctx->a, 0x5A);
            EXPECT_EQ(m.flags(), Z | C);
            EXPECT_EQ(ctx->d, 0x33);
            EXPECT_EQ(m.hl(), 0xBEEF);
        });
    }
}

TEST(GuestServices, ByteToDecimal) {
    struct Case {
        uint8_t a, hundreds, tens, ones;
    };
    // The digits come back in C, B and A, highest first. 109 has a zero between two other digits,
    // and 99 and 100 lie on either side of the first hundred.
    for (const Case& t : {Case{255, 2, 5, 5}, Case{0, 0, 0, 0}, Case{109, 1, 0, 9}, Case{99, 0, 9, 9}, Case{100, 1, 0, 0}}) {
        SCOPED_TRACE(int(t.a));
        run_both([&](GuestMachine& m) {
            m.ctx()->a = t.a;
            ASSERT_TRUE(m.call(0x1C6B));
            EXPECT_EQ(m.ctx()->c, t.hundreds);
            EXPECT_EQ(m.ctx()->b, t.tens);
            EXPECT_EQ(m.ctx()->a, t.ones);
        });
    }
}

TEST(GuestServices, TwentyFourBitsToFiveDigits) {
    struct Case {
        uint32_t value;
        uint8_t digits[5];
    };
    // The digits are plain numbers, highest first, with leading zeros written: 1005 gives 0, 1, 0,
    // 0, 5. The first one counts ten thousands and is not held to 9, so 250000 gives 25 followed
    // by zeros.
    for (const Case& t : {Case{99999, {9, 9, 9, 9, 9}}, Case{0, {0, 0, 0, 0, 0}}, Case{1005, {0, 1, 0, 0, 5}},
                          Case{65536, {6, 5, 5, 3, 6}}, Case{10000, {1, 0, 0, 0, 0}}, Case{9999, {0, 9, 9, 9, 9}},
                          Case{250000, {25, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(t.value);
        run_both([&](GuestMachine& m) {
            // The value goes in as A, B, C from the highest byte down. 65536 is A = 1 with B and C
            // zero, so its digits depend on A alone.
            m.ctx()->a = static_cast<uint8_t>(t.value >> 16);
            m.ctx()->b = static_cast<uint8_t>(t.value >> 8);
            m.ctx()->c = static_cast<uint8_t>(t.value);
            ASSERT_TRUE(m.call(0x1C7D));
            for (int i = 0; i < 5; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::digit_buffer + i)),
                                                  t.digits[i]) << "digit " << i;
        });
    }
}

TEST(GuestServices, PixelsToCellsKeepsAfDeHl) {
    // A cell is 16 pixels, so BC is HL shifted right by four with zeros coming in: 1234h gives
    // 0123h, FFFFh gives 0FFFh and not a negative number, and 000Fh is still cell 0.
    for (uint16_t hl : {uint16_t{0x1234}, uint16_t{0xFFFF}, uint16_t{0x000F}}) {
        run_both([&](GuestMachine& m) {
            m.set_hl(hl);
            m.set_de(0x4242);
            m.ctx()->a = 0x99;
            m.set_flags(N | H);
            ASSERT_TRUE(m.call(0x1CCB));
            EXPECT_EQ(m.bc(), hl >> 4);
            EXPECT_EQ(m.hl(), hl);
            EXPECT_EQ(m.de(), 0x4242);
            EXPECT_EQ(m.ctx()->a, 0x99);
            EXPECT_EQ(m.flags(), N | H);
        });
    }
}

TEST(GuestServices, SixteenBitHelpers) {
    struct Case {
        uint16_t routine;
        uint16_t hl, bc;       // subtract: HL - BC; word add / subtract: the word at HL (stored high byte first)
        uint16_t word;         // the word before (add and subtract)
        uint16_t result;       // HL after the subtraction, or the word after
        uint8_t a;             // A on return
        bool carry;
    };
    // A returns the high byte of the result, and carry reports an overflow or a borrow. The
    // operand's byte order differs between the two memory routines: the addition takes B as the
    // high byte, the subtraction takes C, so BC = 3401h subtracts 0134h and 1234h becomes 1100h.
    const Case cases[] = {
        {0x1CE0, 0x1000, 0x0001, 0, 0x0FFF, 0x0F, false},
        {0x1CE0, 0x0000, 0x0001, 0, 0xFFFF, 0xFF, true},
        {0x1CED, 0xC800, 0x01FF, 0x1234, 0x1433, 0x14, false},  // B high, C low
        {0x1CED, 0xC800, 0x0001, 0xFFFF, 0x0000, 0x00, true},
        {0x1CF7, 0xC800, 0x3401, 0x1234, 0x1100, 0x11, false},  // B low, C high: subtracts 0134h
        {0x1CF7, 0xC800, 0x0100, 0x0000, 0xFFFF, 0xFF, true},   // subtracts 0001h
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.routine << " " << t.hl << " " << t.bc << " " << t.word);
        run_both([&](GuestMachine& m) {
            m.set_hl(t.hl);
            m.set_bc(t.bc);
            m.set_de(0x5678);
            // For the plain subtraction HL is a number and not an address, so there is no word to
            // store; its values 1000h and 0000h would point into ROM.
            if (t.routine != 0x1CE0) m.poke(t.hl, {static_cast<uint8_t>(t.word >> 8), static_cast<uint8_t>(t.word)});
            ASSERT_TRUE(m.call(t.routine));
            if (t.routine == 0x1CE0) {
                EXPECT_EQ(m.hl(), t.result);
            } else {
                EXPECT_EQ(m.hl(), t.hl);
                EXPECT_EQ(m.peek(t.hl) << 8 | m.peek(static_cast<uint16_t>(t.hl + 1)), t.result);
            }
            EXPECT_EQ(m.ctx()->a, t.a);
            EXPECT_EQ(m.ctx()->f_c != 0, t.carry);
            EXPECT_EQ(m.de(), 0x5678);
        });
    }
}

TEST(GuestServices, RandomByteTakesTheIncomingCarry) {
    struct Case {
        uint8_t s0, s1, s2;
        bool carry;
        uint8_t n0, n1, n2;
    };
    // The expected bytes follow n0 = s0 + s1 + carry, n1 = n0 + s2 + the carry out of the first
    // sum, and n2 = the old s0. In the last case 80h + 80h + 1 = 101h leaves 01h with a carry,
    // then 01h + 80h + 1 = 82h.
    for (const Case& t : {Case{1, 2, 3, false, 3, 6, 1}, Case{1, 2, 3, true, 4, 7, 1},
                          Case{0xFF, 0x01, 0x00, false, 0x00, 0x01, 0xFF},  // the first sum's carry reaches the second
                          Case{0x80, 0x80, 0x80, true, 0x01, 0x82, 0x80}}) {
        run_both([&](GuestMachine& m) {
            m.poke(guest::rng_state, {t.s0, t.s1, t.s2});
            // The incoming carry enters the first sum, so it has to be set explicitly for the
            // result to be predictable.
            m.set_flags(t.carry ? C : 0);
            m.set_hl(0x1111);
            m.set_de(0x2222);
            ASSERT_TRUE(m.call(0x1D01));
            EXPECT_EQ(m.peek(guest::rng_state), t.n0);
            EXPECT_EQ(m.peek(guest::rng_state + 1), t.n1);
            EXPECT_EQ(m.peek(guest::rng_state + 2), t.n2);
            EXPECT_EQ(m.ctx()->a, t.n1);
            EXPECT_EQ(m.hl(), 0x1111);
            EXPECT_EQ(m.de(), 0x2222);
        });
    }
}

// Y bytes written 0 by func_193b, from a shadow_oam (and beyond) filled with FFh.
TEST(GuestServices, SpriteHidingFromTheFillOffset) {
    struct Case {
        uint8_t prev_fill, fill;
        uint16_t first_hidden, last_hidden;  // every 4th byte between them is 0
        uint8_t prev_after, fill_after;
    };
    // A previous offset of FFh starts the hiding at C000h even with a fill offset of 40h, and
    // leaves the offsets at A0h and 00h. In the other cases it starts at the fill offset, which is
    // also what oam_prev_fill ends as.
    for (const Case& t : {Case{0xFF, 0x40, 0xC000, 0xC09C, 0xA0, 0x00}, Case{0x10, 0x9C, 0xC09C, 0xC09C, 0x9C, 0x9C},
                          Case{0x20, 0x00, 0xC000, 0xC09C, 0x00, 0x00}, Case{0x00, 0xA0, 0xC0A0, 0xC19C, 0xA0, 0xA0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(t.prev_fill) << " " << int(t.fill));
        run_both([&](GuestMachine& m) {
            // The fill reaches beyond the 160 bytes of the sprite table because the last case
            // expects zeros from C0A0h to C19Ch, and the bytes around them must be seen to stay
            // FFh.
            for (uint16_t a = 0xC000; a < 0xC200; ++a) m.poke(a, 0xFF);
            m.poke(guest::oam_prev_fill, t.prev_fill);
            m.poke(guest::oam_fill_offset, t.fill);
            ASSERT_TRUE(m.call(0x193B));
            for (uint16_t a = 0xC000; a < 0xC200; ++a) {
                // Y is the first byte of a four-byte sprite entry, and Y 0 places the sprite above
                // the visible screen. The other three bytes of an entry must keep FFh.
                const bool hidden = a >= t.first_hidden && a <= t.last_hidden && (a - t.first_hidden) % 4 == 0;
                // A fatal check stops this run at the first wrong byte instead of reporting up to
                // 512 of them.
                ASSERT_EQ(m.peek(a), hidden ? 0x00 : 0xFF) << std::hex << a;
            }
            EXPECT_EQ(m.peek(guest::oam_prev_fill), t.prev_after);
            EXPECT_EQ(m.peek(guest::oam_fill_offset), t.fill_after);
            EXPECT_EQ(m.ctx()->a, 0xA0);
            EXPECT_EQ(m.ctx()->b, 0);
            EXPECT_EQ(m.ctx()->c, 0xA0);
            EXPECT_EQ(m.de(), 0x0004);
        });
    }
}

}  // namespace
}  // namespace guest_test
