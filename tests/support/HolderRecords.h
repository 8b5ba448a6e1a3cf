#pragma once
// Records of a process that holds something on a simulated board (its id
// and start time, see foundation/host/ProcessStart.h), as a test writes them into the board's
// state: of a process that runs (this one), of one whose id now names a
// process that started at another time (an id handed on), of one that ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "foundation/host/ProcessStart.h"
#include "support/IdleProcesses.h"

namespace keltest {

struct HolderRecord {
    const char* what;
    uint32_t pid;
    uint64_t start;
    bool gone;  // the holder counts as ended
};

// Empty, with a test failure, when a start time cannot be read.
inline std::vector<HolderRecord> HolderRecords() {
    const auto self = static_cast<uint32_t>(::getpid());
    const uint64_t selfStart = kelhost::ProcessStart(self);
    uint32_t ended = 0;
    uint64_t endedStart = 0;
    {
        IdleProcesses idle;
        const pid_t child = idle.Start();
        if (child > 0) ended = static_cast<uint32_t>(child);
        endedStart = kelhost::ProcessStart(ended);
    }  // ended and reaped here
    if (selfStart == 0 || endedStart == 0) {
        ADD_FAILURE() << "no start time of this process or of a child";
        return {};
    }
    return {{"its process runs", self, selfStart, false},
            {"its id names a process that started at another time", self, selfStart + 1, true},
            {"its process ended", ended, endedStart, true}};
}

}  // namespace keltest
