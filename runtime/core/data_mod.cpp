// Data-mod loader. The file is outside input: every field is checked before it is used, sizes in 64 bits so that
// offset + length cannot wrap, and nothing is installed until the whole file has been verified.
#include "core/data_mod.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dispatch/dispatch.h"
#include "os/digest.h"
#include "os/regular_file.h"

namespace {

// The terminating zero is part of the magic: all 8 bytes are compared with memcmp.
constexpr char kMagic[8] = {'G', 'B', 'D', 'M', 'O', 'D', '1', '\0'};

// Closes the file on each return path of the loader. unique_ptr does not call its deleter for
// null, so fclose is never handed a null pointer.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Uses free, to match malloc and because destroy_state later frees the same buffers once ownership
// has passed to the mod.
struct FreeDeleter {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using HeapBytes = std::unique_ptr<uint8_t, FreeDeleter>;

// Releases a partly loaded mod, including the replacements already read, when the loader returns
// early.
struct StateDeleter {
    void operator()(GBDataModState* state) const { destroy_state(state); }
};

// Assembles the value from single bytes, so host byte order and alignment do not matter: 78 56 34
// 12 gives 12345678. The casts keep the shift by 24 out of signed arithmetic.
uint32_t load_u32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t load_u64(const uint8_t* bytes) {
    return static_cast<uint64_t>(load_u32(bytes)) | static_cast<uint64_t>(load_u32(bytes + 4)) << 32;
}

// Reads exactly `size` bytes; a short read of a well-formed header or entry means a truncated file.
bool read_exact(FILE* file, void* out, size_t size) { return std::fread(out, 1, size, file) == size; }

// Reads and checks the entries in file order, filling the state as it goes. On failure the entries
// accepted so far stay in the state, and the caller's StateDeleter frees them.
GBDataModStatus load_entries(FILE* file, const GBContext* ctx, GBDataModState* state) {
    uint64_t previous_end = 0;
    uint64_t replacement_total = 0;
    for (uint64_t index = 0; index < state->entry_count; ++index) {
        uint8_t head[sizeof(GBDataModEntry)];
        if (!read_exact(file, head, sizeof head)) return GB_DATA_MOD_INVALID_ARTIFACT;
        const uint64_t offset = load_u32(head);
        const uint64_t length = load_u32(head + 4);
        if (length == 0) return GB_DATA_MOD_INVALID_ARTIFACT;
        // Checking the offset first keeps the subtraction from wrapping. With a ROM of 8000 bytes
        // (hex), offset 7FFE leaves room for 2, so a length of 4 is refused.
        if (offset > ctx->rom_size || length > ctx->rom_size - offset) return GB_DATA_MOD_INVALID_ARTIFACT;
        // Enforces the ascending, disjoint order that the binary search and the translated-code
        // pass depend on. Entries may touch: after one ending at 110, an offset of 110 is accepted
        // and 10F is not.
        if (offset < previous_end) return GB_DATA_MOD_INVALID_ARTIFACT;
        // Tested before the allocations, so the lengths in the file cannot demand more than the
        // total limit. The running total never exceeds that limit, so the subtraction cannot wrap.
        if (length > GB_DATA_MOD_MAX_REPLACEMENT_BYTES - replacement_total) return GB_DATA_MOD_INVALID_ARTIFACT;
        HeapBytes expected(static_cast<uint8_t*>(std::malloc(length)));
        HeapBytes replacement(static_cast<uint8_t*>(std::malloc(length)));
        if (!expected || !replacement) return GB_DATA_MOD_OUT_OF_MEMORY;
        if (!read_exact(file, expected.get(), length) || !read_exact(file, replacement.get(), length))
            return GB_DATA_MOD_INVALID_ARTIFACT;
        // The expected bytes must equal those in the loaded ROM, which ties each replacement to
        // its intended place.
        if (std::memcmp(expected.get(), ctx->rom + offset, length) != 0) return GB_DATA_MOD_SOURCE_BYTE_MISMATCH;
        // release() hands the buffer to the state, which frees it from here on; the expected bytes
        // are discarded at the end of the iteration.
        state->entries[index] = {offset, length, replacement.release()};
        previous_end = offset + length;
        replacement_total += length;
    }
    return GB_DATA_MOD_OK;
}

}  // namespace

const char* dova_data_mod_status_string(GBDataModStatus status) {
    switch (status) {
        case GB_DATA_MOD_OK: return "ok";
        case GB_DATA_MOD_INVALID_ARGUMENT: return "invalid argument";
        case GB_DATA_MOD_IO_ERROR: return "I/O error";
        case GB_DATA_MOD_INVALID_ARTIFACT: return "invalid artifact";
        case GB_DATA_MOD_ABI_MISMATCH: return "ABI mismatch";
        case GB_DATA_MOD_ROM_MISMATCH: return "ROM mismatch";
        case GB_DATA_MOD_SOURCE_BYTE_MISMATCH: return "source byte mismatch";
        case GB_DATA_MOD_OUT_OF_MEMORY: return "out of memory";
    }
    return "unknown";
}

// A failed digest is all zero, which never matches a real ROM hash, so the load is refused.
// A failure leaves the digest all zero, which matches no image's digest.
void dova_sha256(const void* data, size_t length, uint8_t digest[32]) { dova_os_sha256(data, length, digest); }

// Accepts null and half-filled states. Entries not yet read hold null replacements from calloc,
// and freeing those does nothing.
void destroy_state(GBDataModState* state) {
    if (!state) return;
    if (state->entries)
        for (uint64_t index = 0; index < state->entry_count; ++index) std::free(state->entries[index].replacement);
    std::free(state->entries);
    std::free(state);
}

void dova_data_mod_unload(GBContext* ctx) {
    if (!ctx) return;
    destroy_state(ctx->data_mod);
    ctx->data_mod = nullptr;
}

std::vector<GBDataModRange> dova_data_mod_translated_code(const GBContext* ctx) {
    std::vector<GBDataModRange> runs;
    if (!ctx || !ctx->data_mod || !ctx->translation_applies) return runs;
    const GBTranslatedRange* code = zanthor_translation_source.code;
    const size_t code_count = zanthor_translation_source.code_ranges;
    const GBDataModState& mod = *ctx->data_mod;
    // Both lists ascend and neither overlaps itself: one pass over the two.
    size_t c = 0;
    // With entries 100-110 and 110-120 (hex, end exclusive) and code 108-118, the first entry
    // yields 108 with length 8. The second yields 110-118, which meets it, and the run grows to
    // length 10.
    for (uint64_t e = 0; e < mod.entry_count && c < code_count; ++e) {
        const uint64_t start = mod.entries[e].rom_offset;
        const uint64_t end = start + mod.entries[e].length;
        while (c < code_count && code[c].rom_offset + uint64_t{code[c].length} <= start) ++c;
        // Scans with a separate index and leaves c in place, because the last code range met here
        // may reach into the next entry too.
        for (size_t k = c; k < code_count && code[k].rom_offset < end; ++k) {
            const uint64_t from = std::max<uint64_t>(start, code[k].rom_offset);
            const uint64_t to = std::min<uint64_t>(end, code[k].rom_offset + uint64_t{code[k].length});
            // Drops empty overlaps, such as one from a code range of length zero.
            if (from >= to) continue;
            // Entries that meet make one run, within a bank.
            if (!runs.empty() && runs.back().rom_offset + runs.back().length == from &&
                runs.back().rom_offset / 0x4000 == from / 0x4000)
                runs.back().length += to - from;
            else
                runs.push_back({from, to - from});
        }
    }
    return runs;
}

size_t dova_data_mod_entry_count(const GBContext* ctx) {
    if (!ctx || !ctx->data_mod) return 0;
    return static_cast<size_t>(ctx->data_mod->entry_count);
}

GBDataModStatus dova_data_mod_load_file(GBContext* ctx, const char* path, std::string* io_failure) {
    if (!ctx) return GB_DATA_MOD_INVALID_ARGUMENT;
    // Unloads first, so every failure below leaves the context without a mod and the final
    // assignment has no old state to leak.
    dova_data_mod_unload(ctx);
    if (!path || !*path || !ctx->rom || ctx->rom_size == 0) return GB_DATA_MOD_INVALID_ARGUMENT;

    // Only a regular file: a FIFO would block the open and a device never ends.
    DovaReadableFile opened = dova_open_regular_file(path);
    std::unique_ptr<FILE, FileCloser> file(opened.file);
    if (!file) {
        if (io_failure) *io_failure = "'" + std::string(path) + "': " + opened.result.text;
        return GB_DATA_MOD_IO_ERROR;
    }

    uint8_t header[sizeof(GBDataModHeader)];
    if (!read_exact(file.get(), header, sizeof header)) return GB_DATA_MOD_INVALID_ARTIFACT;
    if (std::memcmp(header + offsetof(GBDataModHeader, magic), kMagic, sizeof kMagic) != 0)
        return GB_DATA_MOD_INVALID_ARTIFACT;
    if (load_u32(header + offsetof(GBDataModHeader, abi_version)) != GB_DATA_MOD_ABI_VERSION)
        return GB_DATA_MOD_ABI_MISMATCH;
    if (load_u32(header + offsetof(GBDataModHeader, header_size)) != sizeof(GBDataModHeader))
        return GB_DATA_MOD_INVALID_ARTIFACT;
    // The size is compared before hashing, so a mod for a ROM of another size is turned down
    // cheaply.
    if (load_u64(header + offsetof(GBDataModHeader, rom_size)) != ctx->rom_size) return GB_DATA_MOD_ROM_MISMATCH;
    uint8_t rom_digest[32];
    dova_sha256(ctx->rom, static_cast<size_t>(ctx->rom_size), rom_digest);
    if (std::memcmp(rom_digest, header + offsetof(GBDataModHeader, rom_sha256), sizeof rom_digest) != 0)
        return GB_DATA_MOD_ROM_MISMATCH;
    const uint32_t entry_count = load_u32(header + offsetof(GBDataModHeader, entry_count));
    // The count is bounded before it sizes the allocation below.
    if (entry_count == 0 || entry_count > GB_DATA_MOD_MAX_ENTRIES) return GB_DATA_MOD_INVALID_ARTIFACT;

    std::unique_ptr<GBDataModState, StateDeleter> state(
        static_cast<GBDataModState*>(std::calloc(1, sizeof(GBDataModState))));
    if (!state) return GB_DATA_MOD_OUT_OF_MEMORY;
    state->entries = static_cast<GBDataModStateEntry*>(std::calloc(entry_count, sizeof(GBDataModStateEntry)));
    if (!state->entries) return GB_DATA_MOD_OUT_OF_MEMORY;
    // Set before the entries are read: load_entries loops up to it, and destroy_state uses it to
    // find what to free.
    state->entry_count = entry_count;
    std::memcpy(state->identity, header + offsetof(GBDataModHeader, identity), sizeof state->identity);

    const GBDataModStatus status = load_entries(file.get(), ctx, state.get());
    if (status != GB_DATA_MOD_OK) return status;

    // The file must end right after the last entry.
    uint8_t extra;
    // Needs a read of nothing together with end of file and no error, so a failing read is not
    // mistaken for a clean end.
    if (std::fread(&extra, 1, 1, file.get()) != 0 || !std::feof(file.get()) || std::ferror(file.get()))
        return GB_DATA_MOD_INVALID_ARTIFACT;

    // The only place a mod becomes active, after all checks have passed; the context owns it from
    // here.
    ctx->data_mod = state.release();
    return GB_DATA_MOD_OK;
}

// Needs an active mod and an offset inside the ROM; dova_data_mod_read_rom checks both before
// calling.
uint8_t dova_data_mod_read_modded_rom(const GBContext* ctx, size_t offset) {
    // Entries are ascending and disjoint: find the last one starting at or before the offset.
    const GBDataModState* mod = ctx->data_mod;
    // The search leaves low as the number of entries starting at or before the offset. With
    // entries at 100 and 200 (hex) and offset 105, high drops to 1, then low rises to 1, so entry
    // 0 is the candidate.
    uint64_t low = 0, high = mod->entry_count;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (mod->entries[middle].rom_offset <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low > 0) {
        const GBDataModStateEntry& entry = mod->entries[low - 1];
        // The entry starts at or before the offset, so the difference cannot wrap. An offset in
        // the gap after the entry fails the length test and falls through to the ROM's own byte.
        if (offset - entry.rom_offset < entry.length) return entry.replacement[offset - entry.rom_offset];
    }
    return ctx->rom[offset];
}
