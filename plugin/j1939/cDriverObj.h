#pragma once
// A driver object binds one frame of a J1939 session (or a whole frame
// stream) to the stack: its timing and flow-control parameters, identity,
// source address, frame queue, optional ECU, payload filter and the records
// of its transfer failures not read yet. Fields written by application threads and read
// by the stack's threads are atomic.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kelvornStatus.h"
#include "plugin/j1939/HeldStatuses.h"
#include "plugin/j1939/c1939CommState.h"
#include "plugin/j1939/cQueue.h"

namespace qvJ1939 {

class cECU;

enum tDriverKind : uint32_t { kKindQueued = 0, kKindStream = 1, kKindSinglePoint = 2 };
enum tTimingType : uint32_t { kTimingCyclic = 0, kTimingEvent = 1, kTimingCyclicAndEvent = 4 };
inline constexpr uint32_t kFilterEntries = 5;
inline constexpr uint32_t kFilterEnd = 0xFFFF;
// A byte index above this ends the filter list.
inline constexpr uint32_t kFilterIndexLimit = 1784;

struct tFilterBytes {
    uint32_t ByteIndex[kFilterEntries] = {};
    int32_t Shift[kFilterEntries] = {};
    uint32_t Mask[kFilterEntries] = {};
};

// Builds the filter entries of a multiplexer descriptor word (start bit in
// bits 0-15, bit length in 16-23, bit 28 set for a step of -8).
tFilterBytes MakeFilterBytes(uint32_t descriptor);
// Applies the filter to a payload.
bool FilterAccepts(const tFilterBytes& filter, uint32_t value, const uint8_t* payload, uint32_t length);

class cDriverObj {
public:
    // `address` holds the frame's message-address words after the first word
    // (identifier, multiplexer descriptor, multiplexer value). Throws the
    // status exception on bad arguments.
    cDriverObj(bool isOutput, uint32_t kind, uint32_t timingType, uint32_t payloadLengthMax, uint32_t protocol,
               const uint32_t* address, uint32_t addressBytes);
    cDriverObj(const cDriverObj&) = delete;
    cDriverObj& operator=(const cDriverObj&) = delete;
    virtual ~cDriverObj();

    std::shared_ptr<cECU> GetEcu() const;
    void SetEcu(std::shared_ptr<cECU> ecu);
    // The ECU's address when it has one (0-253), else SourceAddress.
    uint8_t EffectiveAddress() const;
    // Keeps a failure for a later read or write call, after those kept
    // before; each call takes the oldest (0: none).
    void SetPendingStatus(int32_t status) {
        if (status != 0) PendingStatus.Push(status);
    }
    int32_t TakePendingStatus() {
        int32_t status = 0;
        return PendingStatus.Take(&status) ? status : 0;
    }
    // Builds the single-point output record carrying `payload` (null: 0xFF bytes).
    void StoreSinglePointValue(const uint8_t* payload);

    std::atomic<double> TimeoutT1{0.75};
    std::atomic<double> TimeoutT2{1.25};
    std::atomic<double> TimeoutT3{1.25};
    std::atomic<double> TimeoutT4{1.05};
    std::atomic<double> ResponseTimeTrSD{0.0};
    std::atomic<double> ResponseTimeTrGD{0.05};
    std::atomic<double> HoldTimeTh{0.5};
    std::atomic<uint32_t> NumPacketsRecv{255};
    std::atomic<uint32_t> NumPacketsResp{255};
    std::atomic<uint32_t> MaxRepeatCTS{2};
    std::atomic<uint32_t> FillByte{255};
    std::atomic<uint32_t> WriteQueueSize{0};
    std::atomic<bool> EcuBusy{false};
    bool ForceQueue = false;
    uint32_t Kind;
    uint32_t PayloadLengthMax;
    uint32_t Identifier = 0;
    cQueue Queue;
    bool IsOutput;
    uint32_t Protocol;
    std::atomic<bool> FilterEnabled{false};
    uint32_t FilterValue = 0;
    tFilterBytes FilterBytes;
    c1939CommState CommState;
    // Failures beyond those kept end in one that tells of the loss.
    cHeldStatuses<int32_t> PendingStatus{kelvornErrQueueOverflow};
    std::atomic<bool> Stopped{true};
    std::atomic<bool> AddrFilterSet{false};
    std::atomic<uint8_t> AddrFilter{0};
    std::atomic<uint8_t> SourceAddress{254};
    std::atomic<bool> IncludeDestAddrInPgn{false};

private:
    mutable std::mutex m_ecuMutex;
    std::shared_ptr<cECU> m_ecu;
};

}  // namespace qvJ1939
