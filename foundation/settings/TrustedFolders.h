#pragma once
// Making folders below a folder other users may share (such as /tmp) without
// following or changing anything another user planted there.
#include <string>
#include <string_view>
#include <sys/types.h>

struct tTrustedFolderResult {
    int error = 0;           // errno of the step that failed
    bool untrusted = false;  // a level is a link, belongs to another user or is replaceable by others
    bool Ok() const { return error == 0 && !untrusted; }
};

// Every level of `path` ("/tmp/a/..", each prefix up to a slash) is root's
// or the caller's, a folder among them trusted, a link among them leading to
// such a level, so that the path leads to the same place later. A level that
// cannot be looked at (missing, not reachable) ends the check.
bool IsTrustedRoute(const std::string& path);

// Walks the levels of `relative` ("a/b") below the existing folder `base`,
// each opened from its parent without following a link and made (mode 0700)
// when missing. `base` (reached as the caller named it) and every level must
// be trusted folders (IsTrustedFolder), and the route to `base` trusted
// (IsTrustedRoute). Only a level made by this call gets a mode set:
// `lastMode` for the last one. A folder found keeps its mode.
tTrustedFolderResult MakeTrustedFolders(const std::string& base, std::string_view relative, mode_t lastMode);
