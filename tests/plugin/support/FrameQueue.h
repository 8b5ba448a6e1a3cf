#pragma once
// Hands out whole queued frames, as many as fit the buffer and the frame
// count, the way a data object's read does.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace pitest {

using FrameQueue = std::deque<std::vector<uint8_t>>;

inline void ReadQueuedFrames(FrameQueue& input, uint32_t askSize, uint32_t* returnedSize, void* data,
                             uint32_t frameCount, uint32_t* returnedFrames) {
    *returnedSize = 0;
    *returnedFrames = 0;
    auto* out = static_cast<uint8_t*>(data);
    while (!input.empty() && *returnedFrames < frameCount && input.front().size() <= askSize - *returnedSize) {
        std::memcpy(out + *returnedSize, input.front().data(), input.front().size());
        *returnedSize += static_cast<uint32_t>(input.front().size());
        ++*returnedFrames;
        input.pop_front();
    }
}

}  // namespace pitest
