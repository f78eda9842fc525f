/*
 * Checks how the translator's analysis turns a cartridge image and seed text into instruction
 * nodes, entries and blocks. A test writes opcode bytes by hand into a TestImage, runs the
 * analysis, mostly through the Analysed fixture, and looks nodes up by bank and address. What it
 * compares is mainly how control leaves a node: InBlock, Direct with a target key, or Return, in
 * taken for a jump or call and in next for running on. Tests of refused seeds compare the whole
 * error text, which starts with the seed's line number. Unwritten bytes keep the fill D3, an
 * unused opcode, which ends a decode that runs off its code.
 */
#include <gtest/gtest.h>

#include <set>

#include "analysis.h"
#include "core/multicart.h"
#include "sm83.h"
#include "test_image.h"

namespace {

using translator::Analysis;
using translator::Flow;
using translator::loc_key;
using translator::Node;
using translator_test::seeds;
using translator_test::TestImage;

// Runs the analysis; the fixture keeps the image and seeds alive for the result.
struct Analysed {
    // The image and the seeds are declared before the analysis made from them, so they are
    // destroyed after it.
    translator::RomImage rom;
    translator::SeedList list;
    std::unique_ptr<Analysis> analysis;
    std::string error;
    bool ok = false;

    // A failed run does not stop the test here: ok and error record it, so tests of refused seeds
    // can inspect the message and the others assert ok before looking anything up.
    Analysed(const TestImage& image, const std::string& seed_text) : rom(image.rom()), list(seeds(seed_text)) {
        analysis = std::make_unique<Analysis>(rom, list);
        ok = analysis->run(&error);
    }
    // Throws for an address without a node, which fails the running test with the address (in
    // decimal) instead of dereferencing null. Tests that expect no node call find directly.
    const Node& node(uint16_t bank, uint16_t address) const {
        const Node* n = analysis->find(bank, address);
        if (!n) throw std::runtime_error("no instruction at " + std::to_string(address));
        return *n;
    }
    // A node holds its block as an index into blocks(), not as a pointer or a name.
    std::string block_of(uint16_t bank, uint16_t address) const {
        return analysis->blocks()[static_cast<size_t>(node(bank, address).block)].name;
    }
    // The bank is dropped from the keys, so nodes at one address in two banks would show as one.
    // An unknown block name gives an empty set, which a comparison with the expected addresses
    // then reports.
    std::set<uint16_t> block_addresses(const std::string& name) const {
        for (const auto& b : analysis->blocks()) {
            if (b.name != name) continue;
            std::set<uint16_t> out;
            for (uint32_t key : b.nodes) out.insert(translator::key_address(key));
            return out;
        }
        return {};
    }
    // An entry may lie in the middle of a block, so this set is usually larger than the set of
    // blocks holding code.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& [key, n] : analysis->nodes()) {
            if (n.entry && !n.data) out.insert(n.entry_name);  // the code's entries, not the linear decodes'
        }
        return out;
    }
};

TEST(TranslatorAnalysis, FallThroughAndJumpsJoinBlocksCallsDoNot) {
    TestImage image;
    image.put(0, 0x0100, {0x00, 0xC3, 0x50, 0x01})   // nop; jp $0150
        .put(0, 0x0150, {0xCD, 0x00, 0x02, 0x18, 0xFB})  // call $0200; jr $0150
        .put(0, 0x0200, {0xC9});                       // ret
    const Analysed a(image, "entry 0:0100 gb_main cartridge entry\n");
    ASSERT_TRUE(a.ok) << a.error;
    // The jr at 0153 goes to 0155 - 5 = 0150, so the jump at 0101, the call and the jr all end up
    // in the block that starts at 0100. The called 0200 gets a block of its own.
    EXPECT_EQ(a.block_addresses("body_0100"), (std::set<uint16_t>{0x0100, 0x0101, 0x0150, 0x0153}));
    EXPECT_EQ(a.block_addresses("body_0200"), (std::set<uint16_t>{0x0200}));
    // 0153 is an entry because the call returns there, though it stays inside body_0100. The ff80
    // entry appears without any seed for it.
    EXPECT_EQ(a.entries(), (std::set<std::string>{"gb_main", "func_0153", "func_0200", "func_ff80"}));
    EXPECT_EQ(a.node(0, 0x0101).taken.flow, Flow::InBlock);
    EXPECT_EQ(a.node(0, 0x0150).taken.flow, Flow::Direct);
    EXPECT_EQ(a.node(0, 0x0150).taken.key, loc_key(0, 0x0200));
    EXPECT_EQ(a.node(0, 0x0153).taken.flow, Flow::InBlock);
}

