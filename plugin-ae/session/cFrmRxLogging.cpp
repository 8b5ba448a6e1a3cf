// Capture logging of the receive stream session: the writer made at start,
// the logging thread that moves received frames into it, and the reopen.
#include <stdexcept>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/hwmIds.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/capture/CreateLogger.h"
#include "plugin-ae/capture/TimeStampGenerator.h"
#include "plugin-ae/common/PiaeIds.h"
#include "plugin-ae/session/cFrmRxStreamSession.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace nVORNPLUGIN_AE100 {
namespace {
constexpr uint32_t kLogFileId = kRxSessionFileId;
constexpr uint32_t kBatch = 100;
constexpr uint32_t kReadModeRing = 6;
constexpr double kLogReadTimeout = 0.02;
constexpr uint32_t kPortModeTap = 1;
constexpr uint32_t kTextCapacity = 256;
}  // namespace

// Gathers the interface details through GetProperty, builds the writer and only then puts it in
// place. Each GetProperty call takes and releases the session mutex before the I/O mutex is locked
// here. Exceptions end up in status and do not reach the caller.
void cFrmRxStreamSession::CreateWriter(cEnsStatus* status) {
    try {
        tCaptureInterfaceInfo info;
        auto text = [&](uint32_t id, std::string& out) {
            char buffer[kTextCapacity] = {};
            // One byte is held back from the size, so the zeroed buffer stays terminated even if
            // all 255 bytes are filled.
            GetProperty(id, sizeof buffer - 1, buffer, status);
            out = buffer;
        };
        text(kelvrnhm::kPropModelName, info.hardware);
        text(qvPropSession_IntfName, info.interfaceName);
        text(qvPropSession_IntfEnetMacAddress, info.macAddress);
        uint32_t portMode = 0;
        GetProperty(qvPropSession_IntfEnetPortMode, sizeof portMode, &portMode, status);
        GetProperty(qvPropSession_IntfEnetInterfaceSpeed, sizeof info.speed, &info.speed, status);
        if (status->IsFatal()) return;
        info.interfaceDescription = portMode == kPortModeTap ? "Tap Mode" : "Direct Mode";
        auto generator = std::make_shared<TimeStampGenerator>();
        // The stored size threshold counts only while multiple files are enabled; otherwise 0 is
        // passed on.
        const uint64_t threshold = m_multipleFiles ? m_sizeThreshold : 0;
        std::unique_ptr<iLogger> writer =
            CreateLogger(m_logFile, threshold, m_logOption, info, m_logOperation, std::move(generator));
        // LogFrames tests and uses m_writer under this mutex, so the exchange cannot fall in the
        // middle of a pass.
        nKELAPAL000::tMutexGuard guard(*m_ioMutex);
        m_writer = std::move(writer);
    } catch (...) {
        kelvrnpi::CatchIntoStatus(status, kPiaeComponent, kLogFileId, __LINE__);
    }
}

// Runs LogFrames pass after pass until the interrupt flag is set or m_loggingStatus is fatal.
// Errors and exceptions are merged into that status, which the EnetLogError property reports as 0
// or 1.
void cFrmRxStreamSession::LoggingThread() {
    // Takes the session mutex itself, so it must be called with neither that mutex nor the I/O
    // mutex held.
    auto record = [this](const cEnsStatus& error) {
        nKELAPAL000::tMutexGuard guard(SessionMutex());
        m_loggingStatus.Merge(error);
    };
    cEnsStatus local;
    iDobAeIF* object = DataObject(kLogFileId, __LINE__, &local);
    if (!object) {
        record(local);
        return;
    }
    try {
        std::vector<kelvrnhm_ae_1_0::tEnetRxDescriptor> descriptors(kBatch);
        while (!m_interrupt.load()) {
            {
                // The inner block releases the session mutex before LogFrames takes the I/O mutex,
                // so properties stay accessible during a pass. An error recorded by the previous
                // pass ends the loop here.
                nKELAPAL000::tMutexGuard guard(SessionMutex());
                if (m_loggingStatus.IsFatal()) break;
            }
            // Recorded outside the I/O mutex: the session mutex comes first.
            const cEnsStatus pass = LogFrames(object, descriptors.data());
            if (pass.IsFatal()) record(pass);
        }
    } catch (const std::invalid_argument&) {
        cEnsStatus error;
        error.SetError(kPiaeComponent, kLogFileId, __LINE__, kelvornErrBadArgument);
        record(error);
    } catch (...) {
        cEnsStatus error;
        kelvrnpi::CatchIntoStatus(&error, kPiaeComponent, kLogFileId, __LINE__);
        record(error);
    }
}

// One pass: read up to 100 descriptors, log their frames and hand the descriptors back. The I/O
// mutex is held throughout, including the wait for frames, so CreateWriter and Reopen may have to
// wait for a pass to end.
cEnsStatus cFrmRxStreamSession::LogFrames(iDobAeIF* object, kelvrnhm_ae_1_0::tEnetRxDescriptor* descriptors) {
    cEnsStatus local;
    nKELAPAL000::tMutexGuard guard(*m_ioMutex);
    uint32_t count = 0;
    object->ReadDescriptors(descriptors, kBatch, &count, kReadModeRing, local, kLogReadTimeout);
    if (local.GetCode() == kelvornErrTimeout && count == 0) {
        // Nothing came within the pass: an idle pass, not a failure.
        local.Clear();
    }
    if (local.IsFatal() || !m_writer) return local;
    // Keeps the loop below inside the caller's array, which has kBatch elements.
    if (count > kBatch) count = kBatch;
    if (count == 0) {
        // Buffered data is flushed from here only when no frame has arrived, not after each batch.
        m_writer->FlushBuffer(false);
        return local;
    }
    for (uint32_t i = 0; i < count; ++i) {
        kelvrnhm_ae_1_0::tBufferRegion region;
        // The exception unwinds to LoggingThread, which records it and ends logging; the guard
        // frees the I/O mutex on the way.
        if (!object->MapBufferRegion(descriptors[i].payloadAddress, descriptors[i].payloadLength, region))
            throw nZOVURA000::cExceptionBase(kPiaeComponent, kLogFileId, __LINE__);
        m_writer->LogFrame(descriptors[i], region);
    }
    // Done after the last frame is logged, because the writer reads the payloads through the
    // mapped regions until then.
    object->ReleaseDescriptors(count, local);
    return local;
}

// Locks the session mutex and then the I/O mutex, so the caller must hold neither. Without a
// request nothing is checked and status is unchanged. The session must be running with log mode 1,
// but a writer that does not exist yet is no error.
void cFrmRxStreamSession::Reopen(bool requested, cEnsStatus* status) {
    if (!requested) return;
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    if (!IsRunning() || m_logMode != 1) {
        status->SetError(kPiaeComponent, kLogFileId, __LINE__, kelvornErrInternal);
        return;
    }
    // The logging thread writes under the I/O mutex: no write overlaps.
    nKELAPAL000::tMutexGuard io(*m_ioMutex);
    if (!m_writer) return;
    try {
        m_writer->ReopenForRead();
    } catch (...) {
        kelvrnpi::CatchIntoStatus(status, kPiaeComponent, kLogFileId, __LINE__);
    }
}

}  // namespace nVORNPLUGIN_AE100
