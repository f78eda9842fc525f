#include <gtest/gtest.h>

#include <set>

#include "analysis.h"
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
    translator::RomImage rom;
    translator::SeedList list;
    std::unique_ptr<Analysis> analysis;
    std::string error;
    bool ok = false;

    Analysed(const TestImage& image, const std::string& seed_text) : rom(image.rom()), list(seeds(seed_text)) {
        analysis = std::make_unique<Analysis>(rom, list);
        ok = analysis->run(&error);
    }
    const Node& node(uint16_t bank, uint16_t address) const {
        const Node* n = analysis->find(bank, address);
        if (!n) throw std::runtime_error("no instruction at " + std::to_string(address));
        return *n;
    }
    std::string block_of(uint16_t bank, uint16_t address) const {
        return analysis->blocks()[static_cast<size_t>(node(bank, address).block)].name;
    }
    std::set<uint16_t> block_addresses(const std::string& name) const {
        for (const auto& b : analysis->blocks()) {
            if (b.name != name) continue;
            std::set<uint16_t> out;
            for (uint32_t key : b.nodes) out.insert(translator::key_address(key));
            return out;
        }
        return {};
    }
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& [key, n] : analysis->nodes()) {
            if (n.entry) out.insert(n.entry_name);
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
    EXPECT_EQ(a.block_addresses("body_0100"), (std::set<uint16_t>{0x0100, 0x0101, 0x0150, 0x0153}));
    EXPECT_EQ(a.block_addresses("body_0200"), (std::set<uint16_t>{0x0200}));
    EXPECT_EQ(a.entries(), (std::set<std::string>{"gb_main", "func_0153", "func_0200", "func_ff80"}));
    EXPECT_EQ(a.node(0, 0x0101).taken.flow, Flow::InBlock);
    EXPECT_EQ(a.node(0, 0x0150).taken.flow, Flow::Direct);
    EXPECT_EQ(a.node(0, 0x0150).taken.key, loc_key(0, 0x0200));
    EXPECT_EQ(a.node(0, 0x0153).taken.flow, Flow::InBlock);
}

