#include "emit.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "naming.h"
#include "os/digest.h"
#include "os/staged_file.h"

namespace translator {
namespace {

using sm83::Form;

std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

std::string hex2(uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// The image's SHA-256 digest, by the function the runtime checks it with when it loads an image.
std::array<uint8_t, 32> sha256(const std::vector<uint8_t>& bytes) {
    std::array<uint8_t, 32> digest{};
    const DovaOsResult computed = dova_os_sha256(bytes.data(), bytes.size(), digest.data());
    if (!computed.ok()) {
        std::fprintf(stderr, "[TRANSLATE] SHA-256 failed: %s\n", computed.text.c_str());
        std::abort();
    }
    return digest;
}

std::string label(uint32_t key) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L_%04x", key_address(key));
    return buf;
}

const char* reg(uint8_t r) {
    static constexpr const char* kNames[8] = {"ctx->b", "ctx->c", "ctx->d", "ctx->e",
                                              "ctx->h", "ctx->l", "?",      "ctx->a"};
    return r < 8 ? kNames[r] : "?";
}

std::string pair_value(uint8_t p) {
    switch (p) {
    case sm83::BC: return "gb_get_bc(ctx)";
    case sm83::DE: return "gb_get_de(ctx)";
    case sm83::HL: return "gb_get_hl(ctx)";
    default: return "ctx->sp";
    }
}

std::string pair_pointer(uint8_t p) {
    switch (p) {
    case sm83::BC: return "reinterpret_cast<uint16_t*>(&ctx->c)";
    case sm83::DE: return "reinterpret_cast<uint16_t*>(&ctx->e)";
    case sm83::HL: return "reinterpret_cast<uint16_t*>(&ctx->l)";
    default: return "&ctx->sp";
    }
}

std::string set_pair(uint8_t p, const std::string& v) {
    switch (p) {
    case sm83::BC: return "gb_set_bc(ctx, " + v + ");";
    case sm83::DE: return "gb_set_de(ctx, " + v + ");";
    case sm83::HL: return "gb_set_hl(ctx, " + v + ");";
    case sm83::AF: return "gb_set_af(ctx, " + v + ");";
    default: return "ctx->sp = " + v + ";";
    }
}

const char* alu_function(uint8_t op) {
    static constexpr const char* kNames[8] = {"gb_add8", "gb_adc8", "gb_sub8", "gb_sbc8",
                                              "gb_and8", "gb_xor8", "gb_or8",  "gb_cp8"};
    return kNames[op & 7];
}

const char* cb_function(uint8_t op) {
    static constexpr const char* kNames[8] = {"gb_rlc", "gb_rrc", "gb_rl", "gb_rr",
                                              "gb_sla", "gb_sra", "gb_swap", "gb_srl"};
    return kNames[op & 7];
}

const char* condition(uint8_t cc) {
    static constexpr const char* kConds[4] = {"!ctx->f_z", "ctx->f_z", "!ctx->f_c", "ctx->f_c"};
    return kConds[cc & 3];
}

// Cycles from the instruction table: `cycles` counts a conditional transfer as not taken, `taken` as taken.
int cycles(const sm83::Instruction& in) { return sm83::base_cycles(in); }
int taken(const sm83::Instruction& in) { return sm83::taken_cycles(in); }
// The cycles before the bus access of an instruction whose access is its last machine cycle but one more
// cycle: the lead a timed read or write takes.
int last_access_lead(const sm83::Instruction& in) { return cycles(in) - 1; }
// The same for a read-modify-write: the read ends the machine cycle before the write's.
int modify_read_lead(const sm83::Instruction& in) { return cycles(in) - sm83::kMachineCycle - 1; }

constexpr const char* kFlagFields[4] = {"ctx->f_z", "ctx->f_n", "ctx->f_h", "ctx->f_c"};

// The statements that give the flags the instruction table fixes at 0 or 1 their value, in Z, N, H, C order.
std::vector<std::string> fixed_flags(const sm83::Instruction& in) {
    std::vector<std::string> out;
    const char* effects = sm83::flag_effects(in);
    for (int i = 0; i < 4; ++i)
        if (effects[i] == '0' || effects[i] == '1') out.push_back(std::string(kFlagFields[i]) + " = " + effects[i] + ";");
    return out;
}

std::string joined(const std::vector<std::string>& statements) {
    std::string out;
    for (const std::string& statement : statements) out += (out.empty() ? "" : " ") + statement;
    return out;
}

// The result of a CB rotate, shift, res or set applied to `value`.
std::string cb_result(const sm83::Instruction& in, const std::string& value) {
    if (in.dst == sm83::Res) return "static_cast<uint8_t>(" + value + " & " + hex2(static_cast<uint8_t>(~(1u << in.imm8))) + ")";
    if (in.dst == sm83::Set) return "static_cast<uint8_t>(" + value + " | " + hex2(static_cast<uint8_t>(1u << in.imm8)) + ")";
    return std::string(cb_function(in.dst)) + "(ctx, " + value + ")";
}

// A wait loop: the straight run of instructions from the target of a conditional jump back to that jump, when a
// turn only reads RAM and registers and every register or flag a turn reads is either one it never writes or one
// it wrote earlier in the same turn. Until something outside the CPU changes that RAM, every turn finds what the
// last one found, so whole turns can be counted without running them. That holds from a turn run whole since the
// native code was entered: an interrupt handler, which may change the RAM, runs only after a return to the
// dispatcher, and may return into the middle of a turn. `period` is the cycles of one turn with the jump taken
// (0: not such a loop); `guard` is the C++ test that the turn's register-addressed reads are of RAM.
struct SpinLoop {
    uint32_t period = 0;
    std::string guard;
};

// Registers and flags as bits, for the loop's data flow.
constexpr uint32_t kFlagZ = 1u << 8, kFlagN = 1u << 9, kFlagH = 1u << 10, kFlagC = 1u << 11;
constexpr uint32_t reg_bit(uint8_t r) { return 1u << r; }  // sm83::Reg8 numbering, (HL) excluded

// The flags the instruction changes, from its table row.
uint32_t flag_writes(const sm83::Instruction& in) {
    const char* effects = sm83::flag_effects(in);
    const uint32_t bits[4] = {kFlagZ, kFlagN, kFlagH, kFlagC};
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        if (effects[i] != '-') out |= bits[i];
    return out;
}

// Work RAM (no echo) and high RAM: no read side effects, and only the CPU, the interrupt handlers it runs and the
// DMA units (which never leave the fast-tick room) write them.
bool quiet_ram(uint16_t a) { return (a >= 0xC000 && a < 0xE000) || (a >= 0xFF80 && a < 0xFFFF); }

// An instruction that only changes registers and takes no access: its statements and cycles (0 for any other).
struct RegisterOp {
    std::string text;
    int cycles = 0;
};
// The statements are those render_case emits for these forms.
RegisterOp register_op(const sm83::Instruction& in) {
    switch (in.form) {
    case Form::Nop: return {"", cycles(in)};
    case Form::LdRR: return {std::string(reg(in.dst)) + " = " + reg(in.src) + ";", cycles(in)};
    case Form::AluR: return {std::string(alu_function(in.dst)) + "(ctx, " + reg(in.src) + ");", cycles(in)};
    case Form::IncR: return {std::string(reg(in.dst)) + " = gb_inc8(ctx, " + reg(in.dst) + ");", cycles(in)};
    case Form::DecR: return {std::string(reg(in.dst)) + " = gb_dec8(ctx, " + reg(in.dst) + ");", cycles(in)};
    case Form::Cpl: return {"ctx->a = static_cast<uint8_t>(~ctx->a); " + joined(fixed_flags(in)), cycles(in)};
    case Form::Scf: return {joined(fixed_flags(in)), cycles(in)};
    case Form::Ccf: return {joined(fixed_flags(in)) + " ctx->f_c = ctx->f_c ? 0 : 1;", cycles(in)};
    case Form::Daa: return {"gb_daa(ctx);", cycles(in)};
    case Form::Rlca: return {"gb_rlca(ctx);", cycles(in)};
    case Form::Rla: return {"gb_rla(ctx);", cycles(in)};
    case Form::Rrca: return {"gb_rrca(ctx);", cycles(in)};
    case Form::Rra: return {"gb_rra(ctx);", cycles(in)};
    case Form::LdRN: return {std::string(reg(in.dst)) + " = " + hex2(in.imm8) + ";", cycles(in)};
    case Form::AluN: return {std::string(alu_function(in.dst)) + "(ctx, " + hex2(in.imm8) + ");", cycles(in)};
    case Form::LdRRNN: return {set_pair(in.dst, hex4(in.imm16)), cycles(in)};
    case Form::LdSPHL: return {"ctx->sp = gb_get_hl(ctx);", cycles(in)};
    case Form::AddHLRR: return {"gb_add16(ctx, " + pair_value(in.dst) + ");", cycles(in)};
    case Form::CbR:
        if (in.dst == sm83::Bit) return {"gb_bit(ctx, " + std::to_string(in.imm8) + ", " + reg(in.src) + ");", cycles(in)};
        return {std::string(reg(in.src)) + " = " + cb_result(in, reg(in.src)) + ";", cycles(in)};
    default: return {};
    }
}

SpinLoop spin_loop(const Node& jump, const Block& block, const std::map<uint32_t, Node>& nodes) {
    SpinLoop none;
    const sm83::Instruction& j = jump.insn;
    if ((j.form != Form::JrCC && j.form != Form::JpCC) || jump.taken.flow != Flow::InBlock) return none;
    const uint32_t jump_key = loc_key(jump.bank, j.address);
    size_t first = block.nodes.size(), last = block.nodes.size();
    for (size_t i = 0; i < block.nodes.size(); ++i) {
        if (block.nodes[i] == jump.taken.key) first = i;
        if (block.nodes[i] == jump_key) last = i;
    }
    if (first > last || last == block.nodes.size()) return none;
    // Inside the native code the turn is entered only at its top, so a turn that reaches the jump has read all it
    // reads since the last return to the dispatcher (where interrupts are taken).
    for (size_t i = 0; i < block.nodes.size(); ++i) {
        const Node& n = nodes.at(block.nodes[i]);
        for (const Continuation* c : {&n.next, &n.taken}) {
            if (c->flow != Flow::InBlock || c->key == jump.taken.key) continue;
            for (size_t k = first + 1; k <= last; ++k) {
                if (c->key == block.nodes[k] && !(i + 1 == k && c == &n.next)) return none;
            }
        }
    }
    uint32_t period = taken(j);
    uint32_t written = 0;  // by some instruction of the turn
    struct Use { uint32_t reads, writes; };
    std::vector<Use> uses;
    std::vector<uint32_t> address_regs;  // registers that make up a read's address
    std::string guard;
    auto alu_use = [](const sm83::Instruction& in, uint32_t operand) {
        const uint8_t op = in.dst;
        const uint32_t reads = reg_bit(sm83::A) | operand | ((op == sm83::Adc || op == sm83::Sbc) ? kFlagC : 0);
        return Use{reads, flag_writes(in) | (op == sm83::Cp ? 0 : reg_bit(sm83::A))};
    };
    auto add_guard = [&](const std::string& test) { guard += (guard.empty() ? "" : " && ") + test; };
    const uint32_t hl = reg_bit(sm83::H) | reg_bit(sm83::L);
    for (size_t i = first; i < last; ++i) {
        const Node& n = nodes.at(block.nodes[i]);
        const sm83::Instruction& in = n.insn;
        if (n.next.flow != Flow::InBlock || n.next.key != block.nodes[i + 1]) return none;
        Use u{0, 0};
        switch (in.form) {
        case Form::LdRR: u = {reg_bit(in.src), reg_bit(in.dst)}; period += cycles(in); break;
        case Form::LdRN: u = {0, reg_bit(in.dst)}; period += cycles(in); break;
        case Form::AluR: u = alu_use(in, reg_bit(in.src)); period += cycles(in); break;
        case Form::AluN: u = alu_use(in, 0); period += cycles(in); break;
        case Form::AluHL:
            u = alu_use(in, hl);
            address_regs.push_back(hl);
            add_guard("dova_spin_ram(gb_get_hl(ctx))");
            period += cycles(in);
            break;
        case Form::LdRHL:
            u = {hl, reg_bit(in.dst)};
            address_regs.push_back(hl);
            add_guard("dova_spin_ram(gb_get_hl(ctx))");
            period += cycles(in);
            break;
        case Form::LdABC:
        case Form::LdADE: {
            const bool bc = in.form == Form::LdABC;
            const uint32_t pair = bc ? reg_bit(sm83::B) | reg_bit(sm83::C) : reg_bit(sm83::D) | reg_bit(sm83::E);
            u = {pair, reg_bit(sm83::A)};
            address_regs.push_back(pair);
            add_guard(std::string("dova_spin_ram(") + (bc ? "gb_get_bc(ctx)" : "gb_get_de(ctx)") + ")");
            period += cycles(in);
            break;
        }
        case Form::LdAC:
            u = {reg_bit(sm83::C), reg_bit(sm83::A)};
            address_regs.push_back(reg_bit(sm83::C));
            add_guard("dova_spin_ram(static_cast<uint16_t>(0xFF00 | ctx->c))");
            period += cycles(in);
            break;
        case Form::LdhAN:
            if (!quiet_ram(static_cast<uint16_t>(0xFF00 | in.imm8))) return none;
            u = {0, reg_bit(sm83::A)};
            period += cycles(in);
            break;
        case Form::LdANN:
            if (!quiet_ram(in.imm16)) return none;
            u = {0, reg_bit(sm83::A)};
            period += cycles(in);
            break;
        case Form::CbR:
            if (in.dst != sm83::Bit) return none;
            u = {reg_bit(in.src), flag_writes(in)};
            period += cycles(in);
            break;
        case Form::CbBitHL:
            u = {hl, flag_writes(in)};
            address_regs.push_back(hl);
            add_guard("dova_spin_ram(gb_get_hl(ctx))");
            period += cycles(in);
            break;
        case Form::JrCC:
        case Form::JpCC: {
            // An exit, or a shorter turn back to the top (a jump into the turn was refused above): a turn that
            // reaches the closing jump passed it untaken, and so does every turn after it.
            const uint8_t inner = in.dst & 3;
            u = {(inner == sm83::NZ || inner == sm83::Z) ? kFlagZ : kFlagC, 0};
            period += cycles(in);
            break;
        }
        default: return none;
        }
        uses.push_back(u);
        written |= u.writes;
    }
    const uint8_t cc = j.dst & 3;
    uses.push_back({(cc == sm83::NZ || cc == sm83::Z) ? kFlagZ : kFlagC, 0});
    // Every read is of something the turn leaves alone or has already set itself.
    uint32_t set_so_far = 0;
    for (const Use& u : uses) {
        if (u.reads & written & ~set_so_far) return none;
        set_so_far |= u.writes;
    }
    // Addresses are tested once, from the jump: the registers that form them must not change within the turn.
    for (uint32_t regs : address_regs) {
        if (regs & written) return none;
    }
    return SpinLoop{period, guard};
}

// Runs: instructions that follow each other within a block and that nothing outside the CPU can see while the
// fast-tick room lasts: register operations, accesses of work and high RAM (no side effect, no OAM corruption,
// while no OAM DMA may own the bus) among them PUSH and POP, 16-bit steps outside FE00-FEFF and jumps within the
// block. Where the room
// holds the whole run, it runs straight through and counts its cycles once; two counts in a row move the machine
// as one of their sum does.
constexpr uint32_t kSP = 1u << 12;  // beside reg_bit's registers

uint32_t pair_bits(uint8_t p) {
    switch (p) {
    case sm83::BC: return reg_bit(sm83::B) | reg_bit(sm83::C);
    case sm83::DE: return reg_bit(sm83::D) | reg_bit(sm83::E);
    case sm83::HL: return reg_bit(sm83::H) | reg_bit(sm83::L);
    default: return kSP;
    }
}

// Registers a register-only instruction (register_op) changes; flags are not tracked.
uint32_t register_writes(const sm83::Instruction& in) {
    switch (in.form) {
    case Form::LdRR:
    case Form::IncR:
    case Form::DecR:
    case Form::LdRN: return reg_bit(in.dst);
    case Form::AluR:
    case Form::AluN:
    case Form::Cpl:
    case Form::Daa:
    case Form::Rlca:
    case Form::Rla:
    case Form::Rrca:
    case Form::Rra: return reg_bit(sm83::A);
    case Form::LdRRNN: return pair_bits(in.dst);
    case Form::LdSPHL: return kSP;
    case Form::AddHLRR: return pair_bits(sm83::HL);
    case Form::CbR: return in.dst == sm83::Bit ? 0 : reg_bit(in.src);
    default: return 0;
    }
}

struct RunStep {
    enum Kind { None, Through, Branch } kind = None;  // Branch: a conditional jump, which ends the run
    std::string text;
    int cycles = 0;
    std::string guard;  // tested where the run starts, from registers no earlier step of the run has changed
    bool ram = false;   // accesses work or high RAM
    uint32_t writes = 0;
    uint32_t to = 0;    // the next step's instruction (Through)
    int sp_delta = 0;   // PUSH -2, POP +2
};

// The step `node` makes in a run after steps that changed `written` and moved SP by `sp_offset` from the run's
// start. `full`: more than register operations.
RunStep run_step(const Node& node, uint32_t written, int sp_offset, bool full) {
    const sm83::Instruction& in = node.insn;
    RunStep step;
    const RegisterOp op = register_op(in);
    if (op.cycles != 0) {
        if (node.next.flow != Flow::InBlock) return step;
        step.kind = RunStep::Through;
        step.to = node.next.key;
        step.text = op.text;
        step.cycles = op.cycles;
        step.writes = register_writes(in);
        return step;
    }
    if (!full) return step;
    const std::string HL = "gb_get_hl(ctx)";
    // A register-addressed access: its address registers must still hold their values from the run's start.
    auto through_ram = [&](uint32_t regs, const std::string& address) {
        if (regs & written) return false;
        step.guard = "dova_spin_ram(" + address + ")";
        step.ram = true;
        return true;
    };
    auto constant_ram = [&](uint16_t address) {
        step.ram = true;
        return quiet_ram(address);
    };
    const uint32_t hl = pair_bits(sm83::HL);
    switch (in.form) {
    case Form::LdhAN:
    case Form::LdANN: {
        const uint16_t address = in.form == Form::LdhAN ? static_cast<uint16_t>(0xFF00 | in.imm8) : in.imm16;
        if (!constant_ram(address)) return {};
        step.text = "ctx->a = *dova_ram_cell(ctx, " + hex4(address) + ");";
        step.writes = reg_bit(sm83::A);
        break;
    }
    case Form::LdhNA:
    case Form::LdNNA: {
        const uint16_t address = in.form == Form::LdhNA ? static_cast<uint16_t>(0xFF00 | in.imm8) : in.imm16;
        if (!constant_ram(address)) return {};
        step.text = "*dova_ram_store_cell(ctx, " + hex4(address) + ") = ctx->a;";
        break;
    }
    case Form::LdRHL:
        if (!through_ram(hl, HL)) return {};
        step.text = std::string(reg(in.dst)) + " = *dova_ram_cell(ctx, " + HL + ");";
        step.writes = reg_bit(in.dst);
        break;
    case Form::AluHL:
        if (!through_ram(hl, HL)) return {};
        step.text = std::string(alu_function(in.dst)) + "(ctx, *dova_ram_cell(ctx, " + HL + "));";
        step.writes = reg_bit(sm83::A);
        break;
    case Form::LdABC:
    case Form::LdADE: {
        const uint8_t pair = in.form == Form::LdABC ? sm83::BC : sm83::DE;
        if (!through_ram(pair_bits(pair), pair_value(pair))) return {};
        step.text = "ctx->a = *dova_ram_cell(ctx, " + pair_value(pair) + ");";
        step.writes = reg_bit(sm83::A);
        break;
    }
    case Form::LdAC:
        if (!through_ram(reg_bit(sm83::C), "static_cast<uint16_t>(0xFF00 | ctx->c)")) return {};
        step.text = "ctx->a = *dova_ram_cell(ctx, static_cast<uint16_t>(0xFF00 | ctx->c));";
        step.writes = reg_bit(sm83::A);
        break;
    case Form::LdHLR:
    case Form::LdHLN:
        if (!through_ram(hl, HL)) return {};
        step.text = "*dova_ram_store_cell(ctx, " + HL + ") = " + (in.form == Form::LdHLR ? reg(in.src) : hex2(in.imm8)) + ";";
        break;
    case Form::LdBCA:
    case Form::LdDEA: {
        const uint8_t pair = in.form == Form::LdBCA ? sm83::BC : sm83::DE;
        if (!through_ram(pair_bits(pair), pair_value(pair))) return {};
        step.text = "*dova_ram_store_cell(ctx, " + pair_value(pair) + ") = ctx->a;";
        break;
    }
    case Form::LdCA:
        if (!through_ram(reg_bit(sm83::C), "static_cast<uint16_t>(0xFF00 | ctx->c)")) return {};
        step.text = "*dova_ram_store_cell(ctx, static_cast<uint16_t>(0xFF00 | ctx->c)) = ctx->a;";
        break;
    case Form::LdAHLI:
    case Form::LdAHLD:
    case Form::LdHLIA:
    case Form::LdHLDA: {
        if (!through_ram(hl, HL)) return {};
        const bool read = in.form == Form::LdAHLI || in.form == Form::LdAHLD;
        const bool up = in.form == Form::LdAHLI || in.form == Form::LdHLIA;
        step.text = read ? "ctx->a = *dova_ram_cell(ctx, " + HL + ");" : "*dova_ram_store_cell(ctx, " + HL + ") = ctx->a;";
        step.text += std::string(" gb_set_hl(ctx, static_cast<uint16_t>(") + HL + (up ? " + 1));" : " - 1));");
        step.writes = hl | (read ? reg_bit(sm83::A) : 0);
        break;
    }
    case Form::IncHLM:
    case Form::DecHLM:
    case Form::CbHL:
        if (!through_ram(hl, HL)) return {};
        step.text = "{ uint8_t* cell = dova_ram_store_cell(ctx, " + HL + "); *cell = " +
                    (in.form == Form::CbHL ? cb_result(in, "*cell")
                                           : std::string(in.form == Form::IncHLM ? "gb_inc8" : "gb_dec8") + "(ctx, *cell)") +
                    "; }";
        break;
    case Form::CbBitHL:
        if (!through_ram(hl, HL)) return {};
        step.text = "gb_bit(ctx, " + std::to_string(in.imm8) + ", *dova_ram_cell(ctx, " + HL + "));";
        break;
    case Form::IncRR:
    case Form::DecRR: {
        // The OAM corruption trigger looks at the value before the step.
        const uint32_t regs = pair_bits(in.dst);
        if ((regs & written) || (in.dst == sm83::SP && sp_offset != 0)) return {};
        step.guard = "(" + pair_value(in.dst) + " >> 8) != 0xFE";
        const std::string value = "static_cast<uint16_t>(" + pair_value(in.dst) + (in.form == Form::IncRR ? " + 1)" : " - 1)");
        step.text = in.dst == sm83::SP ? "ctx->sp = " + value + ";" : set_pair(in.dst, value);
        step.writes = regs;
        break;
    }
    case Form::Push:
    case Form::Pop: {
        // The two stack bytes, as offsets from SP where the run starts (PUSH and POP alone move it in a run).
        if (written & kSP) return {};
        const bool push = in.form == Form::Push;
        const int first = sp_offset + (push ? -2 : 0);
        auto at = [](const std::string& base, int offset) {
            if (offset == 0) return base;
            return "static_cast<uint16_t>(" + base + (offset < 0 ? " - " : " + ") + std::to_string(offset < 0 ? -offset : offset) + ")";
        };
        step.guard = "dova_spin_ram(" + at("ctx->sp", first) + ") && dova_spin_ram(" + at("ctx->sp", first + 1) + ")";
        step.ram = true;
        if (push) {
            const std::string value = in.dst == sm83::AF ? "static_cast<uint16_t>(((ctx->a << 8) | ctx->f) & 0xFFF0)"
                                                         : pair_value(in.dst);
            step.text = std::string(in.dst == sm83::AF ? "gb_pack_flags(ctx); " : "") + "{ const uint16_t value = " +
                        value + "; *dova_ram_store_cell(ctx, " + at("ctx->sp", -1) +
                        ") = static_cast<uint8_t>(value >> 8); *dova_ram_store_cell(ctx, " + at("ctx->sp", -2) +
                        ") = static_cast<uint8_t>(value); ctx->sp = " + at("ctx->sp", -2) + "; }";
            step.sp_delta = -2;
        } else {
            step.text = "{ const uint16_t value = static_cast<uint16_t>((*dova_ram_cell(ctx, " + at("ctx->sp", 1) +
                        ") << 8) | *dova_ram_cell(ctx, ctx->sp)); ctx->sp = " + at("ctx->sp", 2) + "; " +
                        set_pair(in.dst, in.dst == sm83::AF ? "static_cast<uint16_t>(value & 0xFFF0)" : "value") + " }";
            step.writes = in.dst == sm83::AF ? reg_bit(sm83::A) : pair_bits(in.dst);
            step.sp_delta = 2;
        }
        break;
    }
    case Form::Jp:
    case Form::Jr:
        if (node.taken.flow != Flow::InBlock) return {};
        step.kind = RunStep::Through;
        step.cycles = cycles(in);
        step.to = node.taken.key;
        return step;
    case Form::JpCC:
    case Form::JrCC:
        step.kind = RunStep::Branch;
        step.cycles = taken(in);
        return step;
    default: return {};
    }
    if (node.next.flow != Flow::InBlock) return {};
    step.kind = RunStep::Through;
    step.cycles = cycles(in);
    step.to = node.next.key;
    return step;
}

std::string file_part(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr const char* kStackGuard = "if (remapped) return;  // the stack writes reached the bank registers";

// The safepoint before going on in the translation of `bank`: leaving, the code notes that bank, so that a single
// step (the lock step) can check it against the bank mapped at pc, which the code would have run in a normal run.
std::string safepoint_before(uint16_t bank) {
    return "if (ctx->stopped | ctx->single_step) { ctx->continuation_bank = " + std::to_string(bank) +
           "; return; }";
}

// Before going on in the target's likely bank: another bank mapped there is run from the dispatch loop (pc holds
// the target).
std::string bank_check(const Continuation& c) {
    return "if (gb_resolve_rom_bank(ctx, " + hex4(key_address(c.key)) + ") != " + std::to_string(key_bank(c.key)) +
           ") return;  // another bank is mapped there";
}

}  // namespace

static std::string data_file_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "data_%02d.cpp", index);
    return name;
}

