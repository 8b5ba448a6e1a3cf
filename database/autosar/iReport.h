#pragma once
// The import report: lines of text, each flushed at once. Formatted lines
// use positional placeholders "%1%", "%2%" ... (and "%s" for the next
// argument); too few arguments throw std::exception.
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvornar {

// One argument of a formatted line: a text, or an integer in decimal.
struct FormatArg {
    std::string text;
    FormatArg(const char* value) : text(value ? value : "") {}
    FormatArg(std::string_view value) : text(value) {}
    FormatArg(const std::string& value) : text(value) {}
    template <std::integral T>
    FormatArg(T value) : text(std::to_string(value)) {}
};

// The pattern with its placeholders replaced by the arguments.
std::string formatReportLine(std::string_view pattern, std::initializer_list<FormatArg> args);

class iReport {
public:
    iReport() = default;
    virtual ~iReport() = default;
    iReport(const iReport&) = delete;
    iReport& operator=(const iReport&) = delete;

    virtual void WriteLine(std::string_view text) = 0;
    virtual void WriteEmptyLine() = 0;
    void WriteFormatted(std::string_view pattern, std::initializer_list<FormatArg> args) {
        WriteLine(formatReportLine(pattern, args));
    }
};

}  // namespace kelvornar
