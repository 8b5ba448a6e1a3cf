#pragma once
// One connection's POSIX shared-memory block, mapped read-write into the
// stack process. The object is always created new (an existing name is an
// error, never opened) with mode 0600; when this process runs as root and
// the peer is another user, the object is given to the peer. Destruction
// unmaps the block and removes the name; a client keeps its own mapping.
// The peer may resize the object under the mapping: the process reads and
// writes the block only through CopyOut and CopyIn, which fail instead of
// faulting on pages the object no longer has.
#include <cstddef>
#include <string>

#include "ipstack/ipc/PeerCredentials.h"

namespace nKELVRNIPSTACK_23_8 {

class tSharedMemoryBlock {
public:
    // `name` without the leading "/". Throws kelerr::Exception -13000 with
    // the platform error as "internal_error"; nothing is left behind then.
    tSharedMemoryBlock(std::string name, size_t size, const tPeerCredentials& peer);
    ~tSharedMemoryBlock();
    tSharedMemoryBlock(const tSharedMemoryBlock&) = delete;
    tSharedMemoryBlock& operator=(const tSharedMemoryBlock&) = delete;

    const std::string& GetName() const { return m_name; }
    // The mapping, as the peer sees it; the process itself goes through
    // CopyOut and CopyIn.
    void* GetAddress() const { return m_address; }
    size_t GetSize() const { return m_size; }

    // The block's first `size` bytes into `destination`, or `size` bytes of
    // `source` to the block's start; false when `size` is beyond the block
    // or the block no longer holds those bytes.
    bool CopyOut(void* destination, size_t size) const;
    bool CopyIn(const void* source, size_t size) const;

private:
    std::string m_name;
    void* m_address = nullptr;
    size_t m_size = 0;
};

}  // namespace nKELVRNIPSTACK_23_8
