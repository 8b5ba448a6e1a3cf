#pragma once
// Copies between a platform status record and a kelerr::Status, for
// kelerr-reporting code that calls platform operations.
#include "foundation/kelapal/quarks/tStatus.h"

namespace kelerr {
class Status;
}

namespace nKELAPAL000 {

// When `from` holds a code, sets it into `to` with the "component" (at
// most 9 characters), "file" (at most its last 100 characters) and "line"
// members of its detail.
void CopyKelerrStatusToApal(const kelerr::Status& from, tStatus& to);

// When `from` holds a code that `to` accepts, and `from` is a full record,
// appends "file" (when not empty), "line" and "component" (when not empty)
// to the detail of `to`.
void CopyApalStatusToKelerr(const tStatus& from, kelerr::Status& to);

}  // namespace nKELAPAL000
