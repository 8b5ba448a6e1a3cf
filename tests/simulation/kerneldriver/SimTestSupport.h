#pragma once
// Helpers of the simulated-driver tests. Records are encoded here from the
// byte offsets of the request set, independently of the driver's own code.
#include "simulation/kerneldriver/SimBackend.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

// A record of fixed size whose fields are set by byte offset.
class tRecord {
 public:
  explicit tRecord(size_t size = 0) : m_bytes(size, 0) {}
  template <class T>
  tRecord& Set(size_t offset, T value) {
    std::memcpy(m_bytes.data() + offset, &value, sizeof value);
    return *this;
  }
  tRecord& SetAddress(size_t offset, const void* p) { return Set<uint64_t>(offset, reinterpret_cast<uintptr_t>(p)); }
  template <class T>
  T Get(size_t offset) const {
    T value{};
    std::memcpy(&value, m_bytes.data() + offset, sizeof value);
    return value;
  }
  uint8_t* Data() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  size_t Size() const { return m_bytes.size(); }
  // The status word's code: the last 8 bytes are code then information.
  int32_t StatusCode() const { return Get<int32_t>(m_bytes.size() - 8); }

 private:
  std::vector<uint8_t> m_bytes;
};

// ioctl number of request n (1-44): record size 32 in bits 16-29, 0x7B in
// bits 8-15, the index in bits 0-7.
constexpr unsigned long RequestNumber(uint32_t n) { return (32ul << 16) | (0x7Bul << 8) | n; }

// The 32-byte argument record of every request.
struct tArgument {
  uint64_t in;
  uint64_t out;
  uint32_t inSize;
  uint32_t outSize;
  uint32_t returned;
  uint32_t reserved;
};

// Issues request n; returns the ioctl result (errno in *error on failure).
int Issue(nKELAPAL000::iDeviceIoBackend& backend, int fd, uint32_t n, tRecord& in, tRecord& out,
          uint32_t* returned = nullptr, int* error = nullptr);

// The input record of the write request (17) of `frames` to an output object.
tRecord WriteRecord(int32_t port, int32_t handle, const std::vector<uint8_t>& frames);

// A raw frame: 16-byte header and payload padded to the frame size.
std::vector<uint8_t> Frame(uint32_t identifier, uint8_t type, const std::vector<uint8_t>& payload);
uint32_t FrameSizeOf(const uint8_t* header);

// A simulated system in a temporary folder with one backend of its own.
class cSimFixture {
 public:
  cSimFixture();
  ~cSimFixture();
  // Creates a board; fails the test on error.
  kelsim::tBoardInfo Create(const std::string& name, const std::string& kind = "can", uint32_t ports = 2);
  int Open(const kelsim::tBoardInfo& board);
  void Connect(const std::string& name, uint32_t port, const std::string& bus);

  const std::string& Root() const { return m_dir.path(); }
  kelsim::cSimSystem& System() { return m_system; }
  kelsim::cSimBackend& Backend() { return *m_backend; }

  // Request shortcuts; each returns the driver's status code.
  int32_t CreateObject(int fd, int32_t port, uint8_t objectType, uint8_t streamType,
                       const std::vector<uint32_t>& address, int32_t& handle, uint16_t* row = nullptr);
  int32_t Simple(int fd, uint32_t n, int32_t port, int32_t handle, uint8_t byte = 3);
  int32_t SetU32(int fd, int32_t port, int32_t handle, uint32_t id, uint32_t value);
  int32_t GetU32(int fd, int32_t port, int32_t handle, uint32_t id, uint32_t& value);
  int32_t Write(int fd, int32_t port, int32_t handle, const std::vector<uint8_t>& frames);
  int32_t Read(int fd, int32_t port, int32_t handle, std::vector<uint8_t>& buffer, uint32_t limit,
               uint32_t& bytes, uint32_t& frames);
  int32_t OpenApplication(int fd, int32_t port);
  int32_t CreateEvent(int fd, int32_t port, int32_t handle, uint16_t type, uint16_t& reference);
  int32_t WaitEvent(int fd, int32_t port, uint16_t reference, uint32_t timeoutMs);

  // A started port: application open, interface object committed and started.
  int32_t StartPort(int fd, int32_t port, int32_t& interfaceHandle);
  // A started queue object (input with type 2, output with type 3).
  int32_t StartQueue(int fd, int32_t port, uint8_t objectType, const std::vector<uint32_t>& address,
                     uint32_t entrySize, uint32_t entryCount, int32_t& handle);

 private:
  keltest::TempDir m_dir;
  kelsim::cSimSystem m_system;
  std::unique_ptr<kelsim::cSimBackend> m_backend;
};

}  // namespace simtest
