#include "sysconfig/expert/HResultTranslation.h"

#include <new>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/vbx/core/vbxException.h"
#include "kelvornStatus.h"

namespace kelvornsae {

HRESULT HResultOfCode(int32_t code) {
    switch (code) {
    case kelvornErrInternal:
        return E_FAIL;
    case kelvornErrOutOfMemory:
        return E_OUTOFMEMORY;
    case kelvornErrDbInvalidName:
        return WZSYS_E_NAME_REFUSED;
    case kelvornErrNameInUse:
        return WZSYS_E_NAME_IN_USE;
    default:
        return code;
    }
}

HRESULT HResultOfCurrentException() noexcept {
    try {
        throw;
    } catch (const nZOVURA000::cExceptionBase& e) {
        const cEnsStatus& status = e.GetStatus();
        // An internal error carries code 1 and reaches the framework as E_FAIL.
        if (status.GetKind() == cEnsStatus::kKindInternal) return E_FAIL;
        return HResultOfCode(status.GetCode());
    } catch (const kel::vbx::exception::OutOfRange&) {
        return E_FAIL;
    } catch (const kel::vbx::osdep::OSException&) {
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (HRESULT raised) {
        return raised;
    } catch (...) {
        return E_FAIL;
    }
}

void RequirePointer(const void* pointer, uint32_t line) {
    if (!pointer) throw nZOVURA000::cExceptionBase(kComponent, kFileExpert, line, E_POINTER);
}

}  // namespace kelvornsae
