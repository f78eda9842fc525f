// The preferences file: round trip of every key, the reader's checks, and a failed write that keeps the old file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "persist/persist_files.h"
#include "sdl_test_env.h"

namespace {

// A file that is missing or can't be opened reads as empty text rather than failing, so
// comparisons with a saved file also catch one that was never written. Binary mode keeps the bytes
// as they are on disk.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The previous contents are dropped. The stream closes when the function returns, so the text is
// on disk before a caller lets the front end read it. No folder is created: the parent of the path
// has to exist.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A final newline adds no empty last line, and empty text gives no lines at all. The counts of
// saved settings and of captured messages below rely on both.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class PrefsTest : public SdlFrontEndTest {
protected:
    // The base set-up has to come first: it points XDG_DATA_HOME at the scratch folder, and the
    // path asked for here follows from that variable. Asked earlier, it could name the real
    // preferences of whoever runs the tests.
    void SetUp() override {
        SdlFrontEndTest::SetUp();
        path_ = gb_platform_test_preferences_path();
    }
    // Loading starts from the defaults and not from what the previous load left behind, so one
    // test can call this many times and each text is judged alone. Writing goes through a link or
    // into a FIFO at the path, which is why tests that plant such things call the front end's
    // loader directly.
    void load(const std::string& text) {
        write_file(path_, text);
        gb_platform_test_load_preferences();
    }
    std::string path_;

public:
    // These two are public because the case tables' lambdas reach them through a PrefsTest
    // reference, and a class derived from the fixture, as every TEST_F is, may not use protected
    // members through a reference to the base type.
    GBInputBinding keyboard(int action, int slot) { return gb_platform_test_binding(GB_BINDING_CAPTURE_KEYBOARD, action, slot); }
    GBInputBinding controller(int action, int slot) {
        return gb_platform_test_binding(GB_BINDING_CAPTURE_CONTROLLER, action, slot);
    }
};

// Guards the isolation of the whole fixture: the file must land under this test's scratch folder,
// or the saves below would overwrite a player's own settings.
TEST_F(PrefsTest, LivesInTheUserPreferenceFolder) {
    EXPECT_EQ(path_, scratch_ + "/corvalis/runtime/runtime_prefs.ini");
}

