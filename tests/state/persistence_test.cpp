// Battery RAM and clock persistence rules, through an in-memory store behind the callback slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/persistence.h"
#include "state_fixture.h"

using namespace state_test;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Cartridge type bytes handed to make_rom. The first two get external RAM in these tests, while
// 0x0F keeps a clock and a battery but no RAM, which changes what gb_context_save_ram will do.
constexpr uint8_t kMbc1RamBattery = 0x03, kMbc3TimerRamBattery = 0x10, kMbc3TimerBattery = 0x0F;

// Builds a stored clock record with the real encoder, so the tests follow its layout instead of
// repeating it. The 9-bit day is split over two registers: day 511 (0x1FF) gives dl 0xFF and bit 0
// of dh. The flags go into the same dh byte, 0x40 for a halted clock and 0x80 for day carry. The
// latched registers stay zero.
std::vector<uint8_t> clock_record(uint64_t saved, uint8_t s, uint8_t m, uint8_t h, uint16_t day, uint8_t flags,
                                  uint32_t version = 2) {
    GBContext ctx{};
    ctx.rtc.s = s;
    ctx.rtc.m = m;
    ctx.rtc.h = h;
    ctx.rtc.dl = static_cast<uint8_t>(day);
    ctx.rtc.dh = static_cast<uint8_t>(((day >> 8) & 1) | flags);
    std::vector<uint8_t> record(40);
    dova_encode_rtc_persistence(&ctx, saved, record.data());
    // The encoder writes version 2 itself, so another version has to be patched in afterwards.
    // Only the low byte of the version field is changed.
    record[4] = static_cast<uint8_t>(version);
    return record;
}

// Fixes the current time that the clock code sees, so the seconds elapsed since a record's save
// time are exact and do not depend on when the test runs.
GBConfig override_config(uint64_t now) {
    GBConfig config = *zanthor_default_config();
    config.audio_enabled = 0;
    config.rtc_override_enabled = 1;
    config.rtc_override_time = now;
    return config;
}

// Joins the day again from its two registers, leaving out the halt and carry bits: dh 0x81 with dl
// 0 is day 256.
uint16_t day_of(const GBContext* ctx) { return static_cast<uint16_t>(((ctx->rtc.dh & 1) << 8) | ctx->rtc.dl); }

}  // namespace

// A title ends at the first byte that is not printable ASCII, and a title left with no characters
// becomes UNKNOWN_GAME. The size limit comes from the header: the 16 title bytes start at 0x134
// (308), so 324 bytes is the first size that holds them all and 323 is one short.
TEST(RomTitle, HeaderBytesToTitle) {
    struct Case {
        const char* name;
        std::vector<uint8_t> title_bytes;
        size_t rom_size;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", {'Z', 'A', 'N', 'T', 'H', 'O', 'R'}, 0x8000, "ZANTHOR"},
        {"all sixteen", std::vector<uint8_t>(16, 'Q'), 0x8000, "QQQQQQQQQQQQQQQQ"},
        {"high byte ends it", {'A', 'B', 0x80, 'C', 'D'}, 0x8000, "AB"},
        {"control byte ends it", {'A', 0x1F, 'C'}, 0x8000, "A"},
        {"DEL ends it", {'A', 'B', 0x7F, 'C'}, 0x8000, "AB"},
        {"all zero", {}, 0x8000, "UNKNOWN_GAME"},
        {"first not printable", {0x05, 'A'}, 0x8000, "UNKNOWN_GAME"},
        {"shortest ROM with a title", {'S', 'H', 'O', 'R', 'T'}, 324, "SHORT"},
        {"ROM too short", {'S', 'H', 'O', 'R', 'T'}, 323, "UNKNOWN_GAME"},
    };
    for (const Case& c : cases) {
        // Zero fill ends each title shorter than 16 bytes right after the bytes copied in.
        std::vector<uint8_t> rom(c.rom_size, 0);
        for (size_t i = 0; i < c.title_bytes.size(); ++i) rom[0x134 + i] = c.title_bytes[i];
        GBContext* ctx = gb_context_create(nullptr);
        ASSERT_TRUE(gb_context_load_rom(ctx, rom.data(), rom.size()));
        char title[17];
        // Filling the buffer with 'x' first proves that the terminators come from the call. The
        // last byte is checked as well, because a short title such as "AB" would pass the string
        // comparison with title[16] left unwritten.
        memset(title, 'x', sizeof title);
        gb_context_get_rom_title(ctx, title);
        EXPECT_STREQ(title, c.expected) << c.name;
        EXPECT_EQ(title[16], '\0') << c.name;
        gb_context_destroy(ctx);
    }
    // A null context still has to fill the buffer with the fallback title.
    char title[17];
    gb_context_get_rom_title(nullptr, title);
    EXPECT_STREQ(title, "UNKNOWN_GAME");
}

