#pragma once
// Reporting helpers shared by the sources of this folder.
#include <cerrno>

#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELAPAL000::protons {

// Records `code` with the component "vorn" and the given location.
inline void ReportCode(tStatus& status, int64_t code, const char* file, int line) {
    status.SetCode(code, kelapalComponentName, file, static_cast<uint64_t>(line));
}

// Records the platform code mapped from an errno value.
inline void ReportErrnoValue(tStatus& status, int errnum, const char* file, int line) {
    ReportCode(status, MapErrnoToKelapalCode(errnum), file, line);
}

}  // namespace nKELAPAL000::protons

#define KEL_PROTONS_REPORT(status, code) \
    ::nKELAPAL000::protons::ReportCode((status), (code), __FILE__, __LINE__)
#define KEL_PROTONS_REPORT_ERRNO(status, errnum) \
    ::nKELAPAL000::protons::ReportErrnoValue((status), (errnum), __FILE__, __LINE__)
