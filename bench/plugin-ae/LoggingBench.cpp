// The program runs itself again under a temporary simulated root (and, as
// root, in a network namespace of its own, entered before any thread
// starts), lays out an installation with one two-port Ethernet board, and
// removes the root afterwards.
#include "bench/plugin-ae/LoggingBench.h"

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "bench/SimulatedRoot.h"
#include "examples/SimulatedInstallation.h"
#include "kelvornProperties.h"
#include "kelvrnaeDriver.h"
#include "support/NetNamespace.h"

namespace aebench {
namespace {

constexpr const char kChildMarker[] = "KEL_AE_LOGGING_BENCH_CHILD";
constexpr const char kBus[] = "bench-ae-bus";
constexpr const char kMagic[4] = {'K', 'E', 'L', 'B'};
// The marker follows the 14-byte Ethernet header: 4 bytes of magic at 14, the run at 18, the
// sequence number at 22, ending at 26. SequencedFrame and SetSequence write this layout and
// CountFrames reads it back, so the offsets must change together. Run and sequence are copied in
// host byte order on both sides.
constexpr size_t kMagicAt = 14, kRunAt = 18, kSequenceAt = 22, kMarkedLength = 26;

tEnvironment& MutableEnvironment() {
    static tEnvironment environment;
    return environment;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads only the first field, the time spent on the CPU in nanoseconds. A file that cannot be
// read, such as that of a thread that has ended, counts as 0.
uint64_t ReadSchedstat(const std::string& path) {
    std::ifstream in(path);
    unsigned long long runtime = 0;
    return (in >> runtime) ? runtime : 0;
}

}  // namespace

const tEnvironment& Environment() { return MutableEnvironment(); }

// Gives -1 for a CPU outside the program's mask, which Pin takes as "leave the thread where it
// is".
int AllowedCpu(int wanted) {
    // The program's own mask, read once (threads pinned later narrow theirs).
    static const cpu_set_t s_allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        // Pid 0 means the calling thread, and the result is kept for the whole run. A first call
        // from a pinned thread would leave that one CPU as the only allowed one.
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    return CPU_ISSET(wanted, &s_allowed) ? wanted : -1;
}

// The logging thread, the sender and the relay get separate CPUs so that they do not compete for
// one. With CPUs 0 to 3 only, all three calls give -1 and nothing is pinned.
int MeasuredCpu() { return AllowedCpu(7); }
int SenderCpu() { return AllowedCpu(6); }
int RelayCpu() { return AllowedCpu(5); }

// A tid of 0 pins the calling thread, as the senders do.
void Pin(pid_t tid, int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(tid, sizeof set, &set);
}

// Affinity belongs to a thread, not to a process, so each existing thread is pinned; threads
// created later inherit the mask of their creator.
void PinProcess(pid_t pid, int cpu) {
    for (pid_t tid : Threads(pid)) Pin(tid, cpu);
}

std::vector<pid_t> Threads(pid_t pid) {
    std::vector<pid_t> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        threads.push_back(pid_t(std::atoi(entry.path().filename().c_str())));
    // cLoggingSession::Start runs a binary search on this list, so it has to be sorted.
    std::sort(threads.begin(), threads.end());
    return threads;
}

uint64_t ThreadCpuNs(pid_t pid, pid_t tid) {
    return ReadSchedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
}

// Adds up the threads alive now; the time of threads that have already ended is not in the sum.
uint64_t ProcessCpuNs(pid_t pid) {
    uint64_t sum = 0;
    for (pid_t tid : Threads(pid)) sum += ThreadCpuNs(pid, tid);
    return sum;
}

uint64_t ThreadSwitches(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
    std::string line;
    uint64_t switches = 0;
    // The text matches both the voluntary and the nonvoluntary line, so the result is the sum of
    // the two.
    while (std::getline(in, line))
        if (line.find("ctxt_switches:") != std::string::npos) switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    return switches;
}

// Covers the caller alone, so both readings of a difference must be taken on the thread being
// measured.
uint64_t CallingThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// The length excludes the FCS: a 64-byte frame is asked for as 60. Anything below 26 is raised to
// 26 so that the marker fits. The sequence number stays 0 until SetSequence writes it.
std::vector<uint8_t> SequencedFrame(uint32_t length, uint32_t run) {
    std::vector<uint8_t> frame(std::max<size_t>(length, kMarkedLength), 0);
    std::fill_n(frame.begin(), 6, 0xFF);
    const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::copy(std::begin(source), std::end(source), frame.begin() + 6);
    frame[12] = uint8_t(kEtherType >> 8);
    frame[13] = uint8_t(kEtherType);
    std::memcpy(frame.data() + kMagicAt, kMagic, sizeof kMagic);
    std::memcpy(frame.data() + kRunAt, &run, sizeof run);
    for (size_t i = kMarkedLength; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
    return frame;
}

void SetSequence(std::vector<uint8_t>& frame, uint32_t sequence) {
    std::memcpy(frame.data() + kSequenceAt, &sequence, sizeof sequence);
}

tFileCount CountFrames(const std::string& path, uint32_t run, uint64_t sent) {
    tFileCount count;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* file = pcap_open_offline(path.c_str(), error);
    if (file == nullptr) {
        count.error = error;
        return count;
    }
    // One flag per sequence number. With sent = 3 and frames 0, 2, 2 in the file, distinct becomes
    // 2 and duplicates 1.
    std::vector<bool> seen(sent, false);
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    int rc;
    while ((rc = pcap_next_ex(file, &header, &bytes)) == 1) {
        // The length test comes first because the later reads reach up to byte 25. Foreign traffic
        // in the capture is passed over here.
        if (header->caplen < kMarkedLength || bytes[12] != uint8_t(kEtherType >> 8) ||
            bytes[13] != uint8_t(kEtherType) || std::memcmp(bytes + kMagicAt, kMagic, sizeof kMagic) != 0)
            continue;
        uint32_t frameRun = 0, sequence = 0;
        std::memcpy(&frameRun, bytes + kRunAt, sizeof frameRun);
        std::memcpy(&sequence, bytes + kSequenceAt, sizeof sequence);
        // Frames of another run do not count, and the bound on the sequence number keeps the index
        // inside seen.
        if (frameRun != run || sequence >= sent) continue;
        if (seen[sequence]) {
            ++count.duplicates;
        } else {
            seen[sequence] = true;
            ++count.distinct;
        }
    }
    // The end of the file gives -2 and only a read error gives -1. The text is fetched before
    // pcap_close frees the handle that holds it.
    if (rc == -1) count.error = pcap_geterr(file);
    pcap_close(file);
    return count;
}

// Covers callers that return early. After an explicit Stop there is nothing left to stop or clear.
cLoggingSession::~cLoggingSession() {
    uint64_t ignored = 0;
    Stop(ignored);
}

std::string cLoggingSession::Start(const std::string& path, uint32_t queueBytes) {
    const uint32_t logToFile = 1;
    tApiStatus status = qvCreateSession("", "", "", "ENET1", qvMode_FrameInStream, &m_session);
    // Each step runs only while the status is 0, so the first failure is the one reported. A
    // queueBytes of 0 leaves the queue size unset.
    if (status == 0 && queueBytes != 0)
        status = qvSetProperty(m_session, qvPropSession_QueueSize, sizeof queueBytes, &queueBytes);
    if (status == 0) status = qvSetProperty(m_session, qvPropSession_EnetLogMode, sizeof logToFile, &logToFile);
    if (status == 0)
        status = qvSetProperty(m_session, qvPropSession_EnetLogFile, uint32_t(path.size() + 1), path.c_str());
    if (status != 0) return "the logging session cannot be set up: " + std::to_string(status);
    // The logging thread is found by comparing thread lists: 100, 101 before and 100, 101, 105
    // after gives 105. No other thread may start in between, so callers create their sending
    // thread after Start.
    const std::vector<pid_t> before = Threads(getpid());
    status = qvStart(m_session, 0);
    if (status != 0) return "qvStart of the logging session failed: " + std::to_string(status);
    // Set before the thread check, so that Stop still calls qvStop when that check fails.
    m_running = true;
    std::vector<pid_t> started;
    for (pid_t tid : Threads(getpid()))
        if (!std::binary_search(before.begin(), before.end(), tid)) started.push_back(tid);
    if (started.size() != 1) return std::to_string(started.size()) + " threads started with the logging session";
    m_thread = started.front();
    Pin(m_thread, MeasuredCpu());
    return {};
}

bool cLoggingSession::QueueCounters(uint64_t counters[4]) const {
    return qvGetProperty(m_session, kelvrnaeProp_QueueCounters, 4 * sizeof(uint64_t), counters) == 0;
}

bool cLoggingSession::WaitUntilLogged(uint64_t expected, int ms) const {
    const uint64_t deadline = MonotonicNs() + uint64_t(ms) * 1000000u;
    while (MonotonicNs() < deadline) {
        uint64_t c[4] = {};
        if (!QueueCounters(c)) return false;
        // All expected frames must be accounted for, queued (c[0]) or dropped (c[1]), and c[3]
        // must have caught up with c[0]. For 1000 expected with 990 queued and 10 dropped, c[3]
        // has to reach 990.
        if (c[0] + c[1] >= expected && c[3] == c[0]) return true;
        SleepMs(2);
    }
    return false;
}

// The CPU time of qvStop is taken on the calling thread, and the benchmarks add it to that of the
// logging thread. Read the logging thread's own figures before this call, since it resets
// m_thread.
std::string cLoggingSession::Stop(uint64_t& stopCpuNs) {
    stopCpuNs = 0;
    std::string error;
    if (m_running) {
        const uint64_t before = CallingThreadCpuNs();
        const tApiStatus status = qvStop(m_session, 0);
        stopCpuNs = CallingThreadCpuNs() - before;
        if (status != 0) error = "qvStop of the logging session failed: " + std::to_string(status);
        m_running = false;
    }
    if (m_session != 0) qvClear(m_session);
    m_session = 0;
    m_thread = 0;
    return error;
}

bool WaitForText(const std::string& path, const std::string& text, int ms) {
    const uint64_t deadline = MonotonicNs() + uint64_t(ms) * 1000000u;
    while (MonotonicNs() < deadline) {
        std::ifstream in(path);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos) return true;
        SleepMs(5);
    }
    return false;
}

// Returns the child's user plus system time, or -1 if it was ended by a signal, could not be
// waited for or ran past the deadline. Any exit code counts as a normal end.
int64_t InterruptAndReap(pid_t pid, int ms) {
    kill(pid, SIGINT);
    const uint64_t deadline = MonotonicNs() + uint64_t(ms) * 1000000u;
    for (;;) {
        int status = 0;
        rusage usage{};
        // Reaping and usage come in one call, so the total includes what the child did after
        // SIGINT, when /proc can no longer be read.
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            if (!WIFEXITED(status)) return -1;
            auto ns = [](const timeval& t) { return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_usec) * 1000; };
            return ns(usage.ru_utime) + ns(usage.ru_stime);
        }
        if (done < 0) return -1;
        if (MonotonicNs() >= deadline) {
            kill(pid, SIGKILL);
            // Waits without a limit after SIGKILL so that no zombie stays behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        SleepMs(2);
    }
}

// Quiet means less than cpuNs of CPU time within one window of quietMs; the benchmarks' 2000000 ns
// in 200 ms is 1% of a CPU. The deadline is tested between windows, so the wait can exceed ms by
// about one window.
bool WaitUntilQuiet(pid_t pid, uint64_t cpuNs, int quietMs, int ms) {
    const uint64_t deadline = MonotonicNs() + uint64_t(ms) * 1000000u;
    while (MonotonicNs() < deadline) {
        const uint64_t before = ProcessCpuNs(pid);
        SleepMs(quietMs);
        if (ProcessCpuNs(pid) - before < cpuNs) return true;
    }
    return false;
}

}  // namespace aebench

int main(int argc, char** argv) {
    using namespace aebench;
    // Without the marker in the environment this is the outer process, which only starts the
    // program again; everything below runs in the child.
    if (!std::getenv(kChildMarker)) return kelbench::RunInSimulatedRoot(argv, kChildMarker, "kelvorn-ae-logging-bench");
    tEnvironment& environment = MutableEnvironment();
    environment.root = std::getenv("KELVORN_SYSROOT");
    // Before any thread: unshare moves only the calling thread.
    const keltest::NetNamespace& netns = keltest::EnterNetworkNamespace();
    environment.netns = netns.entered;
    environment.netnsReason = netns.reason;
    AllowedCpu(0);  // reads the program's core mask before any thread is pinned
    std::string error;
    // The board has to exist before the benchmarks run, as they open its ENET1 and ENET2 channels.
    if (!kelexample::LayOutInstallation(error) || !kelexample::AddTwoPortEthernetBoard(kBoard, kBus, error)) {
        std::fprintf(stderr, "simulated system: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
