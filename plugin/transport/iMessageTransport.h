/*
 * Declares the operations as pure virtual functions, so an implementation supplies the behaviour
 * and callers work through a pointer or reference to this base. Calls that take a cEnsStatus
 * report through it; the others answer by return value or through an output pointer. Frame data
 * crosses as plain bytes with a size in bytes, in both directions. cEnsStatus, cECU and cTimeout
 * are only forward-declared, so code that creates or inspects them must include their headers
 * itself.
 */
#pragma once
// The interface through which a frame object or a stream session moves raw
// frame records through one hardware data object.
#include <cstdint>
#include <memory>

class cEnsStatus;
namespace qvJ1939 {
class cECU;
}

namespace kelvrnpi {

class cTimeout;

class iMessageTransport {
public:
    virtual ~iMessageTransport() = default;
    // Copying is deleted, so an implementation cannot be duplicated or sliced through a base
    // reference.
    iMessageTransport(const iMessageTransport&) = delete;
    iMessageTransport& operator=(const iMessageTransport&) = delete;

    virtual void Commit(cEnsStatus& status) = 0;
    virtual void Start(cEnsStatus& status, uint8_t startMode, uint32_t extra) = 0;
    virtual void Stop(cEnsStatus& status, uint8_t stopMode, uint32_t extra) = 0;
    virtual void Flush(cEnsStatus& status) = 0;
    virtual void GetPropertySize(uint32_t propertyId, uint32_t* size, cEnsStatus& status) = 0;
    virtual void GetProperty(uint32_t propertyId, uint32_t bufferSize, void* buffer, cEnsStatus& status) = 0;
    virtual void SetProperty(uint32_t propertyId, uint32_t valueSize, const void* value, cEnsStatus& status) = 0;
    virtual void SetQueueSize(uint32_t entrySize, uint32_t entryCount, cEnsStatus& status) = 0;
    virtual uint32_t GetPendingCount(cEnsStatus& status) = 0;
    virtual uint32_t GetFreeCount(cEnsStatus& status) = 0;
    virtual void WaitForTransmitComplete(const cTimeout& timeout, cEnsStatus& status) = 0;
    virtual void Abort(cEnsStatus& status) = 0;
    // maxFrames -1: no limit.
    virtual void ReadFrames(uint8_t* buffer, uint32_t bufferSize, int32_t maxFrames, const cTimeout& timeout,
                            uint32_t* bytesRead, cEnsStatus& status) = 0;
    virtual bool HasSpace(uint32_t byteCount, cEnsStatus& status) = 0;
    virtual void WriteFrames(const uint8_t* buffer, uint32_t byteCount, const cTimeout& timeout,
                             cEnsStatus& status) = 0;
    virtual void SetEcu(const std::shared_ptr<qvJ1939::cECU>& ecu, uint8_t sourceAddress, cEnsStatus& status) = 0;
    // Has no cEnsStatus; the result code comes back through the pointer instead.
    virtual void GetCommState(uint32_t bufferSize, void* buffer, int32_t* code) = 0;
    virtual bool IsProtocolTransport() = 0;
    virtual bool HasData() = 0;
    virtual bool IsCommitted(cEnsStatus& status) = 0;
    virtual bool IsStarted() = 0;
    virtual bool IsRunning(cEnsStatus& status) = 0;
    virtual int32_t GetObjectHandle(cEnsStatus& status) = 0;
    // Unlike ReadFrames it takes no timeout, and it reports the number of frames besides the
    // number of bytes.
    virtual void ReadRecords(int32_t maxFrames, uint32_t bufferSize, uint8_t* buffer, uint32_t* bytesRead,
                             uint32_t* framesRead, cEnsStatus& status) = 0;

protected:
    // Must be declared, because the deleted copy constructor suppresses the implicit default one
    // that derived classes need.
    iMessageTransport() = default;
};

}  // namespace kelvrnpi
