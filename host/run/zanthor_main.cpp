// The host program: start-up, the three run modes (normal frame loop, benchmark loop, differential run) and the
// shut-down. Every start-up failure prints one line and ends the program with status 1.
#include "zanthor_main.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_timer.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/audio_stats.h"
#include "automation/automation.h"
#include "cli/options.h"
#include "core/data_mod.h"
#include "core/gb_core.h"
#include "debug/perf_counters.h"
#include "debug/state_dump.h"
#include "debug/trace.h"
#include "difftest/difftest.h"
#include "io_registers.h"
#include "persist/persist_files.h"
#include "host_platform.h"
#include "platform_sdl/platform_sdl.h"
#include "report/host_report.h"
#include "run/startup.h"
#include "state/persistence.h"
#include "os/quit_requests.h"
#include "os/regular_file.h"
#include "state/savestate.h"

namespace {

constexpr uint32_t kFrameCycles = 70224;
constexpr uint32_t kWholeFrame = 0xFFFFFFFFu;
constexpr uint64_t kLargestCartridge = 8u << 20;
const char* g_save_id = nullptr;  // null: the cartridge title names the saves
bool g_windowed_run = false;       // a run with a window: start-up failures are also shown there

// One start-up failure line to standard error; in a run with a window also where a user without a console sees
// it.
[[gnu::format(printf, 1, 2)]] void startup_failure(const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::fputs(line, stderr);
    if (g_windowed_run) gb_host_show_failure(line);
}

unsigned long long u64(uint64_t value) { return static_cast<unsigned long long>(value); }

double counter_ms() {
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    if (frequency == 0) return 0.0;
    return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(frequency) * 1000.0;
}

struct HostRun {
    GBHostOptions options;
    uint8_t* rom = nullptr;
    size_t rom_size = 0;
    char* picked_rom_path = nullptr;

