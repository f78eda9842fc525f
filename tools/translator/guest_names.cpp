/*
 * Collects symbol names from text and looks them up by location. Each accepted line becomes one
 * number, bank in the high 16 bits and address in the low 16, which is also the map key. Names
 * accumulate over successive loads, so all files should be loaded before the first lookup.
 */
#include "guest_names.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "naming.h"

namespace translator {

void GuestNames::add(uint32_t value, const std::string& name) {
    const uint16_t bank = static_cast<uint16_t>(value >> 16);
    const uint16_t address = static_cast<uint16_t>(value & 0xFFFF);
    // 00014ABC passes as bank 1, address 4ABC; 00004ABC is dropped, because bank 0 ends at 3FFF.
    const bool mapped = bank == 0 ? address < 0x4000 : address >= 0x4000 && address < 0x8000;
    if (!mapped || name == entry_name(bank, address)) return;
    // The set drops repeats across files and keeps the names sorted, so at() joins them in a
    // stable order.
    names_[value].insert(name);
}

void GuestNames::parse(const std::string& text) {
    // A map line: value and one global name. An assignment: name, '=' or '==', a number, an optional comment.
    static const std::regex map_line(R"(^\s+([0-9A-F]{8})\s+([A-Za-z_][A-Za-z0-9_]*)\s*$)");
    static const std::regex assignment(
        R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*==?\s*(0[xX][0-9A-Fa-f]+|[0-9]+)\s*(;.*)?$)");
    std::istringstream lines(text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        // Without this, a CRLF line ending in a comment would not match, since '.' in the pattern
        // excludes '\r'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::regex_match(line, m, map_line)) {
            const std::string name = m[2];
            if (name.rfind("l__", 0) == 0 || name.rfind("s__", 0) == 0) continue;  // area lengths and starts
            add(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)), name);
        } else if (std::regex_match(line, m, assignment)) {
            const std::string number = m[2];
            // The base is passed explicitly so that a decimal with a leading zero, such as 010,
            // reads as ten and not as octal.
            const bool hex = number.size() > 2 && (number[1] == 'x' || number[1] == 'X');
            add(static_cast<uint32_t>(std::stoul(hex ? number.substr(2) : number, nullptr, hex ? 16 : 10)), m[1]);
        }
    }
}

bool GuestNames::load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the guest's names";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    parse(text.str());
    return true;
}

std::string GuestNames::at(uint16_t bank, uint16_t address) const {
    const auto found = names_.find(static_cast<uint32_t>(bank) << 16 | address);
    if (found == names_.end()) return "";
    std::string joined;
    for (const std::string& name : found->second) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

}  // namespace translator
