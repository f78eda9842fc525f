// The decompressor of the game's compressed streams (func_20da), its far form (func_20c1), the output routine it
// calls per byte (written by func_21bb) and the nibble-swapping form (21A5), in both execution forms.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "guest_machine.h"

namespace guest_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kStream = 0xD400; // streams in WRAM (up to 1,030 bytes), clear of D097-D09F
// A second destination above the streams: the longest output of the edge cases, 1,024 bytes and 16
// guard bytes, ends at DE0F, inside WRAM.
constexpr uint16_t kOutputB = 0xDA00;
constexpr uint8_t kUntouched = 0xEE;

// Joins the unit to itself the given number of times; a count of 0 gives an empty result.
Bytes repeat(const Bytes& unit, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// Values wrap at 8 bits, as the guest's counting run does: counting(0xFE, 4) is FE, FF, 00, 01.
Bytes counting(uint8_t first, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(first + i));
    return out;
}

// Builds the mixed streams, where a command byte comes before a block made by counting or repeat.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A stream and the bytes it must expand to; the test adds the FF end byte itself, so each table
// entry stays a plain list of commands.
struct StreamCase {
    const char* name;
    Bytes stream;  // without the end byte
    Bytes output;
};

// Each code in its short and long form, the shortest and longest lengths, copies reading what they just wrote.
std::vector<StreamCase> edge_cases() {
    const Bytes block32 = counting(0x40, 32);
    // 1,024 is the longest length the long form can hold: ten bits that store the length less one.
    const Bytes block1024 = counting(0x07, 1024);
    // A short code holds the command in its top three bits and the length less one in the low
    // five: 23 is command 1 with length 4. Codes from E0 are the long form, with the command in
    // bits 4-2 and the length's high bits in bits 1-0, followed by the low byte: E5 00 is command
    // 1 with length 100h + 1 = 257. Copies then give an offset into the output, high byte first:
    // 81 01 04 copies two bytes from offset 260, which hold 84 and 85.
    return {
        {"literal of one byte", {0x00, 0x5A}, {0x5A}},
        {"literal of 32 bytes (longest short)", cat({{0x1F}, block32}), block32},
        {"long literal of one byte", {0xE0, 0x00, 0x5A}, {0x5A}},
        {"long literal of 1024 bytes", cat({{0xE3, 0xFF}, block1024}), block1024},
        {"FFh as a literal byte is data", {0x01, 0xFF, 0xFF}, {0xFF, 0xFF}},
        {"run", {0x23, 0xAA}, repeat({0xAA}, 4)},
        {"run of 32", {0x3F, 0x55}, repeat({0x55}, 32)},
        {"long run of 1", {0xE4, 0x00, 0x77}, {0x77}},
        {"long run of 1024", {0xE7, 0xFF, 0x77}, repeat({0x77}, 1024)},
        {"long run of 257 (length high bits)", {0xE5, 0x00, 0x31}, repeat({0x31}, 257)},
        {"pair run", {0x43, 0x12, 0x34}, repeat({0x12, 0x34}, 4)},
        {"long pair run", {0xE9, 0x01, 0xAB, 0xCD}, repeat({0xAB, 0xCD}, 258)},
        {"counting run wraps", {0x63, 0xFE}, {0xFE, 0xFF, 0x00, 0x01}},
        {"long counting run", {0xED, 0x2B, 0x00}, counting(0x00, 300)},
        {"copy repeats what it writes", {0x01, 0xAA, 0xBB, 0x82, 0x00, 0x00}, {0xAA, 0xBB, 0xAA, 0xBB, 0xAA}},
        {"long copy", {0x01, 0x11, 0x22, 0xF0, 0x09, 0x00, 0x00}, repeat({0x11, 0x22}, 6)},
        {"copy from an offset past 255",
         cat({{0xE1, 0x2B}, counting(0x80, 300), {0x81, 0x01, 0x04}}),
         cat({counting(0x80, 300), {0x84, 0x85}})},
        {"mirrored copy", {0x00, 0x01, 0xA0, 0x00, 0x00}, {0x01, 0x80}},
        {"long mirrored copy", {0x02, 0x01, 0x0F, 0x3C, 0xF4, 0x02, 0x00, 0x00}, {0x01, 0x0F, 0x3C, 0x80, 0xF0, 0x3C}},
        {"backward copy", {0x05, 0, 1, 2, 3, 4, 5, 0xC2, 0x00, 0x05}, {0, 1, 2, 3, 4, 5, 5, 4, 3}},
        {"long backward copy", {0x03, 9, 8, 7, 6, 0xF8, 0x03, 0x00, 0x03}, {9, 8, 7, 6, 6, 7, 8, 9}},
        {"long-form code E0h copies as 80h", {0x00, 0x5A, 0xFC, 0x00, 0x00, 0x00}, {0x5A, 0x5A}},
        {"long copy F0h of one byte", {0x00, 0x5A, 0xF0, 0x00, 0x00, 0x00}, {0x5A, 0x5A}},
        {"every code in one stream",
         {0x01, 0x10, 0x20, 0x21, 0x30, 0x40, 0x01, 0x02, 0x60, 0x09, 0x81, 0x00, 0x00, 0xA0, 0x00, 0x02, 0xC1, 0x00,
          0x03, 0xFC, 0x01, 0x00, 0x01},
         {0x10, 0x20, 0x30, 0x30, 0x01, 0x02, 0x09, 0x10, 0x20, 0x0C, 0x30, 0x30, 0x20, 0x30}},
    };
}

