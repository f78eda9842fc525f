// Differential tester: the input-script grammar, its evaluation, and whole lock-step runs of two machines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "core/gb_core.h"
#include "difftest/difftest.h"
#include "io_registers.h"
#include "ppu/ppu.h"
#include "state/savestate.h"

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
        {"  F10 : AB : 5  ", true, 1, 0, 10, 5, 0xFF, 0xFC, ""},
        {"f3:DLTS:2", true, 1, 0, 3, 2, 0xF5, 0xF3, ""},
        {"P0-1000/100:R:10", true, 1, 1, 0, 10, 0xFE, 0xFF, ""},  // periodic, by cycles
        {"F18446744073709551614:A:1", true, 1, 0, 18446744073709551614ull, 1, 0xFF, 0xFE, ""},
        // The front end's rules: a blank script (an empty recording) has no entries; empty tokens, button
        // letters other than the eight upper-case ones and an empty button list are refused.
        {"", true, 0, 0, 0, 0, 0, 0, ""},
        {" \n", true, 0, 0, 0, 0, 0, 0, ""},
        {",,F0:B:1,,", false, 0, 0, 0, 0, 0, 0, "input script has an empty token"},
        {"F0:A:1,,F1:B:1", false, 0, 0, 0, 0, 0, 0, "input script has an empty token"},
        {"  F10 : ab : 5  ", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F10"},
        {"F10::5", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F10"},
        {"F10:A:0", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F10"},
        {"F10:A", false, 0, 0, 0, 0, 0, 0, "invalid input script token: F10"},
        {"F0:A:1,  F10  :A", false, 0, 0, 0, 0, 0, 0, "invalid input script token:   F10"},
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
        ASSERT_EQ(table->entries.size(), c.count);
        if (c.count == 0) continue;
        const GBDiffInputEntry& e = table->entries[0];
        EXPECT_EQ(e.mode, c.mode);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.duration, c.duration);
        EXPECT_EQ(e.dpad_mask, c.dpad);
        EXPECT_EQ(e.button_mask, c.buttons);
    }
}

TEST(DiffInputScript, LongScriptsAndTokens) {
    // A long recording: more entries than a hand-written script would ever hold.
    auto table = std::make_unique<GBDiffInputTable>();
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    std::string script;
    for (int i = 0; i < 3000; ++i) script += (i ? ",c" : "c") + std::to_string(1000 * i) + ":A:10";
    EXPECT_TRUE(gb_diff_parse_input_script(script.c_str(), table.get(), message)) << message;
    EXPECT_EQ(table->entries.size(), 3000u);

    std::string long_token(600, 'x');
    long_token += ":A:1";
    EXPECT_FALSE(gb_diff_parse_input_script(long_token.c_str(), table.get(), message));
    EXPECT_LT(std::strlen(message), static_cast<size_t>(GB_DIFF_MESSAGE_SIZE));
    EXPECT_EQ(std::string(message).rfind("invalid input script token: xxxx", 0), 0u);
}

TEST(ScriptText, EntryLimit) {
    std::vector<DovaScriptEntry> entries;
    EXPECT_EQ(dova_parse_script("1:A:1,2:A:1,3:A:1", &entries, nullptr, 3), DovaScriptVerdict::Ok);
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(dova_parse_script("1:A:1,2:A:1,3:A:1,4:A:1", &entries, nullptr, 3), DovaScriptVerdict::TooManyEntries);
    EXPECT_EQ(entries.size(), 3u);  // left as it was
}

