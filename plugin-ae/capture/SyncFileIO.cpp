#include "plugin-ae/capture/SyncFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "foundation/ensStatus/cEnsStatus.h"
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
    m_fd = ::open(m_path.c_str(), flags, 0644);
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
    Append({std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), count)});
}

void SyncFileIO::Append(std::initializer_list<std::span<const uint8_t>> pieces) {
    size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    const size_t needed = m_buffer.size() + total;
    // Grow geometrically before the first byte goes in, so the inserts
    // below cannot fail half-way.
    if (needed > m_buffer.capacity()) m_buffer.reserve(std::max(needed, 2 * m_buffer.capacity()));
    for (const auto& piece : pieces) m_buffer.insert(m_buffer.end(), piece.begin(), piece.end());
    m_writtenSize += total;
}

void SyncFileIO::FlushBuffer(bool force) {
    if (!force && m_buffer.size() <= kFlushSizeBytes && m_clock() - m_lastWriteNs <= kFlushIntervalNs) return;
    if (m_fd < 0) ThrowInternal(__LINE__);
    WriteBuffer();
    m_lastWriteNs = m_clock();
}

void SyncFileIO::WriteBuffer() {
    size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // What reached the file leaves the buffer, so a retry neither repeats
    // nor loses bytes.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(done));
    if (!m_buffer.empty()) ThrowError(__LINE__, kelvornErrCaptureFileWrite);
}

void SyncFileIO::ReopenForRead() {
    Close();
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace nVORNPLUGIN_AE100
