// Receive dispatcher: reads frame records from the port and runs the
// receive side of the transport protocol on them.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "kelvornStatus.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cTP.h"
#include "plugin/j1939/cTask.h"

namespace qvJ1939 {

namespace {

// These two stand in when no driver object has the local address of a connection.
constexpr uint8_t kDefaultNumPackets = 255;
constexpr uint32_t kDefaultMaxRepeat = 2;

// The smaller value has to fit a byte, so callers pass at least one argument that is no larger
// than 255.
uint8_t Min8(uint32_t a, uint32_t b) { return static_cast<uint8_t>(std::min(a, b)); }

// The PGN of a message as driver objects compare it.
uint32_t MatchPgn(uint32_t id) {
    const uint32_t pgn = (id >> 8) & 0x3FFFFu;
    // Below format 240 the low byte is the destination and is cleared: id 0x18EF2103 gives 0xEF21
    // and then 0xEF00. From 240 on it belongs to the PGN: 0x18FEF103 gives 0xFEF1.
    return PgnFormat(pgn) < 240 ? (pgn & 0x3FF00u) : pgn;
}

bool PgnMatches(uint32_t messageId, const cDriverObj& driverObj) {
    if (driverObj.IncludeDestAddrInPgn.load()) {
        // The mask keeps bits 8 to 25, so the destination byte counts, while the priority above
        // and the source address below do not.
        return (messageId & 0x3FFFF00u) == (driverObj.Identifier & 0x3FFFF00u);
    }
    return MatchPgn(messageId) == MatchPgn(driverObj.Identifier);
}

// A PDU1 PGN takes the destination as its low byte.
uint32_t PgnWithDestination(uint32_t pgn, uint8_t destination) {
    return PgnFormat(pgn) < 240 ? ((pgn & 0x3FF00u) | destination) : pgn;
}

bool FilterPasses(const cDriverObj& driverObj, const uint8_t* record, uint32_t length) {
    return !driverObj.FilterEnabled.load() ||
           FilterAccepts(driverObj.FilterBytes, driverObj.FilterValue, RecordPayload(record), length);
}

// Size, packet count, PGN and the message header of a new connection.
void FillConnection(cRxBuffer& connection, const uint8_t* record, const tTpFrame& frame) {
    connection.Size = frame.Size;
    connection.TotalPackets = frame.Payload[3];
    connection.Pgn = PgnWithDestination(frame.Pgn, frame.Da);
    // Only the header is taken from the announcing frame; the payload comes later from the data
    // packets.
    std::memcpy(connection.Data.data(), record, kRawFrameHeaderSize);
    // The id is rebuilt from PGN and source alone, so the priority of the announcing frame is
    // dropped. CompleteMessage adds the extended flag.
    SetRecordId(connection.Data.data(), connection.Pgn << 8 | frame.Sa);
    connection.Data[kelvrnpi::kRawOffType] = kelvrnpi::kFrameTypeJ1939;
}

}  // namespace

// One receive step: reads a block of records, hands each to its handler, then judges the time-outs
// and serves the hold queue. The handlers overwrite status, so it ends up as the result of the
// last record that set one, not the first failure. A read error outranks it.
int32_t cTP::ProcessReceivedFrames(const kelvrnpi::cTimeout& timeout) {
    const auto callbacks = Owner->GetCallbacks();
    if (TxBuffers.AllBusy()) {
        // No frame is read until a buffer is free for the answers it may
        // need; a peer's frame waiting meanwhile came in time, so the
        // time-outs wait for the input to be read.
        uint32_t waiting = 0;
        if (callbacks && callbacks->GetPendingFrameCount(&waiting) == 0 && waiting > 0) return 0;
        return CheckTimeouts();
    }
    alignas(8) uint8_t buffer[kReadBufferBytes];
    uint32_t got = 0;
    const int32_t read = callbacks ? callbacks->ReadFrames(buffer, sizeof buffer, timeout, &got) : kelvornErrNullPointer;
    if (read != 0) {
        std::lock_guard lock(Owner->Mutex);
        // A port that keeps failing is told once, not once a tick.
        for (cDriverObj* driverObj : Owner->DriverObjs) driverObj->PendingStatus.PushUnlessNewest(read);
        // An overflow comes with the records read; they are not lost with it.
        if (got == 0) return read;
    }
    // Keeps the walk inside the buffer whatever count the port reports.
    got = std::min<uint32_t>(got, sizeof buffer);
    int32_t status = 0;
    for (uint32_t offset = 0; offset < got;) {
        // The minimum size is tested first, because RecordSize needs a whole header to read from.
        uint8_t* record = buffer + offset;
        // A record overrunning the bytes read ends the walk.
        if (got - offset < kRawFrameMinSize || RecordSize(record) > got - offset) break;
        offset += RecordSize(record);
        const uint32_t id = RecordId(record);
        // Frames without the extended flag carry no PGN and bypass the transport protocol.
        if ((id & kExtendedIdFlag) == 0) {
            status = DeliverFrame(record);
            continue;
        }
        if (record[kelvrnpi::kRawOffFlags] & 0x80u) continue;
        // The ten bits are the PDU format with the two page bits above it, so a case matches only
        // on its own page: id 0x1CECFF00 gives 0x0EC, 0x1DECFF00 gives 0x1EC.
        switch ((id >> 16) & 0x3FFu) {
        case kPfTpCm:
            status = OnConnectionManagement(record, status);
            break;
        case kPfTpDt:
            status = OnDataPacket(record, ParseTpFrame(record));
            break;
        case kPfAddressClaimed:
            Owner->ForwardAddressClaimed(record);
            break;
        case kPfRequest:
            Owner->ForwardRequest(record);
            break;
        default:
            status = DeliverMessage(record);
            break;
        }
    }
    // A failed read or a bad last status ends the step here; time-outs and hold queue are left to
    // a later call.
    if (read != 0) return read;
    if (status != 0) return status;
    // The time-outs wait for a peer's frame; one still queued behind a read
    // that filled the buffer came in time, so they are judged only once the
    // input is read up to now. Frames queued after a read that took all
    // there was came while it was handled and hold nothing up.
    const bool filled = got + kelvrnpi::kRawEntrySize > sizeof buffer;
    uint32_t pending = 0;
    // The callbacks exist at this point: without them the read fails with nothing got, and the
    // step has already returned.
    if (filled && callbacks->GetPendingFrameCount(&pending) == 0 && pending > 0) return ServiceHoldQueue();
    status = CheckTimeouts();
    return status != 0 ? status : ServiceHoldQueue();
}

// Dispatches on the control byte. Aborts and unknown control bytes hand back the status they were
// given, so they do not hide the result of an earlier record in the block.
int32_t cTP::OnConnectionManagement(uint8_t* record, int32_t status) {
    const tTpFrame frame = ParseTpFrame(record);
    switch (frame.Payload[0]) {
    case kCtrlRts:
        return OnRequestToSend(record, frame);
    case kCtrlCts:
        return OnClearToSend(frame, status);
    case kCtrlEoma:
        return OnEndOfMessageAck(frame);
    case kCtrlBam:
        return OnBroadcastAnnounce(record, frame);
    case kCtrlAbort:
        OnAbort(frame);
        return status;
    default:
        return status;
    }
}

// Claims an idle transmit buffer for an answer to the peer of the key; nothing is sent here, the
// state tells the transmit side what is due. Returns null when no running driver object has the
// local address or no buffer is idle. The answer goes to the first such driver object in list
// order.
cTxBuffer* cTP::ReserveResponse(uint8_t local, tConnectionKey key, uint32_t state) {
    std::lock_guard lock(Owner->Mutex);
    cDriverObj* handler = nullptr;
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->EffectiveAddress() == local && !driverObj->Stopped.load()) {
            handler = driverObj;
            break;
        }
    }
    if (handler == nullptr) return nullptr;
    std::lock_guard buffersLock(TxBuffers.Mutex());
    cTxBuffer* buffer = TxBuffers.FirstIdle();
    if (buffer == nullptr) return nullptr;
    buffer->Reset();
    buffer->Destination = KeyPeer(key);
    buffer->Source = local;
    buffer->State = state;
    buffer->Timer.Start();
    buffer->InUse = true;
    // The owner lets ReleaseDriverObj find and cancel the answer when its driver object goes away.
    buffer->Owner = handler;
    ++TxSequence;
    return buffer;
}

