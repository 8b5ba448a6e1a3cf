#include "plugin/transport/FoldException.h"

#include <new>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/status/kelerrStatus.h"
#include "plugin/transport/TransportIds.h"

namespace kelvrnpi {

void FoldCurrentException(cEnsStatus& status, uint32_t fileId, uint32_t line) {
    try {
        throw;
    } catch (const nZOVURA000::cExceptionBase& e) {
        status.Merge(e.GetStatus());
    } catch (const kelerr::ExceptionBase& e) {
        status.SetSystemError(kPluginSessionComponent, fileId, line, e.GetCode());
    } catch (const std::bad_alloc&) {
        status.SetError(kPluginSessionComponent, fileId, line, kelvornErrOutOfMemory);
    } catch (...) {
        status.SetInternalError(kPluginSessionComponent, fileId, line);
    }
}

}  // namespace kelvrnpi
