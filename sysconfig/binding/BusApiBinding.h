#pragma once
// Run-time binding of the public bus API (libkelvorn.so.1) and the IP-stack
// client library (libkelvrnipstack.so.1): both are opened by name and their
// functions called only through the pointers bound here.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvorn.h"

namespace kelvornsae {

inline constexpr const char kBusApiLibrary[] = "libkelvorn.so.1";
inline constexpr const char kIpStackLibrary[] = "libkelvrnipstack.so.1";

// The bus API's functions, in binding order.
struct tBusApi {
    decltype(&::qvSystemOpen) qvSystemOpen = nullptr;
    decltype(&::qvSystemClose) qvSystemClose = nullptr;
    decltype(&::qvSetProperty) qvSetProperty = nullptr;
    decltype(&::qvGetProperty) qvGetProperty = nullptr;
    decltype(&::qvGetPropertySize) qvGetPropertySize = nullptr;
    decltype(&::qvBlink) qvBlink = nullptr;
    decltype(&::qvStartSelfTest) qvStartSelfTest = nullptr;
    decltype(&::qvProgressSelfTest) qvProgressSelfTest = nullptr;
    decltype(&::qvStopSelfTest) qvStopSelfTest = nullptr;
    decltype(&::qvResetDevice) qvResetDevice = nullptr;
    decltype(&::qvLoadFPGA) qvLoadFPGA = nullptr;
    decltype(&::qvLoadFPGAfromImage) qvLoadFPGAfromImage = nullptr;
    decltype(&::qvStatusToString) qvStatusToString = nullptr;
    decltype(&::qvCreateConfigurationSession) qvCreateConfigurationSession = nullptr;
    decltype(&::qvDestroyConfigurationSession) qvDestroyConfigurationSession = nullptr;
    decltype(&::qvReassignMapping) qvReassignMapping = nullptr;
    decltype(&::qvDeviceGetAlias) qvDeviceGetAlias = nullptr;
    decltype(&::qvDeviceSetAlias) qvDeviceSetAlias = nullptr;
};

// The IP-stack client library's two functions.
typedef int32_t (*tIpStackGetAllStacksInfoStr)(uint32_t format, char** text);
typedef void (*tIpStackFreeAllStacksInfoStr)(char* text);
struct tIpStackApi {
    tIpStackGetAllStacksInfoStr getAllStacksInfoStr = nullptr;
    tIpStackFreeAllStacksInfoStr freeAllStacksInfoStr = nullptr;
};

// Binds the bus API once per process (a failed attempt is repeated by the
// next call), then the IP-stack library. Does nothing but return false when
// status already holds an error; a missing library or symbol records an
// internal error in status and leaves nothing bound.
bool LoadBusApi(cEnsStatus& status);
// Binds the IP-stack library when status holds no error; a missing library
// or symbol leaves both pointers null and status untouched.
void LoadIpStackApi(cEnsStatus& status);

// The bound functions; read them only after LoadBusApi returned true.
const tBusApi& BusApi();
// Both pointers, or both null.
tIpStackApi IpStackApi();

// The call-logging mode word: the tool library's own when it reports a
// version above 2.4, else a word of this module that stays 0.
const char* CallLogModeWord();
bool IsCallLoggingOn();

}  // namespace kelvornsae
