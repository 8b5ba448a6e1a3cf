#pragma once
// Splits a stream into lines: a line ends at LF, CR or a NUL byte, and a CR LF
// or LF CR pair ends one line only. Lines of any length are read whole.
#include <cstddef>
#include <cstdio>
#include <string>

namespace kelini {

class LineReader {
public:
    explicit LineReader(std::FILE* file) : file_(file) { line_.reserve(256); }

    // Next line into `line`; false at the end of the file or on a read error.
    // Throws std::bad_alloc when a line cannot be held.
    bool Next(std::string& line);
    bool Failed() const { return failed_; }

private:
    bool Fill();

    static constexpr std::size_t kBlockSize = 2084;
    std::FILE* file_;
    char block_[kBlockSize];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    char pairSkip_ = 0;  // byte that completes a CR LF / LF CR pair
    bool eof_ = false;
    bool failed_ = false;
    std::string line_;
};

}  // namespace kelini
