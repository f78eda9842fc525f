// Battery RAM and cartridge clock persistence: what is stored, under which name and when. The storage itself
// belongs to the platform and is reached through the four persistence slots of GBPlatformCallbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb_types.h"

// 40-byte clock record, little-endian; its layout is a file format.
struct GBClockRecord {
    uint32_t magic;            // 0x47525443, the bytes "CTRG"
    uint32_t version;          // 2 when written; 1 and 2 accepted (same layout)
    uint64_t saved_unix_time;  // seconds, 0 = unknown
    uint64_t last_time;        // rtc.last_time; only the low 22 bits are used when read
    uint8_t s, m, h, dl, dh;
    uint8_t latched_s, latched_m, latched_h, latched_dl, latched_dh;
    uint8_t latch_state;
    uint8_t zero[5];
};
static_assert(sizeof(GBClockRecord) == 40, "GBClockRecord is a 40-byte file record");
static_assert(offsetof(GBClockRecord, saved_unix_time) == 8);
static_assert(offsetof(GBClockRecord, last_time) == 16);
static_assert(offsetof(GBClockRecord, s) == 24);
static_assert(offsetof(GBClockRecord, latch_state) == 34);

enum : uint32_t {
    GB_CLOCK_RECORD_MAGIC = 0x47525443u,
    GB_CLOCK_RECORD_VERSION = 2u,
    GB_CLOCK_RECORD_SIZE = 40u,
};

// Cartridge types (header byte 0147) whose external RAM is battery backed, and those with an MBC3 clock.
bool gb_cartridge_type_has_battery(uint8_t cartridge_type);
bool gb_cartridge_type_has_clock(uint8_t cartridge_type);

void gb_context_set_save_id(GBContext* ctx, const char* name);
void gb_context_get_save_id(const GBContext* ctx, char out[64]);
void gb_context_get_rom_title(const GBContext* ctx, char out[17]);
bool gb_save_id_differs_from_legacy_title(const GBContext* ctx, const char* name);

// Loads run from gb_context_load_rom and gb_set_platform_callbacks; each checks its own conditions.
void gb_context_try_load_battery_ram(GBContext* ctx);
void gb_context_try_load_rtc(GBContext* ctx);

// Checks magic and version and unpacks the 40 stored bytes; on false nothing is written.
bool dova_decode_rtc_persistence(const uint8_t record[40], GBClockRecord* out, uint32_t* version);
// Builds the record for the current clock state with the given save time.
void dova_encode_rtc_persistence(const GBContext* ctx, uint64_t unix_time, uint8_t record[40]);

void gb_rtc_advance_seconds(GBContext* ctx, uint64_t seconds);

bool gb_context_save_battery_snapshot(GBContext* ctx, const uint8_t* data, size_t size);
// Saves battery RAM and, for clock cartridges, the clock record; true when all it attempted succeeded.
bool gb_context_save_ram(GBContext* ctx);

// What gb_context_save_ram would store now, for a front end that keeps a session aside where the stored files
// were refused at start and so are never overwritten.
struct GBSessionRecords {
    const uint8_t* battery = nullptr;  // null: the cartridge keeps no battery RAM
    size_t battery_size = 0;
    bool has_clock = false;
    uint8_t clock[GB_CLOCK_RECORD_SIZE] = {};
};
void gb_context_session_records(const GBContext* ctx, GBSessionRecords* out);
