#pragma once
// Whether a file found in a folder other users may share can be believed:
// it and its folder must belong to this process's user or root, the file
// must be a regular file reached without a symbolic link and writable by its
// owner only, and nobody else may replace entries in the folder (not
// writable by group or others, or sticky like /tmp).
#include <string>
#include <sys/stat.h>

enum class PathTrust { Trusted, Missing, Untrusted };

// The folder part of a path ("." for a bare name, "/" for "/name").
std::string FolderOfPath(const std::string& path);

// Which folders are trusted: Own ones (root's or the caller's, not writable
// by others unless sticky), or also Administered ones: root's folders that
// its group may write, as an administrator shares the host's own folders
// with a group of helpers (/var/local on Debian).
enum class FolderTrust { Own, Administered };

bool IsTrustedOwner(const struct stat& info);
bool IsTrustedFolder(const struct stat& info, FolderTrust trust = FolderTrust::Own);
bool IsTrustedFile(const struct stat& info);

// The folder of `localPath` and, when it exists, the file itself. Missing:
// the folder is trusted and the file does not exist.
PathTrust CheckTrustedFile(const std::string& localPath);
// The folder alone (Missing when it does not exist), reached by a trusted
// route (IsTrustedRoute).
PathTrust CheckTrustedFolder(const std::string& localFolder);
