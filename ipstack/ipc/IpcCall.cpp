#include "ipstack/ipc/IpcCall.h"

#include <thrift/Thrift.h>

namespace nKELVRNIPSTACK_LIB_23_8 {

void CloseAfterFailure(apache::thrift::transport::TTransport& transport) noexcept {
    try {
        transport.close();
    } catch (...) {
        // Closing a broken connection may fail again; it is closed either way.
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
