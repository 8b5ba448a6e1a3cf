/*
 * Looks up standard folders for the stack and reports through the caller's status: a status that
 * is already fatal makes each lookup return at once with the text untouched, and running out of
 * memory is recorded there instead of thrown.
 */
#include "ipstack/api/kelsysqFolders.h"

#include <new>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/StandardPathTable.h"
#include "foundation/kelsysq/kelsysqWrapper.h"
#include "ipstack/shared/IpStackLocation.h"

namespace kelsysq {

namespace {

void RecordFolderMemoryFull(kelerr::Status& status) {
    status.SetCodeWithLocation(kelapalerr_memoryFull, KELVRNIPSTACK_LOCATION(kelapalerr_memoryFull));
}

}  // namespace

void GetSharedDir(std::string& out, kelerr::Status& status) {
    if (status.IsFatal()) return;
    try {
        out = SysqWrapper().GetKelSharedDir();
    } catch (const std::bad_alloc&) {
        RecordFolderMemoryFull(status);
    }
}

int32_t GetShared32Dir(std::string& out, kelerr::Status& status) {
    if (status.IsFatal()) return status.code;
    GetSharedDir(out, status);
    // Only a fatal status yields its code; anything milder counts as success and returns 0.
    return status.IsFatal() ? status.code : 0;
}

void GetMultiarchLibDir(std::string& out, kelerr::Status& status) {
    if (status.IsFatal()) return;
    try {
        StandardPathTable::Instance(status).Lookup("multiarchlibdir", out, status);
    } catch (const std::bad_alloc&) {
        RecordFolderMemoryFull(status);
    }
}

}  // namespace kelsysq
