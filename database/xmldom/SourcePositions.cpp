/*
 * Notes line starts and runs of multi-byte characters as UTF-8 blocks pass through Scan, and later
 * turns a byte offset into a line and column by bisection. Blocks must come in input order, since
 * both scanning passes add the count of earlier bytes to their local positions. For other
 * encodings Record stores finished figures instead, and At reads those once UseRecorded has been
 * called.
 */
#include "database/xmldom/SourcePositions.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelvorndb::xmlparse {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

bool isContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

}  // namespace

void SourcePositions::Scan(const char* data, std::size_t length) {
    if (!data || length == 0) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    try {
        ScanLineEnds(bytes, length);
        ScanMultiByte(bytes, length);
    } catch (const std::bad_alloc&) {
        // Either list may now lack entries, so At stops answering from both.
        lost_ = true;
    }
    // Moves on after both passes, which take it as the offset of data[0].
    scanned_ += length;
}

void SourcePositions::ScanLineEnds(const unsigned char* data, std::size_t length) {
    const std::size_t first = lineStarts_.size();
    // Room for lines of 32 bytes on average: the lines of a generated file
    // read whole go in without copying the list as it grows.
    if (const std::size_t wanted = first + length / 32; wanted > lineStarts_.capacity())
        lineStarts_.reserve(std::max(wanted, 2 * lineStarts_.capacity()));
    // A CR that ended the previous block ends a line of its own unless an LF follows.
    if (pendingCr_ && data[0] != '\n') lineStarts_.push_back(scanned_);
    // Cleared in either case: if an LF does follow, the loop below records the start after it, so
    // a CRLF split over two blocks counts once.
    pendingCr_ = false;
    for (const unsigned char* at = data; (at = static_cast<const unsigned char*>(
                                              std::memchr(at, '\n', length - (at - data)))) != nullptr;) {
        ++at;
        lineStarts_.push_back(scanned_ + (at - data));
        if (at == data + length) break;
    }
    const std::size_t lineFeeds = lineStarts_.size();
    for (const unsigned char* at = data; (at = static_cast<const unsigned char*>(
                                              std::memchr(at, '\r', length - (at - data)))) != nullptr;) {
        ++at;
        if (at == data + length) {
            pendingCr_ = true;
            break;
        }
        if (*at != '\n') lineStarts_.push_back(scanned_ + (at - data));
    }
    // Each pass appends in rising order, so one merge sorts this block's entries for the bisection
    // in At. In "a\r\nb\rc" the LF pass gives 3; the CR pass skips the CR before the LF and gives
    // 5.
    if (lineFeeds != lineStarts_.size())
        std::inplace_merge(lineStarts_.begin() + static_cast<std::ptrdiff_t>(first),
                           lineStarts_.begin() + static_cast<std::ptrdiff_t>(lineFeeds), lineStarts_.end());
}

void SourcePositions::ScanMultiByte(const unsigned char* data, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        // Skip ASCII sixteen bytes at a time.
        while (i + 16 <= length) {
            std::uint64_t a, b;
            std::memcpy(&a, data + i, 8);
            std::memcpy(&b, data + i + 8, 8);
            if ((a | b) & kHighBits) break;
            i += 16;
        }
        while (i < length && data[i] < 0x80u) ++i;
        if (i == length) break;
        std::uint64_t continuation = runs_.empty() ? 0 : runs_.back().continuationBytes;
        for (; i < length && data[i] >= 0x80u; ++i) continuation += isContinuation(data[i]) ? 1 : 0;
        // A run cut by the block boundary is listed as two.
        runs_.push_back({scanned_ + i, continuation});
    }
}

void SourcePositions::Record(std::uint64_t offset, std::uint64_t line, std::uint64_t column) {
    try {
        records_.push_back({offset, {line, column}});
    } catch (const std::bad_alloc&) {
        // That element's position stays unknown.
    }
}

TextPosition SourcePositions::At(std::uint64_t offset) const {
    if (recorded_) {
        // Relies on the rising offsets of Record. An offset that was not recorded gives {0, 0},
        // not a neighbour's position.
        const auto found = std::lower_bound(records_.begin(), records_.end(), offset,
                                            [](const Recorded& r, std::uint64_t o) { return r.offset < o; });
        return found != records_.end() && found->offset == offset ? found->position : TextPosition{};
    }
    if (lost_) return {};
    const auto line = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const std::uint64_t lineStart = line == lineStarts_.begin() ? 0 : *(line - 1);
    // Continuation bytes of the runs that end at or before `at`.
    const auto continuationBefore = [this](std::uint64_t at) -> std::uint64_t {
        const auto run = std::upper_bound(runs_.begin(), runs_.end(), at,
                                          [](std::uint64_t o, const Run& r) { return o < r.end; });
        return run == runs_.begin() ? 0 : (run - 1)->continuationBytes;
    };
    const std::uint64_t lineNumber = static_cast<std::uint64_t>(line - lineStarts_.begin()) + 1;
    return {lineNumber, offset - lineStart - (continuationBefore(offset) - continuationBefore(lineStart))};
}

}  // namespace kelvorndb::xmlparse
