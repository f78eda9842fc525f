// Save-state files: round trips, header checks, damaged and hostile files, and failed writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "ppu/ppu.h"
#include "state/persistence.h"
#include "state/savestate.h"
#include "state_fixture.h"

using namespace state_test;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Everything a save state covers, for "the machine did not change" checks.
struct Snapshot {
    GBCoreState core;
    std::vector<uint8_t> eram, wram, vram, oam, hram, io, ppu, apu;
    explicit Snapshot(const GBContext* ctx) {
        // The core is compared as one flat struct, so equal machines must give equal bytes here,
        // padding included. The memories below are copied out, which lets a Snapshot outlive later
        // changes to the context.
        dova_capture_core_state(ctx, &core);
        eram.assign(ctx->eram, ctx->eram + ctx->eram_size);
        wram.assign(ctx->wram, ctx->wram + GB_SAVESTATE_WRAM_SIZE);
        vram.assign(ctx->vram, ctx->vram + GB_SAVESTATE_VRAM_SIZE);
        oam.assign(ctx->oam, ctx->oam + GB_SAVESTATE_OAM_SIZE);
        hram.assign(ctx->hram, ctx->hram + GB_SAVESTATE_HRAM_SIZE);
        io.assign(ctx->io, ctx->io + GB_SAVESTATE_IO_SIZE);
        // Without a PPU the vector stays empty, so two snapshots of such a machine still compare
        // equal. With one, the object is copied byte by byte, as it has the GBPPUState layout.
        if (ctx->ppu) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(ctx->ppu);
            ppu.assign(bytes, bytes + sizeof(GBPPUState));
        }
        if (ctx->audio) {
            // The APU goes through its own save routine instead of a raw copy, so the comparison
            // covers what that routine writes out.
            apu.resize(gb_audio_state_size());
            gb_audio_save_state(ctx->audio, apu.data(), apu.size());
        }
    }
    bool operator==(const Snapshot& o) const {
        // The core struct is compared bytewise, the rest by length and content. A difference
        // anywhere makes the snapshots unequal, but the result does not say where; callers add the
        // case name to the failure text.
        return memcmp(&core, &o.core, sizeof core) == 0 && eram == o.eram && wram == o.wram && vram == o.vram &&
               oam == o.oam && hram == o.hram && io == o.io && ppu == o.ppu && apu == o.apu;
    }
};

GBConfig config_with_audio(bool audio) {
    // Works on a copy, so the shared defaults stay as they are for the next test.
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = audio ? 1 : 0;
    return config;
}

// Fills memories and core fields with distinct values that a machine can hold.
void scribble(GBContext* ctx, uint8_t seed) {
    // Each memory gets a different stride, so blocks that end up in each other's place show even
    // when their sizes match. With seed 21, byte 1 of ERAM is 24 and byte 1 of WRAM is 26. Values
    // wrap at 256.
    for (size_t i = 0; i < ctx->eram_size; ++i) ctx->eram[i] = static_cast<uint8_t>(i * 3 + seed);
    for (size_t i = 0; i < GB_SAVESTATE_WRAM_SIZE; ++i) ctx->wram[i] = static_cast<uint8_t>(i * 5 + seed);
    for (size_t i = 0; i < GB_SAVESTATE_VRAM_SIZE; ++i) ctx->vram[i] = static_cast<uint8_t>(i * 7 + seed);
    for (size_t i = 0; i < GB_SAVESTATE_OAM_SIZE; ++i) ctx->oam[i] = static_cast<uint8_t>(i + seed);
    for (size_t i = 0; i < GB_SAVESTATE_HRAM_SIZE; ++i) ctx->hram[i] = static_cast<uint8_t>(i * 11 + seed);
    for (size_t i = 0; i < GB_SAVESTATE_IO_SIZE; ++i) ctx->io[i] = static_cast<uint8_t>(i * 13 + seed);
    ctx->a = seed;
    ctx->b = static_cast<uint8_t>(seed + 1);
    ctx->sp = static_cast<uint16_t>(0xC000 + seed);
    ctx->pc = static_cast<uint16_t>(0x0150 + seed);
    ctx->f_z = seed & 1;
    // The modulus keeps the bank within 1 to 7 for any seed: 99 % 7 is 1, so seed 99 selects bank
    // 2. The loader refuses 0 and 8, so an unbounded value would make the fixture's own files
    // unloadable.
    ctx->wram_bank = static_cast<uint8_t>(1 + seed % 7);
    ctx->vram_bank = seed & 1;
    // Stays within 0 to 160, the range the loader accepts; 161 is one of the refused values tested
    // below.
    ctx->dma.progress = static_cast<uint8_t>(seed % 161);
    ctx->total_cycles = 0x123456789ull + seed;
    ctx->div_counter = static_cast<uint16_t>(0xABCC + seed);
    // Seconds must stay below 60 for the file to load again, so seed 77 gives 17 and seed 99 gives
    // 39.
    ctx->rtc.s = static_cast<uint8_t>(seed % 60);
    ctx->completed_frames = 1000u + seed;
    // Slot 3 is filled so that an entry past the start of the table has to survive the round trip
    // as well. Its used field takes 1 because the loader refuses a used value of 2.
    ctx->interpreter_hotspots[3].used = 1;
    ctx->interpreter_hotspots[3].address = static_cast<uint16_t>(0x4000 + seed);
}

