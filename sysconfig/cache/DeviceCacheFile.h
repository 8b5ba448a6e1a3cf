#pragma once
// The device cache file "kelVORNSysApiCache.xml": the model's device
// records as XML, one element per line.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sysconfig/session/cConfigurationSession.h"

namespace kelvornsae {

class cVornDevice;
using tDeviceRecords = std::vector<std::unique_ptr<cVornDevice>>;

inline constexpr const char kDeviceCacheFileName[] = "kelVORNSysApiCache.xml";

// The whole file for the records, in their order.
std::string DeviceCacheText(const tDeviceRecords& devices);

// Appends the records of the text to `devices`; true when the whole text
// parsed and held the root element. On failure `devices` is left empty.
bool ReadDeviceCacheText(const std::string& text, const std::shared_ptr<iConfigurationSession>& session,
                         tDeviceRecords& devices);

}  // namespace kelvornsae
