#pragma once
// Times one step of an import: when stopped or destroyed it writes
// "<label> time = <ms> ms" (whole milliseconds, truncated) to the report.
#include <chrono>
#include <memory>
#include <string>

#include "database/autosar/iReport.h"

namespace kelvornar {

class cStopWatch {
public:
    // Starts at once; `report` may be empty.
    cStopWatch(std::string label, std::shared_ptr<iReport> report);
    ~cStopWatch();
    cStopWatch(const cStopWatch&) = delete;
    cStopWatch& operator=(const cStopWatch&) = delete;

    void start();
    // Adds the time since the last start; stopping a stopped watch adds nothing.
    void stop();

private:
    void writeLine() noexcept;

    std::string label_;
    std::shared_ptr<iReport> report_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::duration total_{};
    bool running_ = false;
    bool written_ = false;
};

}  // namespace kelvornar
