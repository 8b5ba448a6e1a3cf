/*
 * Serves both read entry points of a queued input session through ReadQueued, which runs the
 * shared opening checks, fetches the session's one frame and lets that frame fill the buffer
 * within the time-out. The two differ only in the frame limit they pass.
 */
#include "plugin/framesessions/cFrmRxQueuedSession.h"

#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"
#include "plugin/framesessions/cFrameSessionBase.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

const tSessionClassRegistration g_rxQueuedRegistration(kModeFrameInQueued, &MakeSessionOf<cFrmRxQueuedSession>);

}  // namespace

void cFrmRxQueuedSession::ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status,
                                    double timeout) {
    ReadQueued(buffer, size, kAllFrames, bytes, status, timeout);
}

void cFrmRxQueuedSession::hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes,
                                       cEnsStatus* status, double timeout) {
    ReadQueued(buffer, size, frames, bytes, status, timeout);
}

void cFrmRxQueuedSession::ReadQueued(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes,
                                     cEnsStatus* status, double timeout) {
    // The try block covers the opening steps too, because BeginFrameRead lets exceptions through
    // to its caller.
    try {
        if (!BeginFrameRead(buffer, size, bytes, status)) return;
        cMessage* frame = GetQueuedFrame(status);
        // GetQueuedFrame has already recorded the error, so a bare return is enough.
        if (!frame) return;
        frame->Read(static_cast<uint8_t*>(buffer), size, frames, cTimeout(timeout), bytes, status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdFrameSessions, __LINE__);
    }
}

}  // namespace kelvrnpi
