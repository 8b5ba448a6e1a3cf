#pragma once
// Shared steps of the queued and single-point frame sessions: the frame
// objects of the session and the session properties NumPend and NumUnused.
#include <cstdint>
#include <memory>

#include "plugin/session/cSession.h"

namespace kelvrnpi {

class cMessage;

// Reads on a session whose frames are not running.
inline constexpr int32_t kErrFramesNotRunning = kelvornErrNotRunning;

// The frame object behind a session item; null when the item is of another kind.
cMessage* AsMessage(const std::shared_ptr<iSessionMessage>& item);

// Base of the frame sessions: answers NumPend and NumUnused with the counts
// the session reports, every other property through cSession.
class cFrameSessionBase : public cSession {
public:
    using cSession::cSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;

protected:
    // Counts answered for NumPend and NumUnused.
    virtual void GetFrameCounts(uint32_t* pending, uint32_t* unused, cEnsStatus* status) = 0;

    // Opening steps of a frame read: clears *bytes, checks the buffer, starts
    // the session on demand and requires running frames. False when the read
    // must stop; exceptions reach the caller.
    bool BeginFrameRead(const void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status);

    // The one frame of a queued session; records an internal error when missing.
    cMessage* GetQueuedFrame(cEnsStatus* status);
};

// Queued sessions: the counts are those of the one frame's queue.
class cFrameQueuedSessionBase : public cFrameSessionBase {
public:
    using cFrameSessionBase::cFrameSessionBase;

protected:
    void GetFrameCounts(uint32_t* pending, uint32_t* unused, cEnsStatus* status) override;
};

}  // namespace kelvrnpi
