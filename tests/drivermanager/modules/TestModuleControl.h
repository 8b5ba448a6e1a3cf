#pragma once
// Control blocks of the tiny modules the driver-manager tests load in place
// of the real hardware managers and plug-ins. A test finds a loaded module's
// block through its exported "kelTestModuleControl".
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace dmtest {

inline constexpr const char kControlSymbol[] = "kelTestModuleControl";

// An error word of the product kind, made without the status library.
inline cEnsStatus MakeErrorStatus(int32_t code) {
    return cEnsStatus(code, cEnsStatus::kErrorFlag | (cEnsStatus::kKindUser << cEnsStatus::kKindShift));
}

struct tHwmControl {
    // Set by the test.
    uint32_t portProtocol = 0;        // the one port the manager knows ...
    uint32_t portNumber = 0;          // ... (0: none)
    bool portOnlyAfterRescan = false; // found only with the rescan flag
    int32_t devicePortFailure = 0;    // answer every type-8 acquire with this error
    uint32_t devicePortType = 8;      // type word of the device ports handed out
    bool refuseSystemInfo = false;    // answer type 10 with an error
    uint32_t deviceCount = 0;
    uint32_t portCount = 0;

    // Observed.
    uint32_t devicePortAcquires = 0;
    uint32_t devicePortReleases = 0;
    uint32_t systemInfoAcquires = 0;
    uint32_t systemInfoReleases = 0;
    uint8_t rescanLog[16] = {};       // rescan flag of each type-8 acquire
    uint32_t lastDescriptorSize = 0;
    uint32_t lastProtocol = 0;
    uint32_t lastPortNumber = 0;
    uint32_t lastConfigurationFlag = 0;
    char lastFolder[256] = {};
    char lastHwConfigModule[64] = {};
    uint32_t portLocks = 0;
    uint32_t portUnlocks = 0;
    uint32_t lastLockArgument = 0;
    // Last system-information call: slot number, device and port index.
    uint32_t lastSlot = 0;
    uint32_t lastDeviceIndex = 0;
    uint32_t lastPortIndex = 0;
    uint32_t systemInfoCalls = 0;
};

struct tPlugInControl {
    // Set by the test.
    uint32_t answerVersion = 1;

    // Observed.
    uint32_t acquires = 0;
    uint32_t releases = 0;
    uint32_t lastVersion = 0;
    uint32_t lastDescriptorSize = 0;
    void* services = nullptr;  // the word the descriptor points at
};

}  // namespace dmtest
