// The per-ROM seed list: the entries the game enters, addresses left to the interpreter and the guest modules
// that group the generated files. One item a line, each with a short reason:
//
//   entry  0:0100  gb_main   cartridge entry
//   skip   0:0038            the vector holds data
//   module home  0:0000-3fff the home bank
//   indirect 0:0175          the call returns to the dispatch loop although its bank is known
//   indirect 0:3d2d-3d45     every transfer of the range that leaves its block does so
//
// '#' starts a comment. Locations are bank:address in hexadecimal. Unknown keys are errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace translator {

struct SeedEntry {
    uint16_t bank = 0;
    uint16_t address = 0;
    std::string name;
    std::string reason;
    int line = 0;
};

struct SeedSkip {
    uint16_t bank = 0;
    uint16_t address = 0;
    std::string reason;
    int line = 0;
};

// Transfers (calls, jumps, restarts) at instruction starts from `first` to `last` that always return to the
// dispatch loop when they leave their block, even where a direct transition would be possible.
struct SeedIndirect {
    uint16_t bank = 0;
    uint16_t first = 0;
    uint16_t last = 0;
    bool range = false;  // written as a range (else one address, which must hold a transfer)
    std::string reason;
    int line = 0;
};

struct SeedModule {
    std::string name;
    uint16_t bank = 0;
    uint16_t first = 0;  // inclusive range of block start addresses
    uint16_t last = 0;
    std::string reason;
    int line = 0;
};

struct SeedList {
    std::string path;
    std::vector<SeedEntry> entries;
    std::vector<SeedSkip> skips;
    std::vector<SeedModule> modules;
    std::vector<SeedIndirect> indirects;
};

// Parses seed text; on failure returns false with "path:line: message" in *error.
bool parse_seeds(const std::string& text, const std::string& path, SeedList* out, std::string* error);
bool load_seeds(const std::string& path, SeedList* out, std::string* error);

// Guest location as "bank:address" text, e.g. "0:0100", "5:4c9e".
bool parse_location(const std::string& text, uint16_t* bank, uint16_t* address);

}  // namespace translator
