/*
 * Lets tests run the read and write loops inherited from MessageTransportBase without hardware.
 * FakeTransport supplies the hooks those loops call: reads are answered from a script of steps,
 * and writes are collected with the size of each chunk. FakePort counts lock and unlock calls and
 * records which data objects were created and given back. Record and Records build the raw frames
 * that go through both directions.
 */
#pragma once
// A port and a transport whose data object is a byte queue in memory.
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "plugin/frames/tRawFrame.h"
#include "plugin/transport/MessageTransportBase.h"

namespace q2test {

using kelvrnpi::cTimeout;

// Grants every lock request at once. Tests compare locks with unlocks to see that each lock taken
// was released.
class FakePort : public ::iDevPortEnsIF {
public:
    uint32_t GetVersion() const override { return kInterfaceType; }
    uint32_t GetConstant() const override { return 0; }
    void CreateDob(const kelvrnpi::tMessageAddress* address, uint32_t objectType, uint32_t streamType,
                   uint8_t flagA, uint8_t, int32_t extra, iDobEnsIF** object, cEnsStatus* status) override {
        created = {objectType, streamType, flagA, static_cast<uint32_t>(extra)};
        // Copied by value, so a test can look at it whatever becomes of the caller's address.
        createdAddress = *address;
        *object = dobToHand;
        // The object is handed out before the error is set, so a test can produce an object
        // together with an error, a case in which the caller still has to give the object back.
        if (createCode != 0) {
            status->SetError(9, 1, 1, createCode);
        }
    }
    // Only notes the pointer and frees nothing, because the tests own their data objects.
    void DeleteDob(iDobEnsIF* object, cEnsStatus*) override { deleted.push_back(object); }
    void GetIco(iDobEnsIF** object, cEnsStatus*) override { *object = nullptr; }
    void ReleaseIco(cEnsStatus*) override {}
    bool LockPort(uint32_t, cEnsStatus*) override {
        ++locks;
        return true;
    }
    void UnlockPort(cEnsStatus*) override { ++unlocks; }
    int32_t GetPortIndex() const override { return 0; }
    int32_t GetDeviceIndex() const override { return 0; }
    void UpdateFirmwareFromFile(uint32_t, const char*, cEnsStatus*) override {}
    const char* GetDeviceInterfaceName() override { return "fake"; }

    int locks = 0;
    int unlocks = 0;
    iDobEnsIF* dobToHand = nullptr;
    int32_t createCode = 0;
    std::vector<uint32_t> created;  // kind, stream type, flag A, extra
    kelvrnpi::tMessageAddress createdAddress;
    std::vector<iDobEnsIF*> deleted;
};

// Input side: ReadRecords hands out queued records, one script step per call.
// Output side: WriteChunk appends chunks unless a busy count is pending.
class FakeTransport : public kelvrnpi::MessageTransportBase {
public:
    explicit FakeTransport(std::shared_ptr<FakePort> port) : MessageTransportBase(std::move(port)) {}

    // A read step: the records it delivers and the status it leaves.
    struct ReadStep {
        // Records leave from the front, and a step may take several calls to drain.
        std::vector<std::vector<uint8_t>> records;
        // Reaches the caller with the call that takes the step's last record, not before.
        cEnsStatus status;
    };
    std::deque<ReadStep> readScript;
    int readCalls = 0;

    // Room for 256 records of 24 bytes, 6144 bytes in all.
    uint64_t capacity = 256 * 24;
    bool space = true;
    bool started = true;
    int busyWrites = 0;  // chunk writes answered "queue full" before success
    std::vector<uint32_t> chunkSizes;
    std::vector<uint8_t> written;

