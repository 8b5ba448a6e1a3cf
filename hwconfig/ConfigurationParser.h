#pragma once
// Reader of the hardware-configuration file's XML text into a storage.
#include <istream>

#include "hwconfig/iStorage.h"

namespace kelvrnhc {

// Parses the text of `stream` into `storage` through its iStorage slots.
//
// When the root's magnum equals the storage's and `stopWhenCurrent` is set,
// reading stops there and the storage stays as it is; a magnum of 0 always
// re-reads (and sets the storage's magnum to 1); any other magnum clears
// the storage and reads every device. Text that is not well formed, an
// element in the wrong place, a missing attribute or a number that does not
// convert throws an internal error, a protocol other than 1, 2, 3 or 6
// 0xBFF6308A. The storage may then hold part of the file.
void ParseConfiguration(iStorage& storage, std::istream& stream, bool stopWhenCurrent);

}  // namespace kelvrnhc
