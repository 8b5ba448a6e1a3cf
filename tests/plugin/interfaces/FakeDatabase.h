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
#include "plugin/dbhelper/VornDbInterface.h"

namespace keltest {

class FakeDatabase : public keldynlibgen::VornDbInterface {
public:
    template <typename T>
    void Set(uint32_t ref, uint32_t id, const T& value) {
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        values[{ref, id}] = bytes;
    }
    void SetText(uint32_t ref, uint32_t id, const std::string& text) {
        values[{ref, id}] = std::vector<uint8_t>(text.begin(), text.end());
        values[{ref, id}].push_back(0);
    }
    void SetRefs(uint32_t ref, uint32_t id, const std::vector<uint32_t>& refs) {
        std::vector<uint8_t> bytes(refs.size() * 4);
        if (!refs.empty()) std::memcpy(bytes.data(), refs.data(), bytes.size());
        values[{ref, id}] = bytes;
    }

    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> values;
    int locks = 0;
    int unlocks = 0;

    int IsOpenDatabaseAvailable() const override { return 0; }
    void OpenDatabase(uint8_t, const char*, uint32_t*, cEnsStatus*) override {}
    int IsCloseDatabaseAvailable() const override { return 0; }
    void CloseDatabase(uint8_t, uint32_t, uint8_t, cEnsStatus*) override {}
    int IsFindObjectAvailable() const override { return 0; }
    void FindObject(uint32_t, uint32_t, const char*, uint32_t*, cEnsStatus*) override {}
    int IsGetPropertySizeAvailable() const override { return 1; }
    void GetPropertySize(uint32_t ref, uint32_t id, uint32_t* size, cEnsStatus* status) override {
        if (status->IsFatal()) return;
        auto it = values.find({ref, id});
        if (it == values.end()) {
            status->SetError(14, 1, __LINE__, kelvornErrDbValueUndefined);
            return;
        }
        *size = static_cast<uint32_t>(it->second.size());
    }
    int IsGetPropertyAvailable() const override { return 1; }
    void GetProperty(uint32_t ref, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override {
        if (status->IsFatal()) return;
        auto it = values.find({ref, id});
        if (it == values.end()) {
            status->SetError(14, 1, __LINE__, kelvornErrDbValueUndefined);
            return;
        }
        if (size < it->second.size() && (id >> 24) != 0x03) {
            status->SetError(14, 1, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        std::memcpy(value, it->second.data(), std::min<size_t>(size, it->second.size()));
    }
    int IsGetReferenceClassAvailable() const override { return 0; }
    void GetReferenceClass(uint32_t, uint32_t*, cEnsStatus*) override {}
    int IsLockDatabaseObjectAvailable() const override { return 1; }
    void* LockDatabaseObject(uint32_t ref, cEnsStatus*) override {
        ++locks;
        return reinterpret_cast<void*>(static_cast<uintptr_t>(ref));
    }
    int IsUnlockDatabaseObjectAvailable() const override { return 1; }
    void UnlockDatabaseObject(void*) override { ++unlocks; }
};

}  // namespace keltest
