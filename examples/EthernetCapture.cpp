/*
 * Sends four Ethernet frames out of one session and lets a second session log them to a capture
 * file. The receiving session is configured and started before anything is sent, then polled until
 * its queue counter covers the frames, and only then stopped. Sessions that were opened are
 * cleared at the end, whatever failed before.
 */
#include "examples/EthernetCapture.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "examples/ExampleSupport.h"
#include "kelvorn.h"
#include "kelvornProperties.h"
#include "kelvrnaeDriver.h"

namespace kelexample {
namespace {

// The packet descriptor of qvhdnWriteFrameEthernet2.
struct tPacket {
    // The frame's memory address as an integer; the bytes stay with the caller. The fields add up
    // to 32 bytes with no padding.
    uint64_t address = 0;
    uint32_t length = 0;
    uint16_t type = 0;
    uint16_t reserved = 0;
    uint64_t word1 = 0;
    uint64_t word2 = 0;
};

// A broadcast frame of `length` bytes with the local experimental EtherType.
std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
    // Bytes 0 to 5 keep 0xFF as destination, 6 to 11 take the source, 12 and 13 the EtherType, so
    // `length` must be at least 14.
    std::vector<uint8_t> frame(length, 0xFF);
    const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(frame.data() + 6, source, sizeof source);
    frame[12] = 0x88;
    frame[13] = 0xB5;
    // The payload counts up and wraps at 256: with seed 2, byte 253 is 0xFF and byte 254 is 0x00.
    for (uint32_t i = 14; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i);
    return frame;
}

// Waits until the receive queue handed `frames` frames to the logging
// thread (the board's queue counters); false after about five seconds.
bool WaitUntilLogged(tSessionRef input, uint64_t frames) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        uint64_t counters[4] = {};
        // A failed read ends the wait at once; only a low count is retried, 500 times with 10 ms
        // between.
        if (qvGetProperty(input, kelvrnaeProp_QueueCounters, sizeof counters, counters) != 0) return false;
        if (counters[3] >= frames) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int LogEthernetFrames(const std::string& capturePath) {
    std::printf("\nEthernet frames from ENET1 to ENET2, logged to a pcapng file:\n");
    tSessionRef input = 0;
    tSessionRef output = 0;
    const uint32_t logToFile = 1;
    // The && chain stops at the first failure, so qvStart runs only after the log mode and file
    // are set.
    bool ok = Check(qvCreateSession("", "", "", "ENET2", qvMode_FrameInStream, &input),
                    "qvCreateSession(ENET2, frame input stream)") &&
              Check(qvCreateSession("", "", "", "ENET1", qvMode_FrameOutStream, &output),
                    "qvCreateSession(ENET1, frame output stream)") &&
              Check(qvSetProperty(input, qvPropSession_EnetLogMode, sizeof logToFile, &logToFile),
                    "qvSetProperty(EnetLogMode)") &&
              Check(qvSetProperty(input, qvPropSession_EnetLogFile, static_cast<uint32_t>(capturePath.size() + 1),
                                  capturePath.c_str()),
                    "qvSetProperty(EnetLogFile)") &&
              Check(qvStart(input, 0), "qvStart(ENET2)");
    // 60 and 1514 bytes are the smallest and largest untagged Ethernet frames without the
    // checksum. `frames` must outlive the write, as the packets only point into it.
    const std::vector<std::vector<uint8_t>> frames = {Frame(60, 1), Frame(1514, 2), Frame(128, 3), Frame(600, 4)};
    if (ok) {
        std::vector<tPacket> packets(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            packets[i].address = reinterpret_cast<uintptr_t>(frames[i].data());
            packets[i].length = static_cast<uint32_t>(frames[i].size());
        }
        ok = Check(qvhdnWriteFrameEthernet2(output, packets.data(), static_cast<uint32_t>(packets.size()), 1.0),
                   "qvhdnWriteFrameEthernet2");
    }
    if (ok && !WaitUntilLogged(input, frames.size())) {
        std::printf("  the frames did not arrive\n");
        ok = false;
    }
    if (ok) ok = Check(qvStop(input, 0), "qvStop(ENET2)");
    if (ok) std::printf("  %zu frames logged to %s\n", frames.size(), capturePath.c_str());
    if (output != 0) Check(qvClear(output), "qvClear(ENET1)");
    if (input != 0) Check(qvClear(input), "qvClear(ENET2)");
    return ok ? 0 : 1;
}

}  // namespace kelexample
