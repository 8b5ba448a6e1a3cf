#pragma once
// A frame object double for the waveform and XY helpers: records what the
// helpers ask of it and answers from its fields.
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/frames/iMessageQueueAccessor.h"

namespace waveformtest {

struct FakeFrame : kelvrnpi::iMessageQueueAccessor {
    uint64_t period100ns = 100000;  // 10 ms
    uint32_t queueLength = 64;
    uint32_t unused = 64;
    int32_t unusedError = 0;     // recorded by GetNumUnused when not 0
    uint32_t roomLimit = 1000;   // HasRoomFor answers count <= roomLimit
    int writesBeforeFailure = -1;  // WriteImage fails after this many (-1: never)
    int32_t writeError = static_cast<int32_t>(0xBFF63001);
    // ReadNewest answers, front first; empty: nothing pending.
    std::deque<bool> arrivals;
    int readNewestCalls = 0;
    // XY: values per value index; WriteSignalsFromXY(i) is exhausted at i >= xyValues.
    uint32_t xyValues = 0;
    uint32_t maxXYCount = 0;

    uint32_t selectedSample = 0xFFFFFFFF;
    std::vector<uint32_t> writtenSamples;  // selected sample of each write
    int writes = 0;

    uint32_t GetNumUnused(cEnsStatus* status) override {
        if (unusedError != 0) status->SetError(9, 1, __LINE__, unusedError);
        return unused;
    }
    double GetPeriod() const override { return static_cast<double>(period100ns) / 1e7; }
    uint64_t GetPeriod100ns() const override { return period100ns; }
    uint32_t GetQueueLength() const override { return queueLength; }
    kelvrnpi::tReadNewest ReadNewest(cEnsStatus*) override {
        ++readNewestCalls;
        kelvrnpi::tReadNewest read;
        read.pending = !arrivals.empty();
        if (!arrivals.empty()) {
            read.wholeFrame = arrivals.front();
            arrivals.pop_front();
        }
        return read;
    }
    void WriteSignalsFromWaveform(uint64_t sample, cEnsStatus*) override {
        selectedSample = static_cast<uint32_t>(sample);
    }
    bool WriteSignalsFromXY(uint32_t index, cEnsStatus*) override {
        selectedSample = index;
        return index >= xyValues;
    }
    uint32_t GetMaxXYCount() const override { return maxXYCount; }
    bool HasRoomFor(uint32_t count, cEnsStatus*) override { return count <= roomLimit; }
    void WriteImage(cEnsStatus* status) override {
        if (status->IsFatal()) return;
        if (writesBeforeFailure >= 0 && writes >= writesBeforeFailure) {
            status->SetError(9, 1, __LINE__, writeError);
            return;
        }
        ++writes;
        writtenSamples.push_back(selectedSample);
    }
};

}  // namespace waveformtest
