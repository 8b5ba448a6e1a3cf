/*
 * Decides which status survives when several meet, maps a status to its public code, and turns
 * exceptions into statuses. The first error is kept: later statuses do not replace it.
 */
#include "api/core/ApiStatus.h"

#include <new>

#include "foundation/status/kelerrStatus.h"
#include "kelvornStatus.h"

namespace nVORNAPI120 {

void cEnsStatus::SetRaw(int32_t code, uint32_t info) {
    const uint32_t kind = (info >> kKindShift) & kKindMask;
    if (kind == kKindNone || IsFatal()) return;
    const bool newIsError = (info & kErrorFlag) != 0;
    if (newIsError || IsEmpty()) static_cast<::cEnsStatus&>(*this) = ::cEnsStatus(code, info);
}

// A product code inside the family keeps its low ten bits, so 0xBFF63010 contributes 0x010. Any
// other status that is not empty gets 1 there. The error flag is copied from the status in both
// cases.
int32_t cEnsStatus::ToPublicCode(::cEnsStatus& status, int32_t base, int32_t mask) {
    if (status.IsEmpty()) return 0;
    const uint32_t info = status.GetInfo();
    const uint32_t resultBase = (uint32_t(base) & uint32_t(mask)) | (info & kErrorFlag);
    const uint32_t code = uint32_t(status.GetCode());
    if (status.GetKind() == kKindUser && (code & uint32_t(mask)) == (uint32_t(base) & uint32_t(mask)))
        return int32_t(resultBase | (code & 0x3FFu));
    if (status.GetKind() == kKindUser) {
        const uint32_t internalInfo = (info & ~(kKindMask << kKindShift)) | (kKindInternal << kKindShift);
        status = ::cEnsStatus(status.GetCode(), internalInfo);
    }
    return int32_t(resultBase | 1u);
}

void StoreCurrentException(::cEnsStatus& status, uint32_t fileId, uint32_t line) noexcept {
    try {
        // Rethrows the exception in flight so the handlers below can sort it by type; with none in
        // flight this would end the process.
        throw;
    } catch (const nZOVURA000::cExceptionBase& e) {
        status.Merge(e.GetStatus());
        // A status exception may carry no error; the internal error makes sure the failure still
        // shows.
        if (!e.GetStatus().IsFatal()) status.SetInternalError(kApiComponent, fileId, line);
    } catch (const kelerr::ExceptionBase& e) {
        status.SetSystemError(kApiComponent, fileId, line, e.GetCode());
    } catch (const std::bad_alloc&) {
        status.SetError(kApiComponent, fileId, line, kelvornErrOutOfMemory);
    } catch (...) {
        status.SetInternalError(kApiComponent, fileId, line);
    }
}

}  // namespace nVORNAPI120
