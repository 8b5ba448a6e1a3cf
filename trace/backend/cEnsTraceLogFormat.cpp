/*
 * Turns trace records into fixed-size text, so that a slot can be found by arithmetic and
 * rewritten in place. FormatTraceLogSlot prints the record line and then either the pending marker
 * or the parameters, which FormatTraceParameters walks entry by entry. Each entry brings its own
 * printf format as data, so ParseFormat checks it before Print hands it to snprintf, and the
 * argument is cast to the type that the conversion reads.
 */
#include "trace/backend/cEnsTraceLogFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nVORNTRACE000 {

namespace {

constexpr int kWidthComponent = 6;
constexpr int kWidthId1 = 5;
constexpr int kWidthId2 = 6;
constexpr int kWidthFunction = 30;
constexpr int kWidthProcess = 10;
constexpr int kWidthThread = 10;
constexpr int kWidthDuration = 20;
// The record line takes 106 bytes when its fields keep to their widths, and 106 + 918 fills the
// 1024 bytes of a slot.
constexpr int kPendingWidth = 918;
// Largest width or precision a parameter's format text may ask for.
constexpr long kFormatFieldMax = 1024;

enum class tLength { none, hh, h, l, ll, j, z, t, L };

// The one conversion of a format text (if any).
struct tConversion {
    bool present = false;
    char conversion = 0;
    tLength length = tLength::none;
};

// Moves p past a run of digits; no digits at all is fine too. Stopping as soon as the value passes
// 1024 also keeps it from overflowing.
bool ReadField(const char*& p) {
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > kFormatFieldMax) return false;
        ++p;
    }
    return true;
}

// Accepts literal text, "%%" and at most one conversion without '*' or %n.
bool ParseFormat(const char* format, tConversion& out) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        // p now stands on the second '%', and the loop's own step moves past it.
        if (*p == '%') continue;
        // Print passes a single argument, so a second conversion would read one that was never
        // given.
        if (out.present) return false;
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        if (!ReadField(p)) return false;
        if (*p == '.') {
            ++p;
            if (!ReadField(p)) return false;
        }
        tLength length = tLength::none;
        if (p[0] == 'h' && p[1] == 'h') { length = tLength::hh; p += 2; }
        else if (p[0] == 'l' && p[1] == 'l') { length = tLength::ll; p += 2; }
        else if (*p == 'h') { length = tLength::h; ++p; }
        else if (*p == 'l') { length = tLength::l; ++p; }
        else if (*p == 'j') { length = tLength::j; ++p; }
        else if (*p == 'z') { length = tLength::z; ++p; }
        else if (*p == 't') { length = tLength::t; ++p; }
        else if (*p == 'L') { length = tLength::L; ++p; }
        // The list of allowed letters is what keeps out '*' and 'n'. The test for the end of the
        // text is needed because strchr also finds the terminating NUL.
        if (!*p || !std::strchr("diouxXcspfFeEgGaA", *p)) return false;
        out.present = true;
        out.conversion = *p;
        out.length = length;
    }
    return true;
}

// Tells whether snprintf will fetch a 64-bit argument. The shorter lengths hh and h take an int,
// as the plain conversion does, because of argument promotion.
bool IsWide(tLength length) {
    return length == tLength::l || length == tLength::ll || length == tLength::j ||
           length == tLength::z || length == tLength::t;
}

// An integer entry widened to 64 bits: types 1 of 1 or 2 bytes with sign,
// all others without.
bool ReadInteger(uint8_t type, const uint8_t* value, uint8_t size, uint64_t& out) {
    // The byte 0xFF becomes -1 when signed and 255 otherwise. Four bytes of 0xFF become 4294967295
    // for either type; %d still prints -1, since PrintInteger narrows the value to int, while %lld
    // prints 4294967295.
    switch (size) {
    case 1: {
        uint8_t v;
        std::memcpy(&v, value, 1);
        out = type == VORNTRACE_PARAM_SIGNED ? uint64_t(int64_t(int8_t(v))) : v;
        return true;
    }
    case 2: {
        uint16_t v;
        std::memcpy(&v, value, 2);
        out = type == VORNTRACE_PARAM_SIGNED ? uint64_t(int64_t(int16_t(v))) : v;
        return true;
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, value, 4);
        out = v;
        return true;
    }
    case 8:
        std::memcpy(&out, value, 8);
        return true;
    default:
        return false;
    }
}

