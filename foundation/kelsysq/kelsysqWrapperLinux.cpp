/*
 * Serves each installation folder by a text key from StandardPathTable. GetStandardPath does the
 * work, and the getters and GetSysconfDir just name their key. Failures gather in a local Status,
 * which becomes an exception at the end; otherwise the folder is returned.
 */
#include "foundation/kelsysq/kelsysqWrapper.h"

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/StandardPathTable.h"
#include "foundation/kelsysq/kelsysqThrow.h"

#include <new>

namespace kelsysq {

std::string GetStandardPath(const char* key) {
    kelerr::Status status;
    std::string folder;
    try {
        // Getting the table can itself fail, which shows in `status`, so the lookup runs only
        // after that test.
        StandardPathTable& table = StandardPathTable::Instance(status);
        if (!status.IsFatal()) table.Lookup(key, folder, status);
    } catch (const std::bad_alloc&) {
        status.SetCodeWithLocation(kelapalerr_memoryFull, KELERR_VORN_LOCATION(kelapalerr_memoryFull));
    }
    // Stands after the try block so that running out of memory takes the same way out as a failed
    // lookup. With another exception in flight nothing is thrown and `folder` is returned as it
    // is.
    detail::ThrowIfFailed(status);
    return folder;
}

// The assignment comes after the lookup has returned, so an exception leaves `out` unchanged.
void GetSysconfDir(std::string& out) { out = GetStandardPath("sysconfdir"); }

SysqWrapper_Linux::~SysqWrapper_Linux() = default;

// The keys are plain text that the compiler cannot check, so a misspelt one shows up only at run
// time.
std::string SysqWrapper_Linux::GetPrefixDir() { return GetStandardPath("prefixdir"); }
std::string SysqWrapper_Linux::GetExecPrefixDir() { return GetStandardPath("execprefixdir"); }
std::string SysqWrapper_Linux::GetBinDir() { return GetStandardPath("bindir"); }
std::string SysqWrapper_Linux::GetSbinDir() { return GetStandardPath("sbindir"); }
std::string SysqWrapper_Linux::GetLibDir() { return GetStandardPath("libdir"); }
std::string SysqWrapper_Linux::GetLib32Dir() { return GetStandardPath("lib32dir"); }
std::string SysqWrapper_Linux::GetLib64Dir() { return GetStandardPath("lib64dir"); }
std::string SysqWrapper_Linux::GetNativeLibDir() { return GetStandardPath("nativelibdir"); }
std::string SysqWrapper_Linux::GetMultiarchLibDir() { return GetStandardPath("multiarchlibdir"); }
std::string SysqWrapper_Linux::GetLibexecDir() { return GetStandardPath("libexecdir"); }
std::string SysqWrapper_Linux::GetSharedStateDir() { return GetStandardPath("sharedstatedir"); }
std::string SysqWrapper_Linux::GetDataRootDir() { return GetStandardPath("datarootdir"); }
std::string SysqWrapper_Linux::GetDataDir() { return GetStandardPath("datadir"); }
std::string SysqWrapper_Linux::GetSysconfDir() { return GetStandardPath("sysconfdir"); }
std::string SysqWrapper_Linux::GetLocalStateDir() { return GetStandardPath("localstatedir"); }
std::string SysqWrapper_Linux::GetRunStateDir() { return GetStandardPath("runstatedir"); }
std::string SysqWrapper_Linux::GetIncludeDir() { return GetStandardPath("includedir"); }
std::string SysqWrapper_Linux::GetDocDir() { return GetStandardPath("docdir"); }
std::string SysqWrapper_Linux::GetInitdDir() { return GetStandardPath("initddir"); }

}  // namespace kelsysq
