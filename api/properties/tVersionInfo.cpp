/*
 * Reads the product version from an ini file on first demand and keeps it in one instance for the
 * whole process. Get and FormatVersion both go through Load, which holds the mutex while
 * ReadVersionFile fetches the content and Parse fills the fields. A non-empty text marks the
 * version as known, so a successful load is not repeated, while a failed one is tried again on the
 * next call. The same mutex is held around a fork, so that parent and child both continue with it
 * unlocked.
 */
#include "api/properties/tVersionInfo.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "api/core/ApiStatus.h"
#include "foundation/files/kelOpenFile.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvornProperties.h"

namespace nVORNAPI120 {

namespace {

constexpr int kProductFolderKind = 5;
constexpr const char* kVersionFileName = "kelvrncfg.ini";
constexpr const char* kVersionKey = "VersionString";
constexpr size_t kKeyLength = 14;  // "VersionString" and its separator
constexpr size_t kMaxLineLength = 255;

// The reverse of the letter mapping in Parse: phase 3 gives 'f'; a value outside 0 to 3 gives '-'.
char PhaseLetter(int32_t phase) {
    switch (phase) {
    case 0: return 'd';
    case 1: return 'a';
    case 2: return 'b';
    case 3: return 'f';
    default: return '-';
    }
}

bool ReadVersionFile(std::string& content) {
    qvpath::cSysqWrapper wrapper;
    qvpath::cPath path(kProductFolderKind, wrapper);
    path.Append(kVersionFileName);
    // Read under the lock a fork takes: a pipe or a device that would wait
    // for a writer is refused, as a missing file.
    const int fd = OpenUtf8Path(path.GetPath().c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        content.append(buffer, size_t(n));
        // Reading stops once more than 1 MiB is held; n is still positive then, so the part read
        // so far counts as a success.
        if (content.size() > (1u << 20)) break;  // a version file is small
    }
    ::close(fd);
    return n >= 0;
}

}  // namespace

tVersionInfo& tVersionInfo::Instance() {
    static tVersionInfo instance;
    return instance;
}

void tVersionInfo::LockForFork() { Instance().m_mutex.lock(); }
void tVersionInfo::UnlockAfterFork() { Instance().m_mutex.unlock(); }

// The comma expression builds the instance before the handlers are registered, so a fork handler
// never has to construct it.
const bool tVersionInfo::s_forkHandled =
    (Instance(), ::pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork) == 0);

bool IsVersionProperty(uint32_t propertyId) {
    return propertyId == qvPropSys_VerBuild || propertyId == qvPropSys_VerMajor ||
           propertyId == qvPropSys_VerMinor || propertyId == qvPropSys_VerPhase ||
           propertyId == qvPropSys_VerUpdate;
}

bool tVersionInfo::Parse(const std::string& content) {
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        // Lines are read in pieces of at most 255 characters.
        for (size_t piece = start; piece < end; piece += kMaxLineLength) {
            const size_t length = end - piece < kMaxLineLength ? end - piece : kMaxLineLength;
            const std::string line = content.substr(piece, length);
            // The first piece holding the key decides: if its value is malformed, Parse returns
            // false without looking at later lines.
            if (line.find(kVersionKey) == std::string::npos) continue;
            // For a line starting with the key, the 13 letters and one separator are skipped:
            // "VersionString=20.1.0f3" leaves "20.1.0f3".
            std::string value = line.size() > kKeyLength ? line.substr(kKeyLength) : std::string();
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
            if (value.size() >= kTextSize) value.resize(kTextSize - 1);
            int32_t values[4] = {};
            char letter = 0;
            // All five conversions must succeed: "20.1.0f3" gives 20, 1, 0, 'f' and 3, whereas
            // "20.1.0" stops after three and is refused before a field is changed.
            if (std::sscanf(value.c_str(), "%d.%d.%d%c%d", &values[0], &values[1], &values[2], &letter,
                            &values[3]) != 5)
                return false;
            major = values[0];
            minor = values[1];
            update = values[2];
            build = values[3];
            switch (letter) {
            case 'd': phase = 0; break;
            case 'a': phase = 1; break;
            case 'b': phase = 2; break;
            case 'f': phase = 3; break;
            // An unknown letter leaves phase as it was.
            default: break;
            }
            // Set last, because a non-empty text is what Load takes as a known version. The value
            // was cut to 63 characters above, so it fits with its NUL.
            std::memcpy(text, value.c_str(), value.size() + 1);
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool tVersionInfo::Load(::cEnsStatus& status) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (text[0] != '\0') return true;
    std::string content;
    bool read = false;
    RunGuarded(status, kFileVersionInfo, __LINE__, [&] { read = ReadVersionFile(content); });
    if (status.IsFatal()) return false;
    if (!read || !Parse(content)) {
        text[0] = '\0';
        SetApiInternalError(status, kFileVersionInfo, __LINE__);
        return false;
    }
    return true;
}

void tVersionInfo::Get(uint32_t propertyId, uint32_t size, void* place, ::cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (size < sizeof(int32_t)) return SetApiError(status, kFileVersionInfo, __LINE__, kelvornErrBufferTooSmall);
    if (!Load(status)) return;
    int32_t value = 0;
    switch (propertyId) {
    case qvPropSys_VerBuild: value = build; break;
    case qvPropSys_VerMajor: value = major; break;
    case qvPropSys_VerMinor: value = minor; break;
    case qvPropSys_VerPhase: value = phase; break;
    case qvPropSys_VerUpdate: value = update; break;
    default: return SetApiInternalError(status, kFileVersionInfo, __LINE__);
    }
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(place, &value, sizeof value);
}

std::string tVersionInfo::FormatVersion() {
    ::cEnsStatus status;
    if (!Load(status)) return {};
    char formatted[96];
    std::snprintf(formatted, sizeof formatted, "%u.%u.%u%c%u", uint32_t(major), uint32_t(minor), uint32_t(update),
                  PhaseLetter(phase), uint32_t(build));
    return formatted;
}

}  // namespace nVORNAPI120
