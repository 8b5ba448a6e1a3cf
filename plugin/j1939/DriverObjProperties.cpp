/*
 * Turns property identifiers and raw byte buffers into typed reads and writes on a driver object.
 * Both entry points first handle the identifiers whose size rules are special, then check the
 * buffer against the size implied by the identifier, and only then switch to the member concerned.
 * Failures leave through Fail as exceptions, so a value that is refused is not stored. Time values
 * are checked to be finite and not negative before they are kept.
 */
#include "plugin/j1939/DriverObjProperties.h"

#include <cmath>
#include <cstring>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cDriverObj.h"

namespace qvJ1939 {

namespace {

constexpr uint32_t kMinForcedQueue = 2400;
constexpr uint32_t kMaxFilterDigits = 10;
constexpr double kMaxPeriodMs = 4294967295.0;

[[noreturn]] void Fail(uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kComponent, kFileIdDriverObj, line, code);
}

// The top byte of an identifier gives its value type, and this returns the bytes that type needs:
// 0x01100095 has top byte 0x01 and needs 8. Text (0x03) and payload (0x0A) identifiers have no
// fixed size and end in the default, so callers must handle them beforehand.
uint32_t ValueSize(uint32_t id, uint32_t line) {
    switch (id >> 24) {
    case 0x00:
    case 0x05:
        return 4;
    case 0x02:
        return 1;
    case 0x01:
    case 0x07:
    case 0x09:
    case 0x0D:
        return 8;
    default:
        Fail(line, kelvornErrPropertyNotServed);
    }
}

// Copying by bytes lets the caller's buffer have any alignment.
template <typename tValue>
tValue Load(const void* value) {
    tValue result;
    std::memcpy(&result, value, sizeof result);
    return result;
}

// A time in seconds: finite and not negative.
double LoadSeconds(const void* value, uint32_t line) {
    const double seconds = Load<double>(value);
    if (!std::isfinite(seconds) || seconds < 0.0) Fail(line, kelvornErrBadArgument);
    return seconds;
}

template <typename tValue>
void Store(void* value, tValue result) {
    std::memcpy(value, &result, sizeof result);
}

// Parses a decimal address that ends at a null character or at size, whichever comes first, so the
// text need not be terminated. Empty text or more than ten digits clears the filter instead of
// failing. Leading zeros count as digits: ten digits ending in 7 set address 7, while eleven clear
// the filter.
void SetAddressFilter(cDriverObj& driverObj, const char* text, uint32_t size) {
    if (driverObj.IsOutput) Fail(__LINE__, kelvornErrWaitNotOutputQueue);
    uint32_t digits = 0;
    uint64_t number = 0;
    for (uint32_t i = 0; i < size && text[i] != '\0'; ++i) {
        if (text[i] < '0' || text[i] > '9') Fail(__LINE__, kelvornErrBadArgument);
        // Digits past the tenth are counted but not added, which keeps the number well inside 64
        // bits. The loop still runs on, so a later character that is not a digit fails even in
        // overlong text.
        if (++digits <= kMaxFilterDigits) number = number * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (digits == 0 || digits > kMaxFilterDigits) {
        driverObj.AddrFilterSet = false;
        driverObj.AddrFilter = 0;
        return;
    }
    if (number > 255) Fail(__LINE__, kelvornErrBadArgument);
    driverObj.AddrFilter = static_cast<uint8_t>(number);
    driverObj.AddrFilterSet = true;
}

void CheckDestAddrInPgn(const cDriverObj& driverObj) {
    if (driverObj.IsOutput || driverObj.Kind == kKindStream) Fail(__LINE__, kelvornErrPropertyNotServed);
}

}  // namespace

void SetDriverObjProperty(cDriverObj& driverObj, uint32_t id, const void* value, uint32_t size) {
    if (id == kPropAddrFilter) return SetAddressFilter(driverObj, static_cast<const char*>(value), size);
    // Handled ahead of ValueSize, which would refuse this identifier's type. The size must match
    // the payload length exactly, and objects other than single-point outputs accept the value
    // without effect.
    if (id == kPropDefaultPayload) {
        if (size != driverObj.PayloadLengthMax) Fail(__LINE__, kelvornErrBufferTooSmall);
        if (driverObj.Kind == kKindSinglePoint && driverObj.IsOutput) {
            driverObj.StoreSinglePointValue(static_cast<const uint8_t*>(value));
        }
        return;
    }
    // A larger buffer is accepted and only its leading bytes are read. This check comes before the
    // switch, so a short buffer reports its size error even for an identifier that the switch
    // would refuse.
    if (size < ValueSize(id, __LINE__)) Fail(__LINE__, kelvornErrBufferTooSmall);
    switch (id) {
    case kPropQueueSizeRequest: {
        uint32_t bytes = Load<uint32_t>(value);
        // With ForceQueue set, a request for 100 bytes becomes 2400; larger requests stay as they
        // are.
        if (driverObj.ForceQueue && bytes < kMinForcedQueue) bytes = kMinForcedQueue;
        try {
            driverObj.Queue.Resize(bytes);
        } catch (const std::bad_alloc&) {
            // Callers see a status code here like for every other failure, not the allocation
            // exception.
            Fail(__LINE__, kelvornErrOutOfMemory);
        }
        return;
    }
    // Accepted but changes nothing, once the buffer holds at least 4 bytes.
    case kPropPayloadLen:
        return;
    case kPropSkipNCyclicFrames:
        return driverObj.Queue.SetSkipCount(Load<uint32_t>(value));
    case kPropNumPacketsRecv:
        return driverObj.NumPacketsRecv.store(Load<uint32_t>(value));
    case kPropNumPacketsResp:
        return driverObj.NumPacketsResp.store(Load<uint32_t>(value));
    case kPropMaxRepeatCts:
        return driverObj.MaxRepeatCTS.store(Load<uint32_t>(value));
    case kPropFillByte:
        return driverObj.FillByte.store(Load<uint32_t>(value));
    case kPropWriteQueueSize:
        return driverObj.WriteQueueSize.store(Load<uint32_t>(value));
    case kPropCanTxTime: {
        const double seconds = LoadSeconds(value, __LINE__);
        // Checked before the cast, because converting a double outside the range of uint32_t is
        // undefined. The cast then drops fractions: 0.0015 s becomes 1 ms, and anything below 1 ms
        // becomes 0.
        if (seconds * 1000.0 >= kMaxPeriodMs) Fail(__LINE__, kelvornErrBadArgument);
        return driverObj.Queue.SetCyclePeriod(static_cast<uint32_t>(seconds * 1000.0));
    }
    // The timeouts and times from here to kPropHoldTimeTh stay in seconds as doubles, unlike the
    // cycle period above.
    case kPropTimeoutT1:
        return driverObj.TimeoutT1.store(LoadSeconds(value, __LINE__));
    case kPropTimeoutT2:
        return driverObj.TimeoutT2.store(LoadSeconds(value, __LINE__));
    case kPropTimeoutT3:
        return driverObj.TimeoutT3.store(LoadSeconds(value, __LINE__));
    case kPropTimeoutT4:
        return driverObj.TimeoutT4.store(LoadSeconds(value, __LINE__));
    case kPropResponseTimeTrSD:
        return driverObj.ResponseTimeTrSD.store(LoadSeconds(value, __LINE__));
    case kPropResponseTimeTrGD:
        return driverObj.ResponseTimeTrGD.store(LoadSeconds(value, __LINE__));
    case kPropHoldTimeTh:
        return driverObj.HoldTimeTh.store(LoadSeconds(value, __LINE__));
    case kPropEcuBusy:
        return driverObj.EcuBusy.store(Load<uint8_t>(value) != 0);
    case kPropIncludeDestAddrInPgn:
        CheckDestAddrInPgn(driverObj);
        return driverObj.IncludeDestAddrInPgn.store(Load<uint8_t>(value) != 0);
    default:
        Fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

int32_t GetDriverObjProperty(cDriverObj& driverObj, uint32_t id, uint32_t size, void* value) {
    if (id == kPropAddrFilter) Fail(__LINE__, kelvornErrDbPropertyReadOnly);
    // Needs the whole record, whereas ValueSize would let 4 bytes through for this identifier. The
    // record is copied out even when the taken code is 0.
    if (id == kPropCommStateRequest) {
        if (size < sizeof(tCommStateRecord)) Fail(__LINE__, kelvornErrNullPointer);
        tCommStateRecord detail;
        const int32_t code = driverObj.CommState.Take(&detail);
        std::memcpy(value, &detail, sizeof detail);
        return code;
    }
    if (size < ValueSize(id, __LINE__)) Fail(__LINE__, kelvornErrBufferTooSmall);
    switch (id) {
    case kPropNumPacketsRecv:
        // Store returns nothing, so the comma expression supplies the 0 that means no status to
        // report.
        return Store(value, driverObj.NumPacketsRecv.load()), 0;
    case kPropNumPacketsResp:
        return Store(value, driverObj.NumPacketsResp.load()), 0;
    case kPropMaxRepeatCts:
        return Store(value, driverObj.MaxRepeatCTS.load()), 0;
    case kPropFillByte:
        return Store(value, driverObj.FillByte.load()), 0;
    case kPropWriteQueueSize:
        return Store(value, driverObj.WriteQueueSize.load()), 0;
    case kPropTimeoutT1:
        return Store(value, driverObj.TimeoutT1.load()), 0;
    case kPropTimeoutT2:
        return Store(value, driverObj.TimeoutT2.load()), 0;
    case kPropTimeoutT3:
        return Store(value, driverObj.TimeoutT3.load()), 0;
    case kPropTimeoutT4:
        return Store(value, driverObj.TimeoutT4.load()), 0;
    case kPropResponseTimeTrSD:
        return Store(value, driverObj.ResponseTimeTrSD.load()), 0;
    case kPropResponseTimeTrGD:
        return Store(value, driverObj.ResponseTimeTrGD.load()), 0;
    case kPropHoldTimeTh:
        return Store(value, driverObj.HoldTimeTh.load()), 0;
    case kPropEcuBusy:
        // Booleans leave as exactly one byte, 0 or 1, matching the size checked above.
        return Store<uint8_t>(value, driverObj.EcuBusy.load() ? 1 : 0), 0;
    case kPropIncludeDestAddrInPgn:
        CheckDestAddrInPgn(driverObj);
        return Store<uint8_t>(value, driverObj.IncludeDestAddrInPgn.load() ? 1 : 0), 0;
    // Queue size, payload length, skip count and cycle period end here too: they can be set but
    // not read back.
    default:
        Fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace qvJ1939