    ~HostRun() {
        std::free(rom);
        std::free(picked_rom_path);
    }
};

bool serial_verdict_stop(const GBHostOptions& options) {
    return options.stop_on_serial_verdict && dova_serial_verdict_seen;
}

void print_frame_line(const GBContext* ctx, uint64_t frame_number, double emulation_ms, const double times[4]) {
    const GBLcdTransitionStats& lcd = ctx->lcd_transition_stats;
    std::fprintf(stderr,
                 "[FRAME] #%llu emu=%.3fms render=%.3fms upload=%.3fms compose=%.3fms present=%.3fms cycles=%u "
                 "fallbacks=%u interp_instr=%llu interp_cycles=%llu first=%03X:%04X last=%03X:%04X "
                 "total_fallbacks=%llu lcd_off_cycles=%u lcd_transitions=%u lcd_spans=%u last_lcd_off_span=%u\n",
                 u64(frame_number), emulation_ms, times[0], times[1], times[2], times[3], ctx->frame_cycles,
                 ctx->frame_fallbacks, u64(ctx->frame_interpreter_instructions), u64(ctx->frame_interpreter_cycles),
                 ctx->frame_first_fallback_bank, ctx->frame_first_fallback_address, ctx->frame_last_fallback_bank,
                 ctx->frame_last_fallback_address, u64(ctx->dispatch_fallbacks), lcd.frame_lcd_off_cycles,
                 lcd.frame_lcd_transitions, lcd.frame_lcd_spans, lcd.last_lcd_off_span);
}

// The machine-cycle bound of the checking tools, in the clock cycles the machine counts (`total_cycles`).
struct CycleBound {
    uint64_t end = 0;  // 0: none
    CycleBound(const GBContext* ctx, const GBHostOptions& options)
        : end(options.limit_machine_cycles ? ctx->total_cycles + 4 * options.limit_machine_cycles : 0) {}
    // A run budget that ends at the bound at the latest (all ones would be none at all).
    uint32_t budget(const GBContext* ctx, uint32_t cycles) const {
        if (end == 0) return cycles;
        const uint64_t left = end - ctx->total_cycles;  // not 0: the loops stop once the bound is reached
        const uint64_t most = cycles < kWholeFrame ? cycles : kWholeFrame - 1u;
        return static_cast<uint32_t>(left < most ? left : most);
    }
    // Reached: says where the run stopped.
    bool reached(const GBContext* ctx, const GBHostOptions& options, uint64_t frames) const {
        if (end == 0 || ctx->total_cycles < end) return false;
        std::fprintf(stderr, "[LIMIT] Reached machine-cycle limit %llu with %llu frames completed, at %03X:%04X\n",
                     u64(options.limit_machine_cycles), u64(frames), gb_resolve_rom_bank(ctx, ctx->pc), ctx->pc);
        return true;
    }
};

// Frames until quit, the frame limit, the machine-cycle limit or the serial verdict.
void run_normal_loop(GBContext* ctx, const GBHostOptions& options) {
    const CycleBound bound(ctx, options);
    uint64_t frame_number = 0;
    for (;;) {
        double upload_sum = 0, compose_sum = 0, present_sum = 0, render_sum = 0;
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        double emulation_ms = 0.0;
        uint32_t presented_cycles = 0;
        while (!ctx->frame_done) {
            const bool smooth = gb_platform_get_smooth_lcd_transitions();
            const uint32_t budget = smooth ? kFrameCycles : kWholeFrame;
            const uint32_t cycles_before = ctx->frame_cycles;
            const double before_ms = counter_ms();
            gb_run_cycles(ctx, bound.budget(ctx, budget));
            emulation_ms += counter_ms() - before_ms;
            if (bound.reached(ctx, options, frame_number)) return;
            if (serial_verdict_stop(options)) return;
            if (!gb_platform_poll_events(ctx)) return;
            const uint32_t slice_cycles = ctx->frame_cycles - cycles_before;
            if (smooth && !ctx->frame_done && slice_cycles >= kFrameCycles) {
                if (ctx->lcd_off || !(ctx->io[GB_IO_LCDC] & 0x80)) {
                    gb_platform_render_lcd_off_frame();
                } else if (const uint32_t* fb = gb_peek_framebuffer(ctx)) {
                    gb_platform_present_framebuffer(fb);
                }
                GBPlatformTimingInfo timing{};
                gb_platform_get_timing_info(&timing);
                upload_sum += timing.upload_ms;
                compose_sum += timing.compose_ms;
                present_sum += timing.present_ms;
                render_sum += timing.render_ms;
                gb_platform_vsync(slice_cycles);
                presented_cycles += slice_cycles;
            }
        }
        const uint32_t remaining = ctx->frame_cycles > presented_cycles ? ctx->frame_cycles - presented_cycles : 0;
        if (const uint32_t* fb = gb_peek_framebuffer(ctx)) gb_platform_render_frame(fb);
        ++frame_number;
        GBPlatformTimingInfo timing{};
        gb_platform_get_timing_info(&timing);
        const double times[4] = {render_sum + timing.render_ms, upload_sum + timing.upload_ms,
                                 compose_sum + timing.compose_ms, present_sum + timing.present_ms};
        const bool slow = options.log_slow_frames_ms > 0.0 && emulation_ms + times[0] >= options.log_slow_frames_ms;
        if (slow || (options.log_frame_fallbacks && ctx->frame_fallbacks != 0))
            print_frame_line(ctx, frame_number, emulation_ms, times);
        double vsync_wait = 0.0;
        if (ctx->frame_cycles > presented_cycles) {
            gb_platform_vsync(remaining);
            GBPlatformTimingInfo after{};
            gb_platform_get_timing_info(&after);
            vsync_wait = after.vsync_ms;
        }
        if (options.log_slow_vsync_ms > 0.0 && vsync_wait >= options.log_slow_vsync_ms)
            std::fprintf(stderr, "[VSYNC] #%llu wait=%.3fms cycles=%u\n", u64(frame_number), vsync_wait, remaining);
        if (options.limit_frames != 0 && frame_number >= options.limit_frames) {
            std::fprintf(stderr, "[LIMIT] Reached frame limit %llu\n", u64(options.limit_frames));
            return;
        }
    }
}

// Frames back to back: no events, presentation or pacing. The quit request (a signal) is looked at after every
// slice of one frame's cycles, as the normal loop polls its events: while the guest keeps the LCD off no frame
// ends, and the run must still stop at once and save what it holds.
void run_benchmark_loop(GBContext* ctx, const GBHostOptions& options) {
    const CycleBound bound(ctx, options);
    uint64_t frames = 0;
    bool at_limit = false;
    while (!serial_verdict_stop(options) && !gb_platform_quit_requested()) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        bool bounded = false;
        while (!ctx->frame_done && !gb_platform_quit_requested()) {
            gb_run_cycles(ctx, bound.budget(ctx, kFrameCycles));
            if ((bounded = bound.reached(ctx, options, frames))) break;
        }
        if (bounded || !ctx->frame_done) break;  // the bound, or quit inside the frame
        ++frames;
        if (options.limit_frames != 0 && frames >= options.limit_frames) {
            at_limit = true;
            break;
        }
    }
    if (at_limit) std::fprintf(stderr, "[LIMIT] Reached frame limit %llu\n", u64(options.limit_frames));
}

