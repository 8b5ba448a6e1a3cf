#pragma once
// Raw frame buffers, mode-12 sessions through the public API, and the
// canmatrix oracle's plan files.
#include <cstdint>
#include <string>
#include <vector>

#include "kelvorn.h"

namespace conversiontest {

struct tFrame {
    uint64_t timestamp = 0;
    uint32_t identifier = 0;  // bit 29: extended
    uint8_t type = 0;
    uint8_t info = 0;
    std::vector<uint8_t> payload;
    uint8_t flags = 0;  // byte 13: FlexRay channels in bits 4-5
};

// Frames laid back to back in the raw layout.
std::vector<uint8_t> PackFrames(const std::vector<tFrame>& frames);
// Splits a buffer of raw frames (stops at the first frame that does not fit).
std::vector<tFrame> UnpackFrames(const uint8_t* buffer, uint32_t size);

// A session of mode 12 on a database file with a comma-separated signal list.
class cConversionSessionRef {
public:
    cConversionSessionRef(const std::string& database, const std::string& list);
    ~cConversionSessionRef();
    cConversionSessionRef(const cConversionSessionRef&) = delete;
    cConversionSessionRef& operator=(const cConversionSessionRef&) = delete;
    tApiStatus Status() const { return m_status; }
    tSessionRef Ref() const { return m_ref; }

private:
    tApiStatus m_status = 0;
    tSessionRef m_ref = 0;
};

struct tPlannedSignal {
    std::string frame, name;
    bool active = false;
    double value = 0;
};
struct tPlannedFrame {
    std::string name;
    uint32_t identifier = 0;
    bool extended = false;
    uint32_t length = 0;
    std::vector<uint8_t> payload;
};
struct tPlan {
    std::vector<tPlannedFrame> frames;
    std::vector<tPlannedSignal> signals;
    std::vector<std::string> skipped;  // "name reason"
};

std::string OraclePath();
// Runs the oracle with arguments; fails the test on a non-zero exit.
std::string RunOracle(const std::string& arguments);
tPlan ReadPlan(const std::string& path);
std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::vector<uint8_t>& bytes);

}  // namespace conversiontest
