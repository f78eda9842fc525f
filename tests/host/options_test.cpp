// The option table: every option's effect on the settings, the value rules (last value wins, a value option as
// the last argument does nothing, unknown arguments are ignored, "--differential" takes an optional step count),
// the immediate options' receivers in command-line order, and the option errors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

// Log shared by the recording receivers and parse(). Each receiver appends its label, a colon and
// its argument. It is global because the receivers are lambdas without captures, which can reach
// no local state.
std::vector<std::string> g_calls;
// The answer the set_input_script receiver gives. It must be true again after any test that clears
// it, as the other tests count on scripts being accepted.
bool g_accept_script = true;

// Builds receivers that do nothing but log. The labels are the prefixes the expected lists below
// spell out, so "--dump-frames 1,3" shows up as "frames:1,3".
GBHostOptionReceivers recording_receivers() {
    GBHostOptionReceivers r{};
    r.set_trace_file = [](const char* p) { g_calls.push_back(std::string("trace:") + p); };
    r.set_input_script = [](const char* t) {
        // Logged before answering, so a refused script still appears in the log; the error test
        // expects "input:bad".
        g_calls.push_back(std::string("input:") + t);
        return g_accept_script;
    };
    r.set_input_record_file = [](const char* p) { g_calls.push_back(std::string("record:") + p); };
    r.set_dump_frames = [](const char* l) { g_calls.push_back(std::string("frames:") + l); };
    r.set_dump_present_frames = [](const char* l) { g_calls.push_back(std::string("present:") + l); };
    r.set_screenshot_prefix = [](const char* p) { g_calls.push_back(std::string("prefix:") + p); };
    return r;
}

// One parse with everything needed to inspect it later. The arguments are held by shared pointer
// so that a copied Parsed still refers to the same strings; copying the strings themselves would
// leave the settings pointing into the old ones.
struct Parsed {
    bool ok;
    GBHostOptions options;
    std::vector<std::string> calls;
    std::shared_ptr<std::vector<std::string>> args;  // the settings point into these
};