TEST(TranslatorAnalysis, EntriesInsideOperandsDecodeOverlapping) {
    TestImage image;
    // The same bytes read three ways: from 0040 a jp $1d16, from 0041 ld d,$1d (16 1D), from 0042
    // dec e (1D). The last two meet again at 0043 and run over the zero bytes into the jp $1e0f at
    // 0048.
    image.put(0, 0x0040, {0xC3, 0x16, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC3, 0x0F, 0x1E})
        .put(0, 0x1D16, {0xD9})
        .put(0, 0x1E0F, {0xD9});
    const Analysed a(image,
                     "entry 0:0040 int_vblank vblank vector\n"
                     "entry 0:0041 func_0041 decode of the jump's operand\n"
                     "entry 0:0042 func_0042 decode of the operand's high byte\n"
                     "entry 0:0048 int_lcd_stat stat vector\n");
    ASSERT_TRUE(a.ok) << a.error;
    // The jump at 0040 and the instructions inside its operand share bytes but no control flow, so
    // they belong to different blocks.
    EXPECT_EQ(a.block_addresses("body_0040"), (std::set<uint16_t>{0x0040, 0x1D16}));
    EXPECT_EQ(a.block_addresses("body_0041"),
              (std::set<uint16_t>{0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x1E0F}));
    EXPECT_EQ(sm83::disassemble(a.node(0, 0x0041).insn), "ld d,$1d");
    EXPECT_EQ(sm83::disassemble(a.node(0, 0x0042).insn), "dec e");
    // The seed at 0048 makes an entry, not a new block: the decode from 0041 falls through into
    // it, and that joins the two.
    EXPECT_EQ(a.block_of(0, 0x0048), "body_0041");
}

TEST(TranslatorAnalysis, UnusedOpcodesAndTheBankEndEndADecode) {
    TestImage image;
    image.put(0, 0x0100, {0x00})                 // nop, then the fill's D3
        .put(0, 0x3FFC, {0x00, 0x00, 0xC3});     // nop; nop; a jp that would cross 3FFF
    const Analysed a(image, "entry 0:0100 gb_main entry\nentry 0:3ffc func_3ffc runs into the bank end\n");
    ASSERT_TRUE(a.ok) << a.error;
    // Running on into something that is no instruction becomes a Return, and the undecodable
    // address itself gets no node.
    EXPECT_EQ(a.node(0, 0x0100).next.flow, Flow::Return);
    EXPECT_EQ(a.analysis->find(0, 0x0101), nullptr);
    // The jp at 3FFE would need its third byte from 4000, which is another bank, so the decode
    // ends after the nop at 3FFD.
    EXPECT_EQ(a.node(0, 0x3FFD).next.flow, Flow::Return);
    EXPECT_EQ(a.analysis->find(0, 0x3FFE), nullptr);

    // What merely ends a decode that runs into it is an error when a seed names it as an entry.
    const Analysed crossing(image, "entry 0:3ffe func_3ffe no instruction\n");
    EXPECT_FALSE(crossing.ok);
    EXPECT_EQ(crossing.error,
              "test.seeds:1: entry func_3ffe at 0:3ffe is no instruction (unused opcode or past the end of its bank)");
}

TEST(TranslatorAnalysis, RestartsAndReturnSitesBecomeEntries) {
    TestImage image;
    // The jr at 0102 goes to 0104 - 4 = 0100, which closes the loop and keeps the decode out of
    // the fill.
    image.put(0, 0x0100, {0xCF, 0x00, 0x18, 0xFC})  // rst $08; nop; jr $0100
        .put(0, 0x0008, {0xC9});
    const Analysed a(image, "entry 0:0100 gb_main entry\n");
    ASSERT_TRUE(a.ok) << a.error;
    // A restart target is named rst_ with two digits, not func_ with four. The address behind the
    // rst becomes an entry just as the one behind a call does.
    EXPECT_TRUE(a.entries().count("rst_08"));
    EXPECT_TRUE(a.entries().count("func_0101"));
    EXPECT_EQ(a.node(0, 0x0100).taken.flow, Flow::Direct);
    EXPECT_EQ(a.block_of(0, 0x0101), "body_0100");  // the return site is part of the caller's decode
}