// Writes through poke, so the target must be RAM; an address in ROM would record a test failure.
void load(GuestMachine& m, uint16_t at, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) m.poke(static_cast<uint16_t>(at + i), bytes[i]);
}

// The plain output routine (start-up writes it before any decompression).
void write_output_routine(GuestMachine& m) { ASSERT_TRUE(m.call(0x21BB)); }

TEST(GuestDecompress, OutputRoutineIsStoreAndAdvance) {
    run_both([&](GuestMachine& m) {
        ASSERT_TRUE(m.call(0x21BB));
        // The opcodes are NOP, NOP, LD (DE),A, NOP, NOP, INC DE and RET: A is stored at DE, and DE
        // moves on by one.
        const uint8_t plain[7] = {0x00, 0x00, 0x12, 0x00, 0x00, 0x13, 0xC9};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::decomp_emit_routine + i)),
                                              plain[i]) << i;
        // The writer leaves HL on the last byte it stored and that byte, the RET, in A.
        EXPECT_EQ(m.hl(), guest::decomp_emit_routine + 6);
        EXPECT_EQ(m.ctx()->a, 0xC9);
    });
}

TEST(GuestDecompress, EdgeCasesAtTwoDestinations) {
    for (const StreamCase& t : edge_cases()) {
        SCOPED_TRACE(t.name);
        Bytes stream = t.stream;
        stream.push_back(0xFF);
        // Two destinations show that copy offsets count from where the output began and not from a
        // fixed address.
        for (uint16_t destination : {guest::map_buffer, kOutputB}) {
            SCOPED_TRACE(testing::Message() << "to " << std::hex << destination);
            run_both([&](GuestMachine& m) {
                write_output_routine(m);
                // Filled before the run, so that the byte just behind the output still holds EE if
                // nothing was written there.
                for (size_t i = 0; i < t.output.size() + 16; ++i) m.poke(static_cast<uint16_t>(destination + i), kUntouched);
                load(m, kStream, stream);
                m.set_hl(kStream);
                m.set_de(destination);
                // The cycle limit turns a decompressor that never reaches the end byte into a
                // failed assertion instead of a hang.
                ASSERT_TRUE(m.call(0x20DA, 20'000'000));
                for (size_t i = 0; i < t.output.size(); ++i)
                    ASSERT_EQ(m.peek(static_cast<uint16_t>(destination + i)), t.output[i]) << "output byte " << i;
                EXPECT_EQ(m.peek(static_cast<uint16_t>(destination + t.output.size())), kUntouched);
                // HL stays on the end byte and does not step past it, so a caller that wants the
                // data behind the stream has to add one.
                EXPECT_EQ(m.hl(), kStream + stream.size() - 1);  // at the end byte
                EXPECT_EQ(m.de(), destination + t.output.size());
                // BC is used up by the commands; with the end byte alone it keeps the caller's
                // value, as the next test checks.
                EXPECT_EQ(m.bc(), 0x0000);
                EXPECT_EQ(m.ctx()->a, 0xFF);
                EXPECT_NE(m.ctx()->f_z, 0);
                // The start of the output is kept in RAM as the base to which copies add their
                // offsets.
                EXPECT_EQ(m.peek16(guest::decomp_base), destination);
            });
        }
    }
}

