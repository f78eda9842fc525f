#include "seeds.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace translator {
namespace {

bool parse_hex(const std::string& s, size_t max_digits, uint32_t* out) {
    if (s.empty() || s.size() > max_digits) return false;
    uint32_t v = 0;
    for (char ch : s) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
        v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(ch))
                                               ? ch - '0'
                                               : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10);
    }
    *out = v;
    return true;
}

bool valid_identifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char ch : s) {
        if (!(std::islower(static_cast<unsigned char>(ch)) || std::isdigit(static_cast<unsigned char>(ch)) ||
              ch == '_'))
            return false;
    }
    return true;
}

// Splits off `count` whitespace-separated words; the rest of the line (trimmed) is the reason.
bool split_fields(const std::string& line, size_t count, std::vector<std::string>* words, std::string* rest) {
    size_t pos = 0;
    words->clear();
    for (size_t i = 0; i < count; ++i) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        const size_t start = pos;
        while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        if (start == pos) return false;
        words->push_back(line.substr(start, pos - start));
    }
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    size_t end = line.size();
    while (end > pos && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
    *rest = line.substr(pos, end - pos);
    return true;
}

}  // namespace

bool parse_location(const std::string& text, uint16_t* bank, uint16_t* address) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    uint32_t b = 0, a = 0;
    if (!parse_hex(text.substr(0, colon), 3, &b) || !parse_hex(text.substr(colon + 1), 4, &a)) return false;
    *bank = static_cast<uint16_t>(b);
    *address = static_cast<uint16_t>(a);
    return true;
}

bool parse_seeds(const std::string& text, const std::string& path, SeedList* out, std::string* error) {
    SeedList list;
    list.path = path;
    std::istringstream in(text);
    std::string raw;
    int line_no = 0;
    auto fail = [&](const std::string& message) {
        *error = path + ":" + std::to_string(line_no) + ": " + message;
        return false;
    };
    while (std::getline(in, raw)) {
        ++line_no;
        const size_t hash = raw.find('#');
        std::string line = hash == std::string::npos ? raw : raw.substr(0, hash);
        std::vector<std::string> words;
        std::string rest;
        if (!split_fields(line, 1, &words, &rest)) continue;  // blank or comment only
        const std::string key = words[0];
        if (key == "entry") {
            if (!split_fields(line, 3, &words, &rest)) return fail("entry needs a location and a name");
            SeedEntry e;
            if (!parse_location(words[1], &e.bank, &e.address)) return fail("bad location '" + words[1] + "'");
            if (!valid_identifier(words[2])) return fail("bad entry name '" + words[2] + "'");
            e.name = words[2];
            e.reason = rest;
            e.line = line_no;
            if (e.reason.empty()) return fail("entry " + e.name + " has no reason");
            list.entries.push_back(e);
        } else if (key == "skip") {
            if (!split_fields(line, 2, &words, &rest)) return fail("skip needs a location");
            SeedSkip s;
            if (!parse_location(words[1], &s.bank, &s.address)) return fail("bad location '" + words[1] + "'");
            s.reason = rest;
            s.line = line_no;
            if (s.reason.empty()) return fail("skip " + words[1] + " has no reason");
            list.skips.push_back(s);
        } else if (key == "indirect") {
            if (!split_fields(line, 2, &words, &rest)) return fail("indirect needs a location or a range");
            SeedIndirect r;
            const size_t dash = words[1].find('-');
            uint32_t last = 0;
            if (dash == std::string::npos) {
                if (!parse_location(words[1], &r.bank, &r.first)) return fail("bad location '" + words[1] + "'");
                r.last = r.first;
            } else {
                if (!parse_location(words[1].substr(0, dash), &r.bank, &r.first) ||
                    !parse_hex(words[1].substr(dash + 1), 4, &last) || last < r.first)
                    return fail("bad range '" + words[1] + "'");
                r.last = static_cast<uint16_t>(last);
                r.range = true;
            }
            r.reason = rest;
            r.line = line_no;
            if (r.reason.empty()) return fail("indirect " + words[1] + " has no reason");
            list.indirects.push_back(r);
        } else if (key == "module") {
            if (!split_fields(line, 3, &words, &rest)) return fail("module needs a name and a range");
            SeedModule m;
            if (!valid_identifier(words[1]) || words[1] == "dispatch" || words[1] == "unassigned" ||
                words[1] == "translation")
                return fail("bad module name '" + words[1] + "'");
            m.name = words[1];
            const size_t dash = words[2].find('-');
            uint32_t last = 0;
            if (dash == std::string::npos || !parse_location(words[2].substr(0, dash), &m.bank, &m.first) ||
                !parse_hex(words[2].substr(dash + 1), 4, &last) || last < m.first)
                return fail("bad module range '" + words[2] + "'");
            m.last = static_cast<uint16_t>(last);
            m.reason = rest;
            m.line = line_no;
            if (m.reason.empty()) return fail("module " + m.name + " has no reason");
            for (const SeedModule& other : list.modules) {
                if (other.name == m.name) return fail("module " + m.name + " declared twice");
                if (other.bank == m.bank && !(m.last < other.first || other.last < m.first))
                    return fail("module " + m.name + " overlaps module " + other.name);
            }
            list.modules.push_back(m);
        } else {
            return fail("unknown key '" + key + "'");
        }
    }
    *out = std::move(list);
    return true;
}

bool load_seeds(const std::string& path, SeedList* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot open seed list";
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    return parse_seeds(ss.str(), path, out, error);
}

}  // namespace translator