// The bank rules for transfers into 4000-7FFF, one case per rule: the code at 0:0150 ends in the transfer under
// test at `at`; banks 3 and 5 hold a RET at 4000.
TEST(TranslatorAnalysis, TransfersIntoTheSwitchableBankFollowTheBankRules) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // at 0:0150
        // Address of the transfer itself: 0150 plus the lengths of the instructions before it. In
        // the first case 2 + 3 bytes come before the call, which gives 0155.
        uint16_t at;
        const char* extra_seeds;
        Flow flow;
        uint16_t bank;  // of the direct target
    };
    // The bank counts as known when a constant reaches the bank register on all paths and nothing
    // in between may change it. What A holds later is irrelevant: in the second case 3 is written
    // and 7 loaded afterwards, and the target is bank 3. In the case of two paths, jr nc at 0152
    // skips the second load, so 5 or 3 may arrive at the write and the call stays a Return.
    const Case cases[] = {
        {"constant bank write, then the call", {0x3E, 0x05, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40, 0x18, 0xFE}, 0x0155, "",
         Flow::Direct, 5},
        {"constant bank write, A reloaded before the call",
         {0x3E, 0x03, 0xEA, 0x00, 0x21, 0x3E, 0x07, 0xC3, 0x00, 0x40}, 0x0157, "", Flow::Direct, 3},
        {"bank from memory", {0xFA, 0x00, 0xC0, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40, 0x18, 0xFE}, 0x0156, "",
         Flow::Return, 0},
        {"no bank write at all", {0xCD, 0x00, 0x40, 0x18, 0xFE}, 0x0150, "", Flow::Return, 0},
        {"a call between the bank write and the transfer",
         {0x3E, 0x05, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x02, 0xCD, 0x00, 0x40, 0x18, 0xFE}, 0x0158, "", Flow::Return, 0},
        {"a write through HL between the bank write and the transfer",
         {0x3E, 0x05, 0xEA, 0x00, 0x21, 0x77, 0xCD, 0x00, 0x40, 0x18, 0xFE}, 0x0156, "", Flow::Return, 0},
        {"the two paths map different banks",
         {0x3E, 0x05, 0x30, 0x02, 0x3E, 0x03, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40, 0x18, 0xFE}, 0x0159, "",
         Flow::Return, 0},
        {"a call the seeds keep indirect", {0x3E, 0x05, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40, 0x18, 0xFE}, 0x0155,
         "indirect 0:0155 kept\n", Flow::Return, 0},
        {"a range the seeds keep indirect", {0x3E, 0x05, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40, 0x18, 0xFE}, 0x0155,
         "indirect 0:0150-0160 kept\n", Flow::Return, 0},
    };
    for (const Case& c : cases) {
        TestImage image(16, 0x01);
        image.put(5, 0x4000, {0xC9}).put(3, 0x4000, {0xC9}).put(0, 0x0200, {0xC9});
        for (size_t i = 0; i < c.code.size(); ++i) image.put(0, static_cast<uint16_t>(0x0150 + i), {c.code[i]});
        const Analysed a(image, std::string("entry 0:0150 func_0150 start\n") + c.extra_seeds);
        ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
        const Node& n = a.node(0, c.at);
        EXPECT_EQ(n.taken.flow, c.flow) << c.name;
        if (c.flow == Flow::Direct) {
            // The key is compared for direct transfers alone; the bank 0 in the Return rows is a
            // filler.
            EXPECT_EQ(n.taken.key, loc_key(c.bank, 0x4000)) << c.name;
            EXPECT_FALSE(a.node(c.bank, 0x4000).data) << c.name;  // discovered as code, not a linear decode
        }
    }
    // The in-block jump of a range kept indirect stays in its block.
    TestImage image(16, 0x01);
    // The jr at 0158 goes to 015A - 7 = 0153, into the operand of the bank write. From there the
    // bytes read nop; ld hl,$00cd; ld b,b and arrive at 0158 again, so the jump has a target in
    // its own block.
    image.put(0, 0x0150, {0x3E, 0x05, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40, 0x18, 0xF9}).put(5, 0x4000, {0xC9});
    const Analysed kept(image, "entry 0:0150 func_0150 start\nindirect 0:0150-0160 kept\n");
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_EQ(kept.node(0, 0x0158).taken.flow, Flow::InBlock);
    // 0152 holds the bank write: a translated instruction, but none that transfers control, so the
    // seed is refused.
    const Analysed wrong(image, "entry 0:0150 func_0150 start\nindirect 0:0152 not a transfer\n");
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.error, "test.seeds:2: indirect 0:0152 is no translated call, jump or restart");
}

