// A recording stand-in for the machine core, linked instead of dova_runtime by the instruction-level tests: a flat
// 64 KiB guest memory (HRAM, I/O and IE in the context's own buffers), a clock that only counts, and a log of every
// tick, bus access and OAM corruption check with the cycle at which it happened. It lets the tests see exactly where
// inside an instruction each access falls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gb_types.h"

struct FakeEvent {
    enum Kind : uint8_t { Read, Write, OamCheckRead, OamCheckWrite, Tick } kind;
    uint16_t address;  // Tick: the cycles ticked
    uint8_t value;
    bool oam_check;    // bus accesses: made with the bus's own OAM check
    uint32_t cycle;    // CPU cycles ticked since the log was cleared, before this event
    uint16_t pc;       // the context's pc when the event happened
};

// The log as text, one token per event: "t4" a tick, "R(FF05)" / "r(FF05)" a read with / without the bus's OAM
// check, "W(C000)=12" / "w(C000)=12" a write, "or(FE00)" / "ow(FE00)" a read / write corruption check.
std::string fake_render(const std::vector<FakeEvent>& events);

struct FakeTraceLine {
    uint16_t bank;
    uint16_t address;
};

struct FakeMachine {
    uint8_t memory[0x10000];
    std::vector<FakeEvent> events;
    std::vector<FakeTraceLine> trace;
    uint32_t cycle = 0;   // CPU cycles since clear_log
    int halt_calls = 0;
    int stop_calls = 0;
    bool recording = true;

    void clear_log() {
        events.clear();
        trace.clear();
        cycle = 0;
    }
    // Bus accesses only (no ticks, no OAM checks).
    std::vector<FakeEvent> accesses() const;
    uint32_t ticked() const { return cycle; }
};

extern FakeMachine g_fake;

// A context with its buffers, registered with the fake machine; memory and log cleared.
GBContext* fake_context_create();
void fake_context_destroy(GBContext* ctx);

// Puts bytes into flat guest memory (or the context's HRAM / I/O buffers) without logging.
void fake_poke(GBContext* ctx, uint16_t address, std::initializer_list<uint8_t> bytes);
uint8_t fake_peek(GBContext* ctx, uint16_t address);