// Runs the parser on arguments laid out as main() gets them: program name first, a null pointer
// after the last. The count leaves the null out, so {"--limit", "5"} gives a count of 3 and four
// pointers.
Parsed parse(const std::vector<std::string>& given) {
    auto args = std::make_shared<std::vector<std::string>>(given);
    // Must come before any pointer is taken: inserting moves the strings, and a short string may
    // keep its characters inside the object, so earlier pointers would dangle.
    args->insert(args->begin(), "zanthor");
    std::vector<char*> argv;
    for (std::string& a : *args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Without this, calls logged by an earlier parse would be counted as this one's.
    g_calls.clear();
    Parsed parsed{};
    parsed.ok = gb_host_parse_options(static_cast<int>(args->size()), argv.data(), recording_receivers(),
                                      &parsed.options);
    parsed.calls = g_calls;
    // Keeps the strings alive past the return; with only the local pointer they would be destroyed
    // here and the text settings would dangle.
    parsed.args = args;
    return parsed;
}

// Turns a text setting into a string so that EXPECT_EQ compares characters and not addresses. An
// unset setting gives "(null)", which fails the comparison cleanly, where building a std::string
// from null would be undefined.
std::string str(const char* text) { return text ? text : "(null)"; }

// One table row: the arguments without the program name, and the expectations to run on the
// resulting settings.
struct OptionCase {
    std::vector<std::string> args;
    std::function<void(const GBHostOptions&)> check;
};

// Every row is parsed on its own into a new Parsed, so no setting carries over from one row to the
// next and the order of rows does not matter.
TEST(HostOptions, EachOptionSetsItsSetting) {
    // The hotspot limit row with 99999999999 expects the largest 32-bit value: a number too big is
    // held at the limit. Plain truncation to 32 bits would give 1215752191.
    const std::vector<OptionCase> cases = {
        {{"--trace"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.trace); }},
        {{"--limit", "1234"}, [](const GBHostOptions& o) { EXPECT_EQ(o.limit, 1234u); }},
        {{"--limit-frames", "7"}, [](const GBHostOptions& o) { EXPECT_EQ(o.limit_frames, 7u); }},
        {{"--stop-on-test-breakpoint"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.stop_on_test_breakpoint); }},
        {{"--dump-state", "s.json"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.dump_state), "s.json"); }},
        {{"--save-state-file", "a.st"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.save_state_file), "a.st"); }},
        {{"--load-state-file", "b.st"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.load_state_file), "b.st"); }},
        {{"--data-mod", "m.bin"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.data_mod), "m.bin"); }},
        {{"--input", "1:A:2"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.input_script), "1:A:2"); }},
        {{"--save-dir", "/tmp"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.save_dir), "/tmp"); }},
        {{"--rom", "x.gb"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.rom), "x.gb"); }},
        {{"--rtc-unix-time", "1700000000"},
         [](const GBHostOptions& o) {
             // The flag is separate from the time because 0 is itself a valid time, so the number
             // alone could not tell whether the option was given.
             EXPECT_TRUE(o.rtc_override);
             EXPECT_EQ(o.rtc_unix_time, 1700000000u);
         }},
        {{"--ignore-rtc-persistence"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.ignore_rtc_persistence); }},
        {{"--log-file", "--rom"}, [](const GBHostOptions& o) { EXPECT_EQ(o.rom, nullptr); }},
        {{"--debug-performance"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.debug_performance); }},
        {{"--debug-audio"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.debug_audio); }},
        {{"--debug-audio-seconds", "3"}, [](const GBHostOptions& o) { EXPECT_EQ(o.debug_audio_seconds, 3u); }},
        {{"--debug-audio-trace"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.debug_audio_trace); }},
        {{"--audio-stats"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.audio_stats); }},
        {{"--no-audio"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.no_audio); }},
        {{"--log-slow-frames", "2.5"}, [](const GBHostOptions& o) { EXPECT_DOUBLE_EQ(o.log_slow_frames_ms, 2.5); }},
        {{"--log-slow-vsync", "0.25"}, [](const GBHostOptions& o) { EXPECT_DOUBLE_EQ(o.log_slow_vsync_ms, 0.25); }},
        {{"--log-frame-fallbacks"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.log_frame_fallbacks); }},
        {{"--log-lcd-transitions"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.log_lcd_transitions); }},
        {{"--report-interpreter-hotspots"},
         [](const GBHostOptions& o) { EXPECT_TRUE(o.report_interpreter_hotspots); }},
        {{"--report-performance-counters"},
         [](const GBHostOptions& o) { EXPECT_TRUE(o.report_performance_counters); }},
        {{"--estimate-visibility-regions"},
         [](const GBHostOptions& o) { EXPECT_TRUE(o.estimate_visibility_regions); }},
        {{"--scalar-timer"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.scalar_timer); }},
        {{"--eager-audio"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.eager_audio); }},
        {{"--interpreter-hotspot-limit", "0"},
         [](const GBHostOptions& o) { EXPECT_EQ(o.interpreter_hotspot_limit, 0u); }},
        {{"--interpreter-hotspot-limit", "99999999999"},
         [](const GBHostOptions& o) { EXPECT_EQ(o.interpreter_hotspot_limit, UINT32_MAX); }},
        {{"--smooth-lcd-transitions"},
         [](const GBHostOptions& o) { EXPECT_EQ(o.smooth_lcd_transitions, GB_SMOOTH_ON); }},
        {{"--no-smooth-lcd-transitions"},
         [](const GBHostOptions& o) { EXPECT_EQ(o.smooth_lcd_transitions, GB_SMOOTH_OFF); }},
        {{"--smooth-lcd-transitions", "--no-smooth-lcd-transitions"},
         [](const GBHostOptions& o) { EXPECT_EQ(o.smooth_lcd_transitions, GB_SMOOTH_OFF); }},
        {{"--model", "cgb"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.model), "cgb"); }},
        {{"--differential-frames", "3"}, [](const GBHostOptions& o) { EXPECT_EQ(o.differential_frames, 3u); }},
        {{"--differential-state", "d.st"},
         [](const GBHostOptions& o) { EXPECT_EQ(str(o.differential_state), "d.st"); }},
        {{"--differential-log", "50"}, [](const GBHostOptions& o) { EXPECT_EQ(o.differential_log, 50u); }},
        {{"--differential-no-memory"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.differential_no_memory); }},
        {{"--differential-log-fallbacks"},
         [](const GBHostOptions& o) { EXPECT_TRUE(o.differential_log_fallbacks); }},
        {{"--differential-fail-on-fallback"},
         [](const GBHostOptions& o) { EXPECT_TRUE(o.differential_fail_on_fallback); }},
        {{"--differential-inject-mismatch", "9"},
         [](const GBHostOptions& o) { EXPECT_EQ(o.differential_inject_mismatch, 9u); }},
        {{"--benchmark"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.benchmark); }},
        {{"--headless"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.headless); }},
        {{"--native-presentation", "native"}, [](const GBHostOptions& o) { EXPECT_EQ(o.native_presentation, 1); }},
        {{"--native-presentation", "native", "--native-presentation", "original"},
         [](const GBHostOptions& o) { EXPECT_EQ(o.native_presentation, 0); }},
        {{"--serial-stdout"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.serial_stdout); }},
        {{"--stop-on-serial-verdict"}, [](const GBHostOptions& o) { EXPECT_TRUE(o.stop_on_serial_verdict); }},
        // Value rules.
        {{"--limit", "5", "--limit", "6"}, [](const GBHostOptions& o) { EXPECT_EQ(o.limit, 6u); }},
        {{"--rom", "a.gb", "--rom", "b.gb"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.rom), "b.gb"); }},
        {{"--rom"}, [](const GBHostOptions& o) { EXPECT_EQ(o.rom, nullptr); }},
        {{"--limit-frames", "4", "--limit-frames"}, [](const GBHostOptions& o) { EXPECT_EQ(o.limit_frames, 4u); }},
        {{"--model"}, [](const GBHostOptions& o) { EXPECT_EQ(str(o.model), "auto"); }},
        {{"--native-presentation"}, [](const GBHostOptions& o) { EXPECT_EQ(o.native_presentation, 0); }},
        {{"--rtc-unix-time"}, [](const GBHostOptions& o) { EXPECT_FALSE(o.rtc_override); }},
        {{"--bogus", "value", "--Trace", "-x"},
         [](const GBHostOptions& o) {
             // "--Trace" differs from "--trace" only in case and must not match, and the bare word
             // "value" must not be taken for a ROM path.
             EXPECT_FALSE(o.trace);
             EXPECT_EQ(o.rom, nullptr);
         }},
        // C library number reading: leading blanks and sign accepted, reading stops at a non-digit.
        {{"--limit", "  12xyz"}, [](const GBHostOptions& o) { EXPECT_EQ(o.limit, 12u); }},
        {{"--limit", "abc"}, [](const GBHostOptions& o) { EXPECT_EQ(o.limit, 0u); }},
        // "--differential" and its optional step count.
        {{"--differential", "--rom", "x.gb"},
         [](const GBHostOptions& o) {
             // The next argument is another option and not a number, so the count keeps its
             // default of 10000.
             EXPECT_TRUE(o.differential);
             EXPECT_FALSE(o.differential_steps_given);
             EXPECT_EQ(o.differential_steps, 10000u);
             // Shows that "--rom" was left for the parser to read. Had it been consumed as the
             // step count, "x.gb" would be a stray word and rom would stay null.
             EXPECT_EQ(str(o.rom), "x.gb");
         }},
        {{"--differential", "500"},
         [](const GBHostOptions& o) {
             // Tells a typed count from the default, even if someone types 10000.
             EXPECT_TRUE(o.differential_steps_given);
             EXPECT_EQ(o.differential_steps, 500u);
         }},
        {{"--differential"},
         [](const GBHostOptions& o) {
             // Nothing follows the option here, so the look ahead for a count must stop at the end
             // of the arguments.
             EXPECT_TRUE(o.differential);
             EXPECT_FALSE(o.differential_steps_given);
         }},
        // Defaults.
        {{},
         [](const GBHostOptions& o) {
             // No argument but the program name is passed, so these are the values a plain run
             // starts with. GB_SMOOTH_UNSET is expected here and neither ON nor OFF, which keeps
             // "not asked for" apart from an explicit choice.
             EXPECT_EQ(o.debug_audio_seconds, 10u);
             EXPECT_EQ(o.interpreter_hotspot_limit, 8u);
             EXPECT_EQ(o.differential_log, 1000u);
             EXPECT_EQ(o.smooth_lcd_transitions, GB_SMOOTH_UNSET);
             EXPECT_FALSE(o.differential);
         }},
    };
    for (const OptionCase& c : cases) {
        // Labels a failure with the row's arguments, since the ASSERT below is the same line for
        // every row.
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Parsed parsed = parse(c.args);
        // A failed parse ends the whole test, so the rows after it are not tried.
        ASSERT_TRUE(parsed.ok);
        c.check(parsed.options);
    }
}

