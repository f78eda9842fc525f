/*
 * Finds the instructions of a cartridge that can be translated, groups them into blocks, and
 * decides for each instruction where control goes next: on inside its block, straight to another
 * block's entry, or back to the dispatch loop. Seeds fill a worklist, and decoding from it fills a
 * map of nodes ordered by bank and address. Blocks are then built from that map, and a pass over
 * the home bank's blocks works out which bank is mapped, which can reveal new entries; these steps
 * repeat until no new address turns up. A linear decode of the remaining bytes is optional and
 * comes after that loop. Only then are transfers resolved, entries named and modules assigned,
 * since all three read the final blocks and entry flags.
 */
#include "analysis.h"

#include <algorithm>
#include <numeric>

#include "naming.h"

namespace translator {
namespace {

using sm83::Form;

// Stores whose address is known only at run time. PUSH also writes through a register but is not
// in this list; follow_bank_switches tests for it separately.
bool writes_through_register(Form f) {
    switch (f) {
    case Form::LdHLR: case Form::LdBCA: case Form::LdDEA: case Form::LdHLN: case Form::LdHLIA:
    case Form::LdHLDA: case Form::IncHLM: case Form::DecHLM: case Form::CbHL:
        return true;
    default:
        return false;
    }
}

bool writes_constant_address(const sm83::Instruction& in) {
    return in.form == Form::LdNNA || in.form == Form::LdNNSP;
}

// Whether a constant-address store writes any byte in first..last. Every byte counts: LD (nn),SP also writes
// nn + 1 (wrapping), so LD (3FFF),SP reaches MBC1's upper bits at 4000.
bool constant_store_reaches(const sm83::Instruction& in, uint16_t first, uint16_t last) {
    if (!writes_constant_address(in)) return false;
    const int bytes = in.form == Form::LdNNSP ? 2 : 1;
    for (int i = 0; i < bytes; ++i) {
        // The cast gives the wrap: for LD (FFFF),SP the second byte lands on 0000, so the store
        // counts as reaching 0000-7FFF.
        const uint16_t address = static_cast<uint16_t>(in.imm16 + i);
        if (address >= first && address <= last) return true;
    }
    return false;
}

// Whether A may hold another value afterwards. The bank analysis relies on this to forget A, so a
// form that changes A and is missing here would leave a stale value to be taken for a bank number.
bool modifies_a(const sm83::Instruction& in) {
    switch (in.form) {
    case Form::LdRR: case Form::LdRHL: case Form::LdRN: case Form::IncR: case Form::DecR:
        return in.dst == sm83::A;
    // In the ALU forms dst holds the operation, not a register. CP sets flags and leaves A alone.
    case Form::AluR: case Form::AluN: case Form::AluHL:
        return in.dst != sm83::Cp;
    case Form::Cpl: case Form::Daa: case Form::Rlca: case Form::Rla: case Form::Rrca: case Form::Rra:
    case Form::LdABC: case Form::LdADE: case Form::LdAHLI: case Form::LdAHLD: case Form::LdhAN: case Form::LdAC:
    case Form::LdANN:
        return true;
    case Form::Pop:
        return in.dst == sm83::AF;
    // Here src is the register and dst the operation; BIT only tests, so BIT 0,A keeps A known
    // while RES 0,A does not.
    case Form::CbR:
        return in.src == sm83::A && in.dst != sm83::Bit;
    default:
        return false;
    }
}

// What the bank analysis knows before an instruction: the value of A and the bank mapped at 4000-7FFF.
struct BankState {
    // False until some path arrives here; meet then takes the other side's facts whole.
    bool reached = false;
    bool a_known = false;
    uint8_t a = 0;
    int bank = -1;  // -1 unknown

