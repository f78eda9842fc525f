/*
 * Tests the SM83 decoder and disassembler against tables and hand-written bytes. Decoding gets the
 * bytes, how many of them are available and the address they stand at; it either fills an
 * Instruction or returns false. The first test sweeps all opcodes, the second compares disassembly
 * text, the third cuts instructions short.
 */
#include <gtest/gtest.h>

#include "interp/interpreter.h"
#include "sm83.h"

namespace {

// The decoder and the instruction-set description agree: exactly the 11 unused opcodes fail to decode, every
// other opcode decodes to its described length, and only the conditional transfers take longer when taken.
TEST(TranslatorDecode, DecoderFollowsTheInstructionSetDescription) {
    int undefined = 0;
    for (int op = 0; op < 256; ++op) {
        // For the prefix CB the following 12 is the second opcode byte, so the cycle check below
        // looks up entry 0x12 of the CB table.
        const uint8_t bytes[3] = {static_cast<uint8_t>(op), 0x12, 0x34};
        const sm83::OpcodeInfo& info = sm83::kOpcodes[op];
        sm83::Instruction in;
        if (!sm83::decode(bytes, 3, 0x0200, &in)) {
            EXPECT_FALSE(info.defined) << std::hex << op;
            // An unused opcode is still described with length 1, and the loop moves on because the
            // instruction was not decoded.
            EXPECT_EQ(info.length, 1) << std::hex << op;
            ++undefined;
            continue;
        }
        EXPECT_TRUE(info.defined) << std::hex << op;
        EXPECT_EQ(in.length, info.length) << std::hex << op;
        const bool conditional = in.form == sm83::Form::JrCC || in.form == sm83::Form::JpCC ||
                                 in.form == sm83::Form::CallCC || in.form == sm83::Form::RetCC;
        // Compared as booleans, so it fails both when a conditional transfer costs the same either
        // way and when another instruction does not.
        EXPECT_EQ(sm83::taken_cycles(in) != sm83::base_cycles(in), conditional) << std::hex << op;
        EXPECT_EQ(sm83::base_cycles(in), op == 0xCB ? CB_OPCODE_CYCLES[0x12] : OPCODE_CYCLES[op]) << std::hex << op;
    }
    EXPECT_EQ(undefined, 11);
    // The CB page has no gaps: all 256 second bytes must decode, to two bytes.
    for (int cb = 0; cb < 256; ++cb) {
        const uint8_t bytes[2] = {0xCB, static_cast<uint8_t>(cb)};
        sm83::Instruction in;
        ASSERT_TRUE(sm83::decode(bytes, 2, 0x0200, &in)) << std::hex << cb;
        EXPECT_EQ(in.length, 2);
    }
}

TEST(TranslatorDecode, Disassembly) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t address;
        const char* text;
    };
    // The address matters for relative jumps, which count from the next instruction: 20 FE at 0150
    // gives 0152 - 2 = 0150, and 18 02 gives 0152 + 2 = 0154. Absolute operands have the low byte
    // first, and the offsets of SP are signed, so FE prints as -2.
    const Case cases[] = {
        {{0x00}, 0x100, "nop"},
        {{0x2A}, 0x100, "ld a,(hl+)"},
        {{0x32}, 0x100, "ld (hl-),a"},
        {{0x36, 0x7F}, 0x100, "ld (hl),$7f"},
        {{0x20, 0xFE}, 0x150, "jr nz,$0150"},
        {{0x18, 0x02}, 0x150, "jr $0154"},
        {{0xC3, 0x16, 0x1D}, 0x40, "jp $1d16"},
        {{0xE0, 0x46}, 0xFF82, "ldh ($46),a"},
        {{0xF2}, 0x100, "ld a,($ff00+c)"},
        {{0xE8, 0xFE}, 0x100, "add sp,-2"},
        {{0xF8, 0x03}, 0x100, "ld hl,sp+3"},
        {{0x08, 0x00, 0xC0}, 0x100, "ld ($c000),sp"},
        {{0xCB, 0x7C}, 0x100, "bit 7,h"},
        {{0xCB, 0xDE}, 0x100, "set 3,(hl)"},
        {{0xCB, 0x37}, 0x100, "swap a"},
        {{0xFF}, 0x100, "rst $38"},
        {{0xD9}, 0x100, "reti"},
        {{0xC4, 0x9E, 0x4C}, 0x100, "call nz,$4c9e"},
        {{0xF5}, 0x100, "push af"},
        {{0x10, 0x00}, 0x100, "stop"},
    };
    for (const Case& c : cases) {
        sm83::Instruction in;
        ASSERT_TRUE(sm83::decode(c.bytes.data(), c.bytes.size(), c.address, &in)) << c.text;
        EXPECT_EQ(sm83::disassemble(in), c.text);
        // The text of stop does not show its second byte, but the length must count it.
        EXPECT_EQ(in.length, c.bytes.size()) << c.text;
    }
}

TEST(TranslatorDecode, InstructionsThatRunPastTheRegionAreNoInstructions) {
    const uint8_t jp[3] = {0xC3, 0x00, 0x01};
    sm83::Instruction in;
    // Two bytes are available from 3FFE, one too few for a jp; from 3FFD all three fit, the last
    // at 3FFF.
    EXPECT_FALSE(sm83::decode(jp, 2, 0x3FFE, &in));
    EXPECT_TRUE(sm83::decode(jp, 3, 0x3FFD, &in));
    const uint8_t stop[2] = {0x10, 0x00};
    // One available byte is too few for stop and for the CB prefix, although the first byte alone
    // names a defined opcode.
    EXPECT_FALSE(sm83::decode(stop, 1, 0x3FFF, &in));
    const uint8_t cb[2] = {0xCB, 0x11};
    EXPECT_FALSE(sm83::decode(cb, 1, 0x7FFF, &in));
}

}  // namespace
