#pragma once
// Buffered file policy of the capture writers: bytes collect in memory and
// reach the disk in one large write when a flush is due.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nVORNPLUGIN_AE100 {

// Nanoseconds of a monotonic clock: the time base of the flush rule.
using tFlushClock = int64_t (*)();
int64_t MonotonicFlushClock();

class SyncFileIO {
public:
    // A flush that is not forced writes when more than this is buffered ...
    static constexpr size_t kFlushSizeBytes = 0x100000;
    // ... or when more than this has passed since the last write to disk.
    static constexpr int64_t kFlushIntervalNs = 100000000;

    // Open mode 0 creates or truncates the file, 1 creates it only when it
    // does not exist yet. Throws cExceptionBase.
    SyncFileIO(const std::string& path, uint32_t openMode, tFlushClock clock = &MonotonicFlushClock);
    // Closes the file without writing what is still buffered.
    ~SyncFileIO();
    SyncFileIO(const SyncFileIO&) = delete;
    SyncFileIO& operator=(const SyncFileIO&) = delete;

    void Append(const void* bytes, size_t count);
    // Appends `count` bytes for the caller to fill at once through the
    // returned pointer. Lack of memory throws before anything is appended.
    uint8_t* Extend(size_t count) {
        if (m_bufferSize + count > m_bufferCapacity) Grow(m_bufferSize + count);
        uint8_t* const at = m_buffer.get() + m_bufferSize;
        m_bufferSize += count;
        m_writtenSize += count;
        return at;
    }
    // Writes the whole buffer when forced or due. A failed write cuts the
    // file back to its size before the flush (the buffer holds whole blocks)
    // and keeps the buffer for the next flush; a full disk throws
    // kelvornErrDiskFull, a refused write kelvornErrPermissionDenied.
    void FlushBuffer(bool force);
    // Closes the file and opens it again for reading only.
    void ReopenForRead();

    // Every byte appended since the file was opened, on disk or buffered.
    uint64_t GetWrittenSize() const { return m_writtenSize; }
    size_t GetBufferedSize() const { return m_bufferSize; }

private:
    void Close();
    void Grow(size_t bytes);
    void WriteBuffer();

    std::string m_path;
    int m_fd = -1;
    // Output buffer: m_bufferSize bytes in use of m_bufferCapacity.
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferSize = 0;
    size_t m_bufferCapacity = 0;
    uint64_t m_writtenSize = 0;
    int64_t m_lastWriteNs = 0;
    tFlushClock m_clock;
};

}  // namespace nVORNPLUGIN_AE100