// Every case runs without and with an APU (the APU block is present only with one).
struct SaveStateTest : testing::TestWithParam<bool> {
    // The members depend on their order. `path` needs `dir`, and `m` takes a pointer to `config`,
    // so both must be built first. Destruction runs backwards, so the context is gone before the
    // folder is removed.
    TempDir dir;
    GBConfig config = config_with_audio(GetParam());
    // RAM size code 3 gives the cartridge 0x8000 bytes of ERAM, the same size as the WRAM block.
    Machine m{make_rom("STATES", 0x03, 3), &config};
    std::string path = dir.file("game.state1");

    // Puts the machine into the state for `seed`, saves it and returns the file's bytes. Two
    // effects stay behind for the caller: the file remains at `path`, and the machine still holds
    // the state just written.
    std::vector<uint8_t> saved_file(uint8_t seed) {
        scribble(m.ctx, seed);
        CaptureStdout();
        EXPECT_TRUE(gb_context_save_state_file(m.ctx, path.c_str()));
        EXPECT_EQ(GetCapturedStdout(), "[DOVA] Saved state to " + path + "\n");
        return read_file(path);
    }
    // The core block follows the header directly, so a core field lies in the file at this offset
    // plus its offsetof in GBCoreState.
    size_t core_offset() const { return sizeof(GBSaveStateHeader); }

    // Loads a changed copy of a valid file: it must fail with exactly `message` and leave the machine alone.
    void expect_rejected(const std::vector<uint8_t>& bytes, const std::string& message, const std::string& what) {
        // The file is written first and the machine then moved to seed 99, which no caller uses
        // for its file. If the loader copied even one block before refusing, the snapshot taken
        // next would no longer match.
        write_file(path, bytes);
        scribble(m.ctx, 99);
        const Snapshot before(m.ctx);
        CaptureStderr();
        // Standard output is captured and dropped to keep the test log quiet; only standard error
        // is checked. GoogleTest allows one capture per stream at a time, so each capture must be
        // collected before the next begins.
        CaptureStdout();
        EXPECT_FALSE(gb_context_load_state_file(m.ctx, path.c_str())) << what;
        GetCapturedStdout();
        // Full equality, not a substring, so a second message or a message from another check also
        // fails the case.
        EXPECT_EQ(GetCapturedStderr(), message) << what;
        EXPECT_TRUE(Snapshot(m.ctx) == before) << what << ": the machine changed";
    }
    std::string data_failure() const { return "[DOVA] Failed to load savestate data: " + path + "\n"; }
};

