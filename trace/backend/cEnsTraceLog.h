#pragma once
// The trace log file "vornTraceLog_%d.txt" of one back end: a header and one
// fixed 1024-byte slot per record, so a record can be rewritten in place.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "vornTrace.h"

namespace nVORNTRACE000 {

inline constexpr const char kTraceLogNamePattern[] = "vornTraceLog_%d.txt";

class cEnsTraceLog {
public:
    cEnsTraceLog() = default;
    ~cEnsTraceLog();
    cEnsTraceLog(const cEnsTraceLog&) = delete;
    cEnsTraceLog& operator=(const cEnsTraceLog&) = delete;

    // Builds the name pattern: the given folder, or else the product's trace
    // log folder, with "vornTraceLog_%d.txt" appended. Opens nothing.
    void Setup(const std::optional<std::string>& folder = std::nullopt);

    // Creates or truncates the file of index 0 (mode 0644, never through a
    // symlink) and writes the header. Nothing when disabled; a failure
    // leaves the log closed.
    void Open();
    // Writes the record into its slot (nothing when the log is not open).
    void WriteRecord(const tEnsTraceRecord& record, uint64_t slot);
    void Flush();
    void Close();

    bool IsDisabled() const { return disabled_; }
    bool IsOpen() const { return stream_ != nullptr; }
    const std::string& Pattern() const { return pattern_; }
    // The pattern with its index filled in.
    std::string FileName(int index) const;

private:
    std::string pattern_;
    std::string name_;
    bool disabled_ = true;
    FILE* stream_ = nullptr;
};

}  // namespace nVORNTRACE000
