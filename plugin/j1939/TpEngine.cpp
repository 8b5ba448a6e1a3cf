// Engine construction and the small operations the receive side, the
// transmit side and the entry functions share.
#include <algorithm>
#include <mutex>

#include "foundation/kelapal/protons/tThreadController.h"
#include "kelvornStatus.h"
#include "plugin/j1939/J1939Threads.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cTP.h"
#include "plugin/j1939/cTask.h"

namespace qvJ1939 {

cTP::cTP() = default;

// The threads hold a plain pointer to this engine, so they have to end before its members go.
cTP::~cTP() { StopThreads(); }

int32_t cTP::SendFrame(const tClassicRecord& record) {
    // CreateStack's engine works through its owner; without one a send reports a null pointer. The
    // time-out handed to the port is zero.
    if (Owner == nullptr) return kelvornErrNullPointer;
    return Owner->WriteFramesToBus(record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0));
}

cRxBuffer* cTP::FindConnection(tConnectionKey key) {
    const auto it = Connections.find(key);
    return it == Connections.end() ? nullptr : it->second;
}

cDriverObj* cTP::FirstWithAddress(uint8_t address) {
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->EffectiveAddress() == address) return driverObj;
    }
    return nullptr;
}

void cTP::RecordOnAddress(uint8_t address, int32_t code, uint32_t pgn, uint8_t source, uint8_t destination) {
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->EffectiveAddress() == address) driverObj->CommState.Record(code, pgn, source, destination, 0, 1);
    }
}

void cTP::RecordOnInputs(int32_t code, uint32_t pgn, uint8_t source, uint8_t destination) {
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (!driverObj->IsOutput) driverObj->CommState.Record(code, pgn, source, destination, 0, 1);
    }
}

void cTP::PendingOnAddress(uint8_t address, int32_t status) {
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->EffectiveAddress() == address) driverObj->SetPendingStatus(status);
    }
}

void cTP::EraseConnection(tConnections::iterator position) {
    // The buffer goes back to the pool first, because the map entry holds the pointer to it. The
    // iterator is invalid afterwards.
    RxPool.Release(position->second);
    Connections.erase(position);
}

void cTP::RemoveConnection(tConnectionKey key) {
    const auto it = Connections.find(key);
    if (it != Connections.end()) EraseConnection(it);
}

void cTP::CancelTransmit(cTxBuffer& buffer) {
    // A transfer of ours under way holds the connection of the pair: no
    // time-out would end it once its buffer is gone.
    if (buffer.ConnectionMode) RemoveConnection(MakeKey(buffer.Source, buffer.Destination));
    buffer.Reset();
}

int32_t cTP::CancelTransmitsFrom(uint8_t address) {
    // Lock order is the task mutex first, then the buffer mutex, as in the receive side; the
    // reverse order could deadlock.
    std::lock_guard lock(Owner->Mutex);
    std::lock_guard buffersLock(TxBuffers.Mutex());
    for (auto& buffer : TxBuffers.Buffers()) {
        if (buffer->InUse && buffer->Source == address) CancelTransmit(*buffer);
    }
    return 0;
}

bool cTP::HasPendingTransmit(const cDriverObj* driverObj) {
    std::lock_guard lock(TxBuffers.Mutex());
    return std::any_of(TxBuffers.Buffers().begin(), TxBuffers.Buffers().end(),
                       [driverObj](const auto& b) { return b->InUse && b->Owner == driverObj; });
}

bool cTP::HasUnsentRecords(cDriverObj& driverObj) {
    // The task mutex covers a record between its queue and its buffer.
    std::lock_guard lock(Owner->Mutex);
    if (driverObj.Kind != kKindSinglePoint && driverObj.Queue.GetFrameCount() != 0) return true;
    return HasPendingTransmit(&driverObj);
}

// Takes an idle buffer for one long record. Returns -1 when none is idle and Setup's status when
// it refuses the record; the sequence number is used up only on success.
int32_t cTP::QueueMultiPacket(const uint8_t* record, cDriverObj* driverObj) {
    std::lock_guard lock(TxBuffers.Mutex());
    cTxBuffer* buffer = TxBuffers.FirstIdle();
    if (buffer == nullptr) return -1;
    const int32_t status = buffer->Setup(record, TxSequence, driverObj);
    if (status != 0) return status;
    // At the top of the range the count starts again at 1 and the busy buffers are renumbered in
    // sorted order: three busy ones get 1, 2 and 3, and the next record gets 4. Without this, new
    // records would get lower numbers than waiting ones.
    if (TxSequence == UINT64_MAX) {
        TxSequence = 1;
        SortTxBuffers();
        for (auto& busy : TxBuffers.Buffers()) {
            if (busy->InUse) busy->Sequence = TxSequence++;
        }
    } else {
        ++TxSequence;
    }
    return 0;
}

void cTP::SortTxBuffers() { TxBuffers.Sort(); }

int32_t cTP::ReleaseDriverObj(cDriverObj* driverObj) {
    std::lock_guard lock(Owner->Mutex);
    {
        std::lock_guard buffersLock(TxBuffers.Mutex());
        for (auto& buffer : TxBuffers.Buffers()) {
            if (buffer->InUse && buffer->Owner == driverObj) CancelTransmit(*buffer);
        }
        SortTxBuffers();
    }
    const uint8_t address = driverObj->EffectiveAddress();
    // Connections belong to an address, not to one driver object, so they stay while another
    // running one shares it. The released object counts too if it is still listed and not stopped.
    const bool addressInUse = std::any_of(Owner->DriverObjs.begin(), Owner->DriverObjs.end(), [&](cDriverObj* d) {
        return d->EffectiveAddress() == address && !d->Stopped.load();
    });
    if (addressInUse) return 0;
    for (auto it = Connections.begin(); it != Connections.end();) {
        if (KeyLocal(it->first) == address) {
            // Erasing invalidates the iterator, so the next position is taken first.
            auto next = std::next(it);
            EraseConnection(it);
            it = next;
        } else {
            ++it;
        }
    }
    return 0;
}

}  // namespace qvJ1939
