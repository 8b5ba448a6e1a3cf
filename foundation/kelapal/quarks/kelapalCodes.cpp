/*
 * Maps errno values to platform codes through a table built at compile time. BuildErrnoTable fills
 * all 131 slots with the general fault and then overwrites those of the listed errnos;
 * MapErrnoToKelapalCode checks the range and reads one slot.
 */
#include "foundation/kelapal/quarks/kelapalCodes.h"

#include <cerrno>
#include <cstddef>

namespace nKELAPAL000 {

namespace {

constexpr std::array<int32_t, kErrnoTableSize> BuildErrnoTable() {
    std::array<int32_t, kErrnoTableSize> table{};
    // A slot left at its initial 0 would report an unlisted errno as success.
    for (auto& entry : table) entry = kelapalerr_osFault;
    struct Entry {
        int errnum;
        int32_t code;
    };
    constexpr Entry entries[] = {
        {0, 0},
        {EPERM, kelapalerr_accessDenied},
        {EACCES, kelapalerr_accessDenied},
        {EROFS, kelapalerr_accessDenied},
        {ENOENT, kelapalerr_resourceNotFound},
        {ESRCH, kelapalerr_resourceNotFound},
        {ENXIO, kelapalerr_resourceNotFound},
        {EBADF, kelapalerr_resourceNotFound},
        {ENODEV, kelapalerr_resourceNotFound},
        {EINTR, kelapalerr_interrupted},
        {ECONNRESET, kelapalerr_interrupted},
        {EIO, kelapalerr_ioFault},
        {EPIPE, kelapalerr_ioFault},
        {EBADMSG, kelapalerr_ioFault},
        {ENOMEM, kelapalerr_memoryFull},
        {ENFILE, kelapalerr_memoryFull},
        {EMFILE, kelapalerr_memoryFull},
        {EBUSY, kelapalerr_busy},
        {EEXIST, kelapalerr_objectNameCollision},
        {EADDRINUSE, kelapalerr_objectNameCollision},
        {EINVAL, kelapalerr_invalidParameter},
        {ENOTTY, kelapalerr_notSupported},
        {ENOTSUP, kelapalerr_notSupported},
        {ENOSPC, kelapalerr_noSpace},
        {EOVERFLOW, kelapalerr_noSpace},
        {EDEADLK, kelapalerr_deadlock},
        {ENOLCK, kelapalerr_deadlock},
        {EIDRM, kelapalerr_objectRemoved},
        {ECONNABORTED, kelapalerr_connectionAborted},
        {ENOBUFS, kelapalerr_bufferTooSmall},
        {ETIMEDOUT, kelapalerr_timedOut},
        {EALREADY, kelapalerr_inProgress},
        {EINPROGRESS, kelapalerr_inProgress},
        {EOWNERDEAD, kelapalerr_ownerDead},
    };
    // The errno is the index, so each listed value must stay below kErrnoTableSize; in this
    // compile-time evaluation an index past the end does not compile.
    for (const Entry& e : entries) table[static_cast<std::size_t>(e.errnum)] = e.code;
    return table;
}

}  // namespace

// constinit guarantees that the table is filled before any run-time initialisation, so static
// constructors in other files may already use it.
constinit const std::array<int32_t, kErrnoTableSize> ErrnoToKelapalCode = BuildErrnoTable();

int32_t MapErrnoToKelapalCode(int errnum) {
    // 130 is the last valid index; -1 and 131 both give kelapalerr_osFault.
    if (errnum < 0 || errnum >= kErrnoTableSize) return kelapalerr_osFault;
    return ErrnoToKelapalCode[static_cast<std::size_t>(errnum)];
}

}  // namespace nKELAPAL000
