// Logging at 1000BASE-T1 line rate: ENET2 sends to ENET1 (wired port to
// port, the board paces frames at the port's link speed) while ENET1 logs
// to a pcapng file. Frames of 64, 512 and 1518 bytes (with FCS), two
// seconds of line rate each.
//
// The logging session asks for a 16 MiB queue. Goal: the file holds every frame sent (distinct sequence numbers of this
// run) and the board's queue drops none. Counters: the rate the sender
// reached, frames logged, board drops, and CPU per frame of the logging
// thread and of the sending thread (which runs the simulated wire).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/plugin-ae/LoggingBench.h"
#include "hwmanager/ae/formats/EnetFormats.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeSystem.h"

namespace aebench {
namespace {

constexpr uint32_t kLineMbps = 1000;
constexpr uint32_t kBatch = 256;
// The queue a line-rate capture asks for: about 0.1 s of 64-byte frames, so
// that a stall of the disk or of the logging thread loses nothing.
constexpr uint32_t kQueueBytes = 16u << 20;

double LineRateFps(uint32_t withFcs) { return kLineMbps * 1e6 / (double(withFcs + 20) * 8); }

// Sends `count` frames on ENET2 in batches; the board paces them.
struct tSender {
    tSessionRef session = 0;
    uint64_t sent = 0, cpuNs = 0;
    double seconds = 0;
    tApiStatus status = 0;

    void Send(uint32_t length, uint32_t run, uint64_t count) {
        Pin(0, SenderCpu());
        std::vector<std::vector<uint8_t>> frames(kBatch, SequencedFrame(length, run));
        // The packet descriptors of qvhdnWriteFrameEthernet2.
        std::vector<kelvrnhm_ae_1_0::tEnetTxDescriptor> packets(kBatch);
        for (uint32_t i = 0; i < kBatch; ++i) {
            packets[i].payloadAddress = reinterpret_cast<uintptr_t>(frames[i].data());
            packets[i].payloadLength = uint32_t(frames[i].size());
        }
        const uint64_t cpu0 = CallingThreadCpuNs(), start = MonotonicNs();
        while (sent < count && status == 0) {
            const auto n = uint32_t(std::min<uint64_t>(kBatch, count - sent));
            for (uint32_t i = 0; i < n; ++i) SetSequence(frames[i], uint32_t(sent + i));
            status = qvhdnWriteFrameEthernet2(session, packets.data(), n, 10.0);
            if (status == 0) sent += n;
        }
        seconds = double(MonotonicNs() - start) * 1e-9;
        cpuNs = CallingThreadCpuNs() - cpu0;
    }
};

void BM_LineRate(benchmark::State& state) {
    const auto withFcs = uint32_t(state.range(0));
    const auto count = uint64_t(LineRateFps(withFcs) * 2);
    static uint32_t s_run = 1000;
    {
        kelsim::cSimSystem system(Environment().root);
        std::string error;
        if (!kelsim::ae::SetAeSpeed(system, kBoard, -1, kLineMbps, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    for (auto _ : state) {
        const uint32_t run = ++s_run;
        const std::string path = Environment().root + "/line-rate-" + std::to_string(run) + ".pcapng";
        cLoggingSession session;
        tSender sender;
        std::string error = session.Start(path, kQueueBytes);
        if (error.empty() && qvCreateSession("", "", "", "ENET2", qvMode_FrameOutStream, &sender.session) != 0)
            error = "the ENET2 output session cannot be created";
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            if (sender.session != 0) qvClear(sender.session);
            return;
        }
        const uint64_t oursCpu0 = ThreadCpuNs(getpid(), session.LoggingThread());
        std::thread sending([&] { sender.Send(withFcs - 4, run, count); });
        sending.join();
        const bool caughtUp = session.WaitUntilLogged(sender.sent, 20000);
        const uint64_t oursCpu = ThreadCpuNs(getpid(), session.LoggingThread()) - oursCpu0;
        uint64_t queue[4] = {};
        session.QueueCounters(queue);
        uint64_t stopCpu = 0;
        error = session.Stop(stopCpu);
        qvClear(sender.session);
        const tFileCount logged = CountFrames(path, run, sender.sent);
        std::filesystem::remove(path);
        if (sender.status != 0) error = "qvhdnWriteFrameEthernet2 failed: " + std::to_string(sender.status);
        if (error.empty()) error = logged.error;
        if (!error.empty()) state.SkipWithError(error.c_str());

        const double rate = sender.seconds > 0 ? double(sender.sent) / sender.seconds : 0;
        const double loggerNs = logged.distinct ? double(oursCpu + stopCpu) / double(logged.distinct) : 0;
        const double senderNs = sender.sent ? double(sender.cpuNs) / double(sender.sent) : 0;
        state.counters["line_fps"] = LineRateFps(withFcs);
        state.counters["reached_fps"] = rate;
        state.counters["sent"] = double(sender.sent);
        state.counters["logged"] = double(logged.distinct);
        state.counters["board_dropped"] = double(queue[1]);
        state.counters["logger_ns/frame"] = loggerNs;
        state.counters["sender_ns/frame"] = senderNs;
        std::printf("\n%u-byte frames, line rate %.0f frames/s: %.0f frames/s reached (%.1f%%), %llu sent, "
                    "%llu logged, board queue dropped %llu%s\n  logging thread %.0f ns per frame, sender (the wire) "
                    "%.0f ns per frame\n",
                    withFcs, LineRateFps(withFcs), rate, 100 * rate / LineRateFps(withFcs),
                    (unsigned long long)sender.sent, (unsigned long long)logged.distinct,
                    (unsigned long long)queue[1], caughtUp ? "" : " (the logger did not catch up)", loggerNs,
                    senderNs);
    }
}

BENCHMARK(BM_LineRate)
    ->Arg(64)
    ->Arg(512)
    ->Arg(1518)
    ->ArgName("frame")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace aebench
