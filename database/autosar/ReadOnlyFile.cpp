/*
 * Reads a regular file in order through a POSIX descriptor, chunk by chunk. The size taken at open
 * fixes where reading ends, so bytes appended later are not read.
 */
#include "database/autosar/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelvornar {

ReadOnlyFile::~ReadOnlyFile() { close(); }

bool ReadOnlyFile::open(const std::string& path) {
    if (fd_ >= 0 || path.empty()) return false;
    // Without O_NONBLOCK, opening a pipe would wait for a writer before fstat could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
    position_ = 0;
    return true;
}

std::string ReadOnlyFile::readChunk() {
    std::string chunk;
    if (isAtEnd()) return chunk;
    chunk.resize(static_cast<std::size_t>(std::min<uint64_t>(kChunkSize, size_ - position_)));
    std::size_t filled = 0;
    while (filled < chunk.size()) {
        const ssize_t n = ::read(fd_, chunk.data() + filled, chunk.size() - filled);
        // A signal interrupted the read before data arrived, so the same request is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    chunk.resize(filled);
    // A file that shrank while it was read ends here.
    position_ = filled == 0 ? size_ : position_ + filled;
    return chunk;
}

void ReadOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    // The reset makes a second close harmless and lets open accept a new file.
    fd_ = -1;
    size_ = position_ = 0;
}

}  // namespace kelvornar
