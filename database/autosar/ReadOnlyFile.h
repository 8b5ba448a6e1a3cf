#pragma once
// A regular file read in chunks of at most 8192 bytes.
#include <cstdint>
#include <string>

namespace kelvornar {

class ReadOnlyFile {
public:
    static constexpr std::size_t kChunkSize = 8192;

    ReadOnlyFile() = default;
    virtual ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Fails when a file is open already, the path is empty, the file cannot
    // be opened, is not a regular file (a pipe never blocks the open), or is
    // empty.
    bool open(const std::string& path);
    // The next bytes, min(8192, size - position); empty at the end or on a
    // read error.
    virtual std::string readChunk();
    bool isAtEnd() const { return fd_ < 0 || position_ >= size_; }
    void close();

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

}  // namespace kelvornar
