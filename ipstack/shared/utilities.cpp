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
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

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
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

// The JSON detail with every "file" member cut to the file's own name: no
// build folder reaches a file others may read.
std::string WithoutFolders(const char* json) {
    nlohmann::ordered_json detail = nlohmann::ordered_json::parse(json, nullptr, false);
    if (detail.is_discarded()) return json;
    std::vector<nlohmann::ordered_json*> pending{&detail};
    while (!pending.empty()) {
        nlohmann::ordered_json& value = *pending.back();
        pending.pop_back();
        if (value.is_array()) {
            for (nlohmann::ordered_json& item : value) pending.push_back(&item);
        } else if (value.is_object()) {
            for (auto& [key, member] : value.items()) {
                if (key == "file" && member.is_string()) {
                    const std::string path = member.get<std::string>();
                    member = path.substr(path.find_last_of('/') + 1);
                } else {
                    pending.push_back(&member);
                }
            }
        }
    }
    return detail.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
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