TEST(TranslatorAnalysis, EntriesInsideOperandsDecodeOverlapping) {
    TestImage image;
    image.put(0, 0x0040, {0xC3, 0x16, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC3, 0x0F, 0x1E})
        .put(0, 0x1D16, {0xD9})
        .put(0, 0x1E0F, {0xD9});
    const Analysed a(image,
                     "entry 0:0040 int_vblank vblank vector\n"
                     "entry 0:0041 func_0041 decode of the jump's operand\n"
                     "entry 0:0042 func_0042 decode of the operand's high byte\n"
                     "entry 0:0048 int_lcd_stat stat vector\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.block_addresses("body_0040"), (std::set<uint16_t>{0x0040, 0x1D16}));
    EXPECT_EQ(a.block_addresses("body_0041"),
              (std::set<uint16_t>{0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x1E0F}));
    EXPECT_EQ(sm83::disassemble(a.node(0, 0x0041).insn), "ld d,$1d");
    EXPECT_EQ(sm83::disassemble(a.node(0, 0x0042).insn), "dec e");
    EXPECT_EQ(a.block_of(0, 0x0048), "body_0041");
}

TEST(TranslatorAnalysis, UnusedOpcodesAndTheBankEndEndADecode) {
    TestImage image;
    image.put(0, 0x0100, {0x00})                 // nop, then the fill's D3
        .put(0, 0x3FFC, {0x00, 0x00, 0xC3});     // nop; nop; a jp that would cross 3FFF
    const Analysed a(image, "entry 0:0100 gb_main entry\nentry 0:3ffc func_3ffc runs into the bank end\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.node(0, 0x0100).next.flow, Flow::Return);
    EXPECT_EQ(a.analysis->find(0, 0x0101), nullptr);
    EXPECT_EQ(a.node(0, 0x3FFD).next.flow, Flow::Return);
    EXPECT_EQ(a.analysis->find(0, 0x3FFE), nullptr);

    const Analysed crossing(image, "entry 0:3ffe func_3ffe no instruction\n");
    EXPECT_FALSE(crossing.ok);
    EXPECT_EQ(crossing.error,
              "test.seeds:1: entry func_3ffe at 0:3ffe is no instruction (unused opcode or past the end of its bank)");
}

TEST(TranslatorAnalysis, RestartsAndReturnSitesBecomeEntries) {
    TestImage image;
    image.put(0, 0x0100, {0xCF, 0x00, 0x18, 0xFC})  // rst $08; nop; jr $0100
        .put(0, 0x0008, {0xC9});
    const Analysed a(image, "entry 0:0100 gb_main entry\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.entries().count("rst_08"));
    EXPECT_TRUE(a.entries().count("func_0101"));
    EXPECT_EQ(a.node(0, 0x0100).taken.flow, Flow::Direct);
    EXPECT_EQ(a.block_of(0, 0x0101), "body_0100");  // the return site is part of the caller's decode
}

TEST(TranslatorAnalysis, BankSwitchesToAConstantBankAreFollowed) {
    TestImage image(16, 0x01);
    image.put(0, 0x0150, {0x3E, 0x05, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40, 0x18, 0xFE})  // ld a,5; ld ($2100),a;
                                                                                        // call $4000; jr $
        .put(5, 0x4000, {0xC9})
        .put(3, 0x4000, {0xC9});
    const Analysed a(image, "entry 0:0150 func_0150 start\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.node(5, 0x4000).entry);
    EXPECT_EQ(a.analysis->find(3, 0x4000), nullptr);
    // The bank behind a switchable address is not certain for a transfer from bank 0 code on a controller.
    EXPECT_EQ(a.node(0, 0x0155).taken.flow, Flow::Return);
}

TEST(TranslatorAnalysis, FixedMappingTransfersDirectlyIntoBankOne) {
    TestImage image(2, 0x00);
    image.put(0, 0x0150, {0xC3, 0x00, 0x40})   // jp $4000
        .put(1, 0x4000, {0xC3, 0x50, 0x01})    // jp $0150
        .put(0, 0x3FFF, {0x00});               // nop, running on into 1:4000
    const Analysed a(image, "entry 0:0150 func_0150 start\nentry 0:3fff func_3fff runs into bank 1\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.node(0, 0x0150).taken.flow, Flow::Direct);
    EXPECT_EQ(a.node(0, 0x0150).taken.key, loc_key(1, 0x4000));
    EXPECT_EQ(a.node(1, 0x4000).taken.flow, Flow::Direct);
    EXPECT_EQ(a.node(0, 0x3FFF).next.flow, Flow::Direct);
    EXPECT_EQ(a.node(0, 0x3FFF).next.key, loc_key(1, 0x4000));
}

TEST(TranslatorAnalysis, BankedCodeLeavesWhenAWriteMaySwitchItsBank) {
    TestImage image(4, 0x01);
    image.put(1, 0x4000, {0xEA, 0x00, 0x20, 0x00, 0x77, 0x00, 0xCD, 0x20, 0x40, 0xC9})
        .put(1, 0x4020, {0xC9});
    const Analysed a(image, "entry 1:4000 func_01_4000 banked code\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.node(1, 0x4000).return_after);  // ld ($2000),a
    EXPECT_EQ(a.node(1, 0x4000).next.flow, Flow::Return);
    EXPECT_TRUE(a.node(1, 0x4004).guard_write);   // ld (hl),a
    EXPECT_EQ(a.node(1, 0x4004).next.flow, Flow::InBlock);
    EXPECT_EQ(a.node(1, 0x4006).taken.flow, Flow::Direct);  // its own bank
    EXPECT_EQ(a.node(1, 0x4006).taken.key, loc_key(1, 0x4020));
}

TEST(TranslatorAnalysis, SkippedAddressesStayWithTheInterpreter) {
    TestImage image;
    image.put(0, 0x0150, {0xCD, 0x00, 0x02, 0xC9}).put(0, 0x0200, {0xC9});
    const Analysed a(image, "entry 0:0150 func_0150 start\nskip 0:0200 left to the interpreter\n");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.analysis->find(0, 0x0200), nullptr);
    EXPECT_EQ(a.node(0, 0x0150).taken.flow, Flow::Return);

    const Analysed both(image, "skip 0:0150 data\nentry 0:0150 func_0150 start\n");
    EXPECT_FALSE(both.ok);
    EXPECT_EQ(both.error, "test.seeds:2: entry func_0150 is also listed as untranslated");
}

TEST(TranslatorAnalysis, SeedNamesAndLocationsAreChecked) {
    TestImage image;
    image.put(0, 0x0150, {0xC9});
    const Analysed misnamed(image, "entry 0:0150 start the start\n");
    EXPECT_FALSE(misnamed.ok);
    EXPECT_EQ(misnamed.error, "test.seeds:1: entry at 0:0150 is named func_0150, not start");
    const Analysed outside(image, "entry 5:4000 func_05_4000 no such bank\n");
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.error, "test.seeds:1: 5:4000 is outside the cartridge's banks");
}

TEST(TranslatorAnalysis, TheHramRoutineIsOneBlockWithOneEntry) {
    TestImage image;
    const Analysed a(image, "");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.block_addresses("body_ff80"),
              (std::set<uint16_t>{0xFF80, 0xFF81, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89}));
    EXPECT_EQ(a.entries(), (std::set<std::string>{"func_ff80"}));
    EXPECT_EQ(a.node(0, 0xFF87).taken.flow, Flow::InBlock);
}

}  // namespace
