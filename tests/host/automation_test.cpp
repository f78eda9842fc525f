// Input scripts: the accepted and refused tokens (the same for the differential tester), the activity rules of
// one-shot, periodic and frame-anchored entries with the joypad interrupt on new presses, dump lists, and the PPM
// writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "automation/automation.h"
#include "core/gb_core.h"
#include "difftest/difftest.h"
#include "io_registers.h"
#include "platform_sdl/platform_sdl.h"

namespace {

struct ScriptCase {
    const char* text;
    bool accepted;
    size_t entries;
};

// Both readers of the script text, the front end and the differential tester, take or refuse every text alike and
// read the same entries from it.
TEST(InputScript, BothReadersAcceptAndRefuseAlike) {
    std::string many;
    for (int i = 0; i < 3000; ++i) many += (i ? "," : "") + std::to_string(i) + ":A:1";
    const ScriptCase cases[] = {
        {"C100:A:50", true, 1},
        {"P0-1000/100:R:10", true, 1},
        {" f5 : UDLRABST : 3 , c7:AA:1", true, 2},
        {"10:A:1,20:B:2,30:S:3", true, 3},
        {"", true, 0},            // an empty recording replays as no entries
        {"  \n", true, 0},
        {"\t\v\f\r10 \t:\vA\f:\r1\r\n", true, 1},  // any C white space around the parts
        {many.c_str(), true, 3000},  // a recording can hold more entries than a hand-written script
        {" ", true, 0},
        {",,10:A:5,,", false, 0},
        {" 10 : ab : 5 ", false, 0},
        {"18446744073709551614:A:1", true, 1},
        {"18446744073709551615:A:1", false, 0},  // start + duration past 64 bits
        {"P0-100/10:R:10", false, 0},            // duration equal to the period
        {"P5-4/10:R:1", false, 0},               // last before first
        {"P0-10:R:1", false, 0},
        {"P0-10/5/5:R:1", false, 0},
        {"P0-1-2/5:R:1", false, 0},
        {"10:a:5", false, 0},
        {"10:AAAAAAAAAAAAAAAA:5", false, 0},  // 16 letters
        {"10:AAAAAAAAAAAAAAA:5", true, 1},    // 15
        {"10:A:0", false, 0},
        {"10:A:", false, 0},
        {":A:5", false, 0},
        {"C:A:5", false, 0},
        {"10::5", false, 0},
        {"10:A", false, 0},
        {"-1:A:5", false, 0},
        {"10:A:5:6", false, 0},
        {",10:A:5", false, 0},
        {"10:A:5,", false, 0},
        {"10:A:5,,20:A:5", false, 0},
        {"x10:A:5", false, 0},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(std::string(c.text).substr(0, 40));
        ASSERT_TRUE(gb_platform_set_input_script("1:A:1"));
        EXPECT_EQ(gb_platform_set_input_script(c.text), c.accepted);
        // A refused script still clears the previous one.
        EXPECT_EQ(gb_automation_script_entry_count(), c.entries);

        GBDiffInputTable table;
        char message[GB_DIFF_MESSAGE_SIZE] = {};
        EXPECT_EQ(gb_diff_parse_input_script(c.text, &table, message), c.accepted) << message;
        ASSERT_EQ(table.entries.size(), c.entries);
        const GBInputScriptEntry* front = gb_automation_script_entries();
        for (size_t i = 0; i < c.entries; ++i) {
            const GBDiffInputEntry& e = table.entries[i];
            EXPECT_EQ(std::tie(e.mode, e.start, e.end, e.period, e.duration, e.dpad_mask, e.button_mask),
                      std::tie(front[i].mode, front[i].start, front[i].end, front[i].period, front[i].duration,
                               front[i].dpad_mask, front[i].button_mask))
                << "entry " << i;
        }
    }
    EXPECT_TRUE(gb_platform_set_input_script(nullptr));
    EXPECT_EQ(gb_automation_script_entry_count(), 0u);
}

TEST(InputScript, ParsedFields) {
    ASSERT_TRUE(gb_platform_set_input_script("P0-1000/100:RA:10,C100:UT:50,F7:DS:2,9:LB:1"));
    ASSERT_EQ(gb_automation_script_entry_count(), 4u);
    const GBInputScriptEntry* e = gb_automation_script_entries();
    EXPECT_EQ(e[0].mode, static_cast<uint32_t>(GB_INPUT_SCRIPT_MODE_CYCLES));
    EXPECT_EQ(e[0].start, 0u);
    EXPECT_EQ(e[0].end, 1000u);
    EXPECT_EQ(e[0].period, 100u);
    EXPECT_EQ(e[0].duration, 10u);
    EXPECT_EQ(e[0].dpad_mask, 0xFE);    // Right
    EXPECT_EQ(e[0].button_mask, 0xFE);  // A
    EXPECT_EQ(e[1].dpad_mask, 0xFB);    // Up
    EXPECT_EQ(e[1].button_mask, 0xFB);  // Select
    EXPECT_EQ(e[1].start, 100u);
    EXPECT_EQ(e[1].end, 100u);
    EXPECT_EQ(e[2].mode, static_cast<uint32_t>(GB_INPUT_SCRIPT_MODE_FRAMES));
    EXPECT_EQ(e[2].dpad_mask, 0xF7);    // Down
    EXPECT_EQ(e[2].button_mask, 0xF7);  // Start
    EXPECT_EQ(e[3].mode, static_cast<uint32_t>(GB_INPUT_SCRIPT_MODE_FRAMES));
    EXPECT_EQ(e[3].dpad_mask, 0xFD);    // Left
    EXPECT_EQ(e[3].button_mask, 0xFD);  // B
}

class ScriptApply : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = gb_context_create(nullptr);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override {
        gb_platform_set_input_script(nullptr);
        gb_context_destroy(ctx_);
    }
    // Applies at `cycle` and reports the joypad bytes the bus now reads.
    void apply(uint64_t cycle) {
        ctx_->total_cycles = cycle;
        gb_automation_apply_input_script(ctx_);
    }
    GBContext* ctx_ = nullptr;
};

