#include "plugin/framesessions/cFrmRxQueuedSession.h"

#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"
#include "plugin/framesessions/cFrameSessionBase.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kFileId = kFileIdFrameSessions;

iSession* MakeSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                      std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status) {
    return new cFrmRxQueuedSession(protocol, interfaceNumber, std::move(devicePort), std::move(db), status);
}

const tSessionClassRegistration g_registration(kModeFrameInQueued, &MakeSession);

}  // namespace

void cFrmRxQueuedSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!GetFrameSessionPropertySize(id, size)) cSession::GetPropertySize(id, size, status);
}

void cFrmRxQueuedSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsFrameSessionCountProperty(id)) {
        cSession::GetProperty(id, size, value, status);
        return;
    }
    cMessage* frame = m_items.empty() ? nullptr : AsMessage(m_items.front());
    if (!frame) {
        status->SetInternalError(kPluginSessionComponent, kFileId, __LINE__);
        return;
    }
    const uint32_t pending = frame->GetNumPending(status);
    const uint32_t unused = frame->GetNumUnused(status);
    if (status->IsNonFatal()) AnswerFrameSessionCounts(id, size, value, pending, unused, status);
}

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
    if (status->IsFatal()) return;
    if (bytes) *bytes = 0;
    if (!bytes || (!buffer && size != 0)) {
        status->SetError(kPluginSessionComponent, kFileId, __LINE__, kelvornErrBadArgument);
        return;
    }
    try {
        StartOnDemand(status);
        if (status->IsFatal()) return;
        if (!AreFramesRunning(status)) {
            status->SetError(kPluginSessionComponent, kFileId, __LINE__, kErrFramesNotRunning);
            return;
        }
        cMessage* frame = m_items.empty() ? nullptr : AsMessage(m_items.front());
        if (!frame) {
            status->SetInternalError(kPluginSessionComponent, kFileId, __LINE__);
            return;
        }
        frame->Read(static_cast<uint8_t*>(buffer), size, frames, cTimeout(timeout), bytes, status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileId, __LINE__);
    }
}

}  // namespace kelvrnpi
