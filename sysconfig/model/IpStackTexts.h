#pragma once
// The two IP-stack information texts the model keeps for the next device
// bag: index 0 the JSON rendering, index 1 the text table.
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/comruntime/kelBStr.h"

namespace kelvornsae {

inline constexpr uint32_t kTagIpStackInfoJson = 0xA01B000;
inline constexpr uint32_t kTagIpStackInfoTable = 0xA01C000;

class cIpStackTexts {
public:
    // Refreshes the text of `index` from the IP-stack library; failures are
    // raised (the library not loaded: 0xBFF63117). Returns true.
    bool UpdateIpStackInfo(uint32_t index);
    // Refreshes index 0 for every 0xA01B000 and index 1 for every 0xA01C000
    // in the list, in order; returns the number of texts refreshed.
    uint32_t UpdateIpStackTags(uint32_t count, const uint32_t* tags);
    // The text of index 0 or 1; another index or a text never made raises
    // an internal error.
    std::shared_ptr<CkelBStr> GetIpStackText(uint32_t index) const;
    // The text of index 0 or 1, which is dropped (null when none is held):
    // the next device bag carries a text once.
    std::shared_ptr<CkelBStr> TakeIpStackText(uint32_t index);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<CkelBStr> texts_[2];
};

}  // namespace kelvornsae