TEST(GuestDecompress, EndByteAloneWritesNothing) {
    run_both([&](GuestMachine& m) {
        write_output_routine(m);
        m.poke(kStream, 0xFF);
        m.poke(guest::map_buffer, kUntouched);
        m.set_hl(kStream);
        m.set_de(guest::map_buffer);
        // A value other than zero, so that an untouched BC can be told from the zero that a
        // command leaves behind.
        m.set_bc(0x1234);
        ASSERT_TRUE(m.call(0x20DA));
        EXPECT_EQ(m.peek(guest::map_buffer), kUntouched);
        EXPECT_EQ(m.hl(), kStream);
        EXPECT_EQ(m.de(), guest::map_buffer);
        EXPECT_EQ(m.bc(), 0x1234);
        EXPECT_EQ(m.ctx()->a, 0xFF);
        EXPECT_EQ(m.peek16(guest::decomp_base), guest::map_buffer);
    });
}

// A copy whose offset reaches past what was written reads what the destination held before.
TEST(GuestDecompress, CopyBeyondTheOutputReadsTheDestination) {
    run_both([&](GuestMachine& m) {
        write_output_routine(m);
        // One literal 11, then a copy of two bytes from offset 4, although only offset 0 has been
        // written.
        load(m, kStream, {0x00, 0x11, 0x81, 0x00, 0x04, 0xFF});
        // Offsets 4 and 5 hold 66 and 77 before the run; the copy has to bring exactly these to
        // offsets 1 and 2.
        load(m, guest::map_buffer, {0x00, 0x00, 0x00, 0x00, 0x66, 0x77});
        m.set_hl(kStream);
        m.set_de(guest::map_buffer);
        ASSERT_TRUE(m.call(0x20DA));
        EXPECT_EQ(m.peek(guest::map_buffer), 0x11);
        EXPECT_EQ(m.peek(guest::map_buffer + 1), 0x66);
        EXPECT_EQ(m.peek(guest::map_buffer + 2), 0x77);
    });
}

// Streams in ROM through the far form: the stream's bank mapped (also when it is the caller's), the caller's bank
// mapped again afterwards, A = its number and F as at entry; a stream may end on the last byte of its bank.
TEST(GuestDecompress, FarFormFromAnotherBankEndingAtItsLastByte) {
    // A run of three 5A, then a counting run of three from 01; the five bytes put the end byte on
    // 7FFF, the last address of the bank.
    const Bytes stream = {0x22, 0x5A, 0x62, 0x01, 0xFF};  // at 3:7FFB-7FFF
    // Bank 6 holds a different stream at the same address, so reading from the wrong bank gives 66
    // where 5A is expected.
    const std::vector<Patch> patches = {{3, 0x7FFB, stream}, {6, 0x7FFB, {0x20, 0x66, 0xFF}}};
    struct Case {
        uint8_t caller_bank, stream_bank;
        Bytes output;
    };
    // The cases are a stream in another bank than the caller's, one in the caller's own bank, and
    // the first stream again with bank 1 as the caller.
    for (const Case& t : {Case{6, 3, {0x5A, 0x5A, 0x5A, 0x01, 0x02, 0x03}}, Case{6, 6, {0x66}},
                          Case{1, 3, {0x5A, 0x5A, 0x5A, 0x01, 0x02, 0x03}}}) {
        SCOPED_TRACE(testing::Message() << "caller bank " << int(t.caller_bank) << ", stream bank "
                                        << int(t.stream_bank));
        run_both(patches, [&](GuestMachine& m) {
            write_output_routine(m);
            m.map_bank(t.caller_bank);
            m.ctx()->c = t.stream_bank;
            m.set_hl(t.stream_bank == 3 ? 0x7FFB : 0x7FFB);
            m.set_de(guest::map_buffer);
            // The near form returns with Z set, so flags with Z clear show that the far form
            // restores them.
            m.set_flags(0x50);  // N and C
            ASSERT_TRUE(m.call(0x20C1));
            for (size_t i = 0; i < t.output.size(); ++i)
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::map_buffer + i)), t.output[i]) << i;
            // HL still points at the end byte in the stream's bank, although the caller's bank is
            // mapped again by now.
            EXPECT_EQ(m.hl(), t.stream_bank == 3 ? 0x7FFF : 0x7FFD);
            EXPECT_EQ(m.ctx()->a, t.caller_bank);
            EXPECT_EQ(m.flags(), 0x50);
            // The number kept in RAM and the bank really mapped are checked apart, since either
            // could be right without the other.
            EXPECT_EQ(m.peek(guest::rom_bank_shadow), t.caller_bank);
            EXPECT_EQ(m.ctx()->rom_bank, t.caller_bank);
        });
    }
}

