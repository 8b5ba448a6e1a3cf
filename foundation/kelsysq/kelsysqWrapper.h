#pragma once
// The standard folders as virtual getters: the maker's run-time folders
// (SysqWrapper) and the nineteen installation folders of the standard-path
// table (SysqWrapper_Linux). Neither holds data; a failed getter throws
// kelerr::Exception unless another exception is already in flight.
#include <string>

namespace kelsysq {

class SysqWrapper {
public:
    SysqWrapper() = default;
    virtual ~SysqWrapper();

    // "/var/run"
    virtual std::string GetRunDir();
    // "/var/local/kelware"
    virtual std::string GetKelLocalStateDir();
    // The maker's shared folder: the trimmed content of
    // "/etc/kelware/share/share.dir", else "/usr/local/kelware/share".
    // Never throws.
    virtual std::string GetKelSharedDir();
    virtual std::string GetKelSharedDir2();
    // TMPDIR when set and not empty, else "/tmp".
    virtual std::string GetTempDir();
    // XDG_CONFIG_HOME (trimmed) when set, else $HOME/.config, else the
    // password database's home folder + "/.config"; created when `create`.
    virtual std::string GetUserConfigDir(bool create);
    // The name of a newly created, empty, private (0600) file in the
    // temporary folder; the caller owns and removes it.
    virtual std::string GetTempFileName();
};

class SysqWrapper_Linux {
public:
    SysqWrapper_Linux() = default;
    virtual ~SysqWrapper_Linux();

    virtual std::string GetPrefixDir();
    virtual std::string GetExecPrefixDir();
    virtual std::string GetBinDir();
    virtual std::string GetSbinDir();
    virtual std::string GetLibDir();
    virtual std::string GetLib32Dir();
    virtual std::string GetLib64Dir();
    virtual std::string GetNativeLibDir();
    virtual std::string GetMultiarchLibDir();
    virtual std::string GetLibexecDir();
    virtual std::string GetSharedStateDir();
    virtual std::string GetDataRootDir();
    virtual std::string GetDataDir();
    virtual std::string GetSysconfDir();
    virtual std::string GetLocalStateDir();
    virtual std::string GetRunStateDir();
    virtual std::string GetIncludeDir();
    virtual std::string GetDocDir();
    virtual std::string GetInitdDir();
};

// The value of one key of the standard-path table; throws as the
// SysqWrapper_Linux getters do.
std::string GetStandardPath(const char* key);

// Free forms of three folders, written into `out`.
// "sysconfdir" of the standard-path table; throws as the getters do.
void GetSysconfDir(std::string& out);
// "/var/local/kelware"
void GetKelLocalStateDir(std::string& out);
// TMPDIR when set and not empty, else "/tmp".
void GetTempDir(std::string& out);

}  // namespace kelsysq
