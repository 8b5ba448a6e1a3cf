#pragma once
// What the session base needs of its frame objects and of its protocol
// interface object. The frame and PDU classes and the interface objects
// implement these, so the session base drives them without knowing their
// protocol.
#include <cstdint>

#include <memory>

class cEnsStatus;

namespace qvJ1939 {
class cECU;
}

namespace kelvrnpi {

class cTimeout;
struct tDataObjectContext;

// A frame or PDU object of a session, as the session base drives it.
class iSessionMessage {
public:
    virtual ~iSessionMessage() = default;
    virtual void Bind(const tDataObjectContext& context, cEnsStatus* status) = 0;
    virtual void Unbind(cEnsStatus* status) = 0;
    virtual void SetupTransport(cEnsStatus* status) = 0;
    virtual void Commit(cEnsStatus* status) = 0;
    virtual void Start(uint32_t scope, cEnsStatus* status) = 0;
    virtual void Stop(uint32_t scope, cEnsStatus* status) = 0;
    virtual bool IsStarted() const = 0;
    virtual bool IsTransportRunning(cEnsStatus* status) = 0;
    virtual void FlushTransport(cEnsStatus* status) = 0;
    virtual void WaitTransport(const cTimeout& timeout, cEnsStatus* status) = 0;
    virtual void Abort(cEnsStatus* status) = 0;
    // True when a remote-frame request was sent.
    virtual bool RequestRemote(cEnsStatus* status) = 0;
    virtual void ReadTransportJ1939State(uint32_t size, void* value, int32_t* fault, cEnsStatus* status) = 0;
    // Properties of the frame or PDU (the session's sub-properties).
    virtual void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) = 0;
    virtual void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) = 0;
    virtual void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) = 0;
    virtual void ResizeQueue(uint32_t bytes, cEnsStatus* status) = 0;
    // Queue size in bytes (entry count times entry size).
    virtual uint32_t GetQueueBytes() const = 0;
    // Largest payload length of the frame in this session.
    virtual uint32_t GetPayloadLength(bool j1939Session) const = 0;
    virtual void SetTypeCode(uint32_t isoMode, uint32_t canIoMode, cEnsStatus* status) = 0;
    // The database reference of the frame or PDU.
    virtual uint32_t GetDatabaseRef() const = 0;
    // J1939: binds the transport to the ECU the session acts as.
    virtual void AttachToTransport(const std::shared_ptr<qvJ1939::cECU>& /*ecu*/, uint8_t /*address*/,
                                   cEnsStatus* /*status*/) {}
    // J1939: the transport takes the stack's parameters.
    virtual bool AcceptsJ1939Parameters() const { return false; }
};

// The protocol interface object of a session's port, as the session base
// drives it.
class iSessionIco {
public:
    virtual ~iSessionIco() = default;
    virtual void CommitIfIdle(cEnsStatus* status) = 0;
    virtual void Start(cEnsStatus* status) = 0;
    virtual void Stop(cEnsStatus* status) = 0;
    virtual void StopInterface(cEnsStatus* status) = 0;
    // The communication state (above 2: running).
    virtual uint32_t GetInterfaceState(cEnsStatus* status) = 0;
    virtual void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) = 0;
    virtual void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) = 0;
    virtual void WaitForEvent(uint32_t condition, const cTimeout& timeout, cEnsStatus* status) = 0;
    virtual void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) = 0;
    virtual void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) = 0;
    virtual void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) = 0;
    virtual void Connect(uint32_t source, uint32_t destination, cEnsStatus* status) = 0;
    virtual void Disconnect(uint32_t source, uint32_t destination, cEnsStatus* status) = 0;
    virtual void ReleaseEventRef(cEnsStatus* status) = 0;
    // Handle of the port's interface, the parent of its data objects (-1: none).
    virtual int32_t GetInterfaceHandle() const { return -1; }
};

}  // namespace kelvrnpi
