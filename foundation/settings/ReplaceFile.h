#pragma once
// Whole-file replacement that a crash cannot tear: the new text is written
// to a new file beside the old one, forced to disk, renamed over the old name
// and the folder forced to disk. Readers see the old file or the new one.
//
// Files that are locked with flock while in use are opened through
// OpenLockedFile, which takes the lock and then makes sure the name still
// names the locked file (a writer may have renamed a new one over it while
// the caller waited); the writer locks the new file before the rename.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

// Steps of ReplaceFileContents, for tests that stop the writer in between.
enum class ReplaceStep { TemporaryCreated, TemporaryWritten, TemporarySynced, Renamed, FolderSynced };
using ReplaceStepHook = void (*)(ReplaceStep step);
void SetReplaceStepHookForTests(ReplaceStepHook hook);

// Replaces the file at `localPath` (locale encoding) by `text`. The new file
// gets the mode (and, when the process may, the owner and group) of the file
// it replaces, else `newMode`; with `keepOldMode` false always `newMode`.
// With `lockedDescriptor` the new file is locked exclusively (flock) before
// the rename and its read-write descriptor is handed back open. Returns 0 or
// an errno value; on failure the old file is unchanged and no temporary file
// is left.
int ReplaceFileContents(const std::string& localPath, const std::string& text, mode_t newMode,
                        int* lockedDescriptor = nullptr, bool keepOldMode = true);

// Opens `localPath` read-write without following a symbolic link (creating
// it with `newMode` when missing), locks it exclusively with flock (blocking)
// and returns the descriptor once the name still refers to the locked file.
// -1 with errno on failure; a path that is not a regular file gives EINVAL.
// With `created`, it tells whether this call made the file. With
// `readOnly` an existing file is opened for reading only (never created).
int OpenLockedFile(const std::string& localPath, mode_t newMode, bool* created = nullptr, bool readOnly = false);

// Gives the lock back explicitly (a forked child may share the open file)
// and closes the stream; null is ignored.
void CloseLockedStream(std::FILE* file);

// True for the errno values that mean "no space left" (ENOSPC, EDQUOT).
bool IsDiskFullError(int error);
// True for the errno values that mean "not allowed" (EACCES, EPERM, EROFS).
bool IsPermissionError(int error);
// The status of a failed file operation: kelvornErrDiskFull or
// kelvornErrPermissionDenied for those errno values, else `otherwise`.
int32_t FileFailureStatus(int error, int32_t otherwise);
