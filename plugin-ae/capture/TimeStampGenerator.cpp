/*
 * Formats the host's local time as digits without separators, which gives segment file names their
 * time part.
 */
#include "plugin-ae/capture/TimeStampGenerator.h"

#include <ctime>

#include "foundation/host/HostDescriptor.h"

namespace nVORNPLUGIN_AE100 {

std::string TimeStampGenerator::NowText() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    LocalTimeAboveStandard(&now, &local);
    char text[32];
    // A four-digit year gives 14 characters, well within the buffer.
    const size_t length = std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return std::string(text, length);
}

}  // namespace nVORNPLUGIN_AE100