int32_t cTP::QueueClearToSend(uint8_t local, tConnectionKey key) {
    ReserveResponse(local, key, kTxCtsPending);
    return 0;
}

int32_t cTP::QueueEndOfMessageAck(uint8_t local, tConnectionKey key, uint8_t packets, uint32_t pgn, uint16_t size) {
    // Both locks are held until the fields are filled in: ReserveResponse already marks the buffer
    // as in use, and the transmit side must not see it half set. ReserveResponse takes both
    // mutexes again, so they have to be recursive.
    std::lock_guard lock(Owner->Mutex);
    std::lock_guard buffersLock(TxBuffers.Mutex());
    if (cTxBuffer* buffer = ReserveResponse(local, key, kTxEomaPending)) {
        buffer->LastPacket = packets;
        buffer->Pgn = PgnWithDestination(pgn, local);
        buffer->AckSize = size;
    }
    return 0;
}

// Opens a managed connection when a running input driver object has the destination address;
// otherwise the request is only watched by MonitorRequestToSend. The first CTS is queued here, and
// the later ones follow from OnManagedPacket as windows fill.
int32_t cTP::OnRequestToSend(const uint8_t* record, const tTpFrame& frame) {
    std::lock_guard lock(Owner->Mutex);
    const uint8_t* payload = frame.Payload;
    cDriverObj* handler = nullptr;
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->EffectiveAddress() == frame.Da && !driverObj->Stopped.load() && !driverObj->IsOutput) {
            handler = driverObj;
            break;
        }
    }
    if (handler == nullptr) return MonitorRequestToSend(record, frame);
    const auto fail = [&](int32_t code) {
        handler->CommState.Record(code, frame.Pgn, frame.Sa, frame.Da, 0, 1);
        return code;
    };
    if (!frame.FullLength) return fail(kelvornErrJ1939RtsLength);
    // A transfer with RTS and CTS has at least two packets; a shorter message needs no connection.
    if (payload[3] < 2 || !SizeFitsPackets(frame.Size, payload[3])) return fail(kelvornErrJ1939MessageSize);
    if (cRxBuffer* open = FindConnection(frame.Key)) {
        // The connection stores a PDU1 PGN with the destination in its low byte, while the frame's
        // PGN is without it. A request for 0xEF00 to address 0x21 is stored as 0xEF21 and has to
        // be cut back to 0xEF00 to compare equal.
        const uint32_t openPgn = PgnFormat(frame.Pgn) < 240 ? (open->Pgn & ~0xFFu) : open->Pgn;
        if (openPgn != frame.Pgn) {
            // A request for another PGN is refused while a transfer of the pair is open. The open
            // connection survives unless the abort cannot be sent.
            const int32_t abort = SendAbort(frame.Key, kAbortInSession, frame.Pgn);
            if (abort != 0) {
                RemoveConnection(frame.Key);
                PendingOnAddress(frame.Da, abort);
                return abort;
            }
            QueueClearToSend(frame.Da, frame.Key);
            return 0;
        }
        // The same PGN again means that the peer starts over, so the packets gathered so far are
        // dropped with the old connection.
        RemoveConnection(frame.Key);
    }
    cRxBuffer* connection = RxPool.Acquire();
    if (connection == nullptr) {
        // A failure to send the abort is reported in place of the missing connection record, which
        // is recorded only when the abort went out.
        int32_t status = SendAbort(frame.Key, kAbortNoResources, frame.Pgn);
        if (status == 0) status = fail(kelvornErrJ1939NoConnectionRecord);
        RemoveConnection(frame.Key);
        PendingOnAddress(frame.Da, status);
        return status;
    }
    FillConnection(*connection, record, frame);
    connection->MaxPacketsPerCts = payload[4];
    // The first window ends at the smaller of the peer's limit and ours: 16 from the peer and 8
    // here give packet 8. It may lie beyond the last packet, which is why OnManagedPacket tests
    // for the end of the message first.
    connection->WindowEnd = Min8(payload[4], handler->NumPacketsRecv.load());
    Connections[frame.Key] = connection;
    QueueClearToSend(frame.Da, frame.Key);
    return 0;
}

