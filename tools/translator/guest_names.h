// The guest's own names for places in its code (routine entries, the labels inside them, data tables), read at
// build time from its link map and include files, for the generated code's comments beside the address.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace translator {

class GuestNames {
public:
    // Adds the names of a link map ("  000BAAAA  name" lines) or of an include file's assignments
    // ("name = 0xBAAAA", for a file whose assignments are code addresses): bank B, address AAAA, as the guest's
    // linker places bank B at 0xB4000. Only mapped ROM counts (bank 0 at 0000-3FFF, bank B at 4000-7FFF); the
    // linker's area symbols and the names the translation gives a location itself (func_AAAA, rst_08...) are left
    // out. Other lines are ignored.
    void parse(const std::string& text);
    // parse() of a file's text; false with a message when it cannot be read.
    bool load(const std::string& path, std::string* error);

    // The guest's names at a location, in name order joined by ", "; empty where it gives none.
    std::string at(uint16_t bank, uint16_t address) const;
    bool empty() const { return names_.empty(); }

private:
    void add(uint32_t value, const std::string& name);
    std::map<uint32_t, std::set<std::string>> names_;  // key: bank << 16 | address
};

}  // namespace translator