// A save id that is not empty wins over the ROM title, and setting an empty one brings the title
// back. The name holds at most 63 characters plus the terminator, so 80 are cut to 63.
TEST(SaveName, SaveIdOverridesTitleAndIsCut) {
    Machine m(make_rom("TITLE", kMbc1RamBattery, 2));
    char name[64];
    gb_context_get_save_id(m.ctx, name);
    EXPECT_STREQ(name, "TITLE");
    gb_context_set_save_id(m.ctx, "zanthor");
    gb_context_get_save_id(m.ctx, name);
    EXPECT_STREQ(name, "zanthor");
    const std::string longer(80, 'n');
    gb_context_set_save_id(m.ctx, longer.c_str());
    gb_context_get_save_id(m.ctx, name);
    EXPECT_EQ(std::string(name), std::string(63, 'n'));
    gb_context_set_save_id(m.ctx, "");
    gb_context_get_save_id(m.ctx, name);
    EXPECT_STREQ(name, "TITLE");
    // A field that lost its terminator (raw bytes) is still read as at most 63 characters.
    memset(m.ctx->save_id, 'k', sizeof m.ctx->save_id);
    gb_context_get_save_id(m.ctx, name);
    EXPECT_EQ(std::string(name), std::string(63, 'k'));
    // There is nothing to check afterwards: the call only has to return without touching a
    // context.
    gb_context_set_save_id(nullptr, "ignored");
    EXPECT_TRUE(gb_save_id_differs_from_legacy_title(m.ctx, "zanthor"));
    EXPECT_FALSE(gb_save_id_differs_from_legacy_title(m.ctx, "TITLE"));
}

// The load tries the save id first and then the ROM title, so a save stored under the title is
// still found after an id is set. Saving uses the id alone, which carries the data over to the new
// name.
TEST(BatteryRam, LegacyTitleFallbackLoadsAndSavesUnderSaveId) {
    MemoryStore store;
    Machine m(make_rom("OLDNAME", kMbc1RamBattery, 2));
    ASSERT_EQ(m.ctx->eram_size, 0x2000u);
    gb_context_set_save_id(m.ctx, "zanthor");
    std::vector<uint8_t> image(0x2000);
    // Since 7 is odd, each run of 256 bytes holds every value once, so an image shifted by a few
    // bytes would not compare equal.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    store.battery["OLDNAME"] = image;
    m.install(MemoryStore::table());
    CaptureStdout();
    gb_context_try_load_battery_ram(m.ctx);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "[DOVA] Loaded battery RAM for 'OLDNAME' via legacy title fallback\n");
    // The order matters: if the title were tried first, an old save would hide a newer one stored
    // under the id.
    EXPECT_EQ((std::vector<std::string>{"zanthor", "OLDNAME"}), store.battery_loads);
    EXPECT_EQ(0, memcmp(m.ctx->eram, image.data(), image.size()));
    CaptureStdout();
    EXPECT_TRUE(gb_context_save_ram(m.ctx));
    EXPECT_EQ(GetCapturedStdout(), "[DOVA] Saved battery RAM for 'zanthor'\n");
    EXPECT_EQ(store.battery["zanthor"], image);
}

