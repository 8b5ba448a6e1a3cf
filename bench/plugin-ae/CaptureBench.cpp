// Capture of the same frames in the same run by three loggers: our logging
// session on ENET1, dumpcap and tcpdump -w. ENET1 is wired to a TAP; a paced
// sender writes 64- and 1518-byte frames (60 and 1514 bytes without FCS)
// into a packet socket on the TAP at 100BASE-T1 line rate, so the two tools
// see them leave the host and the board's relay carries them to ENET1.
//
// Per logger: frames captured (distinct sequence numbers of this run) and
// CPU nanoseconds per captured frame. Each has a 2 MiB buffer (the tools'
// default). Ours is the logging thread (which also runs the simulated
// driver's copy into the host ring) plus the final flush in qvStop; the
// tools' is their CPU from when they said they capture until they ended
// (resource usage of the reaped child, less the start-up). The relay (the
// wire) is reported apart. Root only: skips otherwise.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/plugin-ae/LoggingBench.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeNode.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/NetNamespace.h"

namespace aebench {
namespace {

constexpr const char kTap[] = "kelcap0";
constexpr uint64_t kLineBps = 100000000;
constexpr int kDumpcapCpu = 4, kTcpdumpCpu = 3;
// Every logger gets the same buffer: our queue (and host buffer), and the
// tools' kernel capture buffer (dumpcap -B in MiB, tcpdump -B in KiB).
constexpr uint32_t kBufferMiB = 2;
constexpr int kTapQueueFrames = 10000;

// Frames per second of back-to-back frames of `withFcs` bytes (preamble
// and inter-frame gap added).
double LineRateFps(uint32_t withFcs, uint64_t bps) { return double(bps) / (double(withFcs + 20) * 8); }

// A counter of the TAP in this network namespace (/proc/net/dev).
uint64_t TapStatistic(const char* name) { return uint64_t(std::max<int64_t>(0, keltest::InterfaceCounter(kTap, name))); }

// True when a process holds a packet socket bound to the TAP (its
// capture is open), from its descriptors and /proc/net/packet.
bool HoldsPacketSocket(pid_t pid) {
    const std::string ifindex = std::to_string(if_nametoindex(kTap));
    std::vector<std::string> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::ifstream in("/proc/net/packet");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string sk, refs, type, protocol, iface, running, rmem, user, inode;
        if (!(fields >> sk >> refs >> type >> protocol >> iface >> running >> rmem >> user >> inode)) continue;
        if (iface == ifindex && std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) return true;
    }
    return false;
}

// ENET1 wired to the TAP for the rest of the program: the relay belongs to
// this process and ends with it. Empty on success, else why not.
std::string WireTap(pid_t& relay) {
    static pid_t s_relay = 0;
    static std::string s_error;
    static bool s_done = false;
    if (!s_done) {
        s_done = true;
        std::string output;
        const std::string kelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";
        if (keltest::RunProgram({kelsim, "connect", kBoard, "0", std::string("tap:") + kTap}, &output) != 0) {
            s_error = "kelsim connect: " + output;
        } else {
            kelsim::cSimSystem system(Environment().root);
            kelsim::tBoardInfo info;
            std::string error;
            auto node = system.FindBoard(kBoard, info, error) ? kelsim::ae::cAeNode::Open(info.nodePath) : nullptr;
            if (node) {
                kelsim::ae::cAeLock lock(node->State());
                s_relay = pid_t(node->State()->ports[0].relayPid);
            }
            if (s_relay == 0) s_error = "the relay of " + std::string(kTap) + " is not known";
            else PinProcess(s_relay, RelayCpu());
            // Room for the sender's bursts in front of the relay.
            ifreq request{};
            std::snprintf(request.ifr_name, IFNAMSIZ, "%s", kTap);
            request.ifr_qlen = kTapQueueFrames;
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if ((fd < 0 || ioctl(fd, SIOCSIFTXQLEN, &request) != 0) && s_error.empty())
                s_error = "cannot size the queue of " + std::string(kTap);
            if (fd >= 0) close(fd);
        }
    }
    relay = s_relay;
    return s_error;
}

// A packet socket that sends on the TAP (protocol 0: it receives nothing).
class cPacketSender {
public:
    cPacketSender() {
        m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = int(if_nametoindex(kTap));
        address.sll_protocol = htons(kEtherType);
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~cPacketSender() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }

