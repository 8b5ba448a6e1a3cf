/*
 * Serves database properties to the tests from a table keyed by object reference and property id.
 * A test fills the table first, and the code under test then asks for a size and a value; both
 * calls raise an error for an absent entry and do nothing on a fatal status. Locks and unlocks are
 * only counted, so a test can compare the two numbers.
 */
#pragma once
// A database gateway answering properties from a table, counting object
// locks.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "tests/plugin/support/FakeVornDb.h"

namespace keltest {

class FakeDatabase : public pitest::TableVornDb {
public:
    void SetText(uint32_t ref, uint32_t id, const std::string& text) {
        values[{ref, id}] = std::vector<uint8_t>(text.begin(), text.end());
        // The terminating zero is stored too, so "abc" has a property size of 4.
        values[{ref, id}].push_back(0);
    }
    void SetRefs(uint32_t ref, uint32_t id, const std::vector<uint32_t>& refs) { SetWords(ref, id, refs); }

    int unlocks = 0;

    int IsOpenDatabaseAvailable() const override { return 0; }
    int IsCloseDatabaseAvailable() const override { return 0; }
    int IsFindObjectAvailable() const override { return 0; }
    void FindObject(uint32_t, uint32_t, const char*, uint32_t*, cEnsStatus*) override {}
    void GetPropertySize(uint32_t ref, uint32_t id, uint32_t* size, cEnsStatus* status) override {
        if (status->IsFatal()) return;
        auto it = values.find({ref, id});
        if (it == values.end()) {
            status->SetError(14, 1, __LINE__, kelvornErrDbValueUndefined);
            return;
        }
        *size = static_cast<uint32_t>(it->second.size());
    }
    void GetProperty(uint32_t ref, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override {
        if (status->IsFatal()) return;
        auto it = values.find({ref, id});
        if (it == values.end()) {
            status->SetError(14, 1, __LINE__, kelvornErrDbValueUndefined);
            return;
        }
        // A buffer that is too small is an error except for ids with type byte 0x03, whose text is
        // cut to fit. Reading the 4 bytes of "abc" into 2 gives "ab" without a terminating zero.
        if (size < it->second.size() && (id >> 24) != 0x03) {
            status->SetError(14, 1, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        std::memcpy(value, it->second.data(), std::min<size_t>(size, it->second.size()));
    }
    int IsGetReferenceClassAvailable() const override { return 0; }
    void* LockDatabaseObject(uint32_t ref, cEnsStatus*) override {
        ++locks;
        // The handle is just the reference number cast to a pointer, so it must not be
        // dereferenced, and reference 0 gives null.
        return reinterpret_cast<void*>(static_cast<uintptr_t>(ref));
    }
    void UnlockDatabaseObject(void*) override { ++unlocks; }
};

}  // namespace keltest
