// Capture-logging properties of the receive stream session.
#include <cstring>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/common/PiaeIds.h"
#include "plugin-ae/session/cFrmRxStreamSession.h"

namespace nVORNPLUGIN_AE100 {
namespace {
constexpr uint32_t kPropFileId = kRxSessionFileId;

// These four are refused while the session runs. The multiple-files switch, the size threshold and
// the log flag may change at any time, though CreateWriter reads the first two only when it builds
// a writer.
bool IsLoggingSetting(uint32_t id) {
    return id == qvPropSession_EnetLogMode || id == qvPropSession_EnetLogOperation ||
           id == qvPropSession_EnetLogOption || id == qvPropSession_EnetLogFile;
}

// Size a set of the id must have; 0 for "at least 1 byte".
uint32_t SetSize(uint32_t id) {
    // The ids that fall through to 0 are the log file, whose size is not checked at all, and the
    // reopen and auto-start switches.
    if (id == qvPropSession_EnetLogMode || id == qvPropSession_EnetLogOperation || id == qvPropSession_EnetLogOption)
        return 4;
    if (id == qvPropSession_EnetLogEnableMultipleFiles || id == qvPropSession_EnetLogFlag) return 1;
    if (id == qvPropSession_EnetLogFileSizeThreshold) return 8;
    return 0;
}
}  // namespace

// Only the log file name varies in length here, so the base class answers the size of every other
// id, including the fixed-size logging properties.
void cFrmRxStreamSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (id != qvPropSession_EnetLogFile) {
        cSession::GetPropertySize(id, size, status);
        return;
    }
    if (status->IsFatal()) return;
    if (!size) {
        status->SetError(kPiaeComponent, kPropFileId, __LINE__, kelvornErrNullPointer);
        return;
    }
    // The mutex covers this call alone: a new name set before the following get can need a larger
    // buffer than the size returned here.
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    *size = static_cast<uint32_t>(m_logFile.size() + 1);
}

// The logging handlers return whether the request is dealt with, not whether it succeeded. The
// base class sees only what they decline.
void cFrmRxStreamSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (!GetLoggingProperty(id, size, value, status)) cSession::GetProperty(id, size, value, status);
}

void cFrmRxStreamSession::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (!SetLoggingProperty(id, size, value, status)) cSession::SetProperty(id, size, value, status);
}

bool cFrmRxStreamSession::GetLoggingProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    // Copies only if CheckGetBuffer accepts the caller's buffer for the exact length of the
    // property.
    auto put = [&](const void* source, uint32_t length) {
        if (CheckGetBuffer(value, size, length, kPropFileId, __LINE__, status)) std::memcpy(value, source, length);
    };
    // Returning true with an earlier error keeps the base class from being called, whatever the
    // id.
    if (status->IsFatal()) return true;
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    // One-byte copies give put a source of exactly the size reported to the caller. Auto-start has
    // no member behind it and always reads as 1.
    const uint8_t logFlag = m_logFlag, multiple = m_multipleFiles, error = m_loggingStatus.IsFatal(), autoStart = 1;
    // The chain runs under the session mutex, so a value cannot change while it is copied. The
    // file name goes out with its terminator: a name of 7 characters takes 8 bytes.
    if (id == qvPropSession_EnetLogMode) put(&m_logMode, 4);
    else if (id == qvPropSession_EnetLogOperation) put(&m_logOperation, 4);
    else if (id == qvPropSession_EnetLogOption) put(&m_logOption, 4);
    else if (id == qvPropSession_EnetLogFile) put(m_logFile.c_str(), static_cast<uint32_t>(m_logFile.size() + 1));
    else if (id == qvPropSession_EnetLogEnableMultipleFiles) put(&multiple, 1);
    else if (id == qvPropSession_EnetLogFileSizeThreshold) put(&m_sizeThreshold, 8);
    else if (id == qvPropSession_EnetLogFlag) put(&logFlag, 1);
    else if (id == qvPropSession_EnetLogError) put(&error, 1);
    else if (id == qvPropSession_AutoStart) put(&autoStart, 1);
    else if (id == qvPropSession_EnetLogReopen)
        status->SetError(kPiaeComponent, kPropFileId, __LINE__, kelvornErrPropertyWriteOnly);
    else
        return false;
    return true;
}

