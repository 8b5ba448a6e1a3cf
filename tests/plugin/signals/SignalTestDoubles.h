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
#include "tests/plugin/support/FakeVornDb.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/cMessage.h"

namespace signaltest {

class TableDb : public pitest::TableVornDb {
public:
    void GetReferenceClass(uint32_t ref, uint32_t* classOut, cEnsStatus*) override { *classOut = (ref >> 28) << 16; }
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
