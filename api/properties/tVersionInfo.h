#pragma once
// The product version from the version file "kelvrncfg.ini" in the product
// folder: the system's version properties and the error log's product line.
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"

namespace nVORNAPI120 {

class tVersionInfo {
public:
    static constexpr size_t kTextSize = 64;  // version text with its NUL

    // The process's one instance.
    static tVersionInfo& Instance();

    // Writes the 32-bit value of a version property (qvPropSys_VerBuild,
    // _VerMajor, _VerMinor, _VerPhase, _VerUpdate) into `place`, loading
    // the version file first when no version is known yet. `size` is the
    // caller's buffer size (0xBFF6308E when below 4).
    void Get(uint32_t propertyId, uint32_t size, void* place, ::cEnsStatus& status);

    // Loads the version file when no version is known yet. False when no
    // version could be read.
    bool Load(::cEnsStatus& status);

    // Parses the version file's content; false when no line carries a
    // complete version.
    bool Parse(const std::string& content);

    // "major.minor.update<phase letter>build", or "" when not known.
    std::string FormatVersion();

    int32_t major = 0;
    int32_t minor = 0;
    int32_t update = 0;
    int32_t phase = 0;
    int32_t build = 0;
    char text[kTextSize] = {};

private:
    // Around a fork the process's instance is locked: a load under way ends
    // first, so the child never inherits the lock held.
    static void LockForFork();
    static void UnlockAfterFork();
    // The instance made and the handlers registered when the library loads.
    static const bool s_forkHandled;

    std::mutex m_mutex;
};

// True for the five version property ids.
bool IsVersionProperty(uint32_t propertyId);

}  // namespace nVORNAPI120
