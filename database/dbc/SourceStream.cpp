/*
 * Feeds a file to stream readers in pieces through one reused heap buffer, ending at the size
 * measured when the file was opened. open() drops whatever was open before and must succeed before
 * text arrives; underflow() then refills the buffer whenever the reader has used it up. After the
 * end, readFailure() tells a failed read from a plain end of text.
 */
#include "database/dbc/SourceStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "database/open/SourceFile.h"

namespace kelvorndc {

SourceStream::~SourceStream() {
    if (fd_ >= 0) ::close(fd_);
}

int32_t SourceStream::open(const std::string& utf8Path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    failure_ = 0;
    setg(nullptr, nullptr, nullptr);
    if (int32_t code = kelvorndb::openSourceFile(utf8Path, fd_, left_); code != 0) return code;
    size_ = static_cast<std::size_t>(left_);
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    return 0;
}

SourceStream::int_type SourceStream::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (fd_ >= 0 && left_ > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(left_, kBufferSize));
        const ssize_t n = ::read(fd_, buffer_.get(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure_ = kelvorndb::sourceReadStatus(errno);
        if (n <= 0) break;  // a failure, or the file shrank meanwhile
        left_ -= n;
        setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
        return traits_type::to_int_type(*gptr());
    }
    // Makes the end final: later calls return eof without another read.
    left_ = 0;
    return traits_type::eof();
}

}  // namespace kelvorndc
