/*
 * Serves reads from a port's receive queue or, in log mode 1, gives the running queue to a logging
 * thread and refuses callers' reads. A read passes PrepareRead, which starts a never-started
 * session, then runs on the data object under the I/O mutex, and ReportEnded decides which error
 * the caller sees. Start, Stop and PrepareClose take the start/stop mutex first and the session
 * mutex inside it. StopLogging runs before the base stops or closes the queue, and
 * ReportLoggingError afterwards hands over the failure it stored.
 */
#include "plugin-ae/session/cFrmRxStreamSession.h"

#include <cstring>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/common/PiaeIds.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace nVORNPLUGIN_AE100 {
namespace {
constexpr uint32_t kObjectTypeQueueRead = 2;
constexpr uint32_t kReadModeCaller = 0;
constexpr uint32_t kNoFrameLimit = 0xFFFFFFFF;
}  // namespace

cFrmRxStreamSession::cFrmRxStreamSession(uint32_t protocol, uint32_t portNumber, uint32_t mode,
                                         iDm2PlugInIF* services, cEnsStatus* status)
    : cSession(protocol, portNumber, mode, services, status) {
    cApalEnsStatusLink link(*status, kPiaeComponent, kRxSessionFileId, __LINE__);
    m_ioMutex = std::make_unique<nKELAPAL000::tMutex>(link.GetApalStatus());
    m_startStopMutex = std::make_unique<nKELAPAL000::tMutex>(link.GetApalStatus());
}

// Destroying a std::thread that is still joinable ends the process, so logging is stopped here.
// This also comes before the base destructor, which may delete the queue.
cFrmRxStreamSession::~cFrmRxStreamSession() { StopLogging(); }

void cFrmRxStreamSession::Initialise(const tSessionCreateParams* params, cEnsStatus* status) {
    if (status->IsFatal()) return;
    const uint8_t monitor = params ? static_cast<uint8_t>(params->monitor & 0xFF) : 0;
    // Monitor 1 passes the bytes 1 and 0; another value passes itself and 1, so 0 gives 0 and 1.
    // Null params count as monitor 0 here and are then refused by CreateDataObject.
    CreateDataObject(kObjectTypeQueueRead, monitor, monitor == 1 ? 0 : 1, params, status);
}

iDobAeIF* cFrmRxStreamSession::PrepareRead(cEnsStatus* status) {
    // A session being cleared is not started again.
    if (!IsClosing()) AutoStartIfNeeded(true, status);
    // Locked only after the automatic start: Start takes the start/stop mutex and then this one,
    // and holding it earlier would reverse that order.
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    if (status->IsFatal()) return nullptr;
    // In log mode 1 the automatic start above starts logging too, so even the first read of such a
    // session can end here.
    if (IsRunning() && m_logMode == 1) {
        status->SetError(kPiaeComponent, kRxSessionFileId, __LINE__, kelvornErrReadWhileLogging);
        return nullptr;
    }
    return DataObject(kRxSessionFileId, __LINE__, status);
}

void cFrmRxStreamSession::ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status,
                                    double timeout) {
    hdnReadFrame(buffer, size, kNoFrameLimit, bytes, status, timeout);
}

void cFrmRxStreamSession::hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes,
                                       cEnsStatus* status, double timeout) {
    if (status->IsFatal()) return;
    // Errors go into a separate status first, so that ReportEnded can tell a real failure from one
    // caused by clearing the session.
    cEnsStatus own;
    if (iDobAeIF* object = PrepareRead(&own)) {
        // Callers' reads run one at a time. The session mutex is free again by now, so a stop or
        // close can get through while ReadFrames waits.
        nKELAPAL000::tMutexGuard guard(*m_ioMutex);
        int32_t framesRead = 0;
        object->ReadFrames(size, bytes, buffer, own, frames, timeout, &framesRead);
    }
    ReportEnded(own, tEnding::kRead, kRxSessionFileId, __LINE__, status);
}

void cFrmRxStreamSession::ReadFrameEthernet(void* headers, uint32_t length, uint32_t* frames, cEnsStatus* status,
                                            double timeout) {
    if (status->IsFatal()) return;
    cEnsStatus own;
    if (iDobAeIF* object = PrepareRead(&own)) {
        nKELAPAL000::tMutexGuard guard(*m_ioMutex);
        object->ReadDescriptors(static_cast<kelvrnhm_ae_1_0::tEnetRxDescriptor*>(headers), length, frames,
                                kReadModeCaller, own, timeout);
    }
    ReportEnded(own, tEnding::kRead, kRxSessionFileId, __LINE__, status);
}

