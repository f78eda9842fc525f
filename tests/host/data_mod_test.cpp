// Data mods: a table of good and damaged files against one ROM gives the loader's status, changes nothing on
// failure (no mod stays active, ROM reads unchanged), and a loaded mod shows through the ROM read path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/data_mod.h"
#include "core/gb_core.h"

namespace {

// Builds damaged and valid mod files in memory, writes them to a temporary directory, loads them
// into a context that holds a generated ROM and compares the ROM reads with the untouched bytes.
// ModFile starts out as a correct header for the ROM, a case edits it, and bytes() turns it into
// the file's bytes without checking anything, so that broken values reach the loader. The fixture
// sets up the context, the ROM and the path before each test. The last tests check the status
// strings and the SHA-256 function on their own.
std::vector<uint8_t> make_rom() {
    std::vector<uint8_t> rom(0x8000);
    // Neighbouring bytes differ by 7 or 8, and the shift makes each 256-byte page one higher than
    // the page before it. A read from a wrong offset nearby or from the same place in the next
    // page therefore shows: 0x200 holds 0x02, 0x201 holds 0x09 and 0x300 holds 0x03.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    // The two header bytes describe a plain cartridge with no mapper and no RAM. They must be set
    // after the fill, which leaves 0xF2 here.
    rom[0x147] = 0x00;
    rom[0x149] = 0x00;
    return rom;
}

// The length is kept apart from the two vectors and is written as it stands. A case that changes
// one must change the other too, or everything after it in the file shifts.
struct ModEntry {
    uint32_t offset;
    uint32_t length;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replacement;
};

// Writes the low byte first whatever the host's byte order: 92 becomes 5C 00 00 00.
void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An entry that replaces `length` bytes at `offset` with their complement, expecting the ROM's own bytes.
ModEntry entry_at(const std::vector<uint8_t>& rom, uint32_t offset, uint32_t length) {
    ModEntry entry{offset, length, {}, {}};
    for (uint32_t i = 0; i < length; ++i) {
        // Bytes past the end of the ROM count as 0, so entries that reach outside it can still be
        // built. For offset 0x7FFF and length 2 the expected bytes are 0x78 and 0x00, the
        // replacement 0x87 and 0xFF.
        const uint8_t byte = offset + i < rom.size() ? rom[offset + i] : 0;
        entry.expected.push_back(byte);
        // A complement differs from its byte in every bit, so a replaced byte can't be mistaken
        // for the original.
        entry.replacement.push_back(static_cast<uint8_t>(~byte));
    }
    return entry;
}

struct ModFile {
    // The explicit length keeps the zero as the eighth byte. Without it the string would end after
    // seven characters and every later field would move down by one.
    std::string magic = std::string("GBDMOD1\0", 8);
    uint32_t abi = 1;
    // 8 magic + 4 ABI + 4 header size + 8 ROM size + 32 digest + 32 identity + 4 entry count = 92.
    uint32_t header_size = 92;
    uint64_t rom_size;
    uint8_t sha[32];
    uint32_t entry_count_override = 0xFFFFFFFF;  // else the number of entries
    std::vector<ModEntry> entries;
    std::vector<uint8_t> trailing;

    // Size and digest come from the ROM given, so a file is refused for its ROM only when a case
    // changes one of them afterwards.
    explicit ModFile(const std::vector<uint8_t>& rom) : rom_size(rom.size()) {
        dova_sha256(rom.data(), rom.size(), sha);
    }

    // The order of the writes is the file format: the fixed header, then for each entry its
    // offset, length, expected bytes and replacement bytes, with no padding between them.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(magic.begin(), magic.end());
        put32(out, abi);
        put32(out, header_size);
        put64(out, rom_size);
        out.insert(out.end(), sha, sha + 32);
        for (int i = 0; i < 32; ++i) out.push_back(static_cast<uint8_t>(0xA0 + i));  // identity
        // The override lets the header claim a count that the entries don't bear out. Its default
        // marks "not set", so 0xFFFFFFFF itself can't be written as a false count.
        put32(out, entry_count_override != 0xFFFFFFFF ? entry_count_override
                                                       : static_cast<uint32_t>(entries.size()));
        for (const ModEntry& e : entries) {
            put32(out, e.offset);
            put32(out, e.length);
            out.insert(out.end(), e.expected.begin(), e.expected.end());
            out.insert(out.end(), e.replacement.begin(), e.replacement.end());
        }
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }
};

