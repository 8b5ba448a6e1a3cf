#pragma once
// A Linux peer for the end-to-end tests: /usr/bin/python3 echoing TCP (port
// kTcpEchoPort) and UDP (port kUdpEchoPort) in a network namespace of its
// own, reached over a veth pair whose far end moves there.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipstack/stack/doubles/VethPair.h"
#include "kelvrnipstack.h"

namespace exportstest {

inline constexpr uint16_t kTcpEchoPort = 7000;
inline constexpr uint16_t kUdpEchoPort = 7001;

class EchoPeer {
public:
    // Near end `name` with `ownAddress` ("a.b.c.d/n"), far end `peerName`
    // with `peerAddress` (dotted, same prefix) in the peer's namespace.
    EchoPeer(const std::string& name, const std::string& peerName, const std::string& ownAddress,
             const std::string& peerAddress);
    // A peer running the Python `script` instead of the echo: its argv[1] is
    // the peer address; it writes "r" once ready, then answers each line of
    // its standard input with one line (see Command).
    EchoPeer(const std::string& name, const std::string& peerName, const std::string& ownAddress,
             const std::string& peerAddress, const std::string& script);
    // A scripted peer in a namespace that exists already: `launcher` (e.g.
    // nsenter into it) runs python3; no veth pair is made.
    EchoPeer(const std::vector<std::string>& launcher, const std::string& peerAddress, const std::string& script);
    // Ends the peer (its standard input closes) and removes the pair.
    ~EchoPeer();
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    // True once the peer listens.
    bool ready() const { return m_ready; }
    const std::string& why() const { return m_why; }
    // Sends one line to a scripted peer and returns its one-line answer
    // (without the newline); "" when the peer has ended.
    std::string Command(const std::string& line);

private:
    // Forks the peer; `child` runs in it with the read end of its standard
    // input pipe and the write end of its report pipe, and does not return.
    bool Fork(const std::function<void(int go, int report)>& child);

    std::unique_ptr<keltest::VethPair> m_pair;
    pid_t m_pid = -1;
    int m_go = -1;      // the peer's standard input
    int m_report = -1;  // its standard output
    bool m_ready = false;
    std::string m_why;
};

// Through the exports on `stack`: a TCP connection to the peer's echo that
// sends, selects (naming the socket twice), receives the echo whole, reads
// the peer's address into a 4-byte buffer (the full length is reported) and
// closes. Returns the socket's id, -1 after a fatal failure.
int64_t ExpectTcpEcho(qvIpStackRef_t stack, const std::string& peerAddress);
// One datagram to the peer's UDP echo and back, with the sender's address.
// Returns the socket's id, -1 after a fatal failure.
int64_t ExpectUdpEcho(qvIpStackRef_t stack, const std::string& peerAddress);

}  // namespace exportstest
