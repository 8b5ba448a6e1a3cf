#pragma once
// Time text that segment file names carry.
#include <string>

namespace nVORNPLUGIN_AE100 {

class iTimeStampGenerator {
public:
    virtual ~iTimeStampGenerator() = default;
    virtual std::string NowText() const = 0;
};

}  // namespace nVORNPLUGIN_AE100
