// Differential tester: the input-script grammar, its evaluation, and whole lock-step runs of two machines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "difftest/difftest.h"

namespace {

struct ScriptCase {
    const char* script;
    bool ok;
    uint32_t count;
    uint32_t mode;
    uint64_t start;
    uint64_t duration;
    uint8_t dpad;
    uint8_t buttons;
    const char* message;  // expected failure text
};

TEST(DiffInputScript, GrammarTable) {
    const ScriptCase cases[] = {
        {"F0:A:1", true, 1, 0, 0, 1, 0xFF, 0xFE, ""},
        {"0:A:1", true, 1, 0, 0, 1, 0xFF, 0xFE, ""},
        {"C100:UR:50", true, 1, 1, 100, 50, 0xFA, 0xFF, ""},
        {"  F10 : ab : 5  ", true, 1, 0, 10, 5, 0xFF, 0xFF, ""},
        {"f3:DLTS:2", true, 1, 0, 3, 2, 0xF5, 0xF3, ""},
        {",,F0:B:1,,", true, 1, 0, 0, 1, 0xFF, 0xFD, ""},
        {"F18446744073709551614:A:1", true, 1, 0, 18446744073709551614ull, 1, 0xFF, 0xFE, ""},
        {"", true, 0, 0, 0, 0, 0, 0, ""},
        {"F10:A:0", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F10"},
        {"F10:A", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F10"},
        {"  F10  :A", false, 0, 0, 0, 0, 0, 0, "invalid input script token:   F10"},
        {"nocolon", false, 0, 0, 0, 0, 0, 0, "invalid input script token: nocolon"},
        {"F:A:1", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F"},
        {":A:1", false, 0, 0, 0, 0, 0, 0, "invalid input script token: "},
        {"F1:A:", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F1"},
        {"F1x:A:1", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F1x"},
        // Signs, overflow and a start + duration that wraps are rejected.
        {"F-1:A:1", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F-1"},
        {"F+1:A:1", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F+1"},
        {"F1:A:-1", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F1"},
        {"F18446744073709551616:A:1", false, 0, 0, 0, 0, 0, 0,
         "invalid input script token: F18446744073709551616"},
        {"F18446744073709551615:A:1", false, 0, 0, 0, 0, 0, 0,
         "invalid input script token: F18446744073709551615"},
        {"F0:A:1,F1:B:0", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F1"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.script);
        auto table = std::make_unique<GBDiffInputTable>();
        char message[GB_DIFF_MESSAGE_SIZE] = {};
        bool ok = gb_diff_parse_input_script(c.script, table.get(), message);
        ASSERT_EQ(ok, c.ok) << message;
        if (!ok) {
            EXPECT_STREQ(message, c.message);
            continue;
        }
        ASSERT_EQ(table->count, c.count);
        if (c.count == 0) continue;
        const GBDiffInputEntry& e = table->entries[0];
        EXPECT_EQ(e.mode, c.mode);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.duration, c.duration);
        EXPECT_EQ(e.dpad_mask, c.dpad);
        EXPECT_EQ(e.button_mask, c.buttons);
    }
}

TEST(DiffInputScript, EntryCapacityAndLongTokens) {
    auto table = std::make_unique<GBDiffInputTable>();
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    std::string script;
    for (int i = 0; i < GB_DIFF_SCRIPT_CAPACITY; ++i) script += "F" + std::to_string(i) + ":A:1,";
    EXPECT_TRUE(gb_diff_parse_input_script(script.c_str(), table.get(), message));
    EXPECT_EQ(table->count, static_cast<uint32_t>(GB_DIFF_SCRIPT_CAPACITY));
    script += "F9999:B:1";
    EXPECT_FALSE(gb_diff_parse_input_script(script.c_str(), table.get(), message));
    EXPECT_STREQ(message, "input script exceeds 2048 entries");

    std::string long_token(600, 'x');
    long_token += ":A:1";
    EXPECT_FALSE(gb_diff_parse_input_script(long_token.c_str(), table.get(), message));
    EXPECT_LT(std::strlen(message), static_cast<size_t>(GB_DIFF_MESSAGE_SIZE));
    EXPECT_EQ(std::string(message).rfind("invalid input script token: xxxx", 0), 0u);
}

TEST(DiffInputScript, TrimAscii) {
    char a[] = " \t\n\v\f\rab c \r\n";
    EXPECT_STREQ(gb_diff_trim_ascii(a), "ab c");
    char b[] = " \t ";
    EXPECT_STREQ(gb_diff_trim_ascii(b), "");
}

// Guest programs placed at 0150 (0100 jumps there).
const std::vector<uint8_t> kCountLoop = {0x3C, 0xEA, 0x00, 0xC0, 0x18, 0xFA};  // INC A; LD (C000),A; JR -6
// XOR A; LDH (40),A (LCD off), then the count loop.
const std::vector<uint8_t> kLcdOffForGood = {0xAF, 0xE0, 0x40, 0x3C, 0xEA, 0x00, 0xC0, 0x18, 0xFA};
// The LCD on for about 1.6 frames' time, off for about one, again and again: a frame now and then.
const std::vector<uint8_t> kLcdOffSpans = {
    0x3E, 0x91, 0xE0, 0x40,                    // LD A,91h; LDH (40),A
    0x01, 0x00, 0x10, 0x0B, 0x78, 0xB1, 0x20, 0xFB,  // LD BC,1000h; DEC BC; LD A,B; OR C; JR NZ,-5
    0xAF, 0xE0, 0x40,                          // XOR A; LDH (40),A
    0x01, 0x00, 0x0A, 0x0B, 0x78, 0xB1, 0x20, 0xFB,  // LD BC,0A00h; the same wait
    0x18, 0xE7};                               // JR back to 0150

class DiffMachines : public ::testing::Test {
protected:
    void create(const std::vector<uint8_t>& code = kCountLoop) {
        rom_.assign(0x8000, 0x00);
        const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
        std::memcpy(&rom_[0x100], entry, sizeof entry);
        std::memcpy(&rom_[0x150], code.data(), code.size());
        generated_ = gb_context_create(nullptr);
        interpreter_ = gb_context_create(nullptr);
        ASSERT_NE(generated_, nullptr);
        ASSERT_NE(interpreter_, nullptr);
        for (GBContext* ctx : {generated_, interpreter_}) {
            ASSERT_TRUE(gb_context_load_rom(ctx, rom_.data(), rom_.size()));
            gb_context_reset(ctx, true);
        }
    }

    void TearDown() override {
        gb_context_destroy(generated_);
        gb_context_destroy(interpreter_);
    }

    std::vector<uint8_t> rom_;
    GBContext* generated_ = nullptr;
    GBContext* interpreter_ = nullptr;
};

TEST_F(DiffMachines, NullOptionsRunTenThousandSteps) {
    create();
    GBDiffResult result;
    EXPECT_TRUE(gb_run_differential(generated_, interpreter_, nullptr, &result));
    EXPECT_EQ(result.matched, 1);
    EXPECT_EQ(result.steps, 10000u);
    EXPECT_EQ(result.failing_step, 0u);
    EXPECT_STREQ(result.message, "matched");
}

TEST_F(DiffMachines, InjectedMismatchNamesTheStepAndRegisterA) {
    create();
    GBDiffOptions options{};
    options.max_steps = 100;
    options.compare_memory = 1;
    options.inject_mismatch_step = 5;
    GBDiffResult result;
    EXPECT_FALSE(gb_run_differential(generated_, interpreter_, &options, &result));
    EXPECT_EQ(result.matched, 0);
    EXPECT_EQ(result.steps, 4u);
    EXPECT_EQ(result.failing_step, 5u);
    unsigned ga = 0, ia = 0;
    ASSERT_EQ(std::sscanf(result.message, "a mismatch: %u != %u", &ga, &ia), 2) << result.message;
    EXPECT_EQ(ga ^ ia, 1u);
}

TEST_F(DiffMachines, FrameLimitWithoutStepLimit) {
    create();
    GBDiffOptions options{};
    options.max_frames = 3;
    options.progress_interval = 0;
    GBDiffResult result;
    EXPECT_TRUE(gb_run_differential(generated_, interpreter_, &options, &result)) << result.message;
    EXPECT_EQ(result.frames, 3u);
}

// Frames lost to LCD-off spans only delay the frames asked for; the run reaches every one of them.
TEST_F(DiffMachines, FrameLimitIsReachedAcrossLcdOffSpans) {
    create(kLcdOffSpans);
    GBDiffOptions options{};
    options.max_frames = 8;
    GBDiffResult result;
    EXPECT_TRUE(gb_run_differential(generated_, interpreter_, &options, &result)) << result.message;
    EXPECT_EQ(result.frames, 8u);
    EXPECT_GT(generated_->total_cycles, 2 * 8 * 70224u) << "the spans cost frames";
}

// An LCD that stays off never ends a frame: the run stops once none has come for the stall stretch, and an
// end short of the frames asked for is a failure.
TEST_F(DiffMachines, FrameLimitRunThatStallsFails) {
    create(kLcdOffForGood);
    GBDiffOptions options{};
    options.max_frames = 2;
    GBDiffResult result;
    EXPECT_FALSE(gb_run_differential(generated_, interpreter_, &options, &result));
    EXPECT_EQ(result.matched, 0);
    EXPECT_EQ(result.frames, 0u);
    EXPECT_EQ(std::string(result.message).rfind("frame limit not reached: 0 of 2 frames, none for ", 0), 0u)
        << result.message;
    EXPECT_GE(generated_->total_cycles, GB_DIFF_STALL_FRAMES * 70224ull);
}

TEST_F(DiffMachines, GlobalsAndJoypadSourcesAreRestored) {
    create();
    const uint8_t own[2] = {0xFF, 0xFF};
    generated_->joypad_source = own;
    dova_instruction_limit = 123456789;
    dova_instruction_count = 42;
    GBDiffOptions options{};
    options.max_steps = 50;
    options.input_script = "F0:A:1";
    options.inject_mismatch_step = 10;  // leave through the mismatch path
    GBDiffResult result;
    EXPECT_FALSE(gb_run_differential(generated_, interpreter_, &options, &result));
    EXPECT_EQ(generated_->joypad_source, own);
    EXPECT_EQ(interpreter_->joypad_source, nullptr);
    EXPECT_EQ(dova_instruction_limit, 123456789u);
    EXPECT_EQ(dova_instruction_count, 42u);
    dova_instruction_limit = 0;
    dova_instruction_count = 0;
    generated_->joypad_source = nullptr;
}

TEST_F(DiffMachines, BadScriptChangesNothing) {
    create();
    GBDiffOptions options{};
    options.max_steps = 10;
    options.input_script = "F1:A:0";
    GBDiffResult result;
    uint16_t pc = generated_->pc;
    EXPECT_FALSE(gb_run_differential(generated_, interpreter_, &options, &result));
    EXPECT_STREQ(result.message, "invalid input script token: F1");
    EXPECT_EQ(result.steps, 0u);
    EXPECT_EQ(generated_->pc, pc);
}

TEST_F(DiffMachines, ApplyInputRaisesJoypadInterruptOnlyForSelectedLines) {
    create();
    auto table = std::make_unique<GBDiffInputTable>();
    char message[GB_DIFF_MESSAGE_SIZE];
    ASSERT_TRUE(gb_diff_parse_input_script("F0:R:1,F0:A:1,F0:B:1", table.get(), message));
    uint8_t word[2] = {0xFF, 0xFF};
    generated_->io[0x00] = 0x10;  // buttons selected, d-pad not
    generated_->io[0x0F] = 0x00;
    generated_->halted = 1;
    gb_diff_apply_input_state(table.get(), generated_, word);
    EXPECT_EQ(word[0], 0xFE);  // Right pressed, bits 4-7 kept set
    EXPECT_EQ(word[1], 0xFC);  // A and B pressed together
    EXPECT_EQ(generated_->io[0x0F] & 0x10, 0x10);
    EXPECT_EQ(generated_->halted, 0);
    EXPECT_EQ(generated_->last_joypad, 0xFC);

    ASSERT_TRUE(gb_diff_parse_input_script("F0:R:1", table.get(), message));
    uint8_t fresh[2] = {0xFF, 0xFF};
    generated_->io[0x0F] = 0x00;
    gb_diff_apply_input_state(table.get(), generated_, fresh);
    EXPECT_EQ(fresh[0], 0xFE);
    EXPECT_EQ(generated_->io[0x0F] & 0x10, 0);  // d-pad not selected: no interrupt
}

TEST(DiffCompare, RegionsAndPresence) {
    char message[GB_DIFF_MESSAGE_SIZE];
    const uint8_t a[4] = {1, 2, 3, 4};
    const uint8_t b[4] = {1, 2, 9, 4};
    EXPECT_TRUE(gb_diff_compare_region("X", nullptr, nullptr, 4, message));
    EXPECT_FALSE(gb_diff_compare_region("X", a, nullptr, 4, message));
    EXPECT_STREQ(message, "X presence mismatch");
    EXPECT_TRUE(gb_diff_compare_region("X", a, b, 0, message));
    EXPECT_FALSE(gb_diff_compare_region("WRAM", a, b, 4, message));
    EXPECT_STREQ(message, "WRAM mismatch at offset 0x2: 03 != 09");
}

}  // namespace
