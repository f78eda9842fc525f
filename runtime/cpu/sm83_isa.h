// The SM83 instruction set, described once: for every opcode its disassembly, length, cycles, operand form and
// flag effects.
// The interpreter takes its cycle counts from here; the translator its lengths, cycle counts, flag effects and
// disassembly.
#pragma once

#include <cstdint>

namespace sm83 {

// CPU cycles of one machine cycle: one bus access, or one internal step.
inline constexpr uint8_t kMachineCycle = 4;

// How the operand bytes after the opcode are read and shown ('%' in the text stands for the operand).
enum class Operand : uint8_t {
    None,      // no operand (STOP's second byte is skipped, not shown)
    Imm8,      // n: "$1d"
    Imm16,     // nn, low byte first: "$1d16"
    Rel8,      // signed displacement from the next instruction, shown as the target: "$0150"
    High8,     // n of FF00+n: "$46"
    Signed8,   // signed e of ADD SP,e: "-2"
    SpOffset,  // signed e of LD HL,SP+e, with its sign: "+5", "-2"
    Prefix,    // CB: the next byte selects the instruction in kCbOpcodes
};

struct OpcodeInfo {
    const char* text;      // lower-case disassembly
    uint8_t length;        // bytes, opcode (and CB prefix) included
    uint8_t cycles;        // CPU cycles; conditional transfers not taken
    uint8_t taken_cycles;  // CPU cycles of a taken conditional transfer (= cycles for every other opcode)
    Operand operand;
    bool defined;          // false for the unused opcodes D3 DB DD E3 E4 EB EC ED F4 FC FD
    // Effect on Z, N, H and C in that order: '-' unchanged, '0' or '1' set to that value, the flag's letter set
    // from the operation's result.
    const char* flags;
};

// Unprefixed opcodes. HALT and STOP count 4 cycles; the CB prefix counts 4 here and its instruction is described
// whole (both bytes, all cycles) in kCbOpcodes; an unused opcode takes 4 cycles and one byte.
// clang-format off
inline constexpr OpcodeInfo kOpcodes[256] = {
    {"nop", 1, 4, 4, Operand::None, true, "----"},  // 00
    {"ld bc,%", 3, 12, 12, Operand::Imm16, true, "----"},  // 01
    {"ld (bc),a", 1, 8, 8, Operand::None, true, "----"},  // 02
    {"inc bc", 1, 8, 8, Operand::None, true, "----"},  // 03
    {"inc b", 1, 4, 4, Operand::None, true, "Z0H-"},  // 04
    {"dec b", 1, 4, 4, Operand::None, true, "Z1H-"},  // 05
    {"ld b,%", 2, 8, 8, Operand::Imm8, true, "----"},  // 06
    {"rlca", 1, 4, 4, Operand::None, true, "000C"},  // 07
    {"ld (%),sp", 3, 20, 20, Operand::Imm16, true, "----"},  // 08
    {"add hl,bc", 1, 8, 8, Operand::None, true, "-0HC"},  // 09
    {"ld a,(bc)", 1, 8, 8, Operand::None, true, "----"},  // 0A
    {"dec bc", 1, 8, 8, Operand::None, true, "----"},  // 0B
    {"inc c", 1, 4, 4, Operand::None, true, "Z0H-"},  // 0C
    {"dec c", 1, 4, 4, Operand::None, true, "Z1H-"},  // 0D
    {"ld c,%", 2, 8, 8, Operand::Imm8, true, "----"},  // 0E
    {"rrca", 1, 4, 4, Operand::None, true, "000C"},  // 0F
    {"stop", 2, 4, 4, Operand::None, true, "----"},  // 10
    {"ld de,%", 3, 12, 12, Operand::Imm16, true, "----"},  // 11
    {"ld (de),a", 1, 8, 8, Operand::None, true, "----"},  // 12
    {"inc de", 1, 8, 8, Operand::None, true, "----"},  // 13
    {"inc d", 1, 4, 4, Operand::None, true, "Z0H-"},  // 14
    {"dec d", 1, 4, 4, Operand::None, true, "Z1H-"},  // 15
    {"ld d,%", 2, 8, 8, Operand::Imm8, true, "----"},  // 16
    {"rla", 1, 4, 4, Operand::None, true, "000C"},  // 17
    {"jr %", 2, 12, 12, Operand::Rel8, true, "----"},  // 18
    {"add hl,de", 1, 8, 8, Operand::None, true, "-0HC"},  // 19
    {"ld a,(de)", 1, 8, 8, Operand::None, true, "----"},  // 1A
    {"dec de", 1, 8, 8, Operand::None, true, "----"},  // 1B
    {"inc e", 1, 4, 4, Operand::None, true, "Z0H-"},  // 1C
    {"dec e", 1, 4, 4, Operand::None, true, "Z1H-"},  // 1D
    {"ld e,%", 2, 8, 8, Operand::Imm8, true, "----"},  // 1E
    {"rra", 1, 4, 4, Operand::None, true, "000C"},  // 1F
    {"jr nz,%", 2, 8, 12, Operand::Rel8, true, "----"},  // 20
    {"ld hl,%", 3, 12, 12, Operand::Imm16, true, "----"},  // 21
    {"ld (hl+),a", 1, 8, 8, Operand::None, true, "----"},  // 22
    {"inc hl", 1, 8, 8, Operand::None, true, "----"},  // 23
    {"inc h", 1, 4, 4, Operand::None, true, "Z0H-"},  // 24
    {"dec h", 1, 4, 4, Operand::None, true, "Z1H-"},  // 25
    {"ld h,%", 2, 8, 8, Operand::Imm8, true, "----"},  // 26
    {"daa", 1, 4, 4, Operand::None, true, "Z-0C"},  // 27
    {"jr z,%", 2, 8, 12, Operand::Rel8, true, "----"},  // 28
    {"add hl,hl", 1, 8, 8, Operand::None, true, "-0HC"},  // 29
    {"ld a,(hl+)", 1, 8, 8, Operand::None, true, "----"},  // 2A
    {"dec hl", 1, 8, 8, Operand::None, true, "----"},  // 2B
    {"inc l", 1, 4, 4, Operand::None, true, "Z0H-"},  // 2C
    {"dec l", 1, 4, 4, Operand::None, true, "Z1H-"},  // 2D
    {"ld l,%", 2, 8, 8, Operand::Imm8, true, "----"},  // 2E
    {"cpl", 1, 4, 4, Operand::None, true, "-11-"},  // 2F
    {"jr nc,%", 2, 8, 12, Operand::Rel8, true, "----"},  // 30
    {"ld sp,%", 3, 12, 12, Operand::Imm16, true, "----"},  // 31
    {"ld (hl-),a", 1, 8, 8, Operand::None, true, "----"},  // 32
    {"inc sp", 1, 8, 8, Operand::None, true, "----"},  // 33
    {"inc (hl)", 1, 12, 12, Operand::None, true, "Z0H-"},  // 34
    {"dec (hl)", 1, 12, 12, Operand::None, true, "Z1H-"},  // 35
    {"ld (hl),%", 2, 12, 12, Operand::Imm8, true, "----"},  // 36
    {"scf", 1, 4, 4, Operand::None, true, "-001"},  // 37
    {"jr c,%", 2, 8, 12, Operand::Rel8, true, "----"},  // 38
    {"add hl,sp", 1, 8, 8, Operand::None, true, "-0HC"},  // 39
    {"ld a,(hl-)", 1, 8, 8, Operand::None, true, "----"},  // 3A
    {"dec sp", 1, 8, 8, Operand::None, true, "----"},  // 3B
    {"inc a", 1, 4, 4, Operand::None, true, "Z0H-"},  // 3C
    {"dec a", 1, 4, 4, Operand::None, true, "Z1H-"},  // 3D
    {"ld a,%", 2, 8, 8, Operand::Imm8, true, "----"},  // 3E
    {"ccf", 1, 4, 4, Operand::None, true, "-00C"},  // 3F
    {"ld b,b", 1, 4, 4, Operand::None, true, "----"},  // 40
    {"ld b,c", 1, 4, 4, Operand::None, true, "----"},  // 41
    {"ld b,d", 1, 4, 4, Operand::None, true, "----"},  // 42
    {"ld b,e", 1, 4, 4, Operand::None, true, "----"},  // 43
    {"ld b,h", 1, 4, 4, Operand::None, true, "----"},  // 44
    {"ld b,l", 1, 4, 4, Operand::None, true, "----"},  // 45
    {"ld b,(hl)", 1, 8, 8, Operand::None, true, "----"},  // 46
    {"ld b,a", 1, 4, 4, Operand::None, true, "----"},  // 47
    {"ld c,b", 1, 4, 4, Operand::None, true, "----"},  // 48
    {"ld c,c", 1, 4, 4, Operand::None, true, "----"},  // 49
    {"ld c,d", 1, 4, 4, Operand::None, true, "----"},  // 4A
    {"ld c,e", 1, 4, 4, Operand::None, true, "----"},  // 4B
    {"ld c,h", 1, 4, 4, Operand::None, true, "----"},  // 4C
    {"ld c,l", 1, 4, 4, Operand::None, true, "----"},  // 4D
    {"ld c,(hl)", 1, 8, 8, Operand::None, true, "----"},  // 4E
    {"ld c,a", 1, 4, 4, Operand::None, true, "----"},  // 4F
    {"ld d,b", 1, 4, 4, Operand::None, true, "----"},  // 50
    {"ld d,c", 1, 4, 4, Operand::None, true, "----"},  // 51
    {"ld d,d", 1, 4, 4, Operand::None, true, "----"},  // 52
    {"ld d,e", 1, 4, 4, Operand::None, true, "----"},  // 53
    {"ld d,h", 1, 4, 4, Operand::None, true, "----"},  // 54
    {"ld d,l", 1, 4, 4, Operand::None, true, "----"},  // 55
    {"ld d,(hl)", 1, 8, 8, Operand::None, true, "----"},  // 56
    {"ld d,a", 1, 4, 4, Operand::None, true, "----"},  // 57
    {"ld e,b", 1, 4, 4, Operand::None, true, "----"},  // 58
    {"ld e,c", 1, 4, 4, Operand::None, true, "----"},  // 59
    {"ld e,d", 1, 4, 4, Operand::None, true, "----"},  // 5A
    {"ld e,e", 1, 4, 4, Operand::None, true, "----"},  // 5B
    {"ld e,h", 1, 4, 4, Operand::None, true, "----"},  // 5C
    {"ld e,l", 1, 4, 4, Operand::None, true, "----"},  // 5D
    {"ld e,(hl)", 1, 8, 8, Operand::None, true, "----"},  // 5E
    {"ld e,a", 1, 4, 4, Operand::None, true, "----"},  // 5F
    {"ld h,b", 1, 4, 4, Operand::None, true, "----"},  // 60
    {"ld h,c", 1, 4, 4, Operand::None, true, "----"},  // 61
    {"ld h,d", 1, 4, 4, Operand::None, true, "----"},  // 62
    {"ld h,e", 1, 4, 4, Operand::None, true, "----"},  // 63
    {"ld h,h", 1, 4, 4, Operand::None, true, "----"},  // 64
    {"ld h,l", 1, 4, 4, Operand::None, true, "----"},  // 65
    {"ld h,(hl)", 1, 8, 8, Operand::None, true, "----"},  // 66
    {"ld h,a", 1, 4, 4, Operand::None, true, "----"},  // 67
    {"ld l,b", 1, 4, 4, Operand::None, true, "----"},  // 68
    {"ld l,c", 1, 4, 4, Operand::None, true, "----"},  // 69
    {"ld l,d", 1, 4, 4, Operand::None, true, "----"},  // 6A
    {"ld l,e", 1, 4, 4, Operand::None, true, "----"},  // 6B
    {"ld l,h", 1, 4, 4, Operand::None, true, "----"},  // 6C
    {"ld l,l", 1, 4, 4, Operand::None, true, "----"},  // 6D
    {"ld l,(hl)", 1, 8, 8, Operand::None, true, "----"},  // 6E
    {"ld l,a", 1, 4, 4, Operand::None, true, "----"},  // 6F
    {"ld (hl),b", 1, 8, 8, Operand::None, true, "----"},  // 70
    {"ld (hl),c", 1, 8, 8, Operand::None, true, "----"},  // 71
    {"ld (hl),d", 1, 8, 8, Operand::None, true, "----"},  // 72
    {"ld (hl),e", 1, 8, 8, Operand::None, true, "----"},  // 73
    {"ld (hl),h", 1, 8, 8, Operand::None, true, "----"},  // 74
    {"ld (hl),l", 1, 8, 8, Operand::None, true, "----"},  // 75
    {"halt", 1, 4, 4, Operand::None, true, "----"},  // 76
    {"ld (hl),a", 1, 8, 8, Operand::None, true, "----"},  // 77
    {"ld a,b", 1, 4, 4, Operand::None, true, "----"},  // 78
    {"ld a,c", 1, 4, 4, Operand::None, true, "----"},  // 79
    {"ld a,d", 1, 4, 4, Operand::None, true, "----"},  // 7A
    {"ld a,e", 1, 4, 4, Operand::None, true, "----"},  // 7B
    {"ld a,h", 1, 4, 4, Operand::None, true, "----"},  // 7C
    {"ld a,l", 1, 4, 4, Operand::None, true, "----"},  // 7D
    {"ld a,(hl)", 1, 8, 8, Operand::None, true, "----"},  // 7E
    {"ld a,a", 1, 4, 4, Operand::None, true, "----"},  // 7F
    {"add a,b", 1, 4, 4, Operand::None, true, "Z0HC"},  // 80
    {"add a,c", 1, 4, 4, Operand::None, true, "Z0HC"},  // 81
    {"add a,d", 1, 4, 4, Operand::None, true, "Z0HC"},  // 82
    {"add a,e", 1, 4, 4, Operand::None, true, "Z0HC"},  // 83
    {"add a,h", 1, 4, 4, Operand::None, true, "Z0HC"},  // 84
    {"add a,l", 1, 4, 4, Operand::None, true, "Z0HC"},  // 85
    {"add a,(hl)", 1, 8, 8, Operand::None, true, "Z0HC"},  // 86
    {"add a,a", 1, 4, 4, Operand::None, true, "Z0HC"},  // 87
    {"adc a,b", 1, 4, 4, Operand::None, true, "Z0HC"},  // 88
    {"adc a,c", 1, 4, 4, Operand::None, true, "Z0HC"},  // 89
    {"adc a,d", 1, 4, 4, Operand::None, true, "Z0HC"},  // 8A
    {"adc a,e", 1, 4, 4, Operand::None, true, "Z0HC"},  // 8B
    {"adc a,h", 1, 4, 4, Operand::None, true, "Z0HC"},  // 8C
    {"adc a,l", 1, 4, 4, Operand::None, true, "Z0HC"},  // 8D
    {"adc a,(hl)", 1, 8, 8, Operand::None, true, "Z0HC"},  // 8E
    {"adc a,a", 1, 4, 4, Operand::None, true, "Z0HC"},  // 8F
    {"sub b", 1, 4, 4, Operand::None, true, "Z1HC"},  // 90
    {"sub c", 1, 4, 4, Operand::None, true, "Z1HC"},  // 91
    {"sub d", 1, 4, 4, Operand::None, true, "Z1HC"},  // 92
    {"sub e", 1, 4, 4, Operand::None, true, "Z1HC"},  // 93
    {"sub h", 1, 4, 4, Operand::None, true, "Z1HC"},  // 94
    {"sub l", 1, 4, 4, Operand::None, true, "Z1HC"},  // 95
    {"sub (hl)", 1, 8, 8, Operand::None, true, "Z1HC"},  // 96
    {"sub a", 1, 4, 4, Operand::None, true, "Z1HC"},  // 97
    {"sbc a,b", 1, 4, 4, Operand::None, true, "Z1HC"},  // 98
    {"sbc a,c", 1, 4, 4, Operand::None, true, "Z1HC"},  // 99
    {"sbc a,d", 1, 4, 4, Operand::None, true, "Z1HC"},  // 9A
    {"sbc a,e", 1, 4, 4, Operand::None, true, "Z1HC"},  // 9B
    {"sbc a,h", 1, 4, 4, Operand::None, true, "Z1HC"},  // 9C
    {"sbc a,l", 1, 4, 4, Operand::None, true, "Z1HC"},  // 9D
    {"sbc a,(hl)", 1, 8, 8, Operand::None, true, "Z1HC"},  // 9E
    {"sbc a,a", 1, 4, 4, Operand::None, true, "Z1HC"},  // 9F
    {"and b", 1, 4, 4, Operand::None, true, "Z010"},  // A0
    {"and c", 1, 4, 4, Operand::None, true, "Z010"},  // A1
    {"and d", 1, 4, 4, Operand::None, true, "Z010"},  // A2
    {"and e", 1, 4, 4, Operand::None, true, "Z010"},  // A3
    {"and h", 1, 4, 4, Operand::None, true, "Z010"},  // A4
    {"and l", 1, 4, 4, Operand::None, true, "Z010"},  // A5
    {"and (hl)", 1, 8, 8, Operand::None, true, "Z010"},  // A6
    {"and a", 1, 4, 4, Operand::None, true, "Z010"},  // A7
    {"xor b", 1, 4, 4, Operand::None, true, "Z000"},  // A8
    {"xor c", 1, 4, 4, Operand::None, true, "Z000"},  // A9
    {"xor d", 1, 4, 4, Operand::None, true, "Z000"},  // AA
    {"xor e", 1, 4, 4, Operand::None, true, "Z000"},  // AB
    {"xor h", 1, 4, 4, Operand::None, true, "Z000"},  // AC
    {"xor l", 1, 4, 4, Operand::None, true, "Z000"},  // AD
    {"xor (hl)", 1, 8, 8, Operand::None, true, "Z000"},  // AE
    {"xor a", 1, 4, 4, Operand::None, true, "Z000"},  // AF
    {"or b", 1, 4, 4, Operand::None, true, "Z000"},  // B0
    {"or c", 1, 4, 4, Operand::None, true, "Z000"},  // B1
    {"or d", 1, 4, 4, Operand::None, true, "Z000"},  // B2
    {"or e", 1, 4, 4, Operand::None, true, "Z000"},  // B3
    {"or h", 1, 4, 4, Operand::None, true, "Z000"},  // B4
    {"or l", 1, 4, 4, Operand::None, true, "Z000"},  // B5
    {"or (hl)", 1, 8, 8, Operand::None, true, "Z000"},  // B6
    {"or a", 1, 4, 4, Operand::None, true, "Z000"},  // B7
    {"cp b", 1, 4, 4, Operand::None, true, "Z1HC"},  // B8
    {"cp c", 1, 4, 4, Operand::None, true, "Z1HC"},  // B9
    {"cp d", 1, 4, 4, Operand::None, true, "Z1HC"},  // BA
    {"cp e", 1, 4, 4, Operand::None, true, "Z1HC"},  // BB
    {"cp h", 1, 4, 4, Operand::None, true, "Z1HC"},  // BC
    {"cp l", 1, 4, 4, Operand::None, true, "Z1HC"},  // BD
    {"cp (hl)", 1, 8, 8, Operand::None, true, "Z1HC"},  // BE
    {"cp a", 1, 4, 4, Operand::None, true, "Z1HC"},  // BF
    {"ret nz", 1, 8, 20, Operand::None, true, "----"},  // C0
    {"pop bc", 1, 12, 12, Operand::None, true, "----"},  // C1
    {"jp nz,%", 3, 12, 16, Operand::Imm16, true, "----"},  // C2
    {"jp %", 3, 16, 16, Operand::Imm16, true, "----"},  // C3
    {"call nz,%", 3, 12, 24, Operand::Imm16, true, "----"},  // C4
    {"push bc", 1, 16, 16, Operand::None, true, "----"},  // C5
    {"add a,%", 2, 8, 8, Operand::Imm8, true, "Z0HC"},  // C6
    {"rst $00", 1, 16, 16, Operand::None, true, "----"},  // C7
    {"ret z", 1, 8, 20, Operand::None, true, "----"},  // C8
    {"ret", 1, 16, 16, Operand::None, true, "----"},  // C9
    {"jp z,%", 3, 12, 16, Operand::Imm16, true, "----"},  // CA
    {"prefix cb", 2, 4, 4, Operand::Prefix, true, "----"},  // CB: the whole instruction is in kCbOpcodes
    {"call z,%", 3, 12, 24, Operand::Imm16, true, "----"},  // CC
    {"call %", 3, 24, 24, Operand::Imm16, true, "----"},  // CD
    {"adc a,%", 2, 8, 8, Operand::Imm8, true, "Z0HC"},  // CE
    {"rst $08", 1, 16, 16, Operand::None, true, "----"},  // CF
    {"ret nc", 1, 8, 20, Operand::None, true, "----"},  // D0
    {"pop de", 1, 12, 12, Operand::None, true, "----"},  // D1
    {"jp nc,%", 3, 12, 16, Operand::Imm16, true, "----"},  // D2
    {"db $d3", 1, 4, 4, Operand::None, false, "----"},  // D3
    {"call nc,%", 3, 12, 24, Operand::Imm16, true, "----"},  // D4
    {"push de", 1, 16, 16, Operand::None, true, "----"},  // D5
    {"sub %", 2, 8, 8, Operand::Imm8, true, "Z1HC"},  // D6
    {"rst $10", 1, 16, 16, Operand::None, true, "----"},  // D7
    {"ret c", 1, 8, 20, Operand::None, true, "----"},  // D8
    {"reti", 1, 16, 16, Operand::None, true, "----"},  // D9
    {"jp c,%", 3, 12, 16, Operand::Imm16, true, "----"},  // DA
    {"db $db", 1, 4, 4, Operand::None, false, "----"},  // DB
    {"call c,%", 3, 12, 24, Operand::Imm16, true, "----"},  // DC
    {"db $dd", 1, 4, 4, Operand::None, false, "----"},  // DD
    {"sbc a,%", 2, 8, 8, Operand::Imm8, true, "Z1HC"},  // DE
    {"rst $18", 1, 16, 16, Operand::None, true, "----"},  // DF
    {"ldh (%),a", 2, 12, 12, Operand::High8, true, "----"},  // E0
    {"pop hl", 1, 12, 12, Operand::None, true, "----"},  // E1
    {"ld ($ff00+c),a", 1, 8, 8, Operand::None, true, "----"},  // E2
    {"db $e3", 1, 4, 4, Operand::None, false, "----"},  // E3
    {"db $e4", 1, 4, 4, Operand::None, false, "----"},  // E4
    {"push hl", 1, 16, 16, Operand::None, true, "----"},  // E5
    {"and %", 2, 8, 8, Operand::Imm8, true, "Z010"},  // E6
    {"rst $20", 1, 16, 16, Operand::None, true, "----"},  // E7
    {"add sp,%", 2, 16, 16, Operand::Signed8, true, "00HC"},  // E8
    {"jp hl", 1, 4, 4, Operand::None, true, "----"},  // E9
    {"ld (%),a", 3, 16, 16, Operand::Imm16, true, "----"},  // EA
    {"db $eb", 1, 4, 4, Operand::None, false, "----"},  // EB
    {"db $ec", 1, 4, 4, Operand::None, false, "----"},  // EC
    {"db $ed", 1, 4, 4, Operand::None, false, "----"},  // ED
    {"xor %", 2, 8, 8, Operand::Imm8, true, "Z000"},  // EE
    {"rst $28", 1, 16, 16, Operand::None, true, "----"},  // EF
    {"ldh a,(%)", 2, 12, 12, Operand::High8, true, "----"},  // F0
    {"pop af", 1, 12, 12, Operand::None, true, "ZNHC"},  // F1
    {"ld a,($ff00+c)", 1, 8, 8, Operand::None, true, "----"},  // F2
    {"di", 1, 4, 4, Operand::None, true, "----"},  // F3
    {"db $f4", 1, 4, 4, Operand::None, false, "----"},  // F4
    {"push af", 1, 16, 16, Operand::None, true, "----"},  // F5
    {"or %", 2, 8, 8, Operand::Imm8, true, "Z000"},  // F6
    {"rst $30", 1, 16, 16, Operand::None, true, "----"},  // F7
    {"ld hl,sp%", 2, 12, 12, Operand::SpOffset, true, "00HC"},  // F8
    {"ld sp,hl", 1, 8, 8, Operand::None, true, "----"},  // F9
    {"ld a,(%)", 3, 16, 16, Operand::Imm16, true, "----"},  // FA
    {"ei", 1, 4, 4, Operand::None, true, "----"},  // FB
    {"db $fc", 1, 4, 4, Operand::None, false, "----"},  // FC
    {"db $fd", 1, 4, 4, Operand::None, false, "----"},  // FD
    {"cp %", 2, 8, 8, Operand::Imm8, true, "Z1HC"},  // FE
    {"rst $38", 1, 16, 16, Operand::None, true, "----"},  // FF
};

// CB-prefixed instructions by the byte after the prefix: 8 cycles on a register, 16 on (HL), 12 for BIT n,(HL).
inline constexpr OpcodeInfo kCbOpcodes[256] = {
    {"rlc b", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 00
    {"rlc c", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 01
    {"rlc d", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 02
    {"rlc e", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 03
    {"rlc h", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 04
    {"rlc l", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 05
    {"rlc (hl)", 2, 16, 16, Operand::None, true, "Z00C"},  // CB 06
    {"rlc a", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 07
    {"rrc b", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 08
    {"rrc c", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 09
    {"rrc d", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 0A
    {"rrc e", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 0B
    {"rrc h", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 0C
    {"rrc l", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 0D
    {"rrc (hl)", 2, 16, 16, Operand::None, true, "Z00C"},  // CB 0E
    {"rrc a", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 0F
    {"rl b", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 10
    {"rl c", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 11
    {"rl d", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 12
    {"rl e", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 13
    {"rl h", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 14
    {"rl l", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 15
    {"rl (hl)", 2, 16, 16, Operand::None, true, "Z00C"},  // CB 16
    {"rl a", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 17
    {"rr b", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 18
    {"rr c", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 19
    {"rr d", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 1A
    {"rr e", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 1B
    {"rr h", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 1C
    {"rr l", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 1D
    {"rr (hl)", 2, 16, 16, Operand::None, true, "Z00C"},  // CB 1E
    {"rr a", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 1F
    {"sla b", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 20
    {"sla c", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 21
    {"sla d", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 22
    {"sla e", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 23
    {"sla h", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 24
    {"sla l", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 25
    {"sla (hl)", 2, 16, 16, Operand::None, true, "Z00C"},  // CB 26
    {"sla a", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 27
    {"sra b", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 28
    {"sra c", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 29
    {"sra d", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 2A
    {"sra e", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 2B
    {"sra h", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 2C
    {"sra l", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 2D
    {"sra (hl)", 2, 16, 16, Operand::None, true, "Z00C"},  // CB 2E
    {"sra a", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 2F
    {"swap b", 2, 8, 8, Operand::None, true, "Z000"},  // CB 30
    {"swap c", 2, 8, 8, Operand::None, true, "Z000"},  // CB 31
    {"swap d", 2, 8, 8, Operand::None, true, "Z000"},  // CB 32
    {"swap e", 2, 8, 8, Operand::None, true, "Z000"},  // CB 33
    {"swap h", 2, 8, 8, Operand::None, true, "Z000"},  // CB 34
    {"swap l", 2, 8, 8, Operand::None, true, "Z000"},  // CB 35
    {"swap (hl)", 2, 16, 16, Operand::None, true, "Z000"},  // CB 36
    {"swap a", 2, 8, 8, Operand::None, true, "Z000"},  // CB 37
    {"srl b", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 38
    {"srl c", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 39
    {"srl d", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 3A
    {"srl e", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 3B
    {"srl h", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 3C
    {"srl l", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 3D
    {"srl (hl)", 2, 16, 16, Operand::None, true, "Z00C"},  // CB 3E
    {"srl a", 2, 8, 8, Operand::None, true, "Z00C"},  // CB 3F
    {"bit 0,b", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 40
    {"bit 0,c", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 41
    {"bit 0,d", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 42
    {"bit 0,e", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 43
    {"bit 0,h", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 44
    {"bit 0,l", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 45
    {"bit 0,(hl)", 2, 12, 12, Operand::None, true, "Z01-"},  // CB 46
    {"bit 0,a", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 47
    {"bit 1,b", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 48
    {"bit 1,c", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 49
    {"bit 1,d", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 4A
    {"bit 1,e", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 4B
    {"bit 1,h", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 4C
    {"bit 1,l", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 4D
    {"bit 1,(hl)", 2, 12, 12, Operand::None, true, "Z01-"},  // CB 4E
    {"bit 1,a", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 4F
    {"bit 2,b", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 50
    {"bit 2,c", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 51
    {"bit 2,d", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 52
    {"bit 2,e", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 53
    {"bit 2,h", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 54
    {"bit 2,l", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 55
    {"bit 2,(hl)", 2, 12, 12, Operand::None, true, "Z01-"},  // CB 56
    {"bit 2,a", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 57
    {"bit 3,b", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 58
    {"bit 3,c", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 59
    {"bit 3,d", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 5A
    {"bit 3,e", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 5B
    {"bit 3,h", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 5C
    {"bit 3,l", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 5D
    {"bit 3,(hl)", 2, 12, 12, Operand::None, true, "Z01-"},  // CB 5E
    {"bit 3,a", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 5F
    {"bit 4,b", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 60
    {"bit 4,c", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 61
    {"bit 4,d", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 62
    {"bit 4,e", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 63
    {"bit 4,h", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 64
    {"bit 4,l", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 65
    {"bit 4,(hl)", 2, 12, 12, Operand::None, true, "Z01-"},  // CB 66
    {"bit 4,a", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 67
    {"bit 5,b", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 68
    {"bit 5,c", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 69
    {"bit 5,d", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 6A
    {"bit 5,e", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 6B
    {"bit 5,h", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 6C
    {"bit 5,l", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 6D
    {"bit 5,(hl)", 2, 12, 12, Operand::None, true, "Z01-"},  // CB 6E
    {"bit 5,a", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 6F
    {"bit 6,b", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 70
    {"bit 6,c", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 71
    {"bit 6,d", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 72
    {"bit 6,e", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 73
    {"bit 6,h", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 74
    {"bit 6,l", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 75
    {"bit 6,(hl)", 2, 12, 12, Operand::None, true, "Z01-"},  // CB 76
    {"bit 6,a", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 77
    {"bit 7,b", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 78
    {"bit 7,c", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 79
    {"bit 7,d", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 7A
    {"bit 7,e", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 7B
    {"bit 7,h", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 7C
    {"bit 7,l", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 7D
    {"bit 7,(hl)", 2, 12, 12, Operand::None, true, "Z01-"},  // CB 7E
    {"bit 7,a", 2, 8, 8, Operand::None, true, "Z01-"},  // CB 7F
    {"res 0,b", 2, 8, 8, Operand::None, true, "----"},  // CB 80
    {"res 0,c", 2, 8, 8, Operand::None, true, "----"},  // CB 81
    {"res 0,d", 2, 8, 8, Operand::None, true, "----"},  // CB 82
    {"res 0,e", 2, 8, 8, Operand::None, true, "----"},  // CB 83
    {"res 0,h", 2, 8, 8, Operand::None, true, "----"},  // CB 84
    {"res 0,l", 2, 8, 8, Operand::None, true, "----"},  // CB 85
    {"res 0,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB 86
    {"res 0,a", 2, 8, 8, Operand::None, true, "----"},  // CB 87
    {"res 1,b", 2, 8, 8, Operand::None, true, "----"},  // CB 88
    {"res 1,c", 2, 8, 8, Operand::None, true, "----"},  // CB 89
    {"res 1,d", 2, 8, 8, Operand::None, true, "----"},  // CB 8A
    {"res 1,e", 2, 8, 8, Operand::None, true, "----"},  // CB 8B
    {"res 1,h", 2, 8, 8, Operand::None, true, "----"},  // CB 8C
    {"res 1,l", 2, 8, 8, Operand::None, true, "----"},  // CB 8D
    {"res 1,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB 8E
    {"res 1,a", 2, 8, 8, Operand::None, true, "----"},  // CB 8F
    {"res 2,b", 2, 8, 8, Operand::None, true, "----"},  // CB 90
    {"res 2,c", 2, 8, 8, Operand::None, true, "----"},  // CB 91
    {"res 2,d", 2, 8, 8, Operand::None, true, "----"},  // CB 92
    {"res 2,e", 2, 8, 8, Operand::None, true, "----"},  // CB 93
    {"res 2,h", 2, 8, 8, Operand::None, true, "----"},  // CB 94
    {"res 2,l", 2, 8, 8, Operand::None, true, "----"},  // CB 95
    {"res 2,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB 96
    {"res 2,a", 2, 8, 8, Operand::None, true, "----"},  // CB 97
    {"res 3,b", 2, 8, 8, Operand::None, true, "----"},  // CB 98
    {"res 3,c", 2, 8, 8, Operand::None, true, "----"},  // CB 99
    {"res 3,d", 2, 8, 8, Operand::None, true, "----"},  // CB 9A
    {"res 3,e", 2, 8, 8, Operand::None, true, "----"},  // CB 9B
    {"res 3,h", 2, 8, 8, Operand::None, true, "----"},  // CB 9C
    {"res 3,l", 2, 8, 8, Operand::None, true, "----"},  // CB 9D
    {"res 3,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB 9E
    {"res 3,a", 2, 8, 8, Operand::None, true, "----"},  // CB 9F
    {"res 4,b", 2, 8, 8, Operand::None, true, "----"},  // CB A0
    {"res 4,c", 2, 8, 8, Operand::None, true, "----"},  // CB A1
    {"res 4,d", 2, 8, 8, Operand::None, true, "----"},  // CB A2
    {"res 4,e", 2, 8, 8, Operand::None, true, "----"},  // CB A3
    {"res 4,h", 2, 8, 8, Operand::None, true, "----"},  // CB A4
    {"res 4,l", 2, 8, 8, Operand::None, true, "----"},  // CB A5
    {"res 4,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB A6
    {"res 4,a", 2, 8, 8, Operand::None, true, "----"},  // CB A7
    {"res 5,b", 2, 8, 8, Operand::None, true, "----"},  // CB A8
    {"res 5,c", 2, 8, 8, Operand::None, true, "----"},  // CB A9
    {"res 5,d", 2, 8, 8, Operand::None, true, "----"},  // CB AA
    {"res 5,e", 2, 8, 8, Operand::None, true, "----"},  // CB AB
    {"res 5,h", 2, 8, 8, Operand::None, true, "----"},  // CB AC
    {"res 5,l", 2, 8, 8, Operand::None, true, "----"},  // CB AD
    {"res 5,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB AE
    {"res 5,a", 2, 8, 8, Operand::None, true, "----"},  // CB AF
    {"res 6,b", 2, 8, 8, Operand::None, true, "----"},  // CB B0
    {"res 6,c", 2, 8, 8, Operand::None, true, "----"},  // CB B1
    {"res 6,d", 2, 8, 8, Operand::None, true, "----"},  // CB B2
    {"res 6,e", 2, 8, 8, Operand::None, true, "----"},  // CB B3
    {"res 6,h", 2, 8, 8, Operand::None, true, "----"},  // CB B4
    {"res 6,l", 2, 8, 8, Operand::None, true, "----"},  // CB B5
    {"res 6,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB B6
    {"res 6,a", 2, 8, 8, Operand::None, true, "----"},  // CB B7
    {"res 7,b", 2, 8, 8, Operand::None, true, "----"},  // CB B8
    {"res 7,c", 2, 8, 8, Operand::None, true, "----"},  // CB B9
    {"res 7,d", 2, 8, 8, Operand::None, true, "----"},  // CB BA
    {"res 7,e", 2, 8, 8, Operand::None, true, "----"},  // CB BB
    {"res 7,h", 2, 8, 8, Operand::None, true, "----"},  // CB BC
    {"res 7,l", 2, 8, 8, Operand::None, true, "----"},  // CB BD
    {"res 7,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB BE
    {"res 7,a", 2, 8, 8, Operand::None, true, "----"},  // CB BF
    {"set 0,b", 2, 8, 8, Operand::None, true, "----"},  // CB C0
    {"set 0,c", 2, 8, 8, Operand::None, true, "----"},  // CB C1
    {"set 0,d", 2, 8, 8, Operand::None, true, "----"},  // CB C2
    {"set 0,e", 2, 8, 8, Operand::None, true, "----"},  // CB C3
    {"set 0,h", 2, 8, 8, Operand::None, true, "----"},  // CB C4
    {"set 0,l", 2, 8, 8, Operand::None, true, "----"},  // CB C5
    {"set 0,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB C6
    {"set 0,a", 2, 8, 8, Operand::None, true, "----"},  // CB C7
    {"set 1,b", 2, 8, 8, Operand::None, true, "----"},  // CB C8
    {"set 1,c", 2, 8, 8, Operand::None, true, "----"},  // CB C9
    {"set 1,d", 2, 8, 8, Operand::None, true, "----"},  // CB CA
    {"set 1,e", 2, 8, 8, Operand::None, true, "----"},  // CB CB
    {"set 1,h", 2, 8, 8, Operand::None, true, "----"},  // CB CC
    {"set 1,l", 2, 8, 8, Operand::None, true, "----"},  // CB CD
    {"set 1,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB CE
    {"set 1,a", 2, 8, 8, Operand::None, true, "----"},  // CB CF
    {"set 2,b", 2, 8, 8, Operand::None, true, "----"},  // CB D0
    {"set 2,c", 2, 8, 8, Operand::None, true, "----"},  // CB D1
    {"set 2,d", 2, 8, 8, Operand::None, true, "----"},  // CB D2
    {"set 2,e", 2, 8, 8, Operand::None, true, "----"},  // CB D3
    {"set 2,h", 2, 8, 8, Operand::None, true, "----"},  // CB D4
    {"set 2,l", 2, 8, 8, Operand::None, true, "----"},  // CB D5
    {"set 2,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB D6
    {"set 2,a", 2, 8, 8, Operand::None, true, "----"},  // CB D7
    {"set 3,b", 2, 8, 8, Operand::None, true, "----"},  // CB D8
    {"set 3,c", 2, 8, 8, Operand::None, true, "----"},  // CB D9
    {"set 3,d", 2, 8, 8, Operand::None, true, "----"},  // CB DA
    {"set 3,e", 2, 8, 8, Operand::None, true, "----"},  // CB DB
    {"set 3,h", 2, 8, 8, Operand::None, true, "----"},  // CB DC
    {"set 3,l", 2, 8, 8, Operand::None, true, "----"},  // CB DD
    {"set 3,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB DE
    {"set 3,a", 2, 8, 8, Operand::None, true, "----"},  // CB DF
    {"set 4,b", 2, 8, 8, Operand::None, true, "----"},  // CB E0
    {"set 4,c", 2, 8, 8, Operand::None, true, "----"},  // CB E1
    {"set 4,d", 2, 8, 8, Operand::None, true, "----"},  // CB E2
    {"set 4,e", 2, 8, 8, Operand::None, true, "----"},  // CB E3
    {"set 4,h", 2, 8, 8, Operand::None, true, "----"},  // CB E4
    {"set 4,l", 2, 8, 8, Operand::None, true, "----"},  // CB E5
    {"set 4,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB E6
    {"set 4,a", 2, 8, 8, Operand::None, true, "----"},  // CB E7
    {"set 5,b", 2, 8, 8, Operand::None, true, "----"},  // CB E8
    {"set 5,c", 2, 8, 8, Operand::None, true, "----"},  // CB E9
    {"set 5,d", 2, 8, 8, Operand::None, true, "----"},  // CB EA
    {"set 5,e", 2, 8, 8, Operand::None, true, "----"},  // CB EB
    {"set 5,h", 2, 8, 8, Operand::None, true, "----"},  // CB EC
    {"set 5,l", 2, 8, 8, Operand::None, true, "----"},  // CB ED
    {"set 5,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB EE
    {"set 5,a", 2, 8, 8, Operand::None, true, "----"},  // CB EF
    {"set 6,b", 2, 8, 8, Operand::None, true, "----"},  // CB F0
    {"set 6,c", 2, 8, 8, Operand::None, true, "----"},  // CB F1
    {"set 6,d", 2, 8, 8, Operand::None, true, "----"},  // CB F2
    {"set 6,e", 2, 8, 8, Operand::None, true, "----"},  // CB F3
    {"set 6,h", 2, 8, 8, Operand::None, true, "----"},  // CB F4
    {"set 6,l", 2, 8, 8, Operand::None, true, "----"},  // CB F5
    {"set 6,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB F6
    {"set 6,a", 2, 8, 8, Operand::None, true, "----"},  // CB F7
    {"set 7,b", 2, 8, 8, Operand::None, true, "----"},  // CB F8
    {"set 7,c", 2, 8, 8, Operand::None, true, "----"},  // CB F9
    {"set 7,d", 2, 8, 8, Operand::None, true, "----"},  // CB FA
    {"set 7,e", 2, 8, 8, Operand::None, true, "----"},  // CB FB
    {"set 7,h", 2, 8, 8, Operand::None, true, "----"},  // CB FC
    {"set 7,l", 2, 8, 8, Operand::None, true, "----"},  // CB FD
    {"set 7,(hl)", 2, 16, 16, Operand::None, true, "----"},  // CB FE
    {"set 7,a", 2, 8, 8, Operand::None, true, "----"},  // CB FF
};
// clang-format on

// The cycle column as a dense byte table, for the interpreter's per-instruction lookup.
struct CycleTable {
    uint8_t values[256];
};

constexpr CycleTable cycle_column(const OpcodeInfo (&table)[256]) {
    CycleTable t{};
    for (unsigned i = 0; i < 256; ++i) t.values[i] = table[i].cycles;
    return t;
}

inline constexpr CycleTable kOpcodeCycles = cycle_column(kOpcodes);
inline constexpr CycleTable kCbOpcodeCycles = cycle_column(kCbOpcodes);

}  // namespace sm83
