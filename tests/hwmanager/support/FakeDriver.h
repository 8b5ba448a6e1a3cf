/*
 * Records the calls that reach the device-I/O backend and answers them from public fields a test
 * sets beforehand. Ioctl copies the request, then fails with ioctlErrno, answers busy or asks
 * `answer`, in that order of precedence. Construction installs the object and destruction resets
 * the backend to null, whichever object is installed by then, so the lifetimes of two fakes must
 * not overlap.
 */
#pragma once
// A scripted stand-in for the kernel driver behind the device-I/O seam.
// Install() makes every simulated node (a file starting with the node magic)
// talk to this object; requests are recorded and answered by `answer`.
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/deviceio/kelDeviceIo.h"
#include "hwmanager/core/apal/tIoctlArgument.h"

namespace keltest {

class FakeDriver : public nKELAPAL000::iDeviceIoBackend {
 public:
  struct Request {
    unsigned long number = 0;
    bool hasInput = false;  // input address not null
    std::vector<uint8_t> input;
    uint32_t outputSize = 0;
    uint32_t reserved = 0;
    uint32_t bytesReturnedBefore = 0;
  };
  // Fills the output record (without its status word) and returns the status
  // word the driver reports.
  using Answer = std::function<cEnsStatus(uint32_t index, const std::vector<uint8_t>& input, uint8_t* output,
                                          uint32_t outputSize)>;

  FakeDriver() { nKELAPAL000::DeviceIoSetBackendForTesting(this); }
  ~FakeDriver() override {
    nKELAPAL000::DeviceIoSetBackendForTesting(nullptr);
    // Releases only what is still mapped, as Munmap removes its entry first.
    for (auto& [address, length] : mappings) ::munmap(address, length);
  }

  // Writes a simulated node file.
  static void WriteNode(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out.write(nKELAPAL000::kSimulatedNodeMagic, sizeof nKELAPAL000::kSimulatedNodeMagic);
    out << "fake board";
  }

  // Reads a field of a recorded input record.
  template <typename T>
  static T Field(const Request& r, size_t offset) {
    T value{};
    // A field that reaches past the end of the record reads as zero: 4 bytes at offset 6 of an
    // 8-byte input give 0.
    if (offset + sizeof(T) <= r.input.size()) std::memcpy(&value, r.input.data() + offset, sizeof(T));
    return value;
  }

  int Open(const char* path, int flags) override {
    openedPaths.push_back(path);
    openFlags.push_back(flags);
    // The attempt is already recorded here, so failed opens show in openedPaths but not in
    // openCount.
    if (openErrno != 0) {
      errno = openErrno;
      return -1;
    }
    ++openCount;
    // Descriptors count up from 1001 and belong to no real file, so they only mean something to
    // this object.
    return 1000 + openCount;
  }
  int Close(int fd) override {
    closedFds.push_back(fd);
    return 0;
  }
  int Ioctl(int /*fd*/, unsigned long request, void* arg) override {
    auto* a = static_cast<nKELAPAL000::tIoctlArgument*>(arg);
    Request r;
    r.number = request;
    r.hasInput = a->inputAddress != 0;
    r.outputSize = a->outputSize;
    r.reserved = a->reserved;
    r.bytesReturnedBefore = a->bytesReturned;
    if (r.hasInput) {
      const auto* in = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(a->inputAddress));
      // Copied because the caller's buffer need not outlive the call.
      r.input.assign(in, in + a->inputSize);
    }
    requests.push_back(r);
    if (ioctlErrno != 0) {
      errno = ioctlErrno;
      return -1;
    }
    auto* out = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a->outputAddress));
    cEnsStatus word;
    // Linux ioctl numbers carry the command number in their low 8 bits.
    const uint32_t index = static_cast<uint32_t>(request & 0xFF);
    // Busy answers are used up before `answer` is asked: with busyAnswers at 3, the fourth request
    // is the first to reach it.
    if (busyAnswers > 0) {
      --busyAnswers;
      word = cEnsStatus(21, 0x80000000u | (1u << 14));
    } else if (answer) {
      word = answer(index, r.input, out, a->outputSize);
    }
    // The status word fills the last 8 bytes of the output, offset 16 of a 24-byte record. It is
    // written after `answer` has run and replaces anything put there.
    if (out != nullptr && a->outputSize >= 8) std::memcpy(out + a->outputSize - 8, &word, sizeof word);
    a->bytesReturned = a->outputSize;
    return 0;
  }
  long Read(int /*fd*/, void* buf, unsigned long n) override {
    // Nothing is consumed, so a second read returns the same bytes again.
    const unsigned long k = std::min<unsigned long>(n, readData.size());
    std::memcpy(buf, readData.data(), k);
    return static_cast<long>(k);
  }
  long Write(int /*fd*/, const void* buf, unsigned long n) override {
    const auto* p = static_cast<const uint8_t*>(buf);
    // Replaces the earlier content: only the last write is kept.
    written.assign(p, p + n);
    return static_cast<long>(n);
  }
  void* Mmap(void* /*addr*/, unsigned long length, int prot, int /*flags*/, int /*fd*/, long offset) override {
    if (mmapErrno != 0) {
      errno = mmapErrno;
      return MAP_FAILED;
    }
    // The memory is writable whatever protection was asked for, so a test can fill a window that
    // the code maps read-only. The requested protection is kept in mapProtections.
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_SHARED, -1, 0);
    if (p == MAP_FAILED) return p;
    mappings[p] = length;
    mapOffsets[offset] = p;
    mapProtections[offset] = prot;
    return p;
  }
  int Munmap(void* addr, unsigned long length) override {
    unmapped.push_back(addr);
    // The entry in mapOffsets stays, and its pointer must not be used after this.
    mappings.erase(addr);
    return ::munmap(addr, length);
  }

  // A driver status word of a product-kind error or warning.
  static cEnsStatus DriverError(int32_t code) { return cEnsStatus(code, 0x80000000u | (1u << 14)); }
  // Differs from DriverError only in the top bit, which marks an error.
  static cEnsStatus DriverWarning(int32_t code) { return cEnsStatus(code, 1u << 14); }

  std::vector<std::string> openedPaths;
  std::vector<int> openFlags;
  std::vector<int> closedFds;
  std::vector<Request> requests;
  std::vector<uint8_t> readData;
  std::vector<uint8_t> written;
  std::map<void*, unsigned long> mappings;
  std::map<long, void*> mapOffsets;
  std::map<long, int> mapProtections;
  std::vector<void*> unmapped;
  Answer answer;
  int openErrno = 0;
  int ioctlErrno = 0;
  int mmapErrno = 0;
  int busyAnswers = 0;
  int openCount = 0;
};

}  // namespace keltest
