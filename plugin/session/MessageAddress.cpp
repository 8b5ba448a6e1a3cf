/*
 * Fills, measures, copies and clears a message address whose total length is 4 more than its data
 * bytes, so 8 bytes give a word count of 2 and a length of 12.
 */
#include "plugin/session/MessageAddress.h"

#include <cstring>

namespace kelvrnpi {

bool SetMessageAddress(tMessageAddress& address, const void* source, uint32_t n) {
    if (!source || n > tMessageAddress::kMaxDataBytes || n % 4 != 0) return false;
    std::memcpy(address.data, source, n);
    address.wordCount = static_cast<uint16_t>(n / 4);
    address.totalLength = n + 4;
    return true;
}

uint32_t GetMessageAddressSize(const tMessageAddress& address) { return address.totalLength; }

bool CopyMessageAddress(const tMessageAddress& address, void* buffer, uint32_t bufferSize) {
    const uint32_t length = address.totalLength;
    // A total length above the struct's size is refused, as the copy would read past the object.
    if (!buffer || bufferSize < length || length > sizeof(tMessageAddress)) return false;
    std::memcpy(buffer, &address, length);
    return true;
}

void ClearMessageAddress(tMessageAddress& address) { address = tMessageAddress{}; }

}  // namespace kelvrnpi