// Without a save id the first name tried is already the title, so a miss must not lead to a second
// load of the same name. Finding no save is normal and prints nothing to standard output.
TEST(BatteryRam, EmptySaveIdUsesTitleWithoutRetry) {
    MemoryStore store;
    Machine m(make_rom("ONLYTITLE", kMbc1RamBattery, 2));
    m.install(MemoryStore::table());
    CaptureStdout();
    gb_context_try_load_battery_ram(m.ctx);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(std::vector<std::string>{"ONLYTITLE"}, store.battery_loads);
}

TEST(BatteryRam, OnlyBatteryCartridgesLoadAndSave) {
    struct Case {
        uint8_t type;
        bool persisted;
    };
    const Case cases[] = {{0x03, true}, {0x06, true}, {0x09, true}, {0x0D, true}, {0x0F, true}, {0x10, true},
                          {0x13, true}, {0x1B, true}, {0x1E, true}, {0x22, true}, {0xFF, true}, {0x02, false},
                          {0x05, false}, {0x08, false}, {0x12, false}, {0x1A, false}, {0x1D, false}};
    for (const Case& c : cases) {
        MemoryStore store;
        Machine m(make_rom("CART", c.type, 2));
        // Every type in the table must really have RAM here. Otherwise the rows without a battery
        // would pass merely because there was nothing to load or save.
        ASSERT_NE(m.ctx->eram_size, 0u);
        // 0x5A marks the stored image, so finding it in the first RAM byte after the load shows
        // that the image was copied in.
        store.battery["CART"] = std::vector<uint8_t>(m.ctx->eram_size, 0x5A);
        m.install(MemoryStore::table());
        CaptureStdout();
        gb_context_try_load_battery_ram(m.ctx);
        gb_context_save_ram(m.ctx);
        GetCapturedStdout();
        CaptureStderr();
        GetCapturedStderr();
        EXPECT_EQ(m.ctx->eram[0] == 0x5A, c.persisted) << std::hex << int(c.type);
        // RAM without a battery must never overwrite the stored image of a game with the same save name.
        EXPECT_EQ(!store.battery_saves.empty(), c.persisted) << std::hex << int(c.type);
    }
}

// A store that refuses the write must show up both as a false result and as a message on stderr,
// so the caller can tell that progress was not kept.
TEST(BatteryRam, FailedSaveIsReported) {
    MemoryStore store;
    store.fail_saves = true;
    Machine m(make_rom("CART", kMbc1RamBattery, 2));
    m.install(MemoryStore::table());
    CaptureStderr();
    EXPECT_FALSE(gb_context_save_ram(m.ctx));
    EXPECT_EQ(GetCapturedStderr(), "[DOVA] Failed to save battery RAM for 'CART'\n");
    // A snapshot of the wrong size is refused before the platform sees it.
    std::vector<uint8_t> wrong(m.ctx->eram_size + 1);
    EXPECT_FALSE(gb_context_save_battery_snapshot(m.ctx, wrong.data(), wrong.size()));
}