TEST(TranslatorAnalysis, FixedMappingTransfersDirectlyIntoBankOne) {
    // Type 0 with two banks has no bank register, so 4000-7FFF is bank 1 at all times and no bank
    // write has to be seen first.
    TestImage image(2, 0x00);
    image.put(0, 0x0150, {0xC3, 0x00, 0x40})   // jp $4000
        .put(1, 0x4000, {0xC3, 0x50, 0x01})    // jp $0150
        .put(0, 0x3FFF, {0x00});               // nop, running on into 1:4000
    const Analysed a(image, "entry 0:0150 func_0150 start\nentry 0:3fff func_3fff runs into bank 1\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.node(0, 0x0150).taken.flow, Flow::Direct);
    EXPECT_EQ(a.node(0, 0x0150).taken.key, loc_key(1, 0x4000));
    EXPECT_EQ(a.node(1, 0x4000).taken.flow, Flow::Direct);
    // Running from 3FFF into 4000 crosses into another bank, so it is a direct transfer and not
    // part of the block. It differs from an instruction whose own bytes cross the boundary, which
    // is not decoded.
    EXPECT_EQ(a.node(0, 0x3FFF).next.flow, Flow::Direct);
    EXPECT_EQ(a.node(0, 0x3FFF).next.key, loc_key(1, 0x4000));
}

TEST(TranslatorAnalysis, BankedCodeLeavesWhenAWriteMaySwitchItsBank) {
    TestImage image(4, 0x01);
    // The code at 4000 reads ld ($2000),a; nop; ld (hl),a; nop; call $4020; ret.
    image.put(1, 0x4000, {0xEA, 0x00, 0x20, 0x00, 0x77, 0x00, 0xCD, 0x20, 0x40, 0xC9})
        .put(1, 0x4020, {0xC9});
    const Analysed a(image, "entry 1:4000 func_01_4000 banked code\n");
    ASSERT_TRUE(a.ok) << a.error;
    // A write to a constant address in the bank register may unmap the very code that is running,
    // so control must leave after it. For the write through HL the address is unknown here: the
    // code goes on in its block, with the node marked as a guarded write.
    EXPECT_TRUE(a.node(1, 0x4000).return_after);  // ld ($2000),a
    EXPECT_EQ(a.node(1, 0x4000).next.flow, Flow::Return);
    EXPECT_TRUE(a.node(1, 0x4004).guard_write);   // ld (hl),a
    EXPECT_EQ(a.node(1, 0x4004).next.flow, Flow::InBlock);
    // No bank write is needed to resolve this call: code running at 4006 of bank 1 has bank 1
    // mapped, so $4020 is in the same bank.
    EXPECT_EQ(a.node(1, 0x4006).taken.flow, Flow::Direct);  // its own bank
    EXPECT_EQ(a.node(1, 0x4006).taken.key, loc_key(1, 0x4020));
}

TEST(TranslatorAnalysis, BanksTheLowRegisterDoesNotDecideAreCheckedWhereTheCodeGoesOn) {
    // Home code: ld a,$15 / ld ($2100),a / call $4000 / ld ($4000),a / ld (hl),a / ld ($3fff),sp / halt. Bank 5
    // code at 4000 calls 0:0200.
    struct Case {
        const char* name;
        uint16_t banks;
        uint8_t type;
        bool multicart;
        uint16_t bank;     // the call's direct target, taken as the low register names it
        bool call_checked;  // and whether the code must check it
        bool home_checked;  // the banked code's call into the home area
    };
    // Banks are 16 KiB. With 16 of them $15 wraps to 5, with 32 it stays $15 and the register
    // decides all bits. From 64 banks on MBC1 takes further bits from a second register, so the
    // target is a guess to be checked. That register can also move 0000-3FFF, which makes the way
    // home checked too. MBC5's ninth bit does not touch 0000-3FFF, hence true for the call and
    // false for home.
    const Case cases[] = {
        {"MBC1 of 256 KiB", 16, 0x01, false, 0x15 & 15, false, false},
        {"MBC1 of 512 KiB: the upper bits wrap away", 32, 0x01, false, 0x15, false, false},
        {"MBC1 of 1 MiB", 64, 0x01, false, 0x15, true, true},
        {"MBC1 multicart: four bits wired", 64, 0x01, true, 0x05, true, true},
        {"MBC3 of 2 MiB", 128, 0x11, false, 0x15, false, false},
        {"MBC5 of 4 MiB", 256, 0x19, false, 0x15, false, false},
        {"MBC5 of 8 MiB: the ninth bit counts", 512, 0x19, false, 0x15, true, false},
    };
    for (const Case& c : cases) {
        TestImage image(c.banks, c.type);
        image
            .put(0, 0x0150,
                 {0x3E, 0x15, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40, 0xEA, 0x00, 0x40, 0x77, 0x08, 0xFF, 0x3F, 0x76})
            .put(0, 0x0200, {0xC9});
        image.put(c.bank, 0x4000, {0xCD, 0x00, 0x02, 0xC9});
        if (c.multicart) {
            // A header logo at 0104 of bank $10, seen at 4104, is the one thing that sets this
            // image apart from the 1 MiB case above: type and size are equal.
            std::vector<uint8_t> logo(kGbHeaderLogo, kGbHeaderLogo + sizeof kGbHeaderLogo);
            for (size_t i = 0; i < logo.size(); ++i) image.put(0x10, static_cast<uint16_t>(0x4104 + i), {logo[i]});
        }
        const Analysed a(image, "entry 0:0150 func_0150 start\n");
        ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
        const Node& call = a.node(0, 0x0155);
        EXPECT_EQ(call.taken.flow, Flow::Direct) << c.name;
        EXPECT_EQ(call.taken.key, loc_key(c.bank, 0x4000)) << c.name;
        EXPECT_EQ(call.taken.bank_checked, c.call_checked) << c.name;
        const Node& home = a.node(c.bank, 0x4000);
        EXPECT_EQ(home.taken.flow, Flow::Direct) << c.name;
        EXPECT_EQ(home.taken.bank_checked, c.home_checked) << c.name;
        // Where the upper bits can map another bank at 0000-3FFF, home code leaves after writing them, the second
        // byte of LD (3FFF),SP among them.
        EXPECT_EQ(a.node(0, 0x0158).return_after, c.home_checked) << c.name;
        // The instruction before writes to $4000, this one through HL: the known address demands
        // leaving, the unknown one a guard.
        EXPECT_EQ(a.node(0, 0x015B).guard_write, c.home_checked) << c.name;
        EXPECT_EQ(a.node(0, 0x015C).return_after, c.home_checked) << c.name;
    }
}

TEST(TranslatorAnalysis, SkippedAddressesStayWithTheInterpreter) {
    TestImage image;
    image.put(0, 0x0150, {0xCD, 0x00, 0x02, 0xC9}).put(0, 0x0200, {0xC9});
    // The call to a skipped address is still translated, but its taken side is a Return, since
    // there is no node to go to.
    const Analysed a(image, "entry 0:0150 func_0150 start\nskip 0:0200 left to the interpreter\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.analysis->find(0, 0x0200), nullptr);
    EXPECT_EQ(a.node(0, 0x0150).taken.flow, Flow::Return);

    // The message carries the line of the entry, not of the skip, although the skip comes first.
    const Analysed both(image, "skip 0:0150 data\nentry 0:0150 func_0150 start\n");
    EXPECT_FALSE(both.ok);
    EXPECT_EQ(both.error, "test.seeds:2: entry func_0150 is also listed as untranslated");
}

TEST(TranslatorAnalysis, SeedNamesAndLocationsAreChecked) {
    TestImage image;
    image.put(0, 0x0150, {0xC9});
    // Names are derived from the location: func_ and the address in bank 0, with the bank in
    // between elsewhere, as in func_05_4000. The second seed's name follows that form, so what is
    // refused there is bank 5 itself.
    const Analysed misnamed(image, "entry 0:0150 start the start\n");
    EXPECT_FALSE(misnamed.ok);
    EXPECT_EQ(misnamed.error, "test.seeds:1: entry at 0:0150 is named func_0150, not start");
    const Analysed outside(image, "entry 5:4000 func_05_4000 no such bank\n");
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.error, "test.seeds:1: 5:4000 is outside the cartridge's banks");
}

// What no seed reaches is decoded linearly, bank by bank: unused opcodes, skipped addresses and an instruction
// running past the bank's end get no row, and the decode never joins or renames the code's blocks.
TEST(TranslatorAnalysis, WhatNoSeedReachesIsDecodedLinearly) {
    TestImage image(4, 0x01);
    image.put(0, 0x0150, {0x18, 0xFE})                                   // code: jr $
        .put(0, 0x0152, {0x3E, 0x01, 0xD3, 0x01, 0x02, 0x03, 0x18, 0xF8})  // ld a,1; db d3; ld bc; jr $0152
        .put(2, 0x4000, {0x00, 0x00, 0xEA})                               // nop; nop; ld (nn),a
        .put(2, 0x4005, {0xC3, 0x50, 0x01})                               // jp $0150 (into code)
        .put(2, 0x7FFE, {0x00, 0xCD});                                    // nop; call past the bank's end
    const Analysed a(image, "entry 0:0150 func_0150 start\nskip 2:4001 left to the interpreter\n");
    ASSERT_TRUE(a.ok) << a.error;
    // The bytes at 0152 directly follow the jr, yet they do not join its block, because no control
    // flow leads to them.
    EXPECT_EQ(a.block_addresses("body_0150"), (std::set<uint16_t>{0x0150}));
    EXPECT_TRUE(a.node(0, 0x0152).data);
    EXPECT_EQ(a.analysis->find(0, 0x0154), nullptr);  // unused opcode
    EXPECT_TRUE(a.node(0, 0x0155).data);
    // The jr goes to 015A - 8 = 0152. One linear block spans the gap that the D3 at 0154 leaves.
    EXPECT_EQ(a.node(0, 0x0158).taken.flow, Flow::InBlock);  // a data jump inside its own decode
    EXPECT_EQ(a.block_of(0, 0x0158), "body_0152");
    EXPECT_TRUE(a.node(2, 0x4000).data);
    EXPECT_EQ(a.analysis->find(2, 0x4001), nullptr);  // skipped
    EXPECT_TRUE(a.node(2, 0x4002).data);               // ld ($d3d3),a: the fill as its operand
    EXPECT_TRUE(a.node(2, 0x4005).data);               // a data jump into code enters the code's entry
    EXPECT_EQ(a.node(2, 0x4005).taken.flow, Flow::Direct);
    EXPECT_EQ(a.node(2, 0x4005).taken.key, loc_key(0, 0x0150));
    EXPECT_TRUE(a.node(2, 0x7FFE).data);
    EXPECT_EQ(a.analysis->find(2, 0x7FFF), nullptr);  // the call would run past the bank's end
    // Banks without any code are decoded as well (the test image is unused opcodes but for its header).
    EXPECT_EQ(a.analysis->find(3, 0x4000), nullptr);
    EXPECT_TRUE(a.node(0, 0x0134).data);
}

TEST(TranslatorAnalysis, LongLinearDecodesAreCutIntoBlocksThatRunOnDirectly) {
    TestImage image(2, 0x01);
    // 600 nops fill 4000-4257. Being one byte long, they put the cut after 256 of them exactly at
    // 4100.
    for (uint16_t address = 0x4000; address < 0x4000 + 600; ++address) image.put(1, address, {0x00});
    translator::AnalysisOptions options;
    options.data_block_limit = 256;
    // Built by hand because Analysed takes no options; the image and the seeds are named locals so
    // that they outlive the analysis.
    const translator::RomImage rom = image.rom();
    const translator::SeedList list = seeds("");
    Analysis analysis(rom, list, options);
    std::string error;
    ASSERT_TRUE(analysis.run(&error)) << error;
    const Node* last_of_first = analysis.find(1, 0x40FF);
    ASSERT_NE(last_of_first, nullptr);
    // The cut must not change what runs: the last nop of the first block transfers to 4100, which
    // therefore has to be an entry.
    EXPECT_EQ(last_of_first->next.flow, Flow::Direct);
    EXPECT_EQ(last_of_first->next.key, loc_key(1, 0x4100));
    EXPECT_TRUE(analysis.find(1, 0x4100)->entry);
    EXPECT_NE(analysis.find(1, 0x40FF)->block, analysis.find(1, 0x4100)->block);
    EXPECT_EQ(analysis.find(1, 0x4101)->block, analysis.find(1, 0x4100)->block);
    EXPECT_EQ(analysis.find(1, 0x4257)->next.flow, Flow::Return);  // runs into an unused opcode
}

TEST(TranslatorAnalysis, TheHramRoutineIsOneBlockWithOneEntry) {
    TestImage image;
    // With no seeds at all the routine is still there, filed under bank 0 although FF80 lies
    // outside the ROM. Linear decodes exist as well, but entries() leaves them out.
    const Analysed a(image, "");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.block_addresses("body_ff80"),
              (std::set<uint16_t>{0xFF80, 0xFF81, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89}));
    EXPECT_EQ(a.entries(), (std::set<std::string>{"func_ff80"}));
    EXPECT_EQ(a.node(0, 0xFF87).taken.flow, Flow::InBlock);
}

}  // namespace