// Each test gets its own context and directory, while the cases inside one test share them.
class DataModTest : public ::testing::Test {
protected:
    void SetUp() override {
        rom_ = make_rom();
        ctx_ = gb_context_create(nullptr);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_TRUE(gb_context_load_rom(ctx_, rom_.data(), rom_.size()));
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/datamodXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        path_ = std::string(dir) + "/mod.bin";
        dir_ = dir;
    }
    void TearDown() override {
        gb_context_destroy(ctx_);
        // The file goes first because rmdir removes only an empty directory. A test that wrote no
        // file just makes this call fail, which is ignored.
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    // Opening with "wb" empties the file, so nothing of a longer earlier case is left behind a
    // shorter one.
    void write(const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    // Walks the whole ROM through the mod's read path, so a replacement left over at any offset is
    // found.
    bool rom_reads_unmodded() {
        for (size_t i = 0; i < rom_.size(); ++i)
            if (dova_data_mod_read_rom(ctx_, i, false) != rom_[i]) return false;
        return true;
    }

    std::vector<uint8_t> rom_;
    GBContext* ctx_ = nullptr;
    std::string path_, dir_;
};

// All cases run in order on one context. The good files stand first, so the wrong magic, the first
// bad file, arrives while a mod is active and shows that a failed load drops it.
TEST_F(DataModTest, FilesGiveTheirStatusAndFailuresChangeNothing) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> make;
        GBDataModStatus status;
    };
    // Turns an edit into a file generator: a valid file with one entry over 0x200 to 0x203, then
    // the edit, then the bytes. The edit is captured by value because the returned lambda outlives
    // this call.
    auto with = [](std::function<void(ModFile&, const std::vector<uint8_t>&)> edit) {
        return [edit](const std::vector<uint8_t>& rom) {
            ModFile file(rom);
            file.entries.push_back(entry_at(rom, 0x200, 4));
            edit(file, rom);
            return file.bytes();
        };
    };
    const std::vector<Case> cases = {
        {"good", with([](ModFile&, const std::vector<uint8_t>&) {}), GB_DATA_MOD_OK},
        {"adjacent entries", with([](ModFile& f, const std::vector<uint8_t>& rom) {
             // The first entry ends before 0x204, so the two touch without sharing a byte.
             f.entries.push_back(entry_at(rom, 0x204, 2));
         }), GB_DATA_MOD_OK},
        {"last byte of the ROM", with([](ModFile& f, const std::vector<uint8_t>& rom) {
             // 0x7FFF + 1 = 0x8000, exactly the ROM size, which is still a valid end.
             f.entries.push_back(entry_at(rom, 0x7FFF, 1));
         }), GB_DATA_MOD_OK},
        {"wrong magic", with([](ModFile& f, const std::vector<uint8_t>&) { f.magic[6] = '2'; }),
         GB_DATA_MOD_INVALID_ARTIFACT},
        {"short header", [](const std::vector<uint8_t>& rom) {
             std::vector<uint8_t> b = ModFile(rom).bytes();
             // With no entries the file is the 92-byte header alone, so this leaves it one byte
             // short.
             b.resize(91);
             return b;
         }, GB_DATA_MOD_INVALID_ARTIFACT},
        {"empty file", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>(); },
         GB_DATA_MOD_INVALID_ARTIFACT},
        {"ABI 2", with([](ModFile& f, const std::vector<uint8_t>&) { f.abi = 2; }), GB_DATA_MOD_ABI_MISMATCH},
        {"header size 91", with([](ModFile& f, const std::vector<uint8_t>&) { f.header_size = 91; }),
         GB_DATA_MOD_INVALID_ARTIFACT},
        {"other ROM size", with([](ModFile& f, const std::vector<uint8_t>&) { f.rom_size = 0x10000; }),
         GB_DATA_MOD_ROM_MISMATCH},
        {"other ROM revision", with([](ModFile& f, const std::vector<uint8_t>&) { f.sha[0] ^= 1; }),
         GB_DATA_MOD_ROM_MISMATCH},
        {"no entries", with([](ModFile& f, const std::vector<uint8_t>&) { f.entries.clear(); }),
         GB_DATA_MOD_INVALID_ARTIFACT},
        {"4097 entries", with([](ModFile& f, const std::vector<uint8_t>&) { f.entry_count_override = 4097; }),
         GB_DATA_MOD_INVALID_ARTIFACT},
        {"count beyond the entries", with([](ModFile& f, const std::vector<uint8_t>&) {
             // The file holds one entry and is 92 + 8 + 4 + 4 = 108 bytes long; the second entry
             // would start right at its end.
             f.entry_count_override = 2;
         }), GB_DATA_MOD_INVALID_ARTIFACT},
        {"length 0", with([](ModFile& f, const std::vector<uint8_t>&) {
             f.entries[0].length = 0;
             // With the bytes removed as well, the file ends right after the entry's length.
             // Otherwise the eight left over could cause the refusal instead of the zero length.
             f.entries[0].expected.clear();
             f.entries[0].replacement.clear();
         }), GB_DATA_MOD_INVALID_ARTIFACT},
        {"overlap by one byte", with([](ModFile& f, const std::vector<uint8_t>& rom) {
             f.entries.push_back(entry_at(rom, 0x203, 2));
         }), GB_DATA_MOD_INVALID_ARTIFACT},
        {"descending entries", with([](ModFile& f, const std::vector<uint8_t>& rom) {
             // 0x100 and 0x101 don't overlap the first entry, so only the order is wrong.
             f.entries.push_back(entry_at(rom, 0x100, 2));
         }), GB_DATA_MOD_INVALID_ARTIFACT},
        {"range past the ROM", with([](ModFile& f, const std::vector<uint8_t>& rom) {
             // The entry starts on the last ROM byte but ends at 0x8001, one past the size.
             f.entries.push_back(entry_at(rom, 0x7FFF, 2));
         }), GB_DATA_MOD_INVALID_ARTIFACT},
        {"offset past the ROM", with([](ModFile& f, const std::vector<uint8_t>& rom) {
             // The start is already beyond the size, so a check that computes size minus offset in
             // unsigned numbers would wrap to a huge remainder.
             f.entries.push_back(entry_at(rom, 0x8001, 1));
         }), GB_DATA_MOD_INVALID_ARTIFACT},
        {"offset + length wraps 32 bits", with([](ModFile& f, const std::vector<uint8_t>&) {
             // The sum is 0x100000010; cut to 32 bits it is 0x10, which would look like an end
             // inside the ROM.
             f.entries.push_back(ModEntry{0xFFFFFFF0u, 0x20u, std::vector<uint8_t>(0x20), std::vector<uint8_t>(0x20)});
         }), GB_DATA_MOD_INVALID_ARTIFACT},
        {"one trailing byte", with([](ModFile& f, const std::vector<uint8_t>&) { f.trailing = {0}; }),
         GB_DATA_MOD_INVALID_ARTIFACT},
        {"truncated replacement", [](const std::vector<uint8_t>& rom) {
             ModFile f(rom);
             f.entries.push_back(entry_at(rom, 0x200, 4));
             std::vector<uint8_t> b = f.bytes();
             // The file is cut after it is built, which an edit of ModFile can't do. The last
             // replacement byte is missing while every header field and length stays correct.
             b.pop_back();
             return b;
         }, GB_DATA_MOD_INVALID_ARTIFACT},
        {"expected bytes differ", with([](ModFile& f, const std::vector<uint8_t>& rom) {
             ModEntry bad = entry_at(rom, 0x300, 3);
             // Only the third byte of the second entry is wrong, so the comparison has to run to
             // the end of every entry, and the first entry, which matches, must not take effect
             // either.
             bad.expected[2] ^= 0xFF;
             f.entries.push_back(bad);
         }), GB_DATA_MOD_SOURCE_BYTE_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.make(rom_));
        // A previous good mod must not survive a failed load.
        const GBDataModStatus status = dova_data_mod_load_file(ctx_, path_.c_str());
        EXPECT_EQ(status, c.status) << dova_data_mod_status_string(status);
        if (c.status == GB_DATA_MOD_OK) {
            EXPECT_GE(dova_data_mod_entry_count(ctx_), 1u);
            // Every good file contains the base entry, so 0x200 reads 0xFD in place of 0x02.
            EXPECT_EQ(dova_data_mod_read_rom(ctx_, 0x200, false), static_cast<uint8_t>(~rom_[0x200]));
        } else {
            EXPECT_EQ(dova_data_mod_entry_count(ctx_), 0u);
            EXPECT_EQ(ctx_->data_mod, nullptr);
            EXPECT_TRUE(rom_reads_unmodded());
        }
        EXPECT_EQ(std::memcmp(ctx_->rom, rom_.data(), rom_.size()), 0) << "the ROM copy itself never changes";
    }
}

