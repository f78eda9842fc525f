#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

std::map<std::string, std::string> render(const TestImage& image, const std::string& seed_text) {
    const translator::RomImage rom = image.rom();
    const translator::SeedList list = seeds(seed_text);
    translator::Analysis analysis(rom, list);
    std::string error;
    EXPECT_TRUE(analysis.run(&error)) << error;
    return translator::Emitter(rom, list, analysis).render();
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

TEST(TranslatorEmit, CasesCarryTheirGuestAddressAndTheTransferRule) {
    const auto files = render(sample_image(), "entry 0:0100 gb_main entry\n");
    const std::string& code = files.at("unassigned.cpp");
    // The lowest instruction is the switch's default; every case is preceded by its disassembly.
    EXPECT_NE(code.find("    // 0:0100  nop\n    default:\n    case 0x0100: {"), std::string::npos);
    // call $0200: a direct transition (tail transfer) after the safepoint.
    EXPECT_NE(code.find("dova_timed_call(ctx, 0x0200, 0x0153);\n"
                        "        if (ctx->stopped | ctx->single_step) return;\n"
                        "        [[clang::musttail]] return func_0200(ctx);"),
              std::string::npos);
    // jr $0150 stays in the block.
    EXPECT_NE(code.find("dova_timed_jump(ctx, 0x0150, 12);\n"
                        "        if (ctx->stopped | ctx->single_step) return;\n"
                        "        goto L_0150;"),
              std::string::npos);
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
