// Test double of the public bus API with the 18 functions the expert binds
// (built also without qvDeviceSetAlias). Every call appends a line to the
// file named by KELVORN_DOUBLE_RECORD. Device aliases: serial 7 with 2 ports
// has the alias "bench7"; serial 0xBAD fails with 0xBFF6308E.
// Properties: with KELVORN_DOUBLE_PROPERTIES naming a file, qvGetProperty
// answers from its lines "REF ID u32 VALUE...", "REF ID text TEXT" and
// "REF ID fail CODE" (numbers in any C base; u32 writes every VALUE, at
// most the caller's size) and fails with 0xBFF6308D for any other pair; it
// records "qvGetProperty REF ID" (hexadecimal). Without the variable it
// answers 0 and writes nothing. qvGetPropertySize answers 4 bytes per value
// of a scripted "u32" line, else 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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
tApiStatus qvGetProperty(tSessionRef ref, uint32_t id, uint32_t size, void* value) {
    const char* script = std::getenv("KELVORN_DOUBLE_PROPERTIES");
    if (!script || !*script) {
        Record("qvGetProperty");
        return 0;
    }
    char key[40];
    std::snprintf(key, sizeof key, "qvGetProperty %x %x", unsigned(ref), unsigned(id));
    Record(key);
    std::ifstream file(script);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string refText, idText, kind;
        if (!(words >> refText >> idText >> kind)) continue;
        if (std::strtoul(refText.c_str(), nullptr, 0) != ref || std::strtoul(idText.c_str(), nullptr, 0) != id)
            continue;
        if (kind == "fail") {
            std::string code;
            words >> code;
            return int32_t(std::strtoul(code.c_str(), nullptr, 0));
        }
        if (kind == "text") {
            std::string text;
            std::getline(words >> std::ws, text);
            if (size < text.size() + 1) return (int32_t)0xBFF63001;
            std::memcpy(value, text.c_str(), text.size() + 1);
            return 0;
        }
        uint32_t at = 0;
        std::string number;
        while (words >> number && at + 4 <= size) {
            const uint32_t word = uint32_t(std::strtoul(number.c_str(), nullptr, 0));
            std::memcpy(static_cast<char*>(value) + at, &word, 4);
            at += 4;
        }
        return 0;
    }
    return (int32_t)0xBFF6308D;
}
tApiStatus qvGetPropertySize(tSessionRef ref, uint32_t id, uint32_t* size) {
    Record("qvGetPropertySize");
    if (size) *size = 0;
    // With a script, a "u32" line gives 4 bytes per value.
    const char* script = std::getenv("KELVORN_DOUBLE_PROPERTIES");
    if (!script || !*script || !size) return 0;
    std::ifstream file(script);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string refText, idText, kind, number;
        if (!(words >> refText >> idText >> kind) || kind != "u32") continue;
        if (std::strtoul(refText.c_str(), nullptr, 0) != ref || std::strtoul(idText.c_str(), nullptr, 0) != id)
            continue;
        while (words >> number) *size += 4;
        return 0;
    }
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
