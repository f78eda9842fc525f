// Trace files, the JSON state dump and the host's reports, on contexts made here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "debug/state_dump.h"
#include "debug/trace.h"
#include "report/host_report.h"

namespace {

// Drives the debugging outputs of a context and compares the text they leave in files, on stdout
// or on stderr with literal strings. Output files live in a temporary directory or a tmpfile, and
// the traces of a context are read back only after it is destroyed. Several switches are
// process-wide globals: the trace names, the serial verdict and the armed summary. The tests that
// set them put them back or clear them, or they would carry over into later tests in the same run.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses EXPECT because gtest's ASSERT macros work only in functions that return void. The caller
// has to delete the directory.
std::string temp_dir() {
    char dir[] = "/tmp/debugtestXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    return dir;
}

// A bound that is absent or can't be read becomes 0. The two sides are independent: "12-x" keeps
// 12 as the first frame and gives 0 for the last.
TEST(PpuTraceFrames, Parsing) {
    const struct {
        const char* text;
        uint64_t first, last;
    } cases[] = {{nullptr, 0, 0}, {"", 0, 0}, {"3", 3, 3}, {"3-4", 3, 4}, {"3-", 3, 0}, {"-4", 0, 4},
                 {"abc", 0, 0}, {"12-x", 12, 0}};
    for (const auto& c : cases) {
        // Starting from 99 shows that both results are written even when the text is null or
        // empty.
        uint64_t first = 99, last = 99;
        dova_ppu_trace_parse_frames(c.text, &first, &last);
        EXPECT_EQ(first, c.first) << (c.text ? c.text : "(null)");
        EXPECT_EQ(last, c.last) << (c.text ? c.text : "(null)");
    }
}

// The OAM snapshot of the PPU trace: a heading, then one line per entry with its four bytes in OAM order.
TEST(PpuTrace, OamSnapshotListsEveryEntryInOrder) {
    dova_trace_install();
    GBContext* ctx = gb_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    // Each byte holds its own index, so a line with swapped or shifted fields is noticed: entry 39
    // starts at 39 * 4 = 156 and must show 9C to 9F.
    for (int i = 0; i < 160; ++i) ctx->oam[i] = static_cast<uint8_t>(i);
    char* const saved_name = dova_ppu_trace_filename;
    char name[] = "oam.trace";
    dova_ppu_trace_filename = name;  // the trace is on
    std::FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    // The context's own handle is kept and put back before the tmpfile is closed, so the context
    // isn't destroyed while it still holds a closed handle.
    std::FILE* const saved_file = ctx->ppu_trace_file;
    ctx->ppu_trace_file = trace;
    dova_log_oam_snapshot(ctx, "test");
    ctx->ppu_trace_file = saved_file;
    dova_ppu_trace_filename = saved_name;
    // Moves back to the start; C also requires a repositioning between writing a stream and
    // reading it.
    std::rewind(trace);
    std::vector<std::string> lines;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, trace)) lines.emplace_back(buffer);
    std::fclose(trace);
    gb_context_destroy(ctx);
    // One heading and 160 / 4 = 40 entries.
    ASSERT_EQ(lines.size(), 41u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the line
    // and leaves its end open.
    EXPECT_EQ(lines[0].rfind("[OAM-SNAPSHOT] frame=1 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "[OAM] frame=1 idx=00 y=00 x=01 tile=02 flags=03\n");
    EXPECT_EQ(lines[40], "[OAM] frame=1 idx=39 y=9C x=9D tile=9E flags=9F\n");
}

// The trace path takes effect when a context is created. The first one created takes the path
// itself, and the second, made while the first is alive, gets the same path with ".interp" added.
TEST(EntryTrace, OnlyLaterContextsTraceAndASecondContextWritesBesideTheFirst) {
    const std::string dir = temp_dir();
    const std::string path = dir + "/entries.log";
    GBContext* before = gb_context_create(nullptr);
    dova_set_trace_file(path.c_str());
    testing::internal::CaptureStderr();
    GBContext* first = gb_context_create(nullptr);
    GBContext* second = gb_context_create(nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    // Clears the global path once both contexts exist; they go on tracing to their own files.
    dova_set_trace_file(nullptr);
    ASSERT_TRUE(first && second && before);
    EXPECT_EQ(before->trace_entries_enabled, 0);
    EXPECT_NE(messages.find("[DOVA] Tracing entry points to " + path + "\n"), std::string::npos);
    EXPECT_NE(messages.find("[DOVA] Tracing entry points to " + path + ".interp\n"), std::string::npos);

    // This context is older than the trace path, so the line must appear in neither file.
    dova_log_trace(before, 1, 0x4000);
    dova_log_trace(first, 5, 0x4C9E);
    dova_log_trace(first, 0, 0x0150);
    dova_log_trace(second, 12, 0xABCD);
    gb_context_destroy(first);
    gb_context_destroy(second);
    gb_context_destroy(before);
    // The first number is decimal and the address has four lower-case hex digits: 12 and 0xABCD
    // become "12:abcd".
    EXPECT_EQ(read_file(path), "5:4c9e\n0:0150\n");
    EXPECT_EQ(read_file(path + ".interp"), "12:abcd\n");

    // Once the first context is gone its path is free again.
    dova_set_trace_file(path.c_str());
    testing::internal::CaptureStderr();
    GBContext* again = gb_context_create(nullptr);
    testing::internal::GetCapturedStderr();
    dova_set_trace_file(nullptr);
    dova_log_trace(again, 2, 0x1234);
    gb_context_destroy(again);
    // Only the new line is there, so reopening the path replaced the earlier content instead of
    // adding to it.
    EXPECT_EQ(read_file(path), "2:1234\n");
    std::system(("rm -rf " + dir).c_str());
}

class StateDump : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = temp_dir();
        // Works on a copy, so the shared default configuration keeps its model.
        GBConfig config = *zanthor_default_config();
        config.model = GB_MODEL_CGB;
        ctx_ = gb_context_create(&config);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override {
        gb_context_destroy(ctx_);
        std::system(("rm -rf " + dir_).c_str());
    }
    // Each call writes the same file again, so a test can change the context and dump it once
    // more.
    std::string dump() {
        const std::string path = dir_ + "/s.json";
        EXPECT_TRUE(gb_context_write_state_json(ctx_, path.c_str()));
        return read_file(path);
    }
    std::string dir_;
    GBContext* ctx_ = nullptr;
};

// The packed register and the four flag bytes are made to disagree both ways. With f at 0 and all
// flags set the dump must say 0x80 + 0x40 + 0x20 + 0x10 = 240; with f at 0xF0 and all flags clear
// it must say 0.
TEST_F(StateDump, FlagsComeFromTheUnpackedBytes) {
    ctx_->f = 0;
    ctx_->f_z = ctx_->f_n = ctx_->f_h = 1;
    ctx_->f_c = 7;  // any non-zero byte counts as set
    EXPECT_NE(dump().find("\n  \"f\": 240,\n"), std::string::npos);
    ctx_->f = 0xF0;
    ctx_->f_z = ctx_->f_n = ctx_->f_h = ctx_->f_c = 0;
    EXPECT_NE(dump().find("\n  \"f\": 0,\n"), std::string::npos);
}

// Banks are 0x1000 bytes apart in wram, so bank 5 starts at 0x5000. The dump must begin with 0x11
// = 17; following the mapped bank would give 0x55 = 85.
TEST_F(StateDump, WramBankOneWhateverBankIsMapped) {
    ctx_->wram[0x1000] = 0x11;  // bank 1
    ctx_->wram[0x5000] = 0x55;  // bank 5
    ctx_->wram_bank = 5;
    const std::string text = dump();
    EXPECT_NE(text.find("\"wram_bank_1_d000_dfff\": [17, "), std::string::npos);
}

TEST_F(StateDump, HostStringsStayValidJson) {
    GBHostConfiguration& host = ctx_->config.host_configuration;
    host.present = 1;
    std::memset(host.policy_id, 'x', sizeof host.policy_id);  // no terminator at all
    std::strcpy(host.sha256, "a\"b\\c\n");
    const std::string text = dump();
    // The field is filled to its last byte, so the writer has to stop at the field's size and not
    // look for a terminator.
    EXPECT_NE(text.find("\"policy_id\": \"" + std::string(sizeof host.policy_id, 'x') + "\""), std::string::npos);
    EXPECT_NE(text.find("\"sha256\": \"a\\\"b\\\\c\\u000a\""), std::string::npos);
}

TEST_F(StateDump, FailuresLeaveNoFile) {
    EXPECT_FALSE(gb_context_write_state_json(nullptr, (dir_ + "/a.json").c_str()));
    EXPECT_FALSE(gb_context_write_state_json(ctx_, nullptr));
    EXPECT_FALSE(gb_context_write_state_json(ctx_, ""));
    EXPECT_FALSE(gb_context_write_state_json(ctx_, (dir_ + "/missing/a.json").c_str()));
    struct stat info;
    // On Linux this device opens normally but every write fails for lack of space, which exercises
    // a failure after the file is open. Systems without it skip the check.
    if (stat("/dev/full", &info) == 0) {
        const std::string link = dir_ + "/full.json";
        ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
        EXPECT_FALSE(gb_context_write_state_json(ctx_, link.c_str()));
        // lstat looks at the link itself and not at the device it points to, so its failure shows
        // that the path was removed.
        EXPECT_NE(lstat(link.c_str(), &info), 0);
    }
}

// Bytes arrive one at a time, so a word split over several sends still counts. Case matters, and a
// foreign byte in the middle breaks the match.
TEST(SerialMirror, VerdictWindow) {
    const struct {
        std::vector<std::string> sends;
        bool verdict;
    } cases[] = {
        {{"Pass", "e", "d"}, true},
        {{"passed"}, false},
        {{"Failed\n", "more text"}, true},
        {{"Pas", "xsed"}, false},
        {{"PASSED"}, false},
    };
    for (const auto& c : cases) {
        // Window and flag outlive a case; without the reset a verdict, or half a word, would carry
        // over into the next one.
        std::memset(dova_serial_verdict_window, 0, sizeof dova_serial_verdict_window);
        dova_serial_verdict_seen = 0;
        testing::internal::CaptureStdout();
        std::string all;
        for (const std::string& s : c.sends) {
            all += s;
            for (char ch : s) dova_serial_stdout(nullptr, static_cast<uint8_t>(ch));
        }
        // The mirror passes on all text unchanged, whether or not it holds a verdict.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), all);
        EXPECT_EQ(dova_serial_verdict_seen != 0, c.verdict) << all;
    }
    dova_serial_verdict_seen = 0;
}

TEST(InterpreterSummary, PrintsOnceWithLimitedHotspots) {
    GBContext* ctx = gb_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->dispatch_fallbacks = 3;
    ctx->interpreter_entries = 3;
    for (int i = 0; i < 3; ++i) {
        ctx->interpreter_hotspots[i].used = 1;
        ctx->interpreter_hotspots[i].address = static_cast<uint16_t>(0xC000 + i);
        // The entries fall 3, 2, 1 over three addresses, adding up to the 3 + 2 + 1 calls recorded
        // per hotspot and not to the counters above.
        ctx->interpreter_hotspots[i].entries = static_cast<uint64_t>(3 - i);
    }
    ctx->fallback_site_count = 1;
    ctx->fallback_sites[0] = GBFallbackSite{1, 1, 0, 0xC000, 0, 3, 30, 120, 1, 2};
    const struct {
        // The limit caps the hotspot lines and doesn't pad them: 8 still gives 3, and 0 gives none
        // while the other lines remain.
        uint32_t limit;
        int hotspot_lines;
    } cases[] = {{8, 3}, {2, 2}, {0, 0}};
    for (const auto& c : cases) {
        // Arming makes the flush the callback for the instruction limit. The flush takes no
        // argument, so the context given here must live until the flush has run.
        dova_arm_interpreter_summary(ctx, c.limit);
        EXPECT_EQ(dova_instruction_limit_callback, dova_flush_interpreter_summary);
        testing::internal::CaptureStderr();
        dova_flush_interpreter_summary();
        dova_flush_interpreter_summary();  // disarmed: prints nothing
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("[INTERP] Fallback inventory: sites=1 dropped=0 complete=yes\n"), std::string::npos);
        EXPECT_NE(out.find("[INTERP] Fallback site #1 000:C000 reason=address_not_compiled entries=3"),
                  std::string::npos);
        EXPECT_NE(out.find("[INTERP] Summary: fallbacks=3 interpreter_entries=3"), std::string::npos);
        int lines = 0;
        for (size_t at = out.find("[INTERP] Hotspot #"); at != std::string::npos;
             at = out.find("[INTERP] Hotspot #", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.hotspot_lines) << c.limit;
        // Looks for a second inventory after the first; finding none proves that the second flush
        // was silent.
        EXPECT_EQ(out.find("Fallback inventory", out.find("Fallback inventory") + 1), std::string::npos);
        EXPECT_EQ(dova_instruction_limit_callback, nullptr);
    }
    gb_context_destroy(ctx);
    // A context without fallbacks still prints its inventory, followed by a plain line in place of
    // the summary.
    GBContext* quiet = gb_context_create(nullptr);
    dova_arm_interpreter_summary(quiet, 8);
    testing::internal::CaptureStderr();
    dova_flush_interpreter_summary();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[INTERP] Fallback inventory: sites=0 dropped=0 complete=yes\n"
              "[INTERP] No interpreter fallback recorded.\n");
    gb_context_destroy(quiet);
}

}  // namespace
