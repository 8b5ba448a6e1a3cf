/*
 * Replaces the device I/O backend for as long as an AeFakeDriver exists, so that tests need no
 * board. Ioctl takes each request apart, records it, lets the scripted answer fill the output and
 * puts a status at the end. Tests set answer or ioctlErrno beforehand and read requests, opens and
 * closes afterwards.
 */
#pragma once
// A scripted stand-in for the automotive-Ethernet board's driver behind the
// device-I/O seam: records every request's code and input record, and
// answers through `answer`, which fills the output record's results and
// returns the driver status placed at its end.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kelapal/deviceio/kelDeviceIo.h"
#include "hwmanager/ae/proxy/tDriverStatus.h"
#include "hwmanager/core/apal/tIoctlArgument.h"

namespace keltest {

class AeFakeDriver : public nKELAPAL000::iDeviceIoBackend {
 public:
  struct Request {
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outputSize = 0;
  };
  using Answer = std::function<kelvrnhm_ae_1_0::tDriverStatus(const Request& request, uint8_t* output)>;

  // One instance at a time: a second would take over the backend, and the destructor of either
  // removes it for both.
  AeFakeDriver() { nKELAPAL000::DeviceIoSetBackendForTesting(this); }
  ~AeFakeDriver() override { nKELAPAL000::DeviceIoSetBackendForTesting(nullptr); }

  static void WriteNode(const std::string& path) {
    // The stream creates the file but not its directory, which must exist already.
    std::ofstream out(path, std::ios::binary);
    out.write(nKELAPAL000::kSimulatedNodeMagic, sizeof nKELAPAL000::kSimulatedNodeMagic);
  }
  static kelvrnhm_ae_1_0::tDriverStatus Code(int32_t code) {
    kelvrnhm_ae_1_0::tDriverStatus s;
    s.Set(code, 77, "simdriver.c");
    return s;
  }
  template <typename T>
  static T Field(const Request& r, size_t offset) {
    T value{};
    // A field reaching past the record reads as zero.
    if (offset + sizeof(T) <= r.input.size()) std::memcpy(&value, r.input.data() + offset, sizeof(T));
    return value;
  }

  int Open(const char*, int) override {
    ++opens;
    return 7;
  }
  int Close(int) override {
    ++closes;
    return 0;
  }
  int Ioctl(int, unsigned long code, void* arg) override {
    auto* a = static_cast<nKELAPAL000::tIoctlArgument*>(arg);
    Request r;
    r.code = static_cast<uint32_t>(code);
    r.outputSize = a->outputSize;
    const auto* in = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(a->inputAddress));
    if (in != nullptr) r.input.assign(in, in + a->inputSize);
    // Recorded before a scripted failure returns, so failed calls count as well.
    requests.push_back(r);
    if (ioctlErrno != 0) {
      errno = ioctlErrno;
      return -1;
    }
    auto* out = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a->outputAddress));
    kelvrnhm_ae_1_0::tDriverStatus status;
    if (answer) status = answer(r, out);
    // Written after the answer has run, so it overwrites whatever the answer put in the last
    // bytes. A record too short for a status gets none.
    if (a->outputSize >= sizeof status) std::memcpy(out + a->outputSize - sizeof status, &status, sizeof status);
    a->bytesReturned = a->outputSize;
    return 0;
  }
  long Read(int, void*, unsigned long) override { return 0; }
  long Write(int, const void*, unsigned long n) override { return static_cast<long>(n); }
  void* Mmap(void*, unsigned long, int, int, int, long) override {
    // Mapping always fails here; all ones is what mmap returns on failure.
    errno = ENODEV;
    return reinterpret_cast<void*>(-1);
  }
  int Munmap(void*, unsigned long) override { return 0; }

  std::vector<Request> requests;
  Answer answer;
  int ioctlErrno = 0;
  int opens = 0;
  int closes = 0;
};

}  // namespace keltest
