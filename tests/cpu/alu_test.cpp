// Flag and result tables for the ALU, CB, rotate and DAA primitives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpu/cpu_primitives.h"
#include "fake_core.h"

namespace {

// Every brace initialiser below relies on the order Z, N, H, C, so reordering the members would
// silently change the meaning of the tables.
struct Flags {
    int z, n, h, c;
};

// Turns the four flags into one string, so that a single EXPECT_EQ compares them together and a
// failure prints both sets in readable form. The raw numbers are printed: a flag byte stored as 2
// would not match an expected 1. Even four three-digit values need only 19 characters plus the
// terminator, which fits the buffer.
std::string describe(const Flags& f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Z%d N%d H%d C%d", f.z, f.n, f.h, f.c);
    return buf;
}

Flags flags_of(const GBContext* ctx) { return {ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c}; }

// Copies the values without reducing them to 0 or 1. FlagBytesAreStoredAsZeroOrOne depends on this
// to plant 0x40 in the flag bytes.
void set_flags(GBContext* ctx, const Flags& f) {
    ctx->f_z = static_cast<uint8_t>(f.z);
    ctx->f_n = static_cast<uint8_t>(f.n);
    ctx->f_h = static_cast<uint8_t>(f.h);
    ctx->f_c = static_cast<uint8_t>(f.c);
}

// GoogleTest builds a new fixture object for each test, so contexts are not shared between tests.
// Within one test the same context serves all rows of a table, which is why the loops reload the
// registers and flags they depend on before each operation.
class AluTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = fake_context_create(); }
    void TearDown() override { fake_context_destroy(ctx); }
    GBContext* ctx = nullptr;
};

enum class Op { Add, Adc, Sub, Sbc, And, Or, Xor, Cp, Inc, Dec };

struct AluCase {
    const char* name;
    Op op;
    uint8_t a, v;
    // Flags before the operation. Many rows start with the opposite of what they expect, so a flag
    // the operation fails to write shows up as a mismatch.
    Flags in;
    uint8_t result;  // A afterwards (Inc/Dec: the returned value)
    Flags out;
};

TEST_F(AluTest, EightBitOperationsSetResultAndFlags) {
    // H reports a carry or borrow at the low digit and C one at the whole byte, with the carry-in
    // counted in both. For 00-FF-C the low digit gives 0-15-1, below zero, so H is set; the byte
    // gives 0-255-1 = -256, so C is set while the stored result is 00 and Z is set too.
    const AluCase cases[] = {
        {"add FF+01 wraps with H and C", Op::Add, 0xFF, 0x01, {0, 1, 0, 0}, 0x00, {1, 0, 1, 1}},
        {"add 0F+01 half carry only", Op::Add, 0x0F, 0x01, {0, 0, 0, 1}, 0x10, {0, 0, 1, 0}},
        {"add 80+80 carry, no half", Op::Add, 0x80, 0x80, {0, 0, 0, 0}, 0x00, {1, 0, 0, 1}},
        {"adc 0F+00+C half carry from carry-in", Op::Adc, 0x0F, 0x00, {0, 0, 0, 1}, 0x10, {0, 0, 1, 0}},
        {"adc FF+00+C wraps", Op::Adc, 0xFF, 0x00, {0, 0, 0, 1}, 0x00, {1, 0, 1, 1}},
        {"adc without carry-in", Op::Adc, 0x12, 0x34, {1, 1, 1, 0}, 0x46, {0, 0, 0, 0}},
        {"sub 10-01 half borrow", Op::Sub, 0x10, 0x01, {0, 0, 0, 0}, 0x0F, {0, 1, 1, 0}},
        {"sub 00-01 borrow", Op::Sub, 0x00, 0x01, {0, 0, 0, 0}, 0xFF, {0, 1, 1, 1}},
        {"sub equal gives Z", Op::Sub, 0x3C, 0x3C, {0, 0, 1, 1}, 0x00, {1, 1, 0, 0}},
        {"sbc 00-FF-C", Op::Sbc, 0x00, 0xFF, {0, 0, 0, 1}, 0x00, {1, 1, 1, 1}},
        {"sbc 10-0F-C exact", Op::Sbc, 0x10, 0x0F, {0, 0, 0, 1}, 0x00, {1, 1, 1, 0}},
        {"sbc without carry-in", Op::Sbc, 0x3B, 0x2A, {0, 0, 0, 0}, 0x11, {0, 1, 0, 0}},
        {"and sets H", Op::And, 0xF0, 0x0F, {0, 1, 0, 1}, 0x00, {1, 0, 1, 0}},
        {"or clears N H C", Op::Or, 0x00, 0x00, {0, 1, 1, 1}, 0x00, {1, 0, 0, 0}},
        {"xor", Op::Xor, 0xFF, 0x0F, {1, 1, 1, 1}, 0xF0, {0, 0, 0, 0}},
        {"cp equal keeps A", Op::Cp, 0x42, 0x42, {0, 0, 0, 0}, 0x42, {1, 1, 0, 0}},
        {"cp smaller A borrows", Op::Cp, 0x10, 0x21, {0, 0, 0, 0}, 0x10, {0, 1, 1, 1}},
        {"inc FF keeps C", Op::Inc, 0x00, 0xFF, {0, 1, 0, 1}, 0x00, {1, 0, 1, 1}},
        {"inc 0F half", Op::Inc, 0x00, 0x0F, {1, 1, 0, 0}, 0x10, {0, 0, 1, 0}},
        {"dec 10 half borrow", Op::Dec, 0x00, 0x10, {0, 0, 0, 0}, 0x0F, {0, 1, 1, 0}},
        {"dec 01 gives Z, keeps C", Op::Dec, 0x00, 0x01, {0, 0, 1, 1}, 0x00, {1, 1, 0, 1}},
        {"dec 00 wraps", Op::Dec, 0x00, 0x00, {0, 0, 0, 0}, 0xFF, {0, 1, 1, 0}},
    };
    for (const AluCase& tc : cases) {
        ctx->a = tc.a;
        set_flags(ctx, tc.in);
        uint8_t result = 0;
        switch (tc.op) {
            case Op::Add: gb_add8(ctx, tc.v); result = ctx->a; break;
            case Op::Adc: gb_adc8(ctx, tc.v); result = ctx->a; break;
            case Op::Sub: gb_sub8(ctx, tc.v); result = ctx->a; break;
            case Op::Sbc: gb_sbc8(ctx, tc.v); result = ctx->a; break;
            case Op::And: gb_and8(ctx, tc.v); result = ctx->a; break;
            case Op::Or: gb_or8(ctx, tc.v); result = ctx->a; break;
            case Op::Xor: gb_xor8(ctx, tc.v); result = ctx->a; break;
            // The compare returns nothing, so reading A back checks that it was left unchanged
            // while the flags were set as for a subtraction.
            case Op::Cp: gb_cp8(ctx, tc.v); result = ctx->a; break;
            // Increment and decrement work on the value passed in and return the new one, so the
            // result does not come from A. Their rows also check that C survives, even when FF
            // wraps to 00.
            case Op::Inc: result = gb_inc8(ctx, tc.v); break;
            case Op::Dec: result = gb_dec8(ctx, tc.v); break;
        }
        EXPECT_EQ(result, tc.result) << tc.name;
        EXPECT_EQ(describe(flags_of(ctx)), describe(tc.out)) << tc.name;
    }
}

