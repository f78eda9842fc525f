/*
 * Runs routines of a Game Boy image in two forms, as translated code and through the interpreter,
 * and compares the machine states they leave. Each machine owns one emulator context, which is
 * loaded, patched and reset before a test sets registers and memory. Whole calls go through
 * scheduler_step until the breakpoint at the return address; stepped runs go one instruction at a
 * time through step, which also updates the watches. Interpreted runs can record which image bytes
 * they executed. run_both plays one scenario on both forms and reports the first difference.
 */
#include "guest_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "core/gb_core.h"
#include "cpu/sm83_isa.h"
#include "interp/interpreter.h"
#include "io_registers.h"

namespace guest_test {
namespace {

// One frame is 154 lines of 456 cycles.
constexpr uint32_t kFrameCycles = 70224;

// An interrupt is pending when it is both requested (IF) and enabled (IE); only the low five bits
// are interrupt sources. The master enable is left out, because a halted CPU wakes without it.
uint8_t pending_interrupts(const GBContext* ctx) {
    return static_cast<uint8_t>(ctx->io[GB_IO_IF] & ctx->io[GB_IO_IE] & 0x1F);
}

// A named block of memory for the comparison of two machines; it points into the context and does
// not own the bytes.
struct Region {
    const char* name;
    const uint8_t* data;
    size_t size;
};

std::vector<Region> regions(const GBContext* ctx) {
    // Whole arrays with all their banks, not just what is mapped: eight 4 KB banks of WRAM and two
    // 8 KB banks of VRAM.
    return {{"WRAM", ctx->wram, 0x8000}, {"VRAM", ctx->vram, 0x4000}, {"OAM", ctx->oam, 160},
            {"HRAM", ctx->hram, 127},    {"I/O", ctx->io, 129}};
}

// The mutation tool (tools/mutate) sets ZANTHOR_MUTANT_IMAGE to a changed copy of the image: every machine loads it
// and runs interpreted, since the linked translation is of the built image; run_both then runs the interpreted form
// alone. With ZANTHOR_GUEST_COVERAGE as well,
// the image offsets of the instructions each test runs are written to that file at exit, one line per test.
const char* mutant_image() {
    // The environment is read once, at the first call; a later change has no effect. An empty
    // value counts as unset.
    static const char* path = std::getenv("ZANTHOR_MUTANT_IMAGE");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

// Collects, per test, one bit for each byte of the image, set where an executed instruction
// starts.
class Coverage {
public:
    static Coverage* get() {
        // The object is never deleted, so it still exists when the exit handler writes the file.
        // Null means that coverage is off.
        static Coverage* coverage = std::getenv("ZANTHOR_GUEST_COVERAGE") ? new Coverage : nullptr;
        return coverage;
    }
    // The offsets of the current test (or of the program, outside a test).
    std::vector<bool>* current() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name =
            test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("program");
        // A map does not move its entries when others are added, so the pointer a machine keeps
        // stays valid while later tests add theirs.
        std::vector<bool>& offsets = tests_[name];
        // Sixteen banks of 16 KB. A test that builds several machines gets the same bits again,
        // and the resize keeps the marks already made.
        offsets.resize(16 * 0x4000);
        return &offsets;
    }
    // Lines "name<TAB>first-last,first-last,..." of image offset ranges in hexadecimal.
    void write() const {
        FILE* f = std::fopen(std::getenv("ZANTHOR_GUEST_COVERAGE"), "w");
        if (!f) return;
        for (const auto& [name, offsets] : tests_) {
            std::fprintf(f, "%s\t", name.c_str());
            for (size_t i = 0; i < offsets.size(); ++i) {
                if (!offsets[i]) continue;
                // Neighbouring marks are joined into one range: marks at 150, 151 and 153 give
                // 150-151,153-153. Only first bytes of instructions are marked, so longer
                // instructions leave gaps.
                size_t j = i;
                while (j + 1 < offsets.size() && offsets[j + 1]) ++j;
                std::fprintf(f, "%zx-%zx,", i, j);
                i = j;
            }
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }

private:
    // The handler is registered when the object is made, which happens only with the coverage
    // variable set, so write can rely on the file name.
    Coverage() { std::atexit([] { get()->write(); }); }
    std::map<std::string, std::vector<bool>> tests_;
};

// The OAM DMA routine's length: the start-up copies it from its image in bank 5 to HRAM, where the VBlank handler
// calls it.
constexpr uint16_t kOamDmaRoutineSize = 10;

// Marks `count` instructions run in a row from pc (one interpreter session ends at its first taken transfer). The
// OAM DMA routine run in HRAM counts as its image's bytes, so that a change of the image counts as reached.
void mark_run(std::vector<bool>* offsets, const GBContext* ctx, uint16_t pc, uint64_t count) {
    // Callers need no test of their own: a machine without coverage passes null.
    if (offsets == nullptr) return;
    const size_t bank = pc < 0x4000 || pc >= 0x8000 ? 0 : gb_resolve_rom_bank(ctx, pc);
    // The interpreter reports only how many instructions it ran. As they ran in a row, each next
    // address is the last one plus the length of its opcode.
    for (uint64_t i = 0; i < count; ++i) {
        size_t offset;
        if (pc < 0x4000)
            offset = pc;
        else if (pc < 0x8000)
            offset = bank * 0x4000 + (pc - 0x4000u);
        else if (pc >= guest::oam_dma_routine && pc < guest::oam_dma_routine + kOamDmaRoutineSize)
            offset = guest::oam_dma_image.offset() + (pc - guest::oam_dma_routine);
        else
            return;
        // Leaves the walk before it indexes past the marks or past the end of a shorter image.
        if (offset >= offsets->size() || offset >= ctx->rom_size) return;
        (*offsets)[offset] = true;
        // The length comes from the opcode in the image, also for the routine in HRAM, whose
        // offset was mapped back to its source there.
        pc = static_cast<uint16_t>(pc + sm83::kOpcodes[ctx->rom[offset]].length);
    }
}

}  // namespace

const char* form_name(Form form) { return form == Form::Translated ? "translated" : "interpreted"; }

// Searches the image's label table for an exact name. An unknown name fails the test but still
// returns bank 0, address 0, so the caller goes on with that label.
guest::Label label_named(std::string_view name) {
    for (const guest::NamedLabel& l : guest::kLabels)
        if (name == l.name) return l.label;
    ADD_FAILURE() << "the image has no label " << name;
    return {0, 0};
}

namespace {

void apply_patches(uint8_t* image, size_t size, const std::vector<Patch>& patches) {
    for (const Patch& p : patches) {
        // Turns bank and address into an image offset: 3:7FFB is 3 * 4000h + 3FFBh = FFFBh. Bank 0
        // addresses are offsets already.
        const size_t base = p.bank == 0 ? p.address : p.bank * 0x4000u + (p.address - 0x4000u);
        // Checked before the copy, so a patch that is too long writes nothing; patches earlier in
        // the list are already applied.
        if (base + p.bytes.size() > size) throw std::out_of_range("patch beyond the guest image");
        std::copy(p.bytes.begin(), p.bytes.end(), image + base);
    }
}

}  // namespace

std::vector<uint8_t> guest_image(const std::vector<Patch>& patches) {
    std::ifstream f(mutant_image() ? mutant_image() : ZANTHOR_GUEST_IMAGE, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function. A file
    // that cannot be opened gives an empty image.
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    apply_patches(image.data(), image.size(), patches);
    return image;
}

// Builds a machine ready for a call: image loaded, patches applied, buttons released, return point
// and stack in place. form_ keeps the form that was asked for, while interpret_ decides how it
// runs, since a changed image is interpreted in either form.
GuestMachine::GuestMachine(Form form, const std::vector<Patch>& patches, bool audio)
    : form_(form), interpret_(form == Form::Interpreted || mutant_image()) {
    // Marks come from the interpreter's instruction count, so only an interpreting machine
    // collects them.
    if (Coverage* coverage = Coverage::get(); coverage && interpret_) coverage_ = coverage->current();
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = audio ? 1 : 0;
    ctx_ = gb_context_create(&config);
    // Fetched without the patches, so that the load sees the image as built and can match it with
    // the translation.
    const std::vector<uint8_t> image = guest_image();
    EXPECT_EQ(image.size(), 16u * 0x4000u) << "guest image " << ZANTHOR_GUEST_IMAGE;
    gb_context_load_rom(ctx_, image.data(), image.size());
    // The translation belongs to the built image: the patches go in after the load, as data the code reads
    // through the bus (a data mod's way), so the translated form still runs translated.
    if (!mutant_image()) EXPECT_TRUE(ctx_->translation_applies) << "the guest image is not the translated one";
    apply_patches(ctx_->rom, static_cast<size_t>(ctx_->rom_size), patches);
    gb_context_reset(ctx_, true);
    // Makes LD B,B act as a breakpoint, which is what ends call.
    dova_test_breakpoint_enabled = 1;
    // Buttons read 0 when pressed, so 0F in both halves means that nothing is held. These are
    // globals shared by all machines, not part of the context.
    g_joypad_buttons = 0x0F;
    g_joypad_dpad = 0x0F;
    // The return point of calls: LD B,B (the test breakpoint), JR back to it.
    poke(kReturnAddress, {0x40, 0x18, 0xFD});
    ctx_->sp = guest::guest_stack_top;
}

GuestMachine::~GuestMachine() { gb_context_destroy(ctx_); }

// Reads the stored bytes directly and not over the bus, so looking at memory costs no cycles and
// triggers nothing. VRAM is read from bank 0; cartridge RAM, echo RAM and the unusable area give
// FF.
uint8_t GuestMachine::peek(uint16_t address) const {
    if (address < 0x4000) return ctx_->rom[address];
    // The switchable area follows the bank mapped now: 7FFB with bank 3 mapped reads image offset
    // FFFBh.
    if (address < 0x8000) return ctx_->rom[gb_resolve_rom_bank(ctx_, address) * 0x4000u + (address - 0x4000u)];
    if (address < 0xA000) return ctx_->vram[address - 0x8000];
    if (address < 0xC000) return 0xFF;
    if (address < 0xD000) return ctx_->wram[address - 0xC000];
    // The WRAM bank number selects a 4 KB block: D02C in bank 1 is index 102Ch, the form in which
    // difference reports it.
    if (address < 0xE000) return ctx_->wram[(ctx_->wram_bank << 12) | (address - 0xD000)];
    if (address >= 0xFE00 && address < 0xFEA0) return ctx_->oam[address - 0xFE00];
    if (address >= 0xFF00 && address < 0xFF80) return ctx_->io[address - 0xFF00];
    if (address >= 0xFF80 && address < 0xFFFF) return ctx_->hram[address - 0xFF80];
    if (address == 0xFFFF) return ctx_->io[GB_IO_IE];
    return 0xFF;
}

// Writes RAM without going over the bus. ROM, I/O and IE are refused with a test failure: I/O
// writes have effects, which write_io keeps, and ROM is changed through patches.
void GuestMachine::poke(uint16_t address, uint8_t value) {
    if (address >= 0x8000 && address < 0xA000) ctx_->vram[address - 0x8000] = value;
    else if (address >= 0xC000 && address < 0xD000) ctx_->wram[address - 0xC000] = value;
    else if (address >= 0xD000 && address < 0xE000) ctx_->wram[(ctx_->wram_bank << 12) | (address - 0xD000)] = value;
    else if (address >= 0xFE00 && address < 0xFEA0) ctx_->oam[address - 0xFE00] = value;
    else if (address >= 0xFF80 && address < 0xFFFF) ctx_->hram[address - 0xFF80] = value;
    else ADD_FAILURE() << "poke outside RAM at " << std::hex << address;
}

void GuestMachine::poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) poke(address++, b);
}

uint16_t GuestMachine::peek16(uint16_t address) const {
    // Low byte first, as the CPU stores words; the second address wraps from FFFF to 0000.
    return static_cast<uint16_t>(peek(address) | peek(static_cast<uint16_t>(address + 1)) << 8);
}

void GuestMachine::write_io(uint16_t address, uint8_t value) { gb_write8(ctx_, address, value); }
uint8_t GuestMachine::read_io(uint16_t address) { return gb_read8(ctx_, address); }

// Sets the bank number that the guest keeps at D02C together with the cartridge's bank register.
// With only one of them set, guest code that restores its bank from RAM would map a different one.
void GuestMachine::map_bank(uint8_t bank) {
    poke(0xD02C, bank);
    gb_write8(ctx_, 0x2100, bank);
}

void GuestMachine::set_lcd(bool on) { write_io(0xFF40, on ? 0xE7 : 0x00); }

// Prepares a machine on which frames run with the VBlank interrupt, without running the guest's
// start-up. The OAM DMA routine has to be in HRAM before interrupts are on, because the VBlank
// handler calls it there.
void GuestMachine::enable_frames(bool timer_too) {
    for (uint16_t i = 0; i < kOamDmaRoutineSize; ++i)
        poke(static_cast<uint16_t>(guest::oam_dma_routine + i), ctx_->rom[guest::oam_dma_image.offset() + i]);
    poke(0xFF8A, 0xE7);
    poke(0xD080, 0xE4);
    map_bank(1);
    set_lcd(true);
    // Clears requests left from before; otherwise one could be served as soon as the master enable
    // is set below.
    write_io(0xFF0F, 0x00);
    // Bit 0 enables VBlank and bit 2 the timer, hence 05 for both.
    write_io(0xFFFF, timer_too ? 0x05 : 0x01);
    ctx_->ime = 1;
}

uint8_t GuestMachine::flags() const {
    // The context keeps each flag in its own field; this packs them into the F register's layout,
    // so Z and C set give 90h.
    return static_cast<uint8_t>((ctx_->f_z ? 0x80 : 0) | (ctx_->f_n ? 0x40 : 0) | (ctx_->f_h ? 0x20 : 0) |
                                (ctx_->f_c ? 0x10 : 0));
}

void GuestMachine::set_flags(uint8_t f) {
    ctx_->f_z = (f >> 7) & 1;
    ctx_->f_n = (f >> 6) & 1;
    ctx_->f_h = (f >> 5) & 1;
    ctx_->f_c = (f >> 4) & 1;
    // The packed copy is set as well, to agree with the separate fields; the low four bits of F
    // always read 0.
    ctx_->f = static_cast<uint8_t>(f & 0xF0);
}

// Runs one unit of work: four idle cycles while halted, one gb_step in the translated form, or one
// interpreter session, which may cover several instructions.
void GuestMachine::scheduler_step() {
    // The scheduler's loop (gb_run_cycles), with the step in this machine's form.
    const uint8_t pending = pending_interrupts(ctx_);
    if (ctx_->ime && pending) gb_handle_interrupts(ctx_);
    // A pending interrupt ends the halt even with the master enable off, as on the hardware; it is
    // just not served then.
    if (ctx_->halted && pending_interrupts(ctx_)) ctx_->halted = 0;
    ctx_->stopped = 0;
    if (ctx_->frame_done) gb_reset_frame(ctx_);
    if (ctx_->halted) {
        // Time has to pass while the CPU is halted, or the interrupt it waits for would never
        // come.
        gb_tick(ctx_, 4);
        return;
    }
    if (!interpret_) {
        gb_step(ctx_);
        return;
    }
    const uint16_t pc = ctx_->pc;
    // The difference in this counter is the number of instructions the session ran, which mark_run
    // needs.
    const uint64_t before = ctx_->interpreter_instructions;
    gb_interpret(ctx_, pc);
    mark_run(coverage_, ctx_, pc, ctx_->interpreter_instructions - before);
}

// Pushes the return address as a CALL would and runs until the routine returns to the breakpoint.
// Registers and bank are the caller's to set first. False means the cycle limit was reached;
// last_cycles_ then keeps its earlier value.
bool GuestMachine::call(uint16_t address, uint64_t max_cycles) {
    ctx_->sp = static_cast<uint16_t>(ctx_->sp - 2);
    gb_write16(ctx_, ctx_->sp, kReturnAddress);
    ctx_->pc = address;
    const uint64_t start = ctx_->total_cycles;
    while (ctx_->total_cycles - start < max_cycles) {
        scheduler_step();
        // LD B,B is one byte long, so after the breakpoint the program counter is one past the
        // return address.
        if (ctx_->pc == kReturnAddress + 1) {
            last_cycles_ = ctx_->total_cycles - start - 4;  // without the breakpoint's own 4 cycles
            return true;
        }
    }
    return false;
}

bool GuestMachine::at(uint16_t address, int bank) const {
    if (ctx_->pc != address) return false;
    // A negative bank accepts any bank, and outside 4000-7FFF the bank does not matter.
    if (bank < 0 || address < 0x4000 || address >= 0x8000) return true;
    return gb_resolve_rom_bank(ctx_, address) == bank;
}

// Runs one instruction in the machine's form, then checks the watches against the new program
// counter.
void GuestMachine::step() {
    const uint16_t pc = ctx_->pc;
    const uint64_t before = ctx_->interpreter_instructions;
    gb_debug_step(ctx_, interpret_);
    // An interrupt served in the step runs its vector's instruction, not pc's: pc counts as run all the same.
    mark_run(coverage_, ctx_, pc, std::min<uint64_t>(ctx_->interpreter_instructions - before, 1));
    if (ctx_->frame_done) gb_reset_frame(ctx_);
    note_watches();
}

// Registers an address to be noted each time a stepped run arrives there. A probe names a byte to
// record at each hit, and 0 means none; runs through call do not update watches.
GuestMachine::Watch& GuestMachine::watch(uint16_t address, int bank, uint16_t probe) {
    Watch w;
    w.address = address;
    w.bank = bank;
    w.probe = probe;
    watches_.push_back(w);
    return watches_.back();
}

// Called after a step, so it sees the state before the watched instruction runs.
void GuestMachine::note_watches() {
    for (Watch& w : watches_) {
        if (!at(w.address, w.bank)) continue;
        // The first hit's cycle is kept, while the values below, apart from the two lists, are
        // overwritten at each hit.
        if (w.hits++ == 0) w.first_cycle = ctx_->total_cycles;
        w.last_cycle = ctx_->total_cycles;
        w.a = ctx_->a;
        w.rom_bank = static_cast<uint8_t>(gb_resolve_rom_bank(ctx_, 0x4000));
        if (w.probe) w.values.push_back(peek(w.probe));
        if (w.keep_registers) w.registers.push_back({ctx_->a, bc(), de(), hl()});
    }
}

bool GuestMachine::step_to(uint16_t stop, int stop_bank, uint64_t max_cycles) {
    const uint64_t start = ctx_->total_cycles;
    while (ctx_->total_cycles - start < max_cycles) {
        // Steps before testing, so a machine already standing at the stop runs on until it gets
        // there again.
        step();
        if (at(stop, stop_bank)) return true;
    }
    return false;
}

// Steps to the given place while pressing Start for the screens that wait for it: the title and
// the level-start screen.
bool GuestMachine::play_to(uint16_t stop, int stop_bank, uint64_t max_cycles) {
    const uint64_t start = ctx_->total_cycles;
    // The title gives the tries (D089): with tries the title is over, and pressing Start for it again would
    // leave a press for the main loop (the pause). The start-up (0156) clears them and shows the title again.
    bool title_done = peek(0xD089) != 0 && ctx_->pc != 0x0156;
    while (ctx_->total_cycles - start < max_cycles) {
        step();
        if (ctx_->pc == 0x0156) title_done = false;
        if (ctx_->pc == 0x01C7) title_done = true;  // the title's return into the start-up
        const bool waiting = !title_done || (peek(0xFF94) & 0x02) != 0;  // the level-start screen
        // Start is down in even frames and up in odd ones, counted from the start of the run:
        // cycles 0-70223 down, 70224-140447 up. The release in between makes each press a new one.
        const bool down = waiting && (ctx_->total_cycles - start) / kFrameCycles % 2 == 0;
        // 07 clears bit 3, Start; the other buttons stay released.
        g_joypad_buttons = down ? 0x07 : 0x0F;
        if (at(stop, stop_bank)) {
            // The button is a global, so it is released on both ways out; otherwise the next run
            // would begin with Start held.
            g_joypad_buttons = 0x0F;
            return true;
        }
    }
    g_joypad_buttons = 0x0F;
    return false;
}

// Like call, but one instruction at a time, so watches work inside the routine.
bool GuestMachine::call_stepped(uint16_t address, uint64_t max_cycles) {
    ctx_->sp = static_cast<uint16_t>(ctx_->sp - 2);
    gb_write16(ctx_, ctx_->sp, kReturnAddress);
    ctx_->pc = address;
    // A watch on the routine's first instruction has to be noted here, since the first step
    // already leaves it.
    note_watches();
    const uint64_t start = ctx_->total_cycles;
    // Stops on reaching the return address, before the breakpoint runs, so no cycles are taken off
    // as in call.
    const bool returned = step_to(kReturnAddress, -1, max_cycles);
    last_cycles_ = ctx_->total_cycles - start;
    return returned;
}

bool GuestMachine::run_to(uint16_t address, int bank, uint64_t max_cycles) { return step_to(address, bank, max_cycles); }

void GuestMachine::run_frames(int frames) {
    for (int i = 0; i < frames; ++i) {
        // Clears the frame-done mark, which would otherwise end the interpreted loop before it ran
        // anything.
        gb_reset_frame(ctx_);
        if (!interpret_) {
            ctx_->stopped = 0;
            gb_run_cycles(ctx_, kFrameCycles);
        } else {
            // The subtraction is unsigned, so the count stays right if the cycle counter wraps
            // during the frame.
            const uint32_t start = ctx_->cycles;
            while (!ctx_->frame_done && ctx_->cycles - start < kFrameCycles) scheduler_step();
        }
    }
}

// Names the first difference, registers before memory, or returns an empty string when the two
// states agree.
std::string GuestMachine::difference(const GuestMachine& a, const GuestMachine& b) {
    const GBContext* x = a.ctx_;
    const GBContext* y = b.ctx_;
    char text[160];
    auto reg = [&](const char* name, uint64_t u, uint64_t v) {
        std::snprintf(text, sizeof text, "%s: %llX against %llX", name, static_cast<unsigned long long>(u),
                      static_cast<unsigned long long>(v));
        return std::string(text);
    };
    if (x->pc != y->pc) return reg("pc", x->pc, y->pc);
    if (x->sp != y->sp) return reg("sp", x->sp, y->sp);
    if (a.bc() != b.bc()) return reg("bc", a.bc(), b.bc());
    if (a.de() != b.de()) return reg("de", a.de(), b.de());
    if (a.hl() != b.hl()) return reg("hl", a.hl(), b.hl());
    if (x->a != y->a) return reg("a", x->a, y->a);
    if (a.flags() != b.flags()) return reg("flags", a.flags(), b.flags());
    if (x->ime != y->ime) return reg("ime", x->ime, y->ime);
    // Time is part of the state: both forms must spend exactly the same number of cycles, not only
    // reach the same result.
    if (x->total_cycles != y->total_cycles) return reg("total_cycles", x->total_cycles, y->total_cycles);
    if (x->rom_bank != y->rom_bank) return reg("rom_bank", x->rom_bank, y->rom_bank);
    const std::vector<Region> rx = regions(x), ry = regions(y);
    for (size_t r = 0; r < rx.size(); ++r) {
        for (size_t i = 0; i < rx[r].size; ++i) {
            if (rx[r].data[i] != ry[r].data[i]) {
                std::snprintf(text, sizeof text, "%s byte %zX: %02X against %02X", rx[r].name, i, rx[r].data[i],
                              ry[r].data[i]);
                return text;
            }
        }
    }
    return "";
}

// Runs the scenario once on each form, so anything it captures by reference is used twice and must
// not carry results from the first run into the second.
void run_both(const std::vector<Patch>& patches, const std::function<void(GuestMachine&)>& scenario, bool audio) {
    if (mutant_image()) {
        GuestMachine interpreted(Form::Interpreted, patches, audio);
        scenario(interpreted);
        return;
    }
    GuestMachine translated(Form::Translated, patches, audio);
    GuestMachine interpreted(Form::Interpreted, patches, audio);
    {
        // The trace names the form in every failure the scenario records.
        SCOPED_TRACE("translated");
        scenario(translated);
    }
    {
        SCOPED_TRACE("interpreted");
        scenario(interpreted);
    }
    EXPECT_EQ(GuestMachine::difference(translated, interpreted), "") << "translated and interpreted runs differ";
}

}  // namespace guest_test
