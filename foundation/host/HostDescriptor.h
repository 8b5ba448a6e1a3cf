#pragma once
// Descriptors a library opens in its host program.

// Keeps `fd` clear of the standard descriptors: a descriptor 0, 1 or 2 (a
// host that closed them) is moved to the lowest free one from 3 on,
// close-on-exec, and the old one closed. Returns the descriptor to use; -1
// (errno set) when it could not be moved, and `fd` is closed then. A
// negative `fd` comes back as it is, errno untouched.
int KeepAboveStandardDescriptors(int fd) noexcept;