// Loading moves the clock on by now minus the saved time. The first row adds 90061 seconds, which
// is 86400 + 3600 + 60 + 1, one of each unit. In the last row 59 seconds on top of 23:59:01
// carries through every register and takes day 255 to 256, the ninth day bit.
TEST(Clock, AdvanceOnLoadByElapsedSeconds) {
    struct Case {
        const char* name;
        uint64_t saved, now;
        uint8_t s, m, h;
        uint16_t day;
        uint8_t flags;
        uint8_t want_s, want_m, want_h;
        uint16_t want_day;
        uint8_t want_flags;
        uint8_t want_active;
    };
    // A halted clock, a saved time of 0 and a saved time later than now all leave the registers as
    // stored. The carry flag is set when the day passes 511 and stays set on later advances.
    const Case cases[] = {
        {"1d 1h 1m 1s", 1000000, 1000000 + 90061, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1},
        {"halted clock stays", 1000000, 1000000 + 90061, 5, 6, 7, 8, 0x40, 5, 6, 7, 8, 0x40, 0},
        {"day 510 to 511: no carry yet", 1000000, 1000000 + 86400, 0, 0, 0, 510, 0, 0, 0, 0, 511, 0, 1},
        {"day 511 wraps with carry", 1000000, 1000000 + 86400, 0, 0, 0, 511, 0, 0, 0, 0, 0, 0x80, 1},
        {"carry stays set", 1000000, 1000000 + 60, 0, 0, 0, 3, 0x80, 0, 1, 0, 3, 0x80, 1},
        {"saved in the future: no advance", 2000, 1000, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1},
        {"unknown save time: no advance", 0, 1000, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1},
        {"seconds roll into day bit 8", 1000, 1000 + 59, 1, 59, 23, 255, 0, 0, 0, 0, 256, 0, 1},
    };
    for (const Case& c : cases) {
        MemoryStore store;
        const GBConfig config = override_config(c.now);
        Machine m(make_rom("CLOCK", kMbc3TimerRamBattery, 3), &config);
        store.clock["CLOCK"] = clock_record(c.saved, c.s, c.m, c.h, c.day, c.flags);
        m.install(MemoryStore::table());
        CaptureStdout();
        gb_context_try_load_rtc(m.ctx);
        EXPECT_EQ(GetCapturedStdout(), "[DOVA] Loaded RTC data for 'CLOCK' (serialization v2)\n") << c.name;
        const GBRtcState& rtc = m.ctx->rtc;
        EXPECT_EQ(rtc.s, c.want_s) << c.name;
        EXPECT_EQ(rtc.m, c.want_m) << c.name;
        EXPECT_EQ(rtc.h, c.want_h) << c.name;
        EXPECT_EQ(day_of(m.ctx), c.want_day) << c.name;
        EXPECT_EQ(rtc.dh & 0xC0, c.want_flags) << c.name;
        // clock_record encodes from a zeroed context, yet running rows expect 1 here, so the value
        // follows the halt bit: 0 only in the halted row.
        EXPECT_EQ(rtc.active, c.want_active) << c.name;
        // The condition picks the rows where time really advances, and there the latched registers
        // must match the live ones. In the other rows the record holds zeros in the latched
        // registers beside live values such as 5, 6 and 7, so equality is not asked for.
        if (c.saved != 0 && c.now > c.saved && !(c.flags & 0x40)) {
            EXPECT_EQ(rtc.latched_s, rtc.s) << c.name;
            EXPECT_EQ(rtc.latched_m, rtc.m) << c.name;
            EXPECT_EQ(rtc.latched_h, rtc.h) << c.name;
            EXPECT_EQ(rtc.latched_dl, rtc.dl) << c.name;
            EXPECT_EQ(rtc.latched_dh, rtc.dh) << c.name;
        }
        EXPECT_EQ(m.ctx->persistence_rejected, 0) << c.name;
    }
}

// The largest possible span runs far past 512 days, so the day must wrap within nine bits and the
// carry must be set, with the unused bits 1 to 5 of dh still clear. Advancing by zero seconds must
// change nothing.
TEST(Clock, AdvanceKeepsNineDayBitsForHugeSpans) {
    GBContext ctx{};
    gb_rtc_advance_seconds(&ctx, UINT64_MAX);
    EXPECT_LT(ctx.rtc.s, 60);
    EXPECT_LT(ctx.rtc.m, 60);
    EXPECT_LT(ctx.rtc.h, 24);
    EXPECT_EQ(ctx.rtc.dh & 0x3E, 0);
    EXPECT_EQ(ctx.rtc.dh & 0x80, 0x80);
    const GBRtcState before = ctx.rtc;
    gb_rtc_advance_seconds(&ctx, 0);
    EXPECT_EQ(0, memcmp(&before, &ctx.rtc, sizeof before));
}

