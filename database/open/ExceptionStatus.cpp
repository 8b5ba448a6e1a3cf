/*
 * Rethrows the exception being handled and catches it again by type to fill a cEnsStatus.
 * statusFromCurrentException does the same with a status of its own and returns just the code.
 */
#include "database/open/ExceptionStatus.h"

#include <exception>
#include <new>

#include "database/core/DbStatus.h"
#include "foundation/status/kelerrStatus.h"
#include "kelvornStatus.h"

namespace kelvorndb {

void translateCurrentException(cEnsStatus& status, uint32_t fileId, uint32_t line) {
    try {
        // With no exception in flight a bare throw ends the process through std::terminate.
        throw;
    } catch (const nZOVURA000::cExceptionBase& e) {
        status.Merge(e.GetStatus());
    } catch (const kelerr::ExceptionBase& e) {
        int32_t code = e.GetCode();
        if ((static_cast<uint32_t>(code) & static_cast<uint32_t>(kelvornStatusFamilyMask)) ==
            static_cast<uint32_t>(kelvornStatusFamily))
            status.SetError(kDbComponent, fileId, line, code);
        else
            status.SetSystemError(kDbComponent, fileId, line, code);
    } catch (const std::bad_alloc&) {
        // This handler has to stay above std::exception, the base of bad_alloc, or running out of
        // memory would be reported as an internal error.
        status.SetError(kDbComponent, fileId, line, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        status.SetInternalError(kDbComponent, fileId, line);
    }
}

int32_t statusFromCurrentException() {
    cEnsStatus status;
    translateCurrentException(status, 0, __LINE__);
    return status.GetCode();
}

}  // namespace kelvorndb
