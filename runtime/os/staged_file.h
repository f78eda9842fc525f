// Replacing a file in one step, and the staged write on top of it: the bytes go to a stage beside the target,
// are flushed and synced, and the stage then replaces the target, made durable. Until the rename the target
// keeps its previous contents; a crash at any point leaves either the old or the new file under the target name,
// never a partial one. Battery RAM, the clock, save states, the preferences and the translator's outputs are all
// written this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "os/result.h"

// Replaces `target` by `source` in one step, so that the target name always names either the old or the whole
// new file, and makes the replacement durable.
DovaOsResult dova_os_replace_file(const char* source, const char* target);

struct DovaStagedFile {
    std::string target_path;  // what is replaced: the path given or, behind a link, the link's target
    std::string stage_path;
    FILE* file = nullptr;
    size_t bytes_written = 0;
    bool created = false;  // the stage exists and is ours to remove
    bool refused = false;  // the target is not a regular file (a folder, FIFO, socket or device): left alone
    bool target_exists = false;
    bool target_write_protected = false;  // its user may not write it: the caller does not replace it
    intptr_t folder_lock = -1;  // held from the open of a stage under a fixed name to its commit, set-aside or discard
    std::string previous_path;  // the target's file as it was before the commit, kept to undo it; empty: none
    // The step that failed ("stage", "write", "sync", "close", "rename", "keep", "undo") and why.
    const char* failed_step = nullptr;
    DovaOsResult result;

    DovaStagedFile() = default;
    DovaStagedFile(const DovaStagedFile&) = delete;
    DovaStagedFile& operator=(const DovaStagedFile&) = delete;
    // Closes the stream and releases the lock; a stage still there stays (a caller may leave it for recovery).
    ~DovaStagedFile();
};

// The folder locks that several staged writes hold together, so that their files are replaced in one turn (the
// battery RAM and clock of one session: another run's pair never comes between them). Each folder's lock is taken
// by the first stage opened there and held until the group ends; a lock that could not be had is not waited for
// again by the next stage there.
struct DovaStageGroup {
    struct Folder {
        std::string name;
        intptr_t lock = -1;
        DovaOsResult result;  // why the lock could not be had; ok when held or when the folder cannot be locked
    };
    std::vector<Folder> folders;

    DovaStageGroup() = default;
    DovaStageGroup(const DovaStageGroup&) = delete;
    DovaStageGroup& operator=(const DovaStageGroup&) = delete;
    ~DovaStageGroup();  // releases every lock: after the last commit, set-aside or discard of its stages
};

// Creates a fresh stage "<target><suffix>". Every run that saves the target uses that name, so the folder's lock
// is taken first and held until the commit, set-aside or discard: no run removes or renames another live run's
// stage, and one found under the lock was left by a run that died. It is removed, and the new one created
// exclusively without following links, so a link planted under that name redirects nothing. A link at the
// target is followed: the stage goes beside the file it leads to, which is what the commit replaces. A target
// that is not a regular file is refused (`refused`), so a device or FIFO under the name is never replaced. The
// stage takes the target's permission bits (and owner, where allowed).
// With a group, the folder's lock is the group's.
bool dova_staged_open(DovaStagedFile* staged, const char* target_path, const char* suffix,
                      DovaStageGroup* group = nullptr);
// The same for data that is only to be kept beside the target (dova_staged_set_aside), never to replace it: a
// target that is not a regular file is no obstacle then, and the stage gets read and write for its owner.
bool dova_staged_open_beside(DovaStagedFile* staged, const char* target_path, const char* suffix,
                             DovaStageGroup* group = nullptr);
// The same with a stage under a unique name "<target>.XXXXXX", readable by its owner only, for a file that two
// running programs may write at once.
bool dova_staged_open_unique(DovaStagedFile* staged, const char* target_path);
// A stage under a unique name "<keep_beside>.XXXXXX" for data that is only to be kept aside (dova_staged_set_aside
// names the copy after `keep_beside`), where the fixed stage cannot be had: no lock is needed for a name no other
// run uses. No link is followed; the copy takes the permission bits (and owner, where allowed) of `mode_of` when
// that exists, with read and write for its owner.
bool dova_staged_open_aside(DovaStagedFile* staged, const char* keep_beside, const char* mode_of);
// Writes all bytes (false on a short write or stream error); bytes_written counts what the stream accepted.
bool dova_staged_write(DovaStagedFile* staged, const void* data, size_t size);
// Flushes the stream, syncs the file to disk and closes it; every failure counts.
bool dova_staged_sync_close(DovaStagedFile* staged);
// Replaces the target by the closed stage.
bool dova_staged_commit(DovaStagedFile* staged);
// Before a commit that may have to be undone (one file of a group whose next commit can still fail): keeps the
// target's present file under "<stage>-old", a second name for it or, where the file system has none, a synced
// copy, in the folder's lock. True when it is kept or there is no file to keep.
bool dova_staged_keep_previous(DovaStagedFile* staged);
// Undoes the commit: the kept previous file replaces the target again, or the new one is removed where there was
// none. False (result says why) leaves the new file in place and the previous one under previous_path.
bool dova_staged_undo_commit(DovaStagedFile* staged);
// Removes the kept previous file once it is no longer needed.
void dova_staged_drop_previous(DovaStagedFile* staged);
// Keeps the closed stage beside the target instead of replacing it, under a name no other file has:
// "<target>.unsaved-<stamp>", or with "-2", "-3" ... added when that is taken; the stamp is the Unix time, or
// `stamp` when given (the files of one session share it). *kept_path receives it. False: the stage stays where it
// is (result says why).
bool dova_staged_set_aside(DovaStagedFile* staged, std::string* kept_path, long long stamp = -1);
// Closes the stream if open and removes the stage (errors ignored: the failure cleaned up after is what the
// caller reports).
void dova_staged_discard(DovaStagedFile* staged);
// The whole write: stage (dova_staged_open, or dova_staged_open_unique when `suffix` is null), bytes, sync,
// commit; the stage removed on any failure.
bool dova_staged_write_file(DovaStagedFile* staged, const char* target_path, const char* suffix, const void* data,
                            size_t size);
