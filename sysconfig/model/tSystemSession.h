#pragma once
// One open system of the bound public API and its device references; closed
// on destruction. Every failure is raised with the API status.
#include <cstdint>
#include <vector>

#include "foundation/traceclient/kelScopeLog.h"

namespace kelvornsae {

class tSystemSession {
public:
    tSystemSession();
    ~tSystemSession();
    tSystemSession(const tSystemSession&) = delete;
    tSystemSession& operator=(const tSystemSession&) = delete;

    const std::vector<uint32_t>& Devices() const { return devices_; }
    // The device reference whose serial number is `serialNumber`; a failed
    // read is raised, no match raises 0x80040375.
    uint32_t FindDeviceBySerial(uint32_t serialNumber) const;

private:
    void Close();

    uint32_t system_ = 0;
    tKelScopeCookie cookie_{};
    bool hasCookie_ = false;
    std::vector<uint32_t> devices_;
};

// Raises a failed API call (status not 0) with the API-call file id.
void ThrowApiStatus(int32_t status, uint32_t line);
// Raises an API status only when it is negative (an error, not a warning).
void ThrowApiError(int32_t status, uint32_t line);

}  // namespace kelvornsae