template <typename T>
void poke(std::vector<uint8_t>& bytes, size_t offset, T value) {
    // memcpy is used because a file offset need not be aligned for T. The value is stored in host
    // byte order, and the caller must keep offset plus size within the vector.
    memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

TEST_P(SaveStateTest, RoundTripRestoresEverything) {
    const std::vector<uint8_t> bytes = saved_file(21);
    // The literal sizes pin the file format, so a struct that grows fails here even if saving and
    // loading still agree. With 0x8000 bytes of ERAM, header through IO come to 83648 bytes, and
    // the PPU record raises that to 245168; the APU block comes last.
    const size_t expected = 56 + 1256 + m.ctx->eram_size + 0x8000 + 0x4000 + 160 + 127 + 129 +
                            (m.ctx->ppu ? 161520 : 0) + (m.ctx->audio ? gb_audio_state_size() : 0);
    EXPECT_EQ(bytes.size(), expected);
    EXPECT_EQ(0, memcmp(bytes.data(), "GBSV", 4));
    // This is the low byte of the 32-bit version at offset 4, stored little-endian.
    EXPECT_EQ(bytes[4], 9);
    // Taken after the save and before the machine is overwritten with seed 77, so the final
    // comparison proves that the load brought the old state back.
    const Snapshot written(m.ctx);
    scribble(m.ctx, 77);
    CaptureStdout();
    EXPECT_TRUE(gb_context_load_state_file(m.ctx, path.c_str()));
    EXPECT_EQ(GetCapturedStdout(), "[DOVA] Loaded state from " + path + "\n");
    EXPECT_TRUE(Snapshot(m.ctx) == written);
    // Audio bookkeeping must start over from the restored divider: the segment mark equals it and
    // no cycles are left pending, so time from before the load is not counted into the loaded
    // state.
    EXPECT_EQ(m.ctx->audio_segment_div, m.ctx->div_counter);
    EXPECT_EQ(m.ctx->audio_pending_cycles, 0u);
    // Saving goes through a staging file beside the target, and a successful save must not leave
    // it behind.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp-v1"));
}

// The file brings the machine, the hardware model among it; the run keeps its save name and its own options.
TEST_P(SaveStateTest, LoadKeepsTheRunsOptionsAndTakesTheModel) {
    gb_context_set_save_id(m.ctx, "first");
    // These settings are in force when the file is written. The new config below leaves them at
    // their defaults, so whatever reappears after the load came from the file.
    m.ctx->config.model = GB_MODEL_CGB;
    m.ctx->config.cgb_compatibility_mode = 1;
    m.ctx->config.rtc_override_enabled = 1;
    m.ctx->config.rtc_override_time = 1000;
    saved_file(1);

    gb_context_set_save_id(m.ctx, "second");
    GBConfig run = *zanthor_default_config();
    // The audio setting is carried over because the context was created with it; the config must
    // keep matching the APU that is or is not there.
    run.audio_enabled = m.ctx->config.audio_enabled;
    run.serial_enabled = 0;
    run.ignore_rtc_persistence = 1;
    run.native_presentation = 1;
    run.host_configuration.present = 1;
    m.ctx->config = run;
    CaptureStdout();
    ASSERT_TRUE(gb_context_load_state_file(m.ctx, path.c_str()));
    GetCapturedStdout();
    // Expected is the running config with just the model and the compatibility mode replaced. The
    // whole struct is compared, so any other option leaking in from the file fails the test.
    GBConfig expected = run;
    expected.model = GB_MODEL_CGB;
    expected.cgb_compatibility_mode = 1;
    EXPECT_EQ(memcmp(&m.ctx->config, &expected, sizeof expected), 0);
    // The override was on when the file was written, so 0 here shows that the run's own setting
    // won.
    EXPECT_EQ(m.ctx->config.rtc_override_enabled, 0);
    EXPECT_STREQ(m.ctx->save_id, "second");
}

TEST_P(SaveStateTest, HeaderChecksInOrder) {
    const std::vector<uint8_t> good = saved_file(3);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string message;
    };
    const std::string p = path;
    // The cases walk through the header by offset: magic at 0, version at 4, ROM hash at 8, ROM
    // size at 16, then one 32-bit size per block from ERAM at 20 to the APU at 48. The last field,
    // at 52, is dealt with after the loop. 55 bytes is one short of a whole header.
    const std::vector<Case> cases = {
        {"short header", [](auto& b) { b.resize(55); }, "[DOVA] Failed to read savestate header: " + p + "\n"},
        {"empty file", [](auto& b) { b.clear(); }, "[DOVA] Failed to read savestate header: " + p + "\n"},
        {"magic", [](auto& b) { b[0] = 'X'; }, "[DOVA] Savestate has invalid magic: " + p + "\n"},
        {"version 8", [](auto& b) { poke<uint32_t>(b, 4, 8); },
         "[DOVA] Savestate version mismatch for " + p + " (got 8, expected 9)\n"},
        {"version 10", [](auto& b) { poke<uint32_t>(b, 4, 10); },
         "[DOVA] Savestate version mismatch for " + p + " (got 10, expected 9)\n"},
        {"ROM hash", [](auto& b) { b[8] ^= 1; }, "[DOVA] Savestate ROM mismatch for " + p + "\n"},
        {"ROM size", [](auto& b) { poke<uint32_t>(b, 16, 0x4000); }, "[DOVA] Savestate ROM mismatch for " + p + "\n"},
        {"eram size", [](auto& b) { poke<uint32_t>(b, 20, 0x2000); },
         "[DOVA] Savestate memory layout mismatch for " + p + "\n"},
        {"wram size", [](auto& b) { poke<uint32_t>(b, 24, 0x2000); },
         "[DOVA] Savestate memory layout mismatch for " + p + "\n"},
        {"vram size", [](auto& b) { poke<uint32_t>(b, 28, 0x2000); },
         "[DOVA] Savestate memory layout mismatch for " + p + "\n"},
        {"oam size", [](auto& b) { poke<uint32_t>(b, 32, 161); },
         "[DOVA] Savestate memory layout mismatch for " + p + "\n"},
        {"hram size", [](auto& b) { poke<uint32_t>(b, 36, 128); },
         "[DOVA] Savestate memory layout mismatch for " + p + "\n"},
        {"io size", [](auto& b) { poke<uint32_t>(b, 40, 128); },
         "[DOVA] Savestate memory layout mismatch for " + p + "\n"},
        {"ppu size", [](auto& b) { poke<uint32_t>(b, 44, 161519); },
         "[DOVA] Savestate PPU layout mismatch for " + p + "\n"},
        {"apu size", [](auto& b) { poke<uint32_t>(b, 48, 191); },
         "[DOVA] Savestate APU layout mismatch for " + p + "\n"},
    };
    for (const Case& c : cases) {
        // Every case starts from the valid file again, so the refusal can be traced to a single
        // change.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        expect_rejected(bytes, c.message, c.name);
    }
    // The trailing header field is not checked.
    std::vector<uint8_t> bytes = good;
    // This load must succeed, so it also shows that the file used as the base of the cases above
    // is valid.
    poke<uint32_t>(bytes, 52, 0xDEADBEEF);
    write_file(path, bytes);
    CaptureStdout();
    EXPECT_TRUE(gb_context_load_state_file(m.ctx, path.c_str()));
    GetCapturedStdout();
}

