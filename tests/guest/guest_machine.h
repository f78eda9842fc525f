// A machine running the guest image (build/guest/guest.gb) with the game's translation, in one of two execution
// forms: translated (gb_dispatch and the generated blocks) or interpreted (gb_interpret for every instruction).
// Tests set guest state, call a routine or run from an address, and read the results; every case runs in both
// forms from the same image and must give the same machine.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "gb_types.h"
#include "guest_symbols.h"  // the guest's names and addresses, generated from its sources

namespace guest_test {

enum class Form { Translated, Interpreted };

const char* form_name(Form form);

// Cartridge bytes that the tests supply (tables and data the code reads): bank:address and the bytes there.
struct Patch {
    uint16_t bank;
    uint16_t address;
    std::vector<uint8_t> bytes;
};

// Where a routine returns to in calls: LD B,B (the test breakpoint) at 0xCF00, then JR back to it.
inline constexpr uint16_t kReturnAddress = 0xCF00;
inline constexpr uint16_t kTestStack = guest::guest_stack_top;  // the game's own stack top, in HRAM

class GuestMachine {
public:
    // With `audio`, the machine has its sound unit (the game's own tests run without one).
    explicit GuestMachine(Form form, const std::vector<Patch>& patches = {}, bool audio = false);
    ~GuestMachine();
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    GBContext* ctx() const { return ctx_; }
    Form form() const { return form_; }

    // Memory without bus side effects or access locks (ROM, WRAM, HRAM, VRAM, OAM, I/O bytes, IE).
    uint8_t peek(uint16_t address) const;
    void poke(uint16_t address, uint8_t value);
    void poke(uint16_t address, std::initializer_list<uint8_t> bytes);
    uint16_t peek16(uint16_t address) const;  // little-endian
    // A write through the bus (I/O registers with their effects).
    void write_io(uint16_t address, uint8_t value);
    uint8_t read_io(uint16_t address);

    // Maps a ROM bank the way the game does (rom_bank_shadow, then the bank register).
    void map_bank(uint8_t bank);
    void set_lcd(bool on);  // LCDC = E7h (on) or 00h
    // What the start-up leaves for the frame handshake: the OAM DMA routine at FF80, lcdc_shadow = LCDC = E7h,
    // bgp_shadow = E4h, IE = VBlank (plus timer), IME = 1, bank 1 mapped.
    void enable_frames(bool timer_too = false);

    // Calls the routine at `address` (a CALL without its own cycles): pushes kReturnAddress and runs until the
    // routine has returned there. False when it did not return within `max_cycles`. `cycles()` then holds the
    // time from the routine's first instruction to the end of its RET.
    bool call(uint16_t address, uint64_t max_cycles = 2'000'000);
    uint64_t cycles() const { return last_cycles_; }

    // Runs from pc one scheduler step at a time (interrupts served between instructions, as the scheduler does)
    // until pc = `address` with the given bank mapped at 4000-7FFF (bank 0 matches any), or `max_cycles` passed.
    bool run_to(uint16_t address, int bank = -1, uint64_t max_cycles = 5'000'000);
    // One instruction (or interrupt entry) in this machine's form, as the differential tester steps; updates the
    // watches.
    void step();
    // From reset through the title and the level start to the main loop's first pass (01F2): Start goes down
    // and up every other frame while the title or the level-start screen waits for it, and stays up otherwise,
    // so that the main loop finds no press of its own. False when 01F2 was not reached within `max_cycles`.
    bool start_game(uint64_t max_cycles = 40'000'000) { return play_to(0x01F2, -1, max_cycles); }
    // The same up to `stop` (bank as in run_to).
    bool play_to(uint16_t stop, int stop_bank, uint64_t max_cycles = 40'000'000);
    // Whole frames: the scheduler in this form until `frames` frames have ended.
    void run_frames(int frames);
    uint64_t total_cycles() const { return ctx_->total_cycles; }

    // Counts the instruction starts reached at `address` (bank as in run_to) while stepping.
    struct Watch {
        uint16_t address;
        int bank;
        int hits = 0;
        uint8_t a = 0;             // A at the last hit
        uint8_t rom_bank = 0;      // bank mapped at the last hit
        uint64_t first_cycle = 0;  // total_cycles at the first and last hit
        uint64_t last_cycle = 0;
        uint16_t probe = 0;            // when set: the byte there at every hit
        std::vector<uint8_t> values;
        bool keep_registers = false;   // when set: A, BC, DE and HL at every hit
        struct Registers {
            uint8_t a;
            uint16_t bc, de, hl;
        };
        std::vector<Registers> registers;
    };
    Watch& watch(uint16_t address, int bank = -1, uint16_t probe = 0);
    // call() one instruction at a time, so that the watches see every instruction start; stops when the routine
    // has returned to kReturnAddress.
    bool call_stepped(uint16_t address, uint64_t max_cycles = 5'000'000);
    // Steps until `stop` (bank as in run_to) is reached, updating the watches; false when max_cycles passed.
    bool step_to(uint16_t stop, int stop_bank = -1, uint64_t max_cycles = 5'000'000);

    // Registers as the interface tables list them.
    uint16_t bc() const { return static_cast<uint16_t>(ctx_->b << 8 | ctx_->c); }
    uint16_t de() const { return static_cast<uint16_t>(ctx_->d << 8 | ctx_->e); }
    uint16_t hl() const { return static_cast<uint16_t>(ctx_->h << 8 | ctx_->l); }
    void set_bc(uint16_t v) { ctx_->b = static_cast<uint8_t>(v >> 8); ctx_->c = static_cast<uint8_t>(v); }
    void set_de(uint16_t v) { ctx_->d = static_cast<uint8_t>(v >> 8); ctx_->e = static_cast<uint8_t>(v); }
    void set_hl(uint16_t v) { ctx_->h = static_cast<uint8_t>(v >> 8); ctx_->l = static_cast<uint8_t>(v); }
    uint8_t flags() const;  // Z N H C in bits 7-4
    void set_flags(uint8_t f);

    // The first difference between two machines in registers, cycle counters and memories ("" when none).
    static std::string difference(const GuestMachine& a, const GuestMachine& b);

private:
    void scheduler_step();
    bool at(uint16_t address, int bank) const;
    void note_watches();

    Form form_;
    bool interpret_;  // the interpreter steps the machine (the interpreted form, or any form of a changed image)
    GBContext* ctx_ = nullptr;
    uint64_t last_cycles_ = 0;
    std::deque<Watch> watches_;
    std::vector<bool>* coverage_ = nullptr;  // the instructions run, for the mutation tool
};

// The image's label `name` (guest::kLabels); a test failure and {0, 0} when the image has none.
guest::Label label_named(std::string_view name);

// The guest image as built, with the patches applied at their bank and address.
std::vector<uint8_t> guest_image(const std::vector<Patch>& patches = {});

// Runs `scenario` on a translated and on an interpreted machine built from the same patched image (each under a
// trace naming its form), then expects both machines to be equal.
void run_both(const std::vector<Patch>& patches, const std::function<void(GuestMachine&)>& scenario,
              bool audio = false);
inline void run_both(const std::function<void(GuestMachine&)>& scenario) { run_both({}, scenario); }

}  // namespace guest_test
