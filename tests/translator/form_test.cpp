// The instruction-form table: for every opcode (256 unprefixed in three operand variants, 256 CB-prefixed), one
// translated instruction and one interpreted instruction, started from the same machine state, leave the same
// registers, flags, memories, PPU state and cycle counts. The image is generated (gen_form_image.py): each opcode
// stands in a slot of its own, which the translation reaches through a table of calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/gb_core.h"
#include "dispatch/dispatch.h"
#include "gb_types.h"
#include "interp/interpreter.h"
#include "io_registers.h"
#include "ppu/ppu.h"
#include "sm83.h"

namespace {

// Slot layout of gen_form_image.py.
constexpr uint16_t kPlainSlots = 0x1000;
constexpr uint16_t kVariantStride = 0x800;
constexpr uint16_t kCbSlots = 0x2800;
constexpr int kVariants = 3;
constexpr int kStatesPerSlot = 8;

std::vector<uint8_t> load_image() {
    std::ifstream f(FORM_IMAGE_PATH, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A guest address for a register pair or SP: mostly WRAM and HRAM, sometimes anywhere (I/O, VRAM, OAM, ROM).
uint16_t random_address(std::mt19937& rng) {
    const uint32_t kind = rng() % 10;
    if (kind < 6) return static_cast<uint16_t>(0xC000 + rng() % 0x2000);
    if (kind < 8) return static_cast<uint16_t>(0xFF80 + rng() % 0x7F);
    return static_cast<uint16_t>(rng());
}

// A machine that can be put back into the state it had after the ROM was loaded and the machine reset, so that
// each case starts from the same place without creating contexts.
class Machine {
public:
    explicit Machine(const std::vector<uint8_t>& image) {
        GBConfig config = *zanthor_default_config();
        config.audio_enabled = 0;
        ctx_ = gb_context_create(&config);
        if (!ctx_) return;
        gb_context_load_rom(ctx_, image.data(), image.size());
        gb_context_reset(ctx_, true);
        saved_ = *ctx_;
        vram_.assign(ctx_->vram, ctx_->vram + 0x4000);
        oam_.assign(ctx_->oam, ctx_->oam + 160);
        io_.assign(ctx_->io, ctx_->io + 129);
        std::memcpy(&ppu_, ctx_->ppu, sizeof ppu_);
    }
    ~Machine() { gb_context_destroy(ctx_); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    GBContext* get() const { return ctx_; }

    // The saved state, then random registers, flags, WRAM and HRAM from `seed`.
    GBContext* start(uint32_t seed) {
        *ctx_ = saved_;
        std::memcpy(ctx_->vram, vram_.data(), vram_.size());
        std::memcpy(ctx_->oam, oam_.data(), oam_.size());
        std::memcpy(ctx_->io, io_.data(), io_.size());
        std::memcpy(ctx_->ppu, &ppu_, sizeof ppu_);
        std::mt19937 rng(seed);
        for (size_t i = 0; i < 0x8000; ++i) ctx_->wram[i] = static_cast<uint8_t>(rng());
        for (size_t i = 0; i < 0x7F; ++i) ctx_->hram[i] = static_cast<uint8_t>(rng());
        ctx_->a = static_cast<uint8_t>(rng());
        const uint16_t bc = random_address(rng), de = random_address(rng), hl = random_address(rng);
        ctx_->b = static_cast<uint8_t>(bc >> 8);
        ctx_->c = static_cast<uint8_t>(bc);
        ctx_->d = static_cast<uint8_t>(de >> 8);
        ctx_->e = static_cast<uint8_t>(de);
        ctx_->h = static_cast<uint8_t>(hl >> 8);
        ctx_->l = static_cast<uint8_t>(hl);
        if (rng() % 4 == 0) ctx_->c = static_cast<uint8_t>(0x80 + rng() % 0x7F);  // FF00+C in HRAM
        ctx_->sp = random_address(rng);
        ctx_->f_z = rng() & 1;
        ctx_->f_n = rng() & 1;
        ctx_->f_h = rng() & 1;
        ctx_->f_c = rng() & 1;
        ctx_->ime = rng() & 1;
        ctx_->io[GB_IO_IF] = static_cast<uint8_t>(0xE0 | (rng() & 0x1F));  // IF
        ctx_->io[GB_IO_IE] = static_cast<uint8_t>(rng() & 0x1F);          // IE
        ctx_->single_step = 1;
        return ctx_;
    }

private:
    GBContext* ctx_ = nullptr;
    GBContext saved_{};
    std::vector<uint8_t> vram_, oam_, io_;
    GBPPUState ppu_{};
};

// Every field that differs, one per line; empty when the machines agree.
std::string differences(const GBContext* t, const GBContext* i) {
    std::string out;
    auto field = [&](const char* name, uint64_t x, uint64_t y) {
        if (x != y) out += std::string(name) + ": translated " + std::to_string(x) + ", interpreted " +
                           std::to_string(y) + "\n";
    };
    field("a", t->a, i->a);
    field("b", t->b, i->b);
    field("c", t->c, i->c);
    field("d", t->d, i->d);
    field("e", t->e, i->e);
    field("h", t->h, i->h);
    field("l", t->l, i->l);
    field("f", t->f, i->f);
    field("sp", t->sp, i->sp);
    field("pc", t->pc, i->pc);
    field("f_z", t->f_z, i->f_z);
    field("f_n", t->f_n, i->f_n);
    field("f_h", t->f_h, i->f_h);
    field("f_c", t->f_c, i->f_c);
    field("ime", t->ime, i->ime);
    field("ime_pending", t->ime_pending, i->ime_pending);
    field("halted", t->halted, i->halted);
    field("halt_bug", t->halt_bug, i->halt_bug);
    field("stopped", t->stopped, i->stopped);
    field("stop_mode_active", t->stop_mode_active, i->stop_mode_active);
    field("cycles", t->cycles, i->cycles);
    field("total_cycles", t->total_cycles, i->total_cycles);
    field("div_counter", t->div_counter, i->div_counter);
    field("rom_bank", t->rom_bank, i->rom_bank);
    field("dma.active", t->dma.active, i->dma.active);
    auto memory = [&](const char* name, const uint8_t* x, const uint8_t* y, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            if (x[k] != y[k]) {
                out += std::string(name) + "[" + std::to_string(k) + "]: translated " + std::to_string(x[k]) +
                       ", interpreted " + std::to_string(y[k]) + "\n";
                return;
            }
        }
    };
    memory("wram", t->wram, i->wram, 0x8000);
    memory("hram", t->hram, i->hram, 0x7F);
    memory("io", t->io, i->io, 129);
    memory("vram", t->vram, i->vram, 0x4000);
    memory("oam", t->oam, i->oam, 160);
    if (std::memcmp(t->ppu, i->ppu, sizeof(GBPPUState)) != 0) out += "ppu state differs\n";
    return out;
}

struct Slot {
    uint16_t address;
    std::string text;
};

std::vector<Slot> all_slots(const std::vector<uint8_t>& image) {
    std::vector<Slot> slots;
    auto add = [&](uint16_t address) {
        sm83::Instruction in;
        char unused[16];
        std::snprintf(unused, sizeof unused, "db $%02x", image[address]);
        std::string text = unused;
        if (sm83::decode(image.data() + address, 3, address, &in)) text = sm83::disassemble(in);
        slots.push_back({address, text});
    };
    for (int v = 0; v < kVariants; ++v)
        for (int op = 0; op < 256; ++op) add(static_cast<uint16_t>(kPlainSlots + v * kVariantStride + 8 * op));
    for (int cb = 0; cb < 256; ++cb) add(static_cast<uint16_t>(kCbSlots + 4 * cb));
    return slots;
}

TEST(TranslatorForms, EveryOpcodeMatchesTheInterpreter) {
    const std::vector<uint8_t> image = load_image();
    ASSERT_EQ(image.size(), 0x8000u) << FORM_IMAGE_PATH;
    Machine translated_machine(image), interpreted_machine(image);
    ASSERT_TRUE(translated_machine.get() && interpreted_machine.get());
    size_t cases = 0, failures = 0;
    for (const Slot& slot : all_slots(image)) {
        // An unused opcode is the interpreter's alone (no table row): one state shows the fallback takes it.
        const int states = slot.text.rfind("db ", 0) == 0 ? 1 : kStatesPerSlot;
        for (int s = 0; s < states; ++s) {
            const uint32_t seed = slot.address * 131u + static_cast<uint32_t>(s);
            GBContext* translated = translated_machine.start(seed);
            GBContext* interpreted = interpreted_machine.start(seed);
            gb_dispatch(translated, slot.address);
            gb_interpret(interpreted, slot.address);
            // The PPU may run behind the CPU between events; compare it caught up, as the differential tester does.
            gb_sync(translated);
            gb_sync(interpreted);
            std::string diff = differences(translated, interpreted);
            // The translated run must not have fallen back to the interpreter, except for an unused opcode.
            const uint64_t expected_sessions = states == 1 ? 1 : 0;
            if (translated->interpreter_entries != expected_sessions)
                diff += "interpreter sessions of the translated run: " +
                        std::to_string(translated->interpreter_entries) + "\n";
            ++cases;
            if (!diff.empty() && ++failures <= 20) {
                ADD_FAILURE() << std::hex << "0:" << slot.address << "  " << slot.text << " (state " << std::dec << s
                              << "):\n" << diff;
            }
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << cases << " cases";
}

// The page dispatch tables of the same translation: rows run translated code, an address listed only for other
// banks falls back with reason 2 and the number of those banks, an address without rows with reason 1, and page
// FF runs the HRAM routine's translation.
TEST(TranslatorForms, DispatchTablesFollowTheTableRule) {
    const std::vector<uint8_t> image = load_image();
    ASSERT_EQ(image.size(), 0x8000u);
    Machine machine(image);
    ASSERT_TRUE(machine.get());
    const uint8_t saved_tracking = dova_dispatch_fallback_tracking_enabled;
    dova_dispatch_fallback_tracking_enabled = 1;
    struct Case {
        void (*page)(GBContext*, uint16_t, uint16_t);
        uint16_t address;
        uint16_t bank;
        uint32_t reason;  // 0: runs translated
        uint16_t variants;
    };
    const Case cases[] = {
        {zanthor_dispatch_10, 0x1000, 0, 0, 0},                                  // nop slot
        {zanthor_dispatch_10, 0x1000, 2, GB_FALLBACK_BANK_NOT_COMPILED, 1},     // bank 0 page, other bank mapped
        {zanthor_dispatch_0f, 0x0FF0, 0, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0},  // unused opcode, no instruction
        {zanthor_dispatch_40, 0x4000, 1, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0},  // nothing translated in bank 1
        {zanthor_dispatch_ff, 0xFF83, 0, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0},  // inside the HRAM routine's operand
    };
    for (const Case& c : cases) {
        GBContext* ctx = machine.start(1);
        ctx->pc = c.address;
        c.page(ctx, c.address, c.bank);
        if (c.reason == 0) {
            EXPECT_EQ(ctx->interpreter_entries, 0u) << std::hex << c.address;
            EXPECT_EQ(ctx->fallback_site_count, 0u) << std::hex << c.address;
            continue;
        }
        ASSERT_EQ(ctx->fallback_site_count, 1u) << std::hex << c.address;
        EXPECT_EQ(ctx->fallback_sites[0].reason, c.reason) << std::hex << c.address;
        EXPECT_EQ(ctx->fallback_sites[0].bank, c.bank) << std::hex << c.address;
        EXPECT_EQ(ctx->fallback_sites[0].compiled_bank_variants, c.variants) << std::hex << c.address;
    }
    // The HRAM routine from FF80 and from its second byte runs translated: ld a,$c0 / ret nz.
    const uint16_t hram_starts[] = {0xFF80, 0xFF81, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89};
    for (uint16_t start : hram_starts) {
        GBContext* ctx = machine.start(2);
        std::memcpy(ctx->hram, kDovaOamDmaRoutine, sizeof kDovaOamDmaRoutine);
        ctx->pc = start;
        zanthor_dispatch_ff(ctx, start, 0);
        EXPECT_EQ(ctx->interpreter_entries, 0u) << std::hex << start;
        EXPECT_EQ(ctx->fallback_site_count, 0u) << std::hex << start;
    }
    dova_dispatch_fallback_tracking_enabled = saved_tracking;
}

}  // namespace
