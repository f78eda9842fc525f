// 8-bit ALU, 16-bit add, CB operations, accumulator rotates and DAA. No machine time here.
#include "cpu/cpu_primitives.h"

namespace {

// Computes the results and flags of the accumulator, HL and CB operations on the context's
// registers. Operations on A or HL store their result there, while inc, dec and the CB shifts
// return it for the caller to store. Carries are taken from the old operands in a wider type,
// since the 8-bit result has already lost them. Operations that use the incoming carry read it
// before the flags are rewritten.
inline uint8_t carry(const GBContext* ctx) { return ctx->f_c ? 1 : 0; }

inline void set_flags(GBContext* ctx, bool z, bool n, bool h, bool c) {
    ctx->f_z = z;
    ctx->f_n = n;
    ctx->f_h = h;
    ctx->f_c = c;
}

}  // namespace

// A = 3A plus C6 makes 100h: A becomes 0 with Z and C set, and H is set because the low nibbles A
// + 6 exceed F.
void gb_add8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    unsigned sum = a + v;
    ctx->a = static_cast<uint8_t>(sum);
    set_flags(ctx, ctx->a == 0, false, (a & 0xF) + (v & 0xF) > 0xF, sum > 0xFF);
}

// The carry joins the nibble sum too: 0F + 00 with carry set gives 10h and sets H.
void gb_adc8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    unsigned c = carry(ctx);
    unsigned sum = a + v + c;
    ctx->a = static_cast<uint8_t>(sum);
    set_flags(ctx, ctx->a == 0, false, (a & 0xF) + (v & 0xF) + c > 0xF, sum > 0xFF);
}

void gb_sub8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    ctx->a = static_cast<uint8_t>(a - v);
    set_flags(ctx, ctx->a == 0, true, (v & 0xF) > (a & 0xF), v > a);
}

// The borrow is added to v in unsigned int, so it cannot wrap: 10h - 0F - 1 gives 0 with Z and H
// set and C clear.
void gb_sbc8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    unsigned c = carry(ctx);
    ctx->a = static_cast<uint8_t>(a - v - c);
    set_flags(ctx, ctx->a == 0, true, (v & 0xF) + c > (a & 0xF), v + c > a);
}

void gb_and8(GBContext* ctx, uint8_t v) {
    ctx->a &= v;
    set_flags(ctx, ctx->a == 0, false, true, false);
}

void gb_or8(GBContext* ctx, uint8_t v) {
    ctx->a |= v;
    set_flags(ctx, ctx->a == 0, false, false, false);
}

void gb_xor8(GBContext* ctx, uint8_t v) {
    ctx->a ^= v;
    set_flags(ctx, ctx->a == 0, false, false, false);
}

void gb_cp8(GBContext* ctx, uint8_t v) {
    unsigned a = ctx->a;
    set_flags(ctx, a == v, true, (v & 0xF) > (a & 0xF), v > a);
}

// Sets the flags one by one instead of through set_flags, because C must survive.
uint8_t gb_inc8(GBContext* ctx, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v + 1);
    ctx->f_z = r == 0;
    ctx->f_n = 0;
    ctx->f_h = (v & 0xF) == 0xF;
    return r;
}

uint8_t gb_dec8(GBContext* ctx, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v - 1);
    ctx->f_z = r == 0;
    ctx->f_n = 1;
    ctx->f_h = (v & 0xF) == 0;
    return r;
}

void gb_add16(GBContext* ctx, uint16_t v) {
    uint32_t hl = gb_get_hl(ctx);
    uint32_t sum = hl + v;
    gb_set_hl(ctx, static_cast<uint16_t>(sum));
    ctx->f_n = 0;
    ctx->f_h = (hl & 0xFFF) + (v & 0xFFFu) > 0xFFF;
    ctx->f_c = sum > 0xFFFF;
}

// ---- CB operations: N = 0 always, H = 0 for all but BIT ----

