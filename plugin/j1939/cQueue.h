#pragma once
// Frame queue of a driver object: a ring of packed frame records, or one
// slot holding the latest value for single-point objects, with the cyclic
// transmit schedule of an output.
#include <atomic>
#include <cstdint>
#include <vector>

#include "plugin/j1939/J1939Mutex.h"

namespace qvJ1939 {

class cQueue {
public:
    // Kind 2 (single point) gives the one-slot mode; `immediate` makes every
    // write ask for an immediate transmission.
    cQueue(uint32_t kind, bool immediate);
    cQueue(const cQueue&) = delete;
    cQueue& operator=(const cQueue&) = delete;
    virtual ~cQueue() = default;

    // Discards the content and gives the queue `capacity` bytes.
    int32_t Resize(uint32_t capacity);
    void SetCyclePeriod(uint32_t milliseconds);
    // The next IsDue starts the cycle and reports due.
    void ResetCycle() { m_nextDue.store(0); }
    // One record per call. Full: kelvornErrQueueNoRoom for an output,
    // kelvornErrQueueOverflow for an input; 1-15 bytes: kelvornErrInternal.
    int32_t Write(const uint8_t* records, uint32_t length, uint32_t count);
    // Sets `length` bytes of room aside for one writer, so that no other
    // write takes it: false when there is not that much room.
    bool Reserve(uint32_t length);
    void Unreserve(uint32_t length);
    // Writes into room set aside by Reserve.
    int32_t WriteReserved(const uint8_t* records, uint32_t length, uint32_t count);
    // Copies whole records; kelvornErrFrameDoesNotFit when not even one fits.
    int32_t Read(uint8_t* buffer, uint32_t size, uint32_t* bytes, uint32_t limit, uint32_t* frames);
    void DropFront();
    // How many records may be sent now.
    uint32_t IsDue();
    void Clear();

    void SetOutput(bool isOutput) { m_isOutputQueue = isOutput; }
    void SetSkipCount(uint32_t count) { m_skipCount.store(count); }

    uint32_t GetCapacity();
    uint32_t GetFreeBytes();
    uint32_t GetFrameCount();
    bool HasNewData();
    uint32_t GetPeriod();
    uint32_t GetSkipCount() const { return m_skipCount.load(); }

private:
    uint32_t UsedBytes() const { return m_capacity - m_freeBytes; }
    // Free bytes not set aside.
    uint32_t RoomLocked() const { return m_freeBytes > m_reserved ? m_freeBytes - m_reserved : 0; }
    // Header byte `offset` of the record at ring position `at`.
    uint8_t RingByte(uint32_t at, uint32_t offset) const { return m_storage[(at + offset) % m_capacity]; }
    uint32_t RingRecordSize(uint32_t at) const;
    void CopyOut(uint32_t at, uint8_t* to, uint32_t count) const;
    void DropFrontLocked();

    cRecursiveMutex m_mutex;
    std::vector<uint8_t> m_storage;
    uint32_t m_capacity = 0;
    uint32_t m_writePos = 0;
    uint32_t m_readPos = 0;
    uint32_t m_freeBytes = 0;
    uint32_t m_reserved = 0;
    uint32_t m_frameCount = 0;
    bool m_isOutputQueue = false;
    uint32_t m_period = 0;
    uint64_t m_cycleStart = 0;
    std::atomic<uint64_t> m_nextDue{0};
    bool m_changed = false;
    bool m_singleMode;
    bool m_immediate;
    bool m_newData = false;
    std::atomic<uint32_t> m_skipCount{0};
};

}  // namespace qvJ1939
