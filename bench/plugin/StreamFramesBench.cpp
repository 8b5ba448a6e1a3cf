// Frames per second and CPU per frame of qvWriteFrame on CAN1 to qvReadFrame
// on CAN2 (stream sessions on one simulated bus), for 8- and 64-byte frames
// in batches of 1 and 100, against the simulator's raw frame queue (push a
// batch of records, pop them back) in the same run.
//
// The program runs itself again under a temporary simulated root, which it
// removes afterwards.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/SimulatedRoot.h"
#include "examples/SimulatedInstallation.h"
#include "kelvorn.h"
#include "simulation/kerneldriver/SimFrames.h"

namespace {

// Measures a round trip of frame batches through two stream sessions and compares it with a bare
// push and pop on a queue object. The process without the marker in its environment only starts
// the child. The child lays out the system, creates both sessions in globals, runs the benchmarks
// and clears the sessions. Both benchmarks build their input with the same record builder and
// report through the same function, so their counters can be compared directly.
constexpr const char kChildMarker[] = "KEL_STREAM_BENCH_CHILD";
constexpr uint8_t kTypeCan = 0x00;
constexpr uint8_t kTypeCanFdBrs = 0x18;

tSessionRef g_output = 0;
tSessionRef g_input = 0;

// Covers all threads of the process, so work done on library threads counts too. Only the
// difference of two calls is meaningful.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A 16-byte header plus the payload rounded up to a multiple of 8: 8 bytes give 24, 9 give 32, 64
// give 80. An empty payload still takes 24.
uint32_t RecordSize(uint32_t payload) { return payload == 0 ? 24 : 16 + ((payload + 7) & ~7u); }

// `count` records of `payload` bytes back to back.
std::vector<uint8_t> Records(uint32_t payload, uint32_t count) {
    const uint32_t size = RecordSize(payload);
    // Zero filling leaves the unset header bytes and the padding at 0.
    std::vector<uint8_t> bytes(size_t{size} * count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = bytes.data() + size_t{size} * i;
        // Identifiers repeat after 256 records: record 255 has 0x1FF, record 256 has 0x100 again.
        const uint32_t identifier = 0x100 + (i & 0xFF);
        std::memcpy(record + 8, &identifier, 4);
        record[12] = payload > 8 ? kTypeCanFdBrs : kTypeCan;
        record[15] = static_cast<uint8_t>(payload);
        // Payloads of neighbouring records differ: record 3 holds 3, 4, 5 and so on, modulo 256.
        for (uint32_t b = 0; b < payload; ++b) record[16 + b] = static_cast<uint8_t>(i + b);
    }
    return bytes;
}

void ReportPerFrame(benchmark::State& state, uint64_t frames, double cpuSeconds) {
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // kIsRate divides the total by the elapsed time, which is wall time here because of
    // UseRealTime.
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // For example, 0.5 s of CPU time over 100,000 frames gives 5 us; no frames give 0 instead of a
    // division by zero.
    state.counters["cpu_us_per_frame"] = frames ? cpuSeconds * 1e6 / double(frames) : 0.0;
}

// Write a batch on CAN1, read it back on CAN2.
void BM_ApiStream(benchmark::State& state) {
    const auto payload = static_cast<uint32_t>(state.range(0));
    const auto batch = static_cast<uint32_t>(state.range(1));
    const std::vector<uint8_t> frames = Records(payload, batch);
    std::vector<uint8_t> received(frames.size());
    uint64_t moved = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        if (qvWriteFrame(g_output, frames.data(), static_cast<uint32_t>(frames.size()), 1.0) != 0) {
            state.SkipWithError("qvWriteFrame failed");
            break;
        }
        uint32_t got = 0;
        // One read may return only part of the batch, so reading goes on behind the bytes already
        // received until the batch is complete. The next write thus starts with nothing of this
        // batch outstanding.
        while (got < frames.size()) {
            uint32_t bytes = 0;
            if (qvReadFrame(g_input, received.data() + got, static_cast<uint32_t>(frames.size() - got), 1.0,
                            &bytes) != 0) {
                state.SkipWithError("qvReadFrame failed");
                return;
            }
            got += bytes;
        }
        // A frame counts once, after its whole batch was written and read back.
        moved += batch;
    }
    ReportPerFrame(state, moved, ProcessCpuSeconds() - cpuBefore);
    // Compares the first record of the last batch from byte 16 on, outside the measurement; header
    // bytes may differ.
    if (std::memcmp(received.data() + 16, frames.data() + 16, RecordSize(payload) - 16) != 0)
        state.SkipWithError("the payload read differs from the one written");
}
BENCHMARK(BM_ApiStream)->Args({8, 1})->Args({8, 100})->Args({64, 1})->Args({64, 100})->UseRealTime();

// The simulator's raw frame queue: push the batch, pop it back.
void BM_RawQueue(benchmark::State& state) {
    const auto payload = static_cast<uint32_t>(state.range(0));
    const auto batch = static_cast<uint32_t>(state.range(1));
    const std::vector<uint8_t> frames = Records(payload, batch);
    std::vector<uint8_t> arena(96000);
    kelsim::tSimObject object{};
    // The capacity must match the arena. The largest batch, 100 records of 80 bytes, needs 8000 of
    // the 96000 bytes.
    object.queueCapacity = static_cast<uint32_t>(arena.size());
    kelsim::cObjectQueue queue(object, arena.data());
    std::vector<uint8_t> received(frames.size());
    uint64_t moved = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        if (!queue.Push(frames.data(), static_cast<uint32_t>(frames.size()))) {
            state.SkipWithError("push failed");
            break;
        }
        uint32_t bytes = 0;
        uint32_t count = 0;
        queue.PopFrames(received.data(), static_cast<uint32_t>(received.size()), batch, bytes, count);
        benchmark::DoNotOptimize(received.data());
        // Counts the frames really popped, not the number asked for.
        moved += count;
    }
    ReportPerFrame(state, moved, ProcessCpuSeconds() - cpuBefore);
}
BENCHMARK(BM_RawQueue)->Args({8, 1})->Args({8, 100})->Args({64, 1})->Args({64, 100})->UseRealTime();

// ---- simulated system

bool LayOutSystem() {
    std::string error;
    if (!kelexample::LayOutInstallation(error) || !kelexample::AddTwoPortBoard("can", "bench-can", "bench-bus", error)) {
        std::fprintf(stderr, "simulated system: %s\n", error.c_str());
        return false;
    }
    // CAN FD with bit-rate switch, so 8- and 64-byte frames share the sessions.
    tApiStatus status = qvCreateSession(":can_fd_brs:", "", "", "CAN2", qvMode_FrameInStream, &g_input);
    // Each step runs only while the status is 0, so the message below shows the first failure. The
    // input is started before any benchmark writes.
    if (status == 0) status = qvCreateSession(":can_fd_brs:", "", "", "CAN1", qvMode_FrameOutStream, &g_output);
    if (status == 0) status = qvStart(g_input, 0);
    if (status != 0) {
        std::fprintf(stderr, "the stream sessions cannot be created: 0x%08X\n", static_cast<unsigned>(status));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kChildMarker)) return kelbench::RunInSimulatedRoot(argv, kChildMarker, "kelvorn-stream-bench");
    if (!LayOutSystem()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qvClear(g_output);
    qvClear(g_input);
    return 0;
}
