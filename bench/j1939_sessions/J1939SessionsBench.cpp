// J1939 sessions on the simulated bus, each figure against a baseline
// measured in the same run:
// - idle CPU of the stacks' reader and writer threads with 1 and 4 J1939
//   ports open, against two bare threads per port that sleep 1 ms per turn
//   (the polling the stack's threads do); reported as the share of one core;
// - a 1785-byte transfer by request to send from CAN1 to CAN2, against a
//   loop of 255 sleeps of 1 ms (the writer's 1 ms turn paces the 255 data
//   packets); the bus time of its 259 frames at 250 and 500 kbit/s is
//   reported beside it.
//
// The program runs itself again under a temporary simulated root, which it
// removes afterwards.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/SimulatedRoot.h"
#include "examples/SimulatedInstallation.h"
#include "kelvorn.h"
#include "kelvornProperties.h"

namespace {

constexpr const char kChildMarker[] = "KEL_J1939_BENCH_CHILD";
constexpr const char kStackThreadName[] = "kelvrnpi";
constexpr const char kBaselineThreadName[] = "kelbase";
constexpr const char* kPorts[] = {"CAN1", "CAN2", "CAN3", "CAN4"};
constexpr uint32_t kMessageBytes = 1785;
constexpr uint32_t kPackets = 255;
constexpr uint32_t kFramesOfTransfer = kPackets + 4;  // RTS, CTS, EOMA and the data packets
// A 29-bit data frame of 8 bytes without stuff bits: SOF, identifier, SRR,
// IDE, RTR, reserved bits and DLC (39), data (64), CRC and delimiter (16),
// ACK (2), end of frame (7) and interframe space (3).
constexpr uint32_t kBitsPerFrame = 131;

void SleepMs(long milliseconds) {
    timespec rest{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0) {
    }
}

// CPU seconds of this process's threads named `name` (scheduler statistics).
double ThreadCpuSeconds(const char* name) {
    double total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::ifstream(base + "/comm") >> comm;
        if (comm != name) continue;
        uint64_t runNs = 0;
        std::ifstream(base + "/schedstat") >> runNs;
        total += double(runNs) * 1e-9;
    }
    closedir(tasks);
    return total;
}