    // Sends `count` frames like `frame` (sequence numbers 0..count-1), one
    // every `periodNs` on average: due frames go at once, the sender sleeps
    // when it is more than 50 us ahead.
    void Send(std::vector<uint8_t> frame, uint64_t count, double periodNs) {
        Pin(0, SenderCpu());
        const uint64_t start = MonotonicNs(), cpu0 = CallingThreadCpuNs();
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t due = start + uint64_t(double(i) * periodNs);
            if (due > MonotonicNs() + 50000) {
                const timespec at{time_t(due / 1000000000u), long(due % 1000000000u)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
                }
            }
            SetSequence(frame, uint32_t(i));
            if (send(m_fd, frame.data(), frame.size(), 0) == ssize_t(frame.size())) ++sent;
            else ++failed;
        }
        seconds = double(MonotonicNs() - start) * 1e-9;
        cpuNs = CallingThreadCpuNs() - cpu0;
    }

    uint64_t sent = 0, failed = 0, cpuNs = 0;
    double seconds = 0;

private:
    int m_fd = -1;
};

// A capture tool running on the TAP into `path`.
struct tTool {
    explicit tTool(const char* toolName) : name(toolName) {}
    const char* name;
    pid_t pid = -1;
    uint64_t cpuAtReady = 0;
    int64_t cpuAtEnd = -1;
    std::string path, output;

    std::string Start(const std::vector<std::string>& argv, const char* readyText, int cpu) {
        pid = keltest::StartProgram(argv, output);
        if (pid < 0) return std::string("cannot start ") + name;
        PinProcess(pid, AllowedCpu(cpu));
        if (!WaitForText(output, readyText, 10000)) return std::string(name) + " did not start capturing";
        for (int i = 0; i < 2000 && !HoldsPacketSocket(pid); ++i) usleep(5000);
        if (!HoldsPacketSocket(pid)) return std::string(name) + " opened no capture on the TAP";
        cpuAtReady = ProcessCpuNs(pid);
        return {};
    }
    void End() {
        if (pid <= 0) return;
        WaitUntilQuiet(pid, 2000000, 200, 10000);  // done with what it got
        cpuAtEnd = InterruptAndReap(pid, 10000);
        pid = -1;
    }
    ~tTool() { End(); }
};

struct tResult {
    uint64_t frames = 0;
    double nsPerFrame = 0;
};

tResult Measure(benchmark::State& state, const char* name, const std::string& path, uint32_t run, uint64_t sent,
                double cpuNs) {
    const tFileCount count = CountFrames(path, run, sent);
    if (!count.error.empty()) state.SkipWithError((std::string(name) + ": " + count.error).c_str());
    tResult result{count.distinct, count.distinct ? cpuNs / double(count.distinct) : 0};
    state.counters[std::string(name) + "_frames"] = double(count.distinct);
    state.counters[std::string(name) + "_ns/frame"] = result.nsPerFrame;
    if (count.duplicates != 0) state.counters[std::string(name) + "_duplicates"] = double(count.duplicates);
    return result;
}