// Pins the 40-byte record byte by byte, since stored saves depend on it. Numbers are
// little-endian: magic in bytes 0 to 3, version in 4 to 7, save time in 8 to 15, last_time in 16
// to 23, then the live registers, the latched ones and the latch state at 34. The save time has
// eight different bytes, so a wrong byte order cannot pass.
TEST(Clock, RecordLayoutAndSaveUsesOverrideTime) {
    MemoryStore store;
    const GBConfig config = override_config(0x0102030405060708ull);
    Machine m(make_rom("CLOCK", kMbc3TimerRamBattery, 3), &config);
    m.install(MemoryStore::table());
    // The initialiser is positional, so reordering the fields of GBRtcState would change what this
    // test writes.
    m.ctx->rtc = GBRtcState{1, 2, 3, 4, 0x41, 5, 6, 7, 8, 0x01, 1, 0x123456, 0};
    CaptureStdout();
    EXPECT_TRUE(gb_context_save_ram(m.ctx));
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("[DOVA] Saved RTC data for 'CLOCK' (serialization v2)\n"));
    const std::vector<uint8_t> expected = {
        'C', 'T', 'R', 'G', 2, 0, 0, 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
        0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0x41, 5, 6, 7, 8, 0x01, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(store.clock["CLOCK"], expected);
}

// Each row damages one byte of a valid record. The register offsets follow the record layout: live
// seconds, minutes and hours at 24 to 26, latched ones at 29 to 31, latch state at 34. A rejected
// record must leave the running clock alone and block later saves, so the stored data is not
// replaced by a machine that never loaded it.
TEST(Clock, RejectedRecordsLeaveClockAndBlockSaves) {
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        const char* reason;
    };
    const Case cases[] = {
        {"magic", 0, 'X', "unsupported magic or version"},
        {"version 0", 4, 0, "unsupported magic or version"},
        {"version 3", 4, 3, "unsupported magic or version"},
        {"version high byte", 7, 1, "unsupported magic or version"},
        {"seconds 60", 24, 60, "clock registers out of range"},
        {"minutes 60", 25, 60, "clock registers out of range"},
        {"hours 24", 26, 24, "clock registers out of range"},
        {"latched seconds 60", 29, 60, "clock registers out of range"},
        {"latched minutes 200", 30, 200, "clock registers out of range"},
        {"latched hours 31", 31, 31, "clock registers out of range"},
        {"latch state 2", 34, 2, "clock registers out of range"},
    };
    for (const Case& c : cases) {
        MemoryStore store;
        Machine m(make_rom("CLOCK", kMbc3TimerRamBattery, 3));
        std::vector<uint8_t> record = clock_record(1000, 10, 20, 3, 4, 0);
        record[c.offset] = c.value;
        store.clock["CLOCK"] = record;
        m.install(MemoryStore::table());
        // The record holds 10 seconds, so 42 surviving the load shows that no register was copied
        // before the checks failed.
        m.ctx->rtc.s = 42;
        CaptureStderr();
        gb_context_try_load_rtc(m.ctx);
        EXPECT_EQ(GetCapturedStderr(), std::string("[DOVA] Rejected RTC data for 'CLOCK': ") + c.reason +
                                           "; automatic persistence overwrite suppressed\n")
            << c.name;
        EXPECT_EQ(m.ctx->rtc.s, 42) << c.name;
        EXPECT_EQ(m.ctx->persistence_rejected, 1) << c.name;
        CaptureStderr();
        CaptureStdout();
        // The refusal covers the whole save: a bad clock record also stops battery RAM from being
        // written, as the two empty save lists below confirm.
        EXPECT_FALSE(gb_context_save_ram(m.ctx)) << c.name;
        GetCapturedStdout();
        EXPECT_THAT(GetCapturedStderr(), HasSubstr("Refusing to overwrite persistence after a rejected load"));
        EXPECT_TRUE(store.battery_saves.empty()) << c.name;
        EXPECT_TRUE(store.clock_saves.empty()) << c.name;
    }
}