bool write_state_json(GBContext* ctx, const char* path) {
    DovaOsResult written;
    if (gb_context_write_state_json(ctx, path, &written)) return true;
    std::fprintf(stderr, "Failed to write state snapshot: %s: %s\n", path, written.text.c_str());
    return false;
}

bool write_save_state(GBContext* ctx, const char* path) {
    if (gb_context_save_state_file(ctx, path)) return true;
    std::fprintf(stderr, "Failed to write savestate: %s\n", path);
    return false;
}

void finish_interpreter_summary(const GBHostOptions& options) {
    if (options.report_interpreter_hotspots) dova_flush_interpreter_summary();
    dova_disarm_interpreter_summary();
}

// The player's data at exit: battery RAM and the clock saved, or kept beside the stored files where those were
// refused at start (nothing overwrites them then). What failed, and where data was kept instead, is in *report,
// for a user who may have no console. False when a file is not in its place, kept aside or kept nowhere.
bool save_player_data(GBContext* ctx, std::string* report) {
    gb_persistence_take_report();  // only this save's own lines
    gb_context_save_persistence(ctx);
    gb_platform_keep_rejected_session(ctx);
    *report = gb_persistence_take_report();
    return gb_persistence_all_in_place();
}

// The files the run was asked to write at its end, after the player's data (a dump can fail, or wait on a slow
// disk). Each is written whatever became of the others; the status says whether all were. A run with a window
// shows what the save said last, once every file is written: a box waits for its user, and once the system has
// said it ends the process (a closed console) nobody could read it in time, so none is shown then.
bool write_final_files(GBContext* ctx, const GBHostOptions& options) {
    std::string report;
    bool all = save_player_data(ctx, &report);
    if (options.dump_state && !write_state_json(ctx, options.dump_state)) all = false;
    if (options.save_state_file && !write_save_state(ctx, options.save_state_file)) all = false;
    if (g_windowed_run && !report.empty() && dova_os_time_left_ms() == UINT64_MAX)
        gb_host_show_failure(("Saving at exit:\n\n" + report).c_str());
    return all;
}

// The start of every run mode's shut-down, before anything else of it, gb_platform_shutdown included (closing the
// window and the sound device can take a while; the benchmark mode writes its files first): from here to the end
// of the process the run is ending, and a request to end the program (a closed terminal's second SIGHUP, an
// impatient SIGTERM, a console closed meanwhile) is only noted while every file is written. Nothing is handed
// back to the system, now or later: a Windows console's close waits inside the system's dispatch of the console
// handlers, which holds the lock that changing those handlers takes, so a shut-down that changed them would wait
// for ever on that close.
void begin_shut_down() { dova_os_begin_ending(); }

int shut_down_normal(GBContext* ctx, const GBHostOptions& options) {
    begin_shut_down();
    const GBExitAction action = gb_platform_get_exit_action();
    gb_platform_shutdown();
    finish_interpreter_summary(options);
    if (options.report_performance_counters) dova_report_performance_counters(ctx);
    int status = action == GB_EXIT_ACTION_RETURN_TO_LAUNCHER ? 64 : 0;
    if (!write_final_files(ctx, options)) status = 1;
    if (gb_automation_dump_failed()) status = 1;  // each failed image has said why
    gb_context_destroy(ctx);
    return status;
}

int shut_down_benchmark(GBContext* ctx, const GBHostOptions& options) {
    begin_shut_down();
    const int status = write_final_files(ctx, options) ? 0 : 1;
    if (options.report_performance_counters) dova_report_performance_counters(ctx);
    gb_platform_shutdown();
    finish_interpreter_summary(options);
    gb_context_destroy(ctx);
    return status;
}

// Said once per run: another image than the translated one runs, but all of it in the interpreter.
void report_untranslated_image(const GBContext* ctx) {
    if (gb_context_image_untranslated(ctx))
        std::fprintf(stderr, "[DOVA] The ROM image is not the one this program was translated from: it runs "
                             "wholly interpreted\n");
}

