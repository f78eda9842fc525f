// Block analysis: decodes from the seeds, follows jumps, calls and restarts to discover entries, joins
// instructions reached by fall-through and jumps into blocks, and decides for every transfer whether it stays in
// its block, goes directly into another block's entry or returns to the dispatch loop.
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
};

struct Node {
    uint16_t bank = 0;
    sm83::Instruction insn;
    bool root = false;   // decoding started here
    bool entry = false;  // something enters here: it gets an entry function
    int block = -1;
    std::string entry_name;

    // Filled by the resolution stage.
    Continuation next;    // after the instruction when it does not transfer (or its transfer is not taken)
    Continuation taken;   // after a jump, call or restart has set pc
    bool return_after = false;   // banked code that wrote a constant address below 8000: the mapping may change
    bool guard_write = false;    // banked code writing through a register: return when it hit 0000-7FFF
};

struct Block {
    uint16_t bank = 0;
    uint16_t start = 0;  // lowest instruction start, the switch's default
    std::string name;
    std::vector<uint32_t> nodes;  // keys in address order
    uint32_t first_entry = 0;     // key of the lowest instruction with an entry function
    int module = -1;              // index into the seed list's modules, -1 for the unassigned file
};

struct AnalysisStats {
    size_t instructions = 0;
    size_t entries = 0;
    size_t blocks = 0;
    size_t direct_transfers = 0;
    size_t indirect_transfers = 0;
    size_t in_block_transfers = 0;
};

class Analysis {
public:
    Analysis(const RomImage& rom, const SeedList& seeds) : rom_(rom), seeds_(seeds) {}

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
    void resolve();
    bool name_entries(std::string* error);
    void assign_modules();
    // Bank certain at translation time for a transfer from `from_bank` code to `target`, or -1.
    int certain_bank(uint16_t from_bank, uint16_t target) const;
    Continuation transfer_to(const Node& from, uint16_t target) const;

    const RomImage& rom_;
    const SeedList& seeds_;
    std::map<uint32_t, Node> nodes_;
    std::map<uint32_t, bool> skips_;
    std::vector<uint32_t> worklist_;
    std::map<uint32_t, bool> wanted_entries_;  // entries found before their instruction was decoded
    std::vector<Block> blocks_;
};

}  // namespace translator