// The encoder's table of edge cases (edge_cases.txt: name, stream, output, in hex), each expanded by the guest.
Bytes from_hex(const std::string& hex) {
    Bytes out;
    // Takes two digits at a time; a single digit left at the end is dropped, and an empty field
    // gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(GuestDecompress, EncoderEdgeCases) {
    std::ifstream list(ZANTHOR_GUEST_DATA "/edge_cases.txt");
    ASSERT_TRUE(list.good());
    // Counted so that a list holding only comments or blank lines fails at the end instead of
    // passing with nothing tested.
    int cases = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, stream_hex, output_hex;
        // Fields are split at tabs and not at spaces, so a name may contain spaces and the output
        // field may be empty.
        std::getline(fields, name, '\t');
        std::getline(fields, stream_hex, '\t');
        std::getline(fields, output_hex, '\t');
        SCOPED_TRACE(name);
        const Bytes stream = from_hex(stream_hex), output = from_hex(output_hex);
        ASSERT_FALSE(stream.empty());
        // Streams in this table carry their own end byte, unlike those of edge_cases, so none is
        // added here.
        ASSERT_EQ(stream.back(), 0xFF);
        // Keeps the stream within D400-DBFF, inside the WRAM that load can write.
        ASSERT_LE(stream.size(), 0x0800u);
        ASSERT_LE(output.size(), 0x0E00u);
        ++cases;
        run_both([&](GuestMachine& m) {
            write_output_routine(m);
            for (size_t i = 0; i < output.size() + 16; ++i) m.poke(static_cast<uint16_t>(guest::map_buffer + i),
                                                                   kUntouched);
            load(m, kStream, stream);
            m.set_hl(kStream);
            m.set_de(guest::map_buffer);
            ASSERT_TRUE(m.call(0x20DA, 20'000'000));
            for (size_t i = 0; i < output.size(); ++i)
                ASSERT_EQ(m.peek(static_cast<uint16_t>(guest::map_buffer + i)), output[i]) << "output byte " << i;
            EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::map_buffer + output.size())), kUntouched);
            EXPECT_EQ(m.hl(), kStream + stream.size() - 1);
            EXPECT_EQ(m.de(), guest::map_buffer + output.size());
        });
    }
    EXPECT_GT(cases, 0);
}

// With the nibble-swapping form the byte commands store both halves exchanged (the counting run counts the
// unswapped value), copies store what they read; the plain output routine is back afterwards.
TEST(GuestDecompress, NibbleSwappingForm) {
    struct Case {
        Bytes stream;
        Bytes output;
    };
    // In the first case the counting run stores 12 as 21, and the copy then repeats the stored 21
    // without swapping it back. In the second, the count goes 1F, 20 and is stored as F1, 02; the
    // run of A5 gives 5A twice, the pair 0F F0 gives F0 0F, and the literal 3C gives C3.
    for (const Case& t : {Case{{0x60, 0x12, 0x80, 0x00, 0x00}, {0x21, 0x21}},
                          Case{{0x61, 0x1F, 0x21, 0xA5, 0x40, 0x0F, 0xF0, 0x00, 0x3C},
                               {0xF1, 0x02, 0x5A, 0x5A, 0xF0, 0x0F, 0xC3}}}) {
        run_both([&](GuestMachine& m) {
            write_output_routine(m);
            Bytes stream = t.stream;
            stream.push_back(0xFF);
            load(m, kStream, stream);
            m.set_hl(kStream);
            m.set_de(guest::map_buffer);
            // This entry is called in place of the decompressor itself and takes the same HL and
            // DE.
            ASSERT_TRUE(m.call(0x21A5));
            for (size_t i = 0; i < t.output.size(); ++i)
                EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::map_buffer + i)), t.output[i]) << i;
            const uint8_t plain[7] = {0x00, 0x00, 0x12, 0x00, 0x00, 0x13, 0xC9};
            for (int i = 0; i < 7; ++i) EXPECT_EQ(m.peek(static_cast<uint16_t>(guest::decomp_emit_routine + i)),
                                                  plain[i]) << i;
            // HL ends on the last byte of the output routine, where its writer leaves it, and not
            // on the stream's end byte as after the near form.
            EXPECT_EQ(m.hl(), guest::decomp_emit_routine + 6);
        });
    }
}

}  // namespace
}  // namespace guest_test