TEST_F(ScriptApply, OneShotHoldsItsCycles) {
    ASSERT_TRUE(gb_platform_set_input_script("C100:A:50"));
    const struct {
        uint64_t cycle;
        bool held;
    } steps[] = {{99, false}, {100, true}, {149, true}, {150, false}};
    for (const auto& s : steps) {
        apply(s.cycle);
        EXPECT_EQ((g_joypad_buttons & 1) == 0, s.held) << s.cycle;
    }
}

TEST_F(ScriptApply, PeriodicPressesEveryPeriodUpToTheLastStart) {
    ASSERT_TRUE(gb_platform_set_input_script("P0-1000/100:R:10"));
    const struct {
        uint64_t cycle;
        bool held;
    } steps[] = {{0, true}, {9, true}, {10, false}, {99, false}, {100, true}, {1000, true}, {1009, true},
                 {1010, false}, {1100, false}};
    for (const auto& s : steps) {
        apply(s.cycle);
        EXPECT_EQ((g_joypad_dpad & 1) == 0, s.held) << s.cycle;
    }
}

TEST_F(ScriptApply, OverlappingEntriesInAnyOrderHoldTheirButtonsTogether) {
    // A long press under shorter ones that start later and end sooner, entries out of order, a periodic one last.
    // The differential tester presses the same lines at the same cycles.
    const char* script = "C500:B:20,C100:A:1000,C300:R:10,C50:L:30,P1200-2000/400:U:5";
    ASSERT_TRUE(gb_platform_set_input_script(script));
    GBDiffInputTable table;
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    ASSERT_TRUE(gb_diff_parse_input_script(script, &table, message)) << message;
    const struct {
        uint64_t cycle;
        uint8_t buttons, dpad;  // held: A 01, B 02; R 01, L 02, U 04
    } steps[] = {{49, 0, 0},       {50, 0, 0x02},    {79, 0, 0x02},  {80, 0, 0},       {100, 0x01, 0},
                 {300, 0x01, 0x01}, {310, 0x01, 0},  {500, 0x03, 0}, {519, 0x03, 0},   {520, 0x01, 0},
                 {1099, 0x01, 0},  {1100, 0, 0},     {1200, 0, 0x04}, {1205, 0, 0},    {1604, 0, 0x04},
                 {2004, 0, 0x04},  {2005, 0, 0},     {2400, 0, 0},   {400, 0x01, 0},   {60, 0, 0x02}};
    for (const auto& s : steps) {
        apply(s.cycle);
        EXPECT_EQ(~g_joypad_buttons & 0x03, s.buttons) << s.cycle;
        EXPECT_EQ(~g_joypad_dpad & 0x07, s.dpad) << s.cycle;
        uint8_t word[2] = {0xFF, 0xFF};
        gb_diff_apply_input_state(&table, ctx_, word);
        EXPECT_EQ(~word[1] & 0x03, s.buttons) << "tester at " << s.cycle;
        EXPECT_EQ(~word[0] & 0x07, s.dpad) << "tester at " << s.cycle;
    }
}