template <typename... Args>
std::string Print(const char* format, Args... args) {
    char buffer[kTraceLogSlotSize + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int length = std::snprintf(buffer, sizeof buffer, format, args...);
#pragma GCC diagnostic pop
    if (length <= 0) return {};
    // snprintf returns the length the full text would have had, so it is capped at the 1024
    // characters the buffer really holds.
    return std::string(buffer, std::min<size_t>(size_t(length), sizeof buffer - 1));
}

std::string PrintInteger(const char* format, const tConversion& c, uint64_t value) {
    switch (c.conversion) {
    case 'd':
    case 'i':
        return IsWide(c.length) ? Print(format, (long long)value) : Print(format, int(value));
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        return IsWide(c.length) ? Print(format, (unsigned long long)value)
                                : Print(format, unsigned(value));
    case 'c':
        // A length such as the l of %lc would call for another argument type, so it prints
        // nothing.
        return c.length == tLength::none ? Print(format, int(value)) : std::string();
    case 'p':
        return Print(format, reinterpret_cast<void*>(uintptr_t(value)));
    // Covers %s and the floating-point conversions: a number is never used as a string address,
    // nor read as a double.
    default:
        return {};
    }
}

std::string PrintFloat(const char* format, const tConversion& c, double value) {
    if (!std::strchr("fFeEgGaA", c.conversion)) return {};
    // A float entry arrives here already widened to double, which is what %f reads; only the L
    // length needs a long double.
    return c.length == tLength::L ? Print(format, (long double)value) : Print(format, value);
}

std::string PrintParameter(uint8_t type, const uint8_t* value, uint8_t size, const char* format) {
    tConversion c;
    if (!ParseFormat(format, c)) return {};
    // The text still goes through snprintf so that "%%" comes out as "%". The 0 is an argument
    // that no conversion reads.
    if (!c.present) return Print(format, 0);

    switch (type) {
    case VORNTRACE_PARAM_SIGNED:
    case VORNTRACE_PARAM_UNSIGNED: {
        uint64_t v;
        if (!ReadInteger(type, value, size, v)) return {};
        return PrintInteger(format, c, v);
    }
    case VORNTRACE_PARAM_FLOAT:
        if (size == 4) {
            float v;
            std::memcpy(&v, value, 4);
            return PrintFloat(format, c, v);
        }
        if (size == 8) {
            double v;
            std::memcpy(&v, value, 8);
            return PrintFloat(format, c, v);
        }
        return {};
    case VORNTRACE_PARAM_POINTER: {
        if (size != 8) return {};
        uint64_t v;
        std::memcpy(&v, value, 8);
        return PrintInteger(format, c, v);
    }
    case VORNTRACE_PARAM_TEXT: {
        if (c.conversion != 's' || c.length != tLength::none) return {};
        // The stored text, bounded by its size even without its NUL.
        std::string text(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), size));
        return Print(format, text.c_str());
    }
    default:
        return {};
    }
}

}  // namespace

// The title line takes 179 characters, the two line ends and "* " take 4, and the column heads
// with their blanks and line end take 103: together 286. Slot offsets count on this sum.
std::string FormatTraceLogHeader() {
    char header[kTraceLogHeaderSize + 1];
    std::snprintf(header, sizeof header, "%-179s\n\n* %-6s %-5s %-6s %-30s %-8s %-10s %-10s %-20s\n",
                  "** INTERNAL TRACE LOG **", "Comp.", "File", "Line", "Function", "Status",
                  "Process", "Thread", "Duration (us)");
    return std::string(header, kTraceLogHeaderSize);
}

// An entry is a type byte, a size byte, the value and a NUL-terminated format text. With a 4-byte
// value and the format "a_SessionRef %x " at position 0, the value lies at 2, the format at 6 and
// its NUL at 22, so the next entry starts at 23.
std::string FormatTraceParameters(const uint8_t* parameters, uint32_t length) {
    std::string out;
    // The stated length may exceed the area, so the smaller of the two bounds all reads below.
    const size_t limit = std::min<size_t>(length, VORNTRACE_PARAMETER_AREA_SIZE);
    size_t pos = 0;
    while (pos + 2 <= limit && out.size() < kTraceLogSlotSize) {
        const uint8_t type = parameters[pos];
        if (type > VORNTRACE_PARAM_TEXT) break;
        const uint8_t size = parameters[pos + 1];
        const size_t valueAt = pos + 2;
        const size_t formatAt = valueAt + size;
        if (formatAt >= limit) break;
        // Looks for the NUL only within the area. Without one the format could not be passed on as
        // a C string, and the start of the next entry would be unknown.
        const void* end = std::memchr(parameters + formatAt, '\0', limit - formatAt);
        if (!end) break;
        const char* format = reinterpret_cast<const char*>(parameters + formatAt);
        // A format or value that is refused adds nothing, but the walk goes on, because the next
        // position depends only on the size byte and the NUL.
        out += PrintParameter(type, parameters + valueAt, size, format);
        pos = size_t(static_cast<const uint8_t*>(end) - parameters) + 1;
    }
    return out;
}

std::string FormatTraceLogSlot(const tEnsTraceRecord& record) {
    // Nanoseconds to microseconds: a difference of 3000000 gives 3000. An end before the start
    // gives 0, where the unsigned subtraction would wrap to a huge number.
    const uint64_t durationUs =
        record.finished && record.end >= record.start ? (record.end - record.start) / 1000 : 0;
    char line[kTraceLogSlotSize + 1];
    // The precision on the function name cuts it at 30 characters, so that a long name cannot push
    // the later columns out of place.
    int length = std::snprintf(line, sizeof line,
                               "\n* %-*d %-*d %-*d %-*.*s %08X %-*d %-*d %-*ld\n",
                               kWidthComponent, int(record.component), kWidthId1, int(record.id1),
                               kWidthId2, int(record.id2), kWidthFunction, kWidthFunction,
                               record.function, record.status, kWidthProcess, record.process,
                               kWidthThread, record.thread, kWidthDuration, long(durationUs));
    std::string slot(line, std::min<size_t>(length > 0 ? size_t(length) : 0, sizeof line - 1));
    if (record.finished) {
        slot += FormatTraceParameters(record.parameters, record.parameterLength);
    } else {
        char pending[kPendingWidth + 1];
        std::snprintf(pending, sizeof pending, "%-*s", kPendingWidth, kTracePendingMarker);
        slot += pending;
    }
    // The exact size matters both ways: a longer text would run into the next slot, and a shorter
    // one would leave parts of the pending marker behind when a finished record is written over
    // it.
    slot.resize(kTraceLogSlotSize, ' ');
    return slot;
}

}  // namespace nVORNTRACE000
