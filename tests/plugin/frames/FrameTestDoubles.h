/*
 * Lets frame and session code run without a database file or a device. The Add helpers write
 * clusters, frames and signals into a TableDb as the raw records and property lists the code under
 * test reads back. MakeContext then joins a MemoryPort, an interface object and a session mode.
 * Data objects created through that port are MemoryDobs, which the port owns and keeps: a test
 * queues frames in their input, and looks at their output, properties, counters and creation
 * request afterwards.
 */
#pragma once
// Test doubles of the frame objects' surroundings: a database answering
// properties from a table, a device port that hands out data objects kept in
// memory, and interface objects of each protocol.
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/dob/iDobEnsIF.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "tests/plugin/support/FakeVornDb.h"
#include "tests/plugin/support/FrameQueue.h"
#include "tests/plugin/support/NullDob.h"
#include "tests/plugin/support/NullIco.h"
#include "plugin/frames/IcoQueries.h"
#include "plugin/session/cSession.h"

namespace a1test {

// ---- database

// References carry their class in the top half.
class TableDb : public pitest::TableVornDb {
public:
    // For example, reference 0x00010001 has class 0x00010000, so numbering within a class must
    // stay in the low 16 bits.
    void GetReferenceClass(uint32_t ref, uint32_t* refClass, cEnsStatus*) override { *refClass = ref & 0xFFFF0000u; }
};

// A 104-byte frame record with its fields placed at their offsets.
struct FrameRecordBuilder {
    // Fields that are not set read as 0.
    uint8_t bytes[104] = {};
    FrameRecordBuilder& U32(size_t offset, uint32_t value) {
        std::memcpy(bytes + offset, &value, 4);
        return *this;
    }
    FrameRecordBuilder& F64(size_t offset, double value) {
        std::memcpy(bytes + offset, &value, 8);
        return *this;
    }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(bytes, bytes + 104); }
};

// Describes a CAN frame for AddCanFrame; a test changes just the fields it is about. The defaults
// give a cyclic 8-byte frame with a standard identifier, sent every 10 ms.
struct CanFrameDef {
    uint32_t identifier = 0x123;
    uint32_t length = 8;
    uint32_t ioMode = 0;
    uint32_t timing = 0;       // 0 cyclic
    double period = 0.01;
    uint32_t application = 0;  // 1 J1939
    bool extended = false;
    bool j1939Tp = false;
    std::vector<uint8_t> defaultPayload;
};

inline constexpr uint32_t kCluster = 0x00010001;

// A frame's cluster needs this entry as well, because the frame record holds the cluster's
// reference but not its ISO mode.
inline void AddCluster(TableDb& db, uint32_t cluster, uint32_t protocol, uint32_t isoMode = 0) {
    db.SetWords(cluster, qvPropClst_Protocol, {protocol});
    db.SetWords(cluster, qvPropClst_CanFdIsoMode, {isoMode});
}

inline void AddCanFrame(TableDb& db, uint32_t frame, const CanFrameDef& def, uint32_t cluster = kCluster) {
    FrameRecordBuilder record;
    // Protocol 0 at offset 0 marks CAN. The offsets must match those ParseFrameRecord reads.
    record.U32(0, 0).U32(4, cluster).U32(8, def.identifier).U32(24, def.length).U32(28, def.extended ? 1 : 0);
    record.U32(32, def.timing).F64(40, def.period).U32(48, def.application).U32(52, def.j1939Tp ? 1 : 0);
    record.U32(56, def.ioMode);
    db.SetBytes(frame, qvPropInternalFrm_LayoutRecord, record.Bytes());
    // The cluster is stored twice, in the record and as a property of its own; both must name the
    // same one.
    db.SetWords(frame, qvPropFrm_ClusterRef, {cluster});
    // Stored even when empty, so the property exists with size 0 rather than being absent.
    db.SetBytes(frame, qvPropFrm_DefaultPayload, def.defaultPayload);
}

inline void AddLinFrame(TableDb& db, uint32_t frame, uint32_t identifier, uint32_t length, uint32_t checksum,
                        uint32_t cluster = kCluster) {
    FrameRecordBuilder record;
    // Protocol 2 marks LIN. The CAN fields stay 0, and the checksum type sits at offset 100, in
    // the last 4 bytes of the record.
    record.U32(0, 2).U32(4, cluster).U32(8, identifier).U32(24, length).U32(100, checksum);
    db.SetBytes(frame, qvPropInternalFrm_LayoutRecord, record.Bytes());
    db.SetWords(frame, qvPropFrm_ClusterRef, {cluster});
}

