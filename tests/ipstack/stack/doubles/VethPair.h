#pragma once
// A veth pair in the test's network namespace, removed again at the end of
// the scope. Needs the namespace of support/NetNamespace.h.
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
    VethPair(std::string name, std::string peer, const std::string& address) : m_name(std::move(name)) {
        m_ok = RunIp({"link", "add", m_name, "type", "veth", "peer", "name", peer});
        if (m_ok && !address.empty()) m_ok = RunIp({"addr", "add", address, "dev", m_name});
        m_ok = m_ok && RunIp({"link", "set", m_name, "up"}) && RunIp({"link", "set", peer, "up"});
    }
    ~VethPair() { RunIp({"link", "del", m_name}); }
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    bool ok() const { return m_ok; }

private:
    std::string m_name;
    bool m_ok = false;
};

}  // namespace keltest