TEST_F(PrefsTest, EveryKeyRoundTrips) {
    gb_platform_test_load_preferences();  // defaults (no file)
    gb_platform_test_save_preferences();
    const std::string defaults = read_file(path_);
    const std::vector<std::string> lines = lines_of(defaults);
    ASSERT_EQ(lines.size(), 6u + 72u);
    EXPECT_EQ(lines[0], "audio.enabled=1");
    EXPECT_EQ(lines[1], "audio.muted=0");
    EXPECT_EQ(lines[2], "audio.latency_ms=80");
    EXPECT_EQ(lines[3], "audio.volume_percent=100");
    EXPECT_EQ(lines[4], "audio.device_name=");
    EXPECT_EQ(lines[5], "savestate.slot=0");
    EXPECT_EQ(lines[6], "keyboard.right.0=key:79");
    EXPECT_EQ(lines[7], "keyboard.right.1=key:7");
    EXPECT_EQ(lines[41], "keyboard.toggle_port_ui.1=none");
    EXPECT_EQ(lines[42], "controller.right.0=button:14");
    EXPECT_EQ(lines[43], "controller.right.1=axis:0:+");
    EXPECT_EQ(lines[44], "controller.left.0=button:13");
    EXPECT_EQ(lines[45], "controller.left.1=axis:0:-");
    EXPECT_EQ(lines[77], "controller.toggle_port_ui.1=none");

    // Every setting away from its default, then written, read back and written again: the same bytes.
    const std::string changed =
        "audio.enabled=0\naudio.muted=1\naudio.latency_ms=137\naudio.volume_percent=42\n"
        "audio.device_name=USB Audio  Device #2\nsavestate.slot=7\n"
        "keyboard.a.0=key:511\nkeyboard.start.1=key:44\nkeyboard.toggle_menu.0=none\n"
        "controller.b.1=button:20\ncontroller.up.0=axis:3:-\ncontroller.fast_forward.1=axis:5:+\n"
        "controller.right.0=none\n";
    // The text names 13 keys and leaves the others at their defaults. Several values sit at the
    // top of their range: 511 is the last accepted scancode and 20 the last accepted button, as
    // the reader's checks further down show with 512 and 21.
    load(changed);
    EXPECT_FALSE(gb_platform_test_audio_enabled());
    EXPECT_TRUE(gb_platform_test_audio_muted());
    EXPECT_EQ(gb_platform_test_audio_latency(), 137u);
    EXPECT_EQ(gb_platform_test_audio_volume(), 42u);
    // The double space and the # inside the name must survive: a # starts a comment at the head of
    // a line, not within a value.
    EXPECT_EQ(gb_platform_test_audio_target_device(), "USB Audio  Device #2");
    EXPECT_EQ(g_savestate_slot, 7);
    EXPECT_EQ(keyboard(GB_INPUT_ACTION_A, 0).code, 511);
    EXPECT_EQ(keyboard(GB_INPUT_ACTION_START, 1).code, 44);
    // An explicit "none" empties a slot that has a default binding, which is different from
    // leaving the key out of the file.
    EXPECT_EQ(keyboard(GB_INPUT_ACTION_TOGGLE_MENU, 0).kind, GB_BINDING_NONE);
    EXPECT_EQ(controller(GB_INPUT_ACTION_B, 1).kind, GB_BINDING_CONTROLLER_BUTTON);
    EXPECT_EQ(controller(GB_INPUT_ACTION_B, 1).code, 20);
    EXPECT_EQ(controller(GB_INPUT_ACTION_UP, 0).kind, GB_BINDING_CONTROLLER_AXIS_NEG);
    EXPECT_EQ(controller(GB_INPUT_ACTION_UP, 0).code, 3);
    EXPECT_EQ(controller(GB_INPUT_ACTION_FAST_FORWARD, 1).kind, GB_BINDING_CONTROLLER_AXIS_POS);
    EXPECT_EQ(controller(GB_INPUT_ACTION_RIGHT, 0).kind, GB_BINDING_NONE);

    // The hand-written text is partial and in its own order, so it can't be compared with a saved
    // file. The first save gives the full form, and that is what the second save has to match.
    gb_platform_test_save_preferences();
    const std::string first = read_file(path_);
    EXPECT_NE(first, defaults);
    // Putting the bindings back to their defaults in memory means the second save can repeat the
    // changed ones only if the load really took them from the file.
    gb_platform_test_set_default_bindings();
    gb_platform_test_load_preferences();
    gb_platform_test_save_preferences();
    EXPECT_EQ(read_file(path_), first);
}

