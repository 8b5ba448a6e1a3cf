#pragma once
// Opening files named by UTF-8 paths.
#include <sys/types.h>

// open(2) on the path converted to the locale's encoding, always with
// O_CLOEXEC added. -1 with errno on failure; a path that cannot be converted
// gives ENOENT (ENOMEM when memory ran out). Never throws.
int OpenUtf8Path(const char* utf8Path, int flags, mode_t mode);

// Call only inside a catch handler: sets errno from the exception in flight.
// A status exception with the out-of-memory code and std::bad_alloc give
// ENOMEM; any other exception gives ENOENT.
void TranslateExceptionToErrno() noexcept;
