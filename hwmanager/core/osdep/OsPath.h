#pragma once
// Path operations of kel::vbx::osdep. Paths are wide texts; the system sees
// their narrow form (WideToNarrow).
#include <sys/types.h>

#include "foundation/vbx/core/vbxString.h"

namespace kel::vbx::osdep {

// Throws InvalidArgument for an empty path; otherwise the path ending in "/".
WideString requireNonEmptyPath(const WideString& path);
// `second` when it is absolute or `first` is empty; else first "/" second
// (no doubled "/").
WideString joinPath(const WideString& first, const WideString& second);
bool isDirectory(const WideString& path);
bool isAbsolutePath(const WideString& path);
bool isAbsoluteDirectory(const WideString& path);
// Creates every folder before the last "/" of an absolute path (/a/b/c
// creates /a and /a/b). With `applyMode` each new folder gets exactly `mode`
// and appears only with it (made under a temporary name, never through a
// link); otherwise 0700. A folder made meanwhile by another process counts.
// Throws InvalidArgument (relative path), ObjectAlreadyExists or AccessDenied.
void createDirectories(const WideString& path, bool applyMode, mode_t mode);
void createDirectoriesWithMode(const WideString& path, mode_t mode);

// Wide text to the current locale's bytes; an unconvertible character
// becomes '?'. A null text counts as empty.
NarrowString WideToNarrow(const wchar_t* text);
inline NarrowString WideToNarrow(const WideString& text) { return WideToNarrow(text.c_str()); }

}  // namespace kel::vbx::osdep
