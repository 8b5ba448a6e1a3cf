#pragma once
// Line and column of a byte of the parsed input, counted as Expat counts
// them (lines from 1; columns from 0 in characters; LF, CR and CRLF end a
// line), without Expat's per-byte tracking while parsing. UTF-8 input is
// scanned block by block for line ends and multi-byte characters; for any
// other encoding the parser records Expat's own figures per element.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvorndb::xmlparse {

struct TextPosition {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

class SourcePositions {
public:
    // The next block of UTF-8 input.
    void Scan(const char* data, std::size_t length);
    // Positions come from Record from now on (input that is not UTF-8).
    void UseRecorded() { recorded_ = true; }
    bool IsRecorded() const { return recorded_; }
    // Expat's position of the element starting at `offset` (offsets rising).
    void Record(std::uint64_t offset, std::uint64_t line, std::uint64_t column);

    // The position of the byte at `offset`, which must start a character.
    // {0, 0} when nothing is known of it.
    TextPosition At(std::uint64_t offset) const;

private:
    void ScanLineEnds(const unsigned char* data, std::size_t length);
    void ScanMultiByte(const unsigned char* data, std::size_t length);

    // Offsets of the first byte of lines 2, 3, ...
    std::vector<std::uint64_t> lineStarts_;
    // Runs of bytes >= 0x80 (whole multi-byte characters): the offset after
    // the run and the continuation bytes up to there.
    struct Run {
        std::uint64_t end;
        std::uint64_t continuationBytes;
    };
    std::vector<Run> runs_;
    std::uint64_t scanned_ = 0;
    bool pendingCr_ = false;
    // Memory ran out while scanning: positions unknown.
    bool lost_ = false;

    bool recorded_ = false;
    struct Recorded {
        std::uint64_t offset;
        TextPosition position;
    };
    std::vector<Recorded> records_;
};

}  // namespace kelvorndb::xmlparse