TEST_P(SaveStateTest, RomDifferingInOneByteIsRefused) {
    saved_file(4);
    std::vector<uint8_t> other = make_rom("STATES", 0x03, 3);
    // Changes the last byte of the 32 KiB image. Size, title and cartridge type stay equal, so the
    // ROM hash alone can tell the two images apart.
    other[0x7FFF] ^= 0xFF;
    Machine n(other, &config);
    CaptureStderr();
    EXPECT_FALSE(gb_context_load_state_file(n.ctx, path.c_str()));
    EXPECT_EQ(GetCapturedStderr(), "[DOVA] Savestate ROM mismatch for " + path + "\n");
}

TEST_P(SaveStateTest, CutOrLongerFilesAreRefusedWhole) {
    const std::vector<uint8_t> good = saved_file(5);
    // Every block boundary, one byte either side, and a point inside each block.
    std::vector<size_t> blocks = {56, 1256, m.ctx->eram_size, 0x8000, 0x4000, 160, 127, 129};
    if (m.ctx->ppu) blocks.push_back(161520);
    if (m.ctx->audio) blocks.push_back(gb_audio_state_size());
    std::vector<size_t> cuts;
    size_t end = 0;
    // `end` runs along the block boundaries. The header gives cuts at 28, 55, 56 and 57, and the
    // core block gives 684, 1311, 1312 and 1313.
    for (size_t block : blocks) {
        cuts.push_back(end + block / 2);
        end += block;
        cuts.push_back(end - 1);
        // The last block gets no cut at or after its end: cutting there would give the intact
        // file, and one byte further would read past the vector.
        if (end < good.size()) {
            cuts.push_back(end);
            cuts.push_back(end + 1);
        }
    }
    // Guards the block list itself. If the format gained a block, the cuts would no longer sit on
    // the boundaries, so the test stops here.
    ASSERT_EQ(end, good.size());
    for (size_t cut : cuts) {
        if (cut <= 56) continue;  // header reads are covered above
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        expect_rejected(bytes, data_failure(), "cut at " + std::to_string(cut));
    }
    std::vector<uint8_t> longer = good;
    // Data after the last block is refused too, so the loader has to check that the file ends
    // there and not merely that it is long enough.
    longer.push_back(0);
    expect_rejected(longer, data_failure(), "one byte longer");
}

