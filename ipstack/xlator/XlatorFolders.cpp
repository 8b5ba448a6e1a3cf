/*
 * Looks up folders for the translator and reports failures through a status. Three lookups pass
 * straight to functions that take the status themselves. The others call functions without one, so
 * they check the status first and turn an allocation failure into a memory-full code.
 */
#include "ipstack/xlator/XlatorFolders.h"

#include <new>

#include "foundation/kelsysq/kelsysqWrapper.h"
#include "ipstack/api/kelsysqFolders.h"
#include "ipstack/xlator/XlatorLocation.h"

namespace kelxlator::folders {

namespace {

void SetMemoryFull(kelerr::Status& status) {
    status.SetCodeWithLocation(kelapalerr_memoryFull, KELXLATOR_LOCATION(kelapalerr_memoryFull));
}

}  // namespace

void GetSharedDir(std::string& out, kelerr::Status& status) { kelsysq::GetSharedDir(out, status); }

void GetShared32Dir(std::string& out, kelerr::Status& status) { kelsysq::GetShared32Dir(out, status); }

void GetMultiarchLibDir(std::string& out, kelerr::Status& status) { kelsysq::GetMultiarchLibDir(out, status); }

void GetKelLocalStateDir(std::string& out, kelerr::Status& status) {
    if (status.IsFatal()) return;
    try {
        // Only bad_alloc is caught; another exception would pass through to the caller.
        kelsysq::GetKelLocalStateDir(out);
    } catch (const std::bad_alloc&) {
        SetMemoryFull(status);
    }
}

void GetTempDir(std::string& out, kelerr::Status& status) {
    if (status.IsFatal()) return;
    try {
        kelsysq::GetTempDir(out);
    } catch (const std::bad_alloc&) {
        SetMemoryFull(status);
    }
}

void GetErrorsDir(std::string& out, kelerr::Status& status) {
    GetShared32Dir(out, status);
    // After a failed lookup the suffix must not be added to whatever `out` holds.
    if (status.IsFatal()) return;
    try {
        // With "/opt/shared" the result is "/opt/shared/errors". If the append throws, `out` keeps
        // the folder without the suffix.
        out += "/errors";
    } catch (const std::bad_alloc&) {
        SetMemoryFull(status);
    }
}

}  // namespace kelxlator::folders
