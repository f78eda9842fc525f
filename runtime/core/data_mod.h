// Data mods: verified byte replacements for the cartridge ROM, bound to one exact ROM by size and SHA-256. A loaded
// mod changes what the machine reads from ROM; the ROM copy itself is never modified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gb_types.h"

// File layout "GBDMOD1", little-endian: a 92-byte header, then `entry_count` entries of
// {offset, length n, n expected bytes, n replacement bytes}, and nothing after the last entry.
#pragma pack(push, 1)
struct GBDataModHeader {
    char magic[8];  // "GBDMOD1\0"
    uint32_t abi_version;
    uint32_t header_size;
    uint64_t rom_size;
    uint8_t rom_sha256[32];
    uint8_t identity[32];
    uint32_t entry_count;
};
struct GBDataModEntry {
    uint32_t rom_offset;
    uint32_t length;  // followed by `length` expected bytes, then `length` replacement bytes
};
#pragma pack(pop)
static_assert(sizeof(GBDataModHeader) == 92, "GBDataModHeader is a 92-byte file record");
static_assert(offsetof(GBDataModHeader, abi_version) == 8);
static_assert(offsetof(GBDataModHeader, header_size) == 12);
static_assert(offsetof(GBDataModHeader, rom_size) == 16);
static_assert(offsetof(GBDataModHeader, rom_sha256) == 24);
static_assert(offsetof(GBDataModHeader, identity) == 56);
static_assert(offsetof(GBDataModHeader, entry_count) == 88);
static_assert(sizeof(GBDataModEntry) == 8, "GBDataModEntry head is 8 bytes");

enum {
    GB_DATA_MOD_ABI_VERSION = 1,
    GB_DATA_MOD_MAX_ENTRIES = 4096,
    GB_DATA_MOD_MAX_REPLACEMENT_BYTES = 1048576,
};

struct GBDataModStateEntry {
    uint64_t rom_offset;
    uint64_t length;
    uint8_t* replacement;  // owned, `length` bytes
};

// The loaded mod, owned by the context (`data_mod`). Entries are ascending and do not overlap.
struct GBDataModState {
    uint8_t identity[32];
    uint64_t entry_count;
    GBDataModStateEntry* entries;
};

enum GBDataModStatus : uint32_t {
    GB_DATA_MOD_OK = 0,
    GB_DATA_MOD_INVALID_ARGUMENT = 1,
    GB_DATA_MOD_IO_ERROR = 2,
    GB_DATA_MOD_INVALID_ARTIFACT = 3,
    GB_DATA_MOD_ABI_MISMATCH = 4,
    GB_DATA_MOD_ROM_MISMATCH = 5,
    GB_DATA_MOD_SOURCE_BYTE_MISMATCH = 6,
    GB_DATA_MOD_OUT_OF_MEMORY = 7,
};

const char* dova_data_mod_status_string(GBDataModStatus status);

// Every failure leaves no mod active. On GB_DATA_MOD_IO_ERROR, *io_failure (when given) says why the file could
// not be opened or read, naming it.
GBDataModStatus dova_data_mod_load_file(GBContext* ctx, const char* path, std::string* io_failure = nullptr);
void dova_data_mod_unload(GBContext* ctx);
void destroy_state(GBDataModState* state);
size_t dova_data_mod_entry_count(const GBContext* ctx);
// The byte of the ROM file at `offset` as the machine sees it (FFh past the end); `bypass` skips the mod. Every
// guest ROM read comes here, so the common case (no mod) is inline; the entry search is out of line.
uint8_t dova_data_mod_read_modded_rom(const GBContext* ctx, size_t offset);
inline uint8_t dova_data_mod_read_rom(const GBContext* ctx, size_t offset, bool bypass) {
    if (!ctx || !ctx->rom || offset >= ctx->rom_size) return 0xFF;
    if (bypass || !ctx->data_mod) return ctx->rom[offset];
    return dova_data_mod_read_modded_rom(ctx, offset);
}
void dova_sha256(const void* data, size_t length, uint8_t digest[32]);

// A run of replaced ROM bytes.
struct GBDataModRange {
    uint64_t rom_offset;
    uint64_t length;
};
// The active mod's replaced bytes that the linked translation holds as code, in ascending runs within one bank
// each; none without a mod or when the translation does not apply to the loaded image. Translated code keeps the
// image's own bytes there, where the interpreter runs the replacement.
std::vector<GBDataModRange> dova_data_mod_translated_code(const GBContext* ctx);