std::vector<std::string> output_files(const SeedList& seeds, int data_files) {
    std::vector<std::string> files{"translation.h", "dispatch.cpp"};
    for (const SeedModule& m : seeds.modules) files.push_back(m.name + ".cpp");
    files.push_back("unassigned.cpp");
    for (int i = 0; i < (data_files < 1 ? 1 : data_files); ++i) files.push_back(data_file_name(i));
    files.push_back("listing.tsv");
    return files;
}

static std::string turn_flag(uint32_t key) { return "turn" + label(key).substr(1); }

std::string Emitter::render_case(const Node& node, const Block& block, uint32_t following, bool labelled,
                                 bool turn_start, const std::string& run) const {
    const sm83::Instruction& in = node.insn;
    const uint32_t key = loc_key(node.bank, in.address);
    const std::string next = hex4(in.next());
    const std::string I = "        ";
    std::string s;
    const std::string named = names_ ? names_->at(node.bank, in.address) : "";
    s += "    // " + location_text(node.bank, in.address) + (named.empty() ? "" : " " + named + ":") + "  " +
         sm83::disassemble(in) + "\n";
    if (in.address == block.start) s += "    default:\n";
    s += "    case " + hex4(in.address) + ":";
    if (labelled) s += " " + label(key) + ":";
    s += " {\n";

    auto line = [&](const std::string& text) { s += I + text + "\n"; };
    if (turn_start) line(turn_flag(key) + " = true;  // a wait loop's turn starts here");
    s += run;
    // The common tick inline: dova_fast_tick does exactly what gb_tick does.
    auto tick = [&](int n) { line("dova_fast_tick(ctx, " + std::to_string(n) + ");"); };
    auto set_pc = [&]() { line("ctx->pc = " + next + ";"); };
    auto jump_to = [&](const Continuation& c, const std::string& indent) {
        // After a transfer has set pc: continue in the block, go straight into the target entry, or return.
        if (c.flow == Flow::Return) {
            s += indent + "return;\n";
            return;
        }
        if (c.bank_checked) s += indent + bank_check(c) + "\n";
        s += indent + safepoint_before(key_bank(c.key)) + "\n";
        if (c.flow == Flow::InBlock) s += indent + "goto " + label(c.key) + ";\n";
        else s += indent + "[[clang::musttail]] return " + analysis_.nodes().at(c.key).entry_name + "(ctx);\n";
    };
    // Stack writes that reach the cartridge registers may map another bank under the code that follows: then the
    // dispatch loop finds that bank's code (pc holds the target).
    const bool guard_stack = options_.guard_stack_writes;
    auto stack_transfer = [&](const std::string& call, const Continuation& c) {
        if (!guard_stack || c.flow == Flow::Return) return call + ";";
        return "if (" + call + ") return;  // the stack writes reached the bank registers";
    };
    bool ends = false;  // the case has already left (transfer or return)
    bool uses_address = false;

    const std::string HL = "gb_get_hl(ctx)";
    auto mem_address = [&](const std::string& expr) {
        // Register-addressed writes that may reach the bank registers keep the address for the guard below.
        if (node.guard_write) {
            line("const uint16_t address = " + expr + ";");
            uses_address = true;
            return std::string("address");
        }
        return expr;
    };

    switch (in.form) {
    case Form::Undefined:
        line("return;");
        ends = true;
        break;
    case Form::Nop:
        set_pc();
        tick(cycles(in));
        break;
    case Form::LdBB:
        set_pc();
        tick(cycles(in));
        line("if (dova_test_breakpoint_enabled == 1) ctx->stopped = 1;");
        break;
    case Form::LdRR:
        line(std::string(reg(in.dst)) + " = " + reg(in.src) + ";");
        set_pc();
        tick(cycles(in));
        break;
    case Form::AluR:
        line(std::string(alu_function(in.dst)) + "(ctx, " + reg(in.src) + ");");
        set_pc();
        tick(cycles(in));
        break;
    case Form::IncR:
        line(std::string(reg(in.dst)) + " = gb_inc8(ctx, " + reg(in.dst) + ");");
        set_pc();
        tick(cycles(in));
        break;
    case Form::DecR:
        line(std::string(reg(in.dst)) + " = gb_dec8(ctx, " + reg(in.dst) + ");");
        set_pc();
        tick(cycles(in));
        break;
    case Form::Cpl:
        line("ctx->a = static_cast<uint8_t>(~ctx->a);");
        for (const std::string& statement : fixed_flags(in)) line(statement);
        set_pc();
        tick(cycles(in));
        break;
    case Form::Scf:
        for (const std::string& statement : fixed_flags(in)) line(statement);
        set_pc();
        tick(cycles(in));
        break;
    case Form::Ccf:
        for (const std::string& statement : fixed_flags(in)) line(statement);
        line("ctx->f_c = ctx->f_c ? 0 : 1;");
        set_pc();
        tick(cycles(in));
        break;
    case Form::Daa: line("gb_daa(ctx);"); set_pc(); tick(cycles(in)); break;
    case Form::Rlca: line("gb_rlca(ctx);"); set_pc(); tick(cycles(in)); break;
    case Form::Rla: line("gb_rla(ctx);"); set_pc(); tick(cycles(in)); break;
    case Form::Rrca: line("gb_rrca(ctx);"); set_pc(); tick(cycles(in)); break;
    case Form::Rra: line("gb_rra(ctx);"); set_pc(); tick(cycles(in)); break;
    case Form::LdRN:
        line(std::string(reg(in.dst)) + " = " + hex2(in.imm8) + ";");
        set_pc();
        tick(cycles(in));
        break;
    case Form::AluN:
        line(std::string(alu_function(in.dst)) + "(ctx, " + hex2(in.imm8) + ");");
        set_pc();
        tick(cycles(in));
        break;
    case Form::LdRRNN:
        line(set_pair(in.dst, hex4(in.imm16)));
        set_pc();
        tick(cycles(in));
        break;
    case Form::LdSPHL:
        line("ctx->sp = " + HL + ";");
        set_pc();
        tick(cycles(in));
        break;
    case Form::AddHLRR:
        line("gb_add16(ctx, " + pair_value(in.dst) + ");");
        set_pc();
        tick(cycles(in));
        break;
    case Form::IncRR:
        line("dova_timed_inc16(ctx, " + pair_pointer(in.dst) + ");");
        set_pc();
        break;
    case Form::DecRR:
        line("dova_timed_dec16(ctx, " + pair_pointer(in.dst) + ");");
        set_pc();
        break;
    case Form::LdRHL:
        line(std::string(reg(in.dst)) + " = zanthor_timed_read8(ctx, " + HL + ", " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    case Form::AluHL:
        line(std::string(alu_function(in.dst)) + "(ctx, zanthor_timed_read8(ctx, " + HL + ", " + std::to_string(last_access_lead(in)) + "));");
        set_pc();
        break;
    case Form::LdABC:
    case Form::LdADE:
        line("ctx->a = zanthor_timed_read8(ctx, " + pair_value(in.form == Form::LdABC ? sm83::BC : sm83::DE) + ", " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    case Form::LdHLR:
    case Form::LdBCA:
    case Form::LdDEA: {
        const std::string a = mem_address(in.form == Form::LdHLR ? HL : pair_value(in.form == Form::LdBCA ? sm83::BC : sm83::DE));
        line("zanthor_timed_write8(ctx, " + a + ", " + (in.form == Form::LdHLR ? reg(in.src) : "ctx->a") + ", " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    }
    case Form::LdHLN: {
        const std::string a = mem_address(HL);
        line("zanthor_timed_write8(ctx, " + a + ", " + hex2(in.imm8) + ", " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    }
    case Form::LdAHLI:
    case Form::LdAHLD:
        line(std::string("ctx->a = dova_timed_hl_read_auto(ctx, ") + (in.form == Form::LdAHLI ? "1" : "-1") + ");");
        set_pc();
        break;
    case Form::LdHLIA:
    case Form::LdHLDA:
        mem_address(HL);
        line(std::string("dova_timed_hl_write_auto(ctx, ctx->a, ") + (in.form == Form::LdHLIA ? "1" : "-1") + ");");
        set_pc();
        break;
    case Form::LdhAN:
        line("ctx->a = zanthor_timed_read8(ctx, " + hex4(static_cast<uint16_t>(0xFF00 | in.imm8)) + ", " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    case Form::LdhNA:
        line("zanthor_timed_write8(ctx, " + hex4(static_cast<uint16_t>(0xFF00 | in.imm8)) + ", ctx->a, " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    case Form::LdAC:
        line("ctx->a = zanthor_timed_read8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    case Form::LdCA:
        line("zanthor_timed_write8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), ctx->a, " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    case Form::LdANN:
        line("ctx->a = zanthor_timed_read8(ctx, " + hex4(in.imm16) + ", " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    case Form::LdNNA:
        line("zanthor_timed_write8(ctx, " + hex4(in.imm16) + ", ctx->a, " + std::to_string(last_access_lead(in)) + ");");
        set_pc();
        break;
    case Form::LdNNSP:
        line("gb_write16(ctx, " + hex4(in.imm16) + ", ctx->sp);");
        set_pc();
        tick(cycles(in));
        break;
    case Form::IncHLM:
    case Form::DecHLM: {
        const std::string a = mem_address(HL);
        line("uint8_t value = dova_timed_bus_read8(ctx, " + a + ", " + std::to_string(modify_read_lead(in)) + ");");
        line(std::string("value = ") + (in.form == Form::IncHLM ? "gb_inc8" : "gb_dec8") + "(ctx, value);");
        line("dova_bus_write8_ticked(ctx, " + a + ", value, " + std::to_string(sm83::kMachineCycle) + ");");
        set_pc();
        break;
    }
    case Form::CbR:
        if (in.dst == sm83::Bit) line("gb_bit(ctx, " + std::to_string(in.imm8) + ", " + reg(in.src) + ");");
        else line(std::string(reg(in.src)) + " = " + cb_result(in, reg(in.src)) + ";");
        set_pc();
        tick(cycles(in));
        break;
    case Form::CbBitHL:
        line("gb_bit(ctx, " + std::to_string(in.imm8) + ", dova_timed_bus_read8(ctx, " + HL + ", " + std::to_string(last_access_lead(in)) + "));");
        set_pc();
        break;
    case Form::CbHL: {
        const std::string a = mem_address(HL);
        line("uint8_t value = dova_timed_bus_read8(ctx, " + a + ", " + std::to_string(modify_read_lead(in)) + ");");
        line("value = " + cb_result(in, "value") + ";");
        line("dova_bus_write8_ticked(ctx, " + a + ", value, " + std::to_string(sm83::kMachineCycle) + ");");
        set_pc();
        break;
    }
    case Form::Push:
        if (in.dst == sm83::AF) line("gb_pack_flags(ctx);");
        line(std::string(guard_stack ? "const bool remapped = " : "") + "dova_timed_push16(ctx, " +
             (in.dst == sm83::AF ? std::string("static_cast<uint16_t>(((ctx->a << 8) | ctx->f) & 0xFFF0)")
                                 : pair_value(in.dst)) + ");");
        set_pc();
        if (guard_stack) line(kStackGuard);
        break;
    case Form::Pop:
        line("const uint16_t value = dova_timed_pop16(ctx);");
        line(set_pair(in.dst, in.dst == sm83::AF ? "static_cast<uint16_t>(value & 0xFFF0)" : "value"));
        set_pc();
        break;
    case Form::Jp:
    case Form::Jr:
        line("dova_timed_jump(ctx, " + hex4(in.target()) + ", " + std::to_string(cycles(in)) + ");");
        jump_to(node.taken, I);
        ends = true;
        break;
    case Form::JpCC:
    case Form::JrCC: {
        line(std::string("if (") + condition(in.dst) + ") {");
        const SpinLoop spin = spin_loop(node, block, analysis_.nodes());
        if (spin.period != 0) {
            // A wait loop: the turns the fast-tick room holds are counted at once.
            const std::string call = "dova_fast_tick_spin(ctx, " + std::to_string(spin.period) + ");";
            const std::string test = turn_flag(node.taken.key) + (spin.guard.empty() ? "" : " && " + spin.guard);
            s += I + "    if (" + test + ") " + call + "\n";
        }
        s += I + "    dova_timed_jump(ctx, " + hex4(in.target()) + ", " + std::to_string(taken(in)) + ");\n";
        jump_to(node.taken, I + "    ");
        line("}");
        line("dova_timed_jump(ctx, " + next + ", " + std::to_string(cycles(in)) + ");");
        break;
    }
    case Form::JpHL:
        line("dova_timed_jump(ctx, " + HL + ", " + std::to_string(cycles(in)) + ");");
        line("return;");
        ends = true;
        break;
    case Form::Call:
        line(stack_transfer("dova_timed_call(ctx, " + hex4(in.target()) + ", " + next + ")", node.taken));
        jump_to(node.taken, I);
        ends = true;
        break;
    case Form::CallCC:
        line(std::string("if (") + condition(in.dst) + ") {");
        s += I + "    " + stack_transfer("dova_timed_call(ctx, " + hex4(in.target()) + ", " + next + ")", node.taken) +
             "\n";
        jump_to(node.taken, I + "    ");
        line("}");
        line("dova_timed_jump(ctx, " + next + ", " + std::to_string(cycles(in)) + ");");
        break;
    case Form::Rst:
        line(stack_transfer("dova_timed_rst(ctx, " + hex2(in.imm8) + ", " + next + ")", node.taken));
        jump_to(node.taken, I);
        ends = true;
        break;
    case Form::Ret:
        line("dova_timed_ret(ctx);");
        line("return;");
        ends = true;
        break;
    case Form::RetCC:
        line(std::string("if (") + condition(in.dst) + ") {");
        s += I + "    dova_timed_ret_cc(ctx);\n";
        s += I + "    return;\n";
        line("}");
        line("dova_timed_jump(ctx, " + next + ", " + std::to_string(cycles(in)) + ");");
        break;
    case Form::Reti:
        line("dova_timed_reti(ctx);");
        line("return;");
        ends = true;
        break;
    case Form::Ei:
        line("ctx->ime_pending = 1;");
        set_pc();
        tick(cycles(in));
        break;
    case Form::Di:
        line("ctx->ime = 0;");
        line("ctx->ime_pending = 0;");
        set_pc();
        tick(cycles(in));
        break;
    case Form::Halt:
        line("dova_execute_halt(ctx, " + next + ", " + std::to_string(cycles(in)) + ");");
        line("return;");
        ends = true;
        break;
    case Form::Stop:
        set_pc();
        line("gb_stop(ctx);");
        tick(cycles(in));
        line("return;");
        ends = true;
        break;
    case Form::AddSPE:
        line("dova_timed_add_sp(ctx, " + hex4(static_cast<uint16_t>(in.address + 1)) + ");");
        set_pc();
        break;
    case Form::LdHLSPE:
        line("dova_timed_ld_hl_sp_n(ctx, " + hex4(static_cast<uint16_t>(in.address + 1)) + ");");
        set_pc();
        break;
    }

    bool falls_through = false;
    if (!ends) {
        const Continuation& c = node.next;
        if (uses_address) line("if (address < 0x8000) return;  // the write may have switched this code's bank");
        if (c.flow == Flow::Return) {
            line("return;");
        } else {
            if (c.bank_checked) line(bank_check(c));
            line(safepoint_before(key_bank(c.key)));
            if (c.flow == Flow::InBlock && c.key == following) falls_through = true;
            else if (c.flow == Flow::InBlock) line("goto " + label(c.key) + ";");
            else line("[[clang::musttail]] return " + analysis_.nodes().at(c.key).entry_name + "(ctx);");
        }
    }
    s += "    }\n";
    if (falls_through) s += "        [[fallthrough]];\n";
    return s;
}

std::string Emitter::render_block(const Block& block) const {
    const auto& nodes = analysis_.nodes();
    std::set<uint32_t> labels;
    for (size_t i = 0; i < block.nodes.size(); ++i) {
        const Node& n = nodes.at(block.nodes[i]);
        const uint32_t following = i + 1 < block.nodes.size() ? block.nodes[i + 1] : 0xFFFFFFFFu;
        if (n.taken.flow == Flow::InBlock) labels.insert(n.taken.key);
        const bool transfers_always = n.insn.form == Form::Jp || n.insn.form == Form::Jr ||
                                      n.insn.form == Form::Call || n.insn.form == Form::Rst;
        if (!transfers_always && n.next.flow == Flow::InBlock && n.next.key != following) labels.insert(n.next.key);
    }
    std::set<uint32_t> turn_starts;  // tops of the block's wait loops
    std::set<uint32_t> turn_ends;    // and their closing jumps
    for (uint32_t key : block.nodes) {
        const Node& n = nodes.at(key);
        if (spin_loop(n, block, nodes).period == 0) continue;
        turn_starts.insert(n.taken.key);
        turn_ends.insert(key);
    }
    // Runs (run_step): one starts wherever control can arrive other than from the step before it in a run, and
    // goes on to the first instruction that cannot join it, or ends with a conditional jump. Entered inside, or
    // without the room for it all, the code runs instruction by instruction. A run never goes past the top of a
    // wait loop's turn (whose flag its case sets) nor takes the turn's closing jump.
    const bool full = !block.data;  // the linear decodes of data keep to register operations: the build's size
    constexpr int kRunSteps = 32;
    auto leave = [&](const Continuation& c, const std::string& indent) {
        if (c.flow == Flow::Return) return indent + "return;\n";
        const std::string check = c.bank_checked ? indent + bank_check(c) + "\n" : "";
        if (c.flow == Flow::InBlock) {
            labels.insert(c.key);
            return check + indent + "goto " + label(c.key) + ";\n";
        }
        return check + indent + "[[clang::musttail]] return " + nodes.at(c.key).entry_name + "(ctx);\n";
    };
    std::vector<std::string> runs(block.nodes.size());
    for (size_t i = 0; i < block.nodes.size(); ++i) {
        const uint32_t first = block.nodes[i];
        if (i > 0 && labels.count(first) == 0) {
            const RunStep before = run_step(nodes.at(block.nodes[i - 1]), 0, 0, full);
            if (before.kind == RunStep::Through && before.to == first) continue;  // inside an earlier start's run
        }
        const std::string J = "            ";
        uint32_t key = first;
        uint32_t written = 0;
        int sp_offset = 0;
        int total = 0;
        int steps = 0;
        bool ram = false;
        std::string body;
        std::string guard;
        const Node* branch = nullptr;
        std::set<uint32_t> seen;
        for (;;) {
            const Node& n = nodes.at(key);
            if (steps == kRunSteps || seen.count(key) || (steps > 0 && turn_starts.count(key)) || turn_ends.count(key))
                break;
            const RunStep step = run_step(n, written, sp_offset, full);
            if (step.kind == RunStep::None) break;
            seen.insert(key);
            ++steps;
            if (!step.text.empty()) body += J + step.text + "\n";
            if (!step.guard.empty()) guard += " && " + step.guard;
            ram = ram || step.ram;
            written |= step.writes;
            sp_offset += step.sp_delta;
            if (step.kind == RunStep::Branch) {
                branch = &n;
                break;
            }
            total += step.cycles;
            key = step.to;
        }
        if (steps < 2) continue;
        std::string tail;
        int room = total;
        if (branch) {
            // The conditional jump's cycles join the count either way; the room must hold the longer one.
            const sm83::Instruction& in = branch->insn;
            room = total + taken(in);
            tail += J + "if (" + condition(in.dst) + ") {\n";
            tail += J + "    ctx->pc = " + hex4(in.target()) + ";\n";
            tail += J + "    dova_count_cycles(ctx, " + std::to_string(total + taken(in)) + ");\n";
            tail += leave(branch->taken, J + "    ");
            tail += J + "}\n";
            tail += J + "ctx->pc = " + hex4(in.next()) + ";\n";
            tail += J + "dova_count_cycles(ctx, " + std::to_string(total + cycles(in)) + ");\n";
            tail += leave(branch->next, J);
        } else {
            tail += J + "ctx->pc = " + hex4(key_address(key)) + ";\n";
            tail += J + "dova_count_cycles(ctx, " + std::to_string(total) + ");\n";
            tail += leave(Continuation{Flow::InBlock, key}, J);
        }
        runs[i] = std::string("        if (!(ctx->stopped | ctx->single_step) && ") +
                  (ram ? "dova_quiet_room_holds" : "dova_tick_room_holds") + "(ctx, " + std::to_string(room) + ")" +
                  guard + ") {  // the run from here at once\n" + body + tail + "        }\n";
    }
    std::string s;
    s += "static void " + block.name + "(GBContext* ctx) {\n";
    for (uint32_t key : turn_starts) s += "    bool " + turn_flag(key) + " = false;\n";
    s += "    switch (ctx->pc) {\n";
    for (size_t i = 0; i < block.nodes.size(); ++i) {
        const uint32_t following = i + 1 < block.nodes.size() ? block.nodes[i + 1] : 0xFFFFFFFFu;
        s += render_case(nodes.at(block.nodes[i]), block, following, labels.count(block.nodes[i]) != 0,
                         turn_starts.count(block.nodes[i]) != 0, runs[i]);
    }
    s += "    }\n";
    s += "}\n\n";
    for (uint32_t key : block.nodes) {
        const Node& n = nodes.at(key);
        if (!n.entry) continue;
        s += "void " + n.entry_name + "(GBContext* ctx) {\n";
        // A data mod may put new code where the image had data (and point a table at it); the decode holds the
        // bytes as they were.
        if (block.data) s += "    if (ctx->data_mod) [[clang::musttail]] return dova_interpret_modded_data(ctx);\n";
        s += "    [[clang::musttail]] return " + block.name + "(ctx);\n";
        s += "}\n\n";
    }
    return s;
}

std::string Emitter::render_header() const {
    std::string s;
    s += "// Generated by zanthor-translate from " + rom_.name + " and " + file_part(seeds_.path) + "; do not edit.\n";
    s += "// The entry functions of the translation: each runs the guest code at its address with pc set to it.\n";
    s += "#pragma once\n\n#include \"gb_types.h\"\n\n";
    for (const auto& [key, n] : analysis_.nodes()) {
        if (n.entry) s += "void " + n.entry_name + "(GBContext* ctx);\n";
    }
    return s;
}

std::string Emitter::file_prologue() const {
    std::string s;
    s += "#include <cstdint>\n\n";
    s += "#include \"core/gb_core.h\"\n";
    s += "#include \"cpu/cpu_primitives.h\"\n";
    s += "#include \"dispatch/fast_paths.h\"\n";
    s += "#include \"translation.h\"\n\n";
    return s;
}

int Emitter::data_file_of(const Block& block) const {
    const uint64_t offset = block.bank == 0 ? block.start : block.bank * 0x4000ull + (block.start - 0x4000u);
    const uint64_t size = rom_.banks * 0x4000ull;
    return static_cast<int>(offset * static_cast<uint64_t>(data_files_) / size);
}

std::string Emitter::render_data_file(int index) const {
    std::string s;
    s += "// Generated by zanthor-translate from " + rom_.name + " and " + file_part(seeds_.path) + "; do not edit.\n";
    s += "// Linear decodes of what no seed reaches, share " + std::to_string(index + 1) + " of " +
         std::to_string(data_files_) + " of the image.\n";
    s += file_prologue();
    for (const Block& b : analysis_.blocks()) {
        if (b.data && data_file_of(b) == index) s += render_block(b);
    }
    return s;
}

std::string Emitter::render_module(int module) const {
    std::string s;
    s += "// Generated by zanthor-translate from " + rom_.name + " and " + file_part(seeds_.path) + "; do not edit.\n";
    if (module >= 0) {
        const SeedModule& m = seeds_.modules[static_cast<size_t>(module)];
        s += "// Module " + m.name + " (" + location_text(m.bank, m.first) + "-" + location_text(m.bank, m.last).substr(location_text(m.bank, m.last).find(':') + 1) + "): " + m.reason + "\n";
    } else {
        s += "// Blocks that start outside every module of the seed list.\n";
    }
    s += file_prologue();
    for (const Block& b : analysis_.blocks()) {
        if (!b.data && b.module == module) s += render_block(b);
    }
    return s;
}

std::string Emitter::render_dispatch() const {
    const auto& nodes = analysis_.nodes();
    const auto& blocks = analysis_.blocks();
    // The entry that runs the block holding an instruction start: its own, or the block's first.
    auto callee = [&](const Node& n) {
        return n.entry ? n.entry_name : nodes.at(blocks[static_cast<size_t>(n.block)].first_entry).entry_name;
    };
    // Every callee once, numbered from 1; rows hold these numbers (0: no row).
    std::map<std::string, size_t> numbers;
    std::vector<std::string> callees;
    for (const auto& [key, n] : nodes) {
        const std::string c = callee(n);
        if (numbers.emplace(c, callees.size() + 1).second) callees.push_back(c);
    }
    const size_t switchable = rom_.banks > 1 ? rom_.banks - 1u : 1u;  // banks 1.. of pages 40-7F
    const char* index_type = callees.size() < 0xFFFF ? "uint16_t" : "uint32_t";

    std::string s;
    s += "// Generated by zanthor-translate from " + rom_.name + " and " + file_part(seeds_.path) + "; do not edit.\n";
    s += "// Page dispatch tables: one row per (address, bank) that a translated block holds as an instruction start.\n";
    s += "// Pages 00-3F and FF list bank 0, pages 40-7F banks 1-" + std::to_string(switchable) +
         "; a row names the entry function that runs the block holding the address.\n";
    s += "#include <cstdint>\n\n";
    s += "#include \"dispatch/dispatch.h\"\n";
    s += "#include \"interp/fallback.h\"\n";
    s += "#include \"translation.h\"\n\n";
    const std::vector<CodeRange> code = code_ranges();
    s += "namespace {\n\n";
    s += "// The image's bytes that translated code holds as instructions reached from the seeds, as ROM offsets.\n";
    s += "const GBTranslatedRange kCode[] = {\n";
    for (const CodeRange& r : code) {
        char line[64];
        std::snprintf(line, sizeof line, "    {0x%05x, %u},\n", r.offset, r.length);
        s += line;
    }
    if (code.empty()) s += "    {0, 0},\n";
    s += "};\n\n}  // namespace\n\n";
    s += "// The image this translation was made from, by size and SHA-256: the runtime runs any other wholly "
         "interpreted.\n";
    s += "extern const GBTranslationSource zanthor_translation_source = {\n    " + std::to_string(rom_.bytes.size()) +
         ", {";
    const std::array<uint8_t, 32> digest = sha256(rom_.bytes);
    for (size_t i = 0; i < digest.size(); ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "%s0x%02x", i ? ", " : "", digest[i]);
        s += byte;
    }
    s += "},\n    kCode, " + std::to_string(code.size()) + "};\n\n";
    s += "namespace {\n\n";
    s += "using Entry = void (*)(GBContext*);\n\n";
    s += "const Entry kEntries[] = {\n    nullptr,\n";
    for (const std::string& c : callees) s += "    " + c + ",\n";
    s += "};\n\n";

    // Rows by page; a page with no row at all has no table.
    auto page_of = [](uint16_t address) { return address >= 0x8000 ? 0xFF : address >> 8; };
    std::map<int, std::vector<size_t>> rows;  // page -> 256 x columns callee numbers
    for (const auto& [key, n] : nodes) {
        const uint16_t address = key_address(key);
        const int page = page_of(address);
        const bool banked = page >= 0x40 && page < 0x80;
        const size_t columns = banked ? switchable : 1;
        if (banked ? (n.bank < 1 || n.bank > switchable) : n.bank != 0) continue;
        auto& table = rows[page];
        if (table.empty()) table.assign(256 * columns, 0);
        table[(address & 0xFF) * columns + (banked ? n.bank - 1u : 0u)] = numbers.at(callee(n));
    }
    for (const auto& [page, table] : rows) {
        const bool banked = page >= 0x40 && page < 0x80;
        const size_t columns = banked ? switchable : 1;
        char name[48];
        std::snprintf(name, sizeof name, "kRows_%02x", page);
        s += "const " + std::string(index_type) + " " + name + "[256][" + std::to_string(columns) + "] = {\n";
        for (size_t low = 0; low < 256; ++low) {
            s += "    {";
            for (size_t c = 0; c < columns; ++c) s += (c ? "," : "") + std::to_string(table[low * columns + c]);
            s += "},\n";
        }
        s += "};\n\n";
    }
    s += "// Runs the row of (address, bank), or the interpreter: reason 2 when only other banks list the address.\n";
    s += "template <size_t Columns>\n";
    s += "inline void run_row(GBContext* ctx, uint16_t address, uint16_t bank, const " + std::string(index_type) +
         " (&rows)[256][Columns], uint16_t first_bank) {\n";
    s += "    const auto& row = rows[address & 0xFF];\n";
    s += "    if (bank >= first_bank && static_cast<size_t>(bank - first_bank) < Columns) {\n";
    s += "        if (const auto entry = row[bank - first_bank]) {\n";
    s += "            ctx->pc = address;\n";
    s += "            kEntries[entry](ctx);\n";
    s += "            return;\n";
    s += "        }\n";
    s += "    }\n";
    s += "    uint16_t listed = 0;\n";
    s += "    for (size_t c = 0; c < Columns; ++c) listed = static_cast<uint16_t>(listed + (row[c] != 0));\n";
    s += "    if (listed) dova_execute_dispatch_fallback(ctx, bank, address, GB_FALLBACK_BANK_NOT_COMPILED, listed);\n";
    s += "    else dova_execute_dispatch_fallback(ctx, bank, address, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);\n";
    s += "}\n\n";
    s += "}  // namespace\n\n";

    std::vector<int> page_list;
    for (int p = 0; p < 0x80; ++p) page_list.push_back(p);
    page_list.push_back(0xFF);
    for (int page : page_list) {
        char name[48];
        std::snprintf(name, sizeof name, "zanthor_dispatch_%02x", page);
        s += "void " + std::string(name) + "(GBContext* ctx, uint16_t address, uint16_t bank) {\n";
        if (rows.count(page)) {
            char table[32];
            std::snprintf(table, sizeof table, "kRows_%02x", page);
            const bool banked = page >= 0x40 && page < 0x80;
            s += "    run_row(ctx, address, bank, " + std::string(table) + ", " + (banked ? "1" : "0") + ");\n";
        } else {
            s += "    dova_execute_dispatch_fallback(ctx, bank, address, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);\n";
        }
        s += "}\n\n";
    }
    return s;
}

std::vector<CodeRange> Emitter::code_ranges() const {
    std::vector<CodeRange> ranges;
    for (const auto& [key, n] : analysis_.nodes()) {
        const uint8_t* data = nullptr;
        size_t available = 0;
        if (n.data || n.insn.address >= 0x8000 || !rom_.region(n.bank, n.insn.address, &data, &available)) continue;
        const uint32_t offset = static_cast<uint32_t>(data - rom_.bytes.data());
        const uint32_t end = offset + static_cast<uint32_t>(n.insn.length < available ? n.insn.length : available);
        // Nodes come in bank and address order, so offsets ascend; one bank's ranges stay apart from the next's.
        const bool joins = !ranges.empty() && ranges.back().bank == n.bank &&
                           offset <= ranges.back().offset + ranges.back().length;
        if (joins) {
            CodeRange& last = ranges.back();
            if (end > last.offset + last.length) last.length = end - last.offset;
        } else {
            ranges.push_back({n.bank, offset, end - offset});
        }
    }
    return ranges;
}

std::string Emitter::render_listing() const {
    const auto& blocks = analysis_.blocks();
    std::string s;
    s += "# Generated by zanthor-translate from " + rom_.name + " and " + file_part(seeds_.path) + "; do not edit.\n";
    s += "# bank\taddress\tbytes\tblock\tentry\torigin\tinstruction\n";
    for (const auto& [key, n] : analysis_.nodes()) {
        const uint8_t* data = nullptr;
        size_t available = 0;
        std::string bytes;
        if (rom_.region(n.bank, n.insn.address, &data, &available)) {
            for (uint8_t i = 0; i < n.insn.length && i < available; ++i) {
                char b[4];
                std::snprintf(b, sizeof b, "%02x", data[i]);
                bytes += b;
            }
        }
        char head[32];
        std::snprintf(head, sizeof head, "%x\t%04x\t", n.bank, n.insn.address);
        s += head + bytes + "\t" + blocks[static_cast<size_t>(n.block)].name + "\t" +
             (n.entry ? n.entry_name : std::string("-")) + "\t" + (n.data ? "data" : "code") + "\t" +
             sm83::disassemble(n.insn) + "\n";
    }
    return s;
}

std::map<std::string, std::string> Emitter::render() const {
    std::map<std::string, std::string> files;
    files["translation.h"] = render_header();
    files["dispatch.cpp"] = render_dispatch();
    for (size_t i = 0; i < seeds_.modules.size(); ++i)
        files[seeds_.modules[i].name + ".cpp"] = render_module(static_cast<int>(i));
    files["unassigned.cpp"] = render_module(-1);
    for (int i = 0; i < data_files_; ++i) files[data_file_name(i)] = render_data_file(i);
    files["listing.tsv"] = render_listing();
    return files;
}

bool write_if_changed(const std::string& path, const std::string& contents, bool* written, std::string* error) {
    *written = false;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            if (ss.str() == contents) return true;
        }
    }
    // Staged as the runtime's files are, so an interrupted build never leaves a half-written source behind.
    DovaStagedFile staged;
    if (!dova_staged_write_file(&staged, path.c_str(), ".tmp", contents.data(), contents.size())) {
        *error = (std::strcmp(staged.failed_step, "rename") == 0 ? path + ": cannot replace the file: "
                                                                   : staged.stage_path + ": write failed: ") +
                 staged.result.text;
        return false;
    }
    *written = true;
    return true;
}

}  // namespace translator
