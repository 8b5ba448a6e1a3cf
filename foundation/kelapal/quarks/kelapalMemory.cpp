/*
 * Wraps the global new and delete so that lack of memory becomes a status code instead of an
 * exception. Both allocators refuse when the status already holds an error and otherwise pass
 * their result through ReportIfNull.
 */
#include "foundation/kelapal/quarks/kelapalMemory.h"

#include <new>

#include "foundation/kelapal/quarks/tStatus.h"

using nKELAPAL000::tStatus;

namespace {

void* ReportIfNull(void* memory, tStatus& status, const char* sourceFile, int sourceLine) {
    if (memory == nullptr) {
        status.SetCode(kelapalerr_memoryFull, kelapalComponentName, sourceFile, static_cast<uint64_t>(sourceLine));
    }
    return memory;
}

}  // namespace

void* kelapalNew(size_t size, tStatus& status, const char* sourceFile, int sourceLine) {
    if (status.IsFatal()) return nullptr;
    return ReportIfNull(::operator new(size, std::nothrow), status, sourceFile, sourceLine);
}

void* kelapalNewArray(size_t size, tStatus& status, const char* sourceFile, int sourceLine) {
    if (status.IsFatal()) return nullptr;
    return ReportIfNull(::operator new[](size, std::nothrow), status, sourceFile, sourceLine);
}

void kelapalDelete(void* memory) { ::operator delete(memory); }

// Pairs with kelapalNewArray: freeing memory from new[] with plain delete is undefined behaviour.
void kelapalDeleteArray(void* memory) { ::operator delete[](memory); }