TEST(ScriptText, Trim) {
    char a[] = " \t\n\v\f\rab c \r\n";
    EXPECT_STREQ(dova_script_trim(a), "ab c");
    char b[] = " \t ";
    EXPECT_STREQ(dova_script_trim(b), "");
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
        gb_context_destroy(generated_);  // a test that creates machines again in a loop
        gb_context_destroy(interpreter_);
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
    generated_->io[GB_IO_P1] = 0x10;  // buttons selected, d-pad not
    generated_->io[GB_IO_IF] = 0x00;
    generated_->halted = 1;
    gb_diff_apply_input_state(table.get(), generated_, word);
    EXPECT_EQ(word[0], 0xFE);  // Right pressed, bits 4-7 kept set
    EXPECT_EQ(word[1], 0xFC);  // A and B pressed together
    EXPECT_EQ(generated_->io[GB_IO_IF] & 0x10, 0x10);
    EXPECT_EQ(generated_->halted, 0);
    EXPECT_EQ(generated_->last_joypad, 0xFC);

    ASSERT_TRUE(gb_diff_parse_input_script("F0:R:1", table.get(), message));
    uint8_t fresh[2] = {0xFF, 0xFF};
    generated_->io[GB_IO_IF] = 0x00;
    gb_diff_apply_input_state(table.get(), generated_, fresh);
    EXPECT_EQ(fresh[0], 0xFE);
    EXPECT_EQ(generated_->io[GB_IO_IF] & 0x10, 0);  // d-pad not selected: no interrupt
}

// Over a run the script presses and releases exactly as the table evaluated before every step says: a machine
// stepped alone, with the table applied in the run's order (after the set-up, before every step, after every
// frame), reads the same joypad bytes at the same instructions. The program stores what it reads, the d-pad and
// the buttons in turn.
TEST_F(DiffMachines, ScriptPressesAsTheTableSaysAtEveryStep) {
    const std::vector<uint8_t> poll = {
        0x21, 0x00, 0xC0,              // LD HL,C000
        0x3E, 0x20, 0xE0, 0x00,        // LD A,20h; LDH (00),A: the d-pad
        0xF0, 0x00, 0x22,              // LDH A,(00); LD (HL+),A
        0x3E, 0x10, 0xE0, 0x00,        // LD A,10h; LDH (00),A: the buttons
        0xF0, 0x00, 0x22,              // LDH A,(00); LD (HL+),A
        0x18, 0xF0};                   // JR to the d-pad
    // Long presses over frame ends, frame-timed ones, periodic ones (a slow and a fast period, whose presses
    // start and end between the table's other edges), and many short ones whose starts and ends fall on every
    // residue of the cycle count, so that some fall exactly at the start of a step that reads the joypad.
    std::string script = "C1000:R:400,C3000:A:5000,C4000:D:20,F1:L:1,C90000:S:70000,F2:B:1,C150001:U:3,"
                         "P20000-140000/9973:T:301,P30011-60000/113:U:7";
    const char* lines[] = {"R", "L", "U", "D", "A", "B", "T", "S"};
    for (unsigned k = 0; k < 96; ++k)
        script += ",C" + std::to_string(10000 + 97 * k) + ":" + lines[k % 8] + ":" + std::to_string(30 + k);
    create(poll);
    GBContext* alone = gb_context_create(nullptr);
    ASSERT_TRUE(gb_context_load_rom(alone, rom_.data(), rom_.size()));
    gb_context_reset(alone, true);

    GBDiffOptions options{};
    options.max_steps = 20000;
    options.progress_interval = 0;
    options.input_script = script.c_str();
    GBDiffResult result;
    ASSERT_TRUE(gb_run_differential(generated_, interpreter_, &options, &result)) << result.message;
    ASSERT_GE(result.frames, 2u);

    auto table = std::make_unique<GBDiffInputTable>();
    char message[GB_DIFF_MESSAGE_SIZE];
    ASSERT_TRUE(gb_diff_parse_input_script(script.c_str(), table.get(), message));
    uint8_t word[2] = {0xFF, 0xFF};
    alone->joypad_source = word;
    gb_diff_apply_input_state(table.get(), alone, word);
    for (uint64_t step = 0; step < options.max_steps; ++step) {
        gb_diff_apply_input_state(table.get(), alone, word);
        gb_debug_step(alone, true);
        if (alone->frame_done) {
            gb_reset_frame(alone);
            table->frame_counter += 1;
            gb_diff_apply_input_state(table.get(), alone, word);
        }
    }
    EXPECT_EQ(alone->total_cycles, interpreter_->total_cycles);
    EXPECT_EQ(std::memcmp(alone->wram, interpreter_->wram, 0x2000), 0);
    // Every line of the script was seen pressed somewhere.
    uint8_t seen_dpad = 0x0F, seen_buttons = 0x0F;
    for (uint16_t i = 0; i + 1 < 0x2000; i += 2) {
        seen_dpad &= alone->wram[i];
        seen_buttons &= alone->wram[i + 1];
    }
    EXPECT_EQ(seen_dpad, 0x00);
    EXPECT_EQ(seen_buttons & 0x0B, 0x00);  // A, B and Start
    alone->joypad_source = nullptr;
    gb_context_destroy(alone);
}

