// The recording core stand-in (see fake_core.h). It follows the core's rules only as far as the primitives and the
// interpreter observe them: gb_tick's yield test and EI promotion, HALT and STOP entry, ROM bank resolution.
#include "fake_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gb_core.h"
#include "core/trace_hooks.h"
#include "io_registers.h"

FakeMachine g_fake;

std::string fake_render(const std::vector<FakeEvent>& events) {
    std::string out;
    char buf[32];
    for (const FakeEvent& e : events) {
        switch (e.kind) {
            case FakeEvent::Tick: std::snprintf(buf, sizeof buf, "t%u", e.address); break;
            case FakeEvent::Read: std::snprintf(buf, sizeof buf, "%c(%04X)", e.oam_check ? 'R' : 'r', e.address); break;
            case FakeEvent::Write:
                std::snprintf(buf, sizeof buf, "%c(%04X)=%02X", e.oam_check ? 'W' : 'w', e.address, e.value);
                break;
            case FakeEvent::OamCheckRead: std::snprintf(buf, sizeof buf, "or(%04X)", e.address); break;
            case FakeEvent::OamCheckWrite: std::snprintf(buf, sizeof buf, "ow(%04X)", e.address); break;
        }
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

std::vector<FakeEvent> FakeMachine::accesses() const {
    std::vector<FakeEvent> out;
    for (const FakeEvent& e : events)
        if (e.kind == FakeEvent::Read || e.kind == FakeEvent::Write) out.push_back(e);
    return out;
}

namespace {

uint8_t* cell(GBContext* ctx, uint16_t address) {
    if (address >= 0xFF80 && address <= 0xFFFE) return &ctx->hram[address - 0xFF80];
    if (address >= 0xFF00 && address <= 0xFF7F) return &ctx->io[address - 0xFF00];
    if (address == 0xFFFF) return &ctx->io[GB_IO_IE];
    if (address >= 0xC000 && address < 0xD000) return &ctx->wram[address - 0xC000];
    if (address >= 0xD000 && address < 0xE000) return &ctx->wram[(ctx->wram_bank << 12) | (address - 0xD000)];
    return &g_fake.memory[address];
}

GBContext* g_current = nullptr;

void log(FakeEvent::Kind kind, uint16_t address, uint8_t value, bool oam_check) {
    if (g_fake.recording)
        g_fake.events.push_back({kind, address, value, oam_check, g_fake.cycle, g_current ? g_current->pc : uint16_t(0)});
}

}  // namespace

GBContext* fake_context_create() {
    auto* ctx = static_cast<GBContext*>(std::calloc(1, sizeof(GBContext)));
    ctx->wram = static_cast<uint8_t*>(std::calloc(0x8000, 1));
    ctx->vram = static_cast<uint8_t*>(std::calloc(0x4000, 1));
    ctx->oam = static_cast<uint8_t*>(std::calloc(160, 1));
    ctx->hram = static_cast<uint8_t*>(std::calloc(127, 1));
    ctx->io = static_cast<uint8_t*>(std::calloc(129, 1));
    ctx->wram_bank = 1;
    ctx->rom_bank = 1;
    ctx->sp = 0xFFFE;
    ctx->translation_applies = 1;  // the tests' page dispatchers stand for the image's translation
    g_current = ctx;
    std::memset(g_fake.memory, 0, sizeof g_fake.memory);
    g_fake.clear_log();
    g_fake.halt_calls = 0;
    g_fake.stop_calls = 0;
    g_fake.recording = true;
    return ctx;
}

void fake_context_destroy(GBContext* ctx) {
    if (g_current == ctx) g_current = nullptr;
    std::free(ctx->wram);
    std::free(ctx->vram);
    std::free(ctx->oam);
    std::free(ctx->hram);
    std::free(ctx->io);
    std::free(ctx);
}

void fake_poke(GBContext* ctx, uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) *cell(ctx, address++) = b;
}

uint8_t fake_peek(GBContext* ctx, uint16_t address) { return *cell(ctx, address); }

// ---- The core functions the primitives, stubs and interpreter call ----

uint8_t dova_read8_impl(GBContext* ctx, uint16_t address, bool oam_check) {
    uint8_t value = *cell(ctx, address);
    log(FakeEvent::Read, address, value, oam_check);
    return value;
}

void dova_write8_impl(GBContext* ctx, uint16_t address, uint8_t value, bool oam_check) {
    log(FakeEvent::Write, address, value, oam_check);
    *cell(ctx, address) = value;
}

uint8_t gb_read8(GBContext* ctx, uint16_t address) { return dova_read8_impl(ctx, address, true); }
void gb_write8(GBContext* ctx, uint16_t address, uint8_t value) { dova_write8_impl(ctx, address, value, true); }

uint16_t gb_read16(GBContext* ctx, uint16_t address) {
    uint8_t low = gb_read8(ctx, address);
    uint8_t high = gb_read8(ctx, static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>((high << 8) | low);
}

void gb_write16(GBContext* ctx, uint16_t address, uint16_t value) {
    gb_write8(ctx, address, static_cast<uint8_t>(value));
    gb_write8(ctx, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

uint16_t gb_resolve_rom_bank(const GBContext* ctx, uint16_t address) {
    if (!ctx || address >= 0x8000) return 0;
    return address < 0x4000 ? 0 : ctx->rom_bank;
}

// The DMG rule for ROM addresses, the only ones the dispatch loop asks about: a transfer from anywhere but video RAM
// holds the cartridge bus.
bool dova_oam_dma_claims_cpu_addr(const GBContext* ctx, uint16_t address) {
    if (!dova_oam_dma_may_own_bus(ctx) || address >= 0x8000) return false;
    const uint8_t page = ctx->dma.active ? ctx->dma.active_source_high : ctx->dma.source_high;
    return page < 0x80 || page >= 0xA0;
}

void gb_tick(GBContext* ctx, uint32_t cycles) {
    if (g_fake.recording)
        g_fake.events.push_back({FakeEvent::Tick, static_cast<uint16_t>(cycles), 0, false, g_fake.cycle, ctx->pc});
    g_fake.cycle += cycles;
    ctx->cycles += cycles;
    // As the real time base: the yield test, then the delayed EI.
    if (ctx->ime && (ctx->io[GB_IO_IF] & ctx->io[GB_IO_IE] & 0x1F)) ctx->stopped = 1;
    if (ctx->ime_pending) {
        ctx->ime = 1;
        ctx->ime_pending = 0;
    }
}

void dova_trigger_oam_bug_write(GBContext*, uint16_t address) { log(FakeEvent::OamCheckWrite, address, 0, false); }
void dova_trigger_oam_bug_read(GBContext*, uint16_t address) { log(FakeEvent::OamCheckRead, address, 0, false); }

void dova_execute_halt(GBContext* ctx, uint16_t next_pc, uint32_t cycles) {
    ++g_fake.halt_calls;
    ctx->pc = next_pc;
    if (ctx->ime) {
        ctx->halt_bug = 0;
        ctx->halted = 1;
    } else if (ctx->io[GB_IO_IF] & ctx->io[GB_IO_IE] & 0x1F) {
        ctx->halted = 0;
        ctx->halt_bug = 1;
    } else {
        ctx->halt_bug = 0;
        ctx->halted = 1;
    }
    gb_tick(ctx, cycles);
}

void gb_stop(GBContext* ctx) {
    ++g_fake.stop_calls;
    ctx->stop_mode_active = 1;
    ctx->stopped = 1;
}

void dova_audio_sync(GBContext*) {}

namespace {
void record_entry(GBContext*, uint16_t bank, uint16_t address) { g_fake.trace.push_back({bank, address}); }
}  // namespace

// Only the entry-point trace is reached from the code under test.
DovaTraceHooks dova_trace_hooks = {.entry = record_entry};
