// Command-line parsing. Numbers follow the C library's unsigned decimal conversion (leading blanks and a sign
// accepted, reading stops at the first non-digit, no number gives 0), except the clock override, which is strict.
#include "cli/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "automation/automation.h"
#include "debug/trace.h"
#include "input/script_text.h"

namespace {

// Turns argv into a GBHostOptions in one left-to-right pass that compares each argument with the
// known names. Most branches store a flag, a number or a pointer into argv. Others hand their
// value to a receiver at once, so those effects stand even if a later option fails. Plain numbers
// go through the two lenient converters below, while the clock override uses a strict parser that
// can refuse its text. The log path is found by a separate scan of the same argv that needs no
// earlier parse, and the main pass then only steps over that value.
uint64_t to_u64(const char* text) { return std::strtoull(text, nullptr, 10); }

// 32-bit settings saturate, so the result does not depend on the width of `unsigned long`.
uint32_t to_u32(const char* text) {
    // An out-of-range number comes back as ULLONG_MAX and is clamped like any other large one:
    // "4294967296" gives 4294967295. A minus sign negates in unsigned arithmetic, so "-1" ends at
    // the same maximum.
    const unsigned long long value = std::strtoull(text, nullptr, 10);
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

bool is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

}  // namespace

GBHostOptionReceivers gb_host_default_option_receivers() {
    // The braces make every pointer null first. The parser tests each receiver before calling it,
    // so one that is not assigned here is skipped, not called.
    GBHostOptionReceivers receivers{};
    receivers.set_trace_file = dova_set_trace_file;
    receivers.set_input_script = gb_platform_set_input_script;
    receivers.set_input_record_file = gb_platform_set_input_record_file;
    receivers.set_dump_frames = gb_platform_set_dump_frames;
    receivers.set_dump_present_frames = gb_platform_set_dump_present_frames;
    receivers.set_screenshot_prefix = gb_platform_set_screenshot_prefix;
    return receivers;
}

// The verdict is passed on as it is: the parser turns false into an error message and stops there.
bool gb_host_parse_unix_time(const char* text, uint64_t* out) { return dova_parse_decimal_u64(text, out); }

const char* gb_host_find_log_file(int argc, char** argv) {
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Stepping over the value keeps a path that happens to read "--log-file" from being taken
        // as the option again. In "--log-file a --log-file" the second one has no value, so "a"
        // stays the result.
        if (is(argv[i], "--log-file") && i + 1 < argc) path = argv[++i];
    }
    return path;
}

