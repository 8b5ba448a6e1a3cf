#pragma once
// The Linux side of the TCP benchmarks: a listener whose connections name
// their job in their first byte: 'S' reads and drops everything to the end,
// 'R' sends zeros until the connection breaks. Each connection runs on a
// thread of its own.
#include <sys/types.h>

#include <cstdint>

#include <string>

namespace kelbench {

inline constexpr uint16_t kPeerPort = 7100;

// Serves `address`:kPeerPort on a background thread; false when the
// listener cannot be made.
bool ServeTcpPeer(const std::string& address);

// A process in a network namespace of its own that serves the peer on
// `address` of the veth end `device` once the test moved the end there.
class tNamespacePeer {
public:
    tNamespacePeer(const std::string& device, const std::string& addressWithPrefix);
    ~tNamespacePeer();
    tNamespacePeer(const tNamespacePeer&) = delete;
    tNamespacePeer& operator=(const tNamespacePeer&) = delete;

    pid_t Pid() const { return m_pid; }
    // Tells the process its end is there; true once it serves.
    bool Start();

private:
    pid_t m_pid = -1;
    int m_go = -1;
    int m_ready = -1;
};

}  // namespace kelbench
