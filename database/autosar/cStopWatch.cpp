/*
 * Sums steady-clock time over one or more spans and writes it as a report line: construction opens
 * the first span, stop() closes it and writes, and the destructor writes only if no line was
 * written before.
 */
#include "database/autosar/cStopWatch.h"

#include <exception>

namespace kelvornar {

cStopWatch::cStopWatch(std::string label, std::shared_ptr<iReport> report)
    : label_(std::move(label)), report_(std::move(report)) {
    start();
}

cStopWatch::~cStopWatch() {
    if (running_) {
        total_ += std::chrono::steady_clock::now() - started_;
        running_ = false;
    }
    if (!written_) writeLine();
}

void cStopWatch::start() {
    started_ = std::chrono::steady_clock::now();
    running_ = true;
}

void cStopWatch::stop() {
    if (running_) {
        total_ += std::chrono::steady_clock::now() - started_;
        running_ = false;
    }
    writeLine();
}

void cStopWatch::writeLine() noexcept {
    // Set before the write is tried, so after a failed or skipped line the destructor does not try
    // again.
    written_ = true;
    if (!report_) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(total_).count();
    try {
        report_->WriteFormatted("%1% time = %2% ms", {label_, static_cast<long long>(ms)});
    } catch (const std::exception&) {
        // A line that cannot be written is dropped (this runs in destructors).
    }
}

}  // namespace kelvornar
