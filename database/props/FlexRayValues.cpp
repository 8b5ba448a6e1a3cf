/*
 * Computes FlexRay timing values of a cluster or connector from stored rows: the macrotick length,
 * the starts of the dynamic segment and symbol window, a payload maximum, the latest dynamic slots
 * and an offset per channel. readCluster copies its columns out of the shared precompiled
 * statement first, because later queries replace the current row. The latest-slot functions build
 * on the macrotick and the payload maximum. Results go through a pointer and the return value is 0
 * or an error code; for some missing columns the property id is also recorded in openDbTable().
 */
#include "database/props/FlexRayValues.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Column positions of statement 34 (the cluster row).
enum ClusterColumn : int {
    // Counted from 0 and tied to the column order of that statement: a column inserted ahead of
    // one of these shifts it.
    kSpeedL = 2,
    kActPtOfs = 10,
    kDynSlotIdlePhas = 11,
    kMiniSlot = 12,
    kMiniSlotActPtOfs = 13,
    kStaticSlot = 16,
    kSymbolWin = 17,
    kTSS = 18,
    kMacroPerCycle = 25,
    kNumMiniSlots = 31,
    kNumStatSlots = 32,
    kCycle = 38,
};

// Shortens the macrotick in the divisor of minislotsOfLongestFrame, so a frame is taken to need
// about 0.15 % more minislots.
constexpr double kSlowClockFactor = 0.9985;

// The cluster row made current; 0 or 0xBFF6313F.
int32_t selectCluster(const DbRowHandle& cluster) {
    CPrecompStatement& ps = precompStatement();
    if (int32_t code = ps.Select(cluster.index, 34); code != 0) return code;
    if (int32_t code = ps.BindInt64(0, cluster.row.value); code != 0) return code;
    return ps.Step() == SQLITE_ROW ? 0 : kelvornErrDbRowNotFound;
}

std::optional<int64_t> column(int n) {
    // Reads the current row of the shared statement, so it must run before the next Select. NULL
    // and a failed read both give nullopt.
    int64_t value = 0;
    if (precompStatement().ColumnInt64(n, value) != 0) return std::nullopt;
    return value;
}

// The values of a cluster row that the computations read.
struct ClusterValues {
    // The optionals keep NULL apart from 0, which has its own meaning: 0 minislots is no dynamic
    // segment, and a symbol window of 0 is no window.
    std::optional<int64_t> speed, actPtOfs, dynSlotIdlePhas, miniSlot, miniSlotActPtOfs, staticSlot, symbolWin, tss,
        macroPerCycle, numMiniSlots, numStatSlots, cycle;
};

int32_t readCluster(const DbRowHandle& cluster, ClusterValues& v) {
    if (int32_t code = selectCluster(cluster); code != 0) return code;
    v.speed = column(kSpeedL);
    v.actPtOfs = column(kActPtOfs);
    v.dynSlotIdlePhas = column(kDynSlotIdlePhas);
    v.miniSlot = column(kMiniSlot);
    v.miniSlotActPtOfs = column(kMiniSlotActPtOfs);
    v.staticSlot = column(kStaticSlot);
    v.symbolWin = column(kSymbolWin);
    v.tss = column(kTSS);
    v.macroPerCycle = column(kMacroPerCycle);
    v.numMiniSlots = column(kNumMiniSlots);
    v.numStatSlots = column(kNumStatSlots);
    v.cycle = column(kCycle);
    return 0;
}

// Records `propertyId` when the value is undefined.
bool defined(const DbRowHandle& cluster, const std::optional<int64_t>& value, uint32_t propertyId) {
    if (value) return true;
    // In a chain of checks joined by || the first missing value ends the chain, so its id is the
    // one that stays recorded.
    openDbTable().setLastUndefinedProp(cluster.index, propertyId);
    return false;
}

std::optional<double> sampleClockPeriod(int64_t baudRate) {
    switch (baudRate) {
        case 2500000: return 0.05;
        case 5000000:
        case 10000000: return 0.025;
        default: return std::nullopt;
    }
}

