#pragma once
// Transport over one hardware data object of the device port.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hwmanager/core/dob/iDobEnsIF.h"
#include "hwmanager/core/proxy/tMessageAddress.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/MessageTransportBase.h"
#include "kelvornProperties.h"

namespace kelvrnpi {

// Data-object properties of a queue.
inline constexpr uint32_t kDobPropEntrySize = 0x00E40002;
inline constexpr uint32_t kDobPropEntryCount = 0x00E40003;
inline constexpr uint32_t kDobPropInputBytes = 0x00E40006;
inline constexpr uint32_t kDobPropOutputBytes = 0x00E40007;
inline constexpr uint32_t kDobPropOutputFreeBytes = 0x00E40008;
inline constexpr uint32_t kDobPropTransmitTime = 0x0002FFFF;
inline constexpr uint32_t kDobPropStartTimeOffset = 0x0002FFFE;
// Session sub-properties handled by the transport itself.
inline constexpr uint32_t kSubPropCanTxTime = qvPropSessionSub_CANTxTime;
inline constexpr uint32_t kSubPropCanStartTimeOffset = qvPropSessionSub_CANStartTimeOff;
// Stream type of a single-point table.
inline constexpr uint32_t kStreamTypeSinglePoint = 2;

class ZovuraMessageTransport : public MessageTransportBase {
public:
    // Takes a data object already created through the port. An empty
    // `portStatus` or `dob` throws an internal error.
    ZovuraMessageTransport(std::shared_ptr<iDevPortEnsIF> port, std::shared_ptr<cEnsStatus> portStatus,
                           std::shared_ptr<iDobEnsIF> dob, uint32_t dataStreamType, bool isOutput,
                           uint32_t payloadLength, uint32_t sessionMode);
    // Creates its data object through the port: kind and stream type follow
    // the role and the session (ChooseDataObject); the stream type is written
    // back to `*dataStreamType`. The data object is given back through the
    // port when the transport goes. Failures throw the status exception.
    ZovuraMessageTransport(std::shared_ptr<iDevPortEnsIF> port, std::shared_ptr<cEnsStatus> portStatus,
                           uint32_t protocol, const tMessageAddress& address, uint32_t role, uint32_t extraA,
                           uint8_t flagA, uint32_t* dataStreamType, uint32_t timingValue, uint32_t payloadLength,
                           uint32_t sessionMode, uint32_t extraB, uint8_t flagB);
    ~ZovuraMessageTransport() override;

    void Commit(cEnsStatus& status) override;
    void Start(cEnsStatus& status, uint8_t startMode, uint32_t extra) override;
    void Stop(cEnsStatus& status, uint8_t stopMode, uint32_t extra) override;
    void Flush(cEnsStatus& status) override;
    void GetPropertySize(uint32_t propertyId, uint32_t* size, cEnsStatus& status) override;
    void GetProperty(uint32_t propertyId, uint32_t bufferSize, void* buffer, cEnsStatus& status) override;
    void SetProperty(uint32_t propertyId, uint32_t valueSize, const void* value, cEnsStatus& status) override;
    void SetQueueSize(uint32_t entrySize, uint32_t entryCount, cEnsStatus& status) override;
    uint32_t GetPendingCount(cEnsStatus& status) override;
    uint32_t GetFreeCount(cEnsStatus& status) override;
    void WaitForTransmitComplete(const cTimeout& timeout, cEnsStatus& status) override;
    void Abort(cEnsStatus& status) override;
    bool HasSpace(uint32_t byteCount, cEnsStatus& status) override;
    void SetEcu(const std::shared_ptr<qvJ1939::cECU>& ecu, uint8_t sourceAddress, cEnsStatus& status) override;
    void GetCommState(uint32_t bufferSize, void* buffer, int32_t* code) override;
    bool IsProtocolTransport() override { return false; }
    bool HasData() override;
    bool IsCommitted(cEnsStatus& status) override;
    bool IsStarted() override { return m_started; }
    bool IsRunning(cEnsStatus& status) override;
    int32_t GetObjectHandle(cEnsStatus& status) override;
    void ReadRecords(int32_t maxFrames, uint32_t bufferSize, uint8_t* buffer, uint32_t* bytesRead,
                     uint32_t* framesRead, cEnsStatus& status) override;

    uint32_t GetDataStreamType() const { return m_dataStreamType; }
    bool IsOutput() const { return m_isOutput; }

protected:
    uint64_t QueueCapacityBytes() const override { return uint64_t{m_entrySize} * m_entryCount; }
    void WriteChunk(const uint8_t* chunk, uint32_t size, cEnsStatus& status) override;

    iDobEnsIF& Dob() { return *m_dob; }
    // Hardware state word 0, low 3 bits (0: not committed).
    uint32_t ReadState(cEnsStatus& status);
    uint32_t ReadU32Property(uint32_t propertyId, cEnsStatus& status);
    void WriteU32Property(uint32_t propertyId, uint32_t value, cEnsStatus& status);

private:
    struct tOpened {
        std::shared_ptr<iDobEnsIF> dob;
        tDataObjectChoice choice;
    };
    static tOpened OpenDataObject(const std::shared_ptr<iDevPortEnsIF>& port,
                                  const std::shared_ptr<cEnsStatus>& portStatus, const tDataObjectRequest& request,
                                  const tMessageAddress& address, uint8_t flagA);
    ZovuraMessageTransport(std::shared_ptr<iDevPortEnsIF> port, std::shared_ptr<cEnsStatus> portStatus,
                           tOpened opened, uint32_t payloadLength, uint32_t sessionMode);

    std::shared_ptr<cEnsStatus> m_portStatus;
    std::shared_ptr<iDobEnsIF> m_dob;
    bool m_isOutput;
    uint32_t m_dataStreamType;
    uint32_t m_entrySize = 0;
    uint32_t m_entryCount = 0;
    uint32_t m_payloadLength;
    [[maybe_unused]] uint32_t m_sessionMode;
    bool m_started = false;
    std::atomic<int32_t> m_pendingWait{0};  // event wait in progress, 0 for none
    // The data object holds one event: it stays while markers carrying it
    // are queued, so a later wait shares it and counts their firings.
    int32_t m_markerEvent = 0;
    uint32_t m_markersQueued = 0;
    std::atomic<bool> m_markersFlushed{false};  // by a flush during a wait
    // Further waits for transmit complete wait for the one in progress to
    // end (m_pendingWait back to 0) or for an abort.
    std::mutex m_waitTurnMutex;
    std::condition_variable m_waitEnded;
    uint64_t m_waitAborts = 0;  // under m_waitTurnMutex

    void DropMarkerEvent(cEnsStatus& status);
    // With the port unlocked meanwhile, waits until no other wait for
    // transmit complete is in progress; false (the status says why) when
    // the time-out ended or an abort came first.
    bool AwaitOtherWait(const cTimeout& timeout, cEnsStatus& status);
};

}  // namespace kelvrnpi
