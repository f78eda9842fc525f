#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "analysis.h"
#include "emit.h"
#include "test_image.h"

namespace {

using translator_test::seeds;
using translator_test::TestImage;

TestImage sample_image() {
    TestImage image;
    image.put(0, 0x0100, {0x00, 0xC3, 0x50, 0x01})
        .put(0, 0x0150, {0xCD, 0x00, 0x02, 0x18, 0xFB})
        .put(0, 0x0200, {0x3E, 0x01, 0xC9});
    return image;
}

std::map<std::string, std::string> render(const TestImage& image, const std::string& seed_text,
                                          translator::EmitOptions options = {}) {
    const translator::RomImage rom = image.rom();
    const translator::SeedList list = seeds(seed_text);
    translator::Analysis analysis(rom, list);
    std::string error;
    EXPECT_TRUE(analysis.run(&error)) << error;
    return translator::Emitter(rom, list, analysis, translator::Emitter::kDataFiles, nullptr, options).render();
}

TEST(TranslatorEmit, OutputIsDeterministicAndGroupedByModule) {
    const std::string seed_text =
        "entry 0:0100 gb_main entry\n"
        "module home_start 0:0000-01ff start-up\n"
        "module home_services 0:0200-3fff services\n";
    const auto first = render(sample_image(), seed_text);
    const auto second = render(sample_image(), seed_text);
    EXPECT_EQ(first, second);
    std::vector<std::string> names;
    for (const auto& [name, text] : first) names.push_back(name);
    std::vector<std::string> expected = translator::output_files(seeds(seed_text));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_NE(first.at("home_start.cpp").find("static void body_0100("), std::string::npos);
    EXPECT_EQ(first.at("home_start.cpp").find("body_0200"), std::string::npos);
    EXPECT_NE(first.at("home_services.cpp").find("static void body_0200("), std::string::npos);
    EXPECT_NE(first.at("unassigned.cpp").find("static void body_ff80("), std::string::npos);
}

// The listing names every instruction start with its bytes, block, entry and origin; linear decodes go to the
// data file of their share of the image, never into a module's file.
TEST(TranslatorEmit, ListingAndDataFiles) {
    TestImage image = sample_image();
    image.put(1, 0x7000, {0x3E, 0x07, 0xC9});  // ld a,7; ret: reached by no seed
    const auto files = render(image, "entry 0:0100 gb_main entry\nmodule home 0:0000-3fff home\n");
    const std::string& listing = files.at("listing.tsv");
    EXPECT_NE(listing.find("\n0\t0100\t00\tbody_0100\tgb_main\tcode\tnop\n"), std::string::npos);
    EXPECT_NE(listing.find("\n0\t0150\tcd0002\tbody_0100\t-\tcode\tcall $0200\n"), std::string::npos);
    EXPECT_NE(listing.find("\n1\t7000\t3e07\tbody_01_7000\tfunc_01_7000\tdata\tld a,$07\n"), std::string::npos);
    EXPECT_NE(listing.find("\n1\t7002\tc9\tbody_01_7000\t-\tdata\tret\n"), std::string::npos);
    EXPECT_NE(files.at("data_03.cpp").find("static void body_01_7000("), std::string::npos);  // 7/8 of the image
    EXPECT_EQ(files.at("home.cpp").find("data"), std::string::npos);
}

// The bytes translated code holds as constants, for the runtime's check of data mods: the code's instructions
// (overlapping ones merged) as ROM offsets, never the linear decodes of data nor the HRAM routine, and no run
// across a bank's end.
TEST(TranslatorEmit, CodeRangesAreTheCodesInstructionBytes) {
    TestImage image = sample_image();
    image.put(1, 0x7000, {0x3E, 0x07, 0xC9})   // reached by no seed
        .put(0, 0x3FFD, {0x00, 0x00, 0xC9})    // nop; nop; ret at the end of bank 0
        .put(1, 0x4000, {0xC9});               // ret at the start of bank 1
    const translator::RomImage rom = image.rom();
    const translator::SeedList list = seeds(
        "entry 0:0100 gb_main entry\nentry 0:0151 func_0151 inside the call\nentry 0:3ffd func_3ffd end of bank 0\n"
        "entry 1:4000 func_01_4000 start of bank 1\n");
    translator::Analysis analysis(rom, list);
    std::string error;
    ASSERT_TRUE(analysis.run(&error)) << error;
    const std::vector<translator::CodeRange> ranges = translator::Emitter(rom, list, analysis).code_ranges();
    std::vector<std::array<uint32_t, 3>> got;
    for (const translator::CodeRange& r : ranges) got.push_back({r.bank, r.offset, r.length});
    const std::vector<std::array<uint32_t, 3>> expected = {
        {0, 0x0100, 4}, {0, 0x0150, 5}, {0, 0x0200, 3}, {0, 0x3FFD, 3}, {1, 0x4000, 1}};
    EXPECT_EQ(got, expected);
    const std::string dispatch = translator::Emitter(rom, list, analysis).render().at("dispatch.cpp");
    EXPECT_NE(dispatch.find("    {0x00150, 5},\n"), std::string::npos);
    EXPECT_NE(dispatch.find("kCode, 5};"), std::string::npos);
}

TEST(TranslatorEmit, CasesCarryTheirGuestAddressAndTheTransferRule) {
    const auto files = render(sample_image(), "entry 0:0100 gb_main entry\n");
    const std::string& code = files.at("unassigned.cpp");
    // The lowest instruction is the switch's default; every case is preceded by its disassembly.
    EXPECT_NE(code.find("    // 0:0100  nop\n    default:\n    case 0x0100: {"), std::string::npos);
    // call $0200: a direct transition (tail transfer) after the safepoint, unless its pushes reached the bank
    // registers; leaving at the safepoint notes the bank it would have gone on in.
    EXPECT_NE(code.find("if (dova_timed_call(ctx, 0x0200, 0x0153)) return;  // the stack writes reached the bank "
                        "registers\n"
                        "        if (ctx->stopped | ctx->single_step) { ctx->continuation_bank = 0; return; }\n"
                        "        [[clang::musttail]] return func_0200(ctx);"),
              std::string::npos);
    // jr $0150 stays in the block.
    EXPECT_NE(code.find("dova_timed_jump(ctx, 0x0150, 12);\n"
                        "        if (ctx->stopped | ctx->single_step) { ctx->continuation_bank = 0; return; }\n"
                        "        goto L_0150;"),
              std::string::npos);
    // Without the guard (for the tester's own test) the call goes on whatever its pushes wrote.
    translator::EmitOptions unguarded;
    unguarded.guard_stack_writes = false;
    EXPECT_NE(render(sample_image(), "entry 0:0100 gb_main entry\n", unguarded)
                  .at("unassigned.cpp")
                  .find("dova_timed_call(ctx, 0x0200, 0x0153);\n"
                        "        if (ctx->stopped | ctx->single_step) { ctx->continuation_bank = 0; return; }\n"),
              std::string::npos);
}

// The guest's names of a location, from its link map and its include file of routine addresses, stand beside the
// address in the instruction comments; the code is the same with and without them.
TEST(TranslatorEmit, CommentsCarryTheGuestsNames) {
    translator::GuestNames names;
    names.parse(
        "Area                                    Addr        Size\n"
        "     00000000  l__HOME\n"           // linker area symbols: not names
        "     00000100  s__HOME\n"
        "     00000150  func_0150\n"         // the translation's own name for 0:0150
        "     00000150  wait_loop\n"
        "     00000200  set_one\n"
        "     00000200  set_one_entry\n"     // two names of one place
        "     00014200  func_01_4200\n"
        "     00014200  banked_routine\n"
        "     0000D04F  joypad_held\n"       // RAM: not code
        "     00004200  misplaced\n");       // bank 0 at 4000: not a mapped place
    names.parse(
        "\tload_value = 0x0202\t; func_0202: the load's return\n"
        "\tbanked_tail == 0x14201\n"
        "\t.globl\tset_one, func_0200\t; not an assignment\n");
    EXPECT_EQ(names.at(0, 0x0150), "wait_loop");
    EXPECT_EQ(names.at(0, 0x0200), "set_one, set_one_entry");
    EXPECT_EQ(names.at(0, 0x0202), "load_value");
    EXPECT_EQ(names.at(1, 0x4200), "banked_routine");
    EXPECT_EQ(names.at(1, 0x4201), "banked_tail");
    EXPECT_EQ(names.at(0, 0x0100), "") << "area symbols are no names";
    EXPECT_EQ(names.at(0, 0x4200), "");
    EXPECT_EQ(names.at(0, 0xD04F), "");

    const translator::RomImage rom = sample_image().rom();
    const translator::SeedList list = seeds("entry 0:0100 gb_main entry\n");
    translator::Analysis analysis(rom, list);
    std::string error;
    ASSERT_TRUE(analysis.run(&error)) << error;
    const auto plain = translator::Emitter(rom, list, analysis).render();
    const auto named = translator::Emitter(rom, list, analysis, translator::Emitter::kDataFiles, &names).render();
    const std::string& code = named.at("unassigned.cpp");
    EXPECT_NE(code.find("    // 0:0150 wait_loop:  call $0200\n"), std::string::npos);
    EXPECT_NE(code.find("    // 0:0200 set_one, set_one_entry:  ld a,$01\n"), std::string::npos);
    EXPECT_NE(code.find("    // 0:0202 load_value:  ret\n"), std::string::npos);
    EXPECT_NE(code.find("    // 0:0100  nop\n"), std::string::npos) << "no name: the comment as before";
    std::string without_names = code;
    for (const char* shown : {" wait_loop:", " set_one, set_one_entry:", " load_value:"})
        without_names.erase(without_names.find(shown), std::string(shown).size());
    EXPECT_EQ(without_names, plain.at("unassigned.cpp"));
    EXPECT_EQ(named.at("listing.tsv"), plain.at("listing.tsv"));
}

// Which loops count whole turns at once: only those whose turn reads RAM and registers it leaves alone or sets
// itself first, entered at their top. Each loop starts at 0150 and jumps back there.
TEST(TranslatorEmit, WaitLoopsAreThoseWhoseTurnsRepeatThemselves) {
    struct Case {
        const char* what;
        std::initializer_list<uint8_t> loop;
        const char* expected;  // the spin line, or nullptr for none
    };
    const Case cases[] = {
        {"bit 6,(hl); jr nz", {0xCB, 0x76, 0x20, 0xFC},
         "if (turn_0150 && dova_spin_ram(gb_get_hl(ctx))) dova_fast_tick_spin(ctx, 24);"},
        {"ldh a,($8d); and a; jr z", {0xF0, 0x8D, 0xA7, 0x28, 0xFB}, "if (turn_0150) dova_fast_tick_spin(ctx, 28);"},
        {"ld a,(de); cp 2; jr nz", {0x1A, 0xFE, 0x02, 0x20, 0xFB},
         "if (turn_0150 && dova_spin_ram(gb_get_de(ctx))) dova_fast_tick_spin(ctx, 28);"},
        {"ld a,($c000); ld b,a; ld a,1; and b; jp z", {0xFA, 0x00, 0xC0, 0x47, 0x3E, 0x01, 0xA0, 0xCA, 0x50, 0x01},
         "if (turn_0150) dova_fast_tick_spin(ctx, 48);"},
        {"ldh a,($8c); bit 5,a; jr nz; bit 6,a; jr nz: the longer turn",
         {0xF0, 0x8C, 0xCB, 0x6F, 0x20, 0xFA, 0xCB, 0x77, 0x20, 0xF6},
         "if (turn_0150) dova_fast_tick_spin(ctx, 48);"},
        {"ldh a,($8d); and a; jr nz out; or a; jr z", {0xF0, 0x8D, 0xA7, 0x20, 0x03, 0xB7, 0x28, 0xF8},
         "if (turn_0150) dova_fast_tick_spin(ctx, 40);"},
        {"a jump within the turn", {0xF0, 0x8D, 0xA7, 0x28, 0x02, 0xCB, 0x47, 0x20, 0xF7}, nullptr},
        {"LY is no RAM", {0xF0, 0x44, 0xA7, 0x28, 0xFB}, nullptr},
        {"a count down", {0x05, 0x20, 0xFD}, nullptr},
        {"the address changes", {0x7E, 0x6F, 0x20, 0xFC}, nullptr},
        {"adc reads the carry it sets", {0xFA, 0x00, 0xC0, 0xCE, 0x00, 0x30, 0xF9}, nullptr},
        {"ld a,(hl+) moves on", {0x2A, 0xA7, 0x28, 0xFC}, nullptr},
        {"a write", {0x77, 0x20, 0xFD}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestImage image;
        image.put(0, 0x0150, c.loop);
        image.put(0, static_cast<uint16_t>(0x0150 + c.loop.size()), {0xC9});
        const std::string code = render(image, "entry 0:0150 func_0150 entry\n").at("unassigned.cpp");
        if (c.expected) {
            EXPECT_NE(code.find(c.expected), std::string::npos) << code;
            EXPECT_NE(code.find("turn_0150 = true;"), std::string::npos);
        } else {
            EXPECT_EQ(code.find("dova_fast_tick_spin"), std::string::npos) << code;
        }
    }
    // A jump into the middle of the turn: reaching the closing jump no longer means a whole turn ran.
    TestImage image;
    image.put(0, 0x0140, {0x18, 0x11})                    // jr $0153 (the and a)
        .put(0, 0x0150, {0xF0, 0x8D, 0xA7, 0x28, 0xFB, 0xC9});
    const std::string code = render(image, "entry 0:0140 func_0140 entry\n").at("unassigned.cpp");
    EXPECT_EQ(code.find("dova_fast_tick_spin"), std::string::npos) << code;
}

TEST(TranslatorEmit, FilesAreRewrittenOnlyWhenTheyChange) {
    char dir[] = "/tmp/translator_emit_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/module.cpp";
    bool written = false;
    std::string error;
    ASSERT_TRUE(translator::write_if_changed(path, "int x;\n", &written, &error)) << error;
    EXPECT_TRUE(written);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(translator::write_if_changed(path, "int x;\n", &written, &error)) << error;
    EXPECT_FALSE(written);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    ASSERT_TRUE(translator::write_if_changed(path, "int y;\n", &written, &error)) << error;
    EXPECT_TRUE(written);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "int y;");
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
