/*
 * Puts caller data into a port's transmit queue and refuses reads. Both write methods go through
 * PrepareWrite, which on a never-started session either starts it or, with automatic start off,
 * only commits the queue. They then write under the I/O mutex, straight into the caller's status.
 * The automatic start flag is the one property handled here; other ids go to cSession. The flag
 * and the commit step are guarded by the session mutex.
 */
#include "plugin-ae/session/cFrmTxStreamSession.h"

#include <cstring>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/common/PiaeIds.h"

namespace nVORNPLUGIN_AE100 {
namespace {
constexpr uint32_t kObjectTypeQueueWrite = 3;
}  // namespace

cFrmTxStreamSession::cFrmTxStreamSession(uint32_t protocol, uint32_t portNumber, uint32_t mode,
                                         iDm2PlugInIF* services, cEnsStatus* status)
    : cSession(protocol, portNumber, mode, services, status) {
    cApalEnsStatusLink link(*status, kPiaeComponent, kTxSessionFileId, __LINE__);
    m_ioMutex = std::make_unique<nKELAPAL000::tMutex>(link.GetApalStatus());
}

void cFrmTxStreamSession::Initialise(const tSessionCreateParams* params, cEnsStatus* status) {
    if (status->IsFatal()) return;
    const uint8_t monitor = params ? static_cast<uint8_t>(params->monitor & 0xFF) : 0;
    // The second byte is 1 whatever the monitor value is, unlike in the receive session. Null
    // params are refused by CreateDataObject.
    CreateDataObject(kObjectTypeQueueWrite, monitor, 1, params, status);
}

void cFrmTxStreamSession::WrongDirection(cEnsStatus* status, uint32_t line) {
    // The line comes from the caller, so the status points at the read method that refused and not
    // at this helper.
    status->SetError(kPiaeComponent, kTxSessionFileId, line, kelvornErrWaitNotOutputQueue);
}

void cFrmTxStreamSession::ReadFrame(void*, uint32_t, uint32_t*, cEnsStatus* status, double) {
    if (status->IsNonFatal()) WrongDirection(status, __LINE__);
}

void cFrmTxStreamSession::ReadFrameEthernet(void*, uint32_t, uint32_t*, cEnsStatus* status, double) {
    if (status->IsNonFatal()) WrongDirection(status, __LINE__);
}

void cFrmTxStreamSession::hdnReadFrame(void*, uint32_t, uint32_t, uint32_t*, cEnsStatus* status, double) {
    if (status->IsNonFatal()) WrongDirection(status, __LINE__);
}

void cFrmTxStreamSession::CommitIfNeeded(iDobAeIF* object, cEnsStatus* status) {
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    // Tested under the session mutex, which cSession::Start also holds while it commits, so two
    // first writers cannot both commit the queue.
    if (IsCommitted()) return;
    object->Commit(*status);
    // Marked only on success, so a failed commit is tried again by the next write. Once marked, a
    // later Start skips its own commit.
    if (status->IsNonFatal()) MarkCommitted();
}

iDobAeIF* cFrmTxStreamSession::PrepareWrite(uint32_t amount, cEnsStatus* status) {
    iDobAeIF* object = DataObject(kTxSessionFileId, __LINE__, status);
    // A write of size or count 0 ends here without an error, and it neither starts nor commits the
    // session.
    if (!object || status->IsFatal() || amount == 0) return nullptr;
    // Stop does not reset this, so a write after a stop does not start the session again.
    if (!IsStartedOnce()) {
        bool autoStart = true;
        {
            // Held just for the copy, because Start and CommitIfNeeded lock the same mutex
            // themselves.
            nKELAPAL000::tMutexGuard guard(SessionMutex());
            autoStart = m_autoStart;
        }
        AutoStartIfNeeded(autoStart, status);
        // Does nothing after a successful automatic start, which has already committed. With
        // automatic start off, writes keep coming through here until Start is called, and they
        // find the queue committed after the first.
        if (status->IsNonFatal()) CommitIfNeeded(object, status);
    }
    // On a failed start or commit the write still runs with that status,
    // so it does nothing.
    return object;
}

void cFrmTxStreamSession::WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) {
    iDobAeIF* object = PrepareWrite(size, status);
    if (!object) return;
    // Writers take turns on the queue. The session mutex is not held, so a write that waits for
    // room does not block Stop.
    nKELAPAL000::tMutexGuard guard(*m_ioMutex);
    object->WriteFrames(size, buffer, *status, timeout);
}

void cFrmTxStreamSession::WriteFrameEthernet(const void* packets, uint32_t count, cEnsStatus* status,
                                             double timeout) {
    iDobAeIF* object = PrepareWrite(count, status);
    if (!object) return;
    nKELAPAL000::tMutexGuard guard(*m_ioMutex);
    object->WriteDescriptors(static_cast<const kelvrnhm_ae_1_0::tEnetTxDescriptor*>(packets), count, *status, timeout);
}

void cFrmTxStreamSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (id != qvPropSession_AutoStart) {
        cSession::GetProperty(id, size, value, status);
        return;
    }
    if (status->IsFatal()) return;
    // Size is tested before the pointer, so a null value with size 0 answers "buffer too small".
    // SetProperty tests in the other order and answers "null pointer".
    if (size == 0) {
        status->SetError(kPiaeComponent, kTxSessionFileId, __LINE__, kelvornErrBufferTooSmall);
        return;
    }
    if (!value) {
        status->SetInternalError(kPiaeComponent, kTxSessionFileId, __LINE__);
        return;
    }
    // One byte is written however large the buffer is; the rest of it is left as it was.
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    *static_cast<uint8_t*>(value) = m_autoStart ? 1 : 0;
}

void cFrmTxStreamSession::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (id != qvPropSession_AutoStart) {
        cSession::SetProperty(id, size, value, status);
        return;
    }
    if (status->IsFatal()) return;
    if (!value) {
        status->SetError(kPiaeComponent, kTxSessionFileId, __LINE__, kelvornErrNullPointer);
        return;
    }
    if (size == 0) {
        status->SetError(kPiaeComponent, kTxSessionFileId, __LINE__, kelvornErrBufferTooSmall);
        return;
    }
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    // Any nonzero first byte switches automatic start on: 2 is accepted and reads back as 1. The
    // flag matters only until the first start, since PrepareWrite does not look at it afterwards.
    m_autoStart = *static_cast<const uint8_t*>(value) != 0;
}

}  // namespace nVORNPLUGIN_AE100