bool cFrmRxStreamSession::SetLoggingProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    // EnetLogError is claimed although it cannot be set, so that the read-only error comes from
    // here and not from the base class.
    const bool mine = IsLoggingSetting(id) || id == qvPropSession_EnetLogEnableMultipleFiles ||
                      id == qvPropSession_EnetLogFileSizeThreshold || id == qvPropSession_EnetLogFlag ||
                      id == qvPropSession_EnetLogError || id == qvPropSession_EnetLogReopen ||
                      id == qvPropSession_AutoStart;
    // Tested before the status, unlike in GetLoggingProperty: an id that is not ours goes to the
    // base class even after an earlier error.
    if (!mine) return false;
    if (status->IsFatal()) return true;
    // Comes before the null check, so a set of this id reports read-only whatever value is passed.
    if (id == qvPropSession_EnetLogError) {
        status->SetError(kPiaeComponent, kPropFileId, __LINE__, kelvornErrDbPropertyReadOnly);
        return true;
    }
    if (!value) {
        status->SetError(kPiaeComponent, kPropFileId, __LINE__, kelvornErrNullPointer);
        return true;
    }
    const uint32_t needed = SetSize(id);
    // Words need exactly 4 bytes, the threshold exactly 8, and the multiple-files switch and log
    // flag exactly 1. Reopen and auto-start take 1 or more and look only at the first byte. A log
    // file of size 0 passes and clears the name.
    const bool sizeOk = id == qvPropSession_EnetLogFile || (needed == 0 ? size >= 1 : size == needed);
    if (!sizeOk) {
        status->SetError(kPiaeComponent, kPropFileId, __LINE__, kelvornErrBufferTooSmall);
        return true;
    }
    const auto* bytes = static_cast<const uint8_t*>(value);
    // Must stay ahead of the guard below, because Reopen locks the session mutex itself.
    if (id == qvPropSession_EnetLogReopen) {
        Reopen(bytes[0] != 0, status);
        return true;
    }
    // Nothing is stored: a nonzero byte is accepted without effect, and zero is refused because
    // auto-start cannot be switched off.
    if (id == qvPropSession_AutoStart) {
        if (bytes[0] == 0) status->SetError(kPiaeComponent, kPropFileId, __LINE__, kelvornErrAutoStartInput);
        return true;
    }
    // The running check and the store happen under one hold of the mutex, so another holder cannot
    // change the state between them.
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    if (IsLoggingSetting(id) && IsRunning()) {
        status->SetError(kPiaeComponent, kPropFileId, __LINE__, kelvornErrQueueResizeCommitted);
        return true;
    }
    uint32_t word = 0;
    if (needed == 4) {
        std::memcpy(&word, value, 4);
        // Mode, operation and option accept only 0 and 1; a refused word leaves the member as it
        // was.
        if (word > 1) {
            status->SetError(kPiaeComponent, kPropFileId, __LINE__, kelvornErrBadArgument);
            return true;
        }
    }
    // The file name ends at its first zero byte or at size, so it needs no terminator: 5 bytes
    // holding "a.b", a zero and one more byte store "a.b".
    if (id == qvPropSession_EnetLogMode) m_logMode = word;
    else if (id == qvPropSession_EnetLogOperation) m_logOperation = word;
    else if (id == qvPropSession_EnetLogOption) m_logOption = word;
    else if (id == qvPropSession_EnetLogFile)
        m_logFile.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
    else if (id == qvPropSession_EnetLogEnableMultipleFiles) m_multipleFiles = bytes[0] != 0;
    else if (id == qvPropSession_EnetLogFileSizeThreshold) std::memcpy(&m_sizeThreshold, value, 8);
    else if (id == qvPropSession_EnetLogFlag) m_logFlag = bytes[0] != 0;
    return true;
}

}  // namespace nVORNPLUGIN_AE100
