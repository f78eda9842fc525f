// Trace files. Lines go through buffered stdio and reach the disk when the context is destroyed or the buffer
// fills; that is the point of a trace (cheap enough to leave on for a whole run).
#include "debug/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "core/trace_hooks.h"
#include "io_registers.h"
#include "os/environment.h"
#include "os/files.h"
#include "ppu/ppu.h"

extern "C" {
// Holds null or a heap copy: dova_set_trace_file passes the old value to free, so a string literal
// must not be stored here. Null means that new contexts open no entry trace.
char* dova_trace_filename = nullptr;
char* dova_ppu_trace_filename = nullptr;
// Frame numbers in this window count from 1, since ppu_trace_active compares them with
// completed_frames + 1.
uint64_t dova_ppu_trace_start_frame = 0;
uint64_t dova_ppu_trace_end_frame = 0;
// While this is nonzero the environment is not read, so a path and window already stored in these
// variables stay as they are.
uint8_t dova_ppu_trace_config_loaded = 0;
}

namespace {

// Paths currently written by a live context. A second context asking for one of them (the interpreter context of
// a differential run) writes beside it, so two handles never truncate and overwrite the same file.
struct OpenTracePath {
    // Serves only as the key by which release_context_paths finds the entries; it is not
    // dereferenced through this list.
    const GBContext* owner;
    std::string path;
};
// One entry per trace file opened, so a context with both traces has two entries with the same
// owner.
std::vector<OpenTracePath> g_open_trace_paths;

bool trace_path_in_use(const std::string& path) {
    for (const OpenTracePath& open : g_open_trace_paths)
        if (open.path == path) return true;
    return false;
}

// Settles the name before opening, because mode "w" truncates. If "run.log" is in use the next
// request gets "run.log.interp", and a third "run.log.interp.interp". The same happens inside one
// context when both traces are given one path: the entry trace opens first and the PPU trace takes
// the suffix. A path is recorded only after a successful open; on failure *chosen keeps its old
// value and null is returned.
FILE* open_context_trace(const GBContext* ctx, const char* requested, std::string* chosen) {
    std::string path = requested;
    while (trace_path_in_use(path)) path += ".interp";
    DovaOsResult opened;
    FILE* file = dova_os_fopen(path.c_str(), "w", &opened);
    if (file) {
        g_open_trace_paths.push_back({ctx, path});
        *chosen = path;
    } else {
        std::fprintf(stderr, "[DOVA] Failed to open trace file '%s': %s\n", path.c_str(), opened.text.c_str());
    }
    return file;
}

// The index advances only when nothing was erased: erasing entry i moves the next one into its
// place, and stepping on would skip it. This matters when both paths of a context lie side by
// side.
void release_context_paths(const GBContext* ctx) {
    for (size_t i = 0; i < g_open_trace_paths.size();) {
        if (g_open_trace_paths[i].owner == ctx)
            g_open_trace_paths.erase(g_open_trace_paths.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

// The width of uint64_t's underlying type differs between platforms, while %llu needs exactly
// unsigned long long.
unsigned long long u64(uint64_t value) { return static_cast<unsigned long long>(value); }

// Passing a null pointer to %s is undefined, so a missing reason prints as "-".
const char* reason_text(const char* reason) { return reason ? reason : "-"; }

// The frame a PPU line belongs to; true when it lies inside the configured window (both 0: every frame).
bool ppu_trace_active(const GBContext* ctx, uint64_t* frame) {
    // *frame is left unset on this return, so the log functions use it only after a true result.
    // Clearing dova_ppu_trace_filename silences the PPU trace even while its file is still open.
    if (!ctx || !ctx->ppu_trace_file || !dova_ppu_trace_filename) return false;
    *frame = ctx->completed_frames + 1;
    if (dova_ppu_trace_start_frame == 0 && dova_ppu_trace_end_frame == 0) return true;
    // Both ends are included. With a window of 3 to 5, completed_frames of 2 gives frame 3, which
    // is written, and completed_frames of 5 gives frame 6, which is not.
    return *frame >= dova_ppu_trace_start_frame && *frame <= dova_ppu_trace_end_frame;
}

uint8_t io_ly(const GBContext* ctx) { return ctx->io ? ctx->io[GB_IO_LY] : 0; }
// The low two bits of STAT hold the PPU mode; the upper bits are masked off.
uint8_t io_mode(const GBContext* ctx) { return ctx->io ? static_cast<uint8_t>(ctx->io[GB_IO_STAT] & 3) : 0; }
uint8_t io_byte(const GBContext* ctx, size_t index) { return ctx->io ? ctx->io[index] : 0; }

// Resolves the bank for ctx->pc at the moment of logging, so the bank and pc printed on a line
// belong together.
unsigned trace_bank(const GBContext* ctx) { return gb_resolve_rom_bank(ctx, ctx->pc); }

}  // namespace

// Null still installs the hooks, so a PPU trace asked for through the environment works without an
// entry trace.
void dova_set_trace_file(const char* path) {
    dova_trace_install();
    std::free(dova_trace_filename);
    dova_trace_filename = path ? strdup(path) : nullptr;
}

// "12" gives 12 and 12, a single frame; "10-20" splits at the first hyphen and gives 10 and 20.
// Both results are zeroed first, so the early return for empty text leaves 0 and 0, which
// ppu_trace_active takes as every frame.
void dova_ppu_trace_parse_frames(const char* text, uint64_t* first, uint64_t* last) {
    *first = 0;
    *last = 0;
    if (!text || !*text) return;
    const char* hyphen = std::strchr(text, '-');
    if (!hyphen) {
        *first = *last = std::strtoull(text, nullptr, 10);
        return;
    }
    std::string head(text, static_cast<size_t>(hyphen - text));
    *first = std::strtoull(head.c_str(), nullptr, 10);
    *last = std::strtoull(hyphen + 1, nullptr, 10);
}

void dova_ppu_trace_load_config(void) {
    if (dova_ppu_trace_config_loaded) return;
    // Set before the variables are read, so an unset variable also counts as loaded and is not
    // looked up again.
    dova_ppu_trace_config_loaded = 1;
    // Through the OS layer: on Windows the narrow environment would garble a path outside the ANSI code page.
    std::string path, frames;
    // The setting needs its own copy because the local string ends with this function. An unset or
    // empty variable leaves the current path alone.
    if (dova_os_get_env("DOVA_PPU_TRACE", &path) && !path.empty()) dova_ppu_trace_filename = strdup(path.c_str());
    const bool have_frames = dova_os_get_env("DOVA_PPU_TRACE_FRAMES", &frames);
    // Unlike the path, the window is overwritten even when its variable is unset: the null text
    // turns it into 0 and 0.
    dova_ppu_trace_parse_frames(have_frames ? frames.c_str() : nullptr, &dova_ppu_trace_start_frame,
                                &dova_ppu_trace_end_frame);
}

namespace {

void open_context_files(GBContext* ctx) {
    if (!ctx) return;
    dova_ppu_trace_load_config();
    std::string chosen;
    if (dova_trace_filename) {
        ctx->trace_file = open_context_trace(ctx, dova_trace_filename, &chosen);
        if (ctx->trace_file) {
            // Enabled only once the file is open; log_entry needs both the flag and the file.
            ctx->trace_entries_enabled = 1;
            std::fprintf(stderr, "[DOVA] Tracing entry points to %s\n", chosen.c_str());
        }
    }
    if (dova_ppu_trace_filename) {
        ctx->ppu_trace_file = open_context_trace(ctx, dova_ppu_trace_filename, &chosen);
        dova_ppu_dot_by_dot_refresh(ctx);  // traced runs keep the PPU in step
        if (ctx->ppu_trace_file)
            std::fprintf(stderr, "[DOVA] Tracing PPU state to %s (frames %llu-%llu)\n", chosen.c_str(),
                         u64(dova_ppu_trace_start_frame), u64(dova_ppu_trace_end_frame));
    }
}

// fclose writes out what stdio still buffers. Clearing the pointers and the flag makes later log
// calls return early and a second close harmless.
void close_context_files(GBContext* ctx) {
    if (!ctx) return;
    if (ctx->trace_file) std::fclose(ctx->trace_file);
    if (ctx->ppu_trace_file) std::fclose(ctx->ppu_trace_file);
    ctx->trace_file = nullptr;
    ctx->ppu_trace_file = nullptr;
    ctx->trace_entries_enabled = 0;
    // Runs after ppu_trace_file is cleared, so the refresh sees a context that no longer traces.
    dova_ppu_dot_by_dot_refresh(ctx);
    // The paths are given up only after the handles are closed; released earlier, a path could be
    // opened and truncated by another context while this one still had data to flush.
    release_context_paths(ctx);
}

// The bank is decimal and the address four hex digits: bank 18 at 0x4a0 becomes "18:04a0".
void log_entry(GBContext* ctx, uint16_t bank, uint16_t address) {
    if (!ctx || ctx->trace_entries_enabled != 1 || !ctx->trace_file) return;
    std::fprintf(ctx->trace_file, "%d:%04x\n", static_cast<int>(bank), static_cast<unsigned>(address));
}

void log_ppu_scanline(GBContext* ctx, uint8_t ly, uint8_t mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                           uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                           uint8_t window_line, uint8_t window_triggered) {
    uint64_t frame;
    if (!ppu_trace_active(ctx, &frame)) return;
    // Without a PPU both extra modes repeat the caller's mode and the counts stay 0, so the line
    // keeps the same fields.
    unsigned visible_mode = mode, irq_mode = mode, mode3_dots = 0, hblank_dots = 0, sprites = 0;
    if (ctx->ppu) {
        visible_mode = ctx->ppu->stat_mode;
        irq_mode = ctx->ppu->stat_irq_mode;
        mode3_dots = ctx->ppu->last_transfer_cycles;
        hblank_dots = ctx->ppu->hblank_cycles;
        sprites = ctx->ppu->sprite_count;
    }
    std::fprintf(ctx->ppu_trace_file,
                 "[PPU-LINE] frame=%llu cyc=%u ly=%u mode=%u visible_mode=%u irq_mode=%u mode3_dots=%u "
                 "hblank_dots=%u sprites=%u lcdc=%02X stat=%02X scx=%u scy=%u wx=%u wy=%u bgp=%02X obp0=%02X "
                 "obp1=%02X window_line=%u window_triggered=%u\n",
                 u64(frame), ctx->frame_cycles, ly, mode, visible_mode, irq_mode, mode3_dots, hblank_dots, sprites,
                 lcdc, stat, scx, scy, wx, wy, bgp, obp0, obp1, window_line, window_triggered);
}

void log_ppu_register_write(GBContext* ctx, uint16_t address, uint8_t old_value, uint8_t new_value, uint8_t ly,
                                 uint8_t mode) {
    uint64_t frame;
    if (!ppu_trace_active(ctx, &frame)) return;
    std::fprintf(ctx->ppu_trace_file, "[PPU-WRITE] frame=%llu cyc=%u ly=%u mode=%u addr=%04X old=%02X new=%02X\n",
                 u64(frame), ctx->frame_cycles, ly, mode, address, old_value, new_value);
}

// Writes a header line and then 40 lines of four bytes each, covering the 160 bytes of OAM. The
// window is tested once, so a snapshot is written whole or not at all.
void log_oam_snapshot(GBContext* ctx, const char* reason) {
    uint64_t frame;
    if (!ppu_trace_active(ctx, &frame)) return;
    std::fprintf(ctx->ppu_trace_file, "[OAM-SNAPSHOT] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u reason=%s\n",
                 u64(frame), ctx->frame_cycles, ctx->pc, trace_bank(ctx), io_ly(ctx), io_mode(ctx),
                 reason_text(reason));
    for (int index = 0; index < 40; ++index) {
        // With no OAM the entries are still written, as zeros.
        const uint8_t* entry = ctx->oam ? ctx->oam + index * 4 : nullptr;
        std::fprintf(ctx->ppu_trace_file, "[OAM] frame=%llu idx=%02d y=%02X x=%02X tile=%02X flags=%02X\n",
                     u64(frame), index, entry ? entry[0] : 0, entry ? entry[1] : 0, entry ? entry[2] : 0,
                     entry ? entry[3] : 0);
    }
}

// ly, mode and stat are the caller's values, while the if and ie fields are read from ctx->io when
// the line is written; index 128 is the byte just past the 128 I/O registers.
void log_stat_irq_check(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                             uint8_t state, uint8_t enable, uint8_t active, uint8_t previous_line, uint8_t line) {
    uint64_t frame;
    if (!ppu_trace_active(ctx, &frame)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[STAT-CHECK] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X if=%02X ie=%02X reason=%s "
                 "state=%X enable=%X active=%X prev=%u line=%u\n",
                 u64(frame), ctx->frame_cycles, ctx->pc, trace_bank(ctx), ly, mode, stat, io_byte(ctx, 0x0F),
                 io_byte(ctx, 128), reason_text(reason), state, enable, active, previous_line, line);
}

void log_stat_irq_request(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                               uint8_t active, uint8_t if_before, uint8_t if_after) {
    uint64_t frame;
    if (!ppu_trace_active(ctx, &frame)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[STAT-REQ] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X reason=%s active=%X "
                 "if_before=%02X if_after=%02X\n",
                 u64(frame), ctx->frame_cycles, ctx->pc, trace_bank(ctx), ly, mode, stat, reason_text(reason),
                 active, if_before, if_after);
}

// Uses the pc passed in, not ctx->pc, for both the address and the bank, so the two agree even
// when ctx->pc holds another value.
void log_interrupt_service(GBContext* ctx, const char* name, uint16_t vector, uint8_t if_before, uint8_t ie,
                                uint8_t bit, uint16_t pc, uint16_t sp) {
    uint64_t frame;
    if (!ppu_trace_active(ctx, &frame)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[IRQ-SVC] frame=%llu cyc=%u pc=%04X bank=%u sp=%04X vec=%04X name=%s bit=%02X if_before=%02X "
                 "ie=%02X\n",
                 u64(frame), ctx->frame_cycles, pc, gb_resolve_rom_bank(ctx, pc), sp, vector, reason_text(name), bit,
                 if_before, ie);
}

// Refused writes are logged too, with accepted=0 and the reason, so the trace also shows stores
// that had no effect.
void log_memory_write(GBContext* ctx, const char* tag, uint16_t address, uint8_t value, bool accepted,
                      const char* reason) {
    uint64_t frame;
    if (!ppu_trace_active(ctx, &frame)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[%s] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u addr=%04X val=%02X accepted=%u reason=%s\n",
                 tag, u64(frame), ctx->frame_cycles, ctx->pc, trace_bank(ctx), io_ly(ctx), io_mode(ctx), address,
                 value, accepted ? 1u : 0u, reason_text(reason));
}

void log_vram_write(GBContext* ctx, uint16_t address, uint8_t value, bool accepted, const char* reason) {
    log_memory_write(ctx, "VRAM-WRITE", address, value, accepted, reason);
}

void log_oam_write(GBContext* ctx, uint16_t address, uint8_t value, bool accepted, const char* reason) {
    log_memory_write(ctx, "OAM-WRITE", address, value, accepted, reason);
}

// The value is the high byte of the source address: C1 prints as src=C100.
void log_dma_start(GBContext* ctx, uint8_t value) {
    uint64_t frame;
    if (!ppu_trace_active(ctx, &frame)) return;
    std::fprintf(ctx->ppu_trace_file, "[DMA-START] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u src=%02X00\n",
                 u64(frame), ctx->frame_cycles, ctx->pc, trace_bank(ctx), io_ly(ctx), io_mode(ctx), value);
}

// The entries are matched to the table's fields by position. log_vram_write and log_oam_write have
// the same signature, so swapping them would compile and put the wrong tag on each line.
constexpr DovaTraceHooks kTraceFiles = {
    open_context_files, close_context_files, log_entry,         log_ppu_scanline,
    log_ppu_register_write, log_oam_snapshot, log_stat_irq_check, log_stat_irq_request,
    log_interrupt_service,  log_vram_write,   log_oam_write,      log_dma_start,
};

}  // namespace

void dova_trace_install(void) { dova_trace_hooks = kTraceFiles; }
