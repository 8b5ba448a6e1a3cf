#pragma once
// Whether a path leads to the same place whatever other users do.
#include <string>

#include "foundation/settings/TrustedPath.h"

// `path` as given when absolute, else joined to the working folder; empty
// (errno set) when the working folder cannot be named.
std::string AbsolutePath(const std::string& path);

// Walks `path` as the kernel resolves it, a relative one from "/" through
// the working folder: every folder passed is trusted (IsTrustedFolder with
// `trust`), every entry passed is root's or the caller's, and a link is
// followed through every level of its target ("..", further links) under
// the same rules, so that nobody else can make the path lead elsewhere. A
// level that cannot be looked at (missing, not reachable, too many links)
// ends the check: its use tells why. A relative path whose working folder
// cannot be named is not trusted.
bool IsTrustedRoute(const std::string& path, FolderTrust trust = FolderTrust::Own);
