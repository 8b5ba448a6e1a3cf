#pragma once
// The descriptor of an open stream, for locking it.
#include <cstdio>

namespace kelvorndb {

// *descriptor = the stream's descriptor; a stream without one throws
// kelerr::Exception (-52008, errno EBADF in the detail).
void fileDescriptorOf(int* descriptor, std::FILE* stream);

}  // namespace kelvorndb