// Opens a passive connection to listen in on a transfer between other nodes. It takes no lock
// itself and relies on the one OnRequestToSend holds.
int32_t cTP::MonitorRequestToSend(const uint8_t* record, const tTpFrame& frame) {
    const uint8_t* payload = frame.Payload;
    const uint32_t messageId = PgnWithDestination(frame.Pgn, frame.Da) << 8;
    int32_t status = 0;
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        // Only driver objects whose address lies above the claimable range listen in. Those with a
        // stream kind take every PGN, the others just their own.
        if (driverObj->Stopped.load() || driverObj->EffectiveAddress() <= kMaxClaimableAddress) continue;
        if (driverObj->Kind != kKindStream && !PgnMatches(messageId, *driverObj)) continue;
        if (!frame.FullLength) {
            driverObj->CommState.Record(kelvornErrJ1939RtsLength, frame.Pgn, frame.Sa, frame.Da, 0, 1);
            return kelvornErrJ1939RtsLength;
        }
        if (payload[3] < 2 || !SizeFitsPackets(frame.Size, payload[3])) {
            driverObj->CommState.Record(kelvornErrJ1939MessageSize, frame.Pgn, frame.Sa, frame.Da, 0, 1);
            return kelvornErrJ1939MessageSize;
        }
        // One connection serves all listeners of the pair, since DeliverMessage later offers the
        // message to each driver object. A second one must not replace it, or the first buffer
        // would never return to the pool.
        if (FindConnection(frame.Key) != nullptr) {
            status = 0;
            continue;
        }
        cRxBuffer* connection = RxPool.Acquire();
        if (connection == nullptr) {
            driverObj->CommState.Record(kelvornErrJ1939NoConnectionRecord, frame.Pgn, frame.Sa, frame.Da, 0, 1);
            status = kelvornErrJ1939NoConnectionRecord;
            continue;
        }
        FillConnection(*connection, record, frame);
        connection->MaxPacketsPerCts = payload[4];
        // No packet number is higher than 255, so a watched transfer reaches its last packet
        // before its window end and T1 keeps running between packets.
        connection->WindowEnd = 255;
        connection->Passive = true;
        Connections[frame.Key] = connection;
        // A monitored transfer whose data never comes ends after T1.
        connection->T1Timer.Restart();
        status = 0;
    }
    return status;
}

