#include "sm83.h"

#include <cstdio>

namespace sm83 {
namespace {

constexpr const char* kReg8[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
constexpr const char* kReg16[5] = {"bc", "de", "hl", "sp", "af"};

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

const OpcodeInfo& info(const Instruction& in) { return in.opcode == 0xCB ? kCbOpcodes[in.cb] : kOpcodes[in.opcode]; }

}  // namespace

bool is_undefined_opcode(uint8_t opcode) { return !kOpcodes[opcode].defined; }

uint8_t instruction_length(uint8_t opcode) { return kOpcodes[opcode].length; }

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
            if ((y & 1) == 0) { f = Form::Pop; in.dst = (p == 3) ? static_cast<uint8_t>(AF) : p; }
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
            if ((y & 1) == 0) { f = Form::Push; in.dst = (p == 3) ? static_cast<uint8_t>(AF) : p; }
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
    const OpcodeInfo& op = info(in);
    std::string text = op.text;
    const size_t mark = text.find('%');
    if (mark == std::string::npos) return text;
    std::string operand;
    switch (op.operand) {
    case Operand::Imm8: case Operand::High8: operand = hex8(in.imm8); break;
    case Operand::Imm16: operand = hex16(in.imm16); break;
    case Operand::Rel8: operand = hex16(in.target()); break;
    case Operand::Signed8: operand = signed8(in.imm8); break;
    case Operand::SpOffset: operand = (static_cast<int8_t>(in.imm8) < 0 ? "" : "+") + signed8(in.imm8); break;
    case Operand::None: case Operand::Prefix: break;
    }
    return text.replace(mark, 1, operand);
}

uint8_t base_cycles(const Instruction& in) { return info(in).cycles; }

uint8_t taken_cycles(const Instruction& in) { return info(in).taken_cycles; }

const char* flag_effects(const Instruction& in) { return info(in).flags; }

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