// A run from a save state goes on as the run that reached the state: frame-timed entries count on from the state's
// frames, and the buttons the script holds at the state's moment are not pressed anew (which would wake the halted
// program at once). The program halts until a vertical blank or a press, then stores IF and both groups.
TEST_F(DiffMachines, ARunFromAStateGoesOnAsTheRunThatReachedIt) {
    const std::vector<uint8_t> halt_log = {
        0x3E, 0x11, 0xE0, 0xFF,        // LD A,11h; LDH (FF),A: vertical blank and joypad in IE
        0x21, 0x00, 0xC0,              // LD HL,C000
        0xAF, 0xE0, 0x0F, 0xE0, 0x00,  // XOR A; LDH (0F),A; LDH (00),A: IF clear, both groups selected
        0x76, 0x00,                    // HALT; NOP
        0xF0, 0x0F, 0x22,              // LDH A,(0F); LD (HL+),A
        0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0x22,  // the d-pad
        0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0x22,  // the buttons
        0x18, 0xE6};                   // JR to the XOR
    const std::string path = testing::TempDir() + "difftest_from_state.state";
    auto file = [](const std::string& name) {
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(name.c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
            std::fclose(f);
        }
        return bytes;
    };
    GBDiffOptions options{};
    options.progress_interval = 0;
    GBDiffResult result;
    auto run = [&](uint64_t frames, bool from_state) {
        options.max_frames = frames;
        options.from_state = from_state ? 1 : 0;
        return gb_run_differential(generated_, interpreter_, &options, &result);
    };
    // Where the state is taken, after three frames: presses only wake the program, the frames end where they do.
    create(halt_log);
    ASSERT_TRUE(run(3, false)) << result.message;
    const uint64_t at = generated_->total_cycles;
    const std::string scripts[] = {
        "F2:R:3,F5:B:1",
        "c" + std::to_string(at - 20000) + ":R:40000,c" + std::to_string(at + 100000) + ":B:300"};
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        options.input_script = script.c_str();
        create(halt_log);
        ASSERT_TRUE(run(7, false)) << result.message;
        ASSERT_TRUE(gb_context_save_state_file(generated_, path.c_str()));
        const std::vector<uint8_t> direct = file(path);

        create(halt_log);
        ASSERT_TRUE(run(3, false)) << result.message;
        ASSERT_TRUE(gb_context_save_state_file(generated_, path.c_str()));
        create(halt_log);
        ASSERT_TRUE(gb_context_load_state_file(generated_, path.c_str()));
        ASSERT_TRUE(gb_context_load_state_file(interpreter_, path.c_str()));
        ASSERT_TRUE(run(4, true)) << result.message;
        ASSERT_TRUE(gb_context_save_state_file(generated_, path.c_str()));
        EXPECT_TRUE(file(path) == direct) << "the machines differ";
    }
    std::remove(path.c_str());
}

// A field of a record as the comparison names it, and where it lives.
template <typename Record>
struct Field {
    const char* name;
    void* (*at)(Record*);
};
#define CTX_FIELD(label, member) \
    Field<GBContext> { label, [](GBContext* c) -> void* { return &c->member; } }