    // A's value is compared only when it is known, so a leftover byte in a does not count as a
    // change and requeue an instruction.
    bool operator==(const BankState& o) const {
        return reached == o.reached && a_known == o.a_known && (!a_known || a == o.a) && bank == o.bank;
    }
};

// Keeps only what both paths agree on: A = 03 with bank 3 met with A = 05 with bank 3 gives A
// unknown and bank 3. Between reached states facts can be lost but never gained, which is why the
// propagation in follow_bank_switches comes to an end.
BankState meet(const BankState& x, const BankState& y) {
    if (!x.reached) return y;
    if (!y.reached) return x;
    BankState m;
    m.reached = true;
    m.a_known = x.a_known && y.a_known && x.a == y.a;
    m.a = m.a_known ? x.a : 0;
    m.bank = x.bank == y.bank ? x.bank : -1;
    return m;
}

// Disjoint sets over node indices. The smaller index becomes the root, so a set's root is its
// lowest address; build_blocks relies on this to get its groups in address order.
struct UnionFind {
    std::vector<size_t> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }
    size_t find(size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void join(size_t a, size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

}  // namespace

const Node* Analysis::find(uint16_t bank, uint16_t address) const {
    auto it = nodes_.find(loc_key(bank, address));
    return it == nodes_.end() ? nullptr : &it->second;
}

// False for an address listed as untranslated, one outside the bank's regions, or bytes that form
// no instruction. Callers then create no node, which leaves the address to the interpreter.
bool Analysis::decode_at(uint16_t bank, uint16_t address, sm83::Instruction* insn) const {
    if (skips_.count(loc_key(bank, address))) return false;
    const uint8_t* data = nullptr;
    size_t available = 0;
    if (!rom_.region(bank, address, &data, &available)) return false;
    return sm83::decode(data, available, address, insn);
}

// The bank a target lies in as far as the cartridge's mapping alone tells, or -1 if it cannot be
// told. From bank 3, target 4100 gives 3; from bank 0 it gives 1 with a fixed mapping and -1
// otherwise. checked is set when bank 0 is only assumed to be mapped, so that the transfer carries
// that condition along.
int Analysis::target_bank(uint16_t from_bank, uint16_t target, bool* checked) const {
    *checked = false;
    if (target < 0x4000) {
        // Home code only continues while bank 0 is mapped (it returns after the writes that may map another).
        *checked = from_bank != 0 && !rom_.home_bank_fixed();
        return 0;
    }
    if (target >= 0x8000) return -1;
    if (from_bank >= 1) return from_bank;  // banked code only continues while its own bank is mapped
    return rom_.fixed_mapping() ? 1 : -1;
}

// A constant-address write after which the code under pc may be another bank's.
bool Analysis::remaps_own_code(const Node& n) const {
    // Banked code is affected by a write anywhere in 0000-7FFF, home code only by one in 4000-7FFF
    // and only where its bank can change. So LD (2000),A counts in bank 3 but not in bank 0.
    if (n.bank >= 1) return constant_store_reaches(n.insn, 0x0000, 0x7FFF);
    return !rom_.home_bank_fixed() && constant_store_reaches(n.insn, 0x4000, 0x7FFF);
}

// Makes an address an entry, whether or not it is decoded yet. A known node just gets the flag;
// otherwise the wish is kept in wanted_entries_ for visit to apply, and the address is queued
// once. Because known addresses are never queued again, a growing worklist means new code, which
// is what follow_bank_switches reports.
void Analysis::add_entry(uint16_t bank, uint16_t address) {
    const uint32_t key = loc_key(bank, address);
    auto it = nodes_.find(key);
    if (it != nodes_.end()) {
        it->second.entry = true;
        return;
    }
    if (wanted_entries_.count(key)) return;
    sm83::Instruction insn;
    if (!decode_at(bank, address, &insn)) return;  // the transfer returns to the dispatch loop, the fallback runs it
    wanted_entries_[key] = true;
    worklist_.push_back(key);
}

void Analysis::visit(uint32_t key) {
    // The same address may be queued by several predecessors; the first visit wins, and this also
    // ends loops in the program.
    if (nodes_.count(key)) return;
    const uint16_t bank = key_bank(key), address = key_address(key);
    Node node;
    node.bank = bank;
    if (!decode_at(bank, address, &node.insn)) return;
    node.entry = wanted_entries_.count(key) != 0;
    // A copy, because node is moved into the map below while its successors are still to be worked
    // out.
    const sm83::Instruction in = node.insn;
    // Home code returns after a write that may map another bank under it, and is entered again after it.
    const bool home_returns = bank == 0 && remaps_own_code(node);
    nodes_.emplace(key, std::move(node));

    const uint16_t last = rom_.region_last(bank, address);
    // The bank number alone does not settle it: the HRAM routine is filed under bank 0 as well, so
    // the ends of the regions must match too.
    auto in_region = [&](uint16_t t) {
        const uint8_t* data = nullptr;
        size_t available = 0;
        return rom_.region(bank, t, &data, &available) && rom_.region_last(bank, t) == last;
    };
    // Adds an entry where the target's bank can be told. Otherwise nothing is added here;
    // follow_bank_switches may still find the bank later.
    auto enter = [&](uint16_t t) {
        if (in_region(t)) {
            add_entry(bank, t);
            return;
        }
        bool checked = false;
        const int b = target_bank(bank, t, &checked);
        if (b >= 0) add_entry(static_cast<uint16_t>(b), t);
    };

    if (sm83::continues(in.form)) {
        const uint32_t next = static_cast<uint32_t>(address) + in.length;
        if (next <= last) {
            const bool resumes = sm83::is_call(in.form) || in.form == Form::Rst || in.form == Form::Halt ||
                                 in.form == Form::Stop || home_returns;
            // Other successors are queued without the entry flag: they are reached from inside the
            // block that build_blocks joins them to.
            if (resumes) add_entry(bank, static_cast<uint16_t>(next));  // entered again through the dispatch loop
            else worklist_.push_back(loc_key(bank, static_cast<uint16_t>(next)));
        } else if (next == 0x4000) {
            enter(0x4000);  // bank 0 runs on into the switchable bank
        }
    }
    // A jump within the region needs no entry, since build_blocks puts both ends in one block. A
    // call's target does need one, even in the same region, because calls join nothing to their
    // target.
    if (sm83::is_jump(in.form)) {
        const uint16_t t = in.target();
        if (in_region(t)) worklist_.push_back(loc_key(bank, t));
        else enter(t);
    } else if (sm83::is_call(in.form)) {
        enter(in.target());
    } else if (in.form == Form::Rst) {
        add_entry(0, in.target());
    }
}

// visit pushes successors onto this same list. The order does not affect which addresses are
// found.
void Analysis::discover() {
    while (!worklist_.empty()) {
        const uint32_t key = worklist_.back();
        worklist_.pop_back();
        visit(key);
    }
}

bool Analysis::seed(std::string* error) {
    // Skips go in before any entry, because decode_at and the conflict check below both consult
    // skips_.
    for (const SeedSkip& s : seeds_.skips) {
        const uint8_t* data = nullptr;
        size_t available = 0;
        if (!rom_.region(s.bank, s.address, &data, &available)) {
            *error = seeds_.path + ":" + std::to_string(s.line) + ": " + location_text(s.bank, s.address) +
                     " is outside the cartridge's banks";
            return false;
        }
        skips_[loc_key(s.bank, s.address)] = true;
    }
    for (const SeedEntry& e : seeds_.entries) {
        const std::string where = seeds_.path + ":" + std::to_string(e.line) + ": ";
        const uint8_t* data = nullptr;
        size_t available = 0;
        if (!rom_.region(e.bank, e.address, &data, &available)) {
            *error = where + location_text(e.bank, e.address) + " is outside the cartridge's banks";
            return false;
        }
        // Tested before decoding: decode_at refuses skipped addresses too, and the message would
        // then wrongly blame the bytes.
        if (skips_.count(loc_key(e.bank, e.address))) {
            *error = where + "entry " + e.name + " is also listed as untranslated";
            return false;
        }
        sm83::Instruction insn;
        if (!decode_at(e.bank, e.address, &insn)) {
            *error = where + "entry " + e.name + " at " + location_text(e.bank, e.address) +
                     " is no instruction (unused opcode or past the end of its bank)";
            return false;
        }
        add_entry(e.bank, e.address);
    }
    // The HRAM routine is always translated: its own entry, and the decode from its second byte.
    add_entry(0, kHramRoutineAddress);
    worklist_.push_back(loc_key(0, kHramRoutineAddress + 1));
    return true;
}

// Rebuilds all blocks from the present nodes. Block numbers from an earlier call no longer hold
// afterwards, but entry flags set here stay on the nodes for later rounds.
void Analysis::build_blocks() {
    std::vector<uint32_t> keys;
    keys.reserve(nodes_.size());
    for (const auto& [key, node] : nodes_) keys.push_back(key);  // ascending: bank, then address
    std::map<uint32_t, size_t> index;
    for (size_t i = 0; i < keys.size(); ++i) index[keys[i]] = i;

    // Code joins code and a linear decode joins itself: data never changes the blocks that code forms.
    UnionFind uf(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const Node& n = nodes_.at(keys[i]);
        const uint16_t bank = n.bank;
        const uint16_t last = rom_.region_last(bank, n.insn.address);
        // Joins node i to t if t is a node of the same bank, region and kind. t stays 32 bits wide
        // so that a next address past the region's end is compared before its shortened form can
        // count as a match.
        auto join_with = [&](uint32_t t) {
            auto it = index.find(loc_key(bank, static_cast<uint16_t>(t)));
            if (t <= last && it != index.end() && rom_.region_last(bank, static_cast<uint16_t>(t)) == last &&
                nodes_.at(it->first).data == n.data)
                uf.join(i, it->second);
        };
        if (sm83::continues(n.insn.form)) join_with(static_cast<uint32_t>(n.insn.address) + n.insn.length);
        if (sm83::is_jump(n.insn.form)) join_with(n.insn.target());
    }

    std::map<size_t, std::vector<uint32_t>> groups;
    // Indices follow the ascending keys, so each group's members are in address order and its
    // front is the lowest.
    for (size_t i = 0; i < keys.size(); ++i) groups[uf.find(i)].push_back(keys[i]);
    blocks_.clear();
    for (auto& [root, members] : groups) {
        const bool data = nodes_.at(members.front()).data;
        // A long linear decode is cut into blocks of a bounded size, so that no native function grows without
        // limit; each piece continues into the next through its entry function.
        const size_t limit = data && options_.data_block_limit ? options_.data_block_limit : members.size();
        // With a limit of 100, a linear decode of 250 instructions becomes pieces of 100, 100 and
        // 50. Code, or a limit of 0, uses the group's size and so stays in one piece.
        for (size_t first = 0; first < members.size(); first += limit) {
            Block b;
            b.bank = key_bank(members[first]);
            b.start = key_address(members[first]);
            b.name = block_name(b.bank, b.start);
            b.data = data;
            b.nodes.assign(members.begin() + static_cast<std::ptrdiff_t>(first),
                           members.begin() + static_cast<std::ptrdiff_t>(std::min(members.size(), first + limit)));
            // resolve links one piece to the next only if the next one's first instruction is an
            // entry.
            if (data) nodes_.at(b.nodes.front()).entry = true;
            blocks_.push_back(std::move(b));
        }
    }
    // Cut pieces of one group can lie between those of another, so group order is not enough.
    // Nodes get their block numbers only after this sort, as it moves the blocks.
    std::sort(blocks_.begin(), blocks_.end(), [](const Block& x, const Block& y) {
        return loc_key(x.bank, x.start) < loc_key(y.bank, y.start);
    });
    for (size_t bi = 0; bi < blocks_.size(); ++bi) {
        Block& b = blocks_[bi];
        bool have_entry = false;
        // Nodes are in address order, so first_entry is the block's lowest entry.
        for (uint32_t key : b.nodes) {
            Node& n = nodes_.at(key);
            n.block = static_cast<int>(bi);
            if (n.entry && !have_entry) {
                b.first_entry = key;
                have_entry = true;
            }
        }
        if (!have_entry) {  // only reached through a decode that started inside it: give it one entry
            nodes_.at(b.nodes.front()).entry = true;
            b.first_entry = b.nodes.front();
        }
    }
}

void Analysis::decode_data() {
    // Every region, swept from its start: instructions of code are stepped over, every other address where the
    // sweep stands starts an instruction of the linear decode. An unused opcode, and an instruction that would
    // run past the region's end, yield none: the sweep goes on at the next byte. A skipped address keeps no
    // instruction, but the sweep steps over the instruction the interpreter will run there.
    for (uint16_t bank = 0; bank < rom_.banks; ++bank) {
        const uint16_t first = bank == 0 ? 0x0000 : 0x4000;
        const uint32_t last = first + 0x3FFFu;
        uint32_t pos = first;
        while (pos <= last) {
            const uint16_t address = static_cast<uint16_t>(pos);
            const uint32_t key = loc_key(bank, address);
            if (auto it = nodes_.find(key); it != nodes_.end()) {
                pos += it->second.insn.length;
                continue;
            }
            const uint8_t* data = nullptr;
            size_t available = 0;
            sm83::Instruction insn;
            // Calls the decoder directly: decode_at would refuse a skipped address, and its length
            // would be lost.
            if (!rom_.region(bank, address, &data, &available) || !sm83::decode(data, available, address, &insn)) {
                pos += 1;
                continue;
            }
            // A linear instruction may overlap code: three bytes decoded at 4000 move the sweep to
            // 4003 even if code starts at 4001, and both nodes are kept.
            pos += insn.length;
            if (skips_.count(key)) continue;
            Node node;
            node.bank = bank;
            node.insn = insn;
            node.data = true;
            nodes_.emplace(key, std::move(node));
        }
    }
}

// Follows A and the mapped bank through each home code block until nothing changes, and queues
// targets in the switchable bank that this makes known. Returns whether there is new code to
// decode, in which case run goes round again.
bool Analysis::follow_bank_switches() {
    if (rom_.fixed_mapping()) return false;
    // Facts are worked out afresh each round, since new code may add entries or merge blocks and
    // so weaken what held before.
    for (auto& [key, n] : nodes_) n.mapped_bank = -1;
    const size_t before = worklist_.size();
    for (const Block& b : blocks_) {
        if (b.bank != 0 || b.data) continue;
        std::map<uint32_t, BankState> in;
        std::vector<uint32_t> work;
        for (uint32_t key : b.nodes) {
            if (!nodes_.at(key).entry) continue;
            BankState s;
            s.reached = true;  // entered from outside: nothing known
            in[key] = s;
            work.push_back(key);
        }
        auto propagate = [&](uint32_t key, const BankState& s) {
            auto it = nodes_.find(key);
            if (it == nodes_.end() || it->second.block != nodes_.at(b.nodes.front()).block) return;
            // On a first arrival in[key] creates an unreached state and meet returns s. Later
            // arrivals requeue the instruction only if they take a fact away.
            const BankState merged = meet(in[key], s);
            if (!(merged == in[key])) {
                in[key] = merged;
                work.push_back(key);
            }
        };
        while (!work.empty()) {
            const uint32_t key = work.back();
            work.pop_back();
            const Node& n = nodes_.at(key);
            const sm83::Instruction& insn = n.insn;
            BankState out = in[key];
            // LD A,n and XOR A are the two ways A becomes known. They must come before modifies_a,
            // which is true for both and would discard the value.
            if (insn.form == Form::LdRN && insn.dst == sm83::A) {
                out.a_known = true;
                out.a = insn.imm8;
            } else if (insn.form == Form::AluR && insn.dst == sm83::Xor && insn.src == sm83::A) {
                out.a_known = true;
                out.a = 0;
            } else if (modifies_a(insn)) {
                out.a_known = false;
            }
            if (insn.form == Form::LdNNA && insn.imm16 < 0x8000) {
                // A result of -2 leaves the bank as it was. Trying values 0 and 1 tells whether
                // the address can select a bank at all: if so and A is unknown, the bank becomes
                // unknown; if not, what was known is kept.
                if (rom_.bank_after_write(insn.imm16, 0) != -2 || rom_.bank_after_write(insn.imm16, 1) != -2) {
                    const int after = out.a_known ? rom_.bank_after_write(insn.imm16, out.a) : -1;
                    if (after != -2) out.bank = after;
                }
            } else if ((insn.form == Form::LdNNSP && constant_store_reaches(insn, 0x0000, 0x7FFF)) ||
                       writes_through_register(insn.form) || insn.form == Form::Push) {
                // May have written a bank register with a value the analysis does not know (a PUSH where the
                // stack runs through them).
                out.bank = -1;
            }
            // The bank after this instruction. A revisit overwrites it, so once the work is done
            // it holds the settled fact that transfer_to uses.
            nodes_.at(key).mapped_bank = out.bank;
            // Transfers into the switchable bank with the bank known: discover the entry there.
            if ((sm83::is_jump(insn.form) || sm83::is_call(insn.form)) && insn.target() >= 0x4000 &&
                insn.target() < 0x8000 && out.bank >= 1 && out.bank < rom_.banks)
                add_entry(static_cast<uint16_t>(out.bank), insn.target());
            // After a call or restart the next instruction is an entry, which starts with nothing
            // known; meet therefore drops the caller's bank, which the callee may have changed.
            if (sm83::continues(insn.form)) {
                const uint32_t next = static_cast<uint32_t>(insn.address) + insn.length;
                if (next == 0x4000 && out.bank >= 1 && out.bank < rom_.banks) add_entry(static_cast<uint16_t>(out.bank), 0x4000);
                else if (next < 0x4000) propagate(loc_key(0, static_cast<uint16_t>(next)), out);
            }
            if (sm83::is_jump(insn.form) && insn.target() < 0x4000) propagate(loc_key(0, insn.target()), out);
        }
    }
    return worklist_.size() != before;
}

// Where a transfer from this node to target goes. The default Continuation, returned when the bank
// or the entry is not known, leaves it to the dispatch loop.
Continuation Analysis::transfer_to(const Node& from, uint16_t target) const {
    Continuation c;
    if (const Node* same = find(from.bank, target); same && same->block == from.block) {
        c.flow = Flow::InBlock;
        c.key = loc_key(from.bank, target);
        return c;
    }
    // Comes after the in-block case, so a transfer marked indirect still stays inside its block
    // when its target is there.
    if (from.keep_indirect) return c;
    bool checked = false;
    int bank = target_bank(from.bank, target, &checked);
    // Home-bank code that has just mapped a known bank: the switchable target runs in that bank.
    if (bank < 0 && from.bank == 0 && target >= 0x4000 && target < 0x8000 && from.mapped_bank >= 1 &&
        from.mapped_bank < rom_.banks) {
        // After home code maps bank 5, JP 4100 gets -1 from target_bank and 5 from mapped_bank,
        // and so leads to 4100 in bank 5.
        bank = from.mapped_bank;
        checked = !rom_.low_register_decides();
    }
    if (bank < 0) return c;
    const Node* t = find(static_cast<uint16_t>(bank), target);
    // Another block can be entered only at an entry, so a target in the middle of one goes through
    // the dispatch loop.
    if (!t || !t->entry) return c;
    c.flow = t->block == from.block ? Flow::InBlock : Flow::Direct;
    c.key = loc_key(static_cast<uint16_t>(bank), target);
    c.bank_checked = checked;
    return c;
}

bool Analysis::mark_indirects(std::string* error) {
    for (const SeedIndirect& r : seeds_.indirects) {
        // A single location must be a transfer found as code, which catches a mistyped address. A
        // range may cover anything, and flags every node in it.
        if (!r.range) {
            const Node* n = find(r.bank, r.first);
            const bool transfer = n && !n->data && (sm83::is_jump(n->insn.form) || sm83::is_call(n->insn.form) ||
                                                    n->insn.form == Form::Rst);
            if (!transfer) {
                *error = seeds_.path + ":" + std::to_string(r.line) + ": indirect " +
                         location_text(r.bank, r.first) + " is no translated call, jump or restart";
                return false;
            }
        }
        // Keys ascend by bank and then address, so the range is one unbroken run of the map. This
        // must happen before resolve, which reads keep_indirect through transfer_to.
        for (auto it = nodes_.lower_bound(loc_key(r.bank, r.first));
             it != nodes_.end() && it->first <= loc_key(r.bank, r.last); ++it)
            it->second.keep_indirect = true;
    }
    return true;
}

void Analysis::resolve() {
    for (auto& [key, n] : nodes_) {
        const sm83::Instruction& in = n.insn;
        const uint16_t last = rom_.region_last(n.bank, in.address);
        n.next = Continuation{};
        n.taken = Continuation{};
        if (sm83::continues(in.form) && !sm83::always_returns(in.form)) {
            const uint32_t next = static_cast<uint32_t>(in.address) + in.length;
            if (next <= last) {
                // If the next address has no node, for instance because it is skipped, next stays
                // at its default.
                if (const Node* t = find(n.bank, static_cast<uint16_t>(next)); t && t->block == n.block)
                    n.next = Continuation{Flow::InBlock, loc_key(n.bank, static_cast<uint16_t>(next))};
                else if (n.data && t && t->entry)  // a cut linear decode, or one that runs into code
                    n.next = Continuation{Flow::Direct, loc_key(n.bank, static_cast<uint16_t>(next))};
            } else if (next == 0x4000) {
                n.next = transfer_to(n, 0x4000);
            }
        }
        if (sm83::is_jump(in.form) || sm83::is_call(in.form) || in.form == Form::Rst)
            n.taken = transfer_to(n, in.target());
        n.return_after = remaps_own_code(n);
        // A store through a register may hit the mapping registers with an address unknown here,
        // so it is flagged wherever the code's own bank could be switched away.
        n.guard_write = (n.bank >= 1 || !rom_.home_bank_fixed()) && writes_through_register(in.form);
        // Undoes the fall-through set above: after such a write the following bytes may belong to
        // another bank.
        if (n.return_after) n.next = Continuation{};
    }
}

// Names every entry, then checks that each seed's name is exactly the one derived from its bank
// and address. It has to follow the last build_blocks, which can add entries of its own.
bool Analysis::name_entries(std::string* error) {
    for (auto& [key, n] : nodes_) {
        if (n.entry) n.entry_name = entry_name(n.bank, key_address(key));
    }
    for (const SeedEntry& e : seeds_.entries) {
        const Node* n = find(e.bank, e.address);
        const std::string expected = entry_name(e.bank, e.address);
        if (!n || n->entry_name != e.name) {
            *error = seeds_.path + ":" + std::to_string(e.line) + ": entry at " + location_text(e.bank, e.address) +
                     " is named " + expected + ", not " + e.name;
            return false;
        }
    }
    return true;
}

void Analysis::assign_modules() {
    for (Block& b : blocks_) {
        b.module = -1;
        // Only the block's start counts, so a block that runs past a module's last address still
        // belongs to it whole. Where ranges overlap the later module wins, and -1 means none
        // matched.
        for (size_t i = 0; i < seeds_.modules.size(); ++i) {
            const SeedModule& m = seeds_.modules[i];
            if (m.bank == b.bank && m.first <= b.start && b.start <= m.last) b.module = static_cast<int>(i);
        }
    }
}

bool Analysis::run(std::string* error) {
    if (!seed(error)) return false;
    do {
        discover();
        build_blocks();
    } while (follow_bank_switches());
    if (options_.decode_data) {
        // Runs after the loop, so linear decodes never feed the search for code. The new nodes
        // have no block until the rebuild that follows.
        decode_data();
        build_blocks();
    }
    if (!mark_indirects(error)) return false;
    resolve();
    if (!name_entries(error)) return false;
    assign_modules();
    return true;
}

AnalysisStats Analysis::stats() const {
    AnalysisStats s;
    s.instructions = nodes_.size();
    s.blocks = blocks_.size();
    for (const Block& b : blocks_) {
        if (b.data) ++s.data_blocks;
    }
    auto region = [](uint16_t address) {
        return address < 0x4000 ? kHome : address < 0x8000 ? kSwitchable : kOutside;
    };
    for (const auto& [key, n] : nodes_) {
        if (n.entry) ++s.entries;
        if (n.data) ++s.data_instructions;
        const Form f = n.insn.form;
        if (!(sm83::is_jump(f) || sm83::is_call(f) || f == Form::Rst)) continue;
        const Continuation& c = n.taken;
        TransferCount* kind = nullptr;
        // The table by kind covers code only, while the totals below include linear decodes, so
        // the two need not add up. A direct JP from bank 3 to 0150 raises
        // by_kind[kJump][1][kHome].direct and direct_transfers.
        if (!n.data) {
            const TransferKind k = sm83::is_jump(f) ? kJump : sm83::is_call(f) ? kCall : kRestart;
            kind = &s.by_kind[k][n.bank == 0 ? 0 : 1][region(n.insn.target())];
        }
        if (c.flow == Flow::Direct) {
            ++s.direct_transfers;
            if (kind) ++kind->direct;
        } else if (c.flow == Flow::InBlock) {
            ++s.in_block_transfers;
            if (kind) ++kind->in_block;
        } else {
            ++s.indirect_transfers;
            if (kind) ++kind->indirect;
        }
    }
    return s;
}

}  // namespace translator
