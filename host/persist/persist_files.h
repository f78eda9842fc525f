// Persistence files of the front end: battery RAM (".sav"), clock records (".rtc") and the ten save-state
// slots (".state1" to ".state10"), stored in the "--save-dir" folder or else in the per-user data folder. Stored files are
// replaced through a staged write ("<target>.tmp-v1", flushed and synced, then renamed over the target), so a
// failed write never damages the previous file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gb_types.h"

enum GBPersistenceTestTarget : uint32_t {
    GB_PERSISTENCE_TARGET_BATTERY_RAM = 0,
    GB_PERSISTENCE_TARGET_RTC_DATA = 1,
};

// One-shot injected failure for tests (0 none, 1 staged write one byte short, 2 disk full before staging,
// 3 interrupted after staging, 4 half written); applies to the next transaction of the named target.
extern int g_persistence_test_fault;
extern GBPersistenceTestTarget g_persistence_test_target;
void gb_persistence_set_test_fault(int fault, GBPersistenceTestTarget target);

enum {
    GB_PERSIST_PATH_CAPACITY = 512,
    // The longest file name a save may have: a 64-character save name with ".state10".
    GB_PERSIST_LONGEST_FILE_NAME = 64 + 8,
    // The longest save folder (in bytes) that every persisted file's path fits in: the buffer's 511 characters
    // less a separator and the longest file name.
    GB_PERSIST_FOLDER_CAPACITY = GB_PERSIST_PATH_CAPACITY - 1 - 1 - GB_PERSIST_LONGEST_FILE_NAME,
};

// Null or empty clears the folder. Otherwise the folder must exist; it is kept absolute and normalised.
// False keeps the previous folder; when the folder exists but is too long for the save files' names, *reason
// (when given) says so.
bool gb_platform_set_persistence_dir(const char* dir, std::string* reason = nullptr);
// The folder set with gb_platform_set_persistence_dir (empty when none was set).
const char* gb_platform_get_persistence_dir(void);
// The per-user data folder SDL gives this program (where the preferences live), created when missing; empty
// when the environment names none (neither XDG_DATA_HOME nor HOME).
std::string gb_platform_user_data_dir(void);
// Where battery, clock and slot files go: the set folder, else the per-user data folder; never the program's
// own folder. Empty when neither exists (nothing can be kept then).
std::string gb_platform_save_folder(void);
// How long a file name in the folder may be for its path to fit (0: none fits).
size_t gb_platform_file_name_room(const std::string& folder);
// Whether the paths of every save file in the folder fit (it is at most GB_PERSIST_FOLDER_CAPACITY bytes long).
bool gb_platform_save_folder_fits(const std::string& folder);

// The file-name part for a save name: one component, the same on Linux and Windows (see persist_files.cpp).
std::string gb_persistent_file_name(const char* name);
// The save name the run set for its context (the game program's own, "zanthor"), or null: no other run, and no
// cartridge title, gets the game's files.
void gb_persistence_set_own_save_name(const char* name);

// Full path of a persisted file (extension null or empty means ".sav"). The save name is reduced to one safe
// file-name component. A path that does not fit the buffer is an error: false, and out holds "".
bool sdl_get_persistent_path(char out[512], const char* name, const char* extension);

// The four persistence slots of GBPlatformCallbacks. The battery RAM of a clock cartridge is saved together with
// its clock record as one session: both replaced or neither, as the pair below is. The clock's save that the
// runtime makes next only reports what became of it.
bool sdl_load_battery_ram(GBContext* ctx, const char* name, uint8_t* destination, size_t size);
bool sdl_load_rtc_data(GBContext* ctx, const char* name, uint8_t* destination, size_t size);
bool sdl_save_battery_ram(GBContext* ctx, const char* name, const uint8_t* data, size_t size);
bool sdl_save_rtc_data(GBContext* ctx, const char* name, const uint8_t* data, size_t size);

// Replaces the target through its stage ("<target>.tmp-v1"). A target its user write-protected (or on a read-only
// file system) is left as it is, and so is one that cannot be replaced, whose stage cannot be had (another run
// kept the folder's lock, something under the stage's name cannot be removed) or whose stage could not be written
// or synced (a full disk, an I/O error): this run's data is then kept under a name of its own
// ("<target>.unsaved-<time>", see dova_staged_set_aside) beside the file, else beside the name given (a link), else
// in the per-user data folder, and the message says where. A session's pair (sdl_save_battery_ram) goes the same
// way as one: both files replaced, or neither and both kept aside, with one time, together where one place takes
// both; a replacement that fails after the other's puts the other's previous file back.
bool write_persistence_transaction(const char* target_path, const void* data, size_t size,
                                   GBPersistenceTestTarget target);
// Keeps the data aside as a failed replacement does; the target is not touched. *kept receives where (a stage
// left, when nothing else could be written; empty when nothing holds it). True when it was kept under its own name.
bool gb_persistence_keep_aside(const char* target_path, const void* data, size_t size, GBPersistenceTestTarget target,
                               std::string* kept);
// At exit, when a stored battery or clock file was refused at start (so nothing overwrites it): keeps the session's
// battery RAM and clock record aside and says where, naming the file that was refused.
void gb_platform_keep_rejected_session(GBContext* ctx);
// The persistence failures and set-aside copies said since the last call, one line each; empty when none.
std::string gb_persistence_take_report(void);
// Whether a save of this process found no place at all for its data (not even a copy aside, or no path for it).
bool gb_persistence_lost_data(void);
// Whether every battery and clock file this process was to save is in its place: false once one was kept aside
// instead, or lost.
bool gb_persistence_all_in_place(void);

// Save-state slots. g_savestate_slot is 0-9 (shown as 1-10); g_savestate_status is the last status line.
extern int g_savestate_slot;
extern char g_savestate_status[512];

bool sdl_get_savestate_path(char out[512], const GBContext* ctx, int slot);
// Both set the status text and return the result. After a successful load the front end drops its queued
// audio and its kept frame (those belong to it).
bool save_savestate_slot(GBContext* ctx, int slot);
bool load_savestate_slot(GBContext* ctx, int slot);
void set_savestate_status(const char* operation, int slot, bool ok, const char* detail);
// "next_state_slot" / "previous_state_slot": change g_savestate_slot, set the status and return the new slot.
// The caller saves the preferences.
int select_next_savestate_slot(void);
int select_previous_savestate_slot(void);
