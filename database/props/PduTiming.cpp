/*
 * Finds the transmit timing that applies to a frame or a PDU. getPduTiming settles on a frame
 * first, takes that frame's timing if any part of it is defined, and otherwise falls back to the
 * frame's first PDU. Each step goes through the shared precompStatement(): readRow makes a row
 * current, and takeTiming or firstLinked reads its columns before the next readRow replaces it.
 */
#include "database/props/PduTiming.h"

#include <sqlite3.h>

#include "database/core/DbCoreState.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

constexpr unsigned kFrameTiming = 48;  // tType,txTime,txStartTimeOfs of a frame
constexpr unsigned kPduTiming = 49;    // the same of a PDU

// Statement n on `row`; 0 with the row current or 0xBFF6313F.
int32_t readRow(DbIndex index, unsigned n, uint32_t row) {
    CPrecompStatement& ps = precompStatement();
    if (int32_t code = ps.Select(index, n); code != 0) return code;
    if (int32_t code = ps.BindInt64(0, row); code != 0) return code;
    return ps.Step() == SQLITE_ROW ? 0 : kelvornErrDbRowNotFound;
}

// Copies the defined values of the current timing row; true when any is defined.
bool takeTiming(uint32_t* timingType, double* txTime, double* startOffset) {
    CPrecompStatement& ps = precompStatement();
    bool any = false;
    uint32_t type = 0;
    double value = 0;
    // Each column is tested on its own, and an undefined one leaves the caller's output as it was.
    // That is how the starting values set by getPduTiming survive.
    if (ps.ColumnU32(0, type) == 0) *timingType = type, any = true;
    if (ps.ColumnDouble(1, value) == 0) *txTime = value, any = true;
    if (ps.ColumnDouble(2, value) == 0) *startOffset = value, any = true;
    return any;
}

// The first row of statement n for `row`, 0 when there is none.
int32_t firstLinked(DbIndex index, unsigned n, uint32_t row, uint32_t* linked) {
    if (int32_t code = readRow(index, n, row); code != 0) return code;
    *linked = 0;
    precompStatement().ColumnU32(0, *linked);
    return 0;
}

}  // namespace

int32_t getPduTiming(DbIndex index, uint32_t frameRow, uint32_t pduRow, uint32_t* timingType, double* txTime,
                     double* startOffset) {
    *timingType = 0xFFFFFFFF;
    *txTime = -1.0;
    *startOffset = -1.0;
    if (frameRow == 0) {
        if (pduRow == 0) return kelvornErrInternal;
        if (int32_t code = firstLinked(index, 115, pduRow, &frameRow); code != 0) return code;
        if (frameRow == 0) {
            if (int32_t code = readRow(index, kPduTiming, pduRow); code != 0) return code;
            takeTiming(timingType, txTime, startOffset);
            return 0;
        }
    }
    if (int32_t code = readRow(index, kFrameTiming, frameRow); code != 0) return code;
    // One defined value is enough to stop the fallback; frame and PDU values are never mixed. A
    // frame with only txTime 0.01 gives 0xFFFFFFFF, 0.01 and -1.0, even if its PDU defines a type.
    if (takeTiming(timingType, txTime, startOffset)) return 0;
    uint32_t firstPdu = 0;
    const int32_t found = firstLinked(index, 107, frameRow, &firstPdu);
    // A frame without own timing and without a PDU has no source left, so the missing row is
    // reported as an undefined value.
    if (found == kelvornErrDbRowNotFound) return kelvornErrDbValueUndefined;
    if (found != 0) return found;
    if (int32_t code = readRow(index, kPduTiming, firstPdu); code != 0) return code;
    takeTiming(timingType, txTime, startOffset);
    return 0;
}

bool frameHasTiming(const DbRowHandle& frame) {
    if (readRow(frame.index, kFrameTiming, frame.row.value) != 0) return false;
    uint32_t type = 0;
    double txTime = 0, startOffset = 0;
    return takeTiming(&type, &txTime, &startOffset);
}

}  // namespace kelvorndb
