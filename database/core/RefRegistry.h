#pragma once
// The reference registry: issues references for the objects of open
// databases, maps each back to its row handle and each row handle to the
// reference already issued for it. Error objects are not kept here.
//
// No lock of its own: callers hold the API lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "database/core/DbTypes.h"
#include "database/core/ObjectRef.h"

namespace kelvorndb {

class RefRegistry {
public:
    RefRegistry();

    // Class code (class number << 16) of any reference; error objects 0xF0000.
    static uint32_t classOf(DbObjectRef ref);
    // Accepts 0x00000 .. 0x80000 in steps of 0x10000; throws 0xBFF6313F otherwise.
    static void checkClass(uint32_t classCode);

    // The row handle of `ref`, or the invalid handle.
    DbRowHandle lookup(DbObjectRef ref) const;
    // The reference already issued for the row, 0 when none.
    DbObjectRef findByRow(uint32_t classCode, const DbRowHandle& row) const;
    // findByRow, else allocate. Throws 0xBFF6313F for a bad class.
    DbObjectRef findOrCreate(uint32_t classCode, const DbRowHandle& row);
    // A new reference for the row, entered in both maps; 0 when none can be
    // issued. Throws 0xBFF6313F for a bad class.
    DbObjectRef allocate(uint32_t classCode, const DbRowHandle& row);
    // Erases the reference and its row handle.
    void remove(DbObjectRef ref);
    // Empties the maps of `index` and restarts its counters at 1.
    void closeDatabase(DbIndex index);
    // Number of references held for `index`.
    size_t countRefs(DbIndex index) const;
    // Writes the references of `index`, class 0 first, each class ascending,
    // at most `capacity`; returns the number written when all fit, else a
    // number above `capacity`.
    size_t listRefs(DbIndex index, DbObjectRef* buffer, size_t capacity) const;

    // Next counter of (index, class number); for tests of the overflow path.
    uint32_t nextCounter(DbIndex index, uint32_t classNumber) const;
    void setNextCounter(DbIndex index, uint32_t classNumber, uint32_t counter);

private:
    static constexpr unsigned kClasses = kLastObjectClassNumber + 1;

    struct ClassMaps {
        std::unordered_map<uint32_t, uint32_t> refToRow;  // reference -> row id
        std::unordered_map<uint32_t, uint32_t> rowToRef;  // row id -> reference
        uint32_t nextCounter = 1;
    };

    const ClassMaps* maps(uint32_t index, uint32_t classNumber) const;
    ClassMaps* maps(uint32_t index, uint32_t classNumber);

    std::array<std::array<ClassMaps, kClasses>, DbIndex::kCount> m_maps;
};

}  // namespace kelvorndb
