/*
 * Keeps packed frame records in a byte ring, or one latest value in a slot, and tells the sender
 * when a record is due. Write appends at the write position; Read and DropFront find a record's
 * end from its own header, so records leave the ring whole. Both modes account for space through
 * m_freeBytes, and the methods here take the same recursive mutex. Resize has to give the queue a
 * capacity before records can be written.
 */
#include "plugin/j1939/cQueue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kelvornStatus.h"
#include "plugin/frames/tRawFrame.h"
#include "plugin/j1939/J1939Clock.h"
#include "plugin/j1939/J1939Ids.h"

namespace qvJ1939 {

namespace {
constexpr uint32_t kShrinkKeepsStorage = 96;
constexpr uint32_t kHeader = kelvrnpi::kRawFrameHeaderSize;
constexpr uint32_t kSingleKind = 2;
}  // namespace

cQueue::cQueue(uint32_t kind, bool immediate)
    : m_mutex(kFileIdQueueEcu, __LINE__), m_singleMode(kind == kSingleKind), m_immediate(immediate) {}

int32_t cQueue::Resize(uint32_t capacity) {
    std::lock_guard lock(m_mutex);
    if (capacity == m_capacity) return 0;
    // A shrink of at most 96 bytes reuses the storage: 480 to 384 keeps it, 480 to 360 allocates
    // anew. The vector may then be larger than the ring, so positions wrap at m_capacity and not
    // at its size.
    const bool keep = !m_storage.empty() && capacity < m_capacity && m_capacity - capacity <= kShrinkKeepsStorage;
    if (!keep) {
        std::vector<uint8_t> fresh(capacity);
        m_storage.swap(fresh);
    }
    m_capacity = capacity;
    m_writePos = m_readPos = 0;
    m_freeBytes = capacity;
    m_frameCount = 0;
    return 0;
}

void cQueue::SetCyclePeriod(uint32_t milliseconds) {
    std::lock_guard lock(m_mutex);
    m_period = milliseconds;
    m_nextDue.store(0);
    m_skipCount.store(0);
    m_changed = false;
}

int32_t cQueue::Write(const uint8_t* records, uint32_t length, uint32_t count) {
    std::lock_guard lock(m_mutex);
    const uint32_t room = m_singleMode ? m_capacity : RoomLocked();
    if (room < length) return m_isOutputQueue ? kelvornErrQueueNoRoom : kelvornErrQueueOverflow;
    if (length == 0) return 0;
    if (length < kHeader) return kelvornErrInternal;
    m_changed = m_immediate;
    if (m_singleMode) {
        if (count != 1) return kelvornErrInternal;
        std::memcpy(m_storage.data(), records, length);
        m_frameCount = 1;
        m_newData = true;
        m_freeBytes = m_capacity - length;
        return 0;
    }
    // With a capacity of 96 and a write position of 80, 24 bytes split into 16 at the end and 8 at
    // the start, and the position becomes 8.
    const uint32_t first = std::min(length, m_capacity - m_writePos);
    std::memcpy(m_storage.data() + m_writePos, records, first);
    std::memcpy(m_storage.data(), records + first, length - first);
    m_writePos = (m_writePos + length) % m_capacity;
    m_freeBytes -= length;
    m_frameCount += count;
    return 0;
}

bool cQueue::Reserve(uint32_t length) {
    std::lock_guard lock(m_mutex);
    if (RoomLocked() < length) return false;
    m_reserved += length;
    return true;
}

void cQueue::Unreserve(uint32_t length) {
    std::lock_guard lock(m_mutex);
    m_reserved -= std::min(m_reserved, length);
}

// Holds the mutex over both steps so that no other writer takes the released room; this relies on
// the mutex being recursive. The reservation is gone even when the write fails.
int32_t cQueue::WriteReserved(const uint8_t* records, uint32_t length, uint32_t count) {
    std::lock_guard lock(m_mutex);
    Unreserve(length);
    return Write(records, length, count);
}

// J1939 records carry length bits 8 to 10 in the info byte: 249 with info bits 6 gives 249 + 1536
// = 1785 payload bytes.
uint32_t cQueue::RingRecordSize(uint32_t at) const {
    uint32_t length = RingByte(at, kelvrnpi::kRawOffLength);
    if (RingByte(at, kelvrnpi::kRawOffType) == kelvrnpi::kFrameTypeJ1939) {
        length += 256u * (RingByte(at, kelvrnpi::kRawOffInfo) & 7u);
    }
    return kelvrnpi::RawFrameSize(length);
}

void cQueue::CopyOut(uint32_t at, uint8_t* to, uint32_t count) const {
    const uint32_t first = std::min(count, m_capacity - at);
    std::memcpy(to, m_storage.data() + at, first);
    std::memcpy(to + first, m_storage.data(), count - first);
}

int32_t cQueue::Read(uint8_t* buffer, uint32_t size, uint32_t* bytes, uint32_t limit, uint32_t* frames) {
    std::lock_guard lock(m_mutex);
    const uint32_t used = UsedBytes();
    if (used < kHeader) {
        if (bytes) *bytes = 0;
        if (frames) *frames = 0;
        return 0;
    }
    // Reading the slot leaves the value in place and only clears the new-data mark, so a later
    // read gets it again.
    if (m_singleMode) {
        if (size < used) return kelvornErrFrameDoesNotFit;
        std::memcpy(buffer, m_storage.data(), used);
        if (bytes) *bytes = used;
        if (frames) *frames = 1;
        m_newData = false;
        return 0;
    }
    const uint32_t budget = std::min(size, used);
    uint32_t total = 0;
    uint32_t count = 0;
    // Adds up whole records without moving the read position. A 64-byte buffer takes two 24-byte
    // records; the third would reach 72. The limit counts only when `frames` is given, and 0 acts
    // as 1.
    while (budget - total >= kHeader) {
        const uint32_t next = RingRecordSize((m_readPos + total) % m_capacity);
        if (total + next > budget) break;
        total += next;
        ++count;
        if (frames && count >= std::max(limit, 1u)) break;
    }
    if (count == 0) return kelvornErrFrameDoesNotFit;
    CopyOut(m_readPos, buffer, total);
    m_readPos = (m_readPos + total) % m_capacity;
    m_freeBytes += total;
    m_frameCount -= count;
    if (bytes) *bytes = total;
    if (frames) *frames = count;
    return 0;
}

void cQueue::DropFrontLocked() {
    if (m_singleMode || UsedBytes() < kHeader) return;
    const uint32_t size = std::min(RingRecordSize(m_readPos), UsedBytes());
    m_readPos = (m_readPos + size) % m_capacity;
    m_freeBytes += size;
    if (m_frameCount > 0) --m_frameCount;
}

void cQueue::DropFront() {
    std::lock_guard lock(m_mutex);
    DropFrontLocked();
}

// With a period, m_nextDue counts milliseconds from m_cycleStart and 0 means not started. It
// advances by whole periods, so at period 100 a call at 130 sets 200, without drift. A write's
// immediate request goes out in between and leaves the schedule alone.
uint32_t cQueue::IsDue() {
    std::lock_guard lock(m_mutex);
    if (m_period == 0) return m_singleMode ? (m_newData ? 1u : 0u) : m_frameCount;
    if (m_frameCount == 0) return 0;
    bool due = false;
    if (m_nextDue.load() == 0) {
        m_cycleStart = NowMs();
        m_nextDue.store(m_period);
        if (m_immediate) m_changed = false;
        due = true;
    } else if (m_changed) {
        m_changed = false;
        due = true;
    } else {
        const uint64_t elapsed = NowMs() - m_cycleStart;
        if (elapsed < m_nextDue.load()) return 0;
        m_nextDue.store(m_nextDue.load() + m_period);
        due = true;
    }
    // A skipped turn uses up one count and drops the ring's front record instead of reporting it;
    // the slot keeps its value.
    if (due && m_skipCount.load() > 0) {
        m_skipCount.fetch_sub(1);
        DropFrontLocked();
        return 0;
    }
    return 1;
}

void cQueue::Clear() {
    std::lock_guard lock(m_mutex);
    if (m_singleMode) return;
    m_frameCount = 0;
    m_writePos = m_readPos = 0;
    m_freeBytes = m_capacity;
}

uint32_t cQueue::GetCapacity() {
    std::lock_guard lock(m_mutex);
    return m_capacity;
}
uint32_t cQueue::GetFreeBytes() {
    std::lock_guard lock(m_mutex);
    return RoomLocked();
}
uint32_t cQueue::GetFrameCount() {
    std::lock_guard lock(m_mutex);
    return m_frameCount;
}
bool cQueue::HasNewData() {
    std::lock_guard lock(m_mutex);
    return m_newData;
}
uint32_t cQueue::GetPeriod() {
    std::lock_guard lock(m_mutex);
    return m_period;
}

}  // namespace qvJ1939
