/*
 * Turns driver requests into fixed-size byte records, sends them to a simulator backend and
 * decodes the answers. A request shortcut fills an input record by byte offset, passes it to Issue
 * with an output record, and returns the status code kept in the output's last 8 bytes. A failed
 * ioctl is recorded as a test failure, while a refusal by the driver is only returned, so that a
 * test can expect it. StartPort and StartQueue chain the shortcuts and stop at the first nonzero
 * status.
 */
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace simtest {

// The argument carries the raw addresses of both records, so they must stay alive and unresized
// during the call. A record of size 0 is passed as a null address with length 0.
int Issue(nKELAPAL000::iDeviceIoBackend& backend, int fd, uint32_t n, tRecord& in, tRecord& out,
          uint32_t* returned, int* error) {
  tArgument argument{};
  argument.in = reinterpret_cast<uintptr_t>(in.Data());
  argument.out = reinterpret_cast<uintptr_t>(out.Data());
  argument.inSize = uint32_t(in.Size());
  argument.outSize = uint32_t(out.Size());
  // Cleared first so that *error cannot report a value left by an earlier call.
  errno = 0;
  const int rc = backend.Ioctl(fd, RequestNumber(n), &argument);
  if (error) *error = rc == 0 ? 0 : errno;
  if (returned) *returned = argument.returned;
  return rc;
}

// The payload is rounded up to 8 bytes behind the 16-byte header, and an empty payload still takes
// 24 bytes. Length 8 gives 24 and length 9 gives 32. For type 0xC0 the low three bits of byte 14
// add 256 each: with 1 there and 4 in byte 15 the length is 260, rounded to 264, and the frame has
// 280 bytes.
uint32_t FrameSizeOf(const uint8_t* header) {
  uint32_t length = header[15];
  if (header[12] == 0xC0) length += 256u * (header[14] & 7u);
  return length == 0 ? 24 : 16 + ((length + 7) & 0x7F8);
}

// The size comes from header byte 15 alone, as byte 14 stays 0 here, so the payload must not
// exceed 255 bytes.
std::vector<uint8_t> Frame(uint32_t identifier, uint8_t type, const std::vector<uint8_t>& payload) {
  uint8_t header[16] = {};
  std::memcpy(header + 8, &identifier, 4);
  header[12] = type;
  header[15] = uint8_t(payload.size());
  std::vector<uint8_t> frame(FrameSizeOf(header), 0);
  std::memcpy(frame.data(), header, 16);
  if (!payload.empty()) std::memcpy(frame.data() + 16, payload.data(), payload.size());
  return frame;
}

// The folder is declared first in the class, so its path exists when m_system takes it, and it is
// destroyed last, after the backend and the system.
cSimFixture::cSimFixture() : m_system(m_dir.path()), m_backend(std::make_unique<kelsim::cSimBackend>()) {}

cSimFixture::~cSimFixture() = default;

kelsim::tBoardInfo cSimFixture::Create(const std::string& name, const std::string& kind, uint32_t ports) {
  kelsim::tBoardParams params;
  params.name = name;
  params.kind = kind;
  params.ports = ports;
  kelsim::tBoardInfo info;
  std::string error;
  EXPECT_TRUE(m_system.CreateBoard(params, info, error)) << error;
  return info;
}

int cSimFixture::Open(const kelsim::tBoardInfo& board) {
  const int fd = m_backend->Open(board.nodePath.c_str(), 2);
  EXPECT_GE(fd, 0) << board.nodePath;
  return fd;
}

// The assertion leaves only this function; the calling test runs on with the failure recorded.
void cSimFixture::Connect(const std::string& name, uint32_t port, const std::string& bus) {
  std::string error;
  ASSERT_TRUE(m_system.Connect(name, port, bus, error)) << error;
}

// At most four address words fit between offset 16 and the size field at 32. That field counts 4
// bytes plus 4 per word, so two words give 12. The handle and row are copied out even when the
// status is an error.
int32_t cSimFixture::CreateObject(int fd, int32_t port, uint8_t objectType, uint8_t streamType,
                                  const std::vector<uint32_t>& address, int32_t& handle, uint16_t* row) {
  tRecord in(36), out(16);
  in.Set<int32_t>(0, port).Set<int32_t>(4, -2).Set<uint8_t>(8, 3).Set<uint8_t>(9, objectType).Set<uint8_t>(10, streamType);
  in.Set<uint16_t>(12, uint16_t(address.size()));
  for (size_t i = 0; i < address.size(); ++i) in.Set<uint32_t>(16 + 4 * i, address[i]);
  in.Set<uint32_t>(32, uint32_t(4 + 4 * address.size()));
  EXPECT_EQ(0, Issue(*m_backend, fd, 1, in, out));
  handle = out.Get<int32_t>(0);
  if (row) *row = out.Get<uint16_t>(4);
  return out.StatusCode();
}

int32_t cSimFixture::Simple(int fd, uint32_t n, int32_t port, int32_t handle, uint8_t byte) {
  tRecord in(12), out(8);
  in.Set<int32_t>(0, port).Set<int32_t>(4, handle).Set<uint8_t>(8, byte);
  EXPECT_EQ(0, Issue(*m_backend, fd, n, in, out));
  return out.StatusCode();
}

// The record holds the address of the value, not the value itself; the parameter lives until the
// ioctl returns.
int32_t cSimFixture::SetU32(int fd, int32_t port, int32_t handle, uint32_t id, uint32_t value) {
  tRecord in(32), out(8);
  in.Set<int32_t>(0, port).Set<int32_t>(4, handle).Set<uint8_t>(8, 3).Set<uint32_t>(12, id);
  in.SetAddress(16, &value).Set<uint32_t>(24, 4);
  EXPECT_EQ(0, Issue(*m_backend, fd, 7, in, out));
  return out.StatusCode();
}

int32_t cSimFixture::GetU32(int fd, int32_t port, int32_t handle, uint32_t id, uint32_t& value) {
  tRecord in(32), out(8);
  in.Set<int32_t>(0, port).Set<int32_t>(4, handle).Set<uint8_t>(8, 3).Set<uint32_t>(12, id);
  in.SetAddress(16, &value).Set<uint32_t>(24, 4);
  EXPECT_EQ(0, Issue(*m_backend, fd, 8, in, out));
  return out.StatusCode();
}

// Only the address of the frames is stored, so the vector must outlive the request and must not be
// resized before it.
tRecord WriteRecord(int32_t port, int32_t handle, const std::vector<uint8_t>& frames) {
  tRecord in(24);
  in.Set<int32_t>(0, port).Set<int32_t>(4, handle).SetAddress(8, frames.data()).Set<uint32_t>(16, uint32_t(frames.size()));
  return in;
}

int32_t cSimFixture::Write(int fd, int32_t port, int32_t handle, const std::vector<uint8_t>& frames) {
  tRecord in = WriteRecord(port, handle, frames), out(8);
  EXPECT_EQ(0, Issue(*m_backend, fd, 17, in, out));
  return out.StatusCode();
}

// The buffer's current size is the capacity given to the driver, so the caller sizes it
// beforehand; it is not shrunk to the bytes read.
int32_t cSimFixture::Read(int fd, int32_t port, int32_t handle, std::vector<uint8_t>& buffer, uint32_t limit,
                          uint32_t& bytes, uint32_t& frames) {
  tRecord in(24), out(16);
  in.Set<int32_t>(0, port).Set<int32_t>(4, handle).SetAddress(8, buffer.data());
  in.Set<uint32_t>(16, uint32_t(buffer.size())).Set<uint32_t>(20, limit);
  EXPECT_EQ(0, Issue(*m_backend, fd, 16, in, out));
  bytes = out.Get<uint32_t>(0);
  frames = out.Get<uint32_t>(4);
  return out.StatusCode();
}

int32_t cSimFixture::OpenApplication(int fd, int32_t port) {
  tRecord in(8), out(8);
  in.Set<int32_t>(0, port).Set<uint32_t>(4, 1);
  EXPECT_EQ(0, Issue(*m_backend, fd, 38, in, out));
  return out.StatusCode();
}

int32_t cSimFixture::CreateEvent(int fd, int32_t port, int32_t handle, uint16_t type, uint16_t& reference) {
  tRecord in(32), out(12);
  in.Set<int32_t>(0, port).Set<int32_t>(4, handle).Set<uint8_t>(8, 3).Set<uint16_t>(10, type).Set<uint8_t>(12, 1);
  EXPECT_EQ(0, Issue(*m_backend, fd, 10, in, out));
  reference = out.Get<uint16_t>(0);
  return out.StatusCode();
}

int32_t cSimFixture::WaitEvent(int fd, int32_t port, uint16_t reference, uint32_t timeoutMs) {
  tRecord in(12), out(8);
  in.Set<int32_t>(0, port).Set<uint16_t>(4, reference).Set<uint32_t>(8, timeoutMs);
  EXPECT_EQ(0, Issue(*m_backend, fd, 19, in, out));
  return out.StatusCode();
}

int32_t cSimFixture::StartPort(int fd, int32_t port, int32_t& interfaceHandle) {
  int32_t s = OpenApplication(fd, port);
  if (s == 0) s = CreateObject(fd, port, 1, 0, {}, interfaceHandle);
  if (s == 0) s = Simple(fd, 3, port, interfaceHandle);
  if (s == 0) s = Simple(fd, 5, port, interfaceHandle);
  return s;
}

// The entry size and count are set between creation and commit. If a later step fails, the object
// is not closed here, but its handle is already in `handle`.
int32_t cSimFixture::StartQueue(int fd, int32_t port, uint8_t objectType, const std::vector<uint32_t>& address,
                                uint32_t entrySize, uint32_t entryCount, int32_t& handle) {
  int32_t s = CreateObject(fd, port, objectType, 1, address, handle);
  if (s == 0) s = SetU32(fd, port, handle, 0x00E40002, entrySize);
  if (s == 0) s = SetU32(fd, port, handle, 0x00E40003, entryCount);
  if (s == 0) s = Simple(fd, 3, port, handle);
  if (s == 0) s = Simple(fd, 5, port, handle);
  return s;
}

}  // namespace simtest
