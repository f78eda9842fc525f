/*
 * Feeds seed-list text straight to the parser, so no file is read and the name passed in serves
 * only as the prefix of error messages. One test checks the fields of a list that parses; the
 * other pairs each malformed text with the exact message expected.
 */
#include <gtest/gtest.h>

#include "seeds.h"

namespace {

using translator::parse_seeds;
using translator::SeedList;

TEST(TranslatorSeeds, ParsesEveryKey) {
    SeedList list;
    std::string error;
    ASSERT_TRUE(parse_seeds("# header\n"
                            "entry 0:0100 gb_main  cartridge entry   # trailing comment\n"
                            "\n"
                            "skip  5:4e0b  driver data\n"
                            "module bank05_sound 5:4000-7fff the sound driver\n",
                            "game.seeds", &list, &error))
        << error;
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].bank, 0);
    EXPECT_EQ(list.entries[0].address, 0x0100);
    EXPECT_EQ(list.entries[0].name, "gb_main");
    // The reason is the rest of the line after the name, without the padding before it or the
    // trailing # comment.
    EXPECT_EQ(list.entries[0].reason, "cartridge entry");
    EXPECT_EQ(list.entries[0].line, 2);
    ASSERT_EQ(list.skips.size(), 1u);
    EXPECT_EQ(list.skips[0].bank, 5);
    EXPECT_EQ(list.skips[0].address, 0x4E0B);
    ASSERT_EQ(list.modules.size(), 1u);
    EXPECT_EQ(list.modules[0].name, "bank05_sound");
    EXPECT_EQ(list.modules[0].first, 0x4000);
    // The end address is kept as written, not as one past the end.
    EXPECT_EQ(list.modules[0].last, 0x7FFF);
}

TEST(TranslatorSeeds, RejectsBadLinesWithFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"entry 0:0100 gb_main ok\nentri 0:0150 func_0150 typo\n", "game.seeds:2: unknown key 'entri'"},
        {"entry 0:0100 gb_main\n", "game.seeds:1: entry gb_main has no reason"},
        {"skip 0:0038\n", "game.seeds:1: skip 0:0038 has no reason"},
        {"entry 0100 gb_main entry\n", "game.seeds:1: bad location '0100'"},
        {"entry 0:10000 gb_main entry\n", "game.seeds:1: bad location '0:10000'"},
        {"entry 0:0100 GB-Main entry\n", "game.seeds:1: bad entry name 'GB-Main'"},
        {"entry 0:0100\n", "game.seeds:1: entry needs a location and a name"},
        {"module home 0:0000 home\n", "game.seeds:1: bad module range '0:0000'"},
        {"module home 0:3fff-0000 home\n", "game.seeds:1: bad module range '0:3fff-0000'"},
        {"module dispatch 0:0000-3fff home\n", "game.seeds:1: bad module name 'dispatch'"},
        {"module a 0:0000-1fff x\nmodule b 0:1000-3fff y\n", "game.seeds:2: module b overlaps module a"},
        {"module a 0:0000-0fff x\nmodule a 1:4000-7fff y\n", "game.seeds:2: module a declared twice"},
    };
    for (const Case& c : cases) {
        // A fresh list and error for each case keep earlier modules or messages from affecting the
        // result.
        SeedList list;
        std::string error;
        EXPECT_FALSE(parse_seeds(c.text, "game.seeds", &list, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