#define PPU_FIELD(member) \
    Field<GBPPUState> { #member, [](GBPPUState* p) -> void* { return &p->member; } }

// Flips bit 0 of a field's lowest byte: a different value whatever the field's width (the host is little endian).
void flip(void* field) { *static_cast<uint8_t*>(field) ^= 1; }

bool starts_with(const char* text, const std::string& prefix) { return std::string(text).rfind(prefix, 0) == 0; }

// Every compared field, in the order of the comparison: with all of them differing, each comparison reports the
// first one still differing; putting that one back leads to the next, until the machines compare equal. So a
// field left out, compared out of order or compared against the wrong field fails here.
TEST_F(DiffMachines, EveryComparedFieldIsReportedInOrder) {
    create();
    const Field<GBContext> fields[] = {
        CTX_FIELD("a", a), CTX_FIELD("b", b), CTX_FIELD("c", c), CTX_FIELD("d", d), CTX_FIELD("e", e),
        CTX_FIELD("h", h), CTX_FIELD("l", l), CTX_FIELD("sp", sp), CTX_FIELD("pc", pc), CTX_FIELD("f_z", f_z),
        CTX_FIELD("f_n", f_n), CTX_FIELD("f_h", f_h), CTX_FIELD("f_c", f_c), CTX_FIELD("ime", ime),
        CTX_FIELD("ime_pending", ime_pending), CTX_FIELD("halted", halted), CTX_FIELD("stopped", stopped),
        CTX_FIELD("stop_mode_active", stop_mode_active), CTX_FIELD("halt_bug", halt_bug),
        CTX_FIELD("cgb_double_speed", cgb_double_speed),
        CTX_FIELD("cgb_system_cycle_remainder", cgb_system_cycle_remainder), CTX_FIELD("rom_bank", rom_bank),
        CTX_FIELD("ram_bank", ram_bank), CTX_FIELD("wram_bank", wram_bank), CTX_FIELD("vram_bank", vram_bank),
        CTX_FIELD("config.model", config.model),
        CTX_FIELD("config.cgb_compatibility_mode", config.cgb_compatibility_mode), CTX_FIELD("mbc_type", mbc_type),
        CTX_FIELD("ram_enabled", ram_enabled), CTX_FIELD("mbc_mode", mbc_mode),
        CTX_FIELD("rom_bank_upper", rom_bank_upper), CTX_FIELD("rtc_mode", rtc_mode), CTX_FIELD("rtc_reg", rtc_reg),
        CTX_FIELD("cycles", cycles), CTX_FIELD("frame_cycles", frame_cycles),
        CTX_FIELD("last_sync_cycles", last_sync_cycles), CTX_FIELD("frame_done", frame_done),
        CTX_FIELD("div_counter", div_counter), CTX_FIELD("last_joypad", last_joypad),
        CTX_FIELD("dma.active", dma.active), CTX_FIELD("dma.source_high", dma.source_high),
        CTX_FIELD("dma.active_source_high", dma.active_source_high), CTX_FIELD("dma.progress", dma.progress),
        CTX_FIELD("dma.cycles_remaining", dma.cycles_remaining), CTX_FIELD("hdma.source", hdma.source),
        CTX_FIELD("hdma.dest", hdma.dest), CTX_FIELD("hdma.blocks_remaining", hdma.blocks_remaining),
        CTX_FIELD("hdma.active", hdma.active), CTX_FIELD("hdma.hblank_mode", hdma.hblank_mode),
        CTX_FIELD("rtc.s", rtc.s), CTX_FIELD("rtc.m", rtc.m), CTX_FIELD("rtc.h", rtc.h), CTX_FIELD("rtc.dl", rtc.dl),
        CTX_FIELD("rtc.dh", rtc.dh), CTX_FIELD("rtc.latched_s", rtc.latched_s),
        CTX_FIELD("rtc.latched_m", rtc.latched_m), CTX_FIELD("rtc.latched_h", rtc.latched_h),
        CTX_FIELD("rtc.latched_dl", rtc.latched_dl), CTX_FIELD("rtc.latched_dh", rtc.latched_dh),
        CTX_FIELD("rtc.latch_state", rtc.latch_state), CTX_FIELD("rtc.last_time", rtc.last_time),
        CTX_FIELD("rtc.active", rtc.active),
    };
    ASSERT_EQ(sizeof fields / sizeof fields[0], 62u);
    const Field<GBPPUState> ppu_fields[] = {
        PPU_FIELD(lcdc), PPU_FIELD(stat), PPU_FIELD(scy), PPU_FIELD(scx), PPU_FIELD(ly), PPU_FIELD(lyc),
        PPU_FIELD(dma), PPU_FIELD(bgp), PPU_FIELD(obp0), PPU_FIELD(obp1), PPU_FIELD(wy), PPU_FIELD(wx),
        PPU_FIELD(bgpi), PPU_FIELD(obpi), PPU_FIELD(opri), PPU_FIELD(stat_irq_state), PPU_FIELD(mode),
        PPU_FIELD(mode_cycles), PPU_FIELD(window_line), PPU_FIELD(window_triggered), PPU_FIELD(frame_ready),
    };
    ASSERT_EQ(sizeof ppu_fields / sizeof ppu_fields[0], 21u);
    char message[GB_DIFF_MESSAGE_SIZE];
    ASSERT_TRUE(gb_diff_compare_machines(generated_, interpreter_, true, message)) << message;

    for (const auto& f : fields) flip(f.at(interpreter_));
    for (const auto& f : ppu_fields) flip(f.at(interpreter_->ppu));
    for (const auto& f : fields) {
        ASSERT_FALSE(gb_diff_compare_machines(generated_, interpreter_, true, message)) << f.name;
        EXPECT_TRUE(starts_with(message, std::string(f.name) + " mismatch: ")) << f.name << ": " << message;
        flip(f.at(interpreter_));
    }
    for (const auto& f : ppu_fields) {
        ASSERT_FALSE(gb_diff_compare_machines(generated_, interpreter_, true, message)) << f.name;
        EXPECT_TRUE(starts_with(message, std::string("PPU field ") + f.name + " mismatch: ")) << message;
        flip(f.at(interpreter_->ppu));
    }
    EXPECT_TRUE(gb_diff_compare_machines(generated_, interpreter_, true, message)) << message;

    // The PPU's buffers, then the memories, each named with the first differing offset, and only with the memory
    // comparison on.
    GBPPUState* p = interpreter_->ppu;
    const std::pair<const char*, uint8_t*> regions[] = {
        {"PPU framebuffer", p->shade_framebuffer},
        {"PPU color framebuffer", reinterpret_cast<uint8_t*>(p->color_framebuffer)},
        {"PPU BG palette RAM", p->bg_palette_ram},
        {"PPU OBJ palette RAM", p->obj_palette_ram},
        {"PPU RGB framebuffer", reinterpret_cast<uint8_t*>(p->rgb_framebuffer)},
        {"WRAM", interpreter_->wram + 0x7000},  // the last bank
        {"VRAM", interpreter_->vram + 0x3000},
        {"OAM", interpreter_->oam + 0x90},
        {"HRAM", interpreter_->hram + 0x70},
        {"IO", interpreter_->io + 0x70},
    };
    for (const auto& [name, at] : regions) flip(at + 5);
    EXPECT_TRUE(gb_diff_compare_machines(generated_, interpreter_, false, message)) << message;
    const char* offsets[] = {"0x5", "0x5", "0x5", "0x5", "0x5", "0x7005", "0x3005", "0x95", "0x75", "0x75"};
    for (size_t i = 0; i < sizeof regions / sizeof regions[0]; ++i) {
        ASSERT_FALSE(gb_diff_compare_machines(generated_, interpreter_, true, message));
        EXPECT_TRUE(starts_with(message, std::string(regions[i].first) + " mismatch at offset " + offsets[i] + ": "))
            << message;
        flip(regions[i].second + 5);
    }
    EXPECT_TRUE(gb_diff_compare_machines(generated_, interpreter_, true, message)) << message;

    // The APU's last sample pair, and an APU on one side only.
    ASSERT_NE(interpreter_->audio, nullptr);
    interpreter_->audio->last_right = static_cast<int16_t>(generated_->audio->last_right + 3);
    ASSERT_FALSE(gb_diff_compare_machines(generated_, interpreter_, false, message));
    EXPECT_TRUE(starts_with(message, "audio sample mismatch: (")) << message;
    interpreter_->audio->last_right = generated_->audio->last_right;
    GBAudioState* audio = interpreter_->audio;
    interpreter_->audio = nullptr;
    ASSERT_FALSE(gb_diff_compare_machines(generated_, interpreter_, false, message));
    EXPECT_STREQ(message, "APU presence mismatch");
    interpreter_->audio = audio;
    EXPECT_TRUE(gb_diff_compare_machines(generated_, interpreter_, true, message)) << message;
}

// Cartridge RAM is compared when both machines have some, and skipped when neither has.
TEST_F(DiffMachines, CartridgeRamComparedOnlyWhenPresent) {
    create();
    ASSERT_EQ(generated_->eram_size, 0u);
    char message[GB_DIFF_MESSAGE_SIZE];
    EXPECT_TRUE(gb_diff_compare_machines(generated_, interpreter_, true, message)) << message;
    rom_[0x147] = 0x03;  // MBC1 with RAM and battery, 8 KiB
    rom_[0x149] = 0x02;
    for (GBContext* ctx : {generated_, interpreter_}) {
        ASSERT_TRUE(gb_context_load_rom(ctx, rom_.data(), rom_.size()));
        gb_context_reset(ctx, true);
    }
    ASSERT_EQ(interpreter_->eram_size, 0x2000u);
    interpreter_->eram[0x1FFF] ^= 0x80;
    ASSERT_FALSE(gb_diff_compare_machines(generated_, interpreter_, true, message));
    EXPECT_STREQ(message, "ERAM mismatch at offset 0x1FFF: 00 != 80");
    interpreter_->eram_size = 0x1000;
    ASSERT_FALSE(gb_diff_compare_machines(generated_, interpreter_, true, message));
    EXPECT_STREQ(message, "eram_size mismatch: 8192 != 4096");
    interpreter_->eram_size = 0x2000;
}

// A mismatch while the code runs at 8000 or above prints the code bytes of both machines at that PC; in ROM it
// prints none.
TEST_F(DiffMachines, MismatchReportShowsCodeBytesOnlyOutsideRom) {
    for (uint16_t pc : {0x0150, 0xC000}) {
        SCOPED_TRACE(pc);
        create();
        for (GBContext* ctx : {generated_, interpreter_}) {
            const uint8_t loop[] = {0x3C, 0x18, 0xFD};  // INC A; JR -3
            for (size_t i = 0; i < sizeof loop; ++i) gb_write8(ctx, static_cast<uint16_t>(0xC000 + i), loop[i]);
            ctx->pc = pc;
        }
        GBDiffOptions options{};
        options.max_steps = 10;
        options.inject_mismatch_step = 3;
        GBDiffResult result;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(gb_run_differential(generated_, interpreter_, &options, &result));
        const std::string err = testing::internal::GetCapturedStderr();
        const bool in_ram = pc >= 0x8000;
        EXPECT_EQ(err.find("[DIFF] Generated bytes at 000:C000: 3C 18 FD") != std::string::npos, in_ram) << err;
        EXPECT_EQ(err.find("[DIFF] Interpreter bytes at 000:C000: 3C 18 FD") != std::string::npos, in_ram) << err;
        EXPECT_EQ(err.find(" bytes at ") != std::string::npos, in_ram) << err;
        TearDown();
        generated_ = interpreter_ = nullptr;
    }
}

// A store that lands differently on the two machines, made by the same instruction on both (the two ROMs differ
// only in its operand): after every step but the first the run compares only the blocks written since, and the
// store must be found at its own step, in its region, at its offset, with the full comparison's message.
struct StoreCase {
    const char* region;
    uint32_t model;
    uint8_t cartridge_type;  // header byte 147h (RAM size 8 KiB with RAM)
    std::vector<uint8_t> setup;
    std::vector<uint8_t> store;  // the differing byte is the store's last
    uint64_t step;               // the store's step (the first two are the entry's NOP and JP)
    const char* message;
};

TEST_F(DiffMachines, DifferingStoreIsFoundInItsRegionAtItsStep) {
    const uint8_t lcd_off[] = {0xAF, 0xE0, 0x40};  // XOR A; LDH (40),A
    auto with_lcd_off = [&](std::vector<uint8_t> code) {
        code.insert(code.begin(), lcd_off, lcd_off + sizeof lcd_off);
        return code;
    };
    const StoreCase cases[] = {
        {"WRAM bank 0", GB_MODEL_DMG, 0x00, {}, {0x21, 0x34, 0xC2, 0x36, 0x22}, 4,
         "WRAM mismatch at offset 0x234: 11 != 22"},
        {"WRAM bank 1", GB_MODEL_DMG, 0x00, {}, {0x21, 0xFF, 0xDF, 0x36, 0x22}, 4,
         "WRAM mismatch at offset 0x1FFF: 11 != 22"},
        {"WRAM echo", GB_MODEL_DMG, 0x00, {}, {0x21, 0x40, 0xE0, 0x36, 0x22}, 4,
         "WRAM mismatch at offset 0x40: 11 != 22"},
        {"VRAM", GB_MODEL_DMG, 0x00, with_lcd_off({}), {0x21, 0xC5, 0x9B, 0x36, 0x22}, 6,
         "VRAM mismatch at offset 0x1BC5: 11 != 22"},
        {"OAM", GB_MODEL_DMG, 0x00, with_lcd_off({}), {0x21, 0x9F, 0xFE, 0x36, 0x22}, 6,
         "OAM mismatch at offset 0x9F: 11 != 22"},
        {"HRAM", GB_MODEL_DMG, 0x00, {}, {0x21, 0xFE, 0xFF, 0x36, 0x22}, 4,
         "HRAM mismatch at offset 0x7E: 11 != 22"},
        {"IO", GB_MODEL_DMG, 0x00, {}, {0x21, 0x06, 0xFF, 0x36, 0x22}, 4,  // TMA
         "IO mismatch at offset 0x6: 11 != 22"},
        // MBC1 with RAM: enabled, then a store into the second half of its 8 KiB.
        {"ERAM", GB_MODEL_DMG, 0x03, {0x3E, 0x0A, 0xEA, 0x00, 0x00}, {0x21, 0x01, 0xB0, 0x36, 0x22}, 6,
         "ERAM mismatch at offset 0x1001: 11 != 22"},
        // CGB general DMA of 16 bytes from ROM 0200 to 8810: the two ROMs differ in the source's last byte.
        {"VRAM by DMA", GB_MODEL_CGB, 0x00,
         with_lcd_off({0x3E, 0x02, 0xE0, 0x51, 0xAF, 0xE0, 0x52, 0x3E, 0x08, 0xE0, 0x53, 0x3E, 0x10, 0xE0, 0x54,
                       0xAF}),
         {0xE0, 0x55}, 14, "VRAM mismatch at offset 0x81F: 11 != 22"},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.region);
        std::vector<uint8_t> code = c.setup;
        code.insert(code.end(), c.store.begin(), c.store.end());
        code.insert(code.end(), {0x18, 0xFE});  // JR -2
        create(code);
        std::vector<uint8_t> roms[2] = {rom_, rom_};
        GBConfig config = *zanthor_default_config();
        config.model = c.model;
        const bool by_dma = c.store[0] == 0xE0;
        for (int side = 0; side < 2; ++side) {
            std::vector<uint8_t>& rom = roms[side];
            rom[0x147] = c.cartridge_type;
            rom[0x149] = c.cartridge_type ? 0x02 : 0x00;
            const uint8_t value = side == 0 ? 0x11 : 0x22;
            if (by_dma) rom[0x020F] = value;
            else rom[0x150 + code.size() - 3] = value;
        }
        gb_context_destroy(generated_);
        gb_context_destroy(interpreter_);
        generated_ = gb_context_create(&config);
        interpreter_ = gb_context_create(&config);
        for (int side = 0; side < 2; ++side) {
            GBContext* ctx = side == 0 ? generated_ : interpreter_;
            ASSERT_TRUE(gb_context_load_rom(ctx, roms[side].data(), roms[side].size()));
            gb_context_reset(ctx, true);
        }
        GBDiffOptions options{};
        options.max_steps = 100;
        options.compare_memory = 1;
        GBDiffResult result;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(gb_run_differential(generated_, interpreter_, &options, &result));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.failing_step, c.step);
        EXPECT_STREQ(result.message, c.message);
        // The same store with the memory comparison off is not a difference.
        for (int side = 0; side < 2; ++side) {
            GBContext* ctx = side == 0 ? generated_ : interpreter_;
            gb_context_reset(ctx, true);
        }
        options.compare_memory = 0;
        EXPECT_TRUE(gb_run_differential(generated_, interpreter_, &options, &result)) << result.message;
    }
}