// An 80-byte signal record; start bit, bit count and byte order matter here.
inline void AddSignal(TableDb& db, uint32_t owner, uint32_t ownerListId, uint32_t signal, uint32_t startBit,
                      uint32_t numBits, uint32_t byteOrder) {
    uint8_t record[80] = {};
    std::memcpy(record + 12, &startBit, 4);
    std::memcpy(record + 16, &numBits, 4);
    std::memcpy(record + 20, &byteOrder, 4);
    db.SetBytes(signal, qvPropInternalSig_LayoutRecord, std::vector<uint8_t>(record, record + 80));
    std::vector<uint32_t> list;
    // SetWords below is given the full list, so the signals already there are read first and the
    // new one is put at the end. The first signal of an owner finds no entry and starts the list.
    // Adding the same signal twice lists it twice.
    auto it = db.values.find({owner, ownerListId});
    if (it != db.values.end()) {
        list.resize(it->second.size() / 4);
        std::memcpy(list.data(), it->second.data(), it->second.size());
    }
    list.push_back(signal);
    db.SetWords(owner, ownerListId, list);
}

// ---- data objects and port

class MemoryDob : public pitest::NullDob {
public:
    // Property ids. Input bytes, output bytes and output free are computed in GetProperty; entry
    // size and entry count come from the stored properties and must be set before they can be
    // read.
    static constexpr uint32_t kEntrySize = 0x00E40002;
    static constexpr uint32_t kEntryCount = 0x00E40003;
    static constexpr uint32_t kInputBytes = 0x00E40006;
    static constexpr uint32_t kOutputBytes = 0x00E40007;
    static constexpr uint32_t kOutputFree = 0x00E40008;

    void Commit(cEnsStatus&) override {
        ++commits;
        // States as GetState reports them: 0 not committed, 2 committed or stopped, 3 started.
        state = 2;
    }
    void DeCommit(cEnsStatus&) override { state = 0; }
    void Read(uint32_t askSize, uint32_t* returnedSize, void* data, cEnsStatus&, uint32_t frameCount,
              uint32_t* returnedFrames) override {
        pitest::ReadQueuedFrames(input, askSize, returnedSize, data, frameCount, returnedFrames);
        // Cleared even if frames are left in the queue; HasNewData still reports those by looking
        // at the queue itself.
        newData = false;
    }
    bool HasNewData(cEnsStatus&) override { return newData || !input.empty(); }
    void Write(uint32_t size, const void* data, cEnsStatus&) override {
        const auto* in = static_cast<const uint8_t*>(data);
        // Writes are joined into one run of bytes without marks between them, so a test splits the
        // output by the frames' own sizes. The write counter tells how many calls made it up.
        output.insert(output.end(), in, in + size);
        ++writes;
    }
    void GetProperty(uint32_t id, uint32_t size, void* buffer, uint32_t* returnedSize, cEnsStatus& status) override {
        uint32_t computed = 0;
        bool isComputed = true;
        // Computed ids come before the stored ones, so a value set under one of them with
        // SetProperty is kept but not returned here. To change the free space a test sets
        // outputFree.
        switch (id) {
        case kInputBytes:
            for (const auto& frame : input) computed += static_cast<uint32_t>(frame.size());
            break;
        case kOutputBytes: computed = static_cast<uint32_t>(output.size()); break;
        case kOutputFree: computed = outputFree; break;
        default: isComputed = false;
        }
        if (isComputed) {
            *returnedSize = 4;
            // A buffer under 4 bytes gets nothing, though the size needed is still reported.
            if (size >= 4) std::memcpy(buffer, &computed, 4);
            return;
        }
        auto it = props.find(id);
        if (it == props.end()) {
            // An id nobody has set is an error, not a zero, and leaves the returned size
            // untouched.
            status.SetError(9, 1, 1, kelvornErrPropertyNotServed);
            return;
        }
        *returnedSize = static_cast<uint32_t>(it->second.size());
        // Copies no more than the buffer holds, while the returned size is that of the whole
        // value, so a caller can tell that it was cut.
        std::memcpy(buffer, it->second.data(), std::min<size_t>(size, it->second.size()));
    }
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus&, uint32_t) override {
        const auto* in = static_cast<const uint8_t*>(value);
        // Replaces the former value together with its size.
        props[id] = std::vector<uint8_t>(in, in + size);
    }
    void Start(cEnsStatus&, uint32_t flag) override {
        startFlag = flag;
        state = 3;
    }
    void Stop(cEnsStatus&, uint32_t) override { state = 2; }
    void Flush(cEnsStatus&) override { ++flushes; }
    void CreateEventRef(uint32_t, uint32_t, const void*, uint32_t, int32_t* waitRef, cEnsStatus&) override {
        *waitRef = 77;
    }
    void GetState(uint32_t, uint32_t size, void* data, cEnsStatus&) override {
        std::memcpy(data, &state, size < 4 ? size : 4);
    }
    int32_t GetObjectHandle() const override { return handle; }

    // Gives 0 both for a property that was not set and for one set to 0; HasProp tells them apart.
    uint32_t PropU32(uint32_t id) const {
        auto it = props.find(id);
        uint32_t v = 0;
        if (it != props.end()) std::memcpy(&v, it->second.data(), std::min<size_t>(4, it->second.size()));
        return v;
    }
    bool HasProp(uint32_t id) const { return props.count(id) != 0; }

    // Creation request.
    kelvrnpi::tMessageAddress address;
    uint32_t kind = 0;
    uint32_t streamType = 0;
    int32_t extra = 0;
    int32_t handle = 0;

    uint32_t state = 0;
    std::map<uint32_t, std::vector<uint8_t>> props;
    // One entry per frame, in the order they are to be read.
    std::deque<std::vector<uint8_t>> input;
    std::vector<uint8_t> output;
    // Stays at 1048576 bytes however much is written, unless a test lowers it to play a full
    // queue.
    uint32_t outputFree = 1u << 20;
    bool newData = false;
    int commits = 0;
    int flushes = 0;
    int writes = 0;
    uint32_t startFlag = 0;
};

