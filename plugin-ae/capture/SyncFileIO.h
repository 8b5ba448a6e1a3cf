#pragma once
// Buffered file policy of the capture writers: bytes collect in memory and
// reach the disk in one large write when a flush is due.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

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
    // Appends the pieces in order: all of them, or none when memory runs out.
    void Append(std::initializer_list<std::span<const uint8_t>> pieces);
    // Writes the whole buffer when forced or due. A failed write keeps the
    // bytes that did not reach the file for the next flush.
    void FlushBuffer(bool force);
    // Closes the file and opens it again for reading only.
    void ReopenForRead();

    // Every byte appended since the file was opened, on disk or buffered.
    uint64_t GetWrittenSize() const { return m_writtenSize; }
    size_t GetBufferedSize() const { return m_buffer.size(); }

private:
    void Close();
    void WriteBuffer();

    std::string m_path;
    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
    uint64_t m_writtenSize = 0;
    int64_t m_lastWriteNs = 0;
    tFlushClock m_clock;
};

}  // namespace nVORNPLUGIN_AE100
