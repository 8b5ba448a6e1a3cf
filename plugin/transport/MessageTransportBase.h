#pragma once
// Base of the message transports: the device port, the abort flag, the read
// loop shared by every transport and the write loop of the queue transports.
#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "plugin/transport/iMessageTransport.h"

namespace kelvrnpi {

class MessageTransportBase : public iMessageTransport {
public:
    // Largest chunk handed to the data object in one write.
    static constexpr uint32_t kMaxWriteChunk = 4000;

    // An empty port throws an internal error.
    explicit MessageTransportBase(std::shared_ptr<iDevPortEnsIF> port);
    ~MessageTransportBase() override;

    void Abort(cEnsStatus& status) override;
    void ReadFrames(uint8_t* buffer, uint32_t bufferSize, int32_t maxFrames, const cTimeout& timeout,
                    uint32_t* bytesRead, cEnsStatus& status) override;
    void WriteFrames(const uint8_t* buffer, uint32_t byteCount, const cTimeout& timeout,
                     cEnsStatus& status) override;

    bool IsAborted() const { return m_aborted.load(); }

    // Gives the port transaction up, sleeps, and takes it again; nothing when
    // the status holds an error.
    void SleepOutsideTransaction(uint32_t milliseconds, const cEnsStatus& status);

    // Back-off of the polling loops: 0 ms for the first 100 rounds, then one
    // more millisecond per 100 rounds up to 5, never beyond `remaining`.
    static uint32_t BackoffMilliseconds(uint32_t round, uint32_t remaining);

protected:
    iDevPortEnsIF& Port() { return *m_port; }

    // Write loop hooks of the queue transports.
    // Whole queue in bytes (entry size x entry count).
    virtual uint64_t QueueCapacityBytes() const { return 0; }
    // Hands one chunk of whole records to the data object.
    virtual void WriteChunk(const uint8_t* chunk, uint32_t size, cEnsStatus& status);

    void MarkAborted() { m_aborted.store(true); }

private:
    bool WaitForSpace(uint32_t byteCount, const cTimeout& timeout, cEnsStatus& status);
    void WriteChunks(const uint8_t* buffer, uint32_t byteCount, const cTimeout& timeout, cEnsStatus& status);

    std::shared_ptr<iDevPortEnsIF> m_port;
    std::atomic<bool> m_aborted{false};
};

}  // namespace kelvrnpi
