#pragma once
// The category-filtered log of one LDF import, configured by
// "kelvornldf-cfg.xml" in the database configuration folder.
#include <cstdint>
#include <string>

#include "database/importlog/ToLogFile.h"

namespace kelvornldf {

// Namespace of the reader configuration's elements (prefix "cfg").
inline constexpr const char* kLdfConfigNamespace = "urn:kelvorn:ldf-reader-config:1";
inline constexpr const char* kLdfConfigFileName = "kelvornldf-cfg.xml";

enum ToReportCategory : unsigned { kReportInfo = 0, kReportWarning = 1, kReportError = 2, kReportDebug = 3 };

class ToReportX12 {
public:
    static constexpr unsigned kMaxSwitch = 8;
    static constexpr std::size_t kScratchCount = 16;
    static constexpr std::size_t kScratchSize = 256;

    // Reads the configuration; without one nothing is logged.
    explicit ToReportX12(const char* sourcePath);
    virtual ~ToReportX12() = default;
    ToReportX12(const ToReportX12&) = delete;
    ToReportX12& operator=(const ToReportX12&) = delete;

    // Writes one line "%d,%d,'message'" when the category and sub-switch
    // are enabled; returns whether they are.
    bool Print(unsigned category, unsigned subSwitch, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool IsEnabled(unsigned category, unsigned subSwitch) const;
    void Indent(int delta) { log_.Indent(delta); }

    std::uint64_t CategoryMask() const { return categoryMask_; }
    std::uint64_t SubSwitches(unsigned category) const { return category <= kMaxSwitch ? subSwitches_[category] : 0; }
    const std::string& LogPath() const { return logPath_; }
    const std::string& SourcePath() const { return sourcePath_; }
    ToLogFile& Log() { return log_; }
    // Scratch text buffers for object names in log lines.
    char* Scratch(std::size_t i) { return scratch_[i]; }

private:
    void ReadConfiguration();

    ToLogFile log_;
    std::uint64_t categoryMask_ = 0;
    std::uint64_t subSwitches_[kMaxSwitch + 1] = {};
    std::string sourcePath_;
    std::string logPath_;
    std::string message_;
    char scratch_[kScratchCount][kScratchSize] = {};
};

// The configuration folder joined with "kelvornldf-cfg.xml".
std::string getLdfConfigFilePath();
bool isReadableFile(const std::string& path);

}  // namespace kelvornldf
