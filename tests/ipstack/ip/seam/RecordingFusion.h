#pragma once
// A recording stand-in for the kit socket wrapper: each call keeps what it
// was given and answers with the scripted result and last error.
#include <cstdint>
#include <string>
#include <vector>

namespace seam {

struct Call {
    std::string name;
    std::vector<int> ints;         // descriptor, level/option/flags/... as passed
    std::vector<uint8_t> value;    // the bytes of a value or address passed in
    int length = 0;
};

struct Script {
    int result = 0;            // what the next calls return
    int error = 0;             // the last error they leave (0: none)
    const char* file = "kit.cpp";
    int line = 0;
    std::vector<uint8_t> fill;  // bytes written into an output value (getsockopt)
};

extern std::vector<Call> calls;
extern Script script;

void Reset();

}  // namespace seam