// Every flag byte must be stored as 0 or 1, even when the input bytes hold other nonzero values.
TEST_F(AluTest, FlagBytesAreStoredAsZeroOrOne) {
    // A step of 17 visits 16 values from 0x00 to 0xFF, each with two equal hex digits.
    for (int v = 0; v < 256; v += 17) {
        ctx->a = 0x5A;
        set_flags(ctx, {0x40, 0x40, 0x40, 0x40});
        gb_adc8(ctx, static_cast<uint8_t>(v));
        for (uint8_t f : {ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c}) EXPECT_LE(f, 1);
        ctx->f_c = 0x80;  // nonzero counts as set
        uint8_t r = gb_rl(ctx, static_cast<uint8_t>(v));
        // The rotate moves the old carry into bit 0, so a 1 here shows that 0x80 in the carry byte
        // was taken as set, although its own lowest bit is 0.
        EXPECT_EQ(r & 1, 1);
        EXPECT_LE(ctx->f_c, 1);
    }
}

struct Add16Case {
    uint16_t hl, v;
    int z_in;
    uint16_t result;
    Flags out;
};

// H comes from the low 12 bits: 0FFF+0001 overflows them and sets H without C, while 8000+8000
// overflows only bit 15 and sets C without H. That second sum is also 0000 with Z expected to stay
// 0, which shows that Z is not derived from the result.
TEST_F(AluTest, Add16KeepsZAndCarriesFromBits11And15) {
    const Add16Case cases[] = {
        {0x0FFF, 0x0001, 0, 0x1000, {0, 0, 1, 0}},
        {0xFFFF, 0x0001, 1, 0x0000, {1, 0, 1, 1}},
        {0x8000, 0x8000, 0, 0x0000, {0, 0, 0, 1}},
        {0x1234, 0x0101, 1, 0x1335, {1, 0, 0, 0}},
    };
    for (const Add16Case& tc : cases) {
        gb_set_hl(ctx, tc.hl);
        set_flags(ctx, {tc.z_in, 1, 0, 0});
        gb_add16(ctx, tc.v);
        EXPECT_EQ(gb_get_hl(ctx), tc.result);
        EXPECT_EQ(describe(flags_of(ctx)), describe(tc.out)) << std::hex << tc.hl << "+" << tc.v;
    }
}

