#include "ipstack/ipc/tSharedMemoryBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ipstack/shared/InternalError.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

[[noreturn]] void ThrowPlatformError(int error, const char* call, const kelerr::SourceLocation& location) {
    nKELVRNIPSTACK_LIB_23_8::ThrowWithInternalError(kelvrnipstackErrInternal, location, error,
                                                    (std::string(call) + ": " + std::strerror(error)).c_str(),
                                                    "errno");
}

}  // namespace

tSharedMemoryBlock::tSharedMemoryBlock(std::string name, size_t size, const tPeerCredentials& peer)
    : m_name(std::move(name)), m_size(size) {
    const std::string objectName = "/" + m_name;
    const int descriptor = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) ThrowPlatformError(errno, "shm_open", KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    const char* failedCall = nullptr;
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) {
        failedCall = "fchmod";
    } else if (::geteuid() == 0 && peer.known && peer.uid != 0 && ::fchown(descriptor, peer.uid, peer.gid) != 0) {
        failedCall = "fchown";
    } else if (::ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
        failedCall = "ftruncate";
    } else {
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        if (address == MAP_FAILED) {
            failedCall = "mmap";
        } else {
            m_address = address;
        }
    }
    const int error = errno;
    ::close(descriptor);
    if (failedCall != nullptr) {
        ::shm_unlink(objectName.c_str());
        ThrowPlatformError(error, failedCall, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    }
}

tSharedMemoryBlock::~tSharedMemoryBlock() {
    ::munmap(m_address, m_size);
    ::shm_unlink(("/" + m_name).c_str());
}

}  // namespace nKELVRNIPSTACK_23_8
