#include "HighLevelPeer.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace producttest {

namespace {

constexpr char kPeerScript[] = R"(
import binascii, json, socket, sys, time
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
            listener.settimeout(5)
            connection, sender = listener.accept()
            answer({"host": sender[0], "port": sender[1]})
        elif op == "connect":
            connection = socket.create_connection((c["host"], c["port"]), timeout=5)
            answer({"port": connection.getsockname()[1]})
        elif op == "send":
            connection.sendall(binascii.unhexlify(c["hex"]))
            answer({})
        elif op == "recv":
            connection.settimeout(5)
            data = b""
            while len(data) < c["n"]:
                more = connection.recv(c["n"] - len(data))
                if not more:
                    break
                data += more
            answer({"hex": data.hex()})
        elif op == "end":
            connection.settimeout(5)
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
            udp.settimeout(5)
            data, sender = udp.recvfrom(65536)
            answer({"hex": data.hex(), "host": sender[0], "port": sender[1]})
        elif op == "udpsend":
            udp.sendto(binascii.unhexlify(c["hex"]), (c["host"], c["port"]))
            answer({})
        elif op == "sleep":
            time.sleep(c["ms"] / 1000.0)
            answer({})
    except Exception as e:
        answer({"error": repr(e)})
)";

}  // namespace

tHighLevelPeer::tHighLevelPeer(const std::string& name, const std::string& peerName, const std::string& ownAddress,
                               const std::string& peerAddress)
    : m_peer(name, peerName, ownAddress, peerAddress, kPeerScript) {}

tHighLevelPeer::tHighLevelPeer(const std::vector<std::string>& launcher, const std::string& peerAddress)
    : m_peer(launcher, peerAddress, kPeerScript) {}

nlohmann::json tHighLevelPeer::Do(const nlohmann::json& command) {
    const std::string answer = m_peer.Command(command.dump());
    if (answer.empty()) return {{"error", "the peer has ended"}};
    return nlohmann::json::parse(answer, nullptr, false);
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

tCapture::tCapture(const std::string& interfaceName, const std::string& file,
                   const std::vector<std::string>& launcher)
    : m_file(file) {
    const std::string log = file + ".log";
    std::vector<std::string> argv = launcher;
    for (const char* word : {"/usr/bin/tshark", "-q", "-i", interfaceName.c_str(), "-w", file.c_str()})
        argv.push_back(word);
    m_pid = keltest::StartProgram(argv, log);
    // tshark says so on standard error once it captures; its start-up is slow on a loaded machine.
    m_started = m_pid > 0 && keltest::waitFor(
                                 [&] { return keltest::readFile(log).find("Capturing on") != std::string::npos; },
                                 std::chrono::seconds(30));
    // The announcement comes just before the capture loop runs.
    if (m_started) std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

tCapture::~tCapture() { Stop(); }

void tCapture::Stop() {
    if (m_pid <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last packets reach the file
    ::kill(m_pid, SIGINT);
    keltest::WaitProgram(m_pid, 10000);
    m_pid = -1;
}

std::string tCapture::Read(const std::string& filter, const std::vector<std::string>& fields) const {
    std::vector<std::string> argv{"/usr/bin/tshark", "-r", m_file, "-Y", filter, "-T", "fields"};
    for (const std::string& field : fields) {
        argv.push_back("-e");
        argv.push_back(field);
    }
    std::string output;
    if (keltest::RunProgram(argv, &output) != 0) return "tshark failed: " + output;
    // Standard error comes along: keep the packet lines only.
    std::string lines;
    std::istringstream all(output);
    for (std::string line; std::getline(all, line);)
        if (line.find("Running as user") == std::string::npos) lines += line + "\n";
    return lines;
}

}  // namespace producttest
