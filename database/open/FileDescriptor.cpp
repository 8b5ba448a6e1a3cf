/*
 * Gets a stream's descriptor with fileno and treats a null stream like one that has no descriptor:
 * both throw. The output is written only on success and may be null.
 */
#include "database/open/FileDescriptor.h"

#include <cerrno>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

namespace kelvorndb {

void fileDescriptorOf(int* descriptor, std::FILE* stream) {
    int fd = stream ? ::fileno(stream) : -1;
    if (fd < 0) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelapalerr_osFault, KELERR_LOCATION("kelvornDB", kelapalerr_osFault), nullptr);
        throw kelerr::Exception(std::move(status));
    }
    if (descriptor) *descriptor = fd;
}

}  // namespace kelvorndb
