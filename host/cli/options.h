// The host program's command line: one setting per option, read left to right by exact name. A value option that
// is the last argument is ignored; unknown arguments are ignored; a repeated option overwrites the setting.
#pragma once

#include <cstdint>

// Options marked immediate call these while parsing, in command-line order; tests pass recorders.
struct GBHostOptionReceivers {
    void (*set_trace_file)(const char* path);
    bool (*set_input_script)(const char* text);
    void (*set_input_record_file)(const char* path);
    void (*set_dump_frames)(const char* list);
    void (*set_dump_present_frames)(const char* list);
    void (*set_screenshot_prefix)(const char* prefix);
};

// The receivers of the program itself (trace file and automation).
GBHostOptionReceivers gb_host_default_option_receivers();

enum GBSmoothTransitionsChoice : int8_t { GB_SMOOTH_UNSET = -1, GB_SMOOTH_OFF = 0, GB_SMOOTH_ON = 1 };

// Paths and texts point into the argument vector.
struct GBHostOptions {
    bool trace = false;
    uint64_t limit = 0;
    uint64_t limit_frames = 0;
    // For the checking tools: the frame loops end once the machine has run this many machine cycles (4 clock cycles
    // each at normal speed, 17,556 a frame), frames completed or not; 0: no bound.
    uint64_t limit_machine_cycles = 0;
    bool stop_on_test_breakpoint = false;
    const char* dump_state = nullptr;
    const char* save_state_file = nullptr;
    const char* load_state_file = nullptr;
    const char* data_mod = nullptr;
    const char* input_script = nullptr;  // text of the last "--input"
    const char* save_dir = nullptr;
    const char* rom = nullptr;
    bool rtc_override = false;
    uint64_t rtc_unix_time = 0;
    bool ignore_rtc_persistence = false;
    bool debug_performance = false;
    bool debug_audio = false;
    uint32_t debug_audio_seconds = 10;
    bool debug_audio_trace = false;
    bool audio_stats = false;
    bool no_audio = false;
    double log_slow_frames_ms = 0.0;
    double log_slow_vsync_ms = 0.0;
    bool log_frame_fallbacks = false;
    bool log_lcd_transitions = false;
    bool report_interpreter_hotspots = false;
    bool report_performance_counters = false;
    bool estimate_visibility_regions = false;
    bool scalar_timer = false;
    bool eager_audio = false;
    uint32_t interpreter_hotspot_limit = 8;
    GBSmoothTransitionsChoice smooth_lcd_transitions = GB_SMOOTH_UNSET;
    const char* model = "auto";
    bool differential = false;
    uint64_t differential_steps = 10000;
    bool differential_steps_given = false;
    uint64_t differential_frames = 0;
    const char* differential_state = nullptr;
    uint64_t differential_log = 1000;
    bool differential_no_memory = false;
    bool differential_log_fallbacks = false;
    bool differential_fail_on_fallback = false;
    uint64_t differential_inject_mismatch = 0;
    bool benchmark = false;
    bool headless = false;
    uint8_t native_presentation = 0;  // 1 "native", 0 "original"
    bool serial_stdout = false;
    bool stop_on_serial_verdict = false;
};

// Parses argv[1..]. False after an option error (its message already printed to standard error): the program ends
// with status 1, and options after the faulty one are not read.
bool gb_host_parse_options(int argc, char** argv, const GBHostOptionReceivers& receivers, GBHostOptions* options);

// "--rtc-unix-time": digits only, within 64 bits.
bool gb_host_parse_unix_time(const char* text, uint64_t* out);

// The log path of the last "--log-file" that has a value, or null.
const char* gb_host_find_log_file(int argc, char** argv);
