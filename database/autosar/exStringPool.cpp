/*
 * Interns a text, taking null as empty and turning a null result into std::bad_alloc.
 */
#include "database/autosar/exStringPool.h"

#include <new>

namespace kelvornar {

const char* exStringPool::intern(const char* text) {
    const char* pooled = pool_.Intern(text ? text : "");
    if (!pooled) throw std::bad_alloc();
    return pooled;
}

}  // namespace kelvornar
