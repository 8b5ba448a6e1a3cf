// Transmit scheduler: feeds due records of the output driver objects into
// the bus or into transmit buffers, and moves every busy transmit buffer one
// step; also every function that builds and sends a transport frame.
#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "kelvornStatus.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cTP.h"
#include "plugin/j1939/cTask.h"

namespace qvJ1939 {

namespace {
// Whole records taken from a queue in one feeding step.
constexpr uint32_t kFeedBytes = kRxRecordBytes;

// A frame write the port's full queue refused sent nothing: the step is
// tried again on the next call, the transfer goes on.
bool PortQueueFull(int32_t status) { return status == kelvornErrQueueNoRoom; }
}  // namespace

// Runs in two phases under the engine mutex: first due records are fed in, then each busy buffer
// moves one step, so a message loaded in the first phase can send its first frame in the same
// call. The engine mutex is taken before the buffer mutex, as in CheckConnection; the reverse
// order could deadlock. The step functions lock the engine mutex again, so it has to be recursive.
int32_t cTP::ProcessTransmit() {
    std::lock_guard lock(Owner->Mutex);
    int32_t status = 0;
    for (cDriverObj* driverObj : Owner->DriverObjs) {
        if (!driverObj->IsOutput || driverObj->Stopped.load()) continue;
        // The buffers are shared by all outputs, so once the reserve is reached no later output
        // could be fed either.
        if (!TxBuffers.MoreThanFiveFree()) break;
        FeedFrom(*driverObj, status);
    }
    std::lock_guard buffersLock(TxBuffers.Mutex());
    if (TxBuffers.AllIdle()) return status;
    SortTxBuffers();
    // Plain pointers are collected because they stay valid even if the vector is reordered or
    // grows during a step; iterators into it would not.
    std::vector<cTxBuffer*> order;
    for (auto& buffer : TxBuffers.Buffers()) order.push_back(buffer.get());
    for (cTxBuffer* buffer : order) {
        if (buffer->InUse) status = StepBuffer(*buffer);
    }
    return status;
}

void cTP::FeedFrom(cDriverObj& driverObj, int32_t& status) {
    // Each record may need a transmit buffer, so no more are read than there are idle buffers
    // beyond the reserve. With 8 idle and 10 records due, 3 are read; short frames count towards
    // this limit too.
    const uint32_t count = std::min<uint32_t>(TxBuffers.FreeBeyondReserve(), driverObj.Queue.IsDue());
    if (count == 0) return;
    alignas(8) uint8_t records[kFeedBytes];
    uint32_t bytes = 0;
    uint32_t frames = 0;
    if (driverObj.Queue.Read(records, sizeof records, &bytes, count, &frames) != 0) return;
    const uint8_t address = driverObj.EffectiveAddress();
    for (uint32_t offset = 0, index = 0; index < frames && offset + kRawFrameMinSize <= bytes; ++index) {
        uint8_t* record = records + offset;
        offset += RecordSize(record);
        // A driver object without a claimable address has no source of its own to put in, so the
        // record's own source must be usable; records carrying the null or global address are
        // dropped.
        if (address > kMaxClaimableAddress && IdSource(RecordId(record)) >= kNullAddress) continue;
        int32_t result;
        if (RecordPayloadLength(record) > 8) {
            result = QueueMultiPacket(record, &driverObj);
        } else {
            // Only the low byte, the source address, is replaced: identifier 0x18FEF100 sent from
            // address 0x25 becomes 0x18FEF125.
            if (address <= kMaxClaimableAddress) SetRecordId(record, (RecordId(record) & ~0xFFu) | address);
            result = Owner->WriteFramesToBus(record, kRawFrameMinSize, kelvrnpi::cTimeout(0.0));
        }
        // A failure reaches the application through a later call; the
        // records after it are still handled.
        driverObj.SetPendingStatus(result);
        status = result;
    }
}

// Takes one buffer at most one frame further and never waits: a step that isn't due yet returns 0
// and is tried again on the next call. kTxAwaitingCts falls to the default case, since only the
// peer's answer or a time-out moves it on.
int32_t cTP::StepBuffer(cTxBuffer& buffer) {
    const auto another = [&](auto predicate) {
        return std::any_of(TxBuffers.Buffers().begin(), TxBuffers.Buffers().end(), [&](const auto& other) {
            return other.get() != &buffer && other->InUse && predicate(*other);
        });
    };
    int32_t status = 0;
    switch (buffer.State) {
    case kTxAnnouncePending:
        // Broadcast data packets carry the source but no PGN, so receivers couldn't tell two
        // interleaved broadcasts of one source apart. The second waits until the first has left
        // kTxBroadcastData.
        if (another([&](const cTxBuffer& o) { return o.State == kTxBroadcastData && o.Source == buffer.Source; })) {
            return 0;
        }
        status = SendBroadcastAnnounce(buffer);
        if (status == 0) buffer.State = kTxBroadcastData;
        return PortQueueFull(status) ? 0 : status;
    case kTxBroadcastData:
        status = StepBroadcast(buffer);
        // NextPacket passes LastPacket once the last packet is out: after packet 3 of 3 it is 4,
        // and the buffer is freed in the same call.
        if (status == 0 && buffer.LastPacket < buffer.NextPacket) buffer.Reset();
        return status;
    case kTxRtsPending: {
        // One transfer at a time per address pair, since connections are keyed by that pair.
        // Buffers were sorted by Sequence before this step, so the earliest waiting message gets
        // its turn first.
        if (another([&](const cTxBuffer& o) {
                return (o.State == kTxAwaitingCts || o.State == kTxSendingWindow) && o.Source == buffer.Source &&
                       o.Destination == buffer.Destination;
            })) {
            return 0;
        }
        bool sent = false;
        status = SendRequestToSend(buffer, &sent);
        if (sent) buffer.State = kTxAwaitingCts;
        return status;
    }
    case kTxSendingWindow:
        return StepWindow(buffer);
    case kTxCtsPending:
        return SendQueuedClearToSend(buffer);
    case kTxEomaPending:
        return SendEndOfMessageAck(buffer);
    default:
        return 0;
    }
}

int32_t cTP::SendBroadcastAnnounce(cTxBuffer& buffer) {
    const int32_t status =
        SendFrame(MakeBroadcastAnnounce(buffer.Source, buffer.Size, buffer.LastPacket, buffer.Pgn));
    // A full port queue leaves the buffer untouched, so StepBuffer keeps the state and the
    // announcement is sent on a later call. Other failures end the transfer.
    if (PortQueueFull(status)) return status;
    if (status != 0) {
        std::lock_guard lock(Owner->Mutex);
        // The output that wrote it is told, whatever its own address.
        if (buffer.Owner != nullptr)
            buffer.Owner->SetPendingStatus(status);
        else
            PendingOnAddress(buffer.Source, status);
        buffer.Reset();
        return status;
    }
    // Packets are numbered from 1. The timer starts here so that the first data packet also keeps
    // its distance from the announcement.
    buffer.NextPacket = 1;
    buffer.Timer.Restart();
    return 0;
}

int32_t cTP::StepBroadcast(cTxBuffer& buffer) {
    if (buffer.LastPacket < buffer.NextPacket) return 0;
    std::lock_guard lock(Owner->Mutex);
    cDriverObj* owner = buffer.Owner;
    // The packet spacing comes from the owning driver object, so a broadcast without an owner
    // can't be paced and is dropped.
    if (owner == nullptr) {
        buffer.Reset();
        return 0;
    }
    if (buffer.Timer.BelowSeconds(owner->ResponseTimeTrGD.load())) return 0;
    const uint16_t packet = buffer.NextPacket;
    // Packet numbers start at 1 and each packet holds 7 bytes, so packet 3 starts at offset 14.
    // The count is always a full packet; Setup has filled the rest of the last one with 0xFF.
    const int32_t status = SendDataPacket(buffer.Destination, buffer.Data.data() + (packet - 1) * kBytesPerPacket,
                                          static_cast<uint8_t>(packet), kBytesPerPacket, buffer.Source);
    if (PortQueueFull(status)) return 0;
    if (status != 0) {
        owner->SetPendingStatus(status);
        buffer.Reset();
        return status;
    }
    // NextPacket is wider than LastPacket for this step: after packet 255 it becomes 256, where
    // one byte would wrap to 0 and the transfer would never count as finished.
    ++buffer.NextPacket;
    buffer.Timer.Reset();
    if (packet != buffer.LastPacket) buffer.Timer.Start();
    return 0;
}

// Sets sent only when the request is out and a connection record is registered, which is what lets
// StepBuffer move on to kTxAwaitingCts. A return of 0 with sent false means try again later.
int32_t cTP::SendRequestToSend(cTxBuffer& buffer, bool* sent) {
    *sent = false;
    std::lock_guard lock(Owner->Mutex);
    cDriverObj* sender = FirstWithAddress(buffer.Source);
    const tConnectionKey key = MakeKey(buffer.Source, buffer.Destination);
    // A transfer between the pair is open (the peer sends to us): wait for its end.
    if (sender == nullptr || FindConnection(key) != nullptr) return 0;
    // The frame has one byte for this number, so larger settings are capped: 300 becomes 255
    // instead of wrapping to 44.
    const uint8_t perCts = static_cast<uint8_t>(std::min<uint32_t>(sender->NumPacketsResp.load(), 255));
    const int32_t status =
        SendFrame(MakeRequestToSend(buffer.Source, buffer.Destination, buffer.Size, buffer.LastPacket, perCts,
                                    buffer.Pgn));
    if (PortQueueFull(status)) return 0;
    if (status != 0) {
        sender->SetPendingStatus(status);
        buffer.Reset();
        return status;
    }
    buffer.ConnectionMode = true;
    buffer.AwaitingCts = true;
    buffer.NextPacket = 1;
    cRxBuffer* connection = RxPool.Acquire();
    if (connection == nullptr) {
        sender->CommState.Record(kelvornErrJ1939NoConnectionRecord, PgnField(buffer.Pgn), buffer.Source,
                                 buffer.Destination, 1, 0);
        return kelvornErrJ1939NoConnectionRecord;
    }
    *sent = true;
    connection->TotalPackets = buffer.LastPacket;
    connection->MaxPacketsPerCts = perCts;
    connection->Pgn = PgnField(buffer.Pgn);
    // From here CheckTimeouts supervises the transfer: if the peer doesn't answer before T3 runs
    // out, the connection and the waiting buffer are both released.
    connection->T3Timer.Restart();
    Connections[key] = connection;
    return 0;
}

// Sends one data packet per call, spaced by the sender's response time. A sender address that no
// driver object holds any more pauses the transfer without touching the buffer.
int32_t cTP::StepWindow(cTxBuffer& buffer) {
    if (buffer.LastPacket < buffer.NextPacket) return 0;
    std::lock_guard lock(Owner->Mutex);
    cDriverObj* sender = FirstWithAddress(buffer.Source);
    if (sender == nullptr) return 0;
    if (buffer.Timer.BelowSeconds(sender->ResponseTimeTrSD.load())) return 0;
    const uint16_t packet = buffer.NextPacket;
    const int32_t status = SendDataPacket(buffer.Destination, buffer.Data.data() + (packet - 1) * kBytesPerPacket,
                                          static_cast<uint8_t>(packet), kBytesPerPacket, buffer.Source);
    if (PortQueueFull(status)) return 0;
    if (status != 0) {
        sender->SetPendingStatus(status);
        // No time-out runs while a window is sent: the connection ends with it.
        RemoveConnection(MakeKey(buffer.Source, buffer.Destination));
        buffer.Reset();
        return status;
    }
    buffer.AwaitingCts = false;
    buffer.Timer.Reset();
    // After the last packet the buffer waits for the peer again and T3 covers that wait. Before
    // that, the timer is started anew to space the next packet.
    if (packet == buffer.LastPacket) {
        buffer.AwaitingCts = true;
        buffer.State = kTxAwaitingCts;
        if (cRxBuffer* connection = FindConnection(MakeKey(buffer.Source, buffer.Destination))) {
            connection->T3Timer.Restart();
        }
    } else {
        buffer.Timer.Start();
    }
    ++buffer.NextPacket;
    return 0;
}

// Clears the retransmit flag as it reads it, so call it exactly once for each clear to send that
// grants packets. A requested retransmission is granted a single packet.
uint8_t cTP::PacketsAllowed(cRxBuffer& connection, const cDriverObj& receiver) {
    if (connection.RetransmitRequested) {
        connection.RetransmitRequested = false;
        return 1;
    }
    uint32_t allowed = std::min<uint32_t>({connection.MaxPacketsPerCts, receiver.NumPacketsRecv.load(),
                                           connection.TotalPackets});
    // With limits of 16 and 8, 20 packets in total and 16 received, the smallest limit is 8 but 4
    // are left, so 4 are granted. The inner minimum keeps the subtraction from wrapping below
    // zero.
    const uint32_t left = connection.TotalPackets - std::min(connection.PacketsReceived, connection.TotalPackets);
    return static_cast<uint8_t>(std::min(allowed, left));
}

int32_t cTP::SendQueuedClearToSend(cTxBuffer& buffer) {
    std::lock_guard lock(Owner->Mutex);
    cDriverObj* receiver = FirstWithAddress(buffer.Source);
    if (receiver == nullptr) return 0;
    if (buffer.Timer.BelowSeconds(receiver->ResponseTimeTrSD.load())) return 0;
    const tConnectionKey key = MakeKey(buffer.Source, buffer.Destination);
    cRxBuffer* connection = FindConnection(key);
    if (connection == nullptr) {
        // The connection ended meanwhile: the answer is owed to nobody.
        buffer.Reset();
        return 0;
    }
    tClassicRecord frame;
    // A busy receiver grants 0 packets, which holds the connection open. The queued key makes
    // ServiceHoldQueue answer again once the hold time has passed.
    if (receiver->EcuBusy.load()) {
        frame = MakeClearToSend(buffer.Source, buffer.Destination, 0, 255, connection->Pgn);
        HoldQueue.push_back(key);
        connection->HoldTimer.Restart();
    } else {
        const uint8_t allowed = PacketsAllowed(*connection, *receiver);
        frame = MakeClearToSend(buffer.Source, buffer.Destination, allowed,
                                static_cast<uint8_t>(connection->PacketsReceived + 1), connection->Pgn);
        // T2 limits the wait for the peer's first packet after the grant. It runs even if the
        // frame below fails, so the connection can still time out.
        connection->T2Timer.Restart();
    }
    const int32_t status = SendFrame(frame);
    if (status != 0) receiver->SetPendingStatus(status);
    buffer.Reset();
    return status;
}

// The direct form, used for repeats and after a hold, with no transmit buffer and no response
// delay. PacketsAllowed is left out when the receiver is busy, so a pending retransmission request
// survives the hold.
int32_t cTP::SendClearToSend(tConnectionKey key, cRxBuffer& connection, uint8_t packetsReceived) {
    std::lock_guard lock(Owner->Mutex);
    const uint8_t local = KeyLocal(key);
    cDriverObj* receiver = FirstWithAddress(local);
    if (receiver == nullptr) return 0;
    const bool busy = receiver->EcuBusy.load();
    tClassicRecord frame;
    if (busy) {
        try {
            HoldQueue.push_back(key);
        } catch (const std::bad_alloc&) {
            receiver->CommState.Record(kelvornErrJ1939HoldQueueFull, connection.Pgn, KeyPeer(key), local, 1, 0);
            return kelvornErrJ1939HoldQueueFull;
        }
        frame = MakeClearToSend(local, KeyPeer(key), 0, 255, connection.Pgn);
    } else {
        frame = MakeClearToSend(local, KeyPeer(key), PacketsAllowed(connection, *receiver),
                                static_cast<uint8_t>(packetsReceived + 1), connection.Pgn);
    }
    const int32_t status = SendFrame(frame);
    // The timer matching the frame starts only if the frame was sent: the hold timer after a hold,
    // T2 after a grant.
    if (status == 0) (busy ? connection.HoldTimer : connection.T2Timer).Restart();
    return status;
}

int32_t cTP::SendEndOfMessageAck(cTxBuffer& buffer) {
    std::lock_guard lock(Owner->Mutex);
    // Several driver objects may share the address; the acknowledgement is due as soon as the
    // response time of one of them has passed.
    const bool due = std::any_of(Owner->DriverObjs.begin(), Owner->DriverObjs.end(), [&](cDriverObj* d) {
        return d->EffectiveAddress() == buffer.Source && !buffer.Timer.BelowSeconds(d->ResponseTimeTrSD.load());
    });
    if (!due) return 0;
    int32_t status =
        SendFrame(MakeEndOfMessageAck(buffer.Source, buffer.Destination, buffer.AckSize, buffer.LastPacket, buffer.Pgn));
    const tConnectionKey key = MakeKey(buffer.Source, buffer.Destination);
    if (cRxBuffer* connection = FindConnection(key)) {
        // Delivery must come before the removal, because the message bytes are in the connection
        // record itself.
        status = DeliverMessage(connection->Data.data());
        RemoveConnection(key);
    }
    buffer.Reset();
    return status;
}

int32_t cTP::SendAbort(tConnectionKey key, uint8_t reason, uint32_t pgn) {
    // PGN 0 asks for the PGN of the open connection, so the abort has to be sent before that
    // connection is removed. Without a connection, 0 is sent.
    if (pgn == 0) {
        if (const cRxBuffer* connection = FindConnection(key)) pgn = connection->Pgn;
    }
    return SendFrame(MakeAbort(KeyLocal(key), KeyPeer(key), reason, pgn));
}

int32_t cTP::SendDataPacket(uint8_t destination, const uint8_t* bytes, uint8_t sequence, uint32_t count,
                            uint8_t source) {
    return SendFrame(MakeDataPacket(source, destination, sequence, bytes, count));
}

}  // namespace qvJ1939
