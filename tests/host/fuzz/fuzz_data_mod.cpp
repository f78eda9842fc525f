// libFuzzer target: the data-mod loader on arbitrary files against a fixed ROM. When the first byte is even the
// header's ROM size and SHA-256 are set to the ROM's, so the fuzzer also reaches the entry checks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/data_mod.h"
#include "core/gb_core.h"

namespace {
std::vector<uint8_t> make_rom() {
    std::vector<uint8_t> rom(0x1000);  // small, so hashing it does not dominate each run
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i ^ (i >> 7));
    return rom;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> rom = make_rom();
    static GBContext* ctx = [] {
        GBContext* c = gb_context_create(nullptr);
        gb_context_load_rom(c, rom.data(), rom.size());
        return c;
    }();
    static uint8_t digest[32];
    static bool hashed = (dova_sha256(rom.data(), rom.size(), digest), true);
    (void)hashed;
    static const std::string path = "/tmp/fuzz_data_mod." + std::to_string(getpid());

    std::vector<uint8_t> file(data, data + size);
    if (size >= sizeof(GBDataModHeader) && (data[0] & 1) == 0) {
        std::memcpy(file.data(), "GBDMOD1", 8);
        const uint64_t rom_size = rom.size();
        std::memcpy(file.data() + offsetof(GBDataModHeader, rom_size), &rom_size, 8);
        std::memcpy(file.data() + offsetof(GBDataModHeader, rom_sha256), digest, 32);
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    if (dova_data_mod_load_file(ctx, path.c_str()) == GB_DATA_MOD_OK) {
        for (size_t offset = 0; offset <= rom.size(); offset += 97) (void)dova_data_mod_read_rom(ctx, offset, false);
    } else if (ctx->data_mod) {
        __builtin_trap();  // a failed load must leave no mod
    }
    return 0;
}