// Opens the next send window of our own transfer. The CTS counts only if a buffer from this
// address to that peer awaits one and the pair has a connection; otherwise the buffers stay as
// they are.
int32_t cTP::OnClearToSend(const tTpFrame& frame, int32_t status) {
    std::lock_guard lock(Owner->Mutex);
    const uint8_t* payload = frame.Payload;
    const uint8_t allowed = payload[1];
    const uint8_t next = payload[2];
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->EffectiveAddress() != frame.Da) continue;
        std::lock_guard buffersLock(TxBuffers.Mutex());
        cTxBuffer* buffer = nullptr;
        for (auto& candidate : TxBuffers.Buffers()) {
            if (candidate->InUse && candidate->Source == frame.Da && candidate->Destination == frame.Sa &&
                candidate->State == kTxAwaitingCts) {
                buffer = candidate.get();
                break;
            }
        }
        // Driver objects can share an address. Once the first has opened the window, that buffer
        // no longer awaits a CTS, so the others do not handle it twice.
        if (buffer == nullptr) continue;
        cRxBuffer* connection = FindConnection(frame.Key);
        if (connection == nullptr) {
            status = kStatusCtsWithoutConnection;
            continue;
        }
        // Zero packets means hold: the buffer goes on waiting, now under T4 instead of T3. This
        // comes before the checks, because the next packet number has no meaning in a hold.
        if (allowed == 0) {
            connection->T3Timer.Stop();
            connection->T4Timer.Restart();
            status = kStatusHoldReceived;
            continue;
        }
        // The first rule broken is the one recorded. A rejected CTS changes neither buffer nor
        // timers, so the transfer still waits for a valid one.
        int32_t violation = 0;
        if (!frame.FullLength) {
            violation = kelvornErrJ1939CtsLength;
        } else if (allowed > connection->TotalPackets || allowed > connection->MaxPacketsPerCts) {
            violation = kelvornErrJ1939CtsTooManyPackets;
        } else if (next == 0) {
            violation = kelvornErrJ1939CtsNextPacketZero;
        } else if (next > connection->TotalPackets) {
            violation = kelvornErrJ1939CtsBeyondMessage;
        } else if (next + allowed - 1u > connection->TotalPackets) {
            violation = kelvornErrJ1939CtsTooManyPackets;
        } else if (payload[3] != 0xFF || payload[4] != 0xFF) {
            violation = kelvornErrJ1939ReservedBytes;
        } else if (frame.Pgn != PgnField(buffer->Pgn)) {
            violation = kelvornErrJ1939CtsPgnMismatch;
        }
        if (violation != 0) {
            driverObj->CommState.Record(violation, frame.Pgn, frame.Sa, frame.Da, 0, 1);
            status = violation;
            continue;
        }
        buffer->NextPacket = next;
        // The checks above keep the sum within TotalPackets, so it fits a byte. With 10 packets in
        // total, next 8 and 3 allowed give a last packet of 10; 4 allowed would give 11 and was
        // rejected.
        buffer->LastPacket = static_cast<uint8_t>(next + allowed - 1);
        buffer->Timer.Restart();
        connection->T3Timer.Stop();
        connection->T4Timer.Stop();
        buffer->State = kTxSendingWindow;
        status = 0;
    }
    return status;
}