TEST_F(ScriptApply, NewPressesRaiseTheJoypadInterruptWhenTheirGroupIsSelected) {
    ASSERT_TRUE(gb_platform_set_input_script("C10:A:100,C200:R:100"));
    const struct {
        uint8_t p1;
        uint64_t cycle;
        bool interrupt;
    } steps[] = {
        {0x10, 5, false},   // buttons selected, nothing pressed yet
        {0x10, 10, true},   // A pressed
        {0x10, 20, false},  // still held: no new edge
        {0x10, 200, false}, // Right pressed, but the d-pad is not selected
        {0x20, 350, false}, // released
    };
    for (const auto& s : steps) {
        ctx_->io[GB_IO_P1] = s.p1;
        ctx_->io[GB_IO_IF] = 0;
        ctx_->halted = 1;
        apply(s.cycle);
        EXPECT_EQ((ctx_->io[GB_IO_IF] & 0x10) != 0, s.interrupt) << s.cycle;
        EXPECT_EQ(ctx_->halted == 0, s.interrupt) << s.cycle;
    }
}

// A state loaded through the front end (a slot) resumes the script at the state's moment, frames as the machine
// counts them: the buttons held there are down before the first frame runs, and they raise no joypad interrupt
// and end no HALT, since the state holds what their press did.
TEST_F(ScriptApply, ALoadedStateHoldsTheScriptsButtonsAtItsMoment) {
    gb_automation_install_platform_hooks();
    ASSERT_TRUE(gb_platform_set_input_script("F20:R:10,C5000:A:100"));
    apply(0);
    ASSERT_EQ(g_joypad_dpad & 0x0F, 0x0F);
    ctx_->completed_frames = 25;
    ctx_->total_cycles = 5050;
    ctx_->io[GB_IO_P1] = 0x00;  // both groups selected
    ctx_->io[GB_IO_IF] = 0;
    ctx_->halted = 1;
    gb_platform_note_state_loaded(ctx_);
    EXPECT_EQ(g_joypad_dpad & 0x01, 0);     // Right
    EXPECT_EQ(g_joypad_buttons & 0x01, 0);  // A
    gb_automation_apply_input_script(ctx_);  // the first poll, at the same moment
    EXPECT_EQ(ctx_->io[GB_IO_IF] & 0x10, 0);
    EXPECT_EQ(ctx_->halted, 1);
    gb_platform_set_automation_hooks(nullptr);
}

