/*
 * Answers the two frame-count properties and supplies the opening checks and frame lookup that the
 * concrete frame sessions build on. GetProperty asks the virtual GetFrameCounts for both counts;
 * queued sessions answer from their one frame, single-point sessions with constants. Reads call
 * BeginFrameRead first and go on only when it returns true.
 */
#include "plugin/framesessions/cFrameSessionBase.h"

#include <cstring>

#include "kelvornProperties.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessage.h"

namespace kelvrnpi {
namespace {

bool IsFrameSessionCountProperty(uint32_t id) { return id == qvPropSession_NumPend || id == qvPropSession_NumUnused; }

}  // namespace

// The pointer is borrowed from the item, so it is valid only while something keeps that item
// alive; an empty item gives null too.
cMessage* AsMessage(const std::shared_ptr<iSessionMessage>& item) { return dynamic_cast<cMessage*>(item.get()); }

void cFrameSessionBase::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsFrameSessionCountProperty(id)) {
        cSession::GetPropertySize(id, size, status);
        return;
    }
    if (size) *size = 4;
}

void cFrameSessionBase::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsFrameSessionCountProperty(id)) {
        cSession::GetProperty(id, size, value, status);
        return;
    }
    uint32_t pending = 0;
    uint32_t unused = 0;
    // Counts are fetched before size and value are checked, so a failure in GetFrameCounts is
    // reported ahead of a short or null buffer.
    GetFrameCounts(&pending, &unused, status);
    if (status->IsFatal()) return;
    if (size < 4) {
        status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrBufferTooSmall);
        return;
    }
    if (!value) {
        status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrNullPointer);
        return;
    }
    const uint32_t answer = id == qvPropSession_NumPend ? pending : unused;
    std::memcpy(value, &answer, sizeof answer);
}

bool cFrameSessionBase::BeginFrameRead(const void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status) {
    if (status->IsFatal()) return false;
    // Cleared before the argument checks, so a read refused below reports 0 bytes. A null buffer
    // passes only with size 0.
    if (bytes) *bytes = 0;
    if (!bytes || (!buffer && size != 0)) {
        status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kelvornErrBadArgument);
        return false;
    }
    // The start comes first because the running check below would otherwise refuse a session that
    // this read is meant to start.
    StartOnDemand(status);
    if (status->IsFatal()) return false;
    if (!AreFramesRunning(status)) {
        status->SetError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__, kErrFramesNotRunning);
        return false;
    }
    return true;
}

cMessage* cFrameSessionBase::GetQueuedFrame(cEnsStatus* status) {
    cMessage* frame = m_items.empty() ? nullptr : AsMessage(m_items.front());
    if (!frame) status->SetInternalError(kPluginSessionComponent, kFileIdFrameSessions, __LINE__);
    return frame;
}

void cFrameQueuedSessionBase::GetFrameCounts(uint32_t* pending, uint32_t* unused, cEnsStatus* status) {
    cMessage* frame = GetQueuedFrame(status);
    if (!frame) return;
    *pending = frame->GetNumPending(status);
    *unused = frame->GetNumUnused(status);
}

}  // namespace kelvrnpi