// Failure messages print the operation as its position in this list, from 0 for Rlc to 7 for Srl.
enum class Cb { Rlc, Rrc, Rl, Rr, Sla, Sra, Swap, Srl };

struct CbCase {
    Cb op;
    uint8_t v;
    // Only Rl and Rr shift this bit into the result. The other rows that set it check that the old
    // carry neither leaks into the value nor survives in C.
    int c_in;
    uint8_t result;
    int z, c;
};

// Rl of 0x55 with carry gives 0xAA, then 0xAB once the old carry fills bit 0, and C becomes the
// old bit 7, which is 0. Sra of 0x81 keeps the sign bit and gives 0xC0, where Srl gives 0x40; both
// move the old bit 0 into C.
TEST_F(AluTest, CbOperationsSetZFromResultAndClearNH) {
    const CbCase cases[] = {
        {Cb::Rlc, 0x80, 0, 0x01, 0, 1}, {Cb::Rlc, 0x00, 1, 0x00, 1, 0}, {Cb::Rlc, 0x42, 1, 0x84, 0, 0},
        {Cb::Rrc, 0x01, 0, 0x80, 0, 1}, {Cb::Rrc, 0x00, 1, 0x00, 1, 0},
        {Cb::Rl, 0x80, 0, 0x00, 1, 1},  {Cb::Rl, 0x00, 1, 0x01, 0, 0},  {Cb::Rl, 0x55, 1, 0xAB, 0, 0},
        {Cb::Rr, 0x01, 0, 0x00, 1, 1},  {Cb::Rr, 0x00, 1, 0x80, 0, 0},
        {Cb::Sla, 0x80, 1, 0x00, 1, 1}, {Cb::Sla, 0x41, 0, 0x82, 0, 0},
        {Cb::Sra, 0x81, 0, 0xC0, 0, 1}, {Cb::Sra, 0x01, 0, 0x00, 1, 1}, {Cb::Sra, 0x7E, 1, 0x3F, 0, 0},
        {Cb::Swap, 0xF0, 1, 0x0F, 0, 0}, {Cb::Swap, 0x00, 1, 0x00, 1, 0},
        {Cb::Srl, 0x81, 0, 0x40, 0, 1}, {Cb::Srl, 0x01, 0, 0x00, 1, 1},
    };
    for (const CbCase& tc : cases) {
        set_flags(ctx, {0, 1, 1, tc.c_in});
        uint8_t r = 0;
        switch (tc.op) {
            case Cb::Rlc: r = gb_rlc(ctx, tc.v); break;
            case Cb::Rrc: r = gb_rrc(ctx, tc.v); break;
            case Cb::Rl: r = gb_rl(ctx, tc.v); break;
            case Cb::Rr: r = gb_rr(ctx, tc.v); break;
            case Cb::Sla: r = gb_sla(ctx, tc.v); break;
            case Cb::Sra: r = gb_sra(ctx, tc.v); break;
            case Cb::Swap: r = gb_swap(ctx, tc.v); break;
            case Cb::Srl: r = gb_srl(ctx, tc.v); break;
        }
        // The cast to int makes the stream print a number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(r, tc.result) << "op " << static_cast<int>(tc.op) << " v=" << int(tc.v);
        EXPECT_EQ(describe(flags_of(ctx)), describe({tc.z, 0, 0, tc.c})) << "op " << static_cast<int>(tc.op);
    }
}

TEST_F(AluTest, BitSetsZFromTheBitAndKeepsCarry) {
    for (int bit = 0; bit < 8; ++bit) {
        for (int c = 0; c < 2; ++c) {
            set_flags(ctx, {0, 1, 0, c});
            // Only the tested bit is set, so Z must be 0. N and H start at the opposite of their
            // expected values.
            gb_bit(ctx, static_cast<uint8_t>(bit), static_cast<uint8_t>(1u << bit));
            EXPECT_EQ(describe(flags_of(ctx)), describe({0, 0, 1, c}));
            // Now every bit except the tested one is set, so Z must be 1, which would fail if a
            // neighbouring bit were read. The flags are not reloaded, so C must have survived both
            // calls.
            gb_bit(ctx, static_cast<uint8_t>(bit), static_cast<uint8_t>(~(1u << bit)));
            EXPECT_EQ(describe(flags_of(ctx)), describe({1, 0, 1, c}));
        }
    }
}

struct RotateACase {
    int which;  // 0 RLCA, 1 RRCA, 2 RLA, 3 RRA
    uint8_t a;
    int c_in;
    uint8_t result;
    int c;
};

