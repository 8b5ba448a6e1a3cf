#pragma once
// Message transport of a J1939 frame or frame stream over the port's J1939
// stack: one driver object registered with the stack for the transport's
// life; every operation is one call of a stack entry function.
#include <cstdint>
#include <memory>

#include "hwmanager/core/proxy/tMessageAddress.h"
#include "plugin/j1939/J1939Stack.h"
#include "plugin/transport/MessageTransportBase.h"

namespace qvJ1939 {
class cDriverObj;
class cTask;
}  // namespace qvJ1939

namespace kelvrnpi {

class c1939task;

class J1939ProtocolMessageTransport : public MessageTransportBase {
public:
    // Registers a driver object for the frame (role 2: the whole stream) with
    // the port task's stack and writes the stream type chosen to
    // `*dataStreamType`. Failures throw the status exception and leave
    // nothing registered.
    J1939ProtocolMessageTransport(std::shared_ptr<iDevPortEnsIF> port, std::shared_ptr<cEnsStatus> portStatus,
                                  const tMessageAddress& address, uint32_t role, uint32_t* dataStreamType,
                                  uint32_t timingType, uint32_t payloadLengthMax, std::shared_ptr<c1939task> portTask,
                                  uint32_t sessionMode);
    ~J1939ProtocolMessageTransport() override;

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
    bool HasSpace(uint32_t byteCount, cEnsStatus& status) override;
    void WriteFrames(const uint8_t* buffer, uint32_t byteCount, const cTimeout& timeout, cEnsStatus& status) override;
    void SetEcu(const std::shared_ptr<qvJ1939::cECU>& ecu, uint8_t sourceAddress, cEnsStatus& status) override;
    void GetCommState(uint32_t bufferSize, void* buffer, int32_t* code) override;
    bool IsProtocolTransport() override { return true; }
    bool HasData() override;
    bool IsCommitted(cEnsStatus& /*status*/) override { return false; }
    bool IsStarted() override;
    bool IsRunning(cEnsStatus& status) override;
    int32_t GetObjectHandle(cEnsStatus& status) override;
    void ReadRecords(int32_t maxFrames, uint32_t bufferSize, uint8_t* buffer, uint32_t* bytesRead,
                     uint32_t* framesRead, cEnsStatus& status) override;

    const std::shared_ptr<qvJ1939::cDriverObj>& GetDriverObj() const { return m_driverObj; }
    uint32_t GetDataStreamType() const { return m_dataStreamType; }

private:
    // The stack's queue outlives the board: a port whose device is gone
    // sets that error here before the queue is looked at.
    void CheckPort(cEnsStatus& status);
    std::shared_ptr<qvJ1939::cTask> Stack() const;
    // A pause between the stack's polls that a clear from another thread ends.
    qvJ1939::tPollPause PauseOutsideTransaction(cEnsStatus& status);

    std::shared_ptr<qvJ1939::cDriverObj> m_driverObj;
    std::shared_ptr<c1939task> m_portTask;
    std::shared_ptr<cEnsStatus> m_portStatus;
    uint32_t m_dataStreamType = 0;
    uint32_t m_entrySize = 0;
    uint32_t m_entryCount = 0;
    bool m_isOutput = false;
};

}  // namespace kelvrnpi
