#include "sm83.h"

#include <cstdio>

namespace sm83 {
namespace {

// T-cycles of every unprefixed opcode, conditional transfers not taken, HALT and STOP 4, CB prefix and unused 4.
constexpr uint8_t kOpcodeCycles[256] = {
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8,  4,  4,  8,  4,   // 0x
    4,  12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 1x
    8,  12, 8,  8,  4,  4,  8,  4,  8,  8,  8,  8,  4,  4,  8,  4,   // 2x
    8,  12, 8,  8,  12, 12, 12, 4,  8,  8,  8,  8,  4,  4,  8,  4,   // 3x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 4x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 5x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 6x
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,   // 7x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 8x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 9x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // Ax
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // Bx
    8,  12, 12, 16, 12, 16, 8,  16, 8,  16, 12, 4,  12, 24, 8,  16,  // Cx
    8,  12, 12, 4,  12, 16, 8,  16, 8,  16, 12, 4,  12, 4,  8,  16,  // Dx
    12, 12, 8,  4,  4,  16, 8,  16, 16, 4,  16, 4,  4,  4,  8,  16,  // Ex
    12, 12, 8,  4,  4,  16, 8,  16, 12, 8,  16, 4,  4,  4,  8,  16,  // Fx
};

constexpr const char* kReg8[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
constexpr const char* kReg16[5] = {"bc", "de", "hl", "sp", "af"};
constexpr const char* kAlu[8] = {"add a,", "adc a,", "sub ", "sbc a,", "and ", "xor ", "or ", "cp "};
constexpr const char* kCond[4] = {"nz", "z", "nc", "c"};
constexpr const char* kCb[11] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "swap", "srl", "bit", "res", "set"};

std::string hex8(uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%02x", v);
    return buf;
}

std::string hex16(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04x", v);
    return buf;
}

std::string signed8(uint8_t v) {
    char buf[8];
    const int s = static_cast<int8_t>(v);
    std::snprintf(buf, sizeof buf, "%d", s);
    return buf;
}

}  // namespace

bool is_undefined_opcode(uint8_t opcode) {
    switch (opcode) {
    case 0xD3: case 0xDB: case 0xDD: case 0xE3: case 0xE4: case 0xEB:
    case 0xEC: case 0xED: case 0xF4: case 0xFC: case 0xFD:
        return true;
    default:
        return false;
    }
}

uint8_t instruction_length(uint8_t op) {
    if (is_undefined_opcode(op)) return 1;
    switch (op) {
    case 0x01: case 0x11: case 0x21: case 0x31:  // ld rr,nn
    case 0x08:                                   // ld (nn),sp
    case 0xC2: case 0xC3: case 0xCA: case 0xD2: case 0xDA:
    case 0xC4: case 0xCC: case 0xCD: case 0xD4: case 0xDC:
    case 0xEA: case 0xFA:
        return 3;
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x36: case 0x3E:
    case 0x10:                                   // stop skips the byte after it
    case 0x18: case 0x20: case 0x28: case 0x30: case 0x38:
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
    case 0xCB:
    case 0xE0: case 0xF0: case 0xE8: case 0xF8:
        return 2;
    default:
        return 1;
    }
}

uint16_t Instruction::target() const {
    switch (form) {
    case Form::Jr:
    case Form::JrCC:
        return static_cast<uint16_t>(next() + static_cast<int8_t>(imm8));
    case Form::Rst:
        return imm8;
    default:
        return imm16;
    }
}

bool decode(const uint8_t* bytes, size_t available, uint16_t address, Instruction* out) {
    if (available == 0) return false;
    const uint8_t op = bytes[0];
    if (is_undefined_opcode(op)) return false;
    const uint8_t len = instruction_length(op);
    if (len > available) return false;

    Instruction in;
    in.address = address;
    in.length = len;
    in.opcode = op;
    if (len >= 2) in.imm8 = bytes[1];
    if (len == 3) in.imm16 = static_cast<uint16_t>(bytes[1] | (bytes[2] << 8));

    const uint8_t x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1;
    Form f = Form::Undefined;
    if (op == 0xCB) {
        const uint8_t cb = bytes[1];
        in.cb = cb;
        in.imm8 = 0;
        const uint8_t cx = cb >> 6, cy = (cb >> 3) & 7, cz = cb & 7;
        in.src = cz;  // operand register
        if (cx == 0) {
            in.dst = cy;
        } else {
            in.dst = static_cast<uint8_t>(CbOp::Bit + (cx - 1));
            in.imm8 = cy;  // bit number
        }
        if (cz != HLM) f = Form::CbR;
        else f = (cx == 1) ? Form::CbBitHL : Form::CbHL;
    } else if (x == 1) {
        if (op == 0x76) f = Form::Halt;
        else if (op == 0x40) f = Form::LdBB;
        else if (z == HLM) { f = Form::LdRHL; in.dst = y; }
        else if (y == HLM) { f = Form::LdHLR; in.src = z; }
        else { f = Form::LdRR; in.dst = y; in.src = z; }
    } else if (x == 2) {
        in.dst = y;
        in.src = z;
        f = (z == HLM) ? Form::AluHL : Form::AluR;
    } else if (x == 0) {
        switch (z) {
        case 0:
            switch (y) {
            case 0: f = Form::Nop; break;
            case 1: f = Form::LdNNSP; break;
            case 2: f = Form::Stop; break;
            case 3: f = Form::Jr; break;
            default: f = Form::JrCC; in.dst = static_cast<uint8_t>(y - 4); break;
            }
            break;
        case 1:
            in.dst = p;
            f = (y & 1) ? Form::AddHLRR : Form::LdRRNN;
            break;
        case 2: {
            static constexpr Form kStore[4] = {Form::LdBCA, Form::LdDEA, Form::LdHLIA, Form::LdHLDA};
            static constexpr Form kLoad[4] = {Form::LdABC, Form::LdADE, Form::LdAHLI, Form::LdAHLD};
            f = (y & 1) ? kLoad[p] : kStore[p];
            break;
        }
        case 3:
            in.dst = p;
            f = (y & 1) ? Form::DecRR : Form::IncRR;
            break;
        case 4:
            in.dst = y;
            f = (y == HLM) ? Form::IncHLM : Form::IncR;
            break;
        case 5:
            in.dst = y;
            f = (y == HLM) ? Form::DecHLM : Form::DecR;
            break;
        case 6:
            in.dst = y;
            f = (y == HLM) ? Form::LdHLN : Form::LdRN;
            break;
        default: {
            static constexpr Form kAcc[8] = {Form::Rlca, Form::Rrca, Form::Rla, Form::Rra,
                                             Form::Daa,  Form::Cpl,  Form::Scf, Form::Ccf};
            f = kAcc[y];
            break;
        }
        }
    } else {  // x == 3
        switch (z) {
        case 0:
            if (y < 4) { f = Form::RetCC; in.dst = y; }
            else if (y == 4) f = Form::LdhNA;
            else if (y == 5) f = Form::AddSPE;
            else if (y == 6) f = Form::LdhAN;
            else f = Form::LdHLSPE;
            break;
        case 1:
            if ((y & 1) == 0) { f = Form::Pop; in.dst = (p == 3) ? AF : p; }
            else if (p == 0) f = Form::Ret;
            else if (p == 1) f = Form::Reti;
            else if (p == 2) f = Form::JpHL;
            else f = Form::LdSPHL;
            break;
        case 2:
            if (y < 4) { f = Form::JpCC; in.dst = y; }
            else if (y == 4) f = Form::LdCA;
            else if (y == 5) f = Form::LdNNA;
            else if (y == 6) f = Form::LdAC;
            else f = Form::LdANN;
            break;
        case 3:
            if (y == 0) f = Form::Jp;
            else if (y == 6) f = Form::Di;
            else if (y == 7) f = Form::Ei;
            break;
        case 4:
            if (y < 4) { f = Form::CallCC; in.dst = y; }
            break;
        case 5:
            if ((y & 1) == 0) { f = Form::Push; in.dst = (p == 3) ? AF : p; }
            else if (y == 1) f = Form::Call;
            break;
        case 6:
            in.dst = y;
            f = Form::AluN;
            break;
        default:
            f = Form::Rst;
            in.imm8 = static_cast<uint8_t>(y * 8);
            break;
        }
    }
    if (f == Form::Undefined) return false;
    in.form = f;
    *out = in;
    return true;
}

const char* reg8_name(uint8_t reg) { return reg < 8 ? kReg8[reg] : "?"; }
const char* reg16_name(uint8_t reg) { return reg < 5 ? kReg16[reg] : "?"; }

std::string disassemble(const Instruction& in) {
    const std::string n = hex8(in.imm8);
    const std::string nn = hex16(in.imm16);
    switch (in.form) {
    case Form::Undefined: return "db " + hex8(in.opcode);
    case Form::Nop: return "nop";
    case Form::LdBB: return "ld b,b";
    case Form::LdRR: return std::string("ld ") + kReg8[in.dst] + "," + kReg8[in.src];
    case Form::AluR: case Form::AluHL: return std::string(kAlu[in.dst]) + kReg8[in.src];
    case Form::IncR: case Form::IncHLM: return std::string("inc ") + kReg8[in.dst];
    case Form::DecR: case Form::DecHLM: return std::string("dec ") + kReg8[in.dst];
    case Form::Cpl: return "cpl";
    case Form::Scf: return "scf";
    case Form::Ccf: return "ccf";
    case Form::Daa: return "daa";
    case Form::Rlca: return "rlca";
    case Form::Rla: return "rla";
    case Form::Rrca: return "rrca";
    case Form::Rra: return "rra";
    case Form::LdRN: case Form::LdHLN: return std::string("ld ") + kReg8[in.dst] + "," + n;
    case Form::AluN: return std::string(kAlu[in.dst]) + n;
    case Form::LdRRNN: return std::string("ld ") + kReg16[in.dst] + "," + nn;
    case Form::LdSPHL: return "ld sp,hl";
    case Form::AddHLRR: return std::string("add hl,") + kReg16[in.dst];
    case Form::IncRR: return std::string("inc ") + kReg16[in.dst];
    case Form::DecRR: return std::string("dec ") + kReg16[in.dst];
    case Form::LdRHL: return std::string("ld ") + kReg8[in.dst] + ",(hl)";
    case Form::LdABC: return "ld a,(bc)";
    case Form::LdADE: return "ld a,(de)";
    case Form::LdHLR: return std::string("ld (hl),") + kReg8[in.src];
    case Form::LdBCA: return "ld (bc),a";
    case Form::LdDEA: return "ld (de),a";
    case Form::LdAHLI: return "ld a,(hl+)";
    case Form::LdAHLD: return "ld a,(hl-)";
    case Form::LdHLIA: return "ld (hl+),a";
    case Form::LdHLDA: return "ld (hl-),a";
    case Form::LdhAN: return "ldh a,(" + n + ")";
    case Form::LdhNA: return "ldh (" + n + "),a";
    case Form::LdAC: return "ld a,($ff00+c)";
    case Form::LdCA: return "ld ($ff00+c),a";
    case Form::LdANN: return "ld a,(" + nn + ")";
    case Form::LdNNA: return "ld (" + nn + "),a";
    case Form::LdNNSP: return "ld (" + nn + "),sp";
    case Form::CbR: case Form::CbBitHL: case Form::CbHL:
        if (in.dst >= CbOp::Bit)
            return std::string(kCb[in.dst]) + " " + std::to_string(in.imm8) + "," + kReg8[in.src];
        return std::string(kCb[in.dst]) + " " + kReg8[in.src];
    case Form::Push: return std::string("push ") + kReg16[in.dst];
    case Form::Pop: return std::string("pop ") + kReg16[in.dst];
    case Form::Jp: return "jp " + nn;
    case Form::Jr: return "jr " + hex16(in.target());
    case Form::JpCC: return std::string("jp ") + kCond[in.dst] + "," + nn;
    case Form::JrCC: return std::string("jr ") + kCond[in.dst] + "," + hex16(in.target());
    case Form::JpHL: return "jp hl";
    case Form::Call: return "call " + nn;
    case Form::CallCC: return std::string("call ") + kCond[in.dst] + "," + nn;
    case Form::Rst: return "rst " + hex8(in.imm8);
    case Form::Ret: return "ret";
    case Form::RetCC: return std::string("ret ") + kCond[in.dst];
    case Form::Reti: return "reti";
    case Form::Ei: return "ei";
    case Form::Di: return "di";
    case Form::Halt: return "halt";
    case Form::Stop: return "stop";
    case Form::AddSPE: return "add sp," + signed8(in.imm8);
    case Form::LdHLSPE: return "ld hl,sp" + std::string(static_cast<int8_t>(in.imm8) < 0 ? "" : "+") + signed8(in.imm8);
    }
    return "?";
}

uint8_t base_cycles(const Instruction& in) {
    if (in.form == Form::CbR) return 8;
    if (in.form == Form::CbBitHL) return 12;
    if (in.form == Form::CbHL) return 16;
    return kOpcodeCycles[in.opcode];
}

uint8_t taken_cycles(const Instruction& in) {
    switch (in.form) {
    case Form::JrCC: return 12;
    case Form::JpCC: return 16;
    case Form::CallCC: return 24;
    case Form::RetCC: return 20;
    default: return base_cycles(in);
    }
}

bool is_jump(Form f) { return f == Form::Jp || f == Form::Jr || f == Form::JpCC || f == Form::JrCC; }
bool is_call(Form f) { return f == Form::Call || f == Form::CallCC; }

bool continues(Form f) {
    switch (f) {
    case Form::Jp: case Form::Jr: case Form::JpHL: case Form::Ret: case Form::Reti: case Form::Undefined:
        return false;
    default:
        return true;
    }
}

bool always_returns(Form f) {
    switch (f) {
    case Form::JpHL: case Form::Ret: case Form::Reti: case Form::Halt: case Form::Stop:
        return true;
    default:
        return false;
    }
}

}  // namespace sm83
