#pragma once
// Transmit buffers (one per outgoing transfer or owed clear to send and
// acknowledgement) and the connection records of incoming, monitored and
// outgoing transfers, with the set and the pool that hold them.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/j1939/J1939Clock.h"
#include "plugin/j1939/J1939Mutex.h"

namespace qvJ1939 {

class cDriverObj;

enum tTxState : uint32_t {
    kTxIdle = 0,
    kTxAnnouncePending = 1,
    kTxBroadcastData = 2,
    kTxRtsPending = 3,
    kTxAwaitingCts = 4,
    kTxSendingWindow = 5,
    kTxCtsPending = 6,
    kTxEomaPending = 7,
};

class cTxBuffer {
public:
    cTxBuffer();
    cTxBuffer(const cTxBuffer&) = delete;
    cTxBuffer& operator=(const cTxBuffer&) = delete;
    virtual ~cTxBuffer() = default;

    void Reset();
    // Loads a message of more than 8 bytes from a frame record; status code.
    int32_t Setup(const uint8_t* record, uint64_t sequence, cDriverObj* owner);

    std::vector<uint8_t> Data;
    uint8_t LastPacket = 0;
    uint32_t Pgn = 0;
    uint16_t Size = 0;
    uint8_t Destination = 0;
    uint8_t Source = 0;
    uint16_t NextPacket = 0;
    uint16_t AckSize = 0;
    bool ConnectionMode = false;
    bool AwaitingCts = false;
    uint32_t State = kTxIdle;
    cStopwatch Timer;
    bool InUse = false;
    uint64_t Sequence = 0;
    cDriverObj* Owner = nullptr;
};

// The transmit buffers of an engine. Callers walk Buffers() holding Mutex().
class cTxVector {
public:
    static constexpr uint32_t kReserve = 5;

    cTxVector();
    cTxVector(const cTxVector&) = delete;
    cTxVector& operator=(const cTxVector&) = delete;
    virtual ~cTxVector() = default;

    // 0, or kelvornErrOutOfMemory (the buffers made before stay).
    int32_t AddBuffers(uint32_t count);
    bool AllIdle();
    bool AllBusy();
    bool MoreThanFiveFree();
    uint8_t FreeBeyondReserve();
    // The first idle buffer, or null.
    cTxBuffer* FirstIdle();
    // Orders the buffers by Sequence.
    void Sort();

    cRecursiveMutex& Mutex() { return m_mutex; }
    std::vector<std::unique_ptr<cTxBuffer>>& Buffers() { return m_buffers; }

private:
    uint32_t IdleCount();

    std::vector<std::unique_ptr<cTxBuffer>> m_buffers;
    cRecursiveMutex m_mutex;
};

inline constexpr uint32_t kRxRecordBytes = 1808;

class cRxBuffer {
public:
    cRxBuffer();
    cRxBuffer(const cRxBuffer&) = delete;
    cRxBuffer& operator=(const cRxBuffer&) = delete;
    virtual ~cRxBuffer() = default;

    void Reset();

    std::array<uint8_t, kRxRecordBytes> Data;
    bool InUse = false;
    uint8_t PacketsReceived = 0;
    uint16_t Size = 0;
    uint8_t TotalPackets = 0;
    uint8_t MaxPacketsPerCts = 0;
    uint8_t WindowEnd = 0;
    uint32_t Pgn = 0;
    bool RetransmitRequested = false;
    uint8_t Retries = 0;
    bool CtsAfterRetransmit = false;
    bool Passive = false;
    cStopwatch HoldTimer;
    cStopwatch T1Timer;
    cStopwatch T2Timer;
    cStopwatch T3Timer;
    cStopwatch T4Timer;
};

class cRxPool {
public:
    static constexpr uint32_t kGrowth = 5;

    cRxPool();
    cRxPool(const cRxPool&) = delete;
    cRxPool& operator=(const cRxPool&) = delete;
    virtual ~cRxPool() = default;

    // Appends five idle records; the position of the first.
    size_t Grow();
    // A record marked in use, or null when memory runs out.
    cRxBuffer* Acquire();
    // Resets the record, which makes it idle.
    void Release(cRxBuffer* record);
    size_t Count();

private:
    cRecursiveMutex m_mutex;
    std::vector<std::unique_ptr<cRxBuffer>> m_records;
};

}  // namespace qvJ1939