TEST_P(SaveStateTest, HostileCoreFieldsAreRefused) {
    const std::vector<uint8_t> good = saved_file(6);
    const size_t core = core_offset();
    struct Case {
        const char* name;
        size_t field;
        // Bytes as they lie in the file, low byte first; their number decides how much of the
        // field is overwritten.
        std::vector<uint8_t> value;
    };
    // Most values sit just outside an accepted range. {0x81, 0x02} is 641 where 640 loads, and
    // {0x00, 0x00, 0x40} is 0x400000 where 0x3FFFFF loads. The TIMA state has two accepted ranges,
    // 0 to 4 and 81h to 84h, so both are probed at their edges, and decimal 81 (51h) lies between
    // them. The text fields are filled to their last byte, which leaves no room for a terminator.
    const std::vector<Case> cases = {
        {"wram_bank 0", offsetof(GBCoreState, wram_bank), {0}},
        {"wram_bank 8", offsetof(GBCoreState, wram_bank), {8}},
        {"wram_bank 200", offsetof(GBCoreState, wram_bank), {200}},
        {"vram_bank 2", offsetof(GBCoreState, vram_bank), {2}},
        {"rom_bank beyond the ROM", offsetof(GBCoreState, rom_bank), {0x00, 0x02}},
        {"rom_bank 32 of a two-bank ROM", offsetof(GBCoreState, rom_bank), {0x20, 0x00}},
        {"ram_bank 16", offsetof(GBCoreState, ram_bank), {16}},
        {"rom_bank_upper 4", offsetof(GBCoreState, rom_bank_upper), {4}},
        {"rtc_reg 5", offsetof(GBCoreState, rtc_reg), {5}},
        {"rtc_reg 0D", offsetof(GBCoreState, rtc_reg), {0x0D}},
        {"another controller", offsetof(GBCoreState, mbc_type), {0x13}},
        {"multicart flag", offsetof(GBCoreState, mbc1_multicart), {1}},
        {"dma progress 161", offsetof(GBCoreState, dma_progress), {161}},
        {"dma cycles 641", offsetof(GBCoreState, dma_cycles_remaining), {0x81, 0x02}},
        {"dma start delay 9", offsetof(GBCoreState, dma_start_delay), {9}},
        {"hdma blocks 129", offsetof(GBCoreState, hdma_blocks_remaining), {129}},
        {"hdma destination 7FF0", offsetof(GBCoreState, hdma_dest), {0xF0, 0x7F}},
        {"hdma destination A010", offsetof(GBCoreState, hdma_dest), {0x10, 0xA0}},
        {"serial count 4097", offsetof(GBCoreState, serial_cycles_remaining), {0x01, 0x10, 0, 0}},
        {"tima state 5", offsetof(GBCoreState, tima_reload_delay), {5}},
        {"tima state 80h", offsetof(GBCoreState, tima_reload_delay), {0x80}},
        {"tima state 85h", offsetof(GBCoreState, tima_reload_delay), {0x85}},
        {"tima state 81 (decimal)", offsetof(GBCoreState, tima_reload_delay), {81}},
        {"clock seconds 60", offsetof(GBCoreState, rtc_s), {60}},
        {"clock minutes 60", offsetof(GBCoreState, rtc_m), {60}},
        {"clock hours 24", offsetof(GBCoreState, rtc_h), {24}},
        {"latched hours 24", offsetof(GBCoreState, rtc_latched_h), {24}},
        {"clock cycle count", offsetof(GBCoreState, rtc_last_time), {0x00, 0x00, 0x40}},
        {"hotspot used 2", offsetof(GBCoreState, interpreter_hotspots), {2}},
        {"unterminated save id", offsetof(GBCoreState, save_id), std::vector<uint8_t>(64, 'A')},
        {"unterminated policy id", offsetof(GBCoreState, config) + 112, std::vector<uint8_t>(76, 'P')},
        {"unterminated sha256", offsetof(GBCoreState, config) + 188, std::vector<uint8_t>(68, 'S')},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        memcpy(bytes.data() + core + c.field, c.value.data(), c.value.size());
        expect_rejected(bytes, data_failure(), c.name);
    }
    // The PPU catch-up gap: behind by one (a wrap to four billion dots) and just over a frame.
    uint32_t cycles;
    // The saved cycle count is read back from the file, so the bad sync points are relative to it
    // whatever its value.
    memcpy(&cycles, good.data() + core + offsetof(GBCoreState, cycles), 4);
    // The gap is cycles minus last_sync_cycles in 32-bit unsigned arithmetic. A sync point one
    // ahead gives 4294967295, and the second value gives 70225, one more than a frame. Unsigned
    // wrap keeps both gaps right even when cycles is small.
    for (uint32_t last_sync : {cycles + 1, cycles - 70225}) {
        std::vector<uint8_t> bytes = good;
        poke<uint32_t>(bytes, core + offsetof(GBCoreState, last_sync_cycles), last_sync);
        expect_rejected(bytes, data_failure(), "last_sync_cycles " + std::to_string(last_sync));
    }
    {
        std::vector<uint8_t> bytes = good;
        // 1 is an ordinary flag value, yet a file must not carry it here: a load in the middle of
        // a deferred tick is refused, so this field accepts 0 alone.
        bytes[core + offsetof(GBCoreState, deferred_tick_active)] = 1;
        expect_rejected(bytes, data_failure(), "stall guard set");
    }
    // Every flag byte holds 0 or 1.
    const size_t flags[] = {
        offsetof(GBCoreState, f_z), offsetof(GBCoreState, f_n), offsetof(GBCoreState, f_h),
        offsetof(GBCoreState, f_c), offsetof(GBCoreState, ime), offsetof(GBCoreState, ime_pending),
        offsetof(GBCoreState, halted), offsetof(GBCoreState, stopped), offsetof(GBCoreState, stop_mode_active),
        offsetof(GBCoreState, halt_bug), offsetof(GBCoreState, single_step),
        offsetof(GBCoreState, cgb_double_speed), offsetof(GBCoreState, cgb_system_cycle_remainder),
        offsetof(GBCoreState, ram_enabled), offsetof(GBCoreState, mbc_mode), offsetof(GBCoreState, rtc_mode),
        offsetof(GBCoreState, fallback_in_step), offsetof(GBCoreState, coverage_gap_flag),
        offsetof(GBCoreState, dma_active), offsetof(GBCoreState, dma_start_pending),
        offsetof(GBCoreState, hdma_active), offsetof(GBCoreState, hdma_hblank_mode),
        offsetof(GBCoreState, deferred_tick_active), offsetof(GBCoreState, serial_active),
        offsetof(GBCoreState, serial_fast_clock), offsetof(GBCoreState, rtc_latch_state),
        offsetof(GBCoreState, rtc_active), offsetof(GBCoreState, frame_done), offsetof(GBCoreState, lcd_off)};
    for (size_t field : flags) {
        std::vector<uint8_t> bytes = good;
        // 2 counts as true in C, so a loader that merely tested for nonzero would let it through.
        bytes[core + field] = 2;
        expect_rejected(bytes, data_failure(), "flag at core offset " + std::to_string(field));
    }
}

