/*
 * Carries a session creation request as plain data: an outer record with the protocol and
 * interface number points to an inner one with the mode and the names or references. Neither
 * record owns what it points to, so the strings, the refs array and the inner record must stay
 * valid while the request is read.
 */
#pragma once
// The creation request the API passes to the plug-in's CreateSession.
#include <cstdint>

namespace kelvrnpi {

// Session modes.
enum tSessionMode : uint32_t {
    kModeSignalInSinglePoint = 0,
    kModeSignalInWaveform = 1,
    kModeSignalInXY = 2,
    kModeSignalOutSinglePoint = 3,
    kModeSignalOutWaveform = 4,
    kModeSignalOutXY = 5,
    kModeFrameInStream = 6,
    kModeFrameInQueued = 7,
    kModeFrameInSinglePoint = 8,
    kModeFrameOutStream = 9,
    kModeFrameOutQueued = 10,
    kModeFrameOutSinglePoint = 11,
    kModeConversion = 12,
};
// One past the last mode, 12. The mode field is a plain uint32_t, so a value is a valid
// tSessionMode only when below this.
inline constexpr uint32_t kModeCount = 13;

enum tRequestKind : uint32_t { kRequestInterface = 0, kRequestError = 1, kRequestNoInterface = 2 };
enum tParamKind : uint32_t { kParamsByNames = 0, kParamsByRefs = 1, kParamsError = 2 };

struct tSessionCreateParams {
    uint32_t kind = kParamsByNames;
    uint32_t monitor = 0;
    uint32_t mode = 0;
    const char* databaseName = nullptr;
    const char* clusterName = nullptr;
    const char* list = nullptr;
    uint32_t refCount = 0;
    const uint32_t* refs = nullptr;
    int32_t errorCode = 0;
};

struct tSessionCreateRequest {
    uint32_t kind = kRequestInterface;
    uint32_t protocol = 0;          // 1 CAN, 2 FlexRay, 3 LIN
    uint32_t interfaceNumber = 0;   // 0 = none
    uint32_t paramsSize = 0;
    const tSessionCreateParams* params = nullptr;
};

}  // namespace kelvrnpi
