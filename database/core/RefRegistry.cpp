/*
 * Issues object references and translates between them and row ids. Each pair of database index
 * and class number has its own two maps and counter, and a reference encodes both numbers, so a
 * lookup goes straight to the right maps. findOrCreate searches the row map first and calls
 * allocate only when that finds nothing; allocate then fills both maps.
 */
#include "database/core/RefRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "database/core/DbStatus.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {
// Bounds the search for a free number, so allocate also ends when nearly all numbers are taken.
constexpr int kRandomDraws = 100;
}

RefRegistry::RefRegistry() = default;

uint32_t RefRegistry::classOf(DbObjectRef ref) { return classCodeOf((ref >> 24) & 0xF); }

// 0x50000 passes, 0x50001 fails on its low half, and the error class 0xF0000 fails on its number.
void RefRegistry::checkClass(uint32_t classCode) {
    if ((classCode & 0xFFFF) != 0 || (classCode >> 16) > kLastObjectClassNumber) {
        throwDbError(kFileRefs, __LINE__, kelvornErrDbRowNotFound);
    }
}

// Null stands for an index or class out of range; callers turn it into their own empty result.
const RefRegistry::ClassMaps* RefRegistry::maps(uint32_t index, uint32_t classNumber) const {
    if (index >= DbIndex::kCount || classNumber >= kClasses) return nullptr;
    return &m_maps[index][classNumber];
}

RefRegistry::ClassMaps* RefRegistry::maps(uint32_t index, uint32_t classNumber) {
    if (index >= DbIndex::kCount || classNumber >= kClasses) return nullptr;
    return &m_maps[index][classNumber];
}

DbRowHandle RefRegistry::lookup(DbObjectRef ref) const {
    const SplitObjectRef split = splitObjectRef(ref);
    const ClassMaps* m = maps(split.index, split.classNumber);
    if (m == nullptr) return {};
    const auto it = m->refToRow.find(ref);
    if (it == m->refToRow.end()) return {};
    // The maps store the bare row id, so the database index comes from the reference.
    return DbRowHandle(it->second, split.index);
}

DbObjectRef RefRegistry::findByRow(uint32_t classCode, const DbRowHandle& row) const {
    const ClassMaps* m = maps(row.index.value, classNumberOf(classCode));
    if (m == nullptr || (classCode >> 16) >= kClasses) return 0;
    const auto it = m->rowToRef.find(row.row.value);
    return it == m->rowToRef.end() ? 0 : it->second;
}

// The class is checked first because findByRow answers 0 for a bad class instead of throwing.
DbObjectRef RefRegistry::findOrCreate(uint32_t classCode, const DbRowHandle& row) {
    checkClass(classCode);
    const DbObjectRef found = findByRow(classCode, row);
    return found != 0 ? found : allocate(classCode, row);
}

// Does not look for an earlier reference of the row. A second call issues another one: both then
// look up the row, but findByRow returns the newer.
DbObjectRef RefRegistry::allocate(uint32_t classCode, const DbRowHandle& row) {
    checkClass(classCode);
    const uint32_t index = row.index.value;
    const uint32_t classNumber = classNumberOf(classCode);
    ClassMaps* m = maps(index, classNumber);
    if (m == nullptr || !row.row.isValid()) return 0;

    DbObjectRef ref = 0;
    const uint32_t k = m->nextCounter;
    if (k <= kMaxRefCounter) {
        // Class 0 has a single object per database, with the fixed counter 1, and its counter does
        // not advance.
        if (classNumber == 0) {
            ref = makeObjectRef(index, 0, 1);
            if (lookup(ref).isValid()) return 0;
        } else {
            ref = makeObjectRef(index, classNumber, k);
            // remove does not lower the counter, so freed numbers are not reissued while counting
            // up.
            m->nextCounter = k + 1;
        }
    } else {
        // Once the counter has passed its maximum, random numbers are tried until one is free,
        // which may be one that was removed earlier.
        for (int draw = 0; draw < kRandomDraws && ref == 0; ++draw) {
            const DbObjectRef candidate =
                makeObjectRef(index, classNumber, static_cast<uint32_t>(std::rand()) & kMaxRefCounter);
            if (!lookup(candidate).isValid()) ref = candidate;
        }
        if (ref == 0) return 0;
    }
    m->refToRow[ref] = row.row.value;
    m->rowToRef[row.row.value] = ref;
    return ref;
}

void RefRegistry::remove(DbObjectRef ref) {
    const SplitObjectRef split = splitObjectRef(ref);
    ClassMaps* m = maps(split.index, split.classNumber);
    if (m == nullptr) return;
    const auto forward = m->refToRow.find(ref);
    if (forward == m->refToRow.end()) return;
    const auto reverse = m->rowToRef.find(forward->second);
    if (reverse == m->rowToRef.end()) return;
    // A row re-issued under a newer reference keeps that one.
    if (reverse->second == ref) m->rowToRef.erase(reverse);
    m->refToRow.erase(forward);
}

// Restarted counters issue the same numbers again, so references must not be kept across a close.
void RefRegistry::closeDatabase(DbIndex index) {
    if (!index.isValid()) return;
    for (ClassMaps& m : m_maps[index.value]) {
        m.refToRow.clear();
        m.rowToRef.clear();
        m.nextCounter = 1;
    }
}

size_t RefRegistry::countRefs(DbIndex index) const {
    if (!index.isValid()) return 0;
    size_t count = 0;
    for (const ClassMaps& m : m_maps[index.value]) count += m.refToRow.size();
    return count;
}

// With 5 references and capacity 3, the first 3 are written and 5 is returned. A null buffer only
// counts.
size_t RefRegistry::listRefs(DbIndex index, DbObjectRef* buffer, size_t capacity) const {
    if (!index.isValid()) return 0;
    std::vector<DbObjectRef> refs;
    refs.reserve(countRefs(index));
    for (const ClassMaps& m : m_maps[index.value]) {
        const size_t classStart = refs.size();
        for (const auto& entry : m.refToRow) refs.push_back(entry.first);
        // Hash maps have no order; sorting just this class's part keeps the classes in sequence.
        std::sort(refs.begin() + static_cast<std::ptrdiff_t>(classStart), refs.end());
    }
    if (buffer != nullptr) std::copy_n(refs.begin(), std::min(capacity, refs.size()), buffer);
    return refs.size();
}

uint32_t RefRegistry::nextCounter(DbIndex index, uint32_t classNumber) const {
    const ClassMaps* m = maps(index.value, classNumber);
    return m == nullptr ? 0 : m->nextCounter;
}

// A counter above kMaxRefCounter makes the next allocate draw random numbers.
void RefRegistry::setNextCounter(DbIndex index, uint32_t classNumber, uint32_t counter) {
    if (ClassMaps* m = maps(index.value, classNumber)) m->nextCounter = counter;
}

}  // namespace kelvorndb