// The program's own save name belongs to the image it was translated from, which the loaded context knows. Any
// other cartridge is named after its title, as the interpreter-only program names it: under the program's name it
// would overwrite the game's saves.
const char* save_id_for(const GBContext* ctx) {
    if (!g_save_id || gb_context_image_untranslated(ctx)) return nullptr;
    return g_save_id;
}

// Sets the loaded context's save name (none: its title), which the front end's persistence takes as its own.
void name_saves(GBContext* ctx) {
    const char* id = save_id_for(ctx);
    gb_persistence_set_own_save_name(id);
    if (id) gb_context_set_save_id(ctx, id);
}

// "%03X:%04X" of a ROM offset: bank 0 at 0000-3FFF, every other bank at 4000-7FFF.
std::string rom_location(uint64_t offset) {
    const uint64_t bank = offset / 0x4000;
    const uint64_t address = bank == 0 ? offset : 0x4000 | (offset % 0x4000);
    char text[32];
    std::snprintf(text, sizeof text, "%03llX:%04llX", u64(bank), u64(address));
    return text;
}

// The loaded mod, and the bytes of it that translated code does not see: the translation holds them as the
// instructions the image had, which the interpreter-only program runs as the mod gives them.
void report_data_mod(const GBContext* ctx) {
    std::fprintf(stderr, "[DATA-MOD] Active entries=%zu\n", dova_data_mod_entry_count(ctx));
    const std::vector<GBDataModRange> code = dova_data_mod_translated_code(ctx);
    if (code.empty()) return;
    constexpr size_t kNamed = 4;
    uint64_t bytes = 0;
    std::string where;
    for (size_t i = 0; i < code.size(); ++i) {
        bytes += code[i].length;
        if (i >= kNamed) continue;
        where += (i ? ", " : "") + rom_location(code[i].rom_offset);
        if (code[i].length > 1) where += "-" + rom_location(code[i].rom_offset + code[i].length - 1).substr(4);
    }
    if (code.size() > kNamed) where += " and " + std::to_string(code.size() - kNamed) + " more runs";
    std::fprintf(stderr,
                 "[DATA-MOD] %llu replaced byte%s translated code, at %s: this program runs the instructions the "
                 "ROM has there; zanthor-interp runs them as modded\n",
                 u64(bytes), bytes == 1 ? " is" : "s are", where.c_str());
}

// The status's name, and for a file that could not be read, which and why ("I/O error ('x.mod': No such file or
// directory)").
std::string mod_failure(GBDataModStatus status, const std::string& io_failure) {
    std::string text = dova_data_mod_status_string(status);
    if (status == GB_DATA_MOD_IO_ERROR && !io_failure.empty()) text += " (" + io_failure + ")";
    return text;
}

// A run that failed at start never ran: the battery RAM and clock it loaded are written back nowhere.
void fail_started(GBContext* ctx) {
    gb_platform_shutdown();
    ctx->persistence_saved = 1;
    gb_context_destroy(ctx);
}