// The peer has the whole message: frees our transmit buffers for the pair and closes the
// connection. A malformed acknowledgement is recorded and leaves both in place, so the transfer
// can still end by a valid one or by time-out.
int32_t cTP::OnEndOfMessageAck(const tTpFrame& frame) {
    std::lock_guard lock(Owner->Mutex);
    const uint8_t* payload = frame.Payload;
    if (FindConnection(frame.Key) == nullptr) return 0;
    if (!frame.FullLength) {
        RecordOnAddress(frame.Da, kelvornErrJ1939EomaLength, frame.Pgn, frame.Sa, frame.Da);
        return kelvornErrJ1939EomaLength;
    }
    if (payload[4] != 0xFF) {
        RecordOnAddress(frame.Da, kelvornErrJ1939ReservedBytes, frame.Pgn, frame.Sa, frame.Da);
        return kelvornErrJ1939ReservedBytes;
    }
    {
        std::lock_guard buffersLock(TxBuffers.Mutex());
        for (auto& buffer : TxBuffers.Buffers()) {
            if (buffer->InUse && buffer->Source == frame.Da && buffer->Destination == frame.Sa && buffer->AwaitingCts) {
                buffer->Reset();
            }
        }
    }
    RemoveConnection(frame.Key);
    return 0;
}

int32_t cTP::OnBroadcastAnnounce(const uint8_t* record, const tTpFrame& frame) {
    std::lock_guard lock(Owner->Mutex);
    const uint8_t* payload = frame.Payload;
    // An announcement for a pair that already has a connection is ignored, and the open one goes
    // on collecting.
    if (FindConnection(frame.Key) != nullptr) return 0;
    int32_t violation = 0;
    if (!frame.FullLength) {
        violation = kelvornErrJ1939BamLength;
    } else if (payload[4] != 0xFF) {
        violation = kelvornErrJ1939ReservedBytes;
    } else if (!SizeFitsPackets(frame.Size, payload[3])) {
        violation = kelvornErrJ1939MessageSize;
    }
    // A record is taken from the pool only after the checks, so a bad announcement does not use
    // one up.
    cRxBuffer* connection = violation == 0 ? RxPool.Acquire() : nullptr;
    if (violation == 0 && connection == nullptr) violation = kelvornErrJ1939NoConnectionRecord;
    if (violation != 0) {
        RecordOnInputs(violation, frame.Pgn, frame.Sa, frame.Da);
        return violation;
    }
    FillConnection(*connection, record, frame);
    // A broadcast is never answered: passive packets lead to no CTS, no abort and no
    // acknowledgement. T1 alone ends it when the data stops.
    connection->Passive = true;
    Connections[frame.Key] = connection;
    connection->T1Timer.Restart();
    return 0;
}

