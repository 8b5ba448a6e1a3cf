#pragma once
// Helpers the example's steps share: the public frame buffer layout, status
// reporting, and the table of signals a step moves.
#include <cstdint>
#include <string>
#include <vector>

#include "kelvorn.h"

namespace kelexample {

struct tFrame {
    uint32_t identifier;
    uint8_t type;  // 0x00 CAN, 0x10 CAN FD, 0x18 CAN FD with bit-rate switch
    std::vector<uint8_t> payload;
};

// Frames of the public frame buffer: a 16-byte header (time stamp,
// identifier, type, flags, info, payload length), the payload padded to 8.
std::vector<uint8_t> Pack(const std::vector<tFrame>& frames);

// Prints each whole frame of a buffer, one line each, led by `what`.
void PrintFrames(const char* what, const uint8_t* bytes, uint32_t size);

// True for a success or a warning; prints the call and the status text otherwise.
bool Check(tApiStatus status, const char* call);

// One signal of a step: its "frame.signal" name, the value written and the
// value expected back.
struct tSignalValue {
    const char* name;
    double written;
    double expected;
};

// The comma-separated list of the names.
std::string SignalList(const std::vector<tSignalValue>& signals);

// Prints the values read back next to those written; false (after printing
// every line) when a value read differs from the one expected.
bool PrintValues(const std::vector<tSignalValue>& signals, const std::vector<double>& values,
                 const std::vector<uint64_t>& stamps);

}  // namespace kelexample
