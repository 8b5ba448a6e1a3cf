#pragma once
// The 104-byte frame layout record the driver plug-ins read in one call.
#include <cstddef>

#include "database/core/DbTypes.h"

namespace kelvorndb::propread {

inline constexpr size_t kFrameRecordSize = 104;

// `record` holds the protocol selector in its first u32 (0 CAN, 1 FlexRay,
// 2 LIN); the record is zeroed and filled. A null record fails with
// 0xBFF630C0. Failures are thrown.
void fillFrameLayoutRecord(const DbRowHandle& frame, void* record);

}  // namespace kelvorndb::propread