// Ends the transfer of the pair. When a driver object has the destination address, the frame must
// pass the checks first, and a failed one leaves the connection open. Without such a driver
// object, as in a watched transfer, the connection is closed unchecked.
void cTP::OnAbort(const tTpFrame& frame) {
    std::lock_guard lock(Owner->Mutex);
    const uint8_t* payload = frame.Payload;
    cRxBuffer* connection = FindConnection(frame.Key);
    if (connection == nullptr) return;
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->EffectiveAddress() != frame.Da) continue;
        if (!frame.FullLength) {
            driverObj->CommState.Record(kelvornErrJ1939AbortLength, frame.Pgn, frame.Sa, frame.Da, 0, 1);
            return;
        }
        if (connection->Pgn != 0 && PgnField(connection->Pgn) != frame.Pgn) {
            driverObj->CommState.Record(kelvornErrJ1939AbortPgnMismatch, frame.Pgn, frame.Sa, frame.Da, 0, 1);
            return;
        }
        if (payload[2] != 0xFF || payload[3] != 0xFF || payload[4] != 0xFF) {
            driverObj->CommState.Record(kelvornErrJ1939ReservedBytes, frame.Pgn, frame.Sa, frame.Da, 0, 1);
            return;
        }
        {
            std::lock_guard buffersLock(TxBuffers.Mutex());
            for (auto& buffer : TxBuffers.Buffers()) {
                // A buffer whose RTS has not gone out yet is spared: the peer cannot have meant a
                // transfer it has not heard of.
                if (buffer->InUse && buffer->Source == frame.Da && buffer->Destination == frame.Sa &&
                    buffer->State != kTxRtsPending) {
                    buffer->Reset();
                }
            }
        }
        const uint8_t reason = payload[1];
        // Reasons 1 to 5 map to the codes that follow kelvornErrJ1939NoConnectionRecord, so reason
        // 3 is that code plus 3. Other reasons end the transfer without a record.
        if (reason >= 1 && reason <= 5) {
            driverObj->CommState.Record(kelvornErrJ1939NoConnectionRecord + reason, frame.Pgn, frame.Sa, frame.Da, 0, 1);
        }
    }
    RemoveConnection(frame.Key);
}

// Turns the stored announcement header into the header of the whole message. It carries the time
// of the last packet and the announced size, which cuts off the padding of that packet.
void cTP::CompleteMessage(cRxBuffer& connection, const uint8_t* lastPacket) {
    uint8_t* header = connection.Data.data();
    SetRecordTimestamp(header, RecordTimestamp(lastPacket));
    header[kelvrnpi::kRawOffType] = kelvrnpi::kFrameTypeJ1939;
    header[kelvrnpi::kRawOffFlags] = 0;
    header[kelvrnpi::kRawOffInfo] = 0;
    kelvrnpi::SetRawPayloadLength(header, connection.Size);
    SetRecordId(header, RecordId(header) | kExtendedIdFlag);
}

void cTP::ReserveRetransmitCts(uint8_t local, tConnectionKey key, cRxBuffer& connection) {
    QueueClearToSend(local, key);
    ++connection.Retries;
    connection.CtsAfterRetransmit = true;
    // No data is due until the CTS has gone out, so T1 must not run meanwhile.
    connection.T1Timer.Stop();
}