class MemoryPort : public ::iDevPortEnsIF {
public:
    uint32_t GetVersion() const override { return kInterfaceType; }
    uint32_t GetConstant() const override { return 0; }
    void CreateDob(const kelvrnpi::tMessageAddress* address, uint32_t objectType, uint32_t streamType, uint8_t,
                   uint8_t, int32_t extra, iDobEnsIF** object, cEnsStatus* status) override {
        // A non-zero failCreate makes creation fail with that code and a null object, and no data
        // object is added.
        if (failCreate != 0) {
            status->SetError(9, 1, 1, failCreate);
            *object = nullptr;
            return;
        }
        auto dob = std::make_unique<MemoryDob>();
        // The address is copied, so it can be checked after the caller's own has gone.
        dob->address = *address;
        dob->kind = objectType;
        dob->streamType = streamType;
        dob->extra = extra;
        // Taken before the object is added, so the handles are 100, 101 and so on, in order of
        // creation.
        dob->handle = 100 + static_cast<int32_t>(dobs.size());
        *object = dob.get();
        dobs.push_back(std::move(dob));
    }
    // Just notes the pointer. The object lives on in dobs, so a test can still inspect it after
    // the code under test has deleted it.
    void DeleteDob(iDobEnsIF* object, cEnsStatus*) override { deleted.push_back(object); }
    void GetIco(iDobEnsIF** object, cEnsStatus*) override { *object = nullptr; }
    void ReleaseIco(cEnsStatus*) override {}
    bool LockPort(uint32_t, cEnsStatus*) override { return true; }
    void UnlockPort(cEnsStatus*) override {}
    int32_t GetPortIndex() const override { return 0; }
    int32_t GetDeviceIndex() const override { return 0; }
    void UpdateFirmwareFromFile(uint32_t, const char*, cEnsStatus*) override {}
    const char* GetDeviceInterfaceName() override { return "memory"; }

    // An index for which no object was created throws instead of reading past the end.
    MemoryDob& Dob(size_t i) { return *dobs.at(i); }
    // Address word w of data object i.
    uint32_t Word(size_t i, size_t w) {
        uint32_t v = 0;
        // Word 2, for example, is bytes 8 to 11 of the address. Copying avoids an unaligned read.
        std::memcpy(&v, dobs.at(i)->address.data + 4 * w, 4);
        return v;
    }

    // Held by pointer, so the addresses handed out stay valid when the vector grows.
    std::vector<std::unique_ptr<MemoryDob>> dobs;
    std::vector<iDobEnsIF*> deleted;
    int32_t failCreate = 0;
};

// ---- interface objects

class FakeIco : public pitest::NullIco {
public:
    uint32_t GetInterfaceState(cEnsStatus*) override { return 3; }
};

class FakeLinIco : public FakeIco, public kelvrnpi::iLinSlotTimes {
public:
    uint32_t GetSlotTime(uint32_t identifier) const override {
        auto it = slotTimes.find(identifier);
        // A slot without an entry takes 1000000, so a test lists just the identifiers whose time
        // matters.
        return it == slotTimes.end() ? 1000000u : it->second;
    }
    std::map<uint32_t, uint32_t> slotTimes;
};

class FakeFlexIco : public FakeIco, public kelvrnpi::iFlexRayCycle {
public:
    uint32_t GetCycleMicroseconds() const override { return cycle; }
    uint32_t GetNumberOfStaticSlots() const override { return staticSlots; }
    // Public and changeable: a test sets another cycle length or slot count before the code under
    // test asks for it.
    uint32_t cycle = 5000;
    uint32_t staticSlots = 60;
};

// The context a session hands its frame objects.
inline kelvrnpi::tDataObjectContext MakeContext(const std::shared_ptr<MemoryPort>& port, kelvrnpi::iSessionIco* ico,
                                                uint32_t mode) {
    kelvrnpi::tDataObjectContext context;
    // A plain pointer: the caller keeps the interface object alive as long as the context is used.
    // The port is shared instead.
    context.ico = ico;
    context.devicePort = port;
    // A new, empty status for each context, so an error from one session doesn't reach another.
    context.sharedStatus = std::make_shared<cEnsStatus>();
    context.mode = mode;
    // Derived from the mode, so that direction and mode can't contradict each other.
    context.output = kelvrnpi::IsOutputMode(mode);
    return context;
}

}  // namespace a1test
