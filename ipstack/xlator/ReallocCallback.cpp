/*
 * Allocates, resizes and frees memory for texts that pass between translators and their callers,
 * and copies texts through such a callback.
 */
#include <cstdlib>
#include <cstring>

#include "ipstack/xlator/Xlator.h"
#include "ipstack/xlator/XlatorDetail.h"
#include "ipstack/xlator/XlatorLocation.h"

namespace kelxlator {

void* reallocCallback(void* pointer, size_t size, void*, kelerr::Status* status) {
    if (size == 0) {
        std::free(pointer);
        return nullptr;
    }
    // Freeing comes before this test, so it works after a failure too; the old block stays valid
    // when null is returned.
    if (status && status->IsFatal()) return nullptr;
    void* block = std::realloc(pointer, size);
    if (!block && status &&
        status->SetCodeWithLocation(kelapalerr_memoryFull, KELXLATOR_LOCATION(kelapalerr_memoryFull)))
        AppendDetailGroup(*status, "kelxlator_debug", {{"debug", "realloc failed"}});
    return block;
}

char* CopyText(const char* text, size_t length, ReallocCallback alloc, void* context, kelerr::Status* status) {
    // The extra byte holds the NUL.
    char* copy = static_cast<char*>(alloc(nullptr, length + 1, context, status));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace kelxlator
