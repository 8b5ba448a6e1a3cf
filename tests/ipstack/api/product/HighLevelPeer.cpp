/*
 * Drives a Python peer through a dialogue of JSON lines and records the link with dumpcap, so that
 * a test can hold what the helpers report against what was really sent. Commands and answers
 * alternate strictly: the script works on one command at a time, and payloads travel as hex
 * because JSON text cannot carry arbitrary bytes. A capture is used in the order constructor,
 * Stop, Read. The constructor notes the interface's packet counter once dumpcap is running, Stop
 * uses it to tell when the file is complete, and Read runs tshark over the result.
 */
#include "HighLevelPeer.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace producttest {

namespace {

// WAIT, the peer's time-out for what must happen, comes first.
constexpr char kPeerScript[] = R"(
import binascii, json, socket, sys, time
def link_local_ready(name):
    # A link-local address of the interface past duplicate detection.
    with open("/proc/net/if_inet6") as table:
        for row in table:
            fields = row.split()
            if fields[5] == name and fields[0].startswith("fe80") and not int(fields[4], 16) & 0x40:
                return True
    return False
address = sys.argv[1]
sys.stdout.write("r")
sys.stdout.flush()
listener = connection = udp = None
def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()
for line in sys.stdin:
    c = json.loads(line)
    op = c["op"]
    try:
        if op == "listen":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((address, c["port"]))
            listener.listen(4)
            answer({})
        elif op == "accept":
            listener.settimeout(WAIT)
            connection, sender = listener.accept()
            answer({"host": sender[0], "port": sender[1]})
        elif op == "connect":
            connection = socket.create_connection((c["host"], c["port"]), timeout=WAIT)
            answer({"port": connection.getsockname()[1]})
        elif op == "send":
            connection.sendall(binascii.unhexlify(c["hex"]))
            answer({})
        elif op == "recv":
            connection.settimeout(WAIT)
            data = b""
            while len(data) < c["n"]:
                more = connection.recv(c["n"] - len(data))
                if not more:
                    break
                data += more
            answer({"hex": data.hex()})
        elif op == "end":
            connection.settimeout(WAIT)
            try:
                while connection.recv(4096):
                    pass
                answer({"end": "fin"})
            except ConnectionResetError:
                answer({"end": "rst"})
            connection.close()
            connection = None
        elif op == "close":
            connection.close()
            connection = None
            answer({})
        elif op == "udp":
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            udp.bind((address, c["port"]))
            answer({})
        elif op == "udprecv":
            udp.settimeout(WAIT)
            data, sender = udp.recvfrom(65536)
            answer({"hex": data.hex(), "host": sender[0], "port": sender[1]})
        elif op == "udpsend":
            udp.sendto(binascii.unhexlify(c["hex"]), (c["host"], c["port"]))
            answer({})
        elif op == "udp6send":
            deadline = time.monotonic() + WAIT
            while not link_local_ready(c["interface"]) and time.monotonic() < deadline:
                time.sleep(0.05)
            index = socket.if_nametoindex(c["interface"])
            with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as sender:
                if "sport" in c:
                    sender.bind(("::", c["sport"]))
                sender.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
                sender.sendto(binascii.unhexlify(c["hex"]), (c["host"], c["port"], 0, index))
            answer({})
        elif op == "sleep":
            time.sleep(c["ms"] / 1000.0)
            answer({})
    except Exception as e:
        answer({"error": repr(e)})
)";

// Puts the WAIT assignment in front of the script, which uses the name without defining it. Python
// takes the number as seconds, in settimeout as in the monotonic deadline.
std::string PeerScript() {
    return "WAIT = " + std::to_string(keltest::kWaitTimeout.count()) + "\n" + kPeerScript;
}

}  // namespace

tHighLevelPeer::tHighLevelPeer(const std::string& name, const std::string& peerName, const std::string& ownAddress,
                               const std::string& peerAddress)
    : m_peer(name, peerName, ownAddress, peerAddress, PeerScript()) {}

tHighLevelPeer::tHighLevelPeer(const std::vector<std::string>& launcher, const std::string& peerAddress)
    : m_peer(launcher, peerAddress, PeerScript()) {}

