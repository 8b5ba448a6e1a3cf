/*
 * Opens and maps, on the client's side, a shared-memory object that the stack process has created,
 * and removes its name. The constructor checks name and size before it touches the system, and
 * closes the descriptor on each failure after the open. Failures leave as Boost.Interprocess
 * exceptions.
 */
#include "ipstack/ipc/utilities.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <boost/interprocess/exceptions.hpp>

#include "foundation/host/HostDescriptor.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The longest name shm_open takes (NAME_MAX of the shared-memory folder).
constexpr size_t kMaxSharedMemoryName = 255;

// The errno value travels as the native error, which lets tIpcStackConnection recognise ENOENT.
[[noreturn]] void Fail(int error, const std::string& what) {
    throw boost::interprocess::interprocess_exception(boost::interprocess::error_info(error), what.c_str());
}

bool IsUsableName(const std::string& name) {
    // The search starts at position 1, so a leading slash is allowed: "/blk" and "blk" pass, "a/b"
    // does not.
    return !name.empty() && name.size() <= kMaxSharedMemoryName && name.find('/', 1) == std::string::npos;
}

void CheckName(const std::string& name) {
    if (!IsUsableName(name)) Fail(EINVAL, "invalid shared-memory name '" + name + "'");
}

}  // namespace

std::string SharedMemorySystemName(const std::string& name) {
    return !name.empty() && name.front() == '/' ? name : "/" + name;
}

tIpcSharedMemory::tIpcSharedMemory(const std::string& name, int64_t size)
    : m_name(name), m_systemName(SharedMemorySystemName(name)) {
    CheckName(name);
    if (size <= 0) Fail(EINVAL, "shared-memory size " + std::to_string(size) + " of '" + name + "'");
    // Without O_CREAT a missing object fails with ENOENT instead of being created empty.
    m_descriptor = KeepAboveStandardDescriptors(shm_open(m_systemName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
    if (m_descriptor == -1) Fail(errno, "cannot open shared memory '" + name + "'");
    struct stat info {};
    if (fstat(m_descriptor, &info) != 0) {
        const int error = errno;
        ::close(m_descriptor);
        Fail(error, "cannot stat shared memory '" + name + "'");
    }
    // A larger object is accepted but a smaller one is not, since touching mapped pages past its
    // end raises SIGBUS. For a size of 8192, an object of 4096 bytes is refused, while one of
    // 12288 has its first 8192 mapped.
    if (!S_ISREG(info.st_mode) || info.st_size < size) {
        ::close(m_descriptor);
        Fail(EINVAL, "shared memory '" + name + "' holds " + std::to_string(info.st_size) + " bytes, not " +
                         std::to_string(size));
    }
    void* address = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor, 0);
    if (address == MAP_FAILED) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(m_descriptor);
        Fail(error, "cannot map shared memory '" + name + "'");
    }
    m_address = static_cast<char*>(address);
    m_size = static_cast<size_t>(size);
    // Removed only once the mapping stands; mapping and descriptor stay valid without a name.
    shm_unlink(m_systemName.c_str());
}

tIpcSharedMemory::~tIpcSharedMemory() {
    munmap(m_address, m_size);
    ::close(m_descriptor);
}

void RemoveSharedMemoryName(const std::string& name) noexcept {
    // Applies the constructor's name test but ignores an unusable name instead of throwing.
    if (IsUsableName(name)) shm_unlink(SharedMemorySystemName(name).c_str());
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
