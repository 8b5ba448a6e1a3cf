/*
 * Builds and prints byte buffers of frames, reports call statuses, and joins and compares signal
 * tables for the example's steps. Writing and printing frames share one record-size rule, so
 * PrintFrames can walk what Pack lays out. The signal helpers rely on position: name, value and
 * time stamp of one signal have the same index.
 */
#include "examples/ExampleSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kelexample {

namespace {

// Header plus payload rounded up to a multiple of 8, with at least one 8-byte payload block:
// lengths 0 and 8 give 24, 9 gives 32, 64 gives 80.
uint32_t RecordSize(size_t payloadLength) {
    return static_cast<uint32_t>(payloadLength == 0 ? 24 : 16 + ((payloadLength + 7) & ~size_t{7}));
}

}  // namespace

std::vector<uint8_t> Pack(const std::vector<tFrame>& frames) {
    std::vector<uint8_t> bytes;
    for (const tFrame& frame : frames) {
        const size_t at = bytes.size();
        const size_t length = frame.payload.size();
        // The new record is zero-filled, so the time stamp, bytes 13 and 14 and the padding stay
        // 0.
        bytes.resize(at + RecordSize(length), 0);
        std::memcpy(&bytes[at + 8], &frame.identifier, 4);
        bytes[at + 12] = frame.type;
        bytes[at + 15] = static_cast<uint8_t>(length);
        if (length != 0) std::memcpy(&bytes[at + 16], frame.payload.data(), length);
    }
    return bytes;
}

void PrintFrames(const char* what, const uint8_t* bytes, uint32_t size) {
    // The subtraction cannot wrap, because a record longer than the rest ends the loop before `at`
    // moves; a cut-off tail is not printed.
    for (uint32_t at = 0; size - at >= 16;) {
        uint64_t stamp = 0;
        uint32_t identifier = 0;
        std::memcpy(&stamp, bytes + at, 8);
        std::memcpy(&identifier, bytes + at + 8, 4);
        const uint32_t length = bytes[at + 15];
        const uint32_t record = RecordSize(length);
        if (record > size - at) break;
        std::printf("  %-8s id 0x%08X type 0x%02X len %2u  time %llu  data", what, identifier, bytes[at + 12], length,
                    static_cast<unsigned long long>(stamp));
        for (uint32_t i = 0; i < length; ++i) std::printf(" %02X", bytes[at + 16 + i]);
        std::printf("\n");
        at += record;
    }
}

bool Check(tApiStatus status, const char* call) {
    // Negative statuses are failures; zero and positive ones pass without output.
    if (status >= 0) return true;
    char text[1024] = {};
    qvStatusToString(status, sizeof text, text);
    std::printf("  %s failed: 0x%08X %s\n", call, static_cast<unsigned>(status),
                text[0] ? text : "(no status text installed)");
    return false;
}

std::string SignalList(const std::vector<tSignalValue>& signals) {
    std::string list;
    for (const tSignalValue& signal : signals) {
        if (!list.empty()) list += ',';
        list += signal.name;
    }
    return list;
}

bool PrintValues(const std::vector<tSignalValue>& signals, const std::vector<double>& values,
                 const std::vector<uint64_t>& stamps) {
    // A size mismatch already makes the answer false, but the lines that all three vectors cover
    // are still printed.
    bool ok = values.size() == signals.size() && stamps.size() == signals.size();
    for (size_t i = 0; i < signals.size() && i < values.size() && i < stamps.size(); ++i) {
        const tSignalValue& signal = signals[i];
        // The scaled values go through whole raw numbers; allow for rounding.
        const bool same = std::fabs(values[i] - signal.expected) <= 1e-6 * (1.0 + std::fabs(signal.expected));
        // The tolerance grows with the value: about 0.0025 for 2500.25, 0.000001 for 0.
        ok = ok && same;
        std::printf("  %-26s written %9.2f  read %9.2f  time %llu", signal.name, signal.written, values[i],
                    static_cast<unsigned long long>(stamps[i]));
        if (!same)
            std::printf("  UNEXPECTED, %.2f expected", signal.expected);
        else if (signal.expected != signal.written)
            std::printf("  (not in this page: its default)");
        std::printf("\n");
    }
    return ok;
}

}  // namespace kelexample
