#pragma once
// Database gateway doubles for the plug-in's tests. FakeVornDb answers every
// call neutrally (all available, nothing found, nothing written); a test
// derives from it and overrides only what it looks at. TableVornDb serves
// properties from a byte table and counts object locks.
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin/dbhelper/VornDbInterface.h"

namespace pitest {

class FakeVornDb : public keldynlibgen::VornDbInterface {
public:
    int IsOpenDatabaseAvailable() const override { return 1; }
    void OpenDatabase(uint8_t, const char*, uint32_t*, cEnsStatus*) override {}
    int IsCloseDatabaseAvailable() const override { return 1; }
    void CloseDatabase(uint8_t, uint32_t, uint8_t, cEnsStatus*) override {}
    int IsFindObjectAvailable() const override { return 1; }
    void FindObject(uint32_t, uint32_t, const char*, uint32_t*, cEnsStatus*) override {}
    int IsGetPropertySizeAvailable() const override { return 1; }
    void GetPropertySize(uint32_t, uint32_t, uint32_t*, cEnsStatus*) override {}
    int IsGetPropertyAvailable() const override { return 1; }
    void GetProperty(uint32_t, uint32_t, uint32_t, void*, cEnsStatus*) override {}
    int IsGetReferenceClassAvailable() const override { return 1; }
    void GetReferenceClass(uint32_t, uint32_t*, cEnsStatus*) override {}
    int IsLockDatabaseObjectAvailable() const override { return 1; }
    void* LockDatabaseObject(uint32_t, cEnsStatus*) override { return nullptr; }
    int IsUnlockDatabaseObjectAvailable() const override { return 1; }
    void UnlockDatabaseObject(void*) override {}
};

// Properties keyed by (reference, property id). A missing entry reads as an
// undefined value, a short buffer as too small; no object can be found by
// name. Locks hand out one handle and count how many are held.
class TableVornDb : public FakeVornDb {
public:
    void FindObject(uint32_t, uint32_t, const char*, uint32_t*, cEnsStatus* status) override {
        status->SetError(14, 1, 1, kelvornErrDbRowNotFound);
    }
    void GetPropertySize(uint32_t ref, uint32_t id, uint32_t* size, cEnsStatus*) override {
        auto it = values.find({ref, id});
        *size = it == values.end() ? 0 : static_cast<uint32_t>(it->second.size());
    }
    void GetProperty(uint32_t ref, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override {
        auto it = values.find({ref, id});
        if (it == values.end()) {
            status->SetError(14, 1, 1, kelvornErrDbValueUndefined);
            return;
        }
        if (it->second.size() > size) {
            status->SetError(14, 1, 1, kelvornErrBufferTooSmall);
            return;
        }
        if (!it->second.empty()) std::memcpy(value, it->second.data(), it->second.size());
    }
    void* LockDatabaseObject(uint32_t, cEnsStatus*) override {
        ++locks;
        return &locks;
    }
    void UnlockDatabaseObject(void* handle) override {
        if (handle == &locks) --locks;
    }

    void SetBytes(uint32_t ref, uint32_t id, std::vector<uint8_t> bytes) { values[{ref, id}] = std::move(bytes); }
    void SetWords(uint32_t ref, uint32_t id, const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes(words.size() * 4);
        if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
        SetBytes(ref, id, std::move(bytes));
    }
    template <typename T>
    void Set(uint32_t ref, uint32_t id, const T& value) {
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        SetBytes(ref, id, std::move(bytes));
    }
    void Erase(uint32_t ref, uint32_t id) { values.erase({ref, id}); }

    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> values;
    int locks = 0;
};

}  // namespace pitest