// Unlike a stored setting, where the last value wins, a repeated immediate option calls its
// receiver each time: both prefixes are expected. The final "--dump-frames" has no value and must
// make no call.
TEST(HostOptions, ImmediateOptionsCallTheirReceiversInOrder) {
    const Parsed parsed = parse({"--screenshot-prefix", "p1", "--dump-frames", "1,3", "--trace-entries", "t.log",
                                 "--input", "5:A:1", "--record-input", "r.txt", "--dump-present-frames", "2",
                                 "--screenshot-prefix", "p2", "--dump-frames"});
    ASSERT_TRUE(parsed.ok);
    // Comparing the whole list checks order, arguments and number at once: eight options go in,
    // seven calls come out.
    const std::vector<std::string> expected = {"prefix:p1", "frames:1,3",   "trace:t.log", "input:5:A:1",
                                               "record:r.txt", "present:2", "prefix:p2"};
    EXPECT_EQ(parsed.calls, expected);
}

// Each row must make the parse fail, and the log shows how far it got: a "--dump-frames" placed
// after the bad option must not appear.
TEST(HostOptions, OptionErrorsStopParsingAtTheOption) {
    struct ErrorCase {
        std::vector<std::string> args;
        bool accept_script;
        // Calls expected up to and including the option that failed.
        std::vector<std::string> calls_before;
    };
    // The time option is stricter than "--limit", which reads "  12xyz" as 12: blanks, signs,
    // trailing letters and empty text are all refused. 18446744073709551616 is 2^64, one more than
    // 64 bits can hold.
    const std::vector<ErrorCase> cases = {
        {{"--rtc-unix-time", "12abc", "--dump-frames", "1"}, true, {}},
        {{"--rtc-unix-time", ""}, true, {}},
        {{"--rtc-unix-time", "-1"}, true, {}},
        {{"--rtc-unix-time", "+5"}, true, {}},
        {{"--rtc-unix-time", " 5"}, true, {}},
        {{"--rtc-unix-time", "18446744073709551616"}, true, {}},
        {{"--native-presentation", "fancy"}, true, {}},
        {{"--dump-frames", "2", "--input", "bad", "--dump-frames", "3"}, false, {"frames:2", "input:bad"}},
    };
    for (const ErrorCase& c : cases) {
        // Indexing the second argument relies on every row having at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        g_accept_script = c.accept_script;
        const Parsed parsed = parse(c.args);
        // Restored straight after the parse, before any expectation, because the flag outlives
        // this test.
        g_accept_script = true;
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.calls, c.calls_before);
    }
}

// Both ends of the range must pass: 0, and 2^64 - 1. The error table above refuses the next number
// up.
TEST(HostOptions, UnixTimeAcceptsTheWholeRangeOfDigits) {
    uint64_t value = 0;
    EXPECT_TRUE(gb_host_parse_unix_time("0", &value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(gb_host_parse_unix_time("18446744073709551615", &value));
    EXPECT_EQ(value, UINT64_MAX);
}

// The last "--log-file" has no value, so it must neither win nor erase "b.log".
TEST(HostOptions, LogFileIsTheLastOneWithAValue) {
    std::vector<std::string> args = {"zanthor", "--log-file", "a.log", "--log-file", "b.log", "--log-file"};
    // No closing null is added here, unlike in parse(). The search has to stop by the count of 6:
    // index 5 is the last valid one, and looking for a value at index 6 would read past the array.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(str(gb_host_find_log_file(static_cast<int>(argv.size()), argv.data())), "b.log");
}

}  // namespace
