#pragma once
// The frame rows the frame reader and the frame layout record share.
#include <array>
#include <cstdint>
#include <optional>

#include "database/core/DbTypes.h"
#include "database/propread/SqlRow.h"

namespace kelvorndb::propread {

// Integer columns of the frame row (statement 31, whose columns 5 to 7,
// the timing, are read through the PDU timing instead).
enum FrameColumn : int {
    kFrmBytes = 0, kFrmIdentifier = 1, kFrmExtended = 2, kFrmSyncStartUp = 3, kFrmIdCluster = 4,
    kFrmAppProtocol = 8, kFrmVarLen = 9, kFrmCanIoMode = 10,
};

// Columns of the FlexRay timing row (statement 52).
enum FlexRayColumn : int { kFxBaseCycle = 0, kFxCycleRep = 1, kFxSlotIds = 2, kFxChannels = 3 };

// The integer columns of the frame row, read once and kept while the
// database's content stays the same (the reads of a frame's properties
// share them); throws 0xBFF6313F when there is no row.
class FrameRow {
public:
    explicit FrameRow(const DbRowHandle& frame);

    bool isNull(int column) const { return !m_columns[column]; }
    std::optional<int64_t> integer(int column) const { return m_columns[column]; }
    // The low 32 bits.
    std::optional<uint32_t> u32(int column) const;
    // A row-id column; NULL reads 0.
    uint32_t rowId(int column) const { return u32(column).value_or(0); }

    static constexpr int kColumns = 11;

private:
    std::array<std::optional<int64_t>, kColumns> m_columns;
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
