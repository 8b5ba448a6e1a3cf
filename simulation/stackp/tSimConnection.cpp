/*
 * Ties one shared-memory block and one client attachment to the lifetime of a connection. The
 * constructor creates, sizes and maps the block, Attach and Detach pass the client's pid and kind
 * on to the shared state, and the destructor undoes both. Whether the block's name outlives the
 * object depends on a non-root attach having happened.
 */
#include "simulation/stackp/tSimConnection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace kelsim::stackp {

tSimConnection::tSimConnection(tSimState& state) : m_state(state) {
    m_blockName = boost::uuids::to_string(boost::uuids::random_generator()());
    const std::string systemName = "/" + m_blockName;
    m_descriptor = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_descriptor == -1) throw std::runtime_error("cannot create block " + systemName);
    m_state.AddBlock(systemName);
    void* address = MAP_FAILED;
    if (::ftruncate(m_descriptor, static_cast<off_t>(kBlockSize)) == 0)
        address = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor, 0);
    if (address == MAP_FAILED) {
        ::close(m_descriptor);
        // The destructor does not run when a constructor throws, so the descriptor is closed by
        // hand before this.
        throw std::runtime_error("cannot map block " + systemName);
    }
    m_block = static_cast<char*>(address);
}

tSimConnection::~tSimConnection() {
    if (m_attached) {
        m_state.Log("ConnectionClosed pid=" + std::to_string(m_pid));
        Detach();
    }
    ::munmap(m_block, kBlockSize);
    ::close(m_descriptor);
    // A block no data attachment handed out has no client to remove it.
    if (!m_handedOut) ::shm_unlink(("/" + m_blockName).c_str());
}

void tSimConnection::Attach(int64_t pid, bool root) {
    m_state.Attach(pid);
    // A second attach on one connection counts twice at the process; the
    // connection remembers the last.
    m_attached = true;
    m_pid = pid;
    m_root = root;
    if (!root) m_handedOut = true;
}

void tSimConnection::Detach() {
    if (!m_attached) return;
    // Cleared first, so that a Detach followed by the destructor reports one departure, not two.
    m_attached = false;
    m_state.Detach(m_pid, m_root);
}

}  // namespace kelsim::stackp
