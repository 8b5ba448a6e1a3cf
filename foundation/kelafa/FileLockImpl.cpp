/*
 * Takes advisory flock locks on a descriptor borrowed from a stdio stream and turns failures into
 * status entries with errno detail. FromFile comes first, because the lock calls use the stored
 * descriptor as it stands. The descriptor is neither duplicated nor closed here, so the stream
 * must stay open while the lock is needed.
 */
#include "foundation/kelafa/FileLockImpl.h"

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

#include <cerrno>
#include <cstring>
#include <sys/file.h>

namespace kelafa {

namespace {

// Text of an errno value, or null when the system has none.
const char* ErrnoText(int error, char (&buffer)[256]) {
    buffer[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // This variant returns the text, which may be a static string that leaves buffer untouched, so
    // the returned pointer is what counts.
    const char* text = strerror_r(error, buffer, sizeof buffer);
#else
    const char* text = strerror_r(error, buffer, sizeof buffer) == 0 ? buffer : nullptr;
#endif
    return text && *text ? text : nullptr;
}

void SetOsFault(kelerr::Status& status, int error, const kelerr::SourceLocation& location) {
    if (!status.SetCodeWithLocation(kelapalerr_osFault, location)) return;
    const kelerr::GrowContext grow = status.MakeGrowContext();
    char* pos = kelerrJson_AppendObjectGrow(status.ReserveJson(2), "internal_error", grow);
    pos = kelerrJson_AppendStringGrow(pos, "api", "errno", grow);
    pos = kelerrJson_AppendIntGrow(pos, "code", error, grow);
    char buffer[256];
    if (const char* text = ErrnoText(error, buffer)) kelerrJson_AppendStringGrow(pos, "string", text, grow);
}

}  // namespace

void FileLockImpl::FromFile(std::FILE* file, kelerr::Status& status) {
    // Cleared before the status check, so a fatal status cannot leave an earlier descriptor in
    // place.
    m_fd = -1;
    if (status.IsFatal()) return;
    int fd = file ? fileno(file) : -1;
    if (fd < 0) {
        SetOsFault(status, EBADF, KELERR_VORN_LOCATION(kelapalerr_osFault));
        return;
    }
    m_fd = fd;
}

void FileLockImpl::Acquire(int operation, kelerr::Status& status) {
    if (status.IsFatal()) return;
    int rc;
    // A signal handler can interrupt a blocked flock with EINTR; the request is then simply
    // repeated.
    do {
        rc = flock(m_fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) SetOsFault(status, errno, KELERR_VORN_LOCATION(kelapalerr_osFault));
}

void FileLockImpl::Lock(kelerr::Status& status) { Acquire(LOCK_EX, status); }

void FileLockImpl::LockShared(kelerr::Status& status) { Acquire(LOCK_SH, status); }

void FileLockImpl::Unlock() {
    if (m_fd < 0) return;
    while (flock(m_fd, LOCK_UN) != 0 && errno == EINTR) {
    }
}

}  // namespace kelafa
