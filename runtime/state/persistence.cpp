// Battery RAM and clock persistence through the platform's callback slots.
#include "state/persistence.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// ROMs of 324 to 329 bytes fall between the two size limits below: they still yield a title, but
// header_cartridge_type returns -1 for them and neither load runs.
constexpr size_t kHeaderEnd = 330;     // the cartridge header is decoded only for ROMs this long
constexpr size_t kTitleOffset = 0x134;
constexpr size_t kTitleMinRom = 324;   // 0134 + 16 title bytes
constexpr size_t kTypeOffset = 0x147;
constexpr uint64_t kLastTimeMask = 0x3FFFFF;  // cycles toward the next second stay below 4,194,304
constexpr uint8_t kDhDayBit8 = 0x01, kDhHalt = 0x40, kDhCarry = 0x80;

bool printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Header cartridge type, or -1 when the ROM is too short for a decoded header.
int header_cartridge_type(const GBContext* ctx) {
    // The null test on ctx is what callers lean on: they test the result for -1 before they touch
    // ctx, so that test has to stay first in their conditions.
    if (!ctx || !ctx->rom || ctx->rom_size < kHeaderEnd) return -1;
    return ctx->rom[kTypeOffset];
}

uint64_t unix_time_now(const GBContext* ctx) {
    if (ctx->config.rtc_override_enabled == 1) return ctx->config.rtc_override_time;
    const time_t now = time(nullptr);
    // time() reports failure as -1. It becomes 0, the record's value for an unknown time, and the
    // load then adds no elapsed seconds.
    return now < 0 ? 0 : static_cast<uint64_t>(now);
}