// Z goes in as 1 and must come out as 0 even when A ends up as 00, unlike the CB forms, which set
// Z from the result.
TEST_F(AluTest, AccumulatorRotatesAlwaysClearZ) {
    const RotateACase cases[] = {
        {0, 0x00, 1, 0x00, 0}, {0, 0x80, 0, 0x01, 1}, {1, 0x01, 0, 0x80, 1}, {1, 0x00, 1, 0x00, 0},
        {2, 0x80, 0, 0x00, 1}, {2, 0x00, 1, 0x01, 0}, {3, 0x01, 0, 0x00, 1}, {3, 0x00, 1, 0x80, 0},
    };
    for (const RotateACase& tc : cases) {
        ctx->a = tc.a;
        set_flags(ctx, {1, 1, 1, tc.c_in});
        switch (tc.which) {
            case 0: gb_rlca(ctx); break;
            case 1: gb_rrca(ctx); break;
            case 2: gb_rla(ctx); break;
            default: gb_rra(ctx); break;
        }
        EXPECT_EQ(ctx->a, tc.result) << "rotate " << tc.which;
        EXPECT_EQ(describe(flags_of(ctx)), describe({0, 0, 0, tc.c})) << "rotate " << tc.which;
    }
}

// The decimal adjust as the data books describe it, written independently of the runtime's form: after an addition
// correct by 60 when there was a carry or A exceeds 99, then by 06 when there was a half carry or the low digit
// exceeds 9; after a subtraction take 60 and 06 away as the carries say. C is set by an upper correction on
// addition and otherwise kept.
void reference_daa(uint8_t a, bool n, bool h, bool c, uint8_t* out_a, bool* out_c) {
    unsigned value = a;
    bool carry = c;
    if (!n) {
        // This check must see A before the 06 step. With A=98 and H set, the result is 9E without
        // carry; adding 06 first would push the value past 99 and wrongly trigger the 60
        // correction. Adding 60 leaves the low digit alone, so the next check is not affected.
        if (c || value > 0x99) {
            value += 0x60;
            carry = true;
        }
        if (h || (value & 0x0F) > 0x09) value += 0x06;
    } else {
        // No digit is examined after a subtraction; the flags alone decide. The unsigned value may
        // wrap below zero, but the final cast keeps the correct low byte: 00 minus 60 gives A0.
        if (c) value -= 0x60;
        if (h) value -= 0x06;
    }
    *out_a = static_cast<uint8_t>(value);
    *out_c = carry;
}

TEST_F(AluTest, DaaMatchesTheReferenceOverEveryInput) {
    int mismatches = 0;
    for (unsigned a = 0; a < 256; ++a) {
        // The counter's three bits stand for N, H and C, giving 8 combinations for each of the 256
        // values of A, 2048 in all.
        for (unsigned flags = 0; flags < 8; ++flags) {
            bool n = flags & 4, h = flags & 2, c = flags & 1;
            ctx->a = static_cast<uint8_t>(a);
            set_flags(ctx, {1, n, h, c});
            gb_daa(ctx);
            uint8_t want_a;
            bool want_c;
            reference_daa(static_cast<uint8_t>(a), n, h, c, &want_a, &want_c);
            // Z follows the adjusted A, N is kept and H is cleared.
            Flags want{want_a == 0, n, 0, want_c};
            if (ctx->a != want_a || describe(flags_of(ctx)) != describe(want)) {
                // Details are printed for the first ten mismatches only, while counting goes on so
                // that the final check reports the total.
                if (++mismatches <= 10)
                    ADD_FAILURE() << "A=" << std::hex << a << " N" << n << " H" << h << " C" << c << ": got A="
                                  << int(ctx->a) << " " << describe(flags_of(ctx)) << ", want A=" << int(want_a)
                                  << " " << describe(want);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

struct DaaCase {
    uint8_t a;
    Flags in;
    uint8_t result;
    Flags out;
};

// These expected values are literals, so they check gb_daa without going through reference_daa. In
// the first row 7D is not above 99, so only the low digit D is corrected: 7D+06 = 83.
TEST_F(AluTest, DaaAfterTypicalBcdSums) {
    const DaaCase cases[] = {
        {0x7D, {0, 0, 0, 0}, 0x83, {0, 0, 0, 0}},  // 45 + 38
        {0x9A, {0, 0, 0, 0}, 0x00, {1, 0, 0, 1}},  // 99 + 01
        {0x0F, {0, 1, 1, 0}, 0x09, {0, 1, 0, 0}},  // 10 - 01
        {0x00, {0, 1, 0, 1}, 0xA0, {0, 1, 0, 1}},  // C stays set
    };
    for (const DaaCase& tc : cases) {
        ctx->a = tc.a;
        set_flags(ctx, tc.in);
        gb_daa(ctx);
        EXPECT_EQ(ctx->a, tc.result);
        EXPECT_EQ(describe(flags_of(ctx)), describe(tc.out));
    }
}

}  // namespace
