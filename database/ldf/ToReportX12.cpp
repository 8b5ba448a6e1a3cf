/*
 * Reads an XML configuration at construction into a log path and two levels of bit masks, then
 * uses the masks to decide which messages reach the log. ReadConfiguration opens the log before it
 * sets a bit, and Print formats a message only after IsEnabled has passed it. When the
 * configuration ends early, without a file, a document or a log path, the masks stay zero and
 * Print returns false without writing.
 */
#include "database/ldf/ToReportX12.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "database/open/DbFolders.h"
#include "database/xmldom/ImplXMLParser.h"

namespace kelvornldf {

namespace {

using kelvorndb::xmlparse::cXmlElement;

struct CategoryConfig {
    const char* element;
    const char* subSwitches[4];
};

// A row's index is its category number and a name's index its sub-switch number, so the row order
// must match ToReportCategory.
constexpr CategoryConfig kCategories[] = {
    {"cfg:CatInfo", {"cfg:SubInfoDefault", "cfg:SubInfoNiceToHave", "cfg:SubInfoVORNDb", nullptr}},
    {"cfg:CatWarn", {"cfg:SubWarnDefault", "cfg:SubWarnNiceToHave", "cfg:SubWarnVORNDb", nullptr}},
    {"cfg:CatErr", {"cfg:SubErrDefault", nullptr, nullptr, nullptr}},
    {"cfg:CatDebug", {"cfg:SubDebug0", "cfg:SubDebug1", "cfg:SubDebug2", "cfg:SubDebug3"}},
};

bool isEnabled(const cXmlElement* element) {
    // Only the exact text "true" enables; "True" or "1" leaves the switch off.
    return element->IsValid() && std::strcmp(element->GetAttribute("Enabled"), "true") == 0;
}

// "UseLDFFileName": the source path with ".txt" when it ends in ".ldf" in
// any letter case; else no log.
std::string logPathFromSource(const std::string& source) {
    const std::size_t n = source.size();
    // The length test comes first because n - 4 would wrap on a shorter path. "net.LDF" gives
    // "net.LDF.txt", "net.txt" an empty path.
    if (n < 4 || source[n - 4] != '.' || strcasecmp(source.c_str() + n - 3, "ldf") != 0) return {};
    return source + ".txt";
}

}  // namespace

std::string getLdfConfigFilePath() {
    return kelvorndb::appendPathComponent(kelvorndb::getConfigDirPath(), kLdfConfigFileName);
}

bool isReadableFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

ToReportX12::ToReportX12(const char* sourcePath)
    : log_(1, nullptr, false, 1024), sourcePath_(sourcePath ? sourcePath : "") {
    message_.reserve(256);
    ReadConfiguration();
}

void ToReportX12::ReadConfiguration() {
    const std::string configPath = getLdfConfigFilePath();
    if (!isReadableFile(configPath)) return;
    kelvorndb::xmlparse::ImplXMLParser parser;
    parser.RegisterNamespace(kLdfConfigNamespace, "cfg");
    parser.ParseFile(configPath.c_str());
    const auto document = parser.GetDocument();
    if (!document) return;
    const cXmlElement* configuration = document->GetChild("cfg:CONFIGURATION");
    const std::string logFile = configuration->GetChild("cfg:LogFile")->GetText();
    if (logFile.empty()) return;
    logPath_ = logFile == "UseLDFFileName" ? logPathFromSource(sourcePath_) : logFile;
    if (logPath_.empty()) return;
    log_.Open(logPath_.c_str(), false);
    const cXmlElement* categories = configuration->GetChild("cfg:CATEGORIES");
    for (unsigned c = 0; c < 4; ++c) {
        const cXmlElement* category = categories->GetChild(kCategories[c].element);
        if (!isEnabled(category)) continue;
        // With category 1 and its third name enabled, bit 1 of categoryMask_ and bit 2 of
        // subSwitches_[1] are set. A disabled category leaves its sub-switches unread.
        categoryMask_ |= 1u << c;
        for (unsigned s = 0; s < 4; ++s) {
            const char* name = kCategories[c].subSwitches[s];
            if (name && isEnabled(category->GetChild(name))) subSwitches_[c] |= 1u << s;
        }
    }
}

bool ToReportX12::IsEnabled(unsigned category, unsigned subSwitch) const {
    // A value equal to kMaxSwitch passes because subSwitches_ has kMaxSwitch + 1 entries.
    if (category > kMaxSwitch || subSwitch > kMaxSwitch) return false;
    return (categoryMask_ >> category & 1) && (subSwitches_[category] >> subSwitch & 1);
}

bool ToReportX12::Print(unsigned category, unsigned subSwitch, const char* format, ...) {
    if (!IsEnabled(category, subSwitch)) return false;
    va_list args;
    va_start(args, format);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) return true;
    // The length leaves out the terminator: 255 characters fit in the 256 bytes, 256 take the
    // longer path.
    if (static_cast<std::size_t>(length) < sizeof small) {
        message_.assign(small, static_cast<std::size_t>(length));
    } else {
        // The first pass used up the argument list, so it is started again. The extra byte holds
        // the terminator and is cut off afterwards.
        message_.assign(static_cast<std::size_t>(length) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(message_.data(), message_.size(), format, args);
        va_end(args);
        message_.resize(static_cast<std::size_t>(length));
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%u,%u,'", category, subSwitch);
    log_.WriteIndented(prefix);
    log_.Write(message_.c_str());
    log_.WriteLine("'");
    return true;
}

}  // namespace kelvornldf
