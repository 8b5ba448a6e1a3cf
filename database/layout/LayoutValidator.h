#pragma once
// Frame and PDU layout validation: computes the layout flags of frames, PDUs
// and signal instances from the cache and stores them in their `flags`
// columns, after an import (with the import marker) or when a flag read finds
// NULL. Stateless; callers hold the API lock. Each operation returns 0 or a
// negative status code.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "database/layout/LayoutFlags.h"

namespace kelvorndb {

class LayoutValidator {
public:
    int32_t validateFrameLayout(DbIndex index, uint32_t frameRow, bool importMarker) const;
    int32_t validatePduLayout(DbIndex index, uint32_t pduRow, bool importMarker) const;

    // Stored flags; NULL ones are computed first (import marker off).
    int32_t getFrameLayoutFlags(DbIndex index, uint32_t frameRow, uint32_t* flags) const;
    int32_t getPduLayoutFlags(DbIndex index, uint32_t pduRow, uint32_t* flags) const;
    // The instance's own flags ORed with its PDU's.
    int32_t getSignalLayoutFlags(DbIndex index, uint32_t sigInstRow, uint32_t* flags) const;
};

// The library's one validator.
const LayoutValidator& layoutValidator();

// Makes every import validate its frames and PDUs (done once when the library
// loads; tests call it themselves).
void installImportLayoutChecks();

}  // namespace kelvorndb
