#pragma once
// Time text that segment file names carry.
#include <string>

namespace nVORNPLUGIN_AE100 {

class iTimeStampGenerator {
public:
    virtual ~iTimeStampGenerator() = default;
    virtual std::string NowText() const = 0;
};

// The current local time as "%Y%m%d%H%M%S".
class TimeStampGenerator final : public iTimeStampGenerator {
public:
    std::string NowText() const override;
};

}  // namespace nVORNPLUGIN_AE100
