/*
 * Creates a named shared-memory object, sizes and maps it, and copies data in and out through
 * system calls rather than through plain memory access. The constructor runs its steps as one
 * chain that stops at the first failure, and a single exit then closes the descriptor, removes the
 * name and throws. CopyIn and CopyOut check the size against the mapping and share one copy loop.
 */
#include "ipstack/ipc/tSharedMemoryBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// Copies between this process's own memory with the kernel's checks: a
// page that the block's object lost gives EFAULT, not SIGBUS.
bool CopyWithinProcess(void* destination, const void* source, size_t size, bool toBlock) {
    size_t done = 0;
    // A call may move fewer bytes than asked: if 8192 of 10000 arrive, the next round asks for
    // 1808 at offset 8192. A size of 0 succeeds without a system call.
    while (done < size) {
        iovec local{nullptr, size - done};
        iovec remote{nullptr, size - done};
        // The block is the remote side in both directions; only the choice between write and read
        // changes.
        if (toBlock) {
            local.iov_base = const_cast<char*>(static_cast<const char*>(source) + done);
            remote.iov_base = static_cast<char*>(destination) + done;
        } else {
            local.iov_base = static_cast<char*>(destination) + done;
            remote.iov_base = const_cast<char*>(static_cast<const char*>(source) + done);
        }
        const ssize_t copied = toBlock ? ::process_vm_writev(::getpid(), &local, 1, &remote, 1, 0)
                                       : ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (copied < 0 && errno == EINTR) continue;
        // Zero bytes copied also counts as failure, or the loop would never end. Earlier rounds
        // may already have changed the destination by then.
        if (copied <= 0) return false;
        done += static_cast<size_t>(copied);
    }
    return true;
}

}  // namespace

bool tSharedMemoryBlock::CopyOut(void* destination, size_t size) const {
    return size <= m_size && CopyWithinProcess(destination, m_address, size, false);
}

bool tSharedMemoryBlock::CopyIn(const void* source, size_t size) const {
    return size <= m_size && CopyWithinProcess(m_address, source, size, true);
}

tSharedMemoryBlock::tSharedMemoryBlock(std::string name, size_t size, const tPeerCredentials& peer)
    : m_name(std::move(name)), m_size(size) {
    // Built from m_name because the name parameter has been moved from.
    const std::string objectName = "/" + m_name;
    const int descriptor = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) ThrowPlatformError(errno, "shm_open", KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    const char* failedCall = nullptr;
    // The mode given to shm_open is reduced by the umask, so it is set again exactly.
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) {
        failedCall = "fchmod";
    } else if (::geteuid() == 0 && peer.known && peer.uid != 0 && ::fchown(descriptor, peer.uid, peer.gid) != 0) {
        failedCall = "fchown";
    } else if (::ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
        failedCall = "ftruncate";
    } else {
        // A new object has size zero, so it is mapped only after ftruncate has given it its pages.
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        if (address == MAP_FAILED) {
            failedCall = "mmap";
        } else {
            m_address = address;
        }
    }
    // Saved first because close and shm_unlink may overwrite errno. The mapping does not need the
    // descriptor and outlives it.
    const int error = errno;
    ::close(descriptor);
    // The destructor does not run after a throw, so the name is removed here. There is no mapping
    // to undo, as mmap is the last step that can fail.
    if (failedCall != nullptr) {
        ::shm_unlink(objectName.c_str());
        ThrowPlatformError(error, failedCall, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    }
}

// A client that mapped the block may have unlinked the name already, so the result of shm_unlink
// is ignored.
tSharedMemoryBlock::~tSharedMemoryBlock() {
    ::munmap(m_address, m_size);
    ::shm_unlink(("/" + m_name).c_str());
}

}  // namespace nKELVRNIPSTACK_23_8
