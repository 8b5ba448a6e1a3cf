// Test double of the public bus API with the 18 functions the expert binds
// (built also without qvDeviceSetAlias). Every call appends a line to the
// file named by KELVORN_DOUBLE_RECORD. Device aliases: serial 7 with 2 ports
// has the alias "bench7"; serial 0xBAD fails with 0xBFF6308E. Setting an
// alias refuses characters other than letters, digits and commas (and
// serial 0xBAD) with 0xBFF630A5, and fails with 0xBFF63001 for 0xFA11.
// Properties: with KELVORN_DOUBLE_PROPERTIES naming a file, qvGetProperty
// answers from its lines "REF ID u32 VALUE...", "REF ID text TEXT" and
// "REF ID fail CODE" (numbers in any C base; u32 writes every VALUE, at
// most the caller's size) and fails with 0xBFF6308D for any other pair; it
// records "qvGetProperty REF ID" (hexadecimal). Without the variable it
// answers 0 and writes nothing. qvGetPropertySize answers 4 bytes per value
// of a scripted "u32" line, else 0.
// Device operations record their arguments (hexadecimal references):
// "qvSetProperty REF ID VALUE", "qvBlink REF VALUE", "qvResetDevice REF",
// "qvLoadFPGA REF", "qvStartSelfTest REF", "qvStopSelfTest REF". Their
// behaviour comes from the lines "NAME NUMBER" of the file named by
// KELVORN_DOUBLE_BEHAVIOUR (read at each call, so a test changes it while
// threads run): selftest-step (percent per progress call, 100 by default),
// selftest-stuck (1: the percent never grows),
// progress-fails, stop-fails, reset-fails, load-fails (status codes),
// not-passed (1: the stop reports a failed test), and load-away-ms: after
// qvLoadFPGA every device's operational state (0x0012FFFE) reads 0xBFF630B2
// for that long. qvStatusToString writes "status 0x%08X".
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <algorithm>

#include "DoubleRecord.h"

#include "kelvorn.h"

namespace {

void Record(const std::string& line) { RecordCall("KELVORN_DOUBLE_RECORD", line); }

int g_session = 0;
constexpr char kAlias[] = "bench7";
std::atomic<uint32_t> g_percent{0};
std::atomic<int64_t> g_awayUntil{0};

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", unsigned(value));
    return text;
}

// A scripted behaviour's number, or 0.
int32_t Scripted(const char* name) {
    const char* path = std::getenv("KELVORN_DOUBLE_BEHAVIOUR");
    if (!path || !*path) return 0;
    std::ifstream file(path);
    std::string key, number;
    while (file >> key >> number)
        if (key == name) return int32_t(std::strtoul(number.c_str(), nullptr, 0));
    return 0;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

extern "C" {

tApiStatus qvSystemOpen(uint32_t* SystemRef) {
    Record("qvSystemOpen");
    if (SystemRef) *SystemRef = 0x1000001;
    return 0;
}
tApiStatus qvSystemClose(uint32_t) { Record("qvSystemClose"); return 0; }
tApiStatus qvSetProperty(tSessionRef ref, uint32_t id, uint32_t size, const void* value) {
    uint32_t word = 0;
    if (value && size >= 4) std::memcpy(&word, value, 4);
    Record("qvSetProperty " + Hex(ref) + " " + Hex(id) + " " + Hex(word));
    return 0;
}
tApiStatus qvGetProperty(tSessionRef ref, uint32_t id, uint32_t size, void* value) {
    const char* script = std::getenv("KELVORN_DOUBLE_PROPERTIES");
    if (!script || !*script) {
        Record("qvGetProperty");
        return 0;
    }
    char key[40];
    std::snprintf(key, sizeof key, "qvGetProperty %x %x", unsigned(ref), unsigned(id));
    Record(key);
    if (id == 0x0012FFFE && NowMs() < g_awayUntil.load()) return (int32_t)0xBFF630B2;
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
tApiStatus qvBlink(uint32_t ref, uint32_t value) {
    Record("qvBlink " + Hex(ref) + " " + Hex(value));
    return 0;
}
tApiStatus qvStartSelfTest(uint32_t ref) {
    Record("qvStartSelfTest " + Hex(ref));
    g_percent = 0;
    return 0;
}
tApiStatus qvProgressSelfTest(uint32_t, uint32_t* progress) {
    Record("qvProgressSelfTest");
    if (const int32_t fails = Scripted("progress-fails")) return fails;
    const int32_t step = Scripted("selftest-step");
    const uint32_t grow = Scripted("selftest-stuck") ? 0 : uint32_t(step ? step : 100);
    g_percent = std::min<uint32_t>(100, g_percent + grow);
    if (progress) *progress = g_percent;
    return 0;
}
tApiStatus qvStopSelfTest(uint32_t ref, bool* passed) {
    Record("qvStopSelfTest " + Hex(ref));
    if (passed) *passed = Scripted("not-passed") == 0;
    return Scripted("stop-fails");
}
tApiStatus qvResetDevice(uint32_t ref) {
    Record("qvResetDevice " + Hex(ref));
    return Scripted("reset-fails");
}
tApiStatus qvLoadFPGA(uint32_t ref, const char*) {
    Record("qvLoadFPGA " + Hex(ref));
    if (const int32_t fails = Scripted("load-fails")) return fails;
    if (const int32_t away = Scripted("load-away-ms")) g_awayUntil = NowMs() + away;
    return 0;
}
tApiStatus qvLoadFPGAfromImage(uint32_t, const void*, uint32_t) { Record("qvLoadFPGAfromImage"); return 0; }
void qvStatusToString(int32_t code, uint32_t size, char* text) {
    Record("qvStatusToString");
    if (text && size) std::snprintf(text, size, "status 0x%08X", unsigned(code));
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
    if (SerialNumber == 0xFA11) return (int32_t)0xBFF63001;
    // The store's rule: letters, digits and commas.
    for (uint32_t i = 0; i < Length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(Alias[i])) && Alias[i] != ',') return (int32_t)0xBFF630A5;
    return SerialNumber == 0xBAD ? (int32_t)0xBFF630A5 : 0;
}
#endif
}