TEST_F(PrefsTest, ReaderChecksEveryValue) {
    struct Case {
        const char* what;
        const char* text;
        // A plain function pointer holds only a lambda without captures, so the fixture is passed
        // in as an argument instead of being captured.
        void (*check)(PrefsTest&);
    };
    // The order of the cases doesn't matter, as each load begins from the defaults: after 500 has
    // been limited to 200, the ignored -5 must show 100 again and not 200.
    const Case cases[] = {
        {"volume above 200 is limited", "audio.volume_percent=500\n",
         [](PrefsTest&) { EXPECT_EQ(gb_platform_test_audio_volume(), 200u); }},
        {"negative volume is ignored", "audio.volume_percent=-5\n",
         [](PrefsTest&) { EXPECT_EQ(gb_platform_test_audio_volume(), 100u); }},
        {"latency 0 is ignored", "audio.latency_ms=0\n",
         [](PrefsTest&) { EXPECT_EQ(gb_platform_test_audio_latency(), 80u); }},
        {"negative latency is ignored", "audio.latency_ms=-5\n",
         [](PrefsTest&) { EXPECT_EQ(gb_platform_test_audio_latency(), 80u); }},
        {"enabled: any text but 0 is on", "audio.enabled=\naudio.muted=no\n",
         [](PrefsTest&) {
             // Sound is on by default, so an empty value merely must not switch it off. Muting is
             // off by default, so there the text "no" has to switch it on.
             EXPECT_TRUE(gb_platform_test_audio_enabled());
             EXPECT_TRUE(gb_platform_test_audio_muted());
         }},
        {"slot out of range is ignored", "savestate.slot=10\n", [](PrefsTest&) { EXPECT_EQ(g_savestate_slot, 0); }},
        {"slot 2 of an action is ignored", "keyboard.a.2=key:4\n",
         [](PrefsTest& t) { EXPECT_EQ(t.keyboard(GB_INPUT_ACTION_A, 0).code, SDL_SCANCODE_Z); }},
        {"unknown action and unknown keys are ignored", "keyboard.jump.0=key:4\nvideo.scale=3\nfoo\n=1\n",
         [](PrefsTest& t) { EXPECT_EQ(t.keyboard(GB_INPUT_ACTION_A, 0).code, SDL_SCANCODE_Z); }},
        {"scancode 0 and 512 leave the slot", "keyboard.a.0=key:0\nkeyboard.b.0=key:512\nkeyboard.up.0=key:\n",
         [](PrefsTest& t) {
             // Accepted scancodes run from 1 to 511. The third line has no number after "key:",
             // which must count as no value and not as scancode 0; all three slots keep their
             // default key.
             EXPECT_EQ(t.keyboard(GB_INPUT_ACTION_A, 0).code, SDL_SCANCODE_Z);
             EXPECT_EQ(t.keyboard(GB_INPUT_ACTION_B, 0).code, SDL_SCANCODE_X);
             EXPECT_EQ(t.keyboard(GB_INPUT_ACTION_UP, 0).code, SDL_SCANCODE_UP);
         }},
        {"a key value on a controller line is ignored", "controller.a.0=key:4\n",
         [](PrefsTest& t) { EXPECT_EQ(t.controller(GB_INPUT_ACTION_A, 0).kind, GB_BINDING_CONTROLLER_BUTTON); }},
        {"button 21 is ignored", "controller.a.0=button:21\n",
         [](PrefsTest& t) { EXPECT_EQ(t.controller(GB_INPUT_ACTION_A, 0).code, 1); }},
        {"axis with another sign than + is the negative side", "controller.a.0=axis:1:x\ncontroller.b.0=axis:1:-\n",
         [](PrefsTest& t) {
             // The reader looks for + alone, so the unknown sign x gives the same result as -. A
             // missing sign is another matter: the next case expects it to empty the slot.
             EXPECT_EQ(t.controller(GB_INPUT_ACTION_A, 0).kind, GB_BINDING_CONTROLLER_AXIS_NEG);
             EXPECT_EQ(t.controller(GB_INPUT_ACTION_B, 0).kind, GB_BINDING_CONTROLLER_AXIS_NEG);
         }},
        {"axis without its sign clears the slot", "controller.a.0=axis:1\n",
         [](PrefsTest& t) { EXPECT_EQ(t.controller(GB_INPUT_ACTION_A, 0).kind, GB_BINDING_NONE); }},
        {"axis 6 is ignored", "controller.a.0=axis:6:+\n",
         [](PrefsTest& t) { EXPECT_EQ(t.controller(GB_INPUT_ACTION_A, 0).kind, GB_BINDING_CONTROLLER_BUTTON); }},
        {"comments, blanks and spaces", "  # audio.volume_percent=7\n\n   audio.volume_percent =  9  \r\n",
         [](PrefsTest&) { EXPECT_EQ(gb_platform_test_audio_volume(), 9u); }},
        {"old files lose the menu's stick click when they name no panel binding",
         "controller.toggle_menu.1=button:8\n",
         [](PrefsTest& t) { EXPECT_EQ(t.controller(GB_INPUT_ACTION_TOGGLE_MENU, 1).kind, GB_BINDING_NONE); }},
        {"newer files keep it", "controller.toggle_menu.1=button:8\ncontroller.toggle_port_ui.0=none\n",
         [](PrefsTest& t) { EXPECT_EQ(t.controller(GB_INPUT_ACTION_TOGGLE_MENU, 1).code, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.text);
        c.check(*this);
    }
    // 18 + 300 characters: the first 255 form one line, the rest is a line without "=" and is skipped.
    load("audio.device_name=" + std::string(300, 'x') + "\naudio.volume_percent=5\n");
    // The 18 characters of the key and its = leave room for 237 of the 300 in the name. The other
    // 63 form the skipped piece, and the volume set after them shows that reading picks up again
    // at the next real line.
    EXPECT_EQ(gb_platform_test_audio_target_device(), std::string(255 - 18, 'x'));
    EXPECT_EQ(gb_platform_test_audio_volume(), 5u);
}

// Every number of the file is read the same way: a decimal number, which may be followed by other text, and taken
// or refused whole by its setting's range. Text that holds no number leaves the setting as it was; it never
// becomes 0. Each case's file first sets all six numeric settings away from their defaults.
TEST_F(PrefsTest, EveryNumberIsReadTheSameWay) {
    // One row per numeric setting: the text around the number, a way to read the result back, and
    // a starting value. Reading as long long lets unsigned, int and binding codes share one
    // comparison.
    struct Setting {
        const char* line;    // the value follows
        const char* suffix;  // after the value
        long long (*read)(PrefsTest&);
        // Has to be a valid value that differs from the default, so that a refused number (setting
        // stays at this value) can be told from a reset to the default.
        long long before;
    };
    const Setting settings[] = {
        {"audio.latency_ms=", "", [](PrefsTest&) -> long long { return gb_platform_test_audio_latency(); }, 137},
        {"audio.volume_percent=", "", [](PrefsTest&) -> long long { return gb_platform_test_audio_volume(); }, 42},
        {"savestate.slot=", "", [](PrefsTest&) -> long long { return g_savestate_slot; }, 7},
        {"keyboard.a.0=key:", "", [](PrefsTest& t) -> long long { return t.keyboard(GB_INPUT_ACTION_A, 0).code; }, 44},
        {"controller.b.0=button:", "",
         [](PrefsTest& t) -> long long { return t.controller(GB_INPUT_ACTION_B, 0).code; }, 20},
        {"controller.up.0=axis:", ":-",
         [](PrefsTest& t) -> long long { return t.controller(GB_INPUT_ACTION_UP, 0).code; }, 3},
    };
    // Indexes into the settings array above, so both must keep the same order. The loop that adds
    // the no-number cases runs from kLatency to kAxis and relies on these being the first and
    // last.
    enum { kLatency, kVolume, kSlot, kKey, kButton, kAxis };
    std::string before;
    // Builds six lines, for example "controller.up.0=axis:3:-". The tested line is later put after
    // them, so the same key appears twice and the later line decides if its value is accepted.
    for (const Setting& s : settings) before += s.line + std::to_string(s.before) + s.suffix + "\n";

    struct Case {
        int setting;
        const char* value;
        long long loaded;
    };
    // Numbers too large for 64 bits still count as large: the long positive one is limited to 200
    // and the long negative one is ignored, leaving 42. Button and axis 65536 would turn into a
    // valid 0 if cut to 16 bits before the range check, so they must leave 20 and 3.
    std::vector<Case> cases = {
        {kVolume, "12abc", 12},
        {kVolume, "+7", 7},
        {kVolume, "007", 7},
        {kVolume, "-0", 0},
        {kVolume, "99999999999999999999", 200},
        {kVolume, "-99999999999999999999", 42},
        {kLatency, "100ms", 100},
        {kSlot, "3 (the fourth)", 3},
        {kSlot, "10", 7},
        {kSlot, "-1", 7},
        {kKey, "511", 511},
        {kKey, "65537", 44},  // not scancode 1: the whole number counts
        {kButton, "0", 0},
        {kButton, "65536", 20},
        {kButton, "21", 20},
        {kAxis, "5", 5},
        {kAxis, "65536", 3},
    };
    // Ten texts for six settings add 60 cases to the 17 above. "0x10" must not pass as the 0
    // before its x, nor "inf" and "nan" as the numbers a floating-point parser would make of them.
    for (const char* none : {"", "abc", "inf", "nan", "-", "+", "0x10", "0X1F", "x1", "\xC2\xBD"})
        for (int setting = kLatency; setting <= kAxis; ++setting)
            cases.push_back({setting, none, settings[setting].before});

    for (const Case& c : cases) {
        const Setting& s = settings[c.setting];
        const std::string line = s.line + std::string(c.value) + s.suffix;
        SCOPED_TRACE(line);
        // With volume and "abc", the file first sets 42 and then holds "audio.volume_percent=abc".
        // The expected 42 rules out both 0 and the default 100.
        load(before + line + "\n");
        EXPECT_EQ(s.read(*this), c.loaded);
    }
}

// What stands under a name, for comparing before and after: its type, a link's text and a file's bytes.
std::string entry_snapshot(const std::string& path) {
    // Looks at the name itself and does not follow a link. With the following kind of status, a
    // link to /dev/zero would appear as a device, and replacing the link by something else could
    // go unnoticed.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path);
    std::string text = std::to_string(static_cast<int>(status.type()));
    if (status.type() == std::filesystem::file_type::symlink)
        text += " -> " + std::filesystem::read_symlink(path).string();
    // Reading is limited to regular files because opening a FIFO waits for a writer and a device
    // such as /dev/zero has no end.
    if (status.type() == std::filesystem::file_type::regular) text += " " + read_file(path);
    return text;
}

// A latency the menu does not offer is brought to the nearest end of its range, 20-250 ms, with one line saying
// so; a number of the range is taken silently. 0 and negative numbers stay ignored.
TEST_F(PrefsTest, LatencyOutsideTheMenusRangeIsBroughtIntoIt) {
    struct Case {
        const char* value;
        uint32_t loaded;
        bool said;
    };
    // The limits 20 and 250 themselves pass silently, while 19 and 251 are moved by one and
    // reported. The value 1 is raised to 20, but 0 is ignored and leaves the default of 80 without
    // a message.
    const Case cases[] = {
        {"4294967295", 250, true}, {"99999999999999999999", 250, true}, {"251", 250, true}, {"19", 20, true},
        {"1", 20, true},           {"20", 20, false},                   {"250", 250, false}, {"137", 137, false},
        {"0", 80, false},          {"-5", 80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        testing::internal::CaptureStderr();
        load(std::string("audio.latency_ms=") + c.value + "\n");
        const std::vector<std::string> said = lines_of(testing::internal::GetCapturedStderr());
        EXPECT_EQ(gb_platform_test_audio_latency(), c.loaded);
        ASSERT_EQ(said.size(), c.said ? 1u : 0u);
        if (c.said) {
            // A number beyond 64 bits is reported as the largest signed 64-bit value, since that
            // is where reading it stops. The test on two leading nines picks out that one row, so
            // another value starting with 99 would need a different test here.
            EXPECT_EQ(said[0], "[SDL] audio.latency_ms=" + std::string(c.value[0] == '9' && c.value[1] == '9'
                                                                              ? "9223372036854775807"
                                                                              : c.value) +
                                   " in " + path_ + " is outside 20-250 ms; using " + std::to_string(c.loaded) +
                                   " ms");
        }
    }
}

// Only a regular file of a sane size is read: a FIFO's open waits for a writer and a device never ends, so either
// would stall start-up. Each is refused with a message and the defaults hold. What could not be read may still be
// the player's (a link to a folder that is not mounted, a file too big to be ours): no settings change of that
// run writes over it, and the first one that is not kept says so, once.
TEST_F(PrefsTest, OnlyARegularFileIsRead) {
    alarm(60);  // a reader that blocks ends the test rather than hanging it
    struct Case {
        const char* what;
        // Puts the unreadable thing at the given path, which must be free: mkfifo and
        // create_symlink fail on a name that exists.
        std::function<void(const std::string&)> plant;
        std::string reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"/dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "not a regular file"},
        {"/dev/urandom", [](const std::string& path) { std::filesystem::create_symlink("/dev/urandom", path); },
         "not a regular file"},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "not a regular file"},
        {"a file over 1 MiB",
         [](const std::string& path) {
             // The file comes to 1,048,601 bytes, 25 over the limit, and opens with a valid volume
             // line. The volume must still be the default afterwards, so an oversized file is
             // refused whole and not read up to the limit.
             write_file(path, "audio.volume_percent=9\n#" + std::string(1 << 20, '-') + "\n");
         },
         "larger than 1048576 bytes"},
        {"a link to nothing",
         [](const std::string& path) { std::filesystem::create_symlink(path + ".on-a-drive-not-mounted", path); },
         "a link to a missing file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good file first moves the volume to 9. Without that, the 100 expected after the
        // refused file could simply be a value that had never changed.
        load("audio.volume_percent=9\n");
        ASSERT_EQ(gb_platform_test_audio_volume(), 9u);
        std::filesystem::remove(path_);
        c.plant(path_);
        testing::internal::CaptureStderr();
        // Called directly because the fixture's load would first write to the path, which would
        // block on the FIFO and create the target of the dangling link.
        gb_platform_test_load_preferences();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[SDL] Ignoring runtime prefs " + path_ + ": " + c.reason + "; using the defaults\n");
        EXPECT_EQ(gb_platform_test_audio_volume(), 100u);

        const std::string before = entry_snapshot(path_);
        testing::internal::CaptureStderr();
        // Makes the settings in memory differ from the defaults, so there is a change that could
        // be lost. Of the two saves that follow, the first gives the message and the second must
        // stay silent; the next case's load makes the message due again.
        gb_platform_test_set_volume(7);
        gb_platform_test_save_preferences();
        gb_platform_test_save_preferences();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[SDL] Runtime prefs " + path_ +
                      " could not be read at start-up and are left as they are: this run's setting changes are not "
                      "kept\n");
        // A save that renamed a new file into place would replace the FIFO or the link, and one
        // that wrote through the dangling link would create its target. The first shows here as a
        // changed type.
        EXPECT_EQ(entry_snapshot(path_), before);
        // Removes a link itself and not what it points to. The name has to be free again before
        // the next case writes its good file there.
        std::filesystem::remove_all(path_);
    }
    // Cancels the single alarm that covers all the cases, as it would otherwise end the process
    // later during unrelated work.
    alarm(0);
}

// A write that fails part way (here the file-size limit) reports itself and leaves the previous file whole.
TEST_F(PrefsTest, FailedWriteKeepsThePreviousFile) {
    gb_platform_test_load_preferences();
    gb_platform_test_save_preferences();
    const std::string good = read_file(path_);
    // The file has to be well over the 200 bytes allowed below, or the write would succeed and
    // nothing would be tested.
    ASSERT_GT(good.size(), 1000u);

    // Makes the new contents differ from the old, so a save that did replace the file would show
    // in the comparison.
    gb_platform_test_set_volume(7);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Lowers the soft limit and keeps the hard one, since a process without privileges may raise
    // its soft limit again but not its hard limit. Captured stderr goes to a temporary file too,
    // so the error message itself has to fit in 200 bytes.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    gb_platform_test_save_preferences();
    const std::string err = testing::internal::GetCapturedStderr();
    // Restored before any result is checked, so that neither a failing check nor the test's own
    // output runs under the small limit.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);

    // Searches for the fixed part because the system's own error text follows it.
    EXPECT_NE(err.find("[SDL] Failed to save runtime prefs to " + path_ + ": write failed: "), std::string::npos) << err;
    EXPECT_EQ(read_file(path_), good);
    // The preferences file must be the folder's single entry, which shows that a temporary file
    // used for the failed write was cleaned up.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a staged file was left behind";

    // A folder that cannot be written: the open-failure line, and the old file stays.
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    // Read and execute still allow the folder to be listed and its files opened, but no file can
    // be created or renamed in it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    testing::internal::CaptureStderr();
    gb_platform_test_save_preferences();
    const std::string err2 = testing::internal::GetCapturedStderr();
    // Write permission has to return before the test ends, because the fixture's tear-down deletes
    // the folder's contents.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (geteuid() != 0) {  // root writes anyway
        EXPECT_EQ(err2, "[SDL] Failed to save runtime prefs to " + path_ + ": Permission denied\n");
        EXPECT_EQ(read_file(path_), good);
    }
}

}  // namespace
