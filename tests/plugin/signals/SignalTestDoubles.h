#pragma once
// A database answering properties from a table, and a frame object over a
// plain image, for the signal model's tests.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/cMessage.h"

namespace signaltest {

class TableDb : public keldynlibgen::VornDbInterface {
public:
    int IsOpenDatabaseAvailable() const override { return 1; }
    void OpenDatabase(uint8_t, const char*, uint32_t*, cEnsStatus*) override {}
    int IsCloseDatabaseAvailable() const override { return 1; }
    void CloseDatabase(uint8_t, uint32_t, uint8_t, cEnsStatus*) override {}
    int IsFindObjectAvailable() const override { return 1; }
    void FindObject(uint32_t, uint32_t, const char*, uint32_t*, cEnsStatus* status) override {
        status->SetError(14, 1, 1, kelvornErrDbRowNotFound);
    }
    int IsGetPropertySizeAvailable() const override { return 1; }
    void GetPropertySize(uint32_t ref, uint32_t id, uint32_t* size, cEnsStatus*) override {
        auto it = values.find({ref, id});
        *size = it == values.end() ? 0 : static_cast<uint32_t>(it->second.size());
    }
    int IsGetPropertyAvailable() const override { return 1; }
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
        std::memcpy(value, it->second.data(), it->second.size());
    }
    int IsGetReferenceClassAvailable() const override { return 1; }
    void GetReferenceClass(uint32_t ref, uint32_t* classOut, cEnsStatus*) override { *classOut = (ref >> 28) << 16; }
    int IsLockDatabaseObjectAvailable() const override { return 1; }
    void* LockDatabaseObject(uint32_t, cEnsStatus*) override {
        ++locks;
        return &locks;
    }
    int IsUnlockDatabaseObjectAvailable() const override { return 1; }
    void UnlockDatabaseObject(void* handle) override {
        if (handle == &locks) --locks;
    }

    template <typename T>
    void Set(uint32_t ref, uint32_t id, const T& value) {
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        values[{ref, id}] = bytes;
    }

    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> values;
    int locks = 0;
};

// References in these tests carry their object class in the top nibble.
inline constexpr uint32_t kFrameRef = 0x20000001;
inline constexpr uint32_t kPduRef = 0x80000001;
inline uint32_t SignalRef(uint32_t n) { return 0x30000000 | n; }

struct SignalDef {
    uint32_t startBit = 0, numBits = 8, byteOrder = 0, dataType = 1;
    double factor = 1.0, offset = 0.0, defaultValue = 0.0;
    bool mode = false, dynamic = false;
    uint32_t muxValue = 0;
};

inline kelvrnpi::tSignalRecord AddSignal(TableDb& db, uint32_t ref, const SignalDef& s, uint32_t payloadLength = 8) {
    kelvrnpi::tSignalRecord r{};
    r.frameRef = kFrameRef;
    r.pduRef = kPduRef;
    r.startBit = s.startBit;
    r.numBits = s.numBits;
    r.byteOrder = s.byteOrder;
    r.dataType = s.dataType;
    r.modeSignal = s.mode ? 1 : 0;
    r.dynamic = s.dynamic ? 1 : 0;
    r.muxValue = s.muxValue;
    r.factor = s.factor;
    r.offset = s.offset;
    r.defaultValue = s.defaultValue;
    db.Set(ref, qvPropInternalSig_LayoutRecord, r);
    db.Set(ref, qvPropSig_PDURef, kPduRef);
    db.Set(kPduRef, qvPropPDU_PayloadLen, payloadLength);
    return r;
}

// A frame object with an image and nothing behind it.
class TestMessage final : public kelvrnpi::cMessage {
public:
    TestMessage(std::shared_ptr<kelvrnpi::cDatabaseHelper> helper, uint32_t payloadLength)
        : cMessage(std::move(helper), kFrameRef, -1) {
        SetPayloadLayout(payloadLength);
    }
    void Bind(const kelvrnpi::tDataObjectContext&, cEnsStatus*) override {}
    void SetTime(uint64_t stamp) { std::memcpy(GetImage(), &stamp, sizeof stamp); }
};

}  // namespace signaltest
