#pragma once
// Checked property and state access on hardware data objects. Every check
// throws before the hardware is called, so a refused access changes
// nothing; hardware errors are thrown as the status exception.
#include <cstdint>

#include "hwmanager/core/dob/iDobEnsIF.h"

namespace kelvrnpi {

// Reads a property into `buffer` (`size` bytes). Bool ids are read as a
// 4-byte word and stored as one byte 0 or 1 after the buffer is zeroed.
void GetPortProperty(iDobEnsIF* object, uint32_t propertyId, uint32_t size, void* buffer);

// Writes a property with flag 3. Bool ids are sent as a 4-byte 0 or 1;
// variable-size values are limited to 512 bytes.
void SetPortProperty(iDobEnsIF* object, uint32_t propertyId, uint32_t size, const void* value);

// A 4-byte microsecond property, raw and in seconds (-1 for all ones).
struct tPortTime {
    uint32_t raw = 0;
    double seconds = 0.0;
};
tPortTime GetPortTimeProperty(iDobEnsIF* object, uint32_t propertyId);

// The low 3 bits of the state word at `offset`.
uint32_t ReadPortState(iDobEnsIF* object, uint32_t offset);

// True for property ids whose value has no fixed size.
bool IsVariableSizeProperty(uint32_t propertyId);

}  // namespace kelvrnpi