TEST(DumpFiles, PpmHasHeaderPixelsAndHash) {
    char dir[] = "/tmp/ppmXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<uint32_t> frame(160 * 144);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
    const std::string path = std::string(dir) + "/./f.ppm";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(save_ppm(path.c_str(), frame.data(), 3));
    const std::string out = testing::internal::GetCapturedStdout();
    uint32_t hash = 0;
    for (uint32_t p : frame) hash = hash * 33u ^ p;
    char line[64];
    std::snprintf(line, sizeof line, "[AUTO] Frame 3 hash: %08X\n", hash);
    EXPECT_NE(out.find(line), std::string::npos);
    EXPECT_NE(out.find("[AUTO] Saved screenshot: "), std::string::npos);

    FILE* f = std::fopen((std::string(dir) + "/f.ppm").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(200000);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    const std::string header = "P6\n160 144\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 160 * 144 * 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    const uint8_t* pixel = bytes.data() + header.size() + 3 * 1000;
    EXPECT_EQ(pixel[0], static_cast<uint8_t>(frame[1000] >> 16));
    EXPECT_EQ(pixel[1], static_cast<uint8_t>(frame[1000] >> 8));
    EXPECT_EQ(pixel[2], static_cast<uint8_t>(frame[1000]));

    // An unwritable place: the hash line is still printed, but no success line and no file; the failure names
    // the file and the reason, and is remembered for the exit status.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string missing = std::string(dir) + "/missing/f.ppm";
    EXPECT_FALSE(save_ppm(missing.c_str(), frame.data(), 4));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Saved screenshot"), std::string::npos);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[AUTO] Failed to write screenshot: " + missing + ": No such file or directory\n");
    EXPECT_TRUE(gb_automation_dump_failed());
    // A write that fails after the open (a full device) reports the failure and leaves no partial file.
    struct stat full;
    if (stat("/dev/full", &full) == 0) {
        const std::string link = std::string(dir) + "/full.ppm";
        ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(save_ppm(link.c_str(), frame.data(), 5));
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("Saved screenshot"), std::string::npos);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[AUTO] Failed to write screenshot: " + link + ": No space left on device\n");
        struct stat after;
        EXPECT_NE(lstat(link.c_str(), &after), 0) << "the failed file is removed";
    }
    std::remove((std::string(dir) + "/f.ppm").c_str());
    rmdir(dir);
}

TEST(DumpFiles, ListedFramesAndPresentationsAreWritten) {
    char dir[] = "/tmp/dumpsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string prefix = std::string(dir) + "/shot";
    gb_platform_set_screenshot_prefix(prefix.c_str());
    gb_platform_set_dump_frames("1,3,x");
    gb_platform_set_dump_present_frames("3");
    std::vector<uint32_t> frame(160 * 144, 0xFF112233u);
    testing::internal::CaptureStdout();
    for (int n = 1; n <= 4; ++n) gb_automation_on_present(frame.data(), true, n, static_cast<uint64_t>(n));
    gb_automation_on_present(frame.data(), false, 3, 9);
    testing::internal::GetCapturedStdout();
    const char* names[] = {"shot_00001.ppm", "shot_00003.ppm", "shot_guest_00003_present_000003.ppm",
                           "shot_guest_00003_present_000009.ppm"};
    for (const char* name : names) {
        const std::string path = std::string(dir) + "/" + name;
        struct stat info;
        EXPECT_EQ(stat(path.c_str(), &info), 0) << name;
        std::remove(path.c_str());
    }
    struct stat info;
    EXPECT_NE(stat((std::string(dir) + "/shot_00002.ppm").c_str(), &info), 0);
    EXPECT_NE(stat((std::string(dir) + "/shot_00004.ppm").c_str(), &info), 0);
    gb_platform_set_dump_frames("");
    gb_platform_set_dump_present_frames("");
    gb_platform_set_screenshot_prefix("screenshot");
    rmdir(dir);
}

TEST(DumpFiles, WritablePathsAreNormalised) {
    EXPECT_EQ(resolve_writable_path(nullptr), "");
    EXPECT_EQ(resolve_writable_path(""), "");
    EXPECT_EQ(resolve_writable_path("a/./b/../c.ppm"), "a/c.ppm");
}

}  // namespace
