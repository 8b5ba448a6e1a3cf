#include "plugin/framesessions/cFrmTxQueuedSession.h"

#include "plugin/frames/CanFrameRules.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"
#include "plugin/framesessions/cFrameSessionBase.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

const tSessionClassRegistration g_txQueuedRegistration(kModeFrameOutQueued, &MakeSessionOf<cFrmTxQueuedSession>);

// True when no frame of the buffer carries more than eight payload bytes. A
// damaged buffer ends the check; the transport refuses it.
bool AllSingleFrames(const uint8_t* buffer, uint32_t size) {
    cEnsStatus walk;
    tRawFrameWalker walker(buffer, size);
    const uint8_t* record = nullptr;
    uint32_t recordSize = 0;
    while (walker.Next(&record, &recordSize, walk))
        if (GetRawPayloadLength(record) > kMaxClassicCanPayload) return false;
    return true;
}

}  // namespace

void cFrmTxQueuedSession::WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) {
    if (status->IsFatal()) return;
    if (!buffer) {
        if (size != 0) status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrBadArgument);
        return;
    }
    try {
        cMessage* frame = GetQueuedFrame(status);
        if (!frame) return;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        if (IsJ1939() && frame->GetDatabasePayloadLength() <= kMaxClassicCanPayload &&
            !frame->UsesJ1939TransportProtocol() && !AllSingleFrames(bytes, size)) {
            status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrPayloadLength);
            return;
        }
        CommitIfStopped(status);
        if (status->IsFatal()) return;
        frame->Write(bytes, size, cTimeout(timeout), status);
        StartOnDemand(status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdFrameSessions, __LINE__);
    }
}

}  // namespace kelvrnpi
