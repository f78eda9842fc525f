// Ten save-state slots per game, stored beside the battery and clock files.
#include <cstdio>
#include <cstring>

#include "persist/persist_files.h"
#include "state/savestate.h"

// Maps a game and a slot number to a state file, runs a save or load on it, and leaves a one-line
// result in g_savestate_status. Slots count from 0 to 9 in code but appear as 1 to 10 in file
// extensions and messages. Saving and loading take the slot as an argument; selecting only moves
// g_savestate_slot and rewrites the status, touching no file.
int g_savestate_slot = 0;
char g_savestate_status[512] = "";

namespace {

constexpr int kSlotCount = 10;

int clamp_slot(int slot) { return slot < 0 ? 0 : (slot >= kSlotCount ? kSlotCount - 1 : slot); }

// Prefers save_id, then the title bytes in the ROM, then "game". Zeroing all 64 bytes first and
// copying at most 63 keeps the name terminated.
void slot_save_name(const GBContext* ctx, char name[64]) {
    memset(name, 0, 64);
    if (ctx && ctx->save_id[0]) {
        memcpy(name, ctx->save_id, strnlen(ctx->save_id, 63));
        return;
    }
    // 324 is 0x134 + 16, so all sixteen bytes read below lie inside the ROM.
    if (ctx && ctx->rom && ctx->rom_size >= 324) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t byte = ctx->rom[0x134 + i];
            if (byte < 0x20 || byte > 0x7E) break;
            name[i] = static_cast<char>(byte);
        }
    }
    if (!name[0]) memcpy(name, "game", 4);
}

}  // namespace

bool sdl_get_savestate_path(char out[512], const GBContext* ctx, int slot) {
    char name[64];
    slot_save_name(ctx, name);
    char extension[16];
    // Slot 0 gives ".state1"; an out-of-range 12 is clamped to 9 and gives ".state10".
    snprintf(extension, sizeof extension, ".state%d", clamp_slot(slot) + 1);
    return sdl_get_persistent_path(out, name, extension);
}

void set_savestate_status(const char* operation, int slot, bool ok, const char* detail) {
    const bool has_detail = detail && detail[0];
    // A detail too long for the line (a long path) is cut; the line itself stays whole up to there.
    const int length = snprintf(g_savestate_status, sizeof g_savestate_status, "%s slot %d %s%s%s",
                                operation && operation[0] ? operation : "Savestate", slot + 1,
                                ok ? "succeeded" : "failed", has_detail ? ": " : "", has_detail ? detail : "");
    if (length < 0) g_savestate_status[0] = '\0';
}

namespace {

// Every outcome, including a failure before `action` runs, sets the status.
bool run_slot(GBContext* ctx, int slot, const char* operation, bool (*action)(GBContext*, const char*)) {
    if (!ctx) {
        set_savestate_status(operation, slot, false, "No active game context");
        return false;
    }
    char path[GB_PERSIST_PATH_CAPACITY];
    if (!sdl_get_savestate_path(path, ctx, slot)) {
        set_savestate_status(operation, slot, false, "path too long");
        return false;
    }
    const bool ok = action(ctx, path);
    set_savestate_status(operation, slot, ok, path);
    return ok;
}

}  // namespace

bool save_savestate_slot(GBContext* ctx, int slot) {
    return run_slot(ctx, slot, "Save", gb_context_save_state_file);
}

bool load_savestate_slot(GBContext* ctx, int slot) {
    return run_slot(ctx, slot, "Load", gb_context_load_state_file);
}

namespace {

int select_slot(int step) {
    // Clamping first keeps the sum non-negative, so the remainder stays within 0 to 9.
    g_savestate_slot = (clamp_slot(g_savestate_slot) + step) % kSlotCount;
    snprintf(g_savestate_status, sizeof g_savestate_status, "Selected slot %d", g_savestate_slot + 1);
    return g_savestate_slot;
}

}  // namespace

int select_next_savestate_slot(void) { return select_slot(1); }
// Stepping back is adding 9 modulo 10: slot 3 gives 12 % 10 = 2, and slot 0 wraps to 9.
int select_previous_savestate_slot(void) { return select_slot(kSlotCount - 1); }