void cFrmRxStreamSession::WriteFrame(const void*, uint32_t, cEnsStatus* status, double) {
    if (status->IsNonFatal()) status->SetError(kPiaeComponent, kRxSessionFileId, __LINE__, kelvornErrWaitNotOutputQueue);
}

void cFrmRxStreamSession::WriteFrameEthernet(const void*, uint32_t, cEnsStatus* status, double) {
    if (status->IsNonFatal()) status->SetError(kPiaeComponent, kRxSessionFileId, __LINE__, kelvornErrWaitNotOutputQueue);
}

void cFrmRxStreamSession::Start(uint32_t scope, cEnsStatus* status) {
    nKELAPAL000::tMutexGuard startStop(*m_startStopMutex);
    // Stays true when the call arrives with a fatal status, which keeps the logging thread from
    // being started below.
    bool wasRunning = true;
    if (status->IsNonFatal()) {
        nKELAPAL000::tMutexGuard guard(SessionMutex());
        wasRunning = IsRunning();
        // The writer is made before the queue starts: if that fails, the fatal status makes
        // cSession::Start return without starting anything.
        if (!wasRunning && m_logMode == 1 && scope == 0) CreateWriter(status);
    }
    cSession::Start(scope, status);
    if (status->IsFatal()) {
        StopLogging();
        return;
    }
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    // Skipped for a session that was already running, because assigning over a joinable
    // std::thread ends the process.
    if (!wasRunning && IsRunning() && m_logMode == 1) StartLoggingThread(status);
}

void cFrmRxStreamSession::StartLoggingThread(cEnsStatus* status) {
    // Both resets must come before the thread exists. StopLogging leaves m_interrupt true, and an
    // old failure left here would be reported again by the next Stop.
    m_loggingStatus.Clear();
    m_interrupt = false;
    try {
        m_loggingThread = std::thread([this] { LoggingThread(); });
    } catch (const std::bad_alloc&) {
        status->SetError(kPiaeComponent, kRxSessionFileId, __LINE__, kelvornErrOutOfMemory);
    } catch (...) {
        status->SetInternalError(kPiaeComponent, kRxSessionFileId, __LINE__);
    }
}

void cFrmRxStreamSession::ReportLoggingError(cEnsStatus* status) {
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    if (m_loggingStatus.IsFatal() && status->IsNonFatal()) status->Merge(m_loggingStatus);
}

void cFrmRxStreamSession::Stop(uint32_t scope, cEnsStatus* status) {
    nKELAPAL000::tMutexGuard startStop(*m_startStopMutex);
    StopLogging();
    // The session stops even when logging failed; the failure is reported.
    cEnsStatus base;
    if (status->IsNonFatal()) cSession::Stop(scope, &base);
    ReportLoggingError(status);
    status->Merge(base);
}

void cFrmRxStreamSession::PrepareClose(cEnsStatus* status) {
    nKELAPAL000::tMutexGuard startStop(*m_startStopMutex);
    StopLogging();
    cEnsStatus base;
    if (status->IsNonFatal()) cSession::PrepareClose(&base);
    ReportLoggingError(status);
    status->Merge(base);
}

void cFrmRxStreamSession::StopLogging() {
    if (m_loggingThread.joinable()) {
        m_interrupt = true;
        m_loggingThread.join();
    }
    // Without a writer the I/O mutex is not taken: a caller's read waiting
    // under it must not hold up a stop or close. The writer changes only
    // under the start/stop mutex, which the callers hold.
    if (!m_writer) return;
    std::unique_ptr<iLogger> writer;
    {
        nKELAPAL000::tMutexGuard guard(*m_ioMutex);
        // Leaves m_writer empty, so a second StopLogging has nothing to flush. FlushAll then runs
        // without the I/O mutex.
        writer = std::move(m_writer);
    }
    if (!writer) return;
    try {
        writer->FlushAll();
    } catch (...) {
        cEnsStatus closing;
        kelvrnpi::CatchIntoStatus(&closing, kPiaeComponent, kRxSessionFileId, __LINE__);
        nKELAPAL000::tMutexGuard guard(SessionMutex());
        // Stored for ReportLoggingError, which Stop and PrepareClose therefore call only after
        // StopLogging.
        m_loggingStatus.Merge(closing);
    }
}

}  // namespace nVORNPLUGIN_AE100
