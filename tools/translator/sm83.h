// SM83 decoder and disassembler of the translator, on the instruction-set description the interpreter shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cpu/sm83_isa.h"

namespace sm83 {

// How an instruction is performed and timed. One value per row of the translation's instruction-form table,
// refined where the emitted operation differs (the row stays the same).
enum class Form : uint8_t {
    Undefined,   // D3 DB DD E3 E4 EB EC ED F4 FC FD
    Nop,
    LdRR,        // ld r,r' (registers only; ld b,b is LdBB)
    LdBB,        // ld b,b: the test breakpoint
    AluR,        // alu a,r
    IncR,
    DecR,
    Cpl,
    Scf,
    Ccf,
    Daa,
    Rlca,
    Rla,
    Rrca,
    Rra,
    LdRN,
    AluN,
    LdRRNN,      // ld rr,nn
    LdSPHL,
    AddHLRR,
    IncRR,
    DecRR,
    LdRHL,       // ld r,(hl)
    AluHL,       // alu a,(hl)
    LdABC,
    LdADE,
    LdHLR,       // ld (hl),r
    LdBCA,
    LdDEA,
    LdHLN,
    LdAHLI,      // ld a,(hl+)
    LdAHLD,
    LdHLIA,      // ld (hl+),a
    LdHLDA,
    LdhAN,       // ldh a,(n)
    LdhNA,
    LdAC,        // ld a,(ff00+c)
    LdCA,
    LdANN,
    LdNNA,
    LdNNSP,
    IncHLM,      // inc (hl)
    DecHLM,
    CbR,         // rotate/shift/bit/res/set on a register
    CbBitHL,     // bit n,(hl)
    CbHL,        // rotate/shift/res/set on (hl)
    Push,
    Pop,
    Jp,
    Jr,
    JpCC,
    JrCC,
    JpHL,
    Call,
    CallCC,
    Rst,
    Ret,
    RetCC,
    Reti,
    Ei,
    Di,
    Halt,
    Stop,
    AddSPE,
    LdHLSPE,
};

// Register numbering of the opcode fields: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
enum Reg8 : uint8_t { B = 0, C = 1, D = 2, E = 3, H = 4, L = 5, HLM = 6, A = 7 };
// 16-bit pairs of bits 5-4: 0 BC, 1 DE, 2 HL, 3 SP (AF for push and pop).
enum Reg16 : uint8_t { BC = 0, DE = 1, HL = 2, SP = 3, AF = 4 };
// ALU operations of bits 5-3.
enum Alu : uint8_t { Add = 0, Adc = 1, Sub = 2, Sbc = 3, And = 4, Xor = 5, Or = 6, Cp = 7 };
// Condition codes of bits 4-3.
enum Cond : uint8_t { NZ = 0, Z = 1, NC = 2, CY = 3 };
// CB groups: 0-7 the rotates and shifts of bits 5-3 for bytes 00-3F, then bit, res, set.
enum CbOp : uint8_t { Rlc = 0, Rrc = 1, Rl = 2, Rr = 3, Sla = 4, Sra = 5, Swap = 6, Srl = 7, Bit = 8, Res = 9, Set = 10 };

struct Instruction {
    uint16_t address = 0;  // guest address of the opcode
    uint8_t length = 0;    // bytes, 1-3
    uint8_t opcode = 0;
    uint8_t cb = 0;        // byte after the CB prefix
    Form form = Form::Undefined;
    uint8_t dst = 0;       // Reg8 / Reg16 destination, ALU op, condition or CB op (see decode)
    uint8_t src = 0;       // Reg8 / Reg16 source, or the bit number of bit/res/set
    uint8_t imm8 = 0;      // byte operand (n, e, or the vector of rst)
    uint16_t imm16 = 0;    // word operand
    uint16_t next() const { return static_cast<uint16_t>(address + length); }
    // Destination of a jr/jp/call/rst, valid only for those forms.
    uint16_t target() const;
};

// Bytes of the instruction starting with `opcode` (the CB prefix counts 2); undefined opcodes count 1.
uint8_t instruction_length(uint8_t opcode);
bool is_undefined_opcode(uint8_t opcode);

// Decodes the instruction at `address` from `bytes` (bytes[0] is the opcode); `available` is how many bytes remain
// before the end of the region. Returns false for an undefined opcode and for an instruction that would run past
// the region's end.
bool decode(const uint8_t* bytes, size_t available, uint16_t address, Instruction* out);

// Lower-case disassembly, e.g. "ld a,(hl+)", "jr nz,$0150", "ldh ($46),a".
std::string disassemble(const Instruction& insn);

// Total CPU cycles of the instruction, counting conditional transfers as not taken.
uint8_t base_cycles(const Instruction& insn);
// CPU cycles of a taken conditional transfer (equal to base_cycles for all other forms).
uint8_t taken_cycles(const Instruction& insn);

// Effect on Z, N, H and C of the instruction's table row ('-', '0', '1' or the flag's letter, in that order).
const char* flag_effects(const Instruction& insn);

// Control-flow properties used by the block analysis.
bool is_jump(Form form);            // jp, jr and their conditional forms (not jp (hl))
bool is_call(Form form);            // call, call cc
bool continues(Form form);          // the next instruction of the decode can follow this one
bool always_returns(Form form);     // the translated case always hands control back to the dispatch loop

const char* reg8_name(uint8_t reg);
const char* reg16_name(uint8_t reg);

}  // namespace sm83