int32_t cTP::OnDataPacket(const uint8_t* record, const tTpFrame& frame) {
    std::lock_guard lock(Owner->Mutex);
    cRxBuffer* connection = FindConnection(frame.Key);
    if (connection == nullptr) return 0;
    const uint8_t sequence = RecordPayload(record)[0];
    if (!frame.FullLength) RecordOnInputs(kelvornErrJ1939DataLength, connection->Pgn, frame.Sa, frame.Da);
    // Length and sequence errors are only recorded here; the packet still goes to its handler,
    // which decides what becomes of the transfer. The sum is an int, so after 255 packets it is
    // 256 and no packet number matches.
    if (sequence != connection->PacketsReceived + 1) {
        RecordOnInputs(kelvornErrJ1939PacketSequence, connection->Pgn, frame.Sa, frame.Da);
    }
    connection->T1Timer.Stop();
    return connection->Passive ? OnPassivePacket(frame.Key, *connection, record)
                               : OnManagedPacket(frame.Key, *connection, record);
}

int32_t cTP::OnPassivePacket(tConnectionKey key, cRxBuffer& connection, const uint8_t* record) {
    const uint8_t sequence = RecordPayload(record)[0];
    connection.T1Timer.Start();
    // A listener cannot ask for a packet again, so one gap or repeat drops the whole transfer.
    if (sequence != connection.PacketsReceived + 1 || connection.RetransmitRequested) {
        RemoveConnection(key);
        return 0;
    }
    // Packet numbers start at 1, and the check above rules out 0. With seven data bytes a packet,
    // packet 3 lands 14 bytes after the header.
    std::memcpy(connection.Data.data() + kRawFrameHeaderSize + (sequence - 1) * kBytesPerPacket,
                RecordPayload(record) + 1, kBytesPerPacket);
    ++connection.PacketsReceived;
    if (sequence == connection.TotalPackets) {
        CompleteMessage(connection, record);
        // The record lies in the connection's buffer, so it has to be delivered before the
        // connection is removed.
        const int32_t status = DeliverMessage(connection.Data.data());
        RemoveConnection(key);
        return status;
    }
    if (sequence == connection.WindowEnd) {
        if (cDriverObj* receiver = FirstWithAddress(KeyLocal(key))) {
            connection.WindowEnd = Min8(connection.TotalPackets, connection.WindowEnd + receiver->NumPacketsRecv.load());
        }
        connection.T1Timer.Stop();
    }
    return 0;
}

