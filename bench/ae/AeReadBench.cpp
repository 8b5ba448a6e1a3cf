// Reading frames from a simulated automotive-Ethernet port while another
// port of its bus feeds frames at line rate: ReadFrames (time-outs 0 and
// 1 s) and ReadDescriptors in batches of 100 from the committed ring,
// against a raw loop of the driver's read request in the same run.
// Counters: frames/s read, CPU ns per frame of the reading thread, and the
// share of fed frames that were lost.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/dob/cDobMaker.h"
#include "hwmanager/ae/dob/cDobUqueRead.h"
#include "hwmanager/ae/dob/cDobUqueWrite.h"
#include "hwmanager/ae/proxy/tInterfaceProxy_ae.h"
#include "hwmanager/core/dob/iDobDevice.h"
#include "kelvrnaeDriver.h"
#include "simulation/kerneldriver/ae/AeSystem.h"

namespace {

using namespace kelvrnhm_ae_1_0;
using AeDob = kelvrnhm_ae_1_0::cDobU;
using AeMaker = kelvrnhm_ae_1_0::cDobMaker;

// The least a device must offer here: it hands out the accessor, and the other calls do nothing
// and leave the status as it was. MapMemory yields no memory.
class BenchDevice : public iDobDevice {
 public:
  kelhtl::SharedPtr<iDeviceAccessor> accessor;
  kelhtl::SharedPtr<iDeviceAccessor> GetAccessorHandle(cEnsStatus&) override { return accessor; }
  void GetDeviceProperty(int32_t, uint32_t, uint32_t, void*, uint32_t*, cEnsStatus&) override {}
  void GetPortProperty(int32_t, uint32_t, uint32_t, void*, uint32_t*, cEnsStatus&) override {}
  void* MapMemory(uint16_t, uint64_t, uint32_t, nKELAPAL000::tMappingRecord&, cEnsStatus&) override {
    return nullptr;
  }
  void UnmapMemory(nKELAPAL000::tMappingRecord&, cEnsStatus&) override {}
  uint32_t GetBusType() const override { return 1; }
};

// Counts the calling thread alone, so the feeder's work is left out, and so is the time the reader
// sleeps while it waits for frames.
uint64_t ThreadCpuNs() {
  struct timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// One board of two ports on a bus, opened once for the whole run.
struct Bench {
  std::string root;
  std::unique_ptr<kelsim::cSimSystem> system;
  std::string nodePath;
  BenchDevice device;
  // The same object that device.accessor holds, kept under its own type for Open and RequestView.
  cDeviceAccessor* accessor = nullptr;
  cDobUqueWrite* writer = nullptr;

  // The order matters: the board must exist before its ports are connected and its node path
  // looked up, the accessor opens that path, and Make needs the device with its accessor in place.
  Bench() {
    char folder[] = "/tmp/kelbench-ae-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array.
    root = mkdtemp(folder);
    setenv("KELVORN_SYSROOT", root.c_str(), 1);
    system = std::make_unique<kelsim::cSimSystem>(root);
    kelsim::ae::tAeBoardSetup setup;
    setup.name = "ae0";
    setup.ports = 2;
    std::string name, error;
    kelsim::ae::CreateAeBoard(*system, setup, name, error);
    // Both ports join the segment "seg", so what port 0 writes can be read on port 1.
    system->Connect("ae0", 0, "seg", error);
    system->Connect("ae0", 1, "seg", error);
    kelsim::tBoardInfo info;
    system->FindBoard("ae0", info, error);
    nodePath = info.nodePath;
    cEnsStatus status;
    accessor = new cDeviceAccessor(status);
    nKELAPAL000::tStatus platform;
    device.accessor = kelhtl::SharedPtr<iDeviceAccessor>(accessor, platform);
    accessor->Open(nodePath.c_str(), status);
    // The cast is unchecked and relies on object type 3 being the writer; the benchmarks ask for
    // type 2 to get a reader.
    writer = static_cast<cDobUqueWrite*>(Make(0, 3));
  }
  ~Bench() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Hands back an object that is already committed and started, ready for reading or writing. Drop
  // undoes these steps in reverse order.
  AeDob* Make(uint32_t port, uint32_t objectType) {
    cEnsStatus status;
    AeMaker maker(&device, port, status);
    auto* object = static_cast<AeDob*>(maker.CreateDob(nullptr, objectType, 9, 0, 1, -1, status));
    object->Commit(status);
    object->Start(status, 0);
    return object;
  }
  void Drop(AeDob* object) {
    cEnsStatus status;
    object->Stop(status, 0);
    object->DeCommit(status);
    object->DestroyHwObject(status);
    AeMaker maker(&device, 0, status);
    maker.DeleteDob(object, status);
  }
};

// Built on the first call, which the benchmarks make before their timed loops, and then shared by
// all of them.
Bench& TheBench() {
  static Bench bench;
  return bench;
}

// Writes frames of `size` bytes on port 0 until stopped; the board paces
// them at the port's link speed.
class Feeder {
 public:
  // The speed is set and the frame filled before the thread starts, so the first batch already
  // goes out with both.
  Feeder(Bench& bench, uint32_t size, uint32_t mbps) : m_bench(bench) {
    std::string error;
    kelsim::ae::SetAeSpeed(*bench.system, "ae0", 0, mbps, error);
    // The sizes count the 4 FCS bytes: 64 gives 60 bytes to write, 1518 gives 1514.
    m_frame.assign(size - 4, 0x5A);  // the FCS is not part of the frame
    m_thread = std::thread([this] {
      std::vector<tEnetTxDescriptor> d(32);
      // All 32 descriptors point at the one frame. It does not change once the thread runs, so it
      // needs no lock.
      for (auto& x : d) {
        x.payloadAddress = reinterpret_cast<uintptr_t>(m_frame.data());
        x.payloadLength = static_cast<uint32_t>(m_frame.size());
      }
      while (!m_stop) {
        cEnsStatus status;
        m_bench.writer->WriteDescriptors(d.data(), uint32_t(d.size()), status, 0.0);
        // Grows in steps of 32, after the write call has returned.
        m_sent += d.size();
      }
    });
  }
  // The flag is seen between two batches, so the join waits for the write in progress. Without the
  // join, destroying a running std::thread would end the program.
  ~Feeder() {
    m_stop = true;
    m_thread.join();
  }
  uint64_t Sent() const { return m_sent; }

 private:
  Bench& m_bench;
  std::vector<uint8_t> m_frame;
  // Atomic because the benchmark's thread sets the flag and reads the count while the feeder's
  // thread uses both.
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_sent{0};
  std::thread m_thread;
};

// The loss compares frames read with frames fed since startFed: 10000 fed and 9500 read give 5.
// Frames fed before startFed was taken may still be read afterwards, which could make the loss
// negative, hence the floor of 0.
void Report(benchmark::State& state, uint64_t frames, uint64_t cpuNs, uint64_t fed, uint64_t startFed) {
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["cpu_ns/frame"] = frames ? double(cpuNs) / double(frames) : 0;
  const double offered = double(fed - startFed);
  state.counters["lost%"] = offered > 0 ? std::max(0.0, 100.0 * (offered - double(frames)) / offered) : 0;
}

// Baseline: the driver's read request itself, one frame per request.
void BM_RawReadRequest(benchmark::State& state) {
  Bench& bench = TheBench();
  // The reader is started before the feeder, so it is ready when the first frame arrives.
  AeDob* reader = bench.Make(1, 2);
  Feeder feeder(bench, uint32_t(state.range(0)), uint32_t(state.range(1)));
  std::vector<uint8_t> payload(2048);
  const uint64_t startFed = feeder.Sent();
  uint64_t frames = 0;
  const uint64_t cpu0 = ThreadCpuNs();
  for (auto _ : state) {
    tEnetRxDescriptor d{};
    d.payloadAddress = reinterpret_cast<uintptr_t>(payload.data());
    d.payloadLength = uint32_t(payload.size());
    // Goes in as the number of frames wanted and comes back as the number read.
    uint64_t count = 1;
    tDriverStatus status;
    bench.accessor->RequestView()->ReadDescriptors(1, uint32_t(reader->GetObjectHandle()),
                                                   reinterpret_cast<uintptr_t>(&d), count, 0, 0, status);
    // A request that fails adds no frame, yet its CPU time stays in the total and raises the cost
    // per frame.
    if (status.code == 0) frames += count;
  }
  Report(state, frames, ThreadCpuNs() - cpu0, feeder.Sent(), startFed);
  bench.Drop(reader);
}

// Common body of the two ReadFrames benchmarks, which differ only in the time-out, given in
// seconds.
void ReadFramesWith(benchmark::State& state, double timeout) {
  Bench& bench = TheBench();
  auto* reader = static_cast<cDobUqueRead*>(bench.Make(1, 2));
  Feeder feeder(bench, uint32_t(state.range(0)), uint32_t(state.range(1)));
  // At the large frame size this buffer is the tighter limit: 100 frames of 1514 bytes would need
  // 151400 bytes, and it has 65536.
  std::vector<uint8_t> buffer(64 * 1024);
  const uint64_t startFed = feeder.Sent();
  uint64_t frames = 0;
  const uint64_t cpu0 = ThreadCpuNs();
  for (auto _ : state) {
    uint32_t bytes = 0;
    int32_t got = 0;
    cEnsStatus status;
    // With a time-out: up to 100 frames per call, as a session reads.
    reader->ReadFrames(uint32_t(buffer.size()), &bytes, buffer.data(), status, 100, timeout, &got);
    frames += uint64_t(got);
  }
  Report(state, frames, ThreadCpuNs() - cpu0, feeder.Sent(), startFed);
  bench.Drop(reader);
}

void BM_ReadFrames_Timeout0(benchmark::State& state) { ReadFramesWith(state, 0.0); }
void BM_ReadFrames_Timeout1s(benchmark::State& state) { ReadFramesWith(state, 1.0); }

void BM_ReadDescriptors_Batch100(benchmark::State& state) {
  Bench& bench = TheBench();
  auto* reader = static_cast<cDobUqueRead*>(bench.Make(1, 2));
  Feeder feeder(bench, uint32_t(state.range(0)), uint32_t(state.range(1)));
  std::vector<tEnetRxDescriptor> d(100);
  const uint64_t startFed = feeder.Sent();
  uint64_t frames = 0, touched = 0;
  const uint64_t cpu0 = ThreadCpuNs();
  for (auto _ : state) {
    uint32_t got = 0;
    cEnsStatus status;
    reader->ReadDescriptors(d.data(), 100, &got, 6, status, 0.1);
    // The descriptors only carry addresses, so each payload has to be mapped before it can be
    // read. Reading one byte makes sure that the memory is really touched.
    for (uint32_t i = 0; i < got; ++i) {  // what a capture thread does with each frame
      tBufferRegion region;
      if (reader->MapBufferRegion(d[i].payloadAddress, d[i].payloadLength, region)) touched += region.first.address[0];
    }
    // Comes after the last access to the payloads, because released descriptors go back to the
    // ring for new frames.
    if (got != 0) reader->ReleaseDescriptors(got, status);
    frames += got;
  }
  // Keeps the sum in use, so the compiler cannot drop the reads of the payloads.
  benchmark::DoNotOptimize(touched);
  Report(state, frames, ThreadCpuNs() - cpu0, feeder.Sent(), startFed);
  bench.Drop(reader);
}

// Frame sizes 64 and 1518 bytes at 100 Mbit/s and 1 Gbit/s.
void Sizes(benchmark::internal::Benchmark* b) {
  // Gives four runs per benchmark. The order of the arguments must match the benchmarks, which
  // take range(0) as the frame size and range(1) as the speed.
  for (int64_t mbps : {100, 1000})
    for (int64_t size : {64, 1518}) b->Args({size, mbps});
  // Rates are taken over wall-clock time, since a reader that sleeps until frames arrive uses
  // little CPU time.
  b->ArgNames({"frame", "mbps"})->UseRealTime()->MinTime(1.0);
}

BENCHMARK(BM_RawReadRequest)->Apply(Sizes);
BENCHMARK(BM_ReadFrames_Timeout0)->Apply(Sizes);
BENCHMARK(BM_ReadFrames_Timeout1s)->Apply(Sizes);
BENCHMARK(BM_ReadDescriptors_Batch100)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