// Shifting out one byte at a time keeps the stored order independent of the host's: 0x47525443 is
// written as 43 54 52 47. bytes may be 8 at most, the width of value.
void put_le(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get_le(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    // The cast comes before the shift because a plain uint8_t would promote to int, too narrow for
    // the shifts of 32 and more that 8-byte fields need.
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// The bus stores seconds and minutes modulo 60 and hours modulo 24, so no machine ever holds more; DH and DL
// take any byte.
bool clock_registers_in_range(uint8_t s, uint8_t m, uint8_t h) { return s < 60 && m < 60 && h < 24; }

}  // namespace

bool gb_cartridge_type_has_battery(uint8_t type) {
    // 0x0F and 0x10 are the clock types as well, so such a cartridge can persist both its RAM and
    // a clock record.
    switch (type) {
        case 0x03: case 0x06: case 0x09: case 0x0D: case 0x0F: case 0x10:
        case 0x13: case 0x1B: case 0x1E: case 0x22: case 0xFF:
            return true;
        default:
            return false;
    }
}

bool gb_cartridge_type_has_clock(uint8_t type) { return type == 0x0F || type == 0x10; }

void gb_context_set_save_id(GBContext* ctx, const char* name) {
    if (!ctx) return;
    // Clearing the whole field and copying at most one byte less than its size keeps it
    // terminated. A null or empty name leaves it empty, which makes gb_context_get_save_id fall
    // back to the ROM title.
    memset(ctx->save_id, 0, sizeof ctx->save_id);
    if (name && name[0]) memcpy(ctx->save_id, name, strnlen(name, sizeof ctx->save_id - 1));
}

void gb_context_get_rom_title(const GBContext* ctx, char out[17]) {
    memset(out, 0, 17);
    // Only the first title byte decides between title and placeholder, so the result is never an
    // empty string.
    if (!ctx || !ctx->rom || ctx->rom_size < kTitleMinRom || !printable(ctx->rom[kTitleOffset])) {
        memcpy(out, "UNKNOWN_GAME", 12);
        return;
    }
    for (size_t i = 0; i < 16; ++i) {
        const uint8_t byte = ctx->rom[kTitleOffset + i];
        // An unprintable byte becomes a terminator, so string functions see the title end there:
        // bytes 'A', 'B', 0, 'C' read as "AB", although the 'C' is still copied behind it.
        out[i] = printable(byte) ? static_cast<char>(byte) : '\0';
    }
}

void gb_context_get_save_id(const GBContext* ctx, char out[64]) {
    memset(out, 0, 64);
    if (ctx && ctx->save_id[0]) {
        // The field may come from a save state; never read past its 63 usable characters.
        memcpy(out, ctx->save_id, strnlen(ctx->save_id, 63));
        return;
    }
    char title[17];
    gb_context_get_rom_title(ctx, title);
    memcpy(out, title, strlen(title));
}

bool gb_save_id_differs_from_legacy_title(const GBContext* ctx, const char* name) {
    char title[17];
    gb_context_get_rom_title(ctx, title);
    // A null name counts as empty and, since the title never is, always differs.
    return strcmp(name ? name : "", title) != 0;
}

namespace {

// The legacy-title retry applies only to a context whose own save id is set and differs from the title.
bool legacy_title_retry(const GBContext* ctx, char title[17]) {
    // Without an id of its own the context already loads under the title, and a retry would only
    // ask for the same name again. title is filled only when the result is true.
    if (!ctx->save_id[0]) return false;
    char id[64];
    gb_context_get_save_id(ctx, id);
    if (!gb_save_id_differs_from_legacy_title(ctx, id)) return false;
    gb_context_get_rom_title(ctx, title);
    return true;
}

}  // namespace

void gb_context_try_load_battery_ram(GBContext* ctx) {
    const int type = header_cartridge_type(ctx);
    if (type < 0 || !ctx->eram || ctx->eram_size == 0 || !ctx->callbacks.load_battery_ram ||
        !gb_cartridge_type_has_battery(static_cast<uint8_t>(type)))
        return;
    char name[64];
    gb_context_get_save_id(ctx, name);
    // The callback fills the external RAM in place, first under the save id. The title is tried
    // only after that call reports failure.
    if (ctx->callbacks.load_battery_ram(ctx, name, ctx->eram, ctx->eram_size)) {
        printf("[DOVA] Loaded battery RAM for '%s'\n", name);
        return;
    }
    char title[17];
    if (legacy_title_retry(ctx, title) && ctx->callbacks.load_battery_ram(ctx, title, ctx->eram, ctx->eram_size))
        printf("[DOVA] Loaded battery RAM for '%s' via legacy title fallback\n", title);
}

// Unpacks by byte offset, so neither the host's byte order nor the alignment of record matters.
// The registers are not range-checked here; gb_context_try_load_rtc does that before it uses them.
// out and version may each be null.
bool dova_decode_rtc_persistence(const uint8_t record[40], GBClockRecord* out, uint32_t* version) {
    if (!record) return false;
    const uint32_t magic = static_cast<uint32_t>(get_le(record, 4));
    const uint32_t found_version = static_cast<uint32_t>(get_le(record + 4, 4));
    if (magic != GB_CLOCK_RECORD_MAGIC || (found_version != 1 && found_version != 2)) return false;
    GBClockRecord decoded{};
    decoded.magic = magic;
    decoded.version = found_version;
    decoded.saved_unix_time = get_le(record + 8, 8);
    decoded.last_time = get_le(record + 16, 8);
    const uint8_t* r = record + 24;
    decoded.s = r[0];
    decoded.m = r[1];
    decoded.h = r[2];
    decoded.dl = r[3];
    decoded.dh = r[4];
    decoded.latched_s = r[5];
    decoded.latched_m = r[6];
    decoded.latched_h = r[7];
    decoded.latched_dl = r[8];
    decoded.latched_dh = r[9];
    decoded.latch_state = r[10];
    if (out) *out = decoded;
    if (version) *version = found_version;
    return true;
}

void dova_encode_rtc_persistence(const GBContext* ctx, uint64_t unix_time, uint8_t record[40]) {
    memset(record, 0, GB_CLOCK_RECORD_SIZE);
    put_le(record, GB_CLOCK_RECORD_MAGIC, 4);
    put_le(record + 4, GB_CLOCK_RECORD_VERSION, 4);
    put_le(record + 8, unix_time, 8);
    put_le(record + 16, ctx->rtc.last_time, 8);
    const GBRtcState& rtc = ctx->rtc;
    // The order must match r[0] to r[10] in dova_decode_rtc_persistence. The eleven bytes fill
    // offsets 24 to 34, and the memset above leaves 35 to 39 zero.
    const uint8_t registers[11] = {rtc.s,         rtc.m,         rtc.h,          rtc.dl,
                                   rtc.dh,        rtc.latched_s, rtc.latched_m,  rtc.latched_h,
                                   rtc.latched_dl, rtc.latched_dh, rtc.latch_state};
    memcpy(record + 24, registers, sizeof registers);
}

// Adds the seconds and ripples the carry through minutes, hours and the 9-bit day count. From day
// 511, 23:59:59, one more second gives 00:00:00 and day 512: DL becomes 0, day bit 8 becomes 0 and
// the carry flag is set, so DH is 0x80 if the clock is not halted.
void gb_rtc_advance_seconds(GBContext* ctx, uint64_t seconds) {
    if (!ctx || seconds == 0) return;
    GBRtcState& rtc = ctx->rtc;
    // 128-bit sums: a clock record from far in the past must not wrap the carries.
    using wide = unsigned __int128;
    wide total = static_cast<wide>(rtc.s) + seconds;
    rtc.s = static_cast<uint8_t>(total % 60);
    wide carry = total / 60;
    total = rtc.m + carry;
    rtc.m = static_cast<uint8_t>(total % 60);
    carry = total / 60;
    total = rtc.h + carry;
    rtc.h = static_cast<uint8_t>(total % 24);
    carry = total / 24;
    const wide day = static_cast<wide>((rtc.dh & kDhDayBit8) ? 256 : 0) + rtc.dl + carry;
    // The halt bit is carried over but does not stop the advance; a caller that must respect a
    // halted clock checks rtc.active first, as the load does.
    const uint8_t halt = rtc.dh & kDhHalt;
    // The day carry is sticky: once set, it survives every later advance.
    const bool day_carry = (rtc.dh & kDhCarry) || day >= 512;
    rtc.dl = static_cast<uint8_t>(day & 0xFF);
    rtc.dh = static_cast<uint8_t>(((day >> 8) & 1) | halt | (day_carry ? kDhCarry : 0));
    rtc.active = halt ? 0 : 1;
    // The latched copies follow the new time, replacing whatever was latched before, while
    // latch_state stays as it was.
    rtc.latched_s = rtc.s;
    rtc.latched_m = rtc.m;
    rtc.latched_h = rtc.h;
    rtc.latched_dl = rtc.dl;
    rtc.latched_dh = rtc.dh;
}

void gb_context_try_load_rtc(GBContext* ctx) {
    const int type = header_cartridge_type(ctx);
    if (type < 0 || !ctx->callbacks.load_rtc_data || !gb_cartridge_type_has_clock(static_cast<uint8_t>(type)))
        return;
    if (ctx->config.ignore_rtc_persistence == 1) {
        printf("[DOVA] RTC persistence load explicitly ignored\n");
        return;
    }
    uint8_t buffer[GB_CLOCK_RECORD_SIZE] = {};
    char name[64];
    gb_context_get_save_id(ctx, name);
    const char* loaded_name = name;
    bool via_title = false;
    char title[17];
    if (!ctx->callbacks.load_rtc_data(ctx, name, buffer, sizeof buffer)) {
        // legacy_title_retry must run first, since it fills the title that the second call passes
        // on.
        if (!legacy_title_retry(ctx, title) || !ctx->callbacks.load_rtc_data(ctx, title, buffer, sizeof buffer))
            return;
        loaded_name = title;
        via_title = true;
    }
    GBClockRecord record;
    uint32_t version = 0;
    if (!dova_decode_rtc_persistence(buffer, &record, &version)) {
        // The mark outlasts this call: gb_context_save_battery_snapshot and gb_context_save_ram
        // both check it, so a refused clock record also blocks the battery RAM save.
        ctx->persistence_rejected = 1;
        fprintf(stderr,
                "[DOVA] Rejected RTC data for '%s': unsupported magic or version; automatic persistence "
                "overwrite suppressed\n",
                loaded_name);
        return;
    }
    // All checks come before the first write to ctx->rtc, so a rejected record leaves the running
    // clock as it was.
    if (!clock_registers_in_range(record.s, record.m, record.h) ||
        !clock_registers_in_range(record.latched_s, record.latched_m, record.latched_h) || record.latch_state > 1) {
        ctx->persistence_rejected = 1;
        fprintf(stderr,
                "[DOVA] Rejected RTC data for '%s': clock registers out of range; automatic persistence "
                "overwrite suppressed\n",
                loaded_name);
        return;
    }
    GBRtcState& rtc = ctx->rtc;
    rtc.s = record.s;
    rtc.m = record.m;
    rtc.h = record.h;
    rtc.dl = record.dl;
    rtc.dh = record.dh;
    rtc.latched_s = record.latched_s;
    rtc.latched_m = record.latched_m;
    rtc.latched_h = record.latched_h;
    rtc.latched_dl = record.latched_dl;
    rtc.latched_dh = record.latched_dh;
    rtc.latch_state = record.latch_state;
    // The record has no active flag; it is derived from the halt bit in DH.
    rtc.active = (rtc.dh & kDhHalt) ? 0 : 1;
    // Reduces any stored value to a cycle count below one second: 4,194,305 becomes 1.
    rtc.last_time = record.last_time & kLastTimeMask;
    const uint64_t now = unix_time_now(ctx);
    // Catches up on the time since the save: saved at 1000 and loaded at 1090, the clock gains 90
    // seconds. The greater-than test also keeps the unsigned subtraction from wrapping when the
    // host clock is behind the saved time.
    if (rtc.active && record.saved_unix_time != 0 && now != 0 && now > record.saved_unix_time)
        gb_rtc_advance_seconds(ctx, now - record.saved_unix_time);
    if (via_title)
        printf("[DOVA] Loaded RTC data for '%s' via legacy title fallback\n", title);
    else
        printf("[DOVA] Loaded RTC data for '%s' (serialization v%u)\n", name, version);
}

bool gb_context_save_battery_snapshot(GBContext* ctx, const uint8_t* data, size_t size) {
    // The size must match the external RAM exactly, so a partial image is never passed to the
    // callback. data may be the live RAM itself, as in gb_context_save_ram.
    if (!ctx || !ctx->eram || size != ctx->eram_size || !data || !ctx->callbacks.save_battery_ram) return false;
    if (ctx->persistence_rejected == 1) {
        fprintf(stderr, "[DOVA] Refusing to overwrite persistence after a rejected load\n");
        return false;
    }
    char name[64];
    // Saves go to the current save id only, so RAM that was loaded through the title fallback is
    // stored under the id from then on.
    gb_context_get_save_id(ctx, name);
    if (ctx->callbacks.save_battery_ram(ctx, name, data, size)) {
        printf("[DOVA] Saved battery RAM for '%s'\n", name);
        return true;
    }
    fprintf(stderr, "[DOVA] Failed to save battery RAM for '%s'\n", name);
    return false;
}

bool gb_context_save_ram(GBContext* ctx) {
    if (!ctx || !ctx->eram || ctx->eram_size == 0) return false;
    GBSessionRecords records;
    gb_context_session_records(ctx, &records);
    // A cartridge without battery RAM counts as success here. The clock is attempted whatever this
    // result is, so one failed save does not cost the other.
    const bool battery_ok =
        !records.battery || gb_context_save_battery_snapshot(ctx, records.battery, records.battery_size);
    bool clock_ok = true;
    // A clock controller whose ROM is too short for a decoded header has no record to save: a failure.
    if (gb_cartridge_type_has_clock(ctx->mbc_type)) {
        char name[64];
        gb_context_get_save_id(ctx, name);
        // The save callback comes last in the chain, so it runs only with an encoded record, a
        // filled slot and no earlier rejection.
        clock_ok = records.has_clock && ctx->callbacks.save_rtc_data && ctx->persistence_rejected != 1 &&
                   ctx->callbacks.save_rtc_data(ctx, name, records.clock, sizeof records.clock);
        if (clock_ok)
            printf("[DOVA] Saved RTC data for '%s' (serialization v%u)\n", name, GB_CLOCK_RECORD_VERSION);
        else
            fprintf(stderr, "[DOVA] Failed to save RTC data for '%s'\n", name);
    }
    return battery_ok && clock_ok;
}

// What is persisted, for the exit's save and for a session kept aside alike. RAM without a battery is not: saving
// it would overwrite the stored image of the game that shares the save name.
void gb_context_session_records(const GBContext* ctx, GBSessionRecords* out) {
    *out = GBSessionRecords{};
    if (!ctx || !ctx->eram || ctx->eram_size == 0) return;
    const int type = header_cartridge_type(ctx);
    if (type >= 0 && gb_cartridge_type_has_battery(static_cast<uint8_t>(type))) {
        // This is a pointer into the live RAM, not a copy: it shows later writes and is valid only
        // as long as ctx->eram is. The clock record below is stored by value.
        out->battery = ctx->eram;
        out->battery_size = ctx->eram_size;
    }
    if (type >= 0 && gb_cartridge_type_has_clock(ctx->mbc_type)) {
        out->has_clock = true;
        // Stamping the record with the current time is what lets the next load work out how many
        // seconds have passed.
        dova_encode_rtc_persistence(ctx, unix_time_now(ctx), out->clock);
    }
}