namespace {

// The callers pass a masked bit such as v & 0x80; converting it to bool makes the stored carry
// exactly 1.
inline uint8_t shift_result(GBContext* ctx, uint8_t r, bool c) {
    set_flags(ctx, r == 0, false, false, c);
    return r;
}

}  // namespace

uint8_t gb_rlc(GBContext* ctx, uint8_t v) {
    return shift_result(ctx, static_cast<uint8_t>((v << 1) | (v >> 7)), v & 0x80);
}

uint8_t gb_rrc(GBContext* ctx, uint8_t v) {
    return shift_result(ctx, static_cast<uint8_t>((v >> 1) | (v << 7)), v & 0x01);
}

// The old carry is read while the arguments are built, before shift_result overwrites it with bit
// 7.
uint8_t gb_rl(GBContext* ctx, uint8_t v) {
    return shift_result(ctx, static_cast<uint8_t>((v << 1) | carry(ctx)), v & 0x80);
}

uint8_t gb_rr(GBContext* ctx, uint8_t v) {
    return shift_result(ctx, static_cast<uint8_t>((v >> 1) | (carry(ctx) << 7)), v & 0x01);
}

uint8_t gb_sla(GBContext* ctx, uint8_t v) { return shift_result(ctx, static_cast<uint8_t>(v << 1), v & 0x80); }

// Bit 7 is copied back to keep the sign: 81h becomes C0h with carry set.
uint8_t gb_sra(GBContext* ctx, uint8_t v) {
    return shift_result(ctx, static_cast<uint8_t>((v >> 1) | (v & 0x80)), v & 0x01);
}

uint8_t gb_swap(GBContext* ctx, uint8_t v) {
    return shift_result(ctx, static_cast<uint8_t>((v << 4) | (v >> 4)), false);
}

uint8_t gb_srl(GBContext* ctx, uint8_t v) { return shift_result(ctx, static_cast<uint8_t>(v >> 1), v & 0x01); }

void gb_bit(GBContext* ctx, uint8_t bit, uint8_t v) {
    ctx->f_z = ((v >> (bit & 7)) & 1) == 0;
    ctx->f_n = 0;
    ctx->f_h = 1;
}

// ---- Accumulator rotates: unlike the CB forms they always clear Z ----

void gb_rlca(GBContext* ctx) {
    uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>((a << 1) | (a >> 7));
    set_flags(ctx, false, false, false, a & 0x80);
}

void gb_rrca(GBContext* ctx) {
    uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>((a >> 1) | (a << 7));
    set_flags(ctx, false, false, false, a & 0x01);
}

void gb_rla(GBContext* ctx) {
    uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>((a << 1) | carry(ctx));
    set_flags(ctx, false, false, false, a & 0x80);
}

void gb_rra(GBContext* ctx) {
    uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>((a >> 1) | (carry(ctx) << 7));
    set_flags(ctx, false, false, false, a & 0x01);
}

// After 45h + 38h = 7Dh the low digit is over 9, so 6 is added to give 83h.
void gb_daa(GBContext* ctx) {
    int x = ctx->a;
    if (ctx->f_n) {
        // The mask hides a borrow from this step, so only the 60h step can make x negative and set
        // C.
        if (ctx->f_h) x = (x - 6) & 0xFF;
        if (ctx->f_c) x -= 0x60;
    } else {
        if ((x & 0x0F) >= 0x0A || ctx->f_h) x += 6;
        // Tests x after the low digit's fix: 9Ah becomes A0h, then 100h, leaving A = 0 with C set.
        if (x >= 0xA0 || ctx->f_c) x += 0x60;
    }
    ctx->f_h = 0;
    // A negative result counts as bit 8 set; DAA never clears C.
    if (x < 0 || (x & 0x100)) ctx->f_c = 1;
    ctx->a = static_cast<uint8_t>(x);
    ctx->f_z = ctx->a == 0;
}
