#pragma once
// The temporary file a save writes before it replaces its target: named
// "<target>.tmpXXXXXX", locked (flock) by its writer for as long as the
// writer has it open, so that the next save of the same target can tell the
// leftover of a killed writer from a file still being written, and put in
// place by a rename that is forced to disk with its folder.
#include <string>

// Removes the leftovers of the target's earlier saves, then creates (0600,
// exclusively, close-on-exec) and locks a new temporary file; `temporary`
// receives its name. Returns the read-write descriptor, or -1 with errno.
int CreateTemporaryBeside(const std::string& localPath, std::string& temporary);

// Forces `fd` to disk, renames `temporary` over `localPath` and forces the
// folder to disk. Returns 0 or an errno value; on failure the temporary file
// is removed and the target left as it was. `fd` stays open (and locked).
int CommitTemporary(int fd, const std::string& temporary, const std::string& localPath);

// Removes "<target>.tmpXXXXXX" files of this user that no writer holds.
void RemoveAbandonedTemporaries(const std::string& localPath);

// fsync, repeated on EINTR: 0 or an errno value.
int SyncFile(int fd);

// Forces the folder holding `path` to disk (after a rename into it). Some file
// systems refuse fsync on folders: that is not reported.
void SyncFolderOf(const std::string& path);