// The other side of each bound above: the extreme values a machine can hold load.
TEST_P(SaveStateTest, CoreFieldsAtTheirLimitsLoad) {
    // Uses the same seed as the refusal test, so the two tests start from the same machine values
    // and differ in the field under test.
    const std::vector<uint8_t> good = saved_file(6);
    const size_t core = core_offset();
    struct Case {
        const char* name;
        size_t field;
        std::vector<uint8_t> value;
    };
    // Most entries are one step inside a bound from the refusal test: 160 against 161, 640 against
    // 641, 4096 against 4097. HDMA destination A000 loads although it is the first address after
    // VRAM, where a transfer that filled VRAM ends. A save id of 63 letters leaves the 64th byte
    // for the terminator.
    const std::vector<Case> cases = {
        {"wram_bank 1", offsetof(GBCoreState, wram_bank), {1}},
        {"wram_bank 7", offsetof(GBCoreState, wram_bank), {7}},
        {"vram_bank 1", offsetof(GBCoreState, vram_bank), {1}},
        {"rom_bank 31 of a two-bank ROM", offsetof(GBCoreState, rom_bank), {0x1F, 0x00}},
        {"ram_bank 15", offsetof(GBCoreState, ram_bank), {15}},
        {"rom_bank_upper 3", offsetof(GBCoreState, rom_bank_upper), {3}},
        {"rtc_reg 08", offsetof(GBCoreState, rtc_reg), {0x08}},
        {"rtc_reg 0C", offsetof(GBCoreState, rtc_reg), {0x0C}},
        {"dma progress 160", offsetof(GBCoreState, dma_progress), {160}},
        {"dma cycles 640", offsetof(GBCoreState, dma_cycles_remaining), {0x80, 0x02}},
        {"dma start delay 8", offsetof(GBCoreState, dma_start_delay), {8}},
        {"hdma blocks 128", offsetof(GBCoreState, hdma_blocks_remaining), {128}},
        {"hdma destination 8000", offsetof(GBCoreState, hdma_dest), {0x00, 0x80}},
        {"hdma destination A000", offsetof(GBCoreState, hdma_dest), {0x00, 0xA0}},
        {"serial count 4096", offsetof(GBCoreState, serial_cycles_remaining), {0x00, 0x10, 0, 0}},
        {"tima state 4", offsetof(GBCoreState, tima_reload_delay), {4}},
        {"tima state 81h, just reloaded", offsetof(GBCoreState, tima_reload_delay), {0x81}},
        {"tima state 84h, just reloaded", offsetof(GBCoreState, tima_reload_delay), {0x84}},
        {"clock seconds 59", offsetof(GBCoreState, rtc_s), {59}},
        {"clock minutes 59", offsetof(GBCoreState, rtc_m), {59}},
        {"clock hours 23", offsetof(GBCoreState, rtc_h), {23}},
        {"latched seconds 59", offsetof(GBCoreState, rtc_latched_s), {59}},
        {"latched minutes 59", offsetof(GBCoreState, rtc_latched_m), {59}},
        {"latched hours 23", offsetof(GBCoreState, rtc_latched_h), {23}},
        {"clock cycle count", offsetof(GBCoreState, rtc_last_time), {0xFF, 0xFF, 0x3F, 0x00}},
        {"save id of 63 letters", offsetof(GBCoreState, save_id), std::vector<uint8_t>(63, 'A')},
    };
    // Checks that the load succeeds without a word on standard error. The machine is not reset in
    // between, so each file loads over the state left by the one before.
    auto expect_loads = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
        write_file(path, bytes);
        CaptureStderr();
        CaptureStdout();
        EXPECT_TRUE(gb_context_load_state_file(m.ctx, path.c_str())) << what << " was refused";
        GetCapturedStdout();
        EXPECT_EQ(GetCapturedStderr(), "") << what;
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        memcpy(bytes.data() + core + c.field, c.value.data(), c.value.size());
        expect_loads(bytes, c.name);
    }
    // The PPU catch-up gap of exactly one frame.
    uint32_t cycles;
    memcpy(&cycles, good.data() + core + offsetof(GBCoreState, cycles), 4);
    std::vector<uint8_t> bytes = good;
    // 70224 cycles is one full frame, 154 lines of 456 dots, and the largest gap that loads; the
    // refusal test uses 70225.
    poke<uint32_t>(bytes, core + offsetof(GBCoreState, last_sync_cycles), cycles - 70224);
    expect_loads(bytes, "a gap of 70224 cycles");
}

