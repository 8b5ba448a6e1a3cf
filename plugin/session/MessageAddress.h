#pragma once
// Operations on the message address a frame object hands to its data object.
#include <cstdint>

#include "hwmanager/core/proxy/tMessageAddress.h"

namespace kelvrnpi {

// Copies n bytes (a multiple of 4, at most 16) into the word area; false and
// no change for a null source or any other n.
bool SetMessageAddress(tMessageAddress& address, const void* source, uint32_t n);
// Total length: 4 plus the data bytes.
uint32_t GetMessageAddressSize(const tMessageAddress& address);
// Copies the first total-length bytes; false for a null or short buffer.
bool CopyMessageAddress(const tMessageAddress& address, void* buffer, uint32_t bufferSize);
void ClearMessageAddress(tMessageAddress& address);

}  // namespace kelvrnpi