    void Commit(cEnsStatus&) override {}
    void Start(cEnsStatus&, uint8_t, uint32_t) override {}
    void Stop(cEnsStatus&, uint8_t, uint32_t) override {}
    void Flush(cEnsStatus&) override {}
    void GetPropertySize(uint32_t, uint32_t*, cEnsStatus&) override {}
    void GetProperty(uint32_t, uint32_t, void*, cEnsStatus&) override {}
    void SetProperty(uint32_t, uint32_t, const void*, cEnsStatus&) override {}
    void SetQueueSize(uint32_t, uint32_t, cEnsStatus&) override {}
    uint32_t GetPendingCount(cEnsStatus&) override { return 0; }
    uint32_t GetFreeCount(cEnsStatus&) override { return 0; }
    void WaitForTransmitComplete(const cTimeout&, cEnsStatus&) override {}
    bool HasSpace(uint32_t, cEnsStatus&) override { return space; }
    void SetEcu(const std::shared_ptr<qvJ1939::cECU>&, uint8_t, cEnsStatus&) override {}
    void GetCommState(uint32_t, void*, int32_t*) override {}
    bool IsProtocolTransport() override { return false; }
    // True while a step is left, even one that holds no records and only delivers a status.
    bool HasData() override { return !readScript.empty(); }
    bool IsCommitted(cEnsStatus&) override { return true; }
    bool IsStarted() override { return started; }
    bool IsRunning(cEnsStatus&) override { return started; }
    int32_t GetObjectHandle(cEnsStatus&) override { return 1; }

    void ReadRecords(int32_t maxFrames, uint32_t bufferSize, uint8_t* buffer, uint32_t* bytesRead,
                     uint32_t* framesRead, cEnsStatus& status) override {
        // Counted before the empty-script return, so polls that find nothing show up as well.
        ++readCalls;
        *bytesRead = 0;
        *framesRead = 0;
        if (readScript.empty()) {
            return;
        }
        ReadStep& step = readScript.front();
        // A negative maxFrames means no frame limit. The subtraction cannot wrap, because a record
        // is taken only if it fits and so bytesRead stays within bufferSize. With maxFrames 2 and
        // three 24-byte records queued, the call delivers 48 bytes and leaves the third record.
        while (!step.records.empty() && (maxFrames < 0 || *framesRead < static_cast<uint32_t>(maxFrames)) &&
               step.records.front().size() <= bufferSize - *bytesRead) {
            const auto& r = step.records.front();
            std::memcpy(buffer + *bytesRead, r.data(), r.size());
            *bytesRead += static_cast<uint32_t>(r.size());
            ++*framesRead;
            step.records.erase(step.records.begin());
        }
        // A step cut short by a limit keeps its status for a later call. A step without records
        // passes its status on and uses up exactly one call.
        if (step.records.empty()) {
            status.Merge(step.status);
            readScript.pop_front();
        }
    }

protected:
    uint64_t QueueCapacityBytes() const override { return capacity; }
    void WriteChunk(const uint8_t* chunk, uint32_t size, cEnsStatus& status) override {
        if (busyWrites > 0) {
            --busyWrites;
            // Replaces the status instead of merging into it, and stores nothing, so the same
            // chunk has to be offered again.
            status = cEnsStatus(kelvornDriverBusy, cEnsStatus::kErrorFlag | (1u << cEnsStatus::kKindShift));
            return;
        }
        chunkSizes.push_back(size);
        written.insert(written.end(), chunk, chunk + size);
    }
};

// One record of `length` payload bytes, payload bytes set to `fill`.
inline std::vector<uint8_t> Record(uint32_t length, uint8_t fill = 0, uint8_t type = kelvrnpi::kFrameTypeCan) {
    // The size includes the header and padding: 8 payload bytes after the 16-byte header give 24,
    // and 1785 give 1808, rounded up to a multiple of eight.
    std::vector<uint8_t> r(kelvrnpi::RawFrameSize(length), 0);
    r[kelvrnpi::kRawOffType] = type;
    kelvrnpi::SetRawPayloadLength(r.data(), length);
    std::memset(r.data() + kelvrnpi::kRawFrameHeaderSize, fill, length);
    return r;
}

inline std::vector<uint8_t> Records(size_t count, uint32_t length) {
    std::vector<uint8_t> all;
    for (size_t i = 0; i < count; ++i) {
        // The fill byte is the record's index, which shows lost or reordered records. It repeats
        // after 256 records.
        const auto r = Record(length, static_cast<uint8_t>(i));
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

}  // namespace q2test
