#pragma once
// Note for the simulator: the driver status word at the end of every output
// record is a whole status word (code, then the info word with bit 31 for an
// error and the kind in bits 14-15). A word whose info is 0 counts as empty
// and is ignored by the merge, so busy (21) and every other driver code must
// come with a non-empty info word (e.g. 0x80000000 | 1 << 14 for an error).
//
// Device-node I/O seam.
//
// Every open, ioctl, read, write and mmap the hardware managers make on a
// kernel device node goes through the Device* functions below. They call the
// operating system, except for a simulated node: a regular file (not a
// character device) whose first 8 bytes are kSimulatedNodeMagic. For such a
// node the simulator library kSimulatorLibraryName is loaded once by name, its
// backend is taken from
//     extern "C" nKELAPAL000::iDeviceIoBackend* kelsim_GetDeviceIoBackend();
// and every call on that descriptor (and on mappings made through it) is
// routed to the backend. Without the library a simulated node fails to open
// with ENODEV.
//
// Conventions are those of the system calls: -1 (or MAP_FAILED) with errno
// set on failure. A backend reports failures the same way.
//
// Backend descriptors: the backend's Open returns its own descriptor number;
// the seam hands the caller a real descriptor (a duplicate of an open file
// description on the node file) and keeps the mapping, so descriptors of both
// kinds never collide. A backend may therefore return any non-negative int.

namespace nKELAPAL000 {

struct iDeviceIoBackend {
  virtual ~iDeviceIoBackend();
  virtual int Open(const char* path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual long Read(int fd, void* buf, unsigned long n) = 0;
  virtual long Write(int fd, const void* buf, unsigned long n) = 0;
  virtual void* Mmap(void* addr, unsigned long length, int prot, int flags, int fd,
                     long offset) = 0;
  virtual int Munmap(void* addr, unsigned long length) = 0;
};

// First bytes of a simulated node file.
inline constexpr char kSimulatedNodeMagic[8] = {'K', 'E', 'L', 'S', 'I', 'M', 'N', 'D'};
// The simulator library, loaded by name when a simulated node is opened.
inline constexpr const char* kSimulatorLibraryName = "libkelsimdriver.so.0";
// Its exported entry point.
inline constexpr const char* kSimulatorBackendSymbol = "kelsim_GetDeviceIoBackend";

int DeviceOpen(const char* path, int flags);
int DeviceClose(int fd);
int DeviceIoctl(int fd, unsigned long request, void* arg);
long DeviceRead(int fd, void* buf, unsigned long n);
long DeviceWrite(int fd, const void* buf, unsigned long n);
void* DeviceMmap(void* addr, unsigned long length, int prot, int flags, int fd, long offset);
int DeviceMunmap(void* addr, unsigned long length);

// Test hooks, not for production use. The first routes simulated nodes to
// `backend` instead of the loaded library (null restores loading by name).
// The second loads the backend from `library` (a name or path; null restores
// kSimulatorLibraryName) at the next open of a simulated node; descriptors
// already open keep their backend.
void DeviceIoSetBackendForTesting(iDeviceIoBackend* backend);
void DeviceIoSetLibraryForTesting(const char* library);

}  // namespace nKELAPAL000