TEST_P(SaveStateTest, HostileMachineRecordsAreRefused) {
    const std::vector<uint8_t> good = saved_file(7);
    // Offset of the first byte after the IO block, where the PPU record starts if there is a PPU,
    // and the APU block otherwise.
    const size_t blocks_end = 56 + 1256 + m.ctx->eram_size + 0x8000 + 0x4000 + 160 + 127 + 129;
    if (m.ctx->ppu) {
        struct Case {
            const char* name;
            size_t field;
            uint8_t value;
        };
        // The record's own field rules are the PPU's (its tests cover them); here: a refusal reaches the loader.
        const Case cases[] = {
            {"mode 4", offsetof(GBPPUState, mode), 4},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes = good;
            bytes[blocks_end + c.field] = c.value;
            expect_rejected(bytes, data_failure(), std::string("PPU ") + c.name);
        }
    }
    if (m.ctx->audio) {
        // The APU block comes after the PPU record, so its start moves by that record's size when
        // a PPU exists.
        const size_t apu = blocks_end + (m.ctx->ppu ? sizeof(GBPPUState) : 0);
        std::vector<uint8_t> bytes = good;
        // A duty pattern has 8 steps and wave RAM holds 32 samples, so positions 8 and 32 are the
        // first ones past the end.
        poke<uint32_t>(bytes, apu + offsetof(GBAudioState, ch1_duty_pos), 8);
        expect_rejected(bytes, data_failure(), "APU duty position 8");
        // Starts again from the valid file; otherwise the bad duty position would still be there
        // and could cause the second refusal by itself.
        bytes = good;
        poke<int32_t>(bytes, apu + offsetof(GBAudioState, ch3_position), 32);
        expect_rejected(bytes, data_failure(), "APU wave position 32");
    }
}

TEST_P(SaveStateTest, RandomDamageNeverCrashesAndRefusalsChangeNothing) {
    const std::vector<uint8_t> good = saved_file(8);
    // The fixed seed gives the same sequence on every run, so a failing round number can be
    // reproduced.
    std::mt19937 random(20240601);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly in the header and core block, where the fields are.
            const size_t span = (round % 3 == 0) ? bytes.size() : 56 + 1256;
            bytes[random() % span] = static_cast<uint8_t>(random());
        }
        write_file(path, bytes);
        // Needed in every round, because a damaged file may still load and leave its values in the
        // machine.
        scribble(m.ctx, 50);
        const Snapshot before(m.ctx);
        CaptureStderr();
        CaptureStdout();
        const bool loaded = gb_context_load_state_file(m.ctx, path.c_str());
        GetCapturedStdout();
        GetCapturedStderr();
        // Damage to plain memory bytes gives a different but acceptable state, so a successful
        // load is no failure. The rule tested is that a refused load changes nothing.
        if (!loaded) { EXPECT_TRUE(Snapshot(m.ctx) == before) << "round " << round; }
    }
    for (int round = 0; round < 50; ++round) {
        // Lengths run from 0 to 63 bytes beyond a valid file, so empty, short and overlong files
        // can all occur.
        std::vector<uint8_t> bytes(random() % (good.size() + 64));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        if (bytes.size() >= 4 && round % 2) memcpy(bytes.data(), "GBSV\x09\0\0\0", 8);
        write_file(path, bytes);
        CaptureStderr();
        EXPECT_FALSE(gb_context_load_state_file(m.ctx, path.c_str()));
        GetCapturedStderr();
    }
}

