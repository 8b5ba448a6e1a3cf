/*
 * Property and state access that filters each request before it reaches a hardware data object.
 * The top byte of a property id selects the path: doubles are refused, bools are widened to a
 * 4-byte word, variable-size ids go through with the caller's size, and the rest are checked
 * against their fixed size. Each call then fills a local status, which is turned into an exception
 * after the hardware returns. The functions keep no state between calls.
 */
#include "plugin/hwaccess/PortProperties.h"

#include <cstring>
#include <exception>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin/hwaccess/DevicePortAccess.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kComponentPortProperties = 9;
constexpr uint32_t kFileIdPortProperties = 82;
constexpr uint32_t kWriteFlag = 3;
constexpr uint32_t kMaxVariableSize = 512;

// The value type is the top byte of the id: 0x03E20012 has type 3 and counts as variable-size,
// while 0x07E30007 has type 7 and is held to its fixed size.
uint32_t TypeOf(uint32_t propertyId) { return propertyId >> 24; }
constexpr uint32_t kTypeDouble = 0x01;
constexpr uint32_t kTypeBool = 0x02;

[[noreturn]] void Raise(uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kComponentPortProperties, kFileIdPortProperties, line, code);
}

// Drops the error when an exception is already in flight, because a second one escaping from a
// destructor during unwinding would terminate the process. Callers running in such a destructor
// therefore get no sign of the failure.
void RaiseUnlessUnwinding(const cEnsStatus& status) {
    if (std::uncaught_exceptions() == 0) ThrowIfEnsError(status);
}

void CheckObject(iDobEnsIF* object) {
    if (!object) throw nZOVURA000::cExceptionBase(kComponentPortProperties, kFileIdPortProperties, __LINE__);
}
}  // namespace

bool IsVariableSizeProperty(uint32_t propertyId) {
    switch (TypeOf(propertyId)) {
    case 0x03: case 0x04: case 0x06: case 0x08: case 0x0A: case 0x0B: case 0x0C:
        return true;
    default:
        return false;
    }
}

void GetPortProperty(iDobEnsIF* object, uint32_t propertyId, uint32_t size, void* buffer) {
    if (!buffer) Raise(__LINE__, kelvornErrNullPointer);
    if (TypeOf(propertyId) == kTypeDouble) Raise(__LINE__, kelvornErrPropertyNotServed);
    CheckObject(object);
    if (TypeOf(propertyId) == kTypeBool) {
        if (size == 0) Raise(__LINE__, kelvornErrBufferTooSmall);
        uint32_t word = 0;
        uint32_t returned = 0;
        cEnsStatus status;
        // The hardware writes a local 4-byte word, so a caller's one-byte bool is never overrun.
        object->GetProperty(propertyId, sizeof word, &word, &returned, status);
        RaiseUnlessUnwinding(status);
        // Zeroing waits until the status has been checked, so a failed read leaves the caller's
        // buffer as it was.
        std::memset(buffer, 0, size);
        if (word != 0) static_cast<uint8_t*>(buffer)[0] = 1;
        return;
    }
    // Variable-size ids skip this check because they have no fixed size to compare with; their
    // `size` goes to the hardware as the limit.
    if (!IsVariableSizeProperty(propertyId) && GetPropertyValueSize(propertyId) > size)
        Raise(__LINE__, kelvornErrBufferTooSmall);
    uint32_t returned = 0;
    cEnsStatus status;
    object->GetProperty(propertyId, size, buffer, &returned, status);
    RaiseUnlessUnwinding(status);
}

void SetPortProperty(iDobEnsIF* object, uint32_t propertyId, uint32_t size, const void* value) {
    if (TypeOf(propertyId) == kTypeDouble) Raise(__LINE__, kelvornErrPropertyNotServed);
    CheckObject(object);
    cEnsStatus status;
    if (TypeOf(propertyId) == kTypeBool) {
        if (size == 0) Raise(__LINE__, kelvornErrBufferTooSmall);
        if (!value) Raise(__LINE__, kelvornErrNullPointer);
        // Only the first byte is looked at and any nonzero value becomes 1, so a wider integer
        // whose first byte is 0 is written as false.
        const uint32_t word = static_cast<const uint8_t*>(value)[0] != 0 ? 1 : 0;
        object->SetProperty(propertyId, sizeof word, &word, status, kWriteFlag);
    } else if (IsVariableSizeProperty(propertyId)) {
        if (size > kMaxVariableSize) Raise(__LINE__, kelvornErrBufferTooSmall);
        object->SetProperty(propertyId, size, value, status, kWriteFlag);
    } else {
        if (size < GetPropertyValueSize(propertyId)) Raise(__LINE__, kelvornErrBufferTooSmall);
        if (!value) Raise(__LINE__, kelvornErrNullPointer);
        object->SetProperty(propertyId, size, value, status, kWriteFlag);
    }
    RaiseUnlessUnwinding(status);
}

tPortTime GetPortTimeProperty(iDobEnsIF* object, uint32_t propertyId) {
    CheckObject(object);
    tPortTime time;
    uint32_t returned = 0;
    cEnsStatus status;
    object->GetProperty(propertyId, sizeof time.raw, &time.raw, &returned, status);
    RaiseUnlessUnwinding(status);
    // All ones is the marker for no time and must be tested before the division, which would
    // otherwise give about 4295 s. A raw value of 2500000 becomes 2.5.
    time.seconds = time.raw == 0xFFFFFFFFu ? -1.0 : static_cast<double>(time.raw) / 1e6;
    return time;
}

uint32_t ReadPortState(iDobEnsIF* object, uint32_t offset) {
    CheckObject(object);
    uint32_t word = 0;
    cEnsStatus status;
    object->GetState(offset, sizeof word, &word, status);
    // Unlike the property functions, this throws even while another exception is unwinding, so it
    // must not be called from a destructor that lets exceptions out.
    ThrowIfEnsError(status);
    return word & 7u;
}

}  // namespace kelvrnpi
