// Differential tester: the generated context runs through gb_dispatch, the interpreter context through the
// interpreter, one instruction each per step; the first difference ends the run with both states printed.
#include "difftest/difftest.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "apu/apu.h"
#include "core/gb_core.h"
#include "input/script_text.h"
#include "io_registers.h"
#include "ppu/ppu.h"

namespace {

constexpr uint64_t kDefaultStepLimit = 10000;
constexpr uint64_t kDefaultProgressInterval = 1000;
// A frame-limited run whose machines complete no frame for this many system cycles (300 frames' time, about
// five emulated seconds) has stalled, an LCD kept off for good: it ends short and fails. Shorter LCD-off spans
// only delay the frames asked for.
constexpr uint64_t kStallCycles = GB_DIFF_STALL_FRAMES * 70224ull;

void set_message(char* message, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_message(char* message, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, GB_DIFF_MESSAGE_SIZE, format, args);
    va_end(args);
}

// Reads a byte without touching any device: no PPU catch-up, no timer, no side effect of an I/O read, so the
// two machines are observed identically and neither is advanced.
uint8_t peek8(GBContext* ctx, uint16_t address) {
    if (address < 0x8000) return gb_read8(ctx, address);  // ROM reads have no side effect
    if (address < 0xA000) return ctx->vram[(ctx->vram_bank & 1) * 0x2000 + (address - 0x8000)];
    if (address < 0xC000) return ctx->eram ? gb_read8(ctx, address) : 0xFF;
    if (address < 0xD000) return ctx->wram[address - 0xC000];
    if (address < 0xE000) return ctx->wram[(ctx->wram_bank << 12) | (address - 0xD000)];
    if (address < 0xF000) return ctx->wram[address - 0xE000];
    if (address < 0xFE00) return ctx->wram[(ctx->wram_bank << 12) | (address - 0xF000)];
    if (address < 0xFEA0) return ctx->oam[address - 0xFE00];
    if (address < 0xFF00) return 0xFF;
    if (address < 0xFF80) return ctx->io[address - 0xFF00];
    if (address < 0xFFFF) return ctx->hram[address - 0xFF80];
    return ctx->io[GB_IO_IE];
}

uint8_t packed_flags(const GBContext* ctx) {
    return static_cast<uint8_t>((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) |
                                (ctx->f_c ? 0x10 : 0));
}

struct FieldSpec {
    const char* name;
    size_t offset;
    uint8_t width;  // bytes: 1, 2, 4 or 8
};

#define DIFF_FIELD(label, member) FieldSpec{label, offsetof(GBContext, member), sizeof(GBContext::member)}
#define DIFF_NESTED(label, group, member)                                                         \
    FieldSpec {                                                                                   \
        label, offsetof(GBContext, group) + offsetof(decltype(GBContext::group), member),         \
            sizeof(decltype(GBContext::group)::member)                                            \
    }

const FieldSpec kContextFields[] = {
    DIFF_FIELD("a", a), DIFF_FIELD("b", b), DIFF_FIELD("c", c), DIFF_FIELD("d", d), DIFF_FIELD("e", e),
    DIFF_FIELD("h", h), DIFF_FIELD("l", l), DIFF_FIELD("sp", sp), DIFF_FIELD("pc", pc),
    DIFF_FIELD("f_z", f_z), DIFF_FIELD("f_n", f_n), DIFF_FIELD("f_h", f_h), DIFF_FIELD("f_c", f_c),
    DIFF_FIELD("ime", ime), DIFF_FIELD("ime_pending", ime_pending), DIFF_FIELD("halted", halted),
    DIFF_FIELD("stopped", stopped), DIFF_FIELD("stop_mode_active", stop_mode_active),
    DIFF_FIELD("halt_bug", halt_bug), DIFF_FIELD("cgb_double_speed", cgb_double_speed),
    DIFF_FIELD("cgb_system_cycle_remainder", cgb_system_cycle_remainder), DIFF_FIELD("rom_bank", rom_bank),
    DIFF_FIELD("ram_bank", ram_bank), DIFF_FIELD("wram_bank", wram_bank), DIFF_FIELD("vram_bank", vram_bank),
    DIFF_NESTED("config.model", config, model),
    DIFF_NESTED("config.cgb_compatibility_mode", config, cgb_compatibility_mode),
    DIFF_FIELD("mbc_type", mbc_type), DIFF_FIELD("ram_enabled", ram_enabled), DIFF_FIELD("mbc_mode", mbc_mode),
    DIFF_FIELD("rom_bank_upper", rom_bank_upper), DIFF_FIELD("rtc_mode", rtc_mode),
    DIFF_FIELD("rtc_reg", rtc_reg), DIFF_FIELD("cycles", cycles), DIFF_FIELD("frame_cycles", frame_cycles),
    DIFF_FIELD("last_sync_cycles", last_sync_cycles), DIFF_FIELD("frame_done", frame_done),
    DIFF_FIELD("div_counter", div_counter), DIFF_FIELD("last_joypad", last_joypad),
    DIFF_NESTED("dma.active", dma, active), DIFF_NESTED("dma.source_high", dma, source_high),
    DIFF_NESTED("dma.active_source_high", dma, active_source_high), DIFF_NESTED("dma.progress", dma, progress),
    DIFF_NESTED("dma.cycles_remaining", dma, cycles_remaining), DIFF_NESTED("hdma.source", hdma, source),
    DIFF_NESTED("hdma.dest", hdma, dest), DIFF_NESTED("hdma.blocks_remaining", hdma, blocks_remaining),
    DIFF_NESTED("hdma.active", hdma, active), DIFF_NESTED("hdma.hblank_mode", hdma, hblank_mode),
    DIFF_NESTED("rtc.s", rtc, s), DIFF_NESTED("rtc.m", rtc, m), DIFF_NESTED("rtc.h", rtc, h),
    DIFF_NESTED("rtc.dl", rtc, dl), DIFF_NESTED("rtc.dh", rtc, dh),
    DIFF_NESTED("rtc.latched_s", rtc, latched_s), DIFF_NESTED("rtc.latched_m", rtc, latched_m),
    DIFF_NESTED("rtc.latched_h", rtc, latched_h), DIFF_NESTED("rtc.latched_dl", rtc, latched_dl),
    DIFF_NESTED("rtc.latched_dh", rtc, latched_dh), DIFF_NESTED("rtc.latch_state", rtc, latch_state),
    DIFF_NESTED("rtc.last_time", rtc, last_time), DIFF_NESTED("rtc.active", rtc, active),
};

#define PPU_FIELD(member) FieldSpec{#member, offsetof(GBPPUState, member), sizeof(GBPPUState::member)}

const FieldSpec kPpuFields[] = {
    PPU_FIELD(lcdc), PPU_FIELD(stat), PPU_FIELD(scy), PPU_FIELD(scx), PPU_FIELD(ly), PPU_FIELD(lyc),
    PPU_FIELD(dma), PPU_FIELD(bgp), PPU_FIELD(obp0), PPU_FIELD(obp1), PPU_FIELD(wy), PPU_FIELD(wx),
    PPU_FIELD(bgpi), PPU_FIELD(obpi), PPU_FIELD(opri), PPU_FIELD(stat_irq_state), PPU_FIELD(mode),
    PPU_FIELD(mode_cycles), PPU_FIELD(window_line), PPU_FIELD(window_triggered), PPU_FIELD(frame_ready),
};

uint64_t read_field(const void* base, const FieldSpec& field) {
    const uint8_t* p = static_cast<const uint8_t*>(base) + field.offset;
    switch (field.width) {
        case 1: return *p;
        case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
        default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

bool compare_fields(const void* a, const void* b, const FieldSpec* fields, size_t count, const char* prefix,
                    char* message) {
    for (size_t i = 0; i < count; ++i) {
        uint64_t va = read_field(a, fields[i]);
        uint64_t vb = read_field(b, fields[i]);
        if (va == vb) continue;
        if (fields[i].width == 8)
            set_message(message, "%s%s mismatch: %llu != %llu", prefix, fields[i].name,
                        static_cast<unsigned long long>(va), static_cast<unsigned long long>(vb));
        else
            set_message(message, "%s%s mismatch: %u != %u", prefix, fields[i].name, static_cast<unsigned>(va),
                        static_cast<unsigned>(vb));
        return false;
    }
    return true;
}

// The token as shown in the error: from its first character up to its first colon, trailing white space before
// that point removed, cut to what the message can hold.
void report_bad_token(char* message, const char* token) {
    const char* colon = std::strchr(token, ':');
    size_t length = colon ? static_cast<size_t>(colon - token) : std::strlen(token);
    while (length > 0 && dova_script_is_space(token[length - 1])) --length;
    static const char kPrefix[] = "invalid input script token: ";
    size_t room = GB_DIFF_MESSAGE_SIZE - sizeof kPrefix;  // keeps the terminating zero
    if (length > room) length = room;
    set_message(message, "%s%.*s", kPrefix, static_cast<int>(length), token);
}

// Everything the tester changes outside its own frame, put back on every return.
class RunStateGuard {
public:
    RunStateGuard(GBContext* generated, GBContext* interpreter)
        : generated_(generated), interpreter_(interpreter),
          generated_source_(generated->joypad_source), interpreter_source_(interpreter->joypad_source),
          instruction_count_(dova_instruction_count), instruction_limit_(dova_instruction_limit),
          tracking_(dova_dispatch_fallback_tracking_enabled) {}
    ~RunStateGuard() {
        generated_->joypad_source = generated_source_;
        interpreter_->joypad_source = interpreter_source_;
        dova_instruction_count = instruction_count_;
        dova_instruction_limit = instruction_limit_;
        dova_dispatch_fallback_tracking_enabled = tracking_;
    }
    RunStateGuard(const RunStateGuard&) = delete;
    RunStateGuard& operator=(const RunStateGuard&) = delete;

private:
    GBContext* generated_;
    GBContext* interpreter_;
    const uint8_t* generated_source_;
    const uint8_t* interpreter_source_;
    uint64_t instruction_count_;
    uint64_t instruction_limit_;
    uint8_t tracking_;
};

// Bytes [from, from + length) of a region; the first difference is reported by its offset in the whole region.
bool same_bytes(const char* name, const uint8_t* a, const uint8_t* b, size_t from, size_t length, char* message) {
    if (length == 0 || std::memcmp(a + from, b + from, length) == 0) return true;
    for (size_t i = from; i < from + length; ++i) {
        if (a[i] != b[i]) {
            set_message(message, "%s mismatch at offset 0x%zX: %02X != %02X", name, i, a[i], b[i]);
            return false;
        }
    }
    return true;
}

// What the comparison after a step may take as known: with `maps`, that the two machines were equal after the step
// before, so that a difference in a large region can lie only in a block one of them marked since (GBWrittenBlocks).
struct WrittenMaps {
    const GBWrittenBlocks* generated;
    const GBWrittenBlocks* interpreter;
};

// A region compared in full, or only in the blocks either machine marked: `map` picks the map out of a machine's
// record, `words` long, one bit per `block` bytes. Blocks are visited in address order, so the first difference
// found is the region's first.
bool compare_region_blocks(const char* name, const uint8_t* a, const uint8_t* b, size_t length, size_t block,
                           const WrittenMaps* maps, const uint64_t* (*map)(const GBWrittenBlocks&), size_t words,
                           char* message) {
    if (!maps || !a || !b) return gb_diff_compare_region(name, a, b, length, message);
    const uint64_t* marks_a = map(*maps->generated);
    const uint64_t* marks_b = map(*maps->interpreter);
    for (size_t w = 0; w < words; ++w) {
        for (uint64_t bits = marks_a[w] | marks_b[w]; bits; bits &= bits - 1) {
            const size_t start = (w * 64 + static_cast<size_t>(std::countr_zero(bits))) * block;
            if (start >= length) return true;
            if (!same_bytes(name, a, b, start, std::min(block, length - start), message)) return false;
        }
    }
    return true;
}

const uint64_t* wram_map(const GBWrittenBlocks& w) { return w.wram; }
const uint64_t* vram_map(const GBWrittenBlocks& w) { return w.vram; }
const uint64_t* eram_map(const GBWrittenBlocks& w) { return w.eram; }
const uint64_t* line_map(const GBWrittenBlocks& w) { return w.screen_lines; }
constexpr size_t map_words(size_t bytes, size_t block) { return (bytes / block + 63) / 64; }

bool compare_ppu(GBContext* a, GBContext* b, bool compare_buffers, const WrittenMaps* maps, char* message) {
    const GBPPUState* pa = a->ppu;
    const GBPPUState* pb = b->ppu;
    if (!pa && !pb) return true;
    if (!pa || !pb) {
        set_message(message, "PPU presence mismatch");
        return false;
    }
    if (!compare_fields(pa, pb, kPpuFields, sizeof kPpuFields / sizeof kPpuFields[0], "PPU field ", message))
        return false;
    if (!compare_buffers) return true;
    ppu_settle_rgb_framebuffer(a);
    ppu_settle_rgb_framebuffer(b);
    auto bytes = [](const auto& member) { return reinterpret_cast<const uint8_t*>(&member); };
    // The frame buffers by screen line: a line's pixels are its block.
    auto frame = [&](const char* name, const auto& a_buffer, const auto& b_buffer) {
        return compare_region_blocks(name, bytes(a_buffer), bytes(b_buffer), sizeof a_buffer,
                                     sizeof a_buffer / PPU_SCREEN_HEIGHT, maps, line_map,
                                     map_words(PPU_SCREEN_HEIGHT, 1), message);
    };
    return frame("PPU framebuffer", pa->shade_framebuffer, pb->shade_framebuffer) &&
           frame("PPU color framebuffer", pa->color_framebuffer, pb->color_framebuffer) &&
           gb_diff_compare_region("PPU BG palette RAM", bytes(pa->bg_palette_ram), bytes(pb->bg_palette_ram),
                                  sizeof pa->bg_palette_ram, message) &&
           gb_diff_compare_region("PPU OBJ palette RAM", bytes(pa->obj_palette_ram), bytes(pb->obj_palette_ram),
                                  sizeof pa->obj_palette_ram, message) &&
           frame("PPU RGB framebuffer", pa->rgb_framebuffer, pb->rgb_framebuffer);
}

bool compare_machines(GBContext* generated, GBContext* interpreter, bool compare_memory, const WrittenMaps* maps,
                      char* message) {
    if (!compare_fields(generated, interpreter, kContextFields, sizeof kContextFields / sizeof kContextFields[0], "",
                        message))
        return false;
    if (!compare_ppu(generated, interpreter, compare_memory, maps, message)) return false;
    if (generated->audio || interpreter->audio) {
        if (!generated->audio || !interpreter->audio) {
            set_message(message, "APU presence mismatch");
            return false;
        }
        int16_t gl = 0, gr = 0, il = 0, ir = 0;
        gb_audio_get_samples(generated->audio, &gl, &gr);
        gb_audio_get_samples(interpreter->audio, &il, &ir);
        if (gl != il || gr != ir) {
            set_message(message, "audio sample mismatch: (%d,%d) != (%d,%d)", gl, gr, il, ir);
            return false;
        }
    }
    if (!compare_memory) return true;
    if (generated->eram_size != interpreter->eram_size) {
        set_message(message, "eram_size mismatch: %zu != %zu", static_cast<size_t>(generated->eram_size),
                    static_cast<size_t>(interpreter->eram_size));
        return false;
    }
    return compare_region_blocks("WRAM", generated->wram, interpreter->wram, 0x8000, GB_WRITTEN_RAM_BLOCK, maps,
                                 wram_map, map_words(0x8000, GB_WRITTEN_RAM_BLOCK), message) &&
           compare_region_blocks("VRAM", generated->vram, interpreter->vram, 0x4000, GB_WRITTEN_RAM_BLOCK, maps,
                                 vram_map, map_words(0x4000, GB_WRITTEN_RAM_BLOCK), message) &&
           gb_diff_compare_region("OAM", generated->oam, interpreter->oam, 160, message) &&
           gb_diff_compare_region("HRAM", generated->hram, interpreter->hram, 127, message) &&
           gb_diff_compare_region("IO", generated->io, interpreter->io, 129, message) &&
           (generated->eram_size == 0 ||
            compare_region_blocks("ERAM", generated->eram, interpreter->eram, generated->eram_size,
                                  GB_WRITTEN_ERAM_BLOCK, maps, eram_map,
                                  sizeof(GBWrittenBlocks::eram) / sizeof(uint64_t), message));
}

}  // namespace

bool gb_diff_parse_input_script(const char* script, GBDiffInputTable* table, char* message) {
    table->entries.clear();
    table->frame_counter = 0;
    std::string token;
    switch (dova_parse_script(script, &table->entries, &token)) {
        case DovaScriptVerdict::Ok: return true;
        case DovaScriptVerdict::EmptyToken: set_message(message, "input script has an empty token"); break;
        case DovaScriptVerdict::TooManyEntries:
            set_message(message, "input script exceeds %u entries", static_cast<unsigned>(kDovaScriptEntryLimit));
            break;
        case DovaScriptVerdict::BadToken: report_bad_token(message, token.c_str()); break;
        case DovaScriptVerdict::NoMemory: set_message(message, "failed to allocate input script copy"); break;
    }
    return false;
}

namespace {

// The combined masks of the entries active at one time, and the machine cycle count up to which (exclusive) no
// cycle-timed entry starts or ends (frame-timed entries change only with the frame counter).
struct InputMasks {
    uint8_t dpad = 0xFF;
    uint8_t buttons = 0xFF;
    uint64_t cycles_until = UINT64_MAX;
};

// The first cycle count after `now` at which a cycle-timed entry starts or ends a press (UINT64_MAX: none).
uint64_t next_cycle_edge(const GBDiffInputEntry& entry, uint64_t now) {
    if (now < entry.start) return entry.start;
    const uint64_t end = dova_script_entry_end(entry);
    if (now >= end) return UINT64_MAX;
    if (entry.period == 0) return end;
    const uint64_t offset = (now - entry.start) % entry.period;
    if (offset < entry.duration) return now + (entry.duration - offset);  // this press ends
    const uint64_t next_start = now + (entry.period - offset);
    return next_start <= entry.end ? next_start : UINT64_MAX;
}

InputMasks combine_entries(const GBDiffInputTable* table, const GBContext* context) {
    InputMasks masks;
    // Without a context every entry is timed by the frame counter.
    const uint64_t cycles = context ? context->total_cycles : table->frame_counter;
    for (const GBDiffInputEntry& entry : table->entries) {
        if (dova_script_entry_active(entry, cycles, table->frame_counter)) {
            masks.dpad &= entry.dpad_mask;
            masks.buttons &= entry.button_mask;
        }
        if (entry.mode == DOVA_SCRIPT_MODE_CYCLES && context)
            masks.cycles_until = std::min(masks.cycles_until, next_cycle_edge(entry, cycles));
    }
    return masks;
}

// Sets the joypad word and what follows from it for masks taken from the table; `held` takes them as held
// already, so no line is newly pressed.
void apply_masks(const InputMasks& masks, GBContext* context, uint8_t joypad_word[2], bool held = false) {
    // The bus reads these bytes for FF00 like the front end's nibbles: the upper four bits stay set.
    const uint8_t dpad = masks.dpad | 0xF0;
    const uint8_t buttons = masks.buttons | 0xF0;
    if (context) {
        if (!held) gb_joypad_lines_changed(context, joypad_word[0], joypad_word[1], dpad, buttons);
        context->last_joypad = dpad & buttons;
    }
    joypad_word[0] = dpad;
    joypad_word[1] = buttons;
}

// One context's script evaluation through a run: a long recording has hundreds of entries and the tester applies
// it twice a step, so the masks are kept while the frame counter stays and the cycles (which only grow) have not
// reached the next start or end.
class InputState {
public:
    void apply(const GBDiffInputTable* table, GBContext* context, uint8_t joypad_word[2], bool held = false) {
        const uint64_t cycles = context->total_cycles;
        if (!valid_ || frame_ != table->frame_counter || cycles >= masks_.cycles_until) {
            masks_ = combine_entries(table, context);
            frame_ = table->frame_counter;
            valid_ = true;
        }
        apply_masks(masks_, context, joypad_word, held);
    }

private:
    InputMasks masks_;
    uint64_t frame_ = 0;
    bool valid_ = false;
};

}  // namespace

void gb_diff_apply_input_state(const GBDiffInputTable* table, GBContext* context, uint8_t joypad_word[2]) {
    apply_masks(combine_entries(table, context), context, joypad_word);
}

void gb_diff_print_state(FILE* stream, const char* label, GBContext* ctx) {
    std::fprintf(stream,
                 "[DIFF] %s PC=%03X:%04X SP=%04X A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X F=%02X IME=%u "
                 "IME_PENDING=%u HALT=%u STOP=%u STOP_MODE=%u HALT_BUG=%u DS=%u DS_REM=%u ROM=%03X RAM=%02X "
                 "WRAM=%u VRAM=%u DMA=%u/%u HDMA=%04X->%04X/%u CYC=%u FRAME=%u DIV=%04X\n",
                 label, gb_resolve_rom_bank(ctx, ctx->pc), ctx->pc, ctx->sp, ctx->a, ctx->b, ctx->c, ctx->d,
                 ctx->e, ctx->h, ctx->l, packed_flags(ctx), ctx->ime, ctx->ime_pending, ctx->halted, ctx->stopped,
                 ctx->stop_mode_active, ctx->halt_bug, ctx->cgb_double_speed, ctx->cgb_system_cycle_remainder,
                 ctx->rom_bank, ctx->ram_bank, ctx->wram_bank, ctx->vram_bank, ctx->dma.progress,
                 ctx->dma.cycles_remaining, ctx->hdma.source, ctx->hdma.dest, ctx->hdma.blocks_remaining,
                 ctx->cycles, ctx->frame_cycles, ctx->div_counter);
}

void gb_diff_print_code_bytes(FILE* stream, const char* label, GBContext* ctx, uint16_t address) {
    std::fprintf(stream, "[DIFF] %s bytes at %03X:%04X:", label, gb_resolve_rom_bank(ctx, ctx->pc), address);
    for (uint16_t i = 0; i < 8; ++i) std::fprintf(stream, " %02X", peek8(ctx, static_cast<uint16_t>(address + i)));
    std::fprintf(stream, "\n");
}

bool gb_diff_compare_region(const char* name, const uint8_t* a, const uint8_t* b, size_t length, char* message) {
    if (!a && !b) return true;
    if (!a || !b) {
        set_message(message, "%s presence mismatch", name);
        return false;
    }
    return same_bytes(name, a, b, 0, length, message);
}

bool gb_diff_compare_ppu(GBContext* a, GBContext* b, bool compare_buffers, char* message) {
    return compare_ppu(a, b, compare_buffers, nullptr, message);
}

bool gb_diff_compare_machines(GBContext* generated, GBContext* interpreter, bool compare_memory, char* message) {
    return compare_machines(generated, interpreter, compare_memory, nullptr, message);
}

bool gb_diff_compare_written(GBContext* generated, GBContext* interpreter, bool compare_memory, char* message) {
    const WrittenMaps maps{&generated->written, &interpreter->written};
    return compare_machines(generated, interpreter, compare_memory, &maps, message);
}

bool gb_run_differential(GBContext* generated, GBContext* interpreter, const GBDiffOptions* options,
                         GBDiffResult* result) {
    GBDiffOptions defaults{};
    defaults.max_steps = kDefaultStepLimit;
    defaults.progress_interval = kDefaultProgressInterval;
    defaults.compare_memory = 1;
    const GBDiffOptions& opts = options ? *options : defaults;

    GBDiffResult scratch;
    GBDiffResult& out = result ? *result : scratch;
    std::memset(&out, 0, sizeof out);

    uint64_t step_limit = opts.max_steps ? opts.max_steps : (opts.max_frames ? 0 : kDefaultStepLimit);
    auto table = std::make_unique<GBDiffInputTable>();
    if (!gb_diff_parse_input_script(opts.input_script, table.get(), out.message)) {
        std::fprintf(stderr, "[DIFF] %s\n", out.message);
        return false;
    }
    // A blank script (an empty recording) has no entries: no script, as in the front end.
    const bool has_script = !table->entries.empty();

    RunStateGuard guard(generated, interpreter);
    dova_instruction_count = 0;
    dova_instruction_limit = 0;
    if (opts.log_fallbacks || opts.fail_on_fallback) dova_dispatch_fallback_tracking_enabled = 1;

    uint8_t generated_word[2] = {0xFF, 0xFF};
    uint8_t interpreter_word[2] = {0xFF, 0xFF};
    InputState generated_input, interpreter_input;
    if (has_script) {
        // Frame-timed entries count the machines' completed frames: from reset the frames of this run, from a
        // save state on from the state's, as the run that saved it would have gone on.
        table->frame_counter = generated->completed_frames;
        generated->joypad_source = generated_word;
        interpreter->joypad_source = interpreter_word;
        // A state holds what the presses before its moment did: the buttons held there are not new.
        const bool held = opts.from_state != 0;
        generated_input.apply(table.get(), generated, generated_word, held);
        interpreter_input.apply(table.get(), interpreter, interpreter_word, held);
    }

    // Without a step limit only a stall ends a frame-limited run before its frames.
    const bool stall_check = step_limit == 0 && opts.max_frames != 0;
    uint64_t last_frame_cycles = generated->total_cycles;

    uint16_t logged_bank = 0xFFFF, logged_address = 0xFFFF;
    uint64_t frames = 0;
    for (uint64_t step = 1;; ++step) {
        if (has_script) {
            generated_input.apply(table.get(), generated, generated_word);
            interpreter_input.apply(table.get(), interpreter, interpreter_word);
        }
        uint16_t pc = generated->pc;
        uint16_t bank = gb_resolve_rom_bank(generated, pc);
        uint8_t op0 = peek8(generated, pc);
        uint8_t op1 = peek8(generated, static_cast<uint16_t>(pc + 1));
        uint8_t op2 = peek8(generated, static_cast<uint16_t>(pc + 2));

        gb_debug_step(generated, false);
        gb_debug_step(interpreter, true);

        if (opts.inject_mismatch_step && step == opts.inject_mismatch_step) {
            interpreter->a ^= 0x01;
            std::fprintf(stderr, "[DIFF] Injected mismatch at step %llu\n",
                         static_cast<unsigned long long>(opts.inject_mismatch_step));
        }

        if (generated->fallback_in_step) {
            uint16_t fb_bank = generated->last_fallback_bank;
            uint16_t fb_address = generated->last_fallback_address;
            if (opts.log_fallbacks && (fb_bank != logged_bank || fb_address != logged_address)) {
                std::fprintf(stderr, "[DIFF] Generated fallback to interpreter at %03X:%04X\n", fb_bank, fb_address);
                if (fb_address >= 0x8000) gb_diff_print_code_bytes(stderr, "Generated fallback", generated, fb_address);
                logged_bank = fb_bank;
                logged_address = fb_address;
            }
            if (opts.fail_on_fallback) {
                set_message(out.message, "generated fallback to interpreter at %03X:%04X", fb_bank, fb_address);
                out.matched = 0;
                out.steps = step - 1;
                out.frames = frames;
                out.failing_step = step;
                out.pc = fb_address;
                out.bank = fb_bank;
                std::fprintf(stderr, "[DIFF] %s\n", out.message);
                return false;
            }
        }

        // The first step and every frame end compare everything: the first because nothing is known of the machines
        // before, the frame ends so that a store anywhere that marked no block is still found within a frame.
        const bool compare_all = step == 1 || generated->frame_done;
        // Single steps leave translated code at every safepoint, where the dispatch loop then finds the bank mapped
        // at pc; a normal run goes on in the code the step noted, which must be that bank's.
        const uint16_t continued = generated->continuation_bank;
        const uint16_t mapped = gb_resolve_rom_bank(generated, generated->pc);
        bool same = true;
        if (continued != GB_NO_CONTINUATION && continued != mapped) {
            set_message(out.message, "continuation bank mismatch: %u != %u", continued, mapped);
            same = false;
        }
        same = same && (compare_all
                            ? gb_diff_compare_machines(generated, interpreter, opts.compare_memory != 0, out.message)
                            : gb_diff_compare_written(generated, interpreter, opts.compare_memory != 0, out.message));
        generated->written = GBWrittenBlocks{};
        interpreter->written = GBWrittenBlocks{};
        if (!same) {
            std::fprintf(stderr, "[DIFF] Mismatch at step %llu before %03X:%04X opcode=%02X %02X %02X\n",
                         static_cast<unsigned long long>(step), bank, pc, op0, op1, op2);
            std::fprintf(stderr, "[DIFF] %s\n", out.message);
            gb_diff_print_state(stderr, "Generated", generated);
            gb_diff_print_state(stderr, "Interpreter", interpreter);
            if (pc >= 0x8000) {
                gb_diff_print_code_bytes(stderr, "Generated", generated, pc);
                gb_diff_print_code_bytes(stderr, "Interpreter", interpreter, pc);
            }
            out.matched = 0;
            out.steps = step - 1;
            out.frames = frames;
            out.failing_step = step;
            out.pc = pc;
            out.bank = bank;
            return false;
        }

        bool finished = false;
        if (generated->frame_done) {
            gb_reset_frame(generated);
            gb_reset_frame(interpreter);
            if (has_script) {
                table->frame_counter += 1;
                generated_input.apply(table.get(), generated, generated_word);
                interpreter_input.apply(table.get(), interpreter, interpreter_word);
            }
            frames += 1;
            last_frame_cycles = generated->total_cycles;
            if (opts.max_frames && frames >= opts.max_frames) finished = true;
        }

        if (!finished && opts.progress_interval && step % opts.progress_interval == 0) {
            uint16_t now_pc = generated->pc;
            uint16_t now_bank = gb_resolve_rom_bank(generated, now_pc);
            if (step_limit)
                std::fprintf(stderr, "[DIFF] Matched %llu/%llu steps at %03X:%04X (frames=%llu)\n",
                             static_cast<unsigned long long>(step), static_cast<unsigned long long>(step_limit),
                             now_bank, now_pc, static_cast<unsigned long long>(frames));
            else
                std::fprintf(stderr, "[DIFF] Matched %llu steps at %03X:%04X (frames=%llu)\n",
                             static_cast<unsigned long long>(step), now_bank, now_pc,
                             static_cast<unsigned long long>(frames));
        }

        if (!finished && step_limit && step >= step_limit) finished = true;
        if (!finished && stall_check && generated->total_cycles - last_frame_cycles >= kStallCycles) {
            set_message(out.message, "frame limit not reached: %llu of %llu frames, none for %llu cycles",
                        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(opts.max_frames),
                        static_cast<unsigned long long>(generated->total_cycles - last_frame_cycles));
            std::fprintf(stderr, "[DIFF] %s\n", out.message);
            out.matched = 0;
            out.steps = step;
            out.frames = frames;
            out.failing_step = step;
            out.pc = generated->pc;
            out.bank = gb_resolve_rom_bank(generated, generated->pc);
            return false;
        }
        if (finished) {
            out.matched = 1;
            out.steps = step;
            out.frames = frames;
            out.failing_step = 0;
            out.pc = generated->pc;
            out.bank = gb_resolve_rom_bank(generated, generated->pc);
            set_message(out.message, "matched");
            std::fprintf(stderr, "[DIFF] Matched generated and interpreter execution for %llu steps / %llu frames\n",
                         static_cast<unsigned long long>(step), static_cast<unsigned long long>(frames));
            return true;
        }
    }
}
