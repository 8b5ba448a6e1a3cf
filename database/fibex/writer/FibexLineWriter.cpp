/*
 * Builds each output line in memory, hands it to a file sink and flushes the sink once about a
 * megabyte has gathered. A document is written by opening the target, adding lines or raw text,
 * and committing at the end. The free functions turn numbers, durations and text into the form the
 * document needs; writeLine does not escape its arguments, so callers pass text through
 * escapeXmlText first.
 */
#include "database/fibex/writer/FibexLineWriter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "database/dbc/DbcNumberFormat.h"

namespace kelvornfxw {

namespace {
constexpr int kMaxIndent = 50;
// Text gathered before it goes to the temporary file.
constexpr std::size_t kFlushSize = 1 << 20;
}  // namespace

bool FibexLineWriter::open(const std::string& target) {
    return sink_.open(target, false, keldbcex::FileWriter::TemporaryName::NumberedExtension);
}

void FibexLineWriter::writeLine(int depth, const char* format, ...) {
    const int blanks = depth <= 0 ? 0 : (2 * depth > kMaxIndent ? kMaxIndent : 2 * depth);
    // The break goes before the text, so a line stays open at its end until the next call.
    line_.assign(1, '\n');
    line_.append(static_cast<std::size_t>(blanks), ' ');
    // Most lines are fixed tags: no formatting needed.
    if (!std::strchr(format, '%')) {
        line_.append(format);
        sink_.write(line_);
        flushWhenLarge();
        return;
    }
    char small[256];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // 255 characters still fit; at 256 the terminator would not, and the text is formatted again
    // at its exact size.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        line_.append(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        std::vector<char> large(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(large.data(), large.size(), format, copy);
        line_.append(large.data(), static_cast<std::size_t>(n));
    }
    va_end(copy);
    sink_.write(line_);
    flushWhenLarge();
}

void FibexLineWriter::write(const std::string& text) {
    sink_.write(text);
    flushWhenLarge();
}

void FibexLineWriter::flushWhenLarge() {
    if (sink_.text().size() >= kFlushSize) sink_.flush();
}

bool FibexLineWriter::commit() { return sink_.commit(); }

std::string formatNumber(double value) { return kelvorndc::formatDbcReal(value); }

std::string formatSeconds(double value) {
    int digits = 14;
    if (value >= 100) digits = 4;
    else if (value >= 1) digits = 6;
    else if (value >= 0.01) digits = 8;
    else if (value >= 0.0001) digits = 10;
    else if (value >= 0.000001) digits = 12;
    // Large enough for the longest double: 309 digits, the mark and 4 decimals.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    std::string result = text;
    // snprintf takes the decimal mark from the C locale, which may be a comma.
    for (char& c : result)
        if (c == ',') c = '.';
    return result;
}

std::string formatDuration(double seconds) {
    // The sign is split off first because formatSeconds chooses its precision by size, and a
    // negative value would fall through to 14 digits.
    if (seconds >= 0) return "PT" + formatSeconds(seconds) + "S";
    return "-PT" + formatSeconds(-seconds) + "S";
}

std::string escapeXmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\r': out += "&#13;"; break;
            case '\t':
            case '\n': out += c; break;
            default:
                // Other control characters cannot appear in an XML 1.0 document.
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

}  // namespace kelvornfxw
