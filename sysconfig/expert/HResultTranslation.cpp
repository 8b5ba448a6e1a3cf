/*
 * Exceptions raised inside the expert are turned here into the HRESULT that the framework
 * receives. RunSlot calls HResultOfCurrentException from its catch-all handler; that function
 * rethrows the exception in flight to find its type, and passes status codes on to HResultOfCode,
 * which maps a few bus API codes to framework results. ExpertResultText serves readers instead,
 * giving a sentence for the results listed in its table.
 */
#include "sysconfig/expert/HResultTranslation.h"

#include <new>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/vbx/core/vbxException.h"
#include "kelvornStatus.h"

namespace kelvornsae {

const char* ExpertResultText(HRESULT result) {
    static constexpr struct {
        HRESULT result;
        const char* text;
    } kTexts[] = {
        {E_NOTIMPL, "Not implemented: the operation does not apply to this item (a port item, or options other than 0)."},
        {E_POINTER, "A required pointer argument is null."},
        {E_FAIL, "Unspecified failure."},
        {E_OUTOFMEMORY, "Out of memory."},
        {E_INVALIDARG, "Invalid argument."},
        {WZSYS_E_PROPERTY_KIND, "The property exists with another value type."},
        {WZSYS_E_PROPERTY_ABSENT, "The property is not in the bag."},
        {WZSYS_E_NO_SUCH_ITEM, "No item or device of that name or serial number."},
        {WZSYS_E_NAME_REFUSED, "The new alias or port name is refused."},
        {WZSYS_E_NAME_IN_USE, "The new name is already used by another item."},
        {WZSYS_E_FIRMWARE_STATE, "The firmware operation is not allowed in the current firmware state."},
    };
    for (const auto& entry : kTexts)
        if (entry.result == result) return entry.text;
    // S_OK and bus API codes that were passed through unchanged end here, so a caller must test
    // for null before printing.
    return nullptr;
}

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
        // Codes that already are HRESULTs pass through: the E_POINTER raised by RequirePointer
        // matches no case and leaves as 0x80004003.
        return code;
    }
}

HRESULT HResultOfCurrentException() noexcept {
    try {
        // The bare rethrow needs an exception in flight. Without one the program terminates, and
        // the surrounding try block cannot prevent that.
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
