#pragma once
// tcpdump writing one interface's packets of a capture filter to a file,
// their headers only (a bulk transfer's capture stays small enough for
// tshark to read quickly on a busy machine); tshark lists and counts them
// afterwards. `prefix` runs tcpdump elsewhere (for example nsenter into
// another network namespace).
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/NetNamespace.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Wait.h"

namespace proxytest {

class PacketCapture {
public:
    PacketCapture(const std::string& interfaceName, const std::string& filter,
                  std::vector<std::string> prefix = {}) {
        std::vector<std::string> argv = std::move(prefix);
        argv.insert(argv.end(), {"/usr/bin/tcpdump", "-i", interfaceName, "-U", "--immediate-mode", "-n", "-s", "128",
                                 "-Z", "root", "-w", m_dir.file("capture.pcap"), filter});
        m_pid = keltest::StartProgram(argv, m_dir.file("tcpdump.log"));
        m_ready = m_pid > 0 && keltest::waitFor([this] {
            try {
                return keltest::readFile(m_dir.file("tcpdump.log")).find("listening on") != std::string::npos;
            } catch (const std::exception&) {
                return false;
            }
        });
    }
    ~PacketCapture() { Stop(); }
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    bool Ready() const { return m_ready; }
    void Stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGINT);
        keltest::WaitProgram(m_pid, 10000);
        m_pid = -1;
    }
    // The capture as tshark lists it.
    std::string Listing() {
        std::string output;
        keltest::RunProgram({"/usr/bin/tshark", "-n", "-r", m_dir.file("capture.pcap")}, &output);
        return output;
    }
    // Packets matching the display filter (their frame numbers; tshark's
    // warnings are no numbers); -1 when tshark fails.
    int Count(const std::string& displayFilter) {
        std::string output;
        if (keltest::RunProgram({"/usr/bin/tshark", "-n", "-r", m_dir.file("capture.pcap"), "-Y", displayFilter, "-T",
                                 "fields", "-e", "frame.number"},
                                &output) != 0)
            return -1;
        int frames = 0;
        size_t start = 0;
        for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = output.substr(start, end - start);
            frames += !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
        }
        return frames;
    }

private:
    keltest::TempDir m_dir;
    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace proxytest