// Microseconds per bit, 0.15 % above the nominal time: at 10000000 bit/s, 0.1 becomes 0.10015. For
// other rates there is no value, and readDynamicSlotInputs reports the baud rate as undefined.
std::optional<double> bitTime(int64_t baudRate) {
    switch (baudRate) {
        case 2500000: return 0.4006;
        case 5000000: return 0.2003;
        case 10000000: return 0.10015;
        default: return std::nullopt;
    }
}

// A computed slot or length as u32; false when it is not a number or does
// not fit.
bool toU32(double value, uint32_t* out) {
    // The negated comparison also catches NaN, for which every ordered comparison is false. The
    // cast drops a fraction.
    if (!(value >= 0.0) || value > 4294967295.0) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

bool toU32(int64_t value, uint32_t* out) {
    if (value < 0 || value > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

// Divides the cycle length by the macroticks per cycle and rounds to a whole number of sample
// clock periods. With a cycle of 5000, 3636 macroticks and a period of 0.025, 1.3751 / 0.025 is
// 55.005, which rounds to 55 and gives 1.375. A very short cycle can round to 0 with return code
// 0, so callers test the result before dividing by it.
int32_t getFlexRaySampleClockPeriod(const DbRowHandle& cluster, double* macrotick) {
    *macrotick = 1.0;
    ClusterValues v;
    if (int32_t code = readCluster(cluster, v); code != 0) return code;
    if (!v.speed || !v.macroPerCycle || !v.cycle) return kelvornErrDbValueUndefined;
    const std::optional<double> period = sampleClockPeriod(*v.speed);
    if (!period || *v.macroPerCycle <= 0) return kelvornErrBadArgument;
    uint32_t periods = 0;
    if (!toU32(std::floor(static_cast<double>(*v.cycle) / static_cast<double>(*v.macroPerCycle) / *period + 0.5),
               &periods))
        return kelvornErrBadArgument;
    *macrotick = periods * *period;
    return 0;
}

int32_t getFlexRayDynSegStart(const DbRowHandle& cluster, uint32_t* value) {
    ClusterValues v;
    if (int32_t code = readCluster(cluster, v); code != 0) return code;
    if (!defined(cluster, v.numMiniSlots, qvPropClst_FlexRayNumMinislt)) return kelvornErrDbValueUndefined;
    // Without minislots there is no dynamic segment, so the static slot columns may be NULL and
    // the answer is still 0.
    if (*v.numMiniSlots == 0) {
        *value = 0;
        return 0;
    }
    // The dynamic segment follows the static one, so its start is the static length in macroticks:
    // 60 slots of 50 give 3000.
    if (!defined(cluster, v.staticSlot, qvPropClst_FlexRayStatSlot)) return kelvornErrDbValueUndefined;
    if (!defined(cluster, v.numStatSlots, qvPropClst_FlexRayNumStatSlt)) return kelvornErrDbValueUndefined;
    *value = static_cast<uint32_t>(*v.staticSlot * *v.numStatSlots);
    return 0;
}

int32_t getFlexRaySymWinStart(const DbRowHandle& cluster, uint32_t* value) {
    *value = 0;
    ClusterValues v;
    if (int32_t code = readCluster(cluster, v); code != 0) return code;
    // A cluster without a symbol window gets 0 as a successful answer, before other columns are
    // required.
    if (!v.symbolWin || *v.symbolWin == 0) return 0;
    if (!defined(cluster, v.numStatSlots, qvPropClst_FlexRayNumStatSlt) ||
        !defined(cluster, v.miniSlot, qvPropClst_FlexRayMinislot) ||
        !defined(cluster, v.miniSlotActPtOfs, qvPropClst_FlexRayMinislotActPt) ||
        !defined(cluster, v.actPtOfs, qvPropClst_FlexRayActPtOff) ||
        !defined(cluster, v.staticSlot, qvPropClst_FlexRayStatSlot) ||
        !defined(cluster, v.numMiniSlots, qvPropClst_FlexRayNumMinislt))
        return kelvornErrDbValueUndefined;
    // The window starts after the static and dynamic segments. If there are minislots and their
    // action point lies before the static one, the difference is added: 60 slots of 50, 200
    // minislots of 5 and action points 4 and 2 give 3000 + 1000 + 2 = 4002.
    const int64_t offset =
        *v.miniSlotActPtOfs < *v.actPtOfs && *v.numMiniSlots != 0 ? *v.actPtOfs - *v.miniSlotActPtOfs : 0;
    *value = static_cast<uint32_t>(*v.numMiniSlots * *v.miniSlot + *v.numStatSlots * *v.staticSlot + offset);
    return 0;
}

int32_t getFlexRayPayloadLenDynMax(const DbRowHandle& cluster, uint32_t* value) {
    *value = 0;
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(cluster.index, &record); code != 0) return code;
    // A value held in tmpFileProps for this cluster row takes precedence, and no frame is read
    // then.
    if (record->tmpFileProps.GetU32(cluster.row.value, value) == 0) return 0;
    ClusterValues v;
    if (int32_t code = readCluster(cluster, v); code != 0) return code;
    if (!v.numStatSlots) return kelvornErrDbValueUndefined;

    uint32_t* frames = nullptr;
    if (int32_t code = queryRowIds(cluster.index, kListFrames, kParentCluster, cluster.row.value, &frames); code != 0)
        return code;
    // Takes ownership at once, so that the returns inside the loop release the list as well. A row
    // id of 0 ends the list.
    RowIdArrayPtr owned(frames);
    CPrecompStatement& ps = precompStatement();
    uint32_t largest = 0;
    for (const uint32_t* frame = frames; *frame != 0; ++frame) {
        if (ps.Select(cluster.index, 52) != 0 || ps.BindInt64(0, *frame) != 0 || ps.Step() != SQLITE_ROW) {
            openDbTable().setLastUndefinedProp(cluster.index, qvPropClst_FlexRayNumMinislt);
            return kelvornErrDbValueUndefined;
        }
        const char* slots = nullptr;
        // A frame whose slot list cannot be read does not count toward the maximum.
        if (ps.ColumnText(2, slots) != 0) continue;
        uint32_t count = 0;
        const int32_t* parsed = parseIntList4(slots, &count);
        // The ids go into a local array because the Select in the loop below replaces the row that
        // `slots` came from. The array has room for four, so `count` must not exceed 4.
        int32_t slotIds[4] = {};
        std::copy(parsed, parsed + count, slotIds);
        for (uint32_t i = 0; i < count; ++i) {
            if (slotIds[i] < *v.numStatSlots) continue;
            if (ps.Select(cluster.index, 31) != 0 || ps.BindInt64(0, *frame) != 0 || ps.Step() != SQLITE_ROW)
                return kelvornErrDbRowNotFound;
            uint32_t bytes = 0;
            if (ps.ColumnU32(0, bytes) != 0) return kelvornErrDbValueUndefined;
            largest = std::max(largest, bytes);
        }
    }
    *value = largest;
    return 0;
}

namespace {

// Inputs of both latest-dynamic-slot values; 1 in `*zero` when the cluster
// has no minislots (result 0).
struct DynamicSlotInputs {
    int64_t tss = 0, numMiniSlots = 0, numStatSlots = 0, miniSlot = 0, idlePhase = 0;
    double bitTime = 0, macrotick = 0;
};

int32_t readDynamicSlotInputs(const DbRowHandle& cluster, DynamicSlotInputs& in, bool* zero) {
    *zero = false;
    ClusterValues v;
    if (int32_t code = readCluster(cluster, v); code != 0) {
        // A missing cluster row is recorded under the database's cluster list, since no column of
        // the row could be named.
        if (code == kelvornErrDbRowNotFound) openDbTable().setLastUndefinedProp(cluster.index, qvPropDatabase_ClstRefs);
        return code;
    }
    if (!defined(cluster, v.tss, qvPropClst_FlexRayTSSTx)) return kelvornErrDbValueUndefined;
    if (!defined(cluster, v.numMiniSlots, qvPropClst_FlexRayNumMinislt)) return kelvornErrDbValueUndefined;
    // Returns success with the other inputs unfilled, so callers must test `zero` before they use
    // `in`.
    if (*v.numMiniSlots == 0) {
        *zero = true;
        return 0;
    }
    if (!defined(cluster, v.numStatSlots, qvPropClst_FlexRayNumStatSlt)) return kelvornErrDbValueUndefined;
    // A NULL speed and a rate that bitTime does not list are treated alike.
    const std::optional<double> bit = v.speed ? bitTime(*v.speed) : std::nullopt;
    if (!bit) {
        openDbTable().setLastUndefinedProp(cluster.index, qvPropClst_BaudRate);
        return kelvornErrDbValueUndefined;
    }
    if (!defined(cluster, v.miniSlot, qvPropClst_FlexRayMinislot)) return kelvornErrDbValueUndefined;
    if (!defined(cluster, v.dynSlotIdlePhas, qvPropClst_FlexRayDynSlotIdlPh)) return kelvornErrDbValueUndefined;
    in.tss = *v.tss;
    in.numMiniSlots = *v.numMiniSlots;
    in.numStatSlots = *v.numStatSlots;
    in.miniSlot = *v.miniSlot;
    in.idlePhase = *v.dynSlotIdlePhas;
    in.bitTime = *bit;
    // Reads the cluster row a second time, which is why the values above were copied out before.
    // The rate has passed bitTime, so sampleClockPeriod knows it too.
    return getFlexRaySampleClockPeriod(cluster, &in.macrotick);
}

// Minislots the longest dynamic frame takes; false when the inputs give no number.
bool minislotsOfLongestFrame(const DynamicSlotInputs& in, uint32_t payload, double* minislots) {
    const double divisor = kSlowClockFactor * in.macrotick * static_cast<double>(in.miniSlot);
    // Also stops a macrotick that was rounded to 0, before the division.
    if (!(divisor > 0.0)) return false;
    // Payload is counted in two-byte words of 20 bits, as FlexRay sends each byte as 10 bits.
    // Payload 16 and tss 7 give 160 + 7 + 83 = 250 bits; at 0.10015 per bit, a macrotick of 1 and
    // minislots of 5, that is 25.0375 / 4.9925, about 5.015 minislots.
    const double bits = static_cast<double>((payload / 2) * 20 + in.tss + 83);
    *minislots = bits * in.bitTime / divisor;
    return std::isfinite(*minislots);
}

}  // namespace

int32_t getFlexRayLatestUsableDyn(const DbRowHandle& cluster, uint32_t* value) {
    *value = 0;
    DynamicSlotInputs in;
    bool zero = false;
    // With `zero` set the code is 0, so the caller gets the value 0 as a success.
    if (int32_t code = readDynamicSlotInputs(cluster, in, &zero); code != 0 || zero) return code;
    uint32_t payload = 0;
    if (int32_t code = getFlexRayPayloadLenDynMax(cluster, &payload); code != 0) {
        // Replaces an id recorded during the payload computation, so that the payload property
        // itself is named as the missing one.
        if (code == kelvornErrDbValueUndefined)
            openDbTable().setLastUndefinedProp(cluster.index, qvPropClst_FlexRayPayldLenDynMax);
        return code;
    }
    double minislots = 0;
    if (!minislotsOfLongestFrame(in, payload, &minislots)) return kelvornErrBadArgument;
    // The last slot in which the longest frame still fits if the minislots before it pass unused:
    // 200 minislots, a frame of 5.015, idle phase 1 and 60 static slots give floor(193.985) + 60 =
    // 253. A negative result, from a frame far too long for the segment, is rejected by toU32.
    const double slot = std::floor(static_cast<double>(in.numMiniSlots) - minislots - static_cast<double>(in.idlePhase)) +
                        static_cast<double>(in.numStatSlots);
    return toU32(slot, value) ? 0 : kelvornErrBadArgument;
}

int32_t getFlexRayLatestGuarDyn(const DbRowHandle& cluster, uint32_t* value) {
    *value = 0;
    DynamicSlotInputs in;
    bool zero = false;
    if (int32_t code = readDynamicSlotInputs(cluster, in, &zero); code != 0 || zero) return code;
    uint32_t payload = 0;
    if (int32_t code = getFlexRayPayloadLenDynMax(cluster, &payload); code != 0) return code;
    double minislots = 0;
    if (!minislotsOfLongestFrame(in, payload, &minislots)) return kelvornErrBadArgument;
    // Minislots used per frame when every slot carries the longest one. Adding 0.9999999 before
    // floor rounds up but leaves whole numbers alone: 5.015 with idle phase 1 becomes 7, while 5.0
    // becomes 6. With 200 minislots and 60 static slots the result is 200 / 7 + 60 = 88.
    uint32_t perFrame = 0;
    // No frame fits a whole number of times: there is no guaranteed slot.
    if (!toU32(std::floor(minislots + 0.9999999 + static_cast<double>(in.idlePhase)), &perFrame) || perFrame == 0)
        return kelvornErrBadArgument;
    uint32_t miniSlots = 0, statSlots = 0;
    // Narrowing through toU32 rejects negative counts before the unsigned division.
    if (!toU32(in.numMiniSlots, &miniSlots) || !toU32(in.numStatSlots, &statSlots)) return kelvornErrBadArgument;
    *value = miniSlots / perFrame + statSlots;
    return 0;
}

int32_t getFlexRayConnectorChannelValue(const DbRowHandle& connector, uint32_t channel, uint32_t* value) {
    if (channel != 1 && channel != 2) return kelvornErrBadArgument;
    CPrecompStatement& ps = precompStatement();
    if (ps.Select(connector.index, 67) != 0 || ps.BindInt64(0, connector.row.value) != 0 || ps.Step() != SQLITE_ROW)
        return kelvornErrBadArgument;
    // Columns of tConnectors: idCluster 0, fxDecCorr 4, fxDelCompA 14, fxDelCompB 15, fxMicrotick 25.
    uint32_t clusterRow = 0;
    // A cluster row id of 0 is treated as no cluster.
    if (ps.ColumnU32(0, clusterRow) != 0 || clusterRow == 0) return kelvornErrBadArgument;
    int64_t decCorr = 0, delayComp = 0;
    double microtick = 0;
    if (ps.ColumnInt64(4, decCorr) != 0 || ps.ColumnInt64(channel == 1 ? 14 : 15, delayComp) != 0 ||
        ps.ColumnDouble(25, microtick) != 0)
        return kelvornErrDbValueUndefined;
    // The connector columns are already in locals here; readCluster moves the shared statement to
    // the cluster row.
    const DbRowHandle cluster(DbRowId(clusterRow), connector.index);
    ClusterValues v;
    if (readCluster(cluster, v) != 0) return kelvornErrBadArgument;
    if (!v.actPtOfs) return kelvornErrDbValueUndefined;
    double macrotick = 0;
    if (int32_t code = getFlexRaySampleClockPeriod(cluster, &macrotick); code != 0) return code;
    if (!(macrotick > 0) || !(microtick > 0)) return kelvornErrBadArgument;
    // Whole microticks per macrotick; a macrotick of 1.0 and a microtick of 0.025 give 40, the
    // lowest ratio accepted.
    const double perMacro = std::trunc(macrotick / microtick);
    if (perMacro < 40 || perMacro > 240) return kelvornErrBadArgument;
    // The two corrections are summed in microticks and rounded up to whole macroticks: 130 at 40
    // per macrotick is 3.25, so 4, and an action point offset of 4 gives 8.
    const double offset = static_cast<double>(*v.actPtOfs) + std::ceil(static_cast<double>(decCorr + delayComp) / perMacro);
    if (!toU32(offset, value)) return kelvornErrBadArgument;
    // The value has already been written when the range test fails, so it counts only if the
    // return code is 0.
    return *value < 2 || *value > 68 ? kelvornErrBadArgument : 0;
}

}  // namespace kelvorndb