// An older version 1 record still loads. Bytes outside the useful range of last_time are dropped,
// not rejected: the low bytes FF FF FF and the top byte FF are masked to 22 bits, giving 0x3FFFFF.
// The saved time is 0, so the seconds stay at 1 although the clock reads 500.
TEST(Clock, VersionOneAndHighLastTimeBitsAreAccepted) {
    MemoryStore store;
    const GBConfig config = override_config(500);
    Machine m(make_rom("CLOCK", kMbc3TimerRamBattery, 3), &config);
    std::vector<uint8_t> record = clock_record(0, 1, 2, 3, 4, 0, 1);
    record[16] = 0xFF;
    record[17] = 0xFF;
    record[18] = 0xFF;
    record[23] = 0xFF;
    store.clock["CLOCK"] = record;
    m.install(MemoryStore::table());
    CaptureStdout();
    gb_context_try_load_rtc(m.ctx);
    EXPECT_EQ(GetCapturedStdout(), "[DOVA] Loaded RTC data for 'CLOCK' (serialization v1)\n");
    EXPECT_EQ(m.ctx->rtc.last_time, 0x3FFFFFu);
    EXPECT_EQ(m.ctx->rtc.s, 1);
}

// Ignoring the stored clock is not the same as rejecting it: the store is never asked for the
// record, and saving stays allowed.
TEST(Clock, IgnoredLoadStillSaves) {
    MemoryStore store;
    GBConfig config = override_config(777);
    config.ignore_rtc_persistence = 1;
    Machine m(make_rom("CLOCK", kMbc3TimerRamBattery, 3), &config);
    store.clock["CLOCK"] = clock_record(100, 1, 2, 3, 4, 0);
    m.install(MemoryStore::table());
    CaptureStdout();
    gb_context_try_load_rtc(m.ctx);
    EXPECT_EQ(GetCapturedStdout(), "[DOVA] RTC persistence load explicitly ignored\n");
    EXPECT_TRUE(store.clock_loads.empty());
    CaptureStdout();
    EXPECT_TRUE(gb_context_save_ram(m.ctx));
    GetCapturedStdout();
    ASSERT_EQ(store.clock["CLOCK"].size(), 40u);
    // 777 is 0x309, so its low byte is 0x09, while the old record had 100 (0x64) there. The check
    // therefore proves that the record was replaced.
    EXPECT_EQ(store.clock["CLOCK"][8], 777 & 0xFF);
}

TEST(Clock, TitleFallbackAndCartridgeWithoutRam) {
    {
        MemoryStore store;
        Machine m(make_rom("CLOCK", kMbc3TimerRamBattery, 3));
        gb_context_set_save_id(m.ctx, "zanthor");
        // A saved time of 0 means no advance, which keeps the expected 9 seconds exact even though
        // this machine has no time override.
        store.clock["CLOCK"] = clock_record(0, 9, 8, 7, 6, 0);
        m.install(MemoryStore::table());
        CaptureStdout();
        gb_context_try_load_rtc(m.ctx);
        EXPECT_EQ(GetCapturedStdout(), "[DOVA] Loaded RTC data for 'CLOCK' via legacy title fallback\n");
        EXPECT_EQ(m.ctx->rtc.s, 9);
    }
    {
        // Type 0F has no external RAM: an explicit load reads the record, but nothing is saved.
        MemoryStore store;
        Machine m(make_rom("NORAM", kMbc3TimerBattery, 0));
        ASSERT_EQ(m.ctx->eram_size, 0u);
        store.clock["NORAM"] = clock_record(0, 9, 8, 7, 6, 0);
        m.install(MemoryStore::table());
        CaptureStdout();
        gb_context_try_load_rtc(m.ctx);
        GetCapturedStdout();
        EXPECT_EQ(m.ctx->rtc.s, 9);
        EXPECT_FALSE(gb_context_save_ram(m.ctx));
        EXPECT_TRUE(store.clock_saves.empty());
    }
}
