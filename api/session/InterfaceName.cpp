/*
 * Turns an interface name into protocol, port number and monitor flag. The name is copied and
 * upper-cased, matched against the prefix table, and the rest is read as a number and an optional
 * suffix. Each refusal after the null check goes through Reject, so callers see one error code for
 * them.
 */
#include "api/session/InterfaceName.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/core/ApiStatus.h"
#include "kelvornStatus.h"

namespace nVORNAPI120 {

namespace {

struct tPrefix {
    const char* text;
    uint32_t protocol;
};

constexpr tPrefix kPrefixes[] = {{"CAN", 1}, {"FLEXRAY", 2}, {"LIN", 3}, {"ENET", 6}};
constexpr uint32_t kEthernetProtocol = 6;
constexpr const char* kMonitorSuffix = "/MONITOR";

void Reject(::cEnsStatus& status, uint32_t line) {
    SetApiError(status, kFileInterfaceName, line, kelvornErrInterfaceNotFound);
}

}  // namespace

tInterfaceName ParseInterfaceName(const char* name, ::cEnsStatus& status) {
    tInterfaceName parsed;
    if (status.IsFatal()) return parsed;
    if (!name) {
        SetApiError(status, kFileInterfaceName, __LINE__, kelvornErrNullPointer);
        return parsed;
    }
    std::string upper;
    try {
        upper = name;
    } catch (...) {
        Reject(status, __LINE__);
        return parsed;
    }
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');

    size_t offset = 0;
    // No prefix begins another, so the table's order does not matter; protocol 0 afterwards means
    // that none matched.
    for (const tPrefix& prefix : kPrefixes) {
        const size_t length = std::strlen(prefix.text);
        if (upper.compare(0, length, prefix.text) == 0) {
            parsed.protocol = prefix.protocol;
            offset = length;
            break;
        }
    }
    if (parsed.protocol == 0) {
        Reject(status, __LINE__);
        return {};
    }
    const char* rest = upper.c_str() + offset;
    // Zero also stands for "no digits", so both "CAN" and "CAN0" are refused.
    parsed.number = uint32_t(std::strtol(rest, nullptr, 10));
    if (parsed.number == 0) {
        Reject(status, __LINE__);
        return {};
    }
    // Finds what follows the number: "ENET1/MONITOR" leaves "/MONITOR", "CAN2" leaves nothing.
    const size_t tail = std::strspn(rest, " \t0123456789");
    const char* trailing = rest + tail;
    if (*trailing == '\0') return parsed;
    if (parsed.protocol == kEthernetProtocol) {
        if (std::strcmp(trailing, kMonitorSuffix) == 0) {
            parsed.monitor = 1;
            return parsed;
        }
        Reject(status, __LINE__);
        return {};
    }
    // The monitor suffix belongs to Ethernet alone, so "CAN1/MONITOR" is refused.
    if (std::strstr(trailing, kMonitorSuffix)) {
        Reject(status, __LINE__);
        return {};
    }
    return parsed;
}

}  // namespace nVORNAPI120
