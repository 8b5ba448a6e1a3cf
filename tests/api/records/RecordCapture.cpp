/*
 * Captures what an API call leaves behind and renders it as one text: finished trace records, the
 * lines of the tool's log file, and new error-log rows. The trace entry points at the bottom turn
 * each finished record into text as it arrives and append it to a shared string, counting begins
 * and ends. StartCase clears that state and empties the log file; the call under test runs next,
 * and FinishCase then assembles the result. FinishCase resets nothing, so every case needs its own
 * StartCase.
 */
#include "tests/api/records/RecordCapture.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/TestSupport.h"
#include "tests/api/support/ErrorLogFixture.h"
#include "vornTrace.h"

namespace apirecords {

namespace {

std::string g_trace;
int g_begins = 0;
int g_ends = 0;

// Declared apart from its definition because GCC does not take the attribute there; it lets the
// compiler check arguments against the format. Results are cut at 63 characters.
std::string Number(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Number(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// One packed parameter as "format=type:value"; pointers only as set or null.
std::string DecodeValue(uint8_t type, uint8_t size, const uint8_t* value) {
    uint64_t u64 = 0;
    switch (type) {
    case VORNTRACE_PARAM_SIGNED: {
        int32_t i32 = 0;
        // Just the 4-byte form is read; another size prints its real size with the value 0.
        if (size == 4) std::memcpy(&i32, value, 4);
        return Number("i%u:%d", size, i32);
    }
    case VORNTRACE_PARAM_UNSIGNED:
        // At most 8 bytes are copied into a zeroed variable, so on a little-endian machine a
        // 2-byte 7 prints as "u2:7".
        std::memcpy(&u64, value, size <= 8 ? size : 8);
        return Number("u%u:%" PRIu64, size, u64);
    case VORNTRACE_PARAM_FLOAT: {
        double f64 = 0;
        if (size == 8) std::memcpy(&f64, value, 8);
        return Number("f%u:%g", size, f64);
    }
    case VORNTRACE_PARAM_POINTER:
        std::memcpy(&u64, value, size <= 8 ? size : 8);
        // Addresses differ between runs, so printing them would make the text unstable.
        return Number("p%u:", size) + (u64 ? "set" : "null");
    case VORNTRACE_PARAM_TEXT:
        // The size counts the terminating zero, which is dropped: size 4 holding "abc" gives
        // "t4:abc". Size 0 gives empty text.
        return Number("t%u:", size) + std::string(reinterpret_cast<const char*>(value), size ? size - 1 : 0);
    default: return Number("?%u:%u", type, size);
    }
}

// Whether line `line` of an export source names the export `function`: the
// record's line is the export's own place in the source.
bool LineNamesExport(uint32_t line, const char* function) {
    // The sources are read once, on the first call, and kept for the rest of the process.
    static const std::vector<std::vector<std::string>> sources = [] {
        std::vector<std::vector<std::string>> files;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KEL_SOURCE_DIR) + "/api/exports")) {
            if (entry.path().extension() != ".cpp") continue;
            std::ifstream in(entry.path());
            std::vector<std::string> lines(1);
            for (std::string text; std::getline(in, text);) lines.push_back(text);
            files.push_back(std::move(lines));
        }
        return files;
    }();
    // There is no closing quote, so a longer name that starts with this one matches too.
    const std::string quoted = std::string("\"") + function;
    for (const auto& lines : sources)
        if (line < lines.size() && lines[line].find(quoted) != std::string::npos) return true;
    return false;
}

std::string DecodeRecord(const tEnsTraceRecord& record) {
    std::string text = Number("%s c%u f%u s%08x", record.function, record.component, record.id1, record.status);
    if (!LineNamesExport(record.id2, record.function)) text += Number(" (line %u names another place)", record.id2);
    uint32_t at = 0;
    // Each parameter is packed as type byte, size byte, value, then zero-terminated format. The
    // two leading bytes must fit both the stated length and the area.
    while (at + 2 <= record.parameterLength && at + 2 <= VORNTRACE_PARAMETER_AREA_SIZE) {
        const uint8_t type = record.parameters[at];
        const uint8_t size = record.parameters[at + 1];
        const uint8_t* value = record.parameters + at + 2;
        const char* format = reinterpret_cast<const char*>(value + size);
        const size_t formatLength = strnlen(format, VORNTRACE_PARAMETER_AREA_SIZE - (at + 2 + size));
        text += " [" + std::string(format, formatLength) + "=" + DecodeValue(type, size, value) + "]";
        // Steps over header, value, format and its terminator: a 4-byte value with format "%d"
        // advances by 2 + 4 + 2 + 1 = 9.
        at += 2 + size + uint32_t(formatLength) + 1;
    }
    return text;
}

// Fixed columns of an error-log row.
std::string Column(const std::string& row, size_t from, size_t width) {
    std::string text = row.substr(from, width);
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string Compact(std::string log) {
    static const std::pair<const char*, const char*> kShort[] = {
        {"GetCookie 47 0 1 ", "C "},    {"SetParamElementSize ", "P "}, {"SetReturnElementSize ", "R "},
        {"SetFuncReturnElementSize ", "F "}, {"EndParams cookie ", "EP "}, {"EndReturns cookie ", "ER "},
        {"FreeCookie cookie", "X"},
    };
    std::string out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // Matches only at the start of the line and keeps the remainder, so "EndParams cookie 5"
        // becomes "EP 5".
        for (const auto& [from, to] : kShort)
            if (line.rfind(from, 0) == 0) line = to + line.substr(std::strlen(from));
        out += (out.empty() ? "" : "; ") + line;
    }
    return out;
}

}  // namespace

