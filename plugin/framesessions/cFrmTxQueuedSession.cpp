#include "plugin/framesessions/cFrmTxQueuedSession.h"

#include <cstring>

#include "plugin/frames/CanFrameRules.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"
#include "plugin/frames/tRawFrame.h"
#include "plugin/framesessions/cFrameSessionBase.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

// Identifier bits of a raw frame: the identifier and the extended flag.
constexpr uint32_t kIdentifierMask = 0x3FFFFFFFu;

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

// 0 when every frame of the buffer is the session's frame (its identifier,
// at most its database payload length), else the status refusing the write.
// In J1939 sessions the transport gives every record the frame's identifier.
int32_t RefuseForeignFrames(const cMessage& frame, bool j1939, const uint8_t* buffer, uint32_t size) {
    cEnsStatus walk;  // a damaged buffer is the transport's to refuse
    tRawFrameWalker walker(buffer, size);
    const uint8_t* record = nullptr;
    uint32_t recordSize = 0;
    while (walker.Next(&record, &recordSize, walk)) {
        tRawFrameHeader header;
        std::memcpy(&header, record, sizeof header);
        if (!j1939 && (header.identifier & kIdentifierMask) != (frame.GetIdentifier() & kIdentifierMask))
            return kelvornErrBadArgument;
        if (GetRawPayloadLength(record) > frame.GetDatabasePayloadLength()) return kelvornErrPayloadLength;
    }
    return 0;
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
        int32_t refused = CheckFramesForPort(bytes, size);
        if (refused == 0) refused = RefuseForeignFrames(*frame, IsJ1939(), bytes, size);
        if (refused != 0) {
            status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, refused);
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
