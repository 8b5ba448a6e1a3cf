// Test double of the public bus API with the 18 functions the expert binds
// (built also without qvDeviceSetAlias). Every call appends a line to the
// file named by KELVORN_DOUBLE_RECORD. Device aliases: serial 7 with 2 ports
// has the alias "bench7"; serial 0xBAD fails with 0xBFF6308E.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DoubleRecord.h"

#include "kelvorn.h"

namespace {

void Record(const std::string& line) { RecordCall("KELVORN_DOUBLE_RECORD", line); }

int g_session = 0;
constexpr char kAlias[] = "bench7";

}  // namespace

extern "C" {

tApiStatus qvSystemOpen(uint32_t* SystemRef) {
    Record("qvSystemOpen");
    if (SystemRef) *SystemRef = 0x1000001;
    return 0;
}
tApiStatus qvSystemClose(uint32_t) { Record("qvSystemClose"); return 0; }
tApiStatus qvSetProperty(tSessionRef, uint32_t, uint32_t, const void*) { Record("qvSetProperty"); return 0; }
tApiStatus qvGetProperty(tSessionRef, uint32_t, uint32_t, void*) { Record("qvGetProperty"); return 0; }
tApiStatus qvGetPropertySize(tSessionRef, uint32_t, uint32_t* size) {
    Record("qvGetPropertySize");
    if (size) *size = 0;
    return 0;
}
tApiStatus qvBlink(uint32_t, uint32_t) { Record("qvBlink"); return 0; }
tApiStatus qvStartSelfTest(uint32_t) { Record("qvStartSelfTest"); return 0; }
tApiStatus qvProgressSelfTest(uint32_t, uint32_t* progress) {
    Record("qvProgressSelfTest");
    if (progress) *progress = 100;
    return 0;
}
tApiStatus qvStopSelfTest(uint32_t, bool* passed) {
    Record("qvStopSelfTest");
    if (passed) *passed = true;
    return 0;
}
tApiStatus qvResetDevice(uint32_t) { Record("qvResetDevice"); return 0; }
tApiStatus qvLoadFPGA(uint32_t, const char*) { Record("qvLoadFPGA"); return 0; }
tApiStatus qvLoadFPGAfromImage(uint32_t, const void*, uint32_t) { Record("qvLoadFPGAfromImage"); return 0; }
void qvStatusToString(int32_t, uint32_t size, char* text) {
    Record("qvStatusToString");
    if (text && size) std::snprintf(text, size, "double");
}
tApiStatus qvCreateConfigurationSession(void** Session) {
    Record("qvCreateConfigurationSession");
    if (std::getenv("KELVORN_DOUBLE_SESSION_FAILS")) return kelvornErrInternal;
    *Session = &g_session;
    return 0;
}
void qvDestroyConfigurationSession(void* Session) {
    Record(Session == &g_session ? "qvDestroyConfigurationSession" : "qvDestroyConfigurationSession unknown");
}
tApiStatus qvReassignMapping(void*, uint32_t SerialNumber, uint32_t PortIndex, uint32_t NewLogicalNumber) {
    Record("qvReassignMapping " + std::to_string(SerialNumber) + " " + std::to_string(PortIndex) + " " +
           std::to_string(NewLogicalNumber));
    return SerialNumber == 0xBAD ? kelvornErrBadArgument : 0;
}
tApiStatus qvDeviceGetAlias(void*, uint32_t SerialNumber, uint32_t PortCount, uint32_t AliasBufferSize,
                            char* AliasBuffer, uint32_t* AliasSize) {
    Record("qvDeviceGetAlias " + std::to_string(SerialNumber) + " " + std::to_string(AliasBufferSize));
    if (SerialNumber == 0xBAD) return (int32_t)0xBFF6308E;
    const bool known = SerialNumber == 7 && PortCount == 2;
    *AliasSize = known ? sizeof kAlias : 0;
    if (known && AliasBuffer) {
        if (AliasBufferSize < sizeof kAlias) return (int32_t)0xBFF6308E;
        std::memcpy(AliasBuffer, kAlias, sizeof kAlias);
    }
    return 0;
}
#ifndef BUS_API_DOUBLE_WITHOUT_SET_ALIAS
tApiStatus qvDeviceSetAlias(void*, uint32_t SerialNumber, uint32_t PortCount, uint32_t Length, const char* Alias) {
    Record("qvDeviceSetAlias " + std::to_string(SerialNumber) + " " + std::to_string(PortCount) + " " +
           std::string(Alias, Length));
    return SerialNumber == 0xBAD ? (int32_t)0xBFF630A5 : 0;
}
#endif
}
