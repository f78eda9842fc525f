// Emission: C++ for every block and entry function by the translation scheme, grouped in one file per guest
// module, the declarations header and the page dispatchers. Output is deterministic.
#pragma once

#include <map>
#include <string>

#include "analysis.h"
#include "rom_image.h"
#include "seeds.h"

namespace translator {

class Emitter {
public:
    Emitter(const RomImage& rom, const SeedList& seeds, const Analysis& analysis)
        : rom_(rom), seeds_(seeds), analysis_(analysis) {}

    // File name (without directory) -> contents: "translation.h", "dispatch.cpp", one "<module>.cpp" per seed
    // module and "unassigned.cpp" for blocks outside every module.
    std::map<std::string, std::string> render() const;

    // The native code of one block (its body and entry functions), as placed in its module's file.
    std::string render_block(const Block& block) const;

private:
    std::string render_header() const;
    std::string render_module(int module) const;
    std::string render_dispatch() const;
    std::string render_case(const Node& node, const Block& block, uint32_t following, bool labelled) const;

    const RomImage& rom_;
    const SeedList& seeds_;
    const Analysis& analysis_;
};

// The files the translation writes for a seed list, in the order render() lists them.
std::vector<std::string> output_files(const SeedList& seeds);

// Writes `contents` to `path` unless the file already holds exactly these bytes (so unchanged modules are not
// recompiled). Returns false with a message on a write failure.
bool write_if_changed(const std::string& path, const std::string& contents, bool* written, std::string* error);

}  // namespace translator
