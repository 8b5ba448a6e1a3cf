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
        const std::string path = GetStatusFilePath(ipcName);
        // The temporary folder is shared: never write through a planted link.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const std::string code = std::to_string(status.GetCode()) + "\n";
        const char* json = status.json != nullptr ? status.GetJson() : "";
        if (WriteAll(fd, code.data(), code.size())) WriteAll(fd, json, std::strlen(json));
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
