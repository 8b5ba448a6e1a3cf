#pragma once
// The Linux peer of the high-level helper tests and a packet capture on the
// near end of its veth pair.
#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipstack/api/exports/EchoPeer.h"

namespace producttest {

// A peer driven by JSON commands, one a line, each answered with a JSON
// line: {"op": "listen", "port": p}, {"op": "accept"}, {"op": "connect",
// "host": h, "port": p} (answers the local port), {"op": "send", "hex": ..},
// {"op": "recv", "n": n} (exactly n bytes, "hex"), {"op": "end"} ("fin" or
// "rst" once the connection ends), {"op": "close"}, {"op": "udp", "port": p},
// {"op": "udprecv"} ("hex", "host", "port"), {"op": "udpsend", "host": h,
// "port": p, "hex": ..}, {"op": "udp6send", "host": h, "port": p, "interface":
// i, "hex": .., "sport": s} (from a fresh IPv6 socket, bound to port s when
// given, out of interface i, once its link-local address is usable),
// {"op": "sleep", "ms": n}. Failures answer "error".
class tHighLevelPeer {
public:
    tHighLevelPeer(const std::string& name, const std::string& peerName, const std::string& ownAddress,
                   const std::string& peerAddress);
    // The peer in a namespace that exists already, started by `launcher`.
    tHighLevelPeer(const std::vector<std::string>& launcher, const std::string& peerAddress);
    bool ready() const { return m_peer.ready(); }
    const std::string& why() const { return m_peer.why(); }
    nlohmann::json Do(const nlohmann::json& command);

private:
    exportstest::EchoPeer m_peer;
};

std::string Hex(const std::string& bytes);
std::string FromHex(const std::string& hex);

// dumpcap writing what `interfaceName` carries into a file until Stop;
// `launcher` runs it in another namespace.
class tCapture {
public:
    tCapture(const std::string& interfaceName, const std::string& file,
             const std::vector<std::string>& launcher = {});
    ~tCapture();
    bool started() const { return m_started; }
    // Ends the capture; then the file may be read.
    void Stop();
    // One line per packet matching the display filter: the fields, tab-separated.
    std::string Read(const std::string& filter, const std::vector<std::string>& fields) const;

private:
    std::string m_interface;
    std::string m_file;
    std::vector<std::string> m_launcher;
    long long m_carriedAtStart = 0;  // the interface's packets when the capture started
    pid_t m_pid = -1;
    bool m_started = false;
};

}  // namespace producttest
