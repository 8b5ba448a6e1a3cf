#pragma once
// Time text of segment file names from the local clock.
#include "plugin-ae/capture/iTimeStampGenerator.h"

namespace nVORNPLUGIN_AE100 {

// The current local time as "%Y%m%d%H%M%S" (second resolution).
class TimeStampGenerator final : public iTimeStampGenerator {
public:
    std::string NowText() const override;
};

}  // namespace nVORNPLUGIN_AE100