// Collects packets of a transfer addressed to us and queues the answers: a CTS at each window end,
// an acknowledgement at the end of the message, and a CTS for a repeat after a gap. After too many
// repeats it aborts.
int32_t cTP::OnManagedPacket(tConnectionKey key, cRxBuffer& connection, const uint8_t* record) {
    const uint8_t local = KeyLocal(key);
    const uint8_t sequence = RecordPayload(record)[0];
    connection.T1Timer.Start();
    connection.T2Timer.Stop();
    const cDriverObj* receiver = FirstWithAddress(local);
    const uint32_t numPacketsRecv = receiver ? receiver->NumPacketsRecv.load() : kDefaultNumPackets;
    const uint32_t maxRepeat = receiver ? receiver->MaxRepeatCTS.load() : kDefaultMaxRepeat;
    // After a gap the rest of the window is dropped and the CTS waits for its last packet, when
    // the peer has stopped sending. With a window of 8 and packet 3 lost, 4 to 8 are discarded,
    // two packets stay counted, and the CTS is queued at 8.
    if (sequence != connection.PacketsReceived + 1 || connection.RetransmitRequested) {
        if (connection.Retries >= maxRepeat) {
            const int32_t status = SendAbort(key, kAbortRetransmits, connection.Pgn);
            RemoveConnection(key);
            return status;
        }
        connection.RetransmitRequested = true;
        if (sequence == connection.TotalPackets || sequence == connection.WindowEnd) {
            ReserveRetransmitCts(local, key, connection);
        }
        return 0;
    }
    std::memcpy(connection.Data.data() + kRawFrameHeaderSize + (sequence - 1) * kBytesPerPacket,
                RecordPayload(record) + 1, kBytesPerPacket);
    ++connection.PacketsReceived;
    // The first good packet after a repeat request opens a fresh window from where the count
    // stands: packet 3 received, 8 packets a window and 20 in total give a window end of 11.
    if (connection.CtsAfterRetransmit && sequence != connection.TotalPackets) {
        QueueClearToSend(local, key);
        connection.T1Timer.Stop();
        connection.CtsAfterRetransmit = false;
        connection.WindowEnd = Min8(connection.TotalPackets, connection.PacketsReceived + numPacketsRecv);
    }
    if (sequence == connection.TotalPackets) {
        if (connection.RetransmitRequested) {
            ReserveRetransmitCts(local, key, connection);
        } else {
            // Unlike OnPassivePacket, this neither delivers the message nor removes the
            // connection; the finished message stays in it while the acknowledgement is queued.
            CompleteMessage(connection, record);
            QueueEndOfMessageAck(local, key, connection.TotalPackets, connection.Pgn, connection.Size);
        }
    } else if (sequence == connection.WindowEnd) {
        if (connection.RetransmitRequested) {
            ReserveRetransmitCts(local, key, connection);
        } else {
            QueueClearToSend(local, key);
            // The window moves on by the smaller of both limits and stops at the last packet. With
            // 20 packets and a step of 8, the ends are 8, 16 and 20, not 24.
            connection.WindowEnd = Min8(connection.TotalPackets,
                                        connection.WindowEnd + std::min<uint32_t>(connection.MaxPacketsPerCts,
                                                                                  numPacketsRecv));
            connection.T1Timer.Stop();
        }
    }
    return 0;
}

// Offers a message, single frame or reassembled, to the queues of the running input driver
// objects. The result is that of the last queue written, or 0 when none took it.
int32_t cTP::DeliverMessage(uint8_t* record) {
    std::lock_guard lock(Owner->Mutex);
    const uint32_t id = RecordId(record);
    // From format 240 on the id has no destination, so the message is for everyone; below, the low
    // PGN byte is the destination.
    const bool global = IdFormat(id) >= 240;
    const uint8_t destination = global ? kGlobalAddress : IdSpecific(id);
    int32_t status = 0;
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->IsOutput) continue;
        const uint8_t address = driverObj->EffectiveAddress();
        // An input with the null address also gets messages meant for other nodes, which is how
        // listeners receive watched transfers.
        if (address != destination && !global && destination != kGlobalAddress && address != kNullAddress) continue;
        // Streams skip the PGN, payload and source address filters.
        if (driverObj->Kind != kKindStream) {
            if (!PgnMatches(id, *driverObj)) continue;
            if (driverObj->Protocol == 1) record[kelvrnpi::kRawOffType] = kelvrnpi::kFrameTypeJ1939;
            if (!FilterPasses(*driverObj, record, RecordPayloadLength(record))) continue;
            if (driverObj->AddrFilterSet.load() && IdSource(id) != driverObj->AddrFilter.load()) continue;
        } else if (driverObj->Protocol == 1) {
            record[kelvrnpi::kRawOffType] = kelvrnpi::kFrameTypeJ1939;
        }
        if (driverObj->Stopped.load()) continue;
        status = driverObj->Queue.Write(record, RecordSize(record), 1);
    }
    return status;
}

int32_t cTP::DeliverFrame(const uint8_t* record) {
    std::lock_guard lock(Owner->Mutex);
    const uint32_t id = RecordId(record);
    const uint32_t length = record[kelvrnpi::kRawOffLength];
    int32_t status = 0;
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (driverObj->IsOutput) continue;
        // Without a PGN the whole id has to be equal, not just part of it. Streams take every
        // frame.
        if (driverObj->Kind != kKindStream && (id != driverObj->Identifier || !FilterPasses(*driverObj, record, length))) {
            continue;
        }
        status = driverObj->Queue.Write(record, kelvrnpi::RawFrameSize(length), 1);
    }
    return status;
}

}  // namespace qvJ1939
