#pragma once
// Descriptors a library opens in its host program.
#include <dirent.h>
#include <pthread.h>

#include <cstdio>
#include <ctime>

namespace standard_placeholder {
struct tPage;
}

// Keeps `fd` clear of the standard descriptors: a descriptor 0, 1 or 2 (a
// host that closed them) is moved to the lowest free one from 3 on,
// close-on-exec, and the old one closed (unless a file of the host's took
// its place meanwhile). Returns the descriptor to use; -1
// (errno set) when it could not be moved, and `fd` is closed then. A
// negative `fd` comes back as it is, errno untouched.
int KeepAboveStandardDescriptors(int fd) noexcept;

// For code that opens descriptors out of the library's hands (the loader,
// the C library's streams and directories, third-party code): while one
// lives in any thread and any library of the process, each of 0, 1 and 2
// that the host closed holds a placeholder, so those descriptors land above
// 2. The placeholder can neither be read nor written (a host's write to it
// fails, as on a closed descriptor, a read finds the end). The last to go
// closes the placeholders, and the host's 0-2 are closed again. Signals
// wait while a guard is made or ends.
class tStandardDescriptorsHeld {
public:
    tStandardDescriptorsHeld() noexcept;
    ~tStandardDescriptorsHeld();
    tStandardDescriptorsHeld(const tStandardDescriptorsHeld&) = delete;
    tStandardDescriptorsHeld& operator=(const tStandardDescriptorsHeld&) = delete;

private:
    friend struct tGuardChain;
    // Live guards of all threads, linked; a forked child keeps its thread's.
    pthread_t m_owner;
    tStandardDescriptorsHeld* m_previous = nullptr;
    tStandardDescriptorsHeld* m_next = nullptr;
    // Mappings of the placeholders held, by standard descriptor.
    standard_placeholder::tPage* m_held[3] = {};
};

// fopen and opendir with their descriptor above 2 (tStandardDescriptorsHeld).
std::FILE* OpenStreamAboveStandard(const char* path, const char* mode) noexcept;
DIR* OpenFolderAboveStandard(const char* path) noexcept;
// localtime_r, whose first call reads the time-zone file.
std::tm* LocalTimeAboveStandard(const std::time_t* time, std::tm* local) noexcept;
