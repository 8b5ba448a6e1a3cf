#pragma once
// The output of a FIBEX save: indented lines into the file sink shared with
// the DBC and LDF writers, and the number, duration and text formats of the
// document.
#include <string>

#include "database/dbc/DbcFileWriter.h"

namespace kelvornfxw {

class FibexLineWriter {
public:
    // Creates the temporary file beside the target (bus.xml through bus.000,
    // or the first free number up to 999). False when none can be created.
    bool open(const std::string& target);
    // Writes a line break, 2 x depth blanks (at most 50; none at depth 0)
    // and the formatted text.
    void writeLine(int depth, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Writes the text as it is.
    void write(const std::string& text);
    // Moves the finished document over the target; false on any failure
    // (the target then stays as it was and the temporary file is gone).
    bool commit();

private:
    void flushWhenLarge();
    keldbcex::FileWriter sink_;
    std::string line_;
};

// The shortest text that reads back as the same double, '.' as decimal mark:
// 0.1 -> "0.1", 1 -> "1", 1e-7 -> "1e-07".
std::string formatNumber(double value);
// Seconds with the precision of their size: "%.4f" from 100, "%.6f" from 1,
// "%.8f" from 0.01, "%.10f" from 0.0001, "%.12f" from 0.000001, "%.14f"
// below; '.' as decimal mark.
std::string formatSeconds(double value);
// An ISO 8601 duration in seconds: 0.05 -> "PT0.05000000S",
// -0.5 -> "-PT0.50000000S".
std::string formatDuration(double seconds);
// Text or attribute value with & < > " ' replaced by their entities, CR
// kept as a character reference; other control characters than tab and line
// feed, which XML 1.0 cannot carry, are left out.
std::string escapeXmlText(const std::string& text);

}  // namespace kelvornfxw