// An empty answer is turned into the same "error" object the script sends for an exception, so
// callers test for one shape only. Parsing runs with exceptions off: a malformed answer becomes a
// discarded value instead of a throw.
nlohmann::json tHighLevelPeer::Do(const nlohmann::json& command) {
    const std::string answer = m_peer.Command(command.dump());
    if (answer.empty()) return {{"error", "the peer has ended"}};
    return nlohmann::json::parse(answer, nullptr, false);
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The byte is unsigned so that values from 0x80 up do not shift to a negative index. 0xe9
    // gives digits[14] and digits[9], "e9".
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

// Inverse of Hex. An odd last digit is dropped and "" gives "", so an answer without "hex"
// compares unequal to the expected text; characters that are not hex digits make std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

namespace {

// Packets `interfaceName` carried both ways (its counters in the namespace
// the launcher runs in); -1 when they cannot be read.
long long CarriedPackets(const std::vector<std::string>& launcher, const std::string& interfaceName) {
    // /proc/net/dev shows the namespace of the process that reads it, hence cat behind the
    // launcher rather than a read from here.
    std::vector<std::string> argv = launcher;
    argv.insert(argv.end(), {"/bin/cat", "/proc/net/dev"});
    std::string output;
    if (keltest::RunProgram(argv, &output) != 0) return -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        // The two heading lines have no colon and drop out here.
        if (colon == std::string::npos) continue;
        const size_t name = line.find_first_not_of(' ');
        // The whole name has to match: "hlh0" must not pick up the counters of an interface
        // "hlh01".
        if (line.compare(name, colon - name, interfaceName) != 0 || colon - name != interfaceName.size()) continue;
        std::istringstream fields(line.substr(colon + 1));
        // After the colon come eight receive columns, then the transmit ones, bytes before packets
        // in both. Index 1 is thus packets received, 8 bytes sent and 9 packets sent, so ten
        // columns are enough.
        long long counters[10] = {};
        for (long long& counter : counters) fields >> counter;
        return fields ? counters[1] + counters[9] : -1;  // received and sent packets
    }
    return -1;
}

// Packets dumpcap has written to `file` so far; -1 when it cannot be read.
long long CapturedPackets(const std::string& file) {
    std::string output;
    // The exit status is left aside, since the label in the output decides: while dumpcap is still
    // writing, a missing label just means another round of polling in Stop.
    keltest::RunProgram({"/usr/bin/capinfos", "-c", "-M", file}, &output);
    const std::string label = "Number of packets:";
    const size_t at = output.find(label);
    return at == std::string::npos ? -1 : std::atoll(output.c_str() + at + label.size());
}

}  // namespace

tCapture::tCapture(const std::string& interfaceName, const std::string& file,
                   const std::vector<std::string>& launcher)
    : m_interface(interfaceName), m_file(file), m_launcher(launcher) {
    const std::string log = file + ".log";
    std::vector<std::string> argv = launcher;
    // dumpcap, not tshark: tshark loads every dissector first, seconds of
    // processor time that a loaded machine stretches past any bound.
    for (const char* word : {"/usr/bin/dumpcap", "-q", "-i", interfaceName.c_str(), "-w", file.c_str()})
        argv.push_back(word);
    m_pid = keltest::StartProgram(argv, log);
    // "Capturing on" comes before the capture is open; "File:" once it is
    // and the file is made.
    m_started = m_pid > 0 && keltest::waitFor([&] { return keltest::readFile(log).find("File: ") != std::string::npos; });
    // Read after the capture is open. A packet that slips in between is in the file but not in the
    // difference, which Stop's >= tolerates; read earlier, the counter would make Stop wait for
    // packets dumpcap never saw.
    m_carriedAtStart = CarriedPackets(m_launcher, m_interface);
}

// Ends dumpcap also when a failed ASSERT leaves the test early; after an explicit Stop this does
// nothing.
tCapture::~tCapture() { Stop(); }

void tCapture::Stop() {
    // Covers a failed start and a second call. The guard matters beyond tidiness, as kill with pid
    // -1 would signal every process the caller may signal.
    if (m_pid <= 0) return;
    // The packets the interface carried since the start reach the file
    // (dumpcap holds them a while before it writes them).
    const long long carried = CarriedPackets(m_launcher, m_interface) - m_carriedAtStart;
    // With 40 packets at the start and 52 now, the file has to hold at least 12. The wait's result
    // is not used: after its time-out the capture is ended all the same.
    keltest::waitFor([&] { return CapturedPackets(m_file) >= carried; });
    ::kill(m_pid, SIGINT);
    keltest::WaitProgram(m_pid, 10000);
    // Marks the capture as ended for the guard above.
    m_pid = -1;
}

std::string tCapture::Read(const std::string& filter, const std::vector<std::string>& fields) const {
    std::vector<std::string> argv{"/usr/bin/tshark", "-r", m_file, "-Y", filter, "-T", "fields"};
    for (const std::string& field : fields) {
        argv.push_back("-e");
        argv.push_back(field);
    }
    std::string output;
    // The failure text takes the place of the packet lines, so a test that expects no packets
    // fails with the reason instead of passing on an empty string.
    if (keltest::RunProgram(argv, &output) != 0) return "tshark failed: " + output;
    // Standard error comes along: keep the packet lines only.
    std::string lines;
    std::istringstream all(output);
    // tshark's notice about running as root would otherwise count as a packet line; with it gone,
    // "" means that no packet matched.
    for (std::string line; std::getline(all, line);)
        if (line.find("Running as user") == std::string::npos) lines += line + "\n";
    return lines;
}

}  // namespace producttest
