/*
 * Creates a folder with its missing parents; a failure throws, except while another exception is
 * in flight, when its code is returned instead.
 */
#include "foundation/paths/cSysqWrapper.h"

#include "foundation/kelsysq/kelsysqDirectories.h"
#include "foundation/kelsysq/kelsysqThrow.h"
#include "foundation/status/kelerrStatus.h"

namespace qvpath {

cSysqWrapper::~cSysqWrapper() = default;

int cSysqWrapper::CreateDirectories(const char* path, bool* existed) {
    kelerr::Status status;
    kelsysq::MakeDirectories(path, &kelsysq::MakeDirectory, status, existed);
    kelsysq::detail::ThrowIfFailed(status);
    return status.GetCode();
}

}  // namespace qvpath
