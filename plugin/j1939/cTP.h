#pragma once
// The J1939-21 transport engine of a stack: the connection table, the
// connection-record pool, the transmit buffers and the hold queue, driven by
// a reader thread (receive dispatcher and time-outs) and a writer thread
// (transmit scheduler). Without its threads the engine is stepped by calling
// ProcessReceivedFrames and ProcessTransmit.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "plugin/hwaccess/cTimeout.h"
#include "plugin/j1939/J1939Frames.h"
#include "plugin/j1939/TransferBuffers.h"
#include "plugin/j1939/iJ1939Callbacks.h"

namespace nKELAPAL000 {
class tThreadController;
}

namespace qvJ1939 {

class cTask;
class cDriverObj;
class cReadCANDataThread;
class cWriteCANDataThread;

using tConnectionKey = uint16_t;
inline constexpr tConnectionKey MakeKey(uint8_t local, uint8_t peer) {
    return static_cast<tConnectionKey>(local << 8 | peer);
}
inline constexpr uint8_t KeyLocal(tConnectionKey key) { return static_cast<uint8_t>(key >> 8); }
inline constexpr uint8_t KeyPeer(tConnectionKey key) { return static_cast<uint8_t>(key & 0xFFu); }

// A read takes the port's whole input queue, so a reader held up catches up
// in one turn.
inline constexpr uint32_t kReadBufferBytes = kelvrnpi::kRawInputEntries * kelvrnpi::kRawEntrySize;
inline constexpr uint32_t kStackTxBuffers = 32;
inline constexpr char kThreadName[] = "kelvrnpi";

class cTP {
public:
    using tConnections = std::map<tConnectionKey, cRxBuffer*>;

    cTP();
    cTP(const cTP&) = delete;
    cTP& operator=(const cTP&) = delete;
    virtual ~cTP();

    // Threads (always 0). Starting running threads does nothing.
    int32_t StartThreads();
    void StopThreads();
    bool IsRunning() const { return Running.load(); }

    // Receive side: one read of at most 288 bytes, the transport rules, then
    // the time-outs and the hold service.
    int32_t ProcessReceivedFrames(const kelvrnpi::cTimeout& timeout);
    int32_t DeliverMessage(uint8_t* record);
    int32_t DeliverFrame(const uint8_t* record);
    int32_t QueueClearToSend(uint8_t local, tConnectionKey key);
    int32_t QueueEndOfMessageAck(uint8_t local, tConnectionKey key, uint8_t packets, uint32_t pgn, uint16_t size);

    // Transmit side: feeding from the output queues, then one step per busy buffer.
    int32_t ProcessTransmit();
    int32_t SendBroadcastAnnounce(cTxBuffer& buffer);
    int32_t StepBroadcast(cTxBuffer& buffer);
    // `sent` tells whether the request went out.
    int32_t SendRequestToSend(cTxBuffer& buffer, bool* sent);
    int32_t StepWindow(cTxBuffer& buffer);
    int32_t SendQueuedClearToSend(cTxBuffer& buffer);
    int32_t SendEndOfMessageAck(cTxBuffer& buffer);
    int32_t SendClearToSend(tConnectionKey key, cRxBuffer& connection, uint8_t packetsReceived);
    int32_t SendAbort(tConnectionKey key, uint8_t reason, uint32_t pgn);
    int32_t SendDataPacket(uint8_t destination, const uint8_t* bytes, uint8_t sequence, uint32_t count,
                           uint8_t source);

    // Time-out supervision and the hold service.
    int32_t CheckTimeouts();
    int32_t ServiceHoldQueue();

    // Small engine operations.
    void EraseConnection(tConnections::iterator position);
    void RemoveConnection(tConnectionKey key);
    int32_t CancelTransmitsFrom(uint8_t address);
    // Resets a busy buffer, ending the connection of a transfer of ours.
    void CancelTransmit(cTxBuffer& buffer);
    bool HasPendingTransmit(const cDriverObj* driverObj);
    // Records of an output not all on the bus yet: in its queue, being taken
    // from it, or in a busy transmit buffer.
    bool HasUnsentRecords(cDriverObj& driverObj);
    int32_t QueueMultiPacket(const uint8_t* record, cDriverObj* driverObj);
    void SortTxBuffers();
    int32_t ReleaseDriverObj(cDriverObj* driverObj);

    cTask* Owner = nullptr;
    std::atomic<bool> Running{false};
    // Set for stacks that run their own threads: a new driver object starts
    // them again after the last one stopped them.
    std::atomic<bool> ThreadsWanted{false};
    std::atomic<bool> ReaderStopped{false};
    std::atomic<bool> WriterStopped{false};
    tConnections Connections;
    cRxPool RxPool;
    std::deque<tConnectionKey> HoldQueue;
    cTxVector TxBuffers;
    uint64_t TxSequence = 1;

private:
    int32_t SendFrame(const tClassicRecord& record);
    cRxBuffer* FindConnection(tConnectionKey key);
    // The first registered driver object with effective address `address`.
    cDriverObj* FirstWithAddress(uint8_t address);
    void RecordOnAddress(uint8_t address, int32_t code, uint32_t pgn, uint8_t source, uint8_t destination);
    void RecordOnInputs(int32_t code, uint32_t pgn, uint8_t source, uint8_t destination);
    void PendingOnAddress(uint8_t address, int32_t status);
    cTxBuffer* ReserveResponse(uint8_t local, tConnectionKey key, uint32_t state);
    uint8_t PacketsAllowed(cRxBuffer& connection, const cDriverObj& receiver);

    // Transport rules of the dispatcher, one received record each.
    int32_t OnConnectionManagement(uint8_t* record, int32_t status);
    int32_t OnRequestToSend(const uint8_t* record, const tTpFrame& frame);
    int32_t MonitorRequestToSend(const uint8_t* record, const tTpFrame& frame);
    int32_t OnClearToSend(const tTpFrame& frame, int32_t status);
    int32_t OnEndOfMessageAck(const tTpFrame& frame);
    int32_t OnBroadcastAnnounce(const uint8_t* record, const tTpFrame& frame);
    void OnAbort(const tTpFrame& frame);
    int32_t OnDataPacket(const uint8_t* record, const tTpFrame& frame);
    int32_t OnPassivePacket(tConnectionKey key, cRxBuffer& connection, const uint8_t* record);
    int32_t OnManagedPacket(tConnectionKey key, cRxBuffer& connection, const uint8_t* record);
    void ReserveRetransmitCts(uint8_t local, tConnectionKey key, cRxBuffer& connection);
    void CompleteMessage(cRxBuffer& connection, const uint8_t* lastPacket);
    void FeedFrom(cDriverObj& driverObj, int32_t& status);
    int32_t StepBuffer(cTxBuffer& buffer);
    int32_t CheckConnection(tConnections::iterator position, bool* ended, bool* repeated);

    std::mutex m_threadsMutex;
    std::unique_ptr<nKELAPAL000::tThreadController> m_readerController;
    std::unique_ptr<cReadCANDataThread> m_reader;
    std::unique_ptr<nKELAPAL000::tThreadController> m_writerController;
    std::unique_ptr<cWriteCANDataThread> m_writer;
};

}  // namespace qvJ1939
