/*
 * Packs and unpacks object references; both directions subtract 0x80000000, which modulo 2^32 just
 * flips bit 31 and so undoes itself.
 */
#include "database/core/ObjectRef.h"

#include "database/core/DbStatus.h"

namespace kelvorndb {

DbObjectRef makeObjectRef(uint32_t index, uint32_t classNumber, uint32_t counter) {
    if (index >= 64 || classNumber > 15 || counter > kMaxRefCounter) {
        throwDbInternalError(kFileRefs, __LINE__);
    }
    // Index 17, class 8 and counter 5 give 0x18400005 here and 0x98400005 as the returned
    // reference.
    const uint32_t value =
        ((index & 0xF) << 28) | (classNumber << 24) | (((index >> 4) & 0x3) << 22) | counter;
    return value - 0x80000000u;
}

SplitObjectRef splitObjectRef(DbObjectRef ref) {
    const uint32_t value = ref - 0x80000000u;
    SplitObjectRef split;
    split.index = (value >> 28) + 16 * ((value >> 22) & 0x3);
    split.classNumber = (value >> 24) & 0xF;
    split.counter = value & kMaxRefCounter;
    return split;
}

}  // namespace kelvorndb