void BM_CaptureSameFrames(benchmark::State& state) {
    const auto withFcs = uint32_t(state.range(0));
    const uint64_t count = uint64_t(state.range(1));
    if (!Environment().netns) {
        state.SkipWithError(("needs root and a network namespace: " + Environment().netnsReason).c_str());
        return;
    }
    pid_t relay = 0;
    std::string wiring = WireTap(relay);
    if (wiring.empty()) {
        kelsim::cSimSystem system(Environment().root);
        kelsim::ae::SetAeSpeed(system, kBoard, 0, uint32_t(kLineBps / 1000000), wiring);
    }
    if (const std::string& error = wiring; !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    static uint32_t s_run = 0;
    for (auto _ : state) {
        const uint32_t run = ++s_run;
        const std::string folder = Environment().root + "/capture-" + std::to_string(run);
        std::filesystem::create_directories(folder);
        tTool dumpcap("dumpcap"), tcpdump("tcpdump");
        dumpcap.path = folder + "/dumpcap.pcapng";
        dumpcap.output = folder + "/dumpcap.txt";
        tcpdump.path = folder + "/tcpdump.pcap";
        tcpdump.output = folder + "/tcpdump.txt";
        const std::string ours = folder + "/ours.pcapng";
        std::string error =
            dumpcap.Start({"/usr/bin/dumpcap", "-q", "-i", kTap, "-B", std::to_string(kBufferMiB), "-w", dumpcap.path},
                          "Capturing on", kDumpcapCpu);
        if (error.empty())
            error = tcpdump.Start({"/usr/bin/tcpdump", "-n", "-i", kTap, "-B", std::to_string(kBufferMiB * 1024), "-Z",
                                   "root", "-w", tcpdump.path},
                                  "listening on", kTcpdumpCpu);
        cLoggingSession session;
        if (error.empty()) error = session.Start(ours, kBufferMiB << 20);
        cPacketSender sender;
        if (error.empty() && !sender.Ok()) error = std::string("no packet socket on ") + kTap;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        const uint64_t oursCpu0 = ThreadCpuNs(getpid(), session.LoggingThread());
        const uint64_t oursSwitches0 = ThreadSwitches(getpid(), session.LoggingThread());
        const uint64_t relayCpu0 = ProcessCpuNs(relay);
        const uint64_t tapDropped0 = TapStatistic("tx_dropped"), tapSent0 = TapStatistic("tx_packets");

        std::thread sending([&] { sender.Send(SequencedFrame(withFcs - 4, run), count, 1e9 / LineRateFps(withFcs, kLineBps)); });
        sending.join();

        const uint64_t tapDropped = TapStatistic("tx_dropped") - tapDropped0;
        const uint64_t tapSent = TapStatistic("tx_packets") - tapSent0;
        const bool caughtUp = session.WaitUntilLogged(sender.sent - std::min(sender.sent, tapDropped), 10000);
        const uint64_t oursCpu = ThreadCpuNs(getpid(), session.LoggingThread()) - oursCpu0;
        const uint64_t oursSwitches = ThreadSwitches(getpid(), session.LoggingThread()) - oursSwitches0;
        WaitUntilQuiet(relay, 2000000, 200, 10000);
        const uint64_t relayCpu = ProcessCpuNs(relay) - relayCpu0;
        uint64_t queue[4] = {};
        session.QueueCounters(queue);
        uint64_t stopCpu = 0;
        error = session.Stop(stopCpu);
        dumpcap.End();
        tcpdump.End();
        if (!error.empty()) state.SkipWithError(error.c_str());
        if (dumpcap.cpuAtEnd < 0 || tcpdump.cpuAtEnd < 0) state.SkipWithError("a capture tool did not end cleanly");

        state.counters["sent"] = double(sender.sent);
        state.counters["send_failed"] = double(sender.failed);
        state.counters["sent_fps"] = sender.seconds > 0 ? double(sender.sent) / sender.seconds : 0;
        state.counters["tap_dropped"] = double(tapDropped);
        state.counters["tap_relayed"] = double(tapSent);
        state.counters["ours_switches"] = double(oursSwitches);
        state.counters["board_queued"] = double(queue[0]);
        state.counters["board_dropped"] = double(queue[1]);
        state.counters["sender_ns/frame"] = sender.sent ? double(sender.cpuNs) / double(sender.sent) : 0;
        const tResult our = Measure(state, "ours", ours, run, sender.sent, double(oursCpu + stopCpu));
        const tResult dc = Measure(state, "dumpcap", dumpcap.path, run, sender.sent,
                                   double(dumpcap.cpuAtEnd) - double(dumpcap.cpuAtReady));
        const tResult td = Measure(state, "tcpdump", tcpdump.path, run, sender.sent,
                                   double(tcpdump.cpuAtEnd) - double(tcpdump.cpuAtReady));
        const double relayPerFrame = queue[0] ? double(relayCpu) / double(queue[0]) : 0;
        state.counters["relay_ns/frame"] = relayPerFrame;
        std::printf("\n%u-byte frames at %.0f frames/s: %llu sent (%llu refused by the host), %.0f frames/s reached%s\n"
                    "  %-8s %10s %14s\n"
                    "  %-8s %10llu %14.0f\n  %-8s %10llu %14.0f\n  %-8s %10llu %14.0f\n"
                    "  relay (the wire): %.0f ns per frame; TAP dropped %llu, board queue dropped %llu\n",
                    withFcs, LineRateFps(withFcs, kLineBps), (unsigned long long)sender.sent,
                    (unsigned long long)sender.failed, sender.seconds > 0 ? double(sender.sent) / sender.seconds : 0,
                    caughtUp ? "" : " (our session did not catch up)", "logger", "frames", "CPU ns/frame", "ours",
                    (unsigned long long)our.frames, our.nsPerFrame, "dumpcap", (unsigned long long)dc.frames,
                    dc.nsPerFrame, "tcpdump", (unsigned long long)td.frames, td.nsPerFrame, relayPerFrame,
                    (unsigned long long)tapDropped, (unsigned long long)queue[1]);
        std::filesystem::remove_all(folder);
    }
}

// 64- and 1518-byte frames, five seconds at line rate each.
BENCHMARK(BM_CaptureSameFrames)
    ->Args({64, 744000})
    ->Args({1518, 40600})
    ->ArgNames({"frame", "count"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace aebench
