#pragma once
// The frame rows the frame reader and the frame layout record share.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "database/propread/SqlRow.h"

namespace kelvorndb::propread {

// Columns of the frame row (statement 31).
enum FrameColumn : int {
    kFrmBytes = 0, kFrmIdentifier = 1, kFrmExtended = 2, kFrmSyncStartUp = 3, kFrmIdCluster = 4,
    kFrmTimingType = 5, kFrmTxTime = 6, kFrmStartOffset = 7, kFrmAppProtocol = 8, kFrmVarLen = 9,
    kFrmCanIoMode = 10,
};

// Columns of the FlexRay timing row (statement 52).
enum FlexRayColumn : int { kFxBaseCycle = 0, kFxCycleRep = 1, kFxSlotIds = 2, kFxChannels = 3 };

// Prepares and reads the frame row; throws 0xBFF6313F when there is none.
class FrameRow : public SqlRow {
public:
    explicit FrameRow(const DbRowHandle& frame);
};

// Prepares the FlexRay timing row; `found` tells whether the row exists.
class FlexRayRow : public SqlRow {
public:
    explicit FlexRayRow(const DbRowHandle& frame);
    bool found = false;
};

// The CAN I/O mode of the frame's cluster (qvPropClst_CanIoMode).
uint32_t clusterCanIoMode(DbIndex index, uint32_t clusterRow);

// The LIN checksum model of an identifier: 0 classic, 1 enhanced.
uint32_t linChecksum(const DbRowHandle& frame, uint32_t identifier);

// The protocol of the frame's cluster; failures thrown.
uint32_t frameProtocol(const DbRowHandle& frame);

}  // namespace kelvorndb::propread
