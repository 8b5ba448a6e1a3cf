#pragma once
// A source file read through a small buffer that is used again and again:
// the readers take the text line by line, so the whole file never needs to
// be in memory. Checked and bounded as readSourceFile (database/open).
#include <sys/types.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace kelvorndc {

class SourceStream : public std::streambuf {
public:
    SourceStream() = default;
    SourceStream(const SourceStream&) = delete;
    SourceStream& operator=(const SourceStream&) = delete;
    ~SourceStream() override;

    // 0, or the status of a file that cannot be read.
    int32_t open(const std::string& utf8Path);
    // 0, or the status of the read that failed (the text then ended early).
    int32_t readFailure() const { return failure_; }
    // The size the file had when opened.
    std::size_t size() const { return size_; }

protected:
    int_type underflow() override;

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    int fd_ = -1;
    std::size_t size_ = 0;
    off_t left_ = 0;  // bytes up to the size the file had when opened
    int32_t failure_ = 0;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace kelvorndc
