#include "plugin-ae/capture/SyncFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/host/HostDescriptor.h"
#include "foundation/settings/ReplaceFile.h"
#include "kelvornStatus.h"
#include "plugin-ae/common/PiaeIds.h"

namespace nVORNPLUGIN_AE100 {

namespace {

[[noreturn]] void ThrowError(uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kPiaeComponent, kCaptureFileLayerFileId, line, code);
}

[[noreturn]] void ThrowInternal(uint32_t line) {
    throw nZOVURA000::cExceptionBase(kPiaeComponent, kCaptureFileLayerFileId, line);
}

bool PathEntryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

int64_t MonotonicFlushClock() {
    // The coarse clock is cheap enough to read once per frame and fine
    // enough for a 100 ms rule.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

SyncFileIO::SyncFileIO(const std::string& path, uint32_t openMode, tFlushClock clock)
    : m_path(path), m_clock(clock) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    if (openMode == 0) {
        flags |= O_TRUNC;
    } else if (openMode == 1) {
        flags |= O_EXCL;
    } else {
        ThrowInternal(__LINE__);
    }
    // A flush leaves at most one block on top of kFlushSizeBytes buffered:
    // room for that at once spares the copies of a growing buffer. Pages
    // that are never filled are never touched. Before the open, so that
    // lack of memory leaves no open file behind.
    Grow(2 * kFlushSizeBytes);
    m_fd = KeepAboveStandardDescriptors(::open(m_path.c_str(), flags, 0644));
    if (m_fd < 0) {
        ThrowError(__LINE__, PathEntryExists(m_path) ? kelvornErrCaptureFileExists : kelvornErrCaptureFileOpen);
    }
}

SyncFileIO::~SyncFileIO() { Close(); }

void SyncFileIO::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void SyncFileIO::Append(const void* bytes, size_t count) {
    if (count > 0) std::memcpy(Extend(count), bytes, count);
}

void SyncFileIO::Grow(size_t bytes) {
    const size_t capacity = std::max(bytes, 2 * m_bufferCapacity);
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (m_bufferSize > 0) std::memcpy(grown.get(), m_buffer.get(), m_bufferSize);
    m_buffer = std::move(grown);
    m_bufferCapacity = capacity;
}

void SyncFileIO::FlushBuffer(bool force) {
    if (!force && m_bufferSize <= kFlushSizeBytes && m_clock() - m_lastWriteNs <= kFlushIntervalNs) return;
    if (m_fd < 0) ThrowInternal(__LINE__);
    WriteBuffer();
    m_lastWriteNs = m_clock();
}

void SyncFileIO::WriteBuffer() {
    // The buffer holds whole blocks: a write that stops short (a full disk)
    // is cut back to where it began, so the file ends on a block boundary
    // and the retry writes the whole buffer again.
    const off_t start = static_cast<off_t>(m_writtenSize - m_bufferSize);
    size_t done = 0;
    int error = 0;
    while (done < m_bufferSize) {
        const ssize_t n = ::write(m_fd, m_buffer.get() + done, m_bufferSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done == m_bufferSize) {
        m_bufferSize = 0;
        return;
    }
    if (done > 0 && (::ftruncate(m_fd, start) != 0 || ::lseek(m_fd, start, SEEK_SET) != start)) {
        // The file cannot be cut back: keep only what is not on disk yet.
        std::memmove(m_buffer.get(), m_buffer.get() + done, m_bufferSize - done);
        m_bufferSize -= done;
    }
    ThrowError(__LINE__, FileFailureStatus(error, kelvornErrCaptureFileWrite));
}

void SyncFileIO::ReopenForRead() {
    Close();
    m_fd = KeepAboveStandardDescriptors(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

}  // namespace nVORNPLUGIN_AE100
