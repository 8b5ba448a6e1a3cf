#include "ipstack/shared/StatusFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/host/HostDescriptor.h"
#include "ipstack/shared/utilities.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The file lies in a shared folder: only a regular file of this user or of
// root, reached without a link, speaks for the stack process.
bool ReadTrustedFile(const std::string& path, std::string& content) {
    const int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) return false;
    struct stat info {};
    const bool trusted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         (info.st_uid == ::geteuid() || info.st_uid == 0);
    bool ok = trusted;
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// The standard string-to-integer rule: white space, a sign, digits; the
// rest ignored. False without digits or beyond 32 bits.
bool ParseCode(const std::string& line, int32_t& code) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    code = static_cast<int32_t>(value);
    return true;
}

}  // namespace

void ReadStatusFile(std::string_view name, kelerr::Status& status) {
    try {
        std::string content;
        if (!ReadTrustedFile(GetStatusFilePath(name), content) || content.empty()) return;
        const size_t firstEnd = content.find('\n');
        int32_t code = 0;
        if (!ParseCode(content.substr(0, firstEnd), code) || !status.SetCode(code)) return;
        if (firstEnd == std::string::npos) return;
        const size_t detailEnd = content.find('\n', firstEnd + 1);
        status.SetJson(content.substr(firstEnd + 1, detailEnd - (firstEnd + 1)).c_str());
    } catch (...) {
        // A status file that cannot be read tells nothing.
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
