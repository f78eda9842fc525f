// Emission: C++ for every block and entry function by the translation scheme, grouped in one file per guest
// module and a fixed number of files for the linear decodes, the declarations header, the page dispatchers and a
// listing of every instruction start. Output is deterministic.
#pragma once

#include <map>
#include <string>

#include "analysis.h"
#include "guest_names.h"
#include "rom_image.h"
#include "seeds.h"

namespace translator {

// How the code is emitted beyond what the seed list says.
struct EmitOptions {
    // After a CALL, RST or PUSH whose stack writes reached 0000-7FFF, return to the dispatch loop. Off only for
    // the differential tester's own test, which needs code that runs the wrong bank.
    bool guard_stack_writes = true;
};

// A run of image bytes that translated code holds as instructions: ROM offset and length, in one bank.
struct CodeRange {
    uint16_t bank;
    uint32_t offset;
    uint32_t length;
};

class Emitter {
public:
    // `names`, when given, puts the guest's names of a location beside its address in the instruction comments.
    Emitter(const RomImage& rom, const SeedList& seeds, const Analysis& analysis, int data_files = kDataFiles,
            const GuestNames* names = nullptr, EmitOptions options = {})
        : rom_(rom), seeds_(seeds), analysis_(analysis), data_files_(data_files < 1 ? 1 : data_files),
          names_(names), options_(options) {}

    static constexpr int kDataFiles = 4;

    // File name (without directory) -> contents: "translation.h", "dispatch.cpp", one "<module>.cpp" per seed
    // module, "unassigned.cpp" for code blocks outside every module, "data_NN.cpp" for the blocks of linear
    // decodes (file NN holds those that start in the NN-th equal share of the image), and "listing.tsv".
    std::map<std::string, std::string> render() const;

    // One line per instruction start, in bank and address order, tab-separated: bank, address (hexadecimal),
    // the instruction's bytes, its block, its entry function ("-" when it has none), "code" or "data", and its
    // disassembly. Lines starting with '#' are comments.
    std::string render_listing() const;

    // The image bytes of every instruction that the seeds' code reaches (the linear decodes of data left out), in
    // ascending runs: what translated code keeps as constants. dispatch.cpp lists them for the runtime.
    std::vector<CodeRange> code_ranges() const;

    // The native code of one block (its body and entry functions), as placed in its module's file.
    std::string render_block(const Block& block) const;

private:
    std::string render_header() const;
    std::string render_module(int module) const;
    std::string render_data_file(int index) const;
    std::string file_prologue() const;
    int data_file_of(const Block& block) const;
    std::string render_dispatch() const;
    std::string render_case(const Node& node, const Block& block, uint32_t following, bool labelled,
                            bool turn_start, const std::string& run) const;

    const RomImage& rom_;
    const SeedList& seeds_;
    const Analysis& analysis_;
    int data_files_;
    const GuestNames* names_;
    EmitOptions options_;
};

// The files the translation writes for a seed list, in the order render() lists them.
std::vector<std::string> output_files(const SeedList& seeds, int data_files = Emitter::kDataFiles);

// Writes `contents` to `path` unless the file already holds exactly these bytes (so unchanged modules are not
// recompiled). Returns false with a message on a write failure.
bool write_if_changed(const std::string& path, const std::string& contents, bool* written, std::string* error);

}  // namespace translator
