// Block analysis: decodes from the seeds, follows jumps, calls and restarts to discover entries, decodes what no
// seed reaches linearly (as data), joins instructions reached by fall-through and jumps into blocks, and decides
// for every transfer whether it stays in its block, goes directly into another block's entry or returns to the
// dispatch loop.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rom_image.h"
#include "seeds.h"
#include "sm83.h"

namespace translator {

inline uint32_t loc_key(uint16_t bank, uint16_t address) { return (static_cast<uint32_t>(bank) << 16) | address; }
inline uint16_t key_bank(uint32_t key) { return static_cast<uint16_t>(key >> 16); }
inline uint16_t key_address(uint32_t key) { return static_cast<uint16_t>(key & 0xFFFF); }

// Where control goes after an instruction or a transfer has set pc.
enum class Flow : uint8_t {
    Return,   // back to the dispatch loop (pc already holds the address)
    InBlock,  // the case of `key` in the same block
    Direct,   // tail transfer into the entry function of `key`
};

struct Continuation {
    Flow flow = Flow::Return;
    uint32_t key = 0;
    // Only the likely bank of the target: the code goes on there while that bank is mapped, else it returns.
    bool bank_checked = false;
};

struct Node {
    uint16_t bank = 0;
    sm83::Instruction insn;
    bool root = false;   // decoding started here
    bool entry = false;  // something enters here: it gets an entry function
    bool data = false;   // decoded linearly: no seed's code reaches it
    bool keep_indirect = false;  // a seed keeps its transfer out of the block indirect
    int mapped_bank = -1;        // home-bank code: the bank known to be mapped at 4000-7FFF at this instruction
    int block = -1;
    std::string entry_name;

    // Filled by the resolution stage.
    Continuation next;    // after the instruction when it does not transfer (or its transfer is not taken)
    Continuation taken;   // after a jump, call or restart has set pc
    bool return_after = false;   // wrote a constant address that may change the mapping under this code
    bool guard_write = false;    // writing through a register: return when it hit 0000-7FFF
};

struct Block {
    uint16_t bank = 0;
    uint16_t start = 0;  // lowest instruction start, the switch's default
    std::string name;
    std::vector<uint32_t> nodes;  // keys in address order
    uint32_t first_entry = 0;     // key of the lowest instruction with an entry function
    int module = -1;              // index into the seed list's modules, -1 for the unassigned file
    bool data = false;            // a block of a linear decode
};

// Transfers of one kind (jump, call or restart) between two kinds of region, by how the translation takes them.
struct TransferCount {
    size_t in_block = 0;
    size_t direct = 0;
    size_t indirect = 0;
};

enum TransferKind : uint8_t { kJump, kCall, kRestart, kTransferKinds };
// Home bank, switchable bank, and targets outside ROM (RAM, HRAM).
enum RegionKind : uint8_t { kHome, kSwitchable, kOutside, kRegionKinds };

struct AnalysisStats {
    size_t instructions = 0;
    size_t data_instructions = 0;
    size_t entries = 0;
    size_t blocks = 0;
    size_t data_blocks = 0;
    size_t direct_transfers = 0;
    size_t indirect_transfers = 0;
    size_t in_block_transfers = 0;
    // Code transfers only (data decodes are left out): [kind][from region][to region].
    TransferCount by_kind[kTransferKinds][2][kRegionKinds];
};

struct AnalysisOptions {
    bool decode_data = true;         // decode what no seed reaches linearly
    size_t data_block_limit = 256;   // instructions per block of a linear decode (longer runs are cut)
};

class Analysis {
public:
    Analysis(const RomImage& rom, const SeedList& seeds, AnalysisOptions options = {})
        : rom_(rom), seeds_(seeds), options_(options) {}

    // Runs every stage; false with a message naming the seed file and line on bad seeds.
    bool run(std::string* error);

    const std::map<uint32_t, Node>& nodes() const { return nodes_; }
    const std::vector<Block>& blocks() const { return blocks_; }
    const Node* find(uint16_t bank, uint16_t address) const;
    AnalysisStats stats() const;

private:
    bool seed(std::string* error);
    void discover();
    bool decode_at(uint16_t bank, uint16_t address, sm83::Instruction* insn) const;
    void visit(uint32_t key);
    void add_entry(uint16_t bank, uint16_t address);
    void build_blocks();
    bool follow_bank_switches();
    void decode_data();
    void build_data_blocks();
    bool mark_indirects(std::string* error);
    void resolve();
    bool name_entries(std::string* error);
    void assign_modules();
    // Bank known at translation time for a transfer from `from_bank` code to `target`, or -1; `checked` when
    // another may be mapped there, which the code must check for.
    int target_bank(uint16_t from_bank, uint16_t target, bool* checked) const;
    Continuation transfer_to(const Node& from, uint16_t target) const;
    bool remaps_own_code(const Node& n) const;

    const RomImage& rom_;
    const SeedList& seeds_;
    AnalysisOptions options_;
    std::map<uint32_t, Node> nodes_;
    std::map<uint32_t, bool> skips_;
    std::vector<uint32_t> worklist_;
    std::map<uint32_t, bool> wanted_entries_;  // entries found before their instruction was decoded
    std::vector<Block> blocks_;
};

}  // namespace translator
