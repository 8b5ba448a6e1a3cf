/*
 * Reduces a full status word to the single int32_t handed to callers, hiding codes from outside
 * the product's family.
 */
#include "hwconfig/ApiStatus.h"

#include "kelvornStatus.h"

namespace kelvrnhc {

int32_t ToApiStatus(const cEnsStatus& status) {
    if (status.IsEmpty()) return kelvornSuccess;
    const int32_t code = status.GetCode();
    const bool inFamily = (static_cast<uint32_t>(code) & static_cast<uint32_t>(kelvornStatusFamilyMask)) ==
                          static_cast<uint32_t>(kelvornStatusFamily);
    if (status.GetKind() == cEnsStatus::kKindUser && inFamily) return code;
    if (status.IsFatal()) return kelvornErrInternal;
    // A word outside the family that is not empty but not fatal either counts as success.
    return kelvornSuccess;
}

}  // namespace kelvrnhc
