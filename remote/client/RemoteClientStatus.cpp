/*
 * Rethrows the exception in flight so that its type picks the handler; with none in flight, the
 * bare throw would end the program.
 */
#include "remote/client/RemoteClientStatus.h"

#include "foundation/status/kelerrStatus.h"

namespace nVORNRAPIC100 {

int32_t StatusFromCurrentException() noexcept {
    try {
        throw;
    } catch (const cExceptionBase& exception) {
        return exception.GetStatus().GetCode();
    } catch (const kelerr::Exception& exception) {
        return exception.GetStatus().GetCode();
    } catch (...) {
        return kelvornErrRemoteCall;
    }
}

}  // namespace nVORNRAPIC100