// Measures the share of one core the named threads use while the caller sleeps.
void MeasureIdle(benchmark::State& state, const char* name) {
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double before = ThreadCpuSeconds(name);
        SleepMs(200);
        cpu += ThreadCpuSeconds(name) - before;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["core_share_percent"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
}

// ---- idle stacks

std::vector<tSessionRef> OpenPorts(int ports) {
    std::vector<tSessionRef> sessions;
    for (int i = 0; i < ports; ++i) {
        tSessionRef session = 0;
        if (qvCreateSession(":can_j1939:", "", "", kPorts[i], qvMode_FrameInStream, &session) != 0 ||
            qvStart(session, 0) != 0) {
            for (tSessionRef open : sessions) qvClear(open);
            if (session) qvClear(session);
            return {};
        }
        sessions.push_back(session);
    }
    return sessions;
}

void BM_IdleStacks(benchmark::State& state) {
    const auto sessions = OpenPorts(static_cast<int>(state.range(0)));
    if (sessions.empty()) {
        state.SkipWithError("the J1939 sessions cannot be opened");
        return;
    }
    MeasureIdle(state, kStackThreadName);
    for (tSessionRef session : sessions) qvClear(session);
}
BENCHMARK(BM_IdleStacks)->Arg(1)->Arg(4)->Iterations(10)->UseRealTime();

void BM_IdleBaselineThreads(benchmark::State& state) {
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    for (int64_t i = 0; i < 2 * state.range(0); ++i)
        threads.emplace_back([&running] {
            pthread_setname_np(pthread_self(), kBaselineThreadName);
            while (running.load()) SleepMs(1);
        });
    MeasureIdle(state, kBaselineThreadName);
    running = false;
    for (auto& thread : threads) thread.join();
}
BENCHMARK(BM_IdleBaselineThreads)->Arg(1)->Arg(4)->Iterations(10)->UseRealTime();

// ---- one transfer

tSessionRef g_output = 0;
tSessionRef g_input = 0;

bool SetProperty(tSessionRef session, uint32_t id, const void* value, uint32_t size) {
    return qvSetProperty(session, id, size, value) == 0;
}

bool Claim(tSessionRef session, uint64_t name, uint32_t address) {
    if (!SetProperty(session, qvPropSession_J1939Name, &name, 8) ||
        !SetProperty(session, qvPropSession_J1939Address, &address, 4))
        return false;
    for (int turn = 0; turn < 5000; ++turn) {
        uint32_t now = 0;
        if (qvGetProperty(session, qvPropSession_J1939Address, 4, &now) != 0) return false;
        if (now == address) return true;
        SleepMs(1);
    }
    return false;
}

std::vector<uint8_t> MessageRecord() {
    std::vector<uint8_t> record(16 + ((kMessageBytes + 7) & ~7u), 0);
    const uint32_t identifier = 0x20000000u | 0x18EF3021u;
    std::memcpy(record.data() + 8, &identifier, 4);
    record[12] = 0xC0;
    record[14] = static_cast<uint8_t>(kMessageBytes >> 8);
    record[15] = static_cast<uint8_t>(kMessageBytes & 0xFF);
    for (uint32_t i = 0; i < kMessageBytes; ++i) record[16 + i] = static_cast<uint8_t>(i * 7);
    return record;
}

bool OpenTransferSessions() {
    tApiStatus status = qvCreateSession(":can_j1939:", "", "", "CAN2", qvMode_FrameInStream, &g_input);
    if (status == 0) status = qvCreateSession(":can_j1939:", "", "", "CAN1", qvMode_FrameOutStream, &g_output);
    if (status == 0) status = qvStart(g_input, 0);
    if (status == 0) status = qvStart(g_output, 0);
    if (status != 0 || !Claim(g_input, 0x30, 0x30) || !Claim(g_output, 0x21, 0x21)) {
        std::fprintf(stderr, "the J1939 stream sessions cannot be set up: 0x%08X\n", static_cast<unsigned>(status));
        return false;
    }
    return true;
}

void BM_Transfer1785(benchmark::State& state) {
    if (!g_output && !OpenTransferSessions()) {
        state.SkipWithError("the J1939 stream sessions cannot be set up");
        return;
    }
    const std::vector<uint8_t> record = MessageRecord();
    std::vector<uint8_t> received(record.size());
    for (auto _ : state) {
        if (qvWriteFrame(g_output, record.data(), static_cast<uint32_t>(record.size()), 1.0) != 0) {
            state.SkipWithError("qvWriteFrame failed");
            return;
        }
        uint32_t bytes = 0;
        if (qvReadFrame(g_input, received.data(), static_cast<uint32_t>(received.size()), 10.0, &bytes) != 0 ||
            bytes != record.size()) {
            state.SkipWithError("the message did not arrive whole");
            return;
        }
    }
    if (std::memcmp(received.data() + 16, record.data() + 16, kMessageBytes) != 0)
        state.SkipWithError("the message read differs from the one written");
    for (const double bitRate : {250000.0, 500000.0}) {
        const std::string key = "bus_ms_at_" + std::to_string(static_cast<int>(bitRate / 1000)) + "k";
        state.counters[key] = 1000.0 * kFramesOfTransfer * kBitsPerFrame / bitRate;
    }
}
BENCHMARK(BM_Transfer1785)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_TransferBaselineSleeps(benchmark::State& state) {
    for (auto _ : state)
        for (uint32_t packet = 0; packet < kPackets; ++packet) SleepMs(1);
}
BENCHMARK(BM_TransferBaselineSleeps)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// ---- simulated system

bool LayOutSystem() {
    std::string error;
    if (!kelexample::LayOutInstallation(error) ||
        !kelexample::AddTwoPortBoard("can", "bench-can-a", "bench-bus-a", error) ||
        !kelexample::AddTwoPortBoard("can", "bench-can-b", "bench-bus-b", error)) {
        std::fprintf(stderr, "simulated system: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kChildMarker)) return kelbench::RunInSimulatedRoot(argv, kChildMarker, "kelvorn-j1939-bench");
    if (!LayOutSystem()) return 1;
    benchmark::Initialize(&argc, argv);
    // Registered in file order: the idle figures run before the transfer
    // sessions are opened.
    benchmark::RunSpecifiedBenchmarks();
    if (g_output) qvClear(g_output);
    if (g_input) qvClear(g_input);
    benchmark::Shutdown();
    return 0;
}