int run_normal_or_benchmark(HostRun& run, const GBConfig& config) {
    const GBHostOptions& o = run.options;
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) {
        startup_failure("Failed to create context\n");
        return 1;
    }
    dova_dispatch_fallback_tracking_enabled = (o.log_frame_fallbacks || o.report_interpreter_hotspots) ? 1 : 0;
    dova_log_lcd_transitions = o.log_lcd_transitions ? 1 : 0;
    if (o.debug_audio) gb_audio_set_debug(true);
    gb_audio_set_debug_capture_seconds(o.debug_audio_seconds);
    if (o.debug_audio_trace) gb_audio_set_debug_trace(true);
    audio_stats_set_log_to_console(o.audio_stats);
    if (o.headless || o.benchmark) gb_platform_set_benchmark_mode(true);
    if (!gb_platform_init(5)) {
        startup_failure("Failed to initialize platform\n");
        gb_context_destroy(ctx);
        return 1;
    }
    if (!o.save_dir || !o.save_dir[0]) {
        // Said once, so a user can find (and back up) the saves that no option placed.
        const std::string folder = gb_platform_save_folder();
        if (folder.empty())
            std::fprintf(stderr,
                         "[DOVA] No per-user data folder (%s): battery RAM, clock data and save states are not kept; "
                         "use --save-dir\n",
                         SDL_GetError());
        else if (gb_platform_file_name_room(folder) == 0)
            std::fprintf(stderr,
                         "[DOVA] Battery RAM, clock data and save states would go to %s, but its path of %zu bytes "
                         "leaves no room for a file name: nothing is kept; use --save-dir for a shorter folder\n",
                         folder.c_str(), folder.size());
        else if (!gb_platform_save_folder_fits(folder)) {
            const size_t room = gb_platform_file_name_room(folder);
            std::fprintf(stderr,
                         "[DOVA] Battery RAM, clock data and save states go to %s, but its path of %zu bytes leaves "
                         "room for file names of at most %zu byte%s: a save file with a longer name is not kept, and "
                         "is named when it would be; use --save-dir for a shorter folder\n",
                         folder.c_str(), folder.size(), room, room == 1 ? "" : "s");
        } else {
            std::printf("[DOVA] Battery RAM, clock data and save states go to %s\n", folder.c_str());
        }
    }
    if (o.smooth_lcd_transitions != GB_SMOOTH_UNSET)
        gb_platform_set_smooth_lcd_transitions(o.smooth_lcd_transitions == GB_SMOOTH_ON);
    if (!zanthor_init(ctx, run.rom, run.rom_size)) {
        startup_failure("Failed to load ROM into the machine\n");
        fail_started(ctx);
        return 1;
    }
    // The loaded image names its saves; then the front end's callbacks load battery RAM and the clock under that
    // name (the image is judged once, when it is loaded).
    name_saves(ctx);
    gb_platform_register_context(ctx);
    if (o.serial_stdout) ctx->callbacks.serial_byte = dova_serial_stdout;
    report_untranslated_image(ctx);
    if (o.data_mod) {
        std::string why;
        const GBDataModStatus status = dova_data_mod_load_file(ctx, o.data_mod, &why);
        if (status != GB_DATA_MOD_OK) {
            startup_failure("Data-mod activation failed: %s\n", mod_failure(status, why).c_str());
            fail_started(ctx);
            return 1;
        }
        report_data_mod(ctx);
    }
    if (o.load_state_file) {
        if (!gb_context_load_state_file(ctx, o.load_state_file)) {
            startup_failure("Failed to load execution state\n");
            fail_started(ctx);
            return 1;
        }
        std::fprintf(stderr, "[DOVA] Loaded execution state\n");
        // The script's buttons held at the loaded moment are down for the first frame, as they were in the run
        // that saved it (the benchmark loop plays no script).
        if (!o.benchmark) gb_automation_note_state_loaded(ctx);
    }
    if (o.report_interpreter_hotspots) dova_arm_interpreter_summary(ctx, o.interpreter_hotspot_limit);
    if (o.benchmark) {
        run_benchmark_loop(ctx, o);
        return shut_down_benchmark(ctx, o);
    }
    run_normal_loop(ctx, o);
    return shut_down_normal(ctx, o);
}

