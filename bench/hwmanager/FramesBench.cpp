// One 8-byte CAN frame per iteration: written on port 0 of a simulated
// board, carried by the virtual bus, read from a queue on port 1.
//   BM_DataObjects: cDobU::Write and cDobUqueRead::Read (accessor, proxy, seam)
//   BM_RawRequests: the same two requests as hand-built ioctl records
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kelapal/deviceio/kelDeviceIo.h"
#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/accessor/cDeviceAccessor.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "hwmanager/core/apal/tIoctlArgument.h"
#include "hwmanager/core/dob/cDobMaker.h"
#include "hwmanager/core/proxy/tEnsRequestRecords.h"
#include "simulation/kerneldriver/SimSystem.h"

namespace {

// Sends one frame from port 0 to port 1 per iteration, first through data objects and then through
// raw ioctl records. Both benchmarks share one tRig, which creates the board, opens the device and
// both ports, and commits and starts an output and an input object. cBenchDevice gives the makers
// their device interface by forwarding to a single accessor, which tRig also uses directly to open
// the device. The raw benchmark opens its own descriptor but addresses the rig's objects by their
// handles, so it depends on the same setup.
class cBenchDevice : public iDobDevice {
 public:
  cBenchDevice() {
    nKELAPAL000::tStatus status;
    accessor = kelhtl::SharedPtr<iDeviceAccessor>(new cDeviceAccessor(), status);
  }
  kelhtl::SharedPtr<iDeviceAccessor> GetAccessorHandle(cEnsStatus&) override { return accessor; }
  void GetDeviceProperty(int32_t, uint32_t id, uint32_t size, void* buffer, uint32_t* got, cEnsStatus& s) override {
    accessor->GetDeviceProperty(id, buffer, size, got, s);
  }
  void GetPortProperty(int32_t port, uint32_t id, uint32_t size, void* buffer, uint32_t* got,
                       cEnsStatus& s) override {
    accessor->GetPortProperty(port, id, buffer, size, got, s);
  }
  void* MapMemory(uint16_t page, uint64_t length, uint32_t writable, nKELAPAL000::tMappingRecord& m,
                  cEnsStatus& s) override {
    return accessor->MapMemory(page, length, writable, m, s);
  }
  void UnmapMemory(nKELAPAL000::tMappingRecord& m, cEnsStatus& s) override { accessor->UnmapMemory(m, s); }
  uint32_t GetBusType() const override { return 1; }
  kelhtl::SharedPtr<iDeviceAccessor> accessor;
};

// A simulated system with one two-port board on one bus, both ports open.
struct tRig {
  tRig() {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kelbench.XXXXXX";
    root = ::mkdtemp(pattern);
    ::setenv("KELVORN_SYSROOT", root.c_str(), 1);
    kelsim::cSimSystem system(root);
    kelsim::tBoardParams params;
    params.name = "bench0";
    kelsim::tBoardInfo info;
    std::string error;
    // The chain stops at the first failure, so a port is connected only once the board exists.
    ok = system.CreateBoard(params, info, error) && system.Connect("bench0", 0, "bus", error) &&
         system.Connect("bench0", 1, "bus", error);
    // Leaves output, input and both makers empty, a state the destructor accepts and the
    // benchmarks detect through ok.
    if (!ok) return;
    node = info.nodePath;
    cEnsStatus status;
    device.accessor->Open(node.c_str(), status);
    device.accessor->LoadDeviceApplication(status);
    // The port number doubles as the index into makers, so makers[0] serves the sending side and
    // makers[1] the receiving side.
    for (int32_t port = 0; port < 2; ++port) {
      device.accessor->OpenPortApplication(port, 0, status);
      makers[port] = std::make_unique<cDobMaker>(&device, port, status);
      cIcoU* ico = makers[port]->GetIco(status);
      if (ico == nullptr) break;
      ico->Commit(status);
      ico->Start(status, 0);
    }
    const kelvrnpi::tMessageAddress blob;
    if (!status.IsFatal()) {
      output = makers[0]->CreateDob(&blob, 3, 1, 0, 0, makers[0]->GetIco(status)->GetObjectHandle(), status);
      input = makers[1]->CreateDob(&blob, 5, 1, 0, 0, makers[1]->GetIco(status)->GetObjectHandle(), status);
    }
    if (output != nullptr && input != nullptr) {
      // Both objects are committed before they are started, the same order as for each port's ico
      // above.
      for (iDobEnsIF* dob : {output, input}) {
        dob->Commit(status);
        dob->Start(status, 0);
      }
    }
    ok = !status.IsFatal() && output != nullptr && input != nullptr;
    // 24 bytes in all: the id fills offsets 8 to 11 in host byte order, byte 15 is set to 8, and
    // the 8 bytes from offset 16 to the end stay zero.
    frame.assign(24, 0);
    const uint32_t id = 0x123;
    std::memcpy(frame.data() + 8, &id, 4);
    frame[15] = 8;
  }
  // Teardown runs against the order of setup: each object goes back to the maker that created it,
  // then the icos are released, then the directory is removed. The null checks cover a setup that
  // stopped early.
  ~tRig() {
    cEnsStatus status;
    if (output != nullptr) makers[0]->DeleteDob(output, status);
    if (input != nullptr) makers[1]->DeleteDob(input, status);
    for (auto& maker : makers)
      if (maker) maker->ReleaseIco(status);
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::string root;
  std::string node;
  bool ok = false;
  // Declared before makers because they are given its address; members are destroyed in reverse
  // order, so the device outlives them.
  cBenchDevice device;
  std::unique_ptr<cDobMaker> makers[2];
  iDobEnsIF* output = nullptr;
  iDobEnsIF* input = nullptr;
  std::vector<uint8_t> frame;
};

tRig& Rig() {
  // Built on the first call and kept until the program exits, so setup happens once and outside
  // the timed loops.
  static tRig rig;
  return rig;
}

void BM_DataObjects(benchmark::State& state) {
  tRig& rig = Rig();
  if (!rig.ok) {
    state.SkipWithError("simulated board not available");
    return;
  }
  uint8_t buffer[256];
  for (auto _ : state) {
    cEnsStatus status;
    rig.output->Write(static_cast<uint32_t>(rig.frame.size()), rig.frame.data(), status);
    uint32_t size = 0, frames = 0;
    rig.input->Read(sizeof buffer, &size, buffer, status, 16, &frames);
    // Exactly one frame must come back: 0 means it did not arrive, and 2 would mean one was left
    // over from before.
    if (status.IsFatal() || frames != 1) {
      state.SkipWithError("frame lost");
      // SkipWithError only marks the run as failed; the loop has to be left explicitly.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataObjects);

void BM_RawRequests(benchmark::State& state) {
  tRig& rig = Rig();
  if (!rig.ok) {
    state.SkipWithError("simulated board not available");
    return;
  }
  const int fd = nKELAPAL000::DeviceOpen(rig.node.c_str(), O_RDWR | O_CLOEXEC);
  uint8_t buffer[256];
  // The records carry buffer addresses as integers and are filled once, which works because
  // neither the frame nor the buffer moves during the loop.
  kelvrnhm_ens::tWriteObjectIn write{0, rig.output->GetObjectHandle(), reinterpret_cast<uintptr_t>(rig.frame.data()),
                                     static_cast<uint32_t>(rig.frame.size()), 0};
  kelvrnhm_ens::tReadQueueIn read{1, rig.input->GetObjectHandle(), reinterpret_cast<uintptr_t>(buffer),
                                  sizeof buffer, 16};
  kelvrnhm_ens::tStatusOut writeOut{};
  kelvrnhm_ens::tReadQueueOut readOut{};
  for (auto _ : state) {
    // Wraps the addresses and sizes of the input and output records; building it is part of the
    // measured time.
    nKELAPAL000::tIoctlArgument a{reinterpret_cast<uintptr_t>(&write), reinterpret_cast<uintptr_t>(&writeOut),
                                  sizeof write, sizeof writeOut, 0, 0};
    nKELAPAL000::DeviceIoctl(fd, kelvrnhm_ens::RequestNumber(17), &a);
    nKELAPAL000::tIoctlArgument b{reinterpret_cast<uintptr_t>(&read), reinterpret_cast<uintptr_t>(&readOut),
                                  sizeof read, sizeof readOut, 0, 0};
    nKELAPAL000::DeviceIoctl(fd, kelvrnhm_ens::RequestNumber(16), &b);
    if (readOut.framesCopied != 1) {
      state.SkipWithError("frame lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  nKELAPAL000::DeviceClose(fd);
}
BENCHMARK(BM_RawRequests);

}  // namespace

BENCHMARK_MAIN();