// The comparison after a step sees a difference in a large region only where a store marked a block; a marked
// difference gives the full comparison's message, an earlier one in an unmarked block is taken as unchanged.
TEST_F(DiffMachines, WrittenComparisonLooksOnlyAtMarkedBlocks) {
    create();
    rom_[0x147] = 0x03;
    rom_[0x149] = 0x02;
    for (GBContext* ctx : {generated_, interpreter_}) {
        ASSERT_TRUE(gb_context_load_rom(ctx, rom_.data(), rom_.size()));
        gb_context_reset(ctx, true);
        ctx->written = GBWrittenBlocks{};
    }
    GBPPUState* p = interpreter_->ppu;
    // name, region in the interpreter, byte offset, the mark a store there makes (in the interpreter's map)
    struct Region {
        const char* name;
        uint8_t* base;
        size_t offset;
        std::function<void()> mark;
    };
    GBContext* in = interpreter_;
    const Region regions[] = {
        {"PPU framebuffer", p->shade_framebuffer, 143 * 160 + 7, [in] { dova_mark_screen_line_written(in, 143); }},
        {"PPU color framebuffer", reinterpret_cast<uint8_t*>(p->color_framebuffer), 70 * 320 + 1,
         [in] { dova_mark_screen_line_written(in, 70); }},
        {"PPU RGB framebuffer", reinterpret_cast<uint8_t*>(p->rgb_framebuffer), 640 + 3,
         [in] { dova_mark_screen_line_written(in, 1); }},
        {"WRAM", interpreter_->wram, 0x7FC1, [in] { dova_mark_wram_written(in, 0x7FC1); }},
        {"VRAM", interpreter_->vram, 0x2040, [in] { dova_mark_vram_written(in, 0x2040); }},
        {"ERAM", interpreter_->eram, 0x1FFF, [in] { dova_mark_eram_written(in, 0x1FFF); }},
    };
    char message[GB_DIFF_MESSAGE_SIZE];
    char full[GB_DIFF_MESSAGE_SIZE];
    for (const Region& r : regions) {
        SCOPED_TRACE(r.name);
        r.base[r.offset - 1] ^= 0x40;  // a difference no store marked
        EXPECT_TRUE(gb_diff_compare_written(generated_, interpreter_, true, message)) << message;
        r.base[r.offset - 1] ^= 0x40;
        r.base[r.offset] ^= 0x40;
        r.mark();
        ASSERT_FALSE(gb_diff_compare_machines(generated_, interpreter_, true, full));
        ASSERT_FALSE(gb_diff_compare_written(generated_, interpreter_, true, message));
        EXPECT_STREQ(message, full);
        EXPECT_TRUE(starts_with(message, std::string(r.name) + " mismatch at offset ")) << message;
        // Marked in the other machine's map instead: found all the same.
        interpreter_->written = GBWrittenBlocks{};
        std::swap(generated_->written, interpreter_->written);
        r.mark();
        std::swap(generated_->written, interpreter_->written);
        ASSERT_FALSE(gb_diff_compare_written(generated_, interpreter_, true, message));
        EXPECT_STREQ(message, full);
        r.base[r.offset] ^= 0x40;
        generated_->written = interpreter_->written = GBWrittenBlocks{};
    }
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