std::string ToolRecordPath() {
    static const std::string path = [] {
        // Static, so the directory object outlives this lambda while the path is in use.
        static keltest::TempDir dir;
        return dir.file("scopelog.txt");
    }();
    return path;
}

void StartCase() {
    g_trace.clear();
    g_begins = g_ends = 0;
    keltest::writeFile(ToolRecordPath(), "");
}

// The error log is not cleared between cases, so the caller passes the row count taken before the
// call: 12 before and 13 now reports 1. With several new rows, just the last is detailed.
std::string FinishCase(size_t errorRowsBefore) {
    std::string text = "trace: " + g_trace + "\nlog: " + Compact(keltest::readFile(ToolRecordPath())) + "\nerrors: ";
    const size_t rows = apitest::ErrorLogRows() - errorRowsBefore;
    text += std::to_string(rows);
    if (rows != 0) {
        // Severity, category, component, file and code; line and info word
        // name a place in the source.
        const std::string row = apitest::LastErrorLogRow();
        text += " " + Column(row, 35, 14) + "/" + Column(row, 49, 15) + "/" + Column(row, 64, 9) + "/" +
                Column(row, 73, 10) + "/" + Column(row, 94, 16);
    }
    if (g_begins != g_ends) text += "\nunbalanced trace: " + std::to_string(g_begins) + " begun";
    return text;
}

}  // namespace apirecords

// The trace library's entry points, answered by this program: component 8
// is traced, every finished record is kept as text.
extern "C" {

int vornTrace_EnsTraceInit(uint32_t componentId) { return componentId == 8 ? 1 : 0; }

// Only counts; the contents are decoded at the end call. Null is ignored in both, which keeps the
// counts comparable.
void vornTrace_EnsTraceBegin(tEnsTraceRecord* record) {
    if (record) ++apirecords::g_begins;
}

void vornTrace_EnsTraceEnd(tEnsTraceRecord* record) {
    if (!record) return;
    ++apirecords::g_ends;
    if (!apirecords::g_trace.empty()) apirecords::g_trace += " || ";
    apirecords::g_trace += apirecords::DecodeRecord(*record);
}

// Nothing to do, since the end call has already stored the text.
void vornTrace_EnsTraceFlush(void) {}

}  // extern "C"
