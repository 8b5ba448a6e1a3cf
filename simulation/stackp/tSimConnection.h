#pragma once
// One accepted connection of the simulated stack process: its 5 MiB
// shared-memory block and its attachment. Ending the connection detaches
// it; the block of a data attachment stays until the client removes it or
// the process ends, any other goes with the connection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "simulation/stackp/tSimState.h"

namespace kelsim::stackp {

inline constexpr size_t kBlockSize = 5242880;

class tSimConnection {
public:
    // Creates the block: a new name (a random UUID), mode 0600.
    explicit tSimConnection(tSimState& state);
    ~tSimConnection();
    tSimConnection(const tSimConnection&) = delete;
    tSimConnection& operator=(const tSimConnection&) = delete;

    tSimState& State() { return m_state; }
    const std::string& BlockName() const { return m_blockName; }
    char* Block() const { return m_block; }

    void Attach(int64_t pid, bool root);
    void Detach();
    // The attached client process, or -1.
    int64_t ClientPid() const { return m_attached ? m_pid : -1; }

private:
    tSimState& m_state;
    std::string m_blockName;
    int m_descriptor = -1;
    char* m_block = nullptr;
    bool m_attached = false;
    int64_t m_pid = 0;
    bool m_root = false;
    bool m_handedOut = false;  // given to a data attachment
};

}  // namespace kelsim::stackp