// The offsets probe both sides of entry edges: 0x150 to 0x152 is replaced, while 0x14F and 0x153
// are not.
TEST_F(DataModTest, ReadsSeeReplacementsOnlyInsideEntries) {
    ModFile file(rom_);
    file.entries.push_back(entry_at(rom_, 0x150, 3));
    file.entries.push_back(entry_at(rom_, 0x160, 1));
    file.entries.push_back(entry_at(rom_, 0x4000, 16));
    write(file.bytes());
    ASSERT_EQ(dova_data_mod_load_file(ctx_, path_.c_str()), GB_DATA_MOD_OK);
    EXPECT_EQ(dova_data_mod_entry_count(ctx_), 3u);
    const struct {
        size_t offset;
        bool modded;
    } reads[] = {{0x14F, false}, {0x150, true}, {0x152, true}, {0x153, false}, {0x15F, false},
                 {0x160, true},  {0x161, false}, {0x4000, true}, {0x400F, true}, {0x4010, false}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.offset);
        const uint8_t expect = r.modded ? static_cast<uint8_t>(~rom_[r.offset]) : rom_[r.offset];
        EXPECT_EQ(dova_data_mod_read_rom(ctx_, r.offset, false), expect);
        // With the last argument true the same call gives the original byte even inside an entry.
        EXPECT_EQ(dova_data_mod_read_rom(ctx_, r.offset, true), rom_[r.offset]);
    }
    // The first offset past the end reads 0xFF while a mod is active.
    EXPECT_EQ(dova_data_mod_read_rom(ctx_, rom_.size(), false), 0xFF);
    // The guest sees the replacement through the bus.
    EXPECT_EQ(gb_read8(ctx_, 0x0150), static_cast<uint8_t>(~rom_[0x150]));
    dova_data_mod_unload(ctx_);
    EXPECT_EQ(gb_read8(ctx_, 0x0150), rom_[0x150]);
}

