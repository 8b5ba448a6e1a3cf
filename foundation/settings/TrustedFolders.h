#pragma once
// Making folders below a folder other users may share (such as /tmp) without
// following or changing anything another user planted there.
#include <string>
#include <string_view>
#include <sys/types.h>

#include "foundation/settings/TrustedRoute.h"

struct tTrustedFolderResult {
    int error = 0;           // errno of the step that failed
    bool untrusted = false;  // a level is a link, belongs to another user or is replaceable by others
    bool Ok() const { return error == 0 && !untrusted; }
};

// Walks the levels of `relative` ("a/b") below the existing folder `base`,
// each opened from its parent without following a link and made (mode 0700)
// when missing. `base` (reached as the caller named it) and every level must
// be trusted folders (IsTrustedFolder), and the route to `base` trusted
// (IsTrustedRoute); `baseTrust` says which folders count for `base` and its
// route, the levels below are Own ones. Only a level made by this call gets
// a mode set: `lastMode` for the last one. A folder found keeps its mode.
tTrustedFolderResult MakeTrustedFolders(const std::string& base, std::string_view relative, mode_t lastMode,
                                        FolderTrust baseTrust = FolderTrust::Own);

// Makes the missing levels of `path` (mode `mode` each) as MakeTrustedFolders
// does, below the longest leading part of it that exists.
tTrustedFolderResult MakeTrustedPath(const std::string& path, mode_t mode, FolderTrust baseTrust = FolderTrust::Own);
