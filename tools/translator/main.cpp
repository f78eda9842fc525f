// zanthor-translate: translates a cartridge image into C++ by the seed list.
//   zanthor-translate --rom IMAGE --seeds LIST --out DIR [--data-files N] [--names FILE]... [--stats]
//                     [--unguarded-stack]
//   zanthor-translate --rom IMAGE --list BANK:ADDRESS COUNT
// Writes translation.h, dispatch.cpp, one source file per guest module, N files of linear decodes (default 4) and
// the listing listing.tsv into DIR, each only when it changed. --names reads the guest's names of its locations
// from its link map or an include file of routine addresses, for the comments beside the addresses. --stats prints
// what was translated and how the transfers of the code are taken, by kind. --unguarded-stack leaves out the
// return after stack writes that reached the bank registers: code that runs the wrong bank, for the differential
// tester's own test.
// --list prints COUNT instructions decoded one after the other from a location (for writing seed lists).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis.h"
#include "emit.h"
#include "guest_names.h"
#include "naming.h"
#include "rom_image.h"
#include "seeds.h"
#include "sm83.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: zanthor-translate --rom IMAGE --seeds LIST --out DIR [--data-files N] [--names FILE]...\n"
                 "                         [--stats] [--unguarded-stack]\n"
                 "       zanthor-translate --rom IMAGE --list BANK:ADDRESS COUNT\n");
    return 2;
}

int list(const translator::RomImage& rom, uint16_t bank, uint16_t address, int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t* data = nullptr;
        size_t available = 0;
        if (!rom.region(bank, address, &data, &available)) break;
        sm83::Instruction in;
        std::string text = "db $";
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", data[0]);
        text += hex;
        uint8_t length = 1;
        if (sm83::decode(data, available, address, &in)) {
            text = sm83::disassemble(in);
            length = in.length;
        }
        std::printf("%s  %s\n", translator::location_text(bank, address).c_str(), text.c_str());
        address = static_cast<uint16_t>(address + length);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rom_path, seeds_path, out_dir, list_at;
    std::vector<std::string> name_files;
    int list_count = 0;
    int data_files = translator::Emitter::kDataFiles;
    bool stats = false;
    translator::EmitOptions emit_options;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--rom") == 0 && i + 1 < argc) rom_path = argv[++i];
        else if (std::strcmp(a, "--seeds") == 0 && i + 1 < argc) seeds_path = argv[++i];
        else if (std::strcmp(a, "--out") == 0 && i + 1 < argc) out_dir = argv[++i];
        else if (std::strcmp(a, "--names") == 0 && i + 1 < argc) name_files.push_back(argv[++i]);
        else if (std::strcmp(a, "--stats") == 0) stats = true;
        else if (std::strcmp(a, "--unguarded-stack") == 0) emit_options.guard_stack_writes = false;
        else if (std::strcmp(a, "--data-files") == 0 && i + 1 < argc) {
            data_files = std::atoi(argv[++i]);
            if (data_files < 1 || data_files > 99) return usage();
        }
        else if (std::strcmp(a, "--list") == 0 && i + 2 < argc) {
            list_at = argv[++i];
            list_count = std::atoi(argv[++i]);
        }
        else return usage();
    }
    std::string error;
    if (!list_at.empty()) {
        translator::RomImage rom;
        uint16_t bank = 0, address = 0;
        if (rom_path.empty() || !translator::parse_location(list_at, &bank, &address)) return usage();
        if (!translator::load_rom(rom_path, &rom, &error)) {
            std::fprintf(stderr, "[TRANSLATE] %s\n", error.c_str());
            return 1;
        }
        return list(rom, bank, address, list_count);
    }
    if (rom_path.empty() || seeds_path.empty() || out_dir.empty()) return usage();

    translator::RomImage rom;
    translator::SeedList seeds;
    if (!translator::load_rom(rom_path, &rom, &error) || !translator::load_seeds(seeds_path, &seeds, &error)) {
        std::fprintf(stderr, "[TRANSLATE] %s\n", error.c_str());
        return 1;
    }
    translator::GuestNames names;
    for (const std::string& path : name_files) {
        if (!names.load(path, &error)) {
            std::fprintf(stderr, "[TRANSLATE] %s\n", error.c_str());
            return 1;
        }
    }
    translator::Analysis analysis(rom, seeds);
    if (!analysis.run(&error)) {
        std::fprintf(stderr, "[TRANSLATE] %s\n", error.c_str());
        return 1;
    }
    std::error_code ignored;
    std::filesystem::create_directory(out_dir, ignored);  // may exist already; a failure shows up as a write error below
    const translator::Emitter emitter(rom, seeds, analysis, data_files, name_files.empty() ? nullptr : &names,
                                      emit_options);
    size_t written_count = 0;
    for (const auto& [name, contents] : emitter.render()) {
        bool written = false;
        if (!translator::write_if_changed(out_dir + "/" + name, contents, &written, &error)) {
            std::fprintf(stderr, "[TRANSLATE] %s\n", error.c_str());
            return 1;
        }
        if (written) ++written_count;
    }
    if (stats) {
        const translator::AnalysisStats s = analysis.stats();
        std::printf("[TRANSLATE] %s: %zu instructions (%zu of linear decodes), %zu blocks (%zu), %zu entries; "
                    "transfers %zu in-block, %zu direct, %zu indirect; %zu files rewritten\n",
                    rom.name.c_str(), s.instructions, s.data_instructions, s.blocks, s.data_blocks, s.entries,
                    s.in_block_transfers, s.direct_transfers, s.indirect_transfers, written_count);
        static constexpr const char* kKinds[] = {"jump", "call", "restart"};
        static constexpr const char* kFrom[] = {"home", "switchable"};
        static constexpr const char* kTo[] = {"home", "switchable", "outside ROM"};
        std::printf("[TRANSLATE] code transfers by kind: in-block / direct / indirect\n");
        for (int k = 0; k < translator::kTransferKinds; ++k) {
            for (int f = 0; f < 2; ++f) {
                for (int t = 0; t < translator::kRegionKinds; ++t) {
                    const translator::TransferCount& c = s.by_kind[k][f][t];
                    if (c.in_block + c.direct + c.indirect == 0) continue;
                    std::printf("[TRANSLATE]   %-7s %-10s -> %-11s %5zu / %5zu / %5zu\n", kKinds[k], kFrom[f], kTo[t],
                                c.in_block, c.direct, c.indirect);
                }
            }
        }
    }
    return 0;
}
