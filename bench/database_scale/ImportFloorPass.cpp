/*
 * Loads a DBC file whole and makes one pass over its lines, counting frame and signal rows and
 * turning each token into a hash update or a double. floorPass drives it: readWhole fills the
 * caller's buffer, each line loses its leading blanks and is classified by its prefix, then
 * tokenizeLine folds names and quoted texts into the running hash and returns the sum of the
 * line's numbers. Lines are views into the buffer, so the text is not copied again after the read.
 */
#include "ImportFloorPass.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>


namespace kelbench {

namespace {

bool readWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    char block[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
    ::close(fd);
    // The loop leaves 0 here at end of file and -1 on a read error, so a partly read file is
    // reported as failed.
    return got == 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Every token of a line: quoted texts and names are hashed, numbers
// converted to doubles; the sum keeps the work from being dropped.
double tokenizeLine(std::string_view line, uint64_t& hash) {
    double sum = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (isSpace(c) || c == ':' || c == '|' || c == '@' || c == '(' || c == ')' || c == '[' || c == ']' ||
            c == ',' || c == ';') {
            ++i;
        } else if (c == '"') {
            const std::size_t end = line.find('"', i + 1);
            // Without a closing quote the rest of the line is the text, and i then passes the end
            // and stops the loop.
            const std::size_t stop = end == std::string_view::npos ? line.size() : end;
            for (std::size_t k = i + 1; k < stop; ++k) hash = hash * 31 + static_cast<unsigned char>(line[k]);
            i = stop + 1;
        } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            std::size_t end = i;
            while (end < line.size() && isNumberChar(line[end])) ++end;
            double value = 0;
            // Conversion may stop before the run ends: in "0|6@1+" the last run is "1+", which
            // adds 1 and is skipped whole.
            std::from_chars(line.data() + i, line.data() + end, value);
            sum += value;
            i = end == i ? i + 1 : end;
        } else {
            std::size_t end = i;
            while (end < line.size() && !isSpace(line[end]) && line[end] != ':' && line[end] != ';') ++end;
            for (std::size_t k = i; k < end; ++k) hash = hash * 31 + static_cast<unsigned char>(line[k]);
            i = end == i ? i + 1 : end;
        }
    }
    return sum;
}

}  // namespace

FloorPass floorPass(const std::string& path, std::string& buffer) {
    FloorPass result;
    if (!readWhole(path, buffer)) return result;
    result.read = true;
    const std::string_view text = buffer;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
        if (line.empty()) continue;
        // Only the start of the line decides, so "CM_ SG_ ..." is tokenized but not counted as a
        // signal.
        if (line.rfind("BO_ ", 0) == 0) ++result.frames;
        else if (line.rfind("SG_ ", 0) == 0) ++result.signals;
        result.sum += tokenizeLine(line, result.hash);
    }
    return result;
}

}  // namespace kelbench
