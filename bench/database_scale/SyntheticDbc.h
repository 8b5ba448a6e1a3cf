#pragma once
// Synthetic DBC files for the database scale benchmarks: ten signals a frame,
// every fifth frame multiplexed, value tables, comments and attributes.
#include <string>

namespace kelbench {

// Writes a file of `signals` signals (rounded up to whole frames) at `path`
// unless it exists; returns false when it cannot be written.
bool writeSyntheticDbc(const std::string& path, int signals);

// Signals a synthetic frame carries.
inline constexpr int kSignalsPerFrame = 10;

}  // namespace kelbench
