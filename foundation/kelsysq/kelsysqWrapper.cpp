/*
 * Works out the run-time folders from environment variables, a configuration file, the password
 * database and fixed defaults, which pass through kelsysroot::Resolve. GetUserConfigDir and
 * GetTempFileName collect failures in a local Status and leave through ThrowIfFailed at the end,
 * so a failure while another exception is in flight returns a string instead of throwing.
 * SharedDir keeps its failures to itself. The class holds no state, so each call reads its sources
 * anew.
 */
#include "foundation/kelsysq/kelsysqWrapper.h"

#include "foundation/host/HostDescriptor.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/kelsysqDirectories.h"
#include "foundation/kelsysq/kelsysqErrno.h"
#include "foundation/kelsysq/kelsysqFiles.h"
#include "foundation/kelsysq/kelsysqThrow.h"
#include "foundation/status/kelerrStatus.h"
#include "foundation/sysroot/kelSysroot.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace kelsysq {

namespace {

constexpr const char kRunDir[] = "/var/run";
constexpr const char kKelLocalStateDir[] = "/var/local/kelware";
constexpr const char kSharedDirFile[] = "/etc/kelware/share/share.dir";
constexpr const char kDefaultSharedDir[] = "/usr/local/kelware/share";
constexpr const char kDefaultTempDir[] = "/tmp";
constexpr const char kTempFilePattern[] = "/kelvorn-XXXXXX";
constexpr size_t kPasswordBufferSize = 1024;

void RecordMemoryFull(kelerr::Status& status) {
    status.SetCodeWithLocation(kelapalerr_memoryFull, KELERR_VORN_LOCATION(kelapalerr_memoryFull));
}

// The configured folder is used as written, while the default goes through Resolve. A failed read
// stays in `local` and just selects the default.
std::string SharedDir() {
    try {
        std::vector<char> content;
        kelerr::Status local;
        ReadWholeFile(kelsysroot::Resolve(kSharedDirFile).c_str(), content, local);
        if (local.IsFatal()) return kelsysroot::Resolve(kDefaultSharedDir);
        // The size includes the NUL that ReadWholeFile adds; trimming drops it, so the content
        // "/opt/share/" with a newline becomes "/opt/share".
        std::string folder(content.data(), content.size());
        TrimTrailingSeparators(folder);
        return folder;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The home folder of the real user from the password database.
void HomeFromPasswordDatabase(std::string& home, kelerr::Status& status) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    // found->pw_dir will point into this buffer, so the text must be copied into `home` before the
    // function returns.
    std::vector<char> work(kPasswordBufferSize);
    int error = 0;
    {
        // The user database is read from its files.
        const tStandardDescriptorsHeld held;
        error = getpwuid_r(getuid(), &entry, work.data(), work.size(), &found);
    }
    if (error != 0) {
        if (status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELERR_VORN_LOCATION(kelapalerr_resourceNotFound)))
            detail::AppendErrnoDetail(status, error, {{"desc", "getpwuid_r failed"}});
        return;
    }
    // A user without an entry is no error to getpwuid_r: it returns 0 with a null result. The
    // errno 0 passed on here leaves "internal_error" out of the detail.
    if (!found || !found->pw_dir) {
        if (status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELERR_VORN_LOCATION(kelapalerr_resourceNotFound)))
            detail::AppendErrnoDetail(status, 0, {{"desc", "no password entry for the user"}});
        return;
    }
    home = found->pw_dir;
}

}  // namespace

SysqWrapper::~SysqWrapper() = default;

std::string SysqWrapper::GetRunDir() { return kelsysroot::Resolve(kRunDir); }

std::string SysqWrapper::GetKelLocalStateDir() { return kelsysroot::Resolve(kKelLocalStateDir); }

std::string SysqWrapper::GetKelSharedDir() { return SharedDir(); }

std::string SysqWrapper::GetKelSharedDir2() { return SharedDir(); }

std::string SysqWrapper::GetTempDir() {
    std::string folder;
    // The qualified name is needed: an unqualified call would find this class's own GetTempDir,
    // which takes no argument.
    kelsysq::GetTempDir(folder);
    return folder;
}

std::string SysqWrapper::GetUserConfigDir(bool create) {
    kelerr::Status status;
    std::string folder;
    try {
        if (const char* configHome = std::getenv("XDG_CONFIG_HOME")) {
            folder = configHome;
            TrimTrailingSeparators(folder);
            // Several levels of XDG_CONFIG_HOME may be missing, so parents are created too. In the
            // home folder branch just ".config" is created, and a missing home folder is an error.
            if (create) MakeDirectories(folder.c_str(), status, nullptr);
        } else {
            if (const char* home = std::getenv("HOME")) folder = home;
            else HomeFromPasswordDatabase(folder, status);
            // After a failed lookup `folder` is empty, and without this test the code would go on
            // to "/.config" at the root.
            if (!status.IsFatal()) {
                TrimTrailingSeparators(folder);
                folder += "/.config";
                if (create) MakeDirectory(folder.c_str(), status, nullptr);
            }
        }
    } catch (const std::bad_alloc&) {
        RecordMemoryFull(status);
    }
    detail::ThrowIfFailed(status);
    return folder;
}

std::string SysqWrapper::GetTempFileName() {
    kelerr::Status status;
    std::string name;
    try {
        kelsysq::GetTempDir(name);
        name += kTempFilePattern;
        // mkostemp creates the file and writes the final name into the string's own buffer; the
        // descriptor is then closed and the file stays.
        int fd = KeepAboveStandardDescriptors(mkostemp(name.data(), O_CLOEXEC));
        if (fd >= 0) {
            close(fd);
        } else {
            const int error = errno;
            bool changed = error == ENOENT
                               ? status.SetCodeWithLocation(kelapalerr_resourceNotFound,
                                                            KELERR_VORN_LOCATION(kelapalerr_resourceNotFound))
                               : status.SetCodeWithLocation(kelapalerr_osFault, KELERR_VORN_LOCATION(kelapalerr_osFault));
            if (changed) detail::AppendErrnoDetail(status, error, {{"desc", "mkstemp failed"}, {"path", name.c_str()}});
            // Comes after the detail, which still needs the name that was tried.
            name.clear();
        }
    } catch (const std::bad_alloc&) {
        RecordMemoryFull(status);
    }
    detail::ThrowIfFailed(status);
    return name;
}

void GetKelLocalStateDir(std::string& out) { out = kelsysroot::Resolve(kKelLocalStateDir); }

void GetTempDir(std::string& out) {
    // TMPDIR is taken as it stands, without trimming or Resolve.
    const char* value = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    out = value && *value ? std::string(value) : kelsysroot::Resolve(kDefaultTempDir);
}

}  // namespace kelsysq
