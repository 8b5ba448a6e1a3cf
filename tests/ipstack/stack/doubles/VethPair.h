#pragma once
// A veth pair in the test's network namespace, removed again at the end of
// the scope; its peer end may move into another process's namespace. Needs
// the namespace of support/NetNamespace.h.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/NetNamespace.h"

namespace keltest {

inline bool RunIp(std::vector<std::string> arguments, std::string* output = nullptr) {
    arguments.insert(arguments.begin(), "/usr/sbin/ip");
    return RunProgram(arguments, output) == 0;
}

class VethPair {
public:
    // Creates `name` and its peer `peer`, both up; `address` ("a.b.c.d/n") on `name` when not empty.
    VethPair(std::string name, std::string peer, const std::string& address)
        : m_name(std::move(name)), m_peer(std::move(peer)) {
        m_ok = RunIp({"link", "add", m_name, "type", "veth", "peer", "name", m_peer});
        if (m_ok && !address.empty()) m_ok = RunIp({"addr", "add", address, "dev", m_name});
        m_ok = m_ok && RunIp({"link", "set", m_name, "up"}) && RunIp({"link", "set", m_peer, "up"});
    }
    ~VethPair() { RunIp({"link", "del", m_name}); }
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    bool ok() const { return m_ok; }

    // Moves the peer end into the network namespace of `pid` (it comes down
    // there; that process configures it).
    bool MovePeerTo(pid_t pid) { return RunIp({"link", "set", m_peer, "netns", std::to_string(pid)}); }

private:
    std::string m_name;
    std::string m_peer;
    bool m_ok = false;
};

}  // namespace keltest