int run_differential(HostRun& run, const GBConfig& config) {
    const GBHostOptions& o = run.options;
    GBContext* generated = gb_context_create(&config);
    GBContext* interpreted = gb_context_create(&config);
    auto destroy_both = [&]() {
        gb_context_destroy(generated);
        gb_context_destroy(interpreted);
    };
    if (!generated || !interpreted) {
        std::fprintf(stderr, "Failed to create differential contexts\n");
        destroy_both();
        return 1;
    }
    if (o.serial_stdout) generated->callbacks.serial_byte = dova_serial_stdout;
    if (!zanthor_init(generated, run.rom, run.rom_size) || !zanthor_init(interpreted, run.rom, run.rom_size)) {
        std::fprintf(stderr, "Failed to load ROM into the machine\n");
        destroy_both();
        return 1;
    }
    // Neither context saves; the name is the one a save state of theirs carries.
    name_saves(generated);
    if (const char* id = save_id_for(generated)) gb_context_set_save_id(interpreted, id);
    report_untranslated_image(generated);
    if (o.data_mod) {
        std::string first_why, second_why;
        const GBDataModStatus first = dova_data_mod_load_file(generated, o.data_mod, &first_why);
        const GBDataModStatus second = dova_data_mod_load_file(interpreted, o.data_mod, &second_why);
        if (first != GB_DATA_MOD_OK || second != GB_DATA_MOD_OK) {
            std::fprintf(stderr, "Data-mod activation failed: generated=%s interpreted=%s\n",
                         mod_failure(first, first_why).c_str(), mod_failure(second, second_why).c_str());
            destroy_both();
            return 1;
        }
        report_data_mod(generated);
    }
    if (o.differential_state) {
        if (!gb_context_load_state_file(generated, o.differential_state) ||
            !gb_context_load_state_file(interpreted, o.differential_state)) {
            std::fprintf(stderr, "Failed to load differential state: %s\n", o.differential_state);
            destroy_both();
            return 1;
        }
        std::fprintf(stderr, "[DIFF] Loaded comparison state: %s\n", o.differential_state);
    }
    dova_dispatch_fallback_tracking_enabled =
        (o.differential_log_fallbacks || o.differential_fail_on_fallback) ? 1 : 0;

    GBDiffOptions diff{};
    diff.max_steps = (o.differential_steps_given || o.differential_frames == 0) ? o.differential_steps : 0;
    diff.max_frames = o.differential_frames;
    diff.progress_interval = o.differential_log;
    diff.compare_memory = o.differential_no_memory ? 0 : 1;
    diff.log_fallbacks = o.differential_log_fallbacks ? 1 : 0;
    diff.fail_on_fallback = o.differential_fail_on_fallback ? 1 : 0;
    diff.inject_mismatch_step = o.differential_inject_mismatch;
    diff.input_script = o.input_script;
    diff.from_state = o.differential_state ? 1 : 0;
    GBDiffResult result{};
    // The lock-step run itself belongs to the differential tester.
    bool matched = gb_run_differential(generated, interpreted, &diff, &result);
    if (o.report_performance_counters) dova_report_performance_counters(generated);
    if (o.dump_state && !write_state_json(generated, o.dump_state)) matched = false;
    destroy_both();
    return matched ? 0 : 1;
}

}  // namespace

uint8_t* gb_host_read_rom(const char* path, size_t* size) {
    // Only a regular file: a FIFO would block the open and a device never ends. Its size bounds the read.
    const DovaReadableFile opened = dova_open_regular_file(path);
    FILE* file = opened.file;
    if (!file) {
        startup_failure("Failed to open ROM file: %s: %s\n", path, opened.result.text.c_str());
        return nullptr;
    }
    const uint64_t length = opened.size;
    // The bank controllers address at most 8 MiB; a larger file is no cartridge, and reading it whole could
    // take minutes and gigabytes.
    if (length > kLargestCartridge) {
        std::fclose(file);
        startup_failure("ROM file is larger than %llu bytes, the largest cartridge: %s\n", u64(kLargestCartridge),
                        path);
        return nullptr;
    }
    if (length == 0) {
        std::fclose(file);
        startup_failure("ROM file is empty: %s\n", path);
        return nullptr;
    }
    uint8_t* buffer = length <= SIZE_MAX
                          ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)))
                          : nullptr;
    if (!buffer) {
        std::fclose(file);
        startup_failure("Failed to allocate memory for ROM\n");
        return nullptr;
    }
    const size_t wanted = static_cast<size_t>(length);
    errno = 0;
    const size_t got = std::fread(buffer, 1, wanted, file);
    const int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    if (got < wanted) {
        std::free(buffer);
        startup_failure("Failed to read ROM file: %s\n", error ? std::strerror(error) : "shorter than its size");
        return nullptr;
    }
    *size = wanted;
    return buffer;
}

bool gb_host_build_config(const GBHostOptions& o, const uint8_t* rom, size_t size, GBConfig* config) {
    *config = *zanthor_default_config();
    // Header byte 0143: 80h supports CGB, C0h requires it.
    if (rom && size >= 0x144) {
        config->cgb_supported = (rom[0x143] == 0x80 || rom[0x143] == 0xC0) ? 1 : 0;
        config->cgb_only = rom[0x143] == 0xC0 ? 1 : 0;
    }
    if (o.no_audio || o.benchmark) config->audio_enabled = 0;
    if (o.rtc_override) {
        config->rtc_override_enabled = 1;
        config->rtc_override_time = o.rtc_unix_time;
    }
    if (o.ignore_rtc_persistence) config->ignore_rtc_persistence = 1;
    config->native_presentation = o.native_presentation;
    if (std::strcmp(o.model, "auto") == 0) {
        config->model = config->cgb_supported ? GB_MODEL_CGB : GB_MODEL_DMG;
        config->cgb_compatibility_mode = 0;
    } else if (std::strcmp(o.model, "dmg") == 0) {
        if (config->cgb_only) {
            startup_failure("CGB-only ROMs cannot run with --model dmg\n");
            return false;
        }
        config->model = GB_MODEL_DMG;
        config->cgb_compatibility_mode = 0;
    } else if (std::strcmp(o.model, "cgb") == 0) {
        config->model = GB_MODEL_CGB;
        config->cgb_compatibility_mode = config->cgb_supported ? 0 : 1;
    } else {
        startup_failure("Unknown model '%s' (expected auto, dmg, or cgb)\n", o.model);
        return false;
    }
    return true;
}

