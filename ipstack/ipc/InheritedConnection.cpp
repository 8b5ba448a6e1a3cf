#include "ipstack/ipc/InheritedConnection.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/host/HostDescriptor.h"
#include "ipstack/stack/ForkGeneration.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

tConnectionOwner::tConnectionOwner() : m_generation(ForkGeneration()) {}

bool tConnectionOwner::IsInherited() const { return ForkGeneration() != m_generation; }

void LetGoOfInherited(apache::thrift::transport::TSocket& socket) noexcept {
    const int descriptor = socket.getSocketFD();
    if (descriptor < 0) return;
    // The descriptor number is kept, now for /dev/null: replacing it closes
    // this process's copy of the socket, and the shutdown Thrift's close
    // makes later fails on something that is not a socket.
    const int placeholder = KeepAboveStandardDescriptors(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (placeholder < 0) return;
    ::dup3(placeholder, descriptor, O_CLOEXEC);
    ::close(placeholder);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
