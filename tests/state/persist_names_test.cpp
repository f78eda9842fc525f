// The save name as one safe file name under the save folder, in both trees: no folder part, no name that means a
// folder, no control character.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "os/paths.h"
#include "persist/persist_files.h"

namespace fs = std::filesystem;

namespace {

struct PersistNames : testing::Test {
    fs::path folder;
    void SetUp() override {
        folder = fs::temp_directory_path() / ("zanthor-names-" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_TRUE(gb_platform_set_persistence_dir(dova_os_path_text(folder).c_str()));
        gb_persistence_set_own_save_name("zanthor");  // as the game program's run of its own image
    }
    void TearDown() override {
        gb_persistence_set_own_save_name(nullptr);
        gb_platform_set_persistence_dir(nullptr);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

}  // namespace

TEST_F(PersistNames, SaveNamesBecomeOneSafeComponent) {
    struct Case {
        const char* name;
        const char* extension;
        const char* file;
    };
    const Case cases[] = {
        {"zanthor", ".sav", "zanthor.sav"},
        {"zanthor", nullptr, "zanthor.sav"},
        {"zanthor", "", "zanthor.sav"},
        {"zanthor", ".rtc", "zanthor.rtc"},
        {"zanthor", ".state10", "zanthor.state10"},
        // Folder separators are characters like any other Windows forbids: nothing before them is lost, and no
        // name reaches another folder or the game's files.
        {"saves/zanthor", ".sav", "saves_zanthor.sav"},
        {"A/B:C*?", ".sav", "A_B_C__.sav"},
        {"a\\b", ".sav", "a_b.sav"},
        {"../../x/", ".sav", ".._.._x_.sav"},
        {"/etc/passwd", ".sav", "_etc_passwd.sav"},
        {"..\\..\\win", ".sav", ".._.._win.sav"},
        {"/", ".sav", "_.sav"},
        {"a/..", ".sav", "a_...sav"},
        {"..", ".sav", "game.sav"},
        {".", ".sav", "game.sav"},
        {"", ".sav", "game.sav"},
        {nullptr, ".sav", "game.sav"},
        {"TAB\tNAME", ".sav", "TAB_NAME.sav"},
        {"...", ".sav", "....sav"},
        // The same name on every system, so saves move between them: what Windows forbids in a name is mapped,
        // and a name Windows reads as a device gets a leading '_'; names that are valid everywhere stay.
        {"Z:GAME", ".sav", "Z_GAME.sav"},
        {"C:GAME", ".state1", "C_GAME.state1"},
        {"WHY?*\"<>|", ".sav", "WHY______.sav"},
        {"CON", ".sav", "_CON.sav"},
        {"con", ".rtc", "_con.rtc"},
        {"NUL.X", ".sav", "_NUL.X.sav"},
        {"AUX ", ".sav", "_AUX .sav"},
        {"PRN", ".state10", "_PRN.state10"},
        {"COM1", ".sav", "_COM1.sav"},
        {"lpt9", ".sav", "_lpt9.sav"},
        {"CONIN$", ".sav", "_CONIN$.sav"},
        {"conout$", ".rtc", "_conout$.rtc"},
        {"CONIN$.X", ".sav", "_CONIN$.X.sav"},
        {"CONIN", ".sav", "CONIN.sav"},
        {"COM0", ".sav", "COM0.sav"},
        {"COM10", ".sav", "COM10.sav"},
        {"CONSOLE", ".sav", "CONSOLE.sav"},
        // The game's own name is its program's alone: Windows ignores case, so another spelling of it gets a
        // leading '_' everywhere, as the game image's own title does.
        {"zanthor", ".state1", "zanthor.state1"},
        {"ZANTHOR", ".sav", "_ZANTHOR.sav"},
        {"Zanthor", ".rtc", "_Zanthor.rtc"},
        {"zanthoR", ".state10", "_zanthoR.state10"},
        {"ZANTHOR2", ".sav", "ZANTHOR2.sav"},
        {"ZANTHOR.X", ".sav", "ZANTHOR.X.sav"},
        {"ZANTHO", ".sav", "ZANTHO.sav"},
        {"NULL", ".sav", "NULL.sav"},
        {"TWO WORDS", ".sav", "TWO WORDS.sav"},
        {"A-B_C.D'E!(F)#%&+,;=@[]^`{}~", ".sav", "A-B_C.D'E!(F)#%&+,;=@[]^`{}~.sav"},
    };
    const fs::path expected_folder = dova_os_path(gb_platform_get_persistence_dir());
    for (const Case& c : cases) {
        char out[512];
        ASSERT_TRUE(sdl_get_persistent_path(out, c.name, c.extension)) << (c.name ? c.name : "(null)");
        const fs::path path = dova_os_path(out);
        EXPECT_EQ(dova_os_path_text(path.filename()), c.file) << (c.name ? c.name : "(null)");
        EXPECT_EQ(path.parent_path(), expected_folder) << (c.name ? c.name : "(null)");
    }
}

// In a run that is not the game program's own (zanthor-interp, or the game program given another image) the
// game's name is a cartridge title like any other and gets its leading '_' in every spelling; only the game
// program's own run has the game's files.
TEST_F(PersistNames, OnlyTheGameProgramsOwnRunHasTheGamesFiles) {
    struct Case {
        const char* own;
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"zanthor", "zanthor", "zanthor.sav"},
        {nullptr, "zanthor", "_zanthor.sav"},
        {nullptr, "ZANTHOR", "_ZANTHOR.sav"},
        {nullptr, "ZANTHOR2", "ZANTHOR2.sav"},
    };
    for (const Case& c : cases) {
        gb_persistence_set_own_save_name(c.own);
        EXPECT_EQ(gb_persistent_file_name(c.name) + ".sav", c.file) << c.name << (c.own ? " in the game's run" : "");
    }
}

