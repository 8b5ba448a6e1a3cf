/*
 * Rethrows the exception being handled to sort it by type, so that one function serves many catch
 * (...) blocks.
 */
#include "drivermanager/DmStatus.h"

#include <exception>
#include <new>

#include "kelvornStatus.h"

namespace nVORNDM120 {

void StoreCurrentException(cEnsStatus* status, uint32_t fileId, uint32_t line) {
    if (status == nullptr) return;
    try {
        // Outside a handler this bare throw would end in std::terminate.
        throw;
    } catch (const nZOVURA000::cExceptionBase& e) {
        status->Merge(e.GetStatus());
    } catch (const std::bad_alloc&) {
        DmError(status, fileId, line, kelvornErrOutOfMemory);
    } catch (...) {
        DmInternalError(status, fileId, line);
    }
}

}  // namespace nVORNDM120
