#pragma once
// Allocation that reports through a platform status instead of throwing.
#include <cstddef>

namespace nKELAPAL000 {
struct tStatus;
}

// Null without allocating when `status` holds an error; on failure records
// kelapalerr_memoryFull (component "vorn", the caller's location) and
// returns null. Free with kelapalDelete / kelapalDeleteArray.
void* kelapalNew(size_t size, nKELAPAL000::tStatus& status, const char* sourceFile = __builtin_FILE(),
                 int sourceLine = __builtin_LINE());
void* kelapalNewArray(size_t size, nKELAPAL000::tStatus& status, const char* sourceFile = __builtin_FILE(),
                      int sourceLine = __builtin_LINE());
void kelapalDelete(void* memory);
void kelapalDeleteArray(void* memory);
