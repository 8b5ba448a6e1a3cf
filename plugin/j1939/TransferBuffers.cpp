/*
 * Holds the working storage of transport transfers: transmit buffers in a set that grows on
 * request, and connection records in a pool that grows by itself when none is idle. Setup turns a
 * frame record into a loaded buffer with its packet count, addresses and first state, which the
 * transmit scheduler then steps until Reset makes it idle. Connection records go round in the same
 * way through Acquire and Release. InUse alone separates idle from busy in both. Each container
 * has its own recursive mutex, as its methods call one another while holding it.
 */
#include "plugin/j1939/TransferBuffers.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "kelvornStatus.h"
#include "plugin/j1939/J1939Frames.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cECU.h"

namespace qvJ1939 {

namespace {
// Enough for 9 whole packets, or 63 bytes; a longer message makes Setup enlarge the buffer.
constexpr size_t kInitialTxData = 64;
}

cTxBuffer::cTxBuffer() : Data(kInitialTxData, 0xFF) {}

// Data keeps its size, so a buffer that has grown is reused without allocating again.
void cTxBuffer::Reset() {
    std::fill(Data.begin(), Data.end(), 0xFF);
    LastPacket = 0;
    Pgn = 0;
    Size = 0;
    Destination = 0;
    Source = 0;
    NextPacket = 0;
    AckSize = 0;
    ConnectionMode = false;
    AwaitingCts = false;
    State = kTxIdle;
    Timer.Reset();
    InUse = false;
    Sequence = 0;
    Owner = nullptr;
}

int32_t cTxBuffer::Setup(const uint8_t* record, uint64_t sequence, cDriverObj* owner) {
    const uint32_t size = RecordPayloadLength(record);
    if (size > kMaxMessageSize) return kelvornErrPayloadLength;
    // Rounds up to whole packets of 7: 20 bytes give 26 / 7 = 3 packets, or 21 bytes.
    const uint32_t packets = (size + 6) / kBytesPerPacket;
    // Whole packets are sent: the last one reads up to 6 bytes past the message.
    if (Data.size() < static_cast<size_t>(packets) * kBytesPerPacket) {
        Data.resize(static_cast<size_t>(packets) * kBytesPerPacket);
    }
    // Must follow the resize, which adds zero bytes, and precede the copy: it fills everything
    // with 0xFF, so the unused end of the last packet is sent as 0xFF.
    Reset();
    std::copy(RecordPayload(record), RecordPayload(record) + size, Data.begin());
    const uint32_t id = RecordId(record);
    Size = static_cast<uint16_t>(size);
    LastPacket = static_cast<uint8_t>(packets);
    Pgn = (id >> 8) & 0x3FFFFu;
    uint8_t source = IdSource(id);
    // The ECU's address comes first, then the driver object's configured one; the source in the
    // record's identifier stays only if neither is claimable.
    if (owner != nullptr) {
        const auto ecu = owner->GetEcu();
        const uint8_t ecuAddress = ecu ? ecu->GetAddress() : kNullAddress;
        if (ecu && ecuAddress <= kMaxClaimableAddress) {
            source = ecuAddress;
        } else if (owner->SourceAddress.load() <= kMaxClaimableAddress) {
            source = owner->SourceAddress.load();
        }
    }
    Source = source;
    // Formats from 240 up have no destination field, so they are broadcast, as is a lower format
    // addressed to the global address. For identifier 0x18EF2510 the format is 239 and the
    // destination 0x25, so a request to send is needed.
    if (IdFormat(id) >= 240 || IdSpecific(id) == kGlobalAddress) {
        Destination = kGlobalAddress;
        State = kTxAnnouncePending;
    } else {
        Destination = IdSpecific(id);
        State = kTxRtsPending;
    }
    InUse = true;
    Sequence = sequence;
    Owner = owner;
    return 0;
}

cTxVector::cTxVector() : m_mutex(kFileIdTxVector, __LINE__) {}

int32_t cTxVector::AddBuffers(uint32_t count) {
    std::lock_guard lock(m_mutex);
    try {
        for (uint32_t i = 0; i < count; ++i) m_buffers.push_back(std::make_unique<cTxBuffer>());
    } catch (const std::bad_alloc&) {
        return kelvornErrOutOfMemory;
    }
    return 0;
}

uint32_t cTxVector::IdleCount() {
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(
        std::count_if(m_buffers.begin(), m_buffers.end(), [](const auto& b) { return !b->InUse; }));
}

bool cTxVector::AllIdle() {
    // Held over both reads so that the idle count and the size belong to the same moment.
    std::lock_guard lock(m_mutex);
    return IdleCount() == m_buffers.size();
}

bool cTxVector::AllBusy() { return IdleCount() == 0; }

bool cTxVector::MoreThanFiveFree() { return IdleCount() > kReserve; }

// With 8 idle buffers it returns 3; with 5 or fewer it returns 0 rather than wrapping below zero.
uint8_t cTxVector::FreeBeyondReserve() {
    const uint32_t idle = IdleCount();
    return static_cast<uint8_t>(idle > kReserve ? idle - kReserve : 0);
}

// The buffer isn't marked as taken, so hold Mutex() until Setup has done so, or two callers could
// get the same one.
cTxBuffer* cTxVector::FirstIdle() {
    std::lock_guard lock(m_mutex);
    for (auto& buffer : m_buffers) {
        if (!buffer->InUse) return buffer.get();
    }
    return nullptr;
}

// Moves the owning pointers, not the buffers, so a cTxBuffer pointer stays valid while positions
// change. Idle buffers have Sequence 0 and come to the front.
void cTxVector::Sort() {
    std::lock_guard lock(m_mutex);
    std::sort(m_buffers.begin(), m_buffers.end(),
              [](const auto& a, const auto& b) { return a->Sequence < b->Sequence; });
}

cRxBuffer::cRxBuffer() { Data.fill(0xFF); }

void cRxBuffer::Reset() {
    Data.fill(0xFF);
    InUse = false;
    PacketsReceived = 0;
    Size = 0;
    TotalPackets = 0;
    MaxPacketsPerCts = 0;
    WindowEnd = 0;
    Pgn = 0;
    RetransmitRequested = false;
    Retries = 0;
    CtsAfterRetransmit = false;
    Passive = false;
    HoldTimer.Reset();
    T1Timer.Reset();
    T2Timer.Reset();
    T3Timer.Reset();
    T4Timer.Reset();
}

cRxPool::cRxPool() : m_mutex(kFileIdRxPool, __LINE__) { Grow(); }

size_t cRxPool::Grow() {
    std::lock_guard lock(m_mutex);
    const size_t first = m_records.size();
    // The records are made in a separate list first, so running out of memory while making them
    // leaves the pool as it was.
    std::vector<std::unique_ptr<cRxBuffer>> fresh;
    for (uint32_t i = 0; i < kGrowth; ++i) fresh.push_back(std::make_unique<cRxBuffer>());
    for (auto& record : fresh) m_records.push_back(std::move(record));
    return first;
}

// Connections keep the returned pointer; it survives later growth because each record is allocated
// on its own.
cRxBuffer* cRxPool::Acquire() {
    std::lock_guard lock(m_mutex);
    for (auto& record : m_records) {
        if (!record->InUse) {
            record->Reset();
            record->InUse = true;
            return record.get();
        }
    }
    try {
        const size_t first = Grow();
        m_records[first]->InUse = true;
        return m_records[first].get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The record must not be null, and the caller must drop its pointer, since the next Acquire may
// hand out the same record.
void cRxPool::Release(cRxBuffer* record) {
    std::lock_guard lock(m_mutex);
    record->Reset();
}

size_t cRxPool::Count() {
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

}  // namespace qvJ1939