TEST_F(DataModTest, ArgumentAndFileErrors) {
    EXPECT_EQ(dova_data_mod_load_file(nullptr, path_.c_str()), GB_DATA_MOD_INVALID_ARGUMENT);
    EXPECT_EQ(dova_data_mod_load_file(ctx_, nullptr), GB_DATA_MOD_INVALID_ARGUMENT);
    EXPECT_EQ(dova_data_mod_load_file(ctx_, ""), GB_DATA_MOD_INVALID_ARGUMENT);
    EXPECT_EQ(dova_data_mod_load_file(ctx_, (dir_ + "/missing").c_str()), GB_DATA_MOD_IO_ERROR);
    GBContext* empty = gb_context_create(nullptr);
    // This context has no ROM, and the path names no file in this test. The result is still an
    // argument error and not an I/O error, so the missing ROM is what gets reported.
    EXPECT_EQ(dova_data_mod_load_file(empty, path_.c_str()), GB_DATA_MOD_INVALID_ARGUMENT);
    gb_context_destroy(empty);
}

TEST(DataModStatus, Strings) {
    const char* expected[] = {"ok", "ABI mismatch", "unknown"};
    EXPECT_STREQ(dova_data_mod_status_string(GB_DATA_MOD_OK), expected[0]);
    EXPECT_STREQ(dova_data_mod_status_string(GB_DATA_MOD_ABI_MISMATCH), expected[1]);
    EXPECT_STREQ(dova_data_mod_status_string(static_cast<GBDataModStatus>(8)), expected[2]);
    EXPECT_STREQ(dova_data_mod_status_string(GB_DATA_MOD_IO_ERROR), "I/O error");
    EXPECT_STREQ(dova_data_mod_status_string(GB_DATA_MOD_OUT_OF_MEMORY), "out of memory");
}

// ModFile fills its headers with dova_sha256 itself, so here its output is held against fixed
// digests. The third message has 56 bytes: the padding byte and the 8-byte length no longer fit in
// its 64-byte block, so a second block is needed.
TEST(DataModSha256, KnownDigests) {
    const struct {
        std::string message;
        const char* hex;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& v : vectors) {
        uint8_t digest[32];
        dova_sha256(v.message.data(), v.message.size(), digest);
        char hex[65];
        // Each call writes two digits and a terminator, which the next call overwrites. The last
        // terminator lands in hex[64], hence the 65 bytes.
        for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, v.hex) << v.message;
    }
}

}  // namespace
