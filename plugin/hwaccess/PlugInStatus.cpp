/*
 * Adjusts recorded statuses and folds exceptions into them, so that methods reporting through a
 * status can end in one catch-all handler.
 */
#include "plugin/hwaccess/PlugInStatus.h"

#include <exception>
#include <new>

#include "foundation/status/kelerrStatus.h"
#include "kelvornStatus.h"

namespace kelvrnpi {

void ReplaceCode(cEnsStatus& status, int32_t code) {
    // Empty statuses and codes of another kind stay untouched.
    if (status.IsEmpty() || !IsPublicCode(status)) return;
    status = cEnsStatus(code, status.GetInfo());
}

void MakeFatal(cEnsStatus& status) {
    if (status.IsWarning()) status = cEnsStatus(status.GetCode(), status.GetInfo() | cEnsStatus::kErrorFlag);
}

void CatchIntoStatus(cEnsStatus* status, uint32_t component, uint32_t fileId, uint32_t line) {
    cEnsStatus scratch;
    cEnsStatus& target = status ? *status : scratch;
    try {
        // Rethrows the exception being handled so that its type can be matched; with none in
        // flight this terminates the program.
        throw;
    } catch (const nZOVURA000::cExceptionBase& e) {
        target.Merge(e.GetStatus());
    } catch (const kelerr::ExceptionBase& e) {
        target.SetSystemError(component, fileId, line, e.GetCode());
    } catch (const std::bad_alloc&) {
        // This handler must precede the std::exception one, which would match bad_alloc too.
        target.SetError(component, fileId, line, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        target.SetInternalError(component, fileId, line);
    }
}

}  // namespace kelvrnpi