TEST_P(SaveStateTest, MissingInputsAndFolders) {
    CaptureStderr();
    // Unusable arguments are turned down with a plain false and no message, unlike the file errors
    // further down, which name the path.
    EXPECT_FALSE(gb_context_save_state_file(nullptr, path.c_str()));
    EXPECT_FALSE(gb_context_save_state_file(m.ctx, ""));
    EXPECT_FALSE(gb_context_load_state_file(m.ctx, nullptr));
    EXPECT_EQ(GetCapturedStderr(), "");
    {
        // An empty image makes Machine skip attach_cartridge, which leaves a context without a
        // ROM; there is nothing to tie a save state to.
        Machine no_rom(std::vector<uint8_t>(), &config);
        CaptureStderr();
        EXPECT_FALSE(gb_context_save_state_file(no_rom.ctx, path.c_str()));
        EXPECT_EQ(GetCapturedStderr(), "");
    }
    const std::string nowhere = dir.file("missing/game.state1");
    CaptureStderr();
    EXPECT_FALSE(gb_context_save_state_file(m.ctx, nowhere.c_str()));
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("[DOVA] Failed to open savestate for writing: " + nowhere + "\n"));
    // A failed save must not create the missing folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    CaptureStderr();
    EXPECT_FALSE(gb_context_load_state_file(m.ctx, dir.file("none.state1").c_str()));
    EXPECT_EQ(GetCapturedStderr(), "[DOVA] Failed to open savestate for reading: " + dir.file("none.state1") + "\n");
}

TEST_P(SaveStateTest, FailedWritesKeepThePreviousFile) {
    const std::vector<uint8_t> previous = saved_file(9);
    // The machine now differs from the file on disk, so a save that got through would change the
    // bytes compared below.
    scribble(m.ctx, 10);

    // The disk fills up part way: the file-size limit makes the writes fail (even for root).
    struct sigaction ignore {}, old {};
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // fails with EFBIG instead, which is the "File too large" text expected below.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved_limit{};
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    // The limits stop the write at different places: at the first byte, inside the core block
    // (100), inside ERAM (20000), and one byte before the end, where a late error is easiest to
    // miss.
    for (rlim_t limit : {rlim_t(0), rlim_t(100), rlim_t(20000), rlim_t(previous.size() - 1)}) {
        rlimit small = saved_limit;
        // Lowers the soft limit and leaves the hard one alone, so the process can raise it again
        // without privileges.
        small.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Starts as true so that a body that never ran, for instance because no pipe could be
        // made, fails the check below.
        bool ok = true;
        const std::string err = stderr_through_pipe([&] {
            ok = gb_context_save_state_file(m.ctx, path.c_str());
            // Lifted while still inside the body, so the file checks and any failure report that
            // follow run under the normal limit.
            setrlimit(RLIMIT_FSIZE, &saved_limit);
        });
        EXPECT_FALSE(ok) << limit;
        EXPECT_THAT(err, HasSubstr("[DOVA] Failed to write savestate: " + path + "\n")) << limit;
        EXPECT_THAT(err, HasSubstr("File too large")) << limit;
        // The previous save must survive byte for byte, and the staging file must be gone,
        // whichever write failed.
        EXPECT_EQ(read_file(path), previous) << limit;
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp-v1")) << limit;
    }
    sigaction(SIGXFSZ, &old, nullptr);

    // A directory where the file should go is not replaced.
    const std::string folder = dir.file("folder.state2");
    std::filesystem::create_directory(folder);
    // A file inside shows whether the directory was emptied or replaced, which its mere existence
    // would not.
    write_file(folder + "/inside", {1, 2, 3});
    CaptureStderr();
    EXPECT_FALSE(gb_context_save_state_file(m.ctx, folder.c_str()));
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("[DOVA] Savestate target '" + folder +
                                               "' is not a regular file; left as it is\n"));
    EXPECT_EQ(read_file(folder + "/inside"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(folder + ".tmp-v1"));
}

TEST_P(SaveStateTest, PlantedStageLinkRedirectsNothing) {
    const std::string victim = dir.file("victim");
    write_file(victim, {9, 9, 9});
    // The link sits at the name the save uses for staging. Opening it as an ordinary file would
    // truncate and overwrite the victim. saved_file then also checks that the save itself succeeds
    // in spite of the link.
    std::filesystem::create_symlink(victim, path + ".tmp-v1");
    saved_file(11);
    EXPECT_EQ(read_file(victim), (std::vector<uint8_t>{9, 9, 9}));
    // Renaming the link into place would leave the save path pointing at the victim, so the result
    // must not be a symbolic link.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp-v1"));
}

// Bool() runs each test with false and then true, and the function turns the value into the suffix
// no_apu or apu. GoogleTest requires these suffixes to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Audio, SaveStateTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "apu" : "no_apu"; });