// `o` must be non-null and arrive with its defaults, because only the fields of options that are
// met get written.
bool gb_host_parse_options(int argc, char** argv, const GBHostOptionReceivers& receivers, GBHostOptions* o) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Must be tested before value(), which does no bounds check of its own. Each call of
        // value() also moves `i`, so a branch calls it at most once, and the loop's own increment
        // then lands on the argument after the value.
        const bool has_value = i + 1 < argc;
        // Value options: take the next argument when there is one; as the last argument they do nothing.
        auto value = [&]() -> const char* { return argv[++i]; };

        // Names are compared whole, so "--limit" cannot catch "--limit-frames" and the order of
        // the branches does not matter. It also means that "--limit=5" matches no branch.
        if (is(arg, "--trace")) {
            o->trace = true;
            std::printf("Trace enabled\n");
        } else if (is(arg, "--trace-entries")) {
            if (has_value && receivers.set_trace_file) receivers.set_trace_file(value());
        } else if (is(arg, "--limit")) {
            if (has_value) {
                o->limit = to_u64(value());
                // The cast matches %llu, since uint64_t is `unsigned long` on some platforms.
                // Printing the parsed value shows what was understood: "12x" is reported as 12.
                std::printf("Instruction limit: %llu\n", static_cast<unsigned long long>(o->limit));
            }
        } else if (is(arg, "--limit-frames")) {
            if (has_value) {
                o->limit_frames = to_u64(value());
                std::printf("Frame limit: %llu\n", static_cast<unsigned long long>(o->limit_frames));
            }
        } else if (is(arg, "--limit-machine-cycles")) {
            if (has_value) {
                o->limit_machine_cycles = to_u64(value());
                std::printf("Machine-cycle limit: %llu\n", static_cast<unsigned long long>(o->limit_machine_cycles));
            }
        } else if (is(arg, "--stop-on-test-breakpoint")) {
            o->stop_on_test_breakpoint = true;
        } else if (is(arg, "--dump-state")) {
            if (has_value) o->dump_state = value();
        } else if (is(arg, "--save-state-file")) {
            if (has_value) o->save_state_file = value();
        } else if (is(arg, "--load-state-file")) {
            if (has_value) o->load_state_file = value();
        } else if (is(arg, "--data-mod")) {
            if (has_value) o->data_mod = value();
        } else if (is(arg, "--input")) {
            if (has_value) {
                o->input_script = value();
                // Every "--input" reaches the receiver, although the settings keep just the last
                // text. Without a receiver the text is stored unchecked. The text is stored before
                // the verdict, so after a refusal the settings still hold it.
                if (receivers.set_input_script && !receivers.set_input_script(o->input_script)) {
                    std::fprintf(stderr, "Invalid input script\n");
                    return false;
                }
            }
        } else if (is(arg, "--save-dir")) {
            if (has_value) o->save_dir = value();
        } else if (is(arg, "--rom")) {
            if (has_value) o->rom = value();
        } else if (is(arg, "--rtc-unix-time")) {
            if (has_value) {
                // Held in a local because the error message needs the text again, and a second
                // value() would move on to the next argument.
                const char* text = value();
                if (!gb_host_parse_unix_time(text, &o->rtc_unix_time)) {
                    std::fprintf(stderr, "Invalid RTC Unix time: %s\n", text);
                    return false;
                }
                // Set only after a successful parse. The separate flag makes "--rtc-unix-time 0" a
                // real override to time 0, distinct from the field's default of 0.
                o->rtc_override = true;
            }
        } else if (is(arg, "--ignore-rtc-persistence")) {
            o->ignore_rtc_persistence = true;
        } else if (is(arg, "--record-input")) {
            if (has_value && receivers.set_input_record_file) receivers.set_input_record_file(value());
        } else if (is(arg, "--dump-frames")) {
            if (has_value && receivers.set_dump_frames) receivers.set_dump_frames(value());
        } else if (is(arg, "--dump-present-frames")) {
            if (has_value && receivers.set_dump_present_frames) receivers.set_dump_present_frames(value());
        } else if (is(arg, "--screenshot-prefix")) {
            if (has_value && receivers.set_screenshot_prefix) receivers.set_screenshot_prefix(value());
        } else if (is(arg, "--log-file")) {
            // The value is still stepped over, so that it is not read as an option: "--log-file
            // --trace" names a log file "--trace" and leaves tracing off.
            if (has_value) ++i;  // handled before parsing
        } else if (is(arg, "--debug-performance")) {
            o->debug_performance = true;
        } else if (is(arg, "--debug-audio")) {
            o->debug_audio = true;
        } else if (is(arg, "--debug-audio-seconds")) {
            if (has_value) o->debug_audio_seconds = to_u32(value());
        } else if (is(arg, "--debug-audio-trace")) {
            o->debug_audio_trace = true;
        } else if (is(arg, "--audio-stats")) {
            o->audio_stats = true;
        } else if (is(arg, "--no-audio")) {
            o->no_audio = true;
        } else if (is(arg, "--log-slow-frames")) {
            // Unlike the integer settings this keeps fractions: "2.5ms" gives 2.5. Text with no
            // number gives 0.0, which is also the default.
            if (has_value) o->log_slow_frames_ms = std::strtod(value(), nullptr);
        } else if (is(arg, "--log-slow-vsync")) {
            if (has_value) o->log_slow_vsync_ms = std::strtod(value(), nullptr);
        } else if (is(arg, "--log-frame-fallbacks")) {
            o->log_frame_fallbacks = true;
        } else if (is(arg, "--log-lcd-transitions")) {
            o->log_lcd_transitions = true;
        } else if (is(arg, "--report-interpreter-hotspots")) {
            o->report_interpreter_hotspots = true;
        } else if (is(arg, "--report-performance-counters")) {
            o->report_performance_counters = true;
        } else if (is(arg, "--estimate-visibility-regions")) {
            o->estimate_visibility_regions = true;
        } else if (is(arg, "--scalar-timer")) {
            o->scalar_timer = true;
        } else if (is(arg, "--eager-audio")) {
            o->eager_audio = true;
        } else if (is(arg, "--interpreter-hotspot-limit")) {
            if (has_value) o->interpreter_hotspot_limit = to_u32(value());
        } else if (is(arg, "--smooth-lcd-transitions")) {
            // Both smoothing options write this one field, so the later one wins. With neither it
            // stays GB_SMOOTH_UNSET, which keeps "not asked" apart from an explicit off.
            o->smooth_lcd_transitions = GB_SMOOTH_ON;
        } else if (is(arg, "--no-smooth-lcd-transitions")) {
            o->smooth_lcd_transitions = GB_SMOOTH_OFF;
        } else if (is(arg, "--model")) {
            if (has_value) o->model = value();
        } else if (is(arg, "--differential")) {
            o->differential = true;
            // The step count is optional, so the next argument is looked at without consuming it,
            // and taken unless it starts with '-'. "--differential 500" sets 500 steps, while
            // "--differential --headless" keeps the default 10000 and leaves "--headless" for the
            // next round.
            if (has_value && argv[i + 1][0] != '-') {
                o->differential_steps = to_u64(value());
                // Tells an explicit "--differential 10000" from the same number left as the
                // default.
                o->differential_steps_given = true;
            }
        } else if (is(arg, "--differential-frames")) {
            // This and the other "--differential-..." options set only their own field. None of
            // them turns `differential` on.
            if (has_value) o->differential_frames = to_u64(value());
        } else if (is(arg, "--differential-state")) {
            if (has_value) o->differential_state = value();
        } else if (is(arg, "--differential-log")) {
            if (has_value) o->differential_log = to_u64(value());
        } else if (is(arg, "--differential-no-memory")) {
            o->differential_no_memory = true;
        } else if (is(arg, "--differential-log-fallbacks")) {
            o->differential_log_fallbacks = true;
        } else if (is(arg, "--differential-fail-on-fallback")) {
            o->differential_fail_on_fallback = true;
        } else if (is(arg, "--differential-inject-mismatch")) {
            if (has_value) o->differential_inject_mismatch = to_u64(value());
        } else if (is(arg, "--benchmark")) {
            o->benchmark = true;
        } else if (is(arg, "--headless")) {
            o->headless = true;
        } else if (is(arg, "--native-presentation")) {
            if (has_value) {
                const char* text = value();
                // The word must match exactly, case included. A wrong word ends the parse, whereas
                // an unknown option name is passed over.
                if (is(text, "native")) {
                    o->native_presentation = 1;
                } else if (is(text, "original")) {
                    // Written out although 0 is the default, so that a later "original" undoes an
                    // earlier "native".
                    o->native_presentation = 0;
                } else {
                    std::fprintf(stderr, "Unknown native presentation '%s' (expected native or original)\n", text);
                    return false;
                }
            }
        } else if (is(arg, "--serial-stdout")) {
            o->serial_stdout = true;
        } else if (is(arg, "--stop-on-serial-verdict")) {
            o->stop_on_serial_verdict = true;
        }
    }
    // Reached unless an input script was refused, a clock time was malformed or a presentation
    // word was unknown. On those three failures the settings made so far stay in `o`.
    return true;
}
