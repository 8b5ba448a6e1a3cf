// Time-out supervision of the open connections and the hold service.
#include <mutex>

#include "kelvornStatus.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cTP.h"
#include "plugin/j1939/cTask.h"

namespace qvJ1939 {

// At most one connection ends per call: erasing it makes the iterator unusable, so the walk
// returns at once and the connections after it wait for the next call. A repeated clear to send
// leaves the map as it is, so the walk goes on and keeps the status of the latest repeat.
int32_t cTP::CheckTimeouts() {
    std::lock_guard lock(Owner->Mutex);
    int32_t result = 0;
    for (auto it = Connections.begin(); it != Connections.end(); ++it) {
        bool ended = false;
        bool repeated = false;
        const int32_t status = CheckConnection(it, &ended, &repeated);
        if (ended) return status;
        if (repeated) result = status;
    }
    return result;
}

// Looks at one connection with each driver object of its local address;
// the first whose time-out has run out decides.
int32_t cTP::CheckConnection(tConnections::iterator position, bool* ended, bool* repeated) {
    const tConnectionKey key = position->first;
    cRxBuffer& connection = *position->second;
    const uint8_t local = KeyLocal(key);
    const uint8_t peer = KeyPeer(key);
    const uint32_t pgn = PgnField(connection.Pgn);
    // A broadcast, or a transfer between two other nodes that a node
    // without an address monitors: no flow control is ours to give.
    const bool passive = local == kGlobalAddress || connection.Passive;
    // The caller must return straight after this, because position and connection can't be used
    // once the connection is erased.
    const auto end = [&](cDriverObj& driverObj, int32_t code) {
        driverObj.CommState.Record(code, pgn, peer, local, 0, 1);
        *ended = true;
        EraseConnection(position);
        return code;
    };
    // The abort goes out before the erase because SendAbort, given PGN 0, looks the PGN up in the
    // connection. If the abort can't be sent, the connection still ends, but the send status is
    // returned in place of the time-out code.
    const auto endWithAbort = [&](cDriverObj& driverObj, uint8_t reason, int32_t code) {
        const int32_t abort = SendAbort(key, reason, 0);
        if (abort != 0) {
            driverObj.SetPendingStatus(abort);
            *ended = true;
            EraseConnection(position);
            return abort;
        }
        return end(driverObj, code);
    };
    // Frees at most one transmit buffer of this address pair: with awaitingOnly one that waits for
    // the peer's answer, otherwise the first busy one whatever its state.
    const auto releaseTransmit = [&](bool awaitingOnly) {
        std::lock_guard buffersLock(TxBuffers.Mutex());
        for (auto& buffer : TxBuffers.Buffers()) {
            if (buffer->InUse && buffer->Source == local && buffer->Destination == peer &&
                (!awaitingOnly || buffer->State == kTxAwaitingCts)) {
                buffer->Reset();
                return;
            }
        }
    };
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        const uint8_t address = driverObj->EffectiveAddress();
        const bool matches = local == kGlobalAddress || address == local ||
                             (connection.Passive && address > kMaxClaimableAddress);
        if (!matches) continue;
        if (connection.T1Timer.ReachedSeconds(driverObj->TimeoutT1.load())) {
            if (passive) return end(*driverObj, kelvornErrJ1939TimeoutT1);
            // With MaxRepeatCTS at 2, Retries 0 and 1 repeat the clear to send, and at 2 the
            // connection is aborted. The repeat asks for the packet after the last one received.
            if (connection.Retries < driverObj->MaxRepeatCTS.load()) {
                const int32_t status = SendClearToSend(key, connection, connection.PacketsReceived);
                ++connection.Retries;
                *repeated = true;
                return status;
            }
            return endWithAbort(*driverObj, kAbortRetransmits, kelvornErrJ1939TimeoutT1);
        }
        if (connection.T2Timer.BeyondSeconds(driverObj->TimeoutT2.load())) {
            return endWithAbort(*driverObj, kAbortTimeout, kelvornErrJ1939TimeoutT2);
        }
        // T3 is started by a request to send and by the last data packet, both of which leave the
        // buffer in kTxAwaitingCts. A further transfer to the same peer that is still in
        // kTxRtsPending keeps its buffer.
        if (connection.T3Timer.BeyondSeconds(driverObj->TimeoutT3.load())) {
            releaseTransmit(true);
            return end(*driverObj, kelvornErrJ1939TimeoutT3);
        }
        if (connection.T4Timer.BeyondSeconds(driverObj->TimeoutT4.load())) {
            releaseTransmit(false);
            return end(*driverObj, kelvornErrJ1939TimeoutT4);
        }
    }
    return 0;
}

// Handles only the front entry in each call, so an entry whose hold time is still running also
// delays those behind it.
int32_t cTP::ServiceHoldQueue() {
    std::lock_guard lock(Owner->Mutex);
    if (HoldQueue.empty()) return 0;
    const tConnectionKey key = HoldQueue.front();
    cRxBuffer* connection = FindConnection(key);
    cDriverObj* receiver = connection ? FirstWithAddress(KeyLocal(key)) : nullptr;
    if (connection == nullptr || receiver == nullptr) {
        // Ended, or no driver object owns the local address any more.
        HoldQueue.pop_front();
        return 0;
    }
    if (connection->HoldTimer.BelowSeconds(receiver->HoldTimeTh.load())) return 0;
    // If the receiver is still busy, this call appends the key again before the front one is
    // removed: a queue of one key grows to two and shrinks back to one, so the hold is renewed.
    const int32_t status = SendClearToSend(key, *connection, connection->PacketsReceived);
    HoldQueue.pop_front();
    return status;
}

}  // namespace qvJ1939
