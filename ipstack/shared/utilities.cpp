#include "ipstack/shared/utilities.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "foundation/host/HostDescriptor.h"
#include "foundation/sysroot/kelSysroot.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

constexpr char kRealtimeMarker[] = "/sys/kernel/realtime";
constexpr std::string_view kStatusFileForbidden = "\\/:?\"<>|*";

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A file this user owns alone, as a status file may be.
bool IsOwnFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// The status file at `path`, empty and this user's: made new, or a file of
// this user's own reached without a link. The temporary folder is shared:
// a file another user planted there is removed when this user may (root),
// else left alone and nothing is written (-1).
int OpenOwnStatusFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
        fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd >= 0 && IsOwnFile(fd)) {
            if (::ftruncate(fd, 0) == 0 && ::fchmod(fd, 0644) == 0) return fd;
            ::close(fd);
            return -1;
        }
        if (fd >= 0) ::close(fd);
        if (::unlink(path.c_str()) != 0) return -1;
    }
    return -1;
}

// The end of the JSON string that starts at `start` (its closing quote), or
// the text's end.
size_t StringEnd(std::string_view text, size_t start) {
    for (size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return text.size();
}

// The JSON detail with the value of every "file" member cut to the file's
// own name: no build folder reaches a file others may read. Everything
// else stays byte for byte (readers take the detail as written, repeated
// members included).
std::string WithoutFolders(std::string_view json) {
    std::string written;
    written.reserve(json.size());
    bool fileKey = false;    // a "file" key was read, its ':' not yet
    bool fileValue = false;  // the next value is a "file" member's
    for (size_t i = 0; i < json.size();) {
        const char c = json[i];
        if (c != '"') {
            written += c;
            ++i;
            if (c == ':' && fileKey) fileValue = true;
            if (c != ':' && c != ' ' && c != '\n' && c != '\t' && c != '\r') fileValue = false;
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') fileKey = false;
            continue;
        }
        const size_t end = StringEnd(json, i);
        std::string_view token = json.substr(i, end + 1 - i);
        if (fileValue && end < json.size()) {
            const std::string_view inner = token.substr(1, token.size() - 2);
            const size_t slash = inner.rfind('/');
            if (slash != std::string_view::npos) token = inner.substr(slash + 1);
            written += slash != std::string_view::npos ? "\"" + std::string(token) + "\"" : std::string(token);
        } else {
            written += token;
        }
        fileKey = !fileValue && token == "\"file\"";
        fileValue = false;
        i = end + 1;
    }
    return written;
}

}  // namespace

std::string GetTempFolderPath() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = tmpdir != nullptr ? std::string(tmpdir) : kelsysroot::Resolve("/tmp");
    folder += '/';
    return folder;
}

pid_t GetProcessId() { return ::getpid(); }

std::pair<int, int> GetRealtimeSchedParams(bool normalPriority) {
    return normalPriority ? std::pair<int, int>{SCHED_OTHER, 0} : std::pair<int, int>{SCHED_FIFO, 6};
}

bool IsRealtimeKernel() {
    std::error_code error;
    const bool exists = std::filesystem::exists(kelsysroot::Resolve(kRealtimeMarker), error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw std::filesystem::filesystem_error("realtime check", kRealtimeMarker, error);
    }
    return exists;
}

void SetRealtimePriority(bool normalPriority) {
    if (!IsRealtimeKernel()) return;
    const auto [policy, priority] = GetRealtimeSchedParams(normalPriority);
    sched_param param{};
    param.sched_priority = priority;
    if (::pthread_setschedparam(::pthread_self(), policy, &param) != 0) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        throw kelerr::Exception(status);
    }
}

void VerifyRealtimePriority(bool normalPriority) {
    if (!IsRealtimeKernel()) return;
    int policy = 0;
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) != 0) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        throw kelerr::Exception(status);
    }
    if (std::pair<int, int>{policy, param.sched_priority} != GetRealtimeSchedParams(normalPriority)) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        throw kelerr::Exception(status);
    }
}

std::string GetStatusFilePath(std::string_view ipcName) {
    std::string path = GetTempFolderPath();
    for (char c : ipcName) path += kStatusFileForbidden.find(c) != std::string_view::npos ? '_' : c;
    path += ".json";
    return path;
}

void WriteStatusFile(std::string_view ipcName, const kelerr::Status& status) {
    try {
        const int fd = OpenOwnStatusFile(GetStatusFilePath(ipcName));
        if (fd < 0) return;
        const std::string code = std::to_string(status.GetCode()) + "\n";
        const std::string json = WithoutFolders(status.json != nullptr ? status.GetJson() : "");
        if (WriteAll(fd, code.data(), code.size())) WriteAll(fd, json.data(), json.size());
        ::close(fd);
    } catch (...) {
        // The caller goes on whatever happens here.
    }
}

void RemoveStatusFile(std::string_view ipcName) {
    try {
        const std::string path = GetStatusFilePath(ipcName);
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0) return;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
        ::unlink(path.c_str());
    } catch (...) {
        // The caller goes on whatever happens here.
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