void zanthor_set_save_id(const char* save_id) { g_save_id = save_id && save_id[0] ? save_id : nullptr; }

bool zanthor_init(GBContext* ctx, const uint8_t* rom, size_t size) {
    const bool loaded = gb_context_load_rom(ctx, rom, size);
    gb_context_reset(ctx, true);
    return loaded;
}

int zanthor_main(int argc, char** argv) {
    // Lines go out as they are written also to a pipe or a file, as on a terminal: a log shows where saves go
    // and what was loaded while the program runs, not only once it ends.
    gb_host_prepare_standard_streams();
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    const char* log_path = gb_host_find_log_file(argc, argv);
    if (log_path && *log_path && !gb_host_redirect_output(log_path)) return 1;

    gb_automation_install_platform_hooks();
    HostRun run;
    GBHostOptions& o = run.options;
    if (argc > 1 && !gb_host_parse_options(argc, argv, gb_host_default_option_receivers(), &o)) return 1;
    dova_trace_install();  // the trace settings of the options and the environment
    dova_trace_enabled = o.trace ? 1 : 0;
    dova_test_breakpoint_enabled = o.stop_on_test_breakpoint ? 1 : 0;
    dova_instruction_limit = o.limit;

    dova_visibility_estimator_enabled = o.estimate_visibility_regions ? 1 : 0;
    g_windowed_run = !o.headless && !o.benchmark && !o.differential;
    std::string too_long;
    if (o.save_dir && !gb_platform_set_persistence_dir(o.save_dir, &too_long)) {
        if (too_long.empty())
            startup_failure("Invalid save directory: %s\n", o.save_dir);
        else
            startup_failure("Invalid save directory: %s (%s)\n", o.save_dir, too_long.c_str());
        return 1;
    }
    const char* rom_path = o.rom;
    if (!rom_path) {
        std::string failure;
        run.picked_rom_path = gb_host_pick_rom_file(&failure);
        rom_path = run.picked_rom_path;
        if (!rom_path && !failure.empty()) std::fprintf(stderr, "[HOST] ROM file dialog failed: %s\n", failure.c_str());
    }
    if (!rom_path) {
        std::fprintf(stderr, "No ROM file selected. Exiting.\n");
        return 1;
    }
    run.rom = gb_host_read_rom(rom_path, &run.rom_size);
    if (!run.rom) return 1;

    dova_force_scalar_timer = o.scalar_timer ? 1 : 0;
    dova_force_eager_audio = o.eager_audio ? 1 : 0;
    if (o.debug_performance) {
        if (!(o.log_slow_frames_ms > 0.0)) o.log_slow_frames_ms = 1.0;
        if (!(o.log_slow_vsync_ms > 0.0)) o.log_slow_vsync_ms = 0.1;
        std::fprintf(stderr,
                     "[PERF] Enabled performance debug logging (frame>=%.3fms, vsync>=%.3fms, fallbacks, LCD "
                     "transitions, audio stats)\n",
                     o.log_slow_frames_ms, o.log_slow_vsync_ms);
        o.log_frame_fallbacks = true;
        o.log_lcd_transitions = true;
        o.report_interpreter_hotspots = true;
        o.audio_stats = true;
    }
    GBConfig config;
    if (o.rtc_override) std::printf("[DOVA] RTC Unix time override: %llu\n", u64(o.rtc_unix_time));
    dova_rgb_framebuffer_enabled = o.benchmark ? 0 : 1;
    dova_benchmark_fast_tick_enabled = o.benchmark ? 1 : 0;
    if (!gb_host_build_config(o, run.rom, run.rom_size, &config)) return 1;
    if (o.differential && o.load_state_file) {
        std::fprintf(stderr,
                     "--load-state-file is for normal execution; use --differential-state in differential mode\n");
        return 1;
    }
    if (o.differential) return run_differential(run, config);
    return run_normal_or_benchmark(run, config);
}
