/*
 * Cuts a stream into lines byte by byte, refilling a fixed block whenever it is used up and
 * keeping the pair state across refills and calls.
 */
#include "foundation/ini/IniLineReader.h"

namespace kelini {

bool LineReader::Fill() {
    if (eof_) return false;
    end_ = std::fread(block_, 1, kBlockSize, file_);
    pos_ = 0;
    if (end_ == 0) {
        eof_ = true;
        failed_ = std::ferror(file_) != 0;
        return false;
    }
    return true;
}

bool LineReader::Next(std::string& line) {
    line_.clear();
    for (;;) {
        if (pos_ == end_ && !Fill()) {
            // The last line needs no terminator; after a read error a partial line is dropped.
            if (failed_ || line_.empty()) return false;
            line.swap(line_);
            return true;
        }
        char c = block_[pos_++];
        if (pairSkip_) {
            char expected = pairSkip_;
            pairSkip_ = 0;
            // Only the very next byte can complete a pair: "a\r\n\nb" gives "a", an empty line and
            // "b".
            if (c == expected) continue;
        }
        if (c == '\n' || c == '\r' || c == '\0') {
            if (c == '\r') pairSkip_ = '\n';
            else if (c == '\n') pairSkip_ = '\r';
            line.swap(line_);
            return true;
        }
        if (line_.size() == line_.capacity()) line_.reserve(line_.capacity() * 2);
        line_.push_back(c);
    }
}

}  // namespace kelini
