/*
 * Filters report lines by one bit mask per category and writes those that pass to a log file.
 * Configure opens that file and replaces the default masks; Log tests the mask before it formats
 * anything. Log and Format share one message buffer that grows as needed, while the scratch
 * buffers are separate and resized only on request.
 */
#include "database/fibex/ToReportX12.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "database/xmldom/cXmlElement.h"

namespace kelvornfx {

namespace {

using kelvorndb::xmlparse::cXmlElement;

constexpr std::size_t kInitialSize = 256;
constexpr unsigned kCategoryCount = 4;

struct CategoryElements {
    const char* element;
    unsigned bits;
    const char* subSwitches[5];
};

// The position in this table is the category number, and the position of a sub-switch name is its
// bit in the mask, so reordering either changes what callers' numbers select.
constexpr CategoryElements kCategories[kCategoryCount] = {
    {"cfg:CatInfo", 3, {"cfg:SubInfoDefault", "cfg:SubInfoNiceToHave", "cfg:SubInfoVORNDb"}},
    {"cfg:CatWarn",
     5,
     {"cfg:SubWarnDefault", "cfg:SubWarnNiceToHave", "cfg:SubWarnVORNDb", "cfg:SubWarn_Coding_BaseDataType_Assumption",
      "cfg:SubWarn_Coding_UnsupportedCompuMethod_Assumption"}},
    {"cfg:CatErr", 1, {"cfg:SubErrDefault"}},
    {"cfg:CatDebug", 4, {"cfg:SubDebug0", "cfg:SubDebug1", "cfg:SubDebug2", "cfg:SubDebug3"}},
};

// Values of GetEnabledSwitch.
constexpr int kEnabledTrue = 0;
constexpr int kEnabledAll = 2;

}  // namespace

// Until Configure succeeds, only sub-switch 0 of info, warning and error is on, and debug is off.
ToReportX12::ToReportX12()
    : log_(1, nullptr, true, 1024), switches_{1, 1, 1, 0}, message_(kInitialSize, '\0') {
    for (auto& buffer : scratch_) buffer.assign(kInitialSize, '\0');
}

bool ToReportX12::IsEnabled(unsigned category, unsigned subSwitch) const {
    // Keeps both the table index and the shift below in range.
    if (category >= kCategoryCount || subSwitch >= kCategories[category].bits) return false;
    return (switches_[category] >> subSwitch & 1u) != 0;
}

void ToReportX12::FormatMessage(const char* format, va_list args) {
    while (true) {
        // vsnprintf uses up its argument list, so each retry needs a fresh copy.
        va_list copy;
        va_copy(copy, args);
        const int length = std::vsnprintf(message_.data(), message_.size(), format, copy);
        va_end(copy);
        if (length < 0) {
            message_[0] = '\0';
            return;
        }
        // The length excludes the closing null, so one equal to the buffer size was cut. A text of
        // 600 characters fails at 256 and 512 and fits at 768.
        if (static_cast<std::size_t>(length) < message_.size()) return;
        message_.resize(message_.size() + kInitialSize);
    }
}

bool ToReportX12::Log(unsigned category, unsigned subSwitch, const char* format, ...) {
    if (!IsEnabled(category, subSwitch)) return false;
    // Without a report file the line would only be discarded.
    if (!log_.HasFile()) return true;
    va_list args;
    va_start(args, format);
    FormatMessage(format, args);
    va_end(args);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%u,%u,'", category, subSwitch);
    log_.WriteIndented(prefix);
    log_.Write(message_.data());
    log_.WriteLine("'");
    return true;
}

const char* ToReportX12::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatMessage(format, args);
    va_end(args);
    return message_.data();
}

char* ToReportX12::GetScratchBuffer(std::size_t index) {
    return index < kScratchCount ? scratch_[index].data() : nullptr;
}

std::size_t ToReportX12::GetScratchBufferSize(std::size_t index) const {
    return index < kScratchCount ? scratch_[index].size() : 0;
}

bool ToReportX12::ReserveScratchBuffer(std::size_t index, std::size_t size) {
    if (index >= kScratchCount) return false;
    if (scratch_[index].size() < size) {
        // The swap frees the old storage, so pointers taken earlier from GetScratchBuffer for this
        // index become invalid.
        std::vector<char> replacement(size, '\0');
        scratch_[index].swap(replacement);
    }
    return true;
}

// Without a log file name, or when the file can't be opened, the switches stay as they were.
void ToReportX12::Configure(const cXmlElement* configuration, const char* sourcePath) {
    if (!configuration || !sourcePath) return;
    const std::string logFile = configuration->GetChildText("cfg:LogFile");
    if (logFile.empty()) return;
    const std::string path = logFile == "UseFIBEXFileName" ? std::string(sourcePath) + ".txt" : logFile;
    if (!log_.Open(path.c_str(), false)) return;
    const cXmlElement* categories = configuration->GetChild("cfg:CATEGORIES");
    for (unsigned c = 0; c < kCategoryCount; ++c) {
        switches_[c] = 0;
        const int enabled = categories->GetEnabledSwitch(kCategories[c].element);
        if (enabled == kEnabledAll) {
            // Sets every sub-switch of the category: 5 bits for warnings give 31.
            switches_[c] = (1u << kCategories[c].bits) - 1;
        } else if (enabled == kEnabledTrue) {
            const cXmlElement* category = categories->GetChild(kCategories[c].element);
            for (unsigned s = 0; s < kCategories[c].bits; ++s) {
                const int sub = category->GetEnabledSwitch(kCategories[c].subSwitches[s]);
                if (sub == kEnabledTrue || sub == kEnabledAll) switches_[c] |= 1u << s;
            }
        }
    }
}

}  // namespace kelvornfx
