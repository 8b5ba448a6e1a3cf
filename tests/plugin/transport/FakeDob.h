/*
 * Records what a transport does to its data object and plays back what a test has planted. A test
 * fills the public fields, drives the transport, then reads the same fields. Commit, Start and
 * Stop move one state word that GetState reports, so later decisions of the transport follow from
 * earlier calls. The queues are not tied to the byte-count properties: Write leaves those
 * unchanged, so a test sets the counts by hand.
 */
#pragma once
// A data object in memory: properties in a map, a state word, an input
// queue that Read drains and an output queue that Write fills.
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "tests/plugin/support/FrameQueue.h"
#include "tests/plugin/support/NullDob.h"

namespace q2test {

class FakeDob : public pitest::NullDob {
public:
    // Counts repeated calls too, which lets a test see whether the caller skipped a second commit.
    void Commit(cEnsStatus&) override {
        ++commits;
        state = 2;
    }
    void Read(uint32_t askSize, uint32_t* returnedSize, void* data, cEnsStatus&, uint32_t frameCount,
              uint32_t* returnedFrames) override {
        // A frame that does not fit stays queued, and the status is left alone.
        pitest::ReadQueuedFrames(input, askSize, returnedSize, data, frameCount, returnedFrames);
    }
    bool HasNewData(cEnsStatus&) override { return newData; }
    void Write(uint32_t size, const void* data, cEnsStatus&) override {
        const auto* in = static_cast<const uint8_t*>(data);
        output.insert(output.end(), in, in + size);
    }
    void GetProperty(uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                     cEnsStatus& status) override {
        lastGetSize = size;
        auto it = props.find(propertyId);
        if (it == props.end()) {
            // An id that was never set is an error, so a test must plant each property the
            // transport will read.
            status.SetError(9, 1, 1, (int32_t)0xBFF6308D);
            return;
        }
        *returnedSize = 4;
        // A shorter buffer is left untouched, though the returned size still says 4.
        if (size >= 4) {
            std::memcpy(buffer, &it->second, 4);
        }
    }
    void SetProperty(uint32_t propertyId, uint32_t size, const void* value, cEnsStatus&, uint32_t flag) override {
        uint32_t v = 0;
        // Takes at most four bytes. Since v starts at zero, a shorter value leaves the remaining
        // bytes zero.
        std::memcpy(&v, value, size < 4 ? size : 4);
        props[propertyId] = v;
        lastFlag = flag;
    }
    void Start(cEnsStatus&, uint32_t flag) override {
        startFlag = flag;
        state = 3;
    }
    void Stop(cEnsStatus&, uint32_t) override { state = 2; }
    void Flush(cEnsStatus&) override { ++flushes; }
    void CreateEventRef(uint32_t eventType, uint32_t, const void*, uint32_t, int32_t* waitRef,
                        cEnsStatus&) override {
        lastEventType = eventType;
        *waitRef = 77;
    }
    void Wait(uint32_t waitRef, uint32_t, void*, uint32_t*, cEnsStatus&) override { waited = waitRef; }
    void DeleteWaitRef(uint32_t waitRef, cEnsStatus&) override { deleted = waitRef; }
    void GetState(uint32_t, uint32_t size, void* data, cEnsStatus&) override {
        std::memcpy(data, &state, size < 4 ? size : 4);
    }
    int32_t GetObjectHandle() const override { return 42; }

    uint32_t state = 0;
    std::map<uint32_t, uint32_t> props;
    std::deque<std::vector<uint8_t>> input;
    std::vector<uint8_t> output;
    bool newData = false;
    int commits = 0;
    int flushes = 0;
    uint32_t startFlag = 0;
    uint32_t lastFlag = 0;
    uint32_t lastGetSize = 0;
    uint32_t lastEventType = 0;
    uint32_t waited = 0;
    uint32_t deleted = 0;
};

}  // namespace q2test
