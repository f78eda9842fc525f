// The guest code interpreter, the execution stubs for code outside ROM, the dispatch fallback with its
// statistics, and the LCD on/off bookkeeping.
#pragma once

#include <cstdint>

#include "cpu/sm83_isa.h"
#include "gb_types.h"

// ---- Interpreter ----

// T-cycles per unprefixed opcode (conditional transfers counted as not taken; HALT, STOP, CB and the unused
// opcodes 4), and per CB-prefixed byte (the whole instruction: 8, 16 for (HL), 12 for BIT n,(HL)): the cycle
// columns of the instruction-set description.
inline constexpr const uint8_t (&OPCODE_CYCLES)[256] = sm83::kOpcodeCycles.values;
inline constexpr const uint8_t (&CB_OPCODE_CYCLES)[256] = sm83::kCbOpcodeCycles.values;

// Runs one session from pc until a taken control transfer, RETI, HALT, STOP or a yield (one instruction while
// `single_step` is set). On return `pc` holds the next guest address.
void gb_interpret(GBContext* ctx, uint16_t pc);
// gb_interpret for the dispatcher's fallbacks, inside one gb_dispatch run: nothing outside the machine has
// changed its state since the last tick, so that tick's fast-tick room still holds; `bank` is the ROM bank the
// dispatcher resolved for pc.
void dova_interpret_dispatched(GBContext* ctx, uint16_t pc, uint16_t bank);
// The access in the last machine cycle of the current instruction: ticks *remaining - 1, accesses through the
// bus, ticks 1, and sets *remaining to 0.
uint8_t interpreter_final_read8(GBContext* ctx, uint16_t address, uint8_t* remaining);
void interpreter_final_write8(GBContext* ctx, uint16_t address, uint8_t value, uint8_t* remaining);
// The 16-bit immediate of JP and CALL at pc, each byte in its own machine cycle (12 cycles, opcode included).
uint16_t interpreter_read_imm16_timed(GBContext* ctx);
// Stores a CB result by register index: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL) through the bus, 7 A. Untimed.
void set_reg8(GBContext* ctx, uint8_t index, uint8_t value);

// ---- Execution stubs: one instruction (or one whole OAM DMA wait) of code in RAM, without the interpreter ----

// Each returns true exactly when it performed the instruction; false means nothing was changed or ticked.
bool dova_try_execute_highmem_stub(GBContext* ctx, uint16_t pc);  // FF00-FF7F
bool dova_try_execute_ram_stub(GBContext* ctx, uint16_t pc);      // C000-FDFF, FF80-FFFE
bool dova_try_execute_hram_stub(GBContext* ctx, uint16_t pc);     // OAM DMA wait routines in HRAM
bool dova_match_hram_bytes(GBContext* ctx, uint16_t address, const uint8_t* pattern, uint16_t length);
void dova_execute_oam_dma_wait_loop(GBContext* ctx, uint16_t pc, bool writes_dma, bool loads_count);
// Condition code by bits 4-3 of the opcode: 0 NZ, 1 Z, 2 NC, 3 C; false above 3.
bool dova_condition_true(const GBContext* ctx, uint8_t code);
uint8_t dova_stub_final_read8(GBContext* ctx, uint16_t address, uint8_t cycles);
void dova_stub_final_write8(GBContext* ctx, uint16_t address, uint8_t value, uint8_t cycles);

// ---- Dispatch fallback and interpreter statistics ----

// "address_not_compiled", "bank_not_compiled", "page_not_compiled", "writable_hram", or "unknown".
const char* dova_dispatch_fallback_reason_name(uint32_t reason);
// Runs the interpreter at address; with fallback tracking on, also records the site and its cost.
void dova_execute_dispatch_fallback(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t reason,
                                    uint16_t compiled_bank_variants);
// Called by gb_interpret at the end of every session.
void dova_note_interpreter_session(GBContext* ctx, uint16_t bank, uint16_t address, uint32_t instructions,
                                   uint32_t cycles);
// Hotspot order: negative when a comes first.
int dova_compare_hotspots_desc(const GBInterpreterHotspot* a, const GBInterpreterHotspot* b);
// The "[PERF-COUNTERS]" line to standard error.
void dova_report_performance_counters(GBContext* ctx);
// Called by the PPU when an LCDC write switches the LCD off (lcd_on false) or on.
void dova_note_lcd_transition(GBContext* ctx, bool lcd_on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly,
                              uint8_t mode);
