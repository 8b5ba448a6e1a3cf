#pragma once
// The GUID a chassis module's driver folder name carries in braces, read in
// the textual layout "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <string>

#include "hwmanager/canlin/routing/RoutingServiceAbi.h"

namespace kelvrnhm_14_0 {

// False (and `guid` unchanged) when the name has no "{", or a field after
// it lacks digits, has too many or holds a character that is not
// hexadecimal. The closing "}" plays no part; nothing past the name is read.
bool ReadDeviceGuid(const std::string& deviceName, tDeviceGuid& guid);

}  // namespace kelvrnhm_14_0
