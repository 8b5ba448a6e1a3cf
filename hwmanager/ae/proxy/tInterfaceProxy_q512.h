/*
 * Holds one tInterfaceProxy_ae by value and offers the same interface in front of it. Methods with
 * a body here hand their arguments and the caller's status to m_node unchanged, so results,
 * handles and errors are the node's own. Both ways of opening lead to Open, because the property
 * table must have its size before ports are looked up in it. The table is the only state this
 * class adds to the node; it has its own mutex, which the forwarding methods do not take.
 */
#pragma once
// The device node of a q512 board: the requests of the other
// automotive-Ethernet boards, except six that these boards lack (answered
// -52002 without a request) and three properties answered on the host.
// Every node operation (open, close, is-open, ioctl, read, write, map,
// unmap) reaches the held node proxy, so closing the accessor closes the
// node. A mutex guards the per-port property table.
#include <mutex>
#include <vector>

#include "hwmanager/ae/proxy/tInterfaceProxy_ae.h"

namespace nKELAPAL000 {
class tDeviceInterfaceIterator;
}

namespace kelvrnhm_ae_1_0 {

inline constexpr uint32_t kQ512PropertyZero = 0x0013FFF8;
inline constexpr uint32_t kQ512PropertyFive = 0x0013FFF7;
inline constexpr uint32_t kQ512PropertyPortByte = 0x0210FEEA;

// True for PCI device id 0xC4C4 with subsystem id 0xC4C4 or 0x7A79. Throws
// kelerr::Exception when either bus property cannot be read.
bool IsQ512Board(nKELAPAL000::tDeviceInterfaceIterator& entry);

// The virtual base gives the object a single tDeviceInterfaceProxy part, shared with any other
// base that also derives from it virtually.
class tInterfaceProxy_q512 : public virtual nKELAPAL000::tDeviceInterfaceProxy, public iInterfaceProxy_ae {
 public:
  static constexpr const char kComponent[] = "kelvrnae";

  tInterfaceProxy_q512() = default;
  ~tInterfaceProxy_q512() override = default;

  // Opens the node and sizes the property table to the board's port count;
  // entries kept from an earlier open keep their values.
  void Open(const char* path, nKELAPAL000::tStatus& status);

  // Both open calls must go through Open: opening m_node directly would leave the property table
  // without its size.
  void open(const char* path, nKELAPAL000::tStatus& status) override { Open(path, status); }
  void openThroughInterface(const char* path, nKELAPAL000::tStatus& status) override { Open(path, status); }
  // Closes the node only. m_table is left alone, which is how its entries can carry over to the
  // next open.
  int close() override { return m_node.close(); }
  bool isOpen() const override { return m_node.isOpen(); }
  // The request code is not looked at here, so a raw request reaches the node even where the typed
  // method of this class answers on the host.
  uint32_t ioctl(uint32_t request, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                 nKELAPAL000::tStatus& status) override {
    return m_node.ioctl(request, input, inputSize, output, outputSize, status);
  }
  long read(void* buffer, uint64_t size, nKELAPAL000::tStatus& status) override {
    return m_node.read(buffer, size, status);
  }
  long write(const void* data, uint64_t size, nKELAPAL000::tStatus& status) override {
    return m_node.write(data, size, status);
  }
  // The mapping is made by m_node, so the same record has to come back through unmap of this
  // object.
  void* map(uint32_t pageIndex, uint64_t length, uint32_t writable, nKELAPAL000::tMappingRecord& mapping,
            nKELAPAL000::tStatus& status) override {
    return m_node.map(pageIndex, length, writable, mapping, status);
  }
  void unmap(nKELAPAL000::tMappingRecord& mapping) override { m_node.unmap(mapping); }

  // The handle comes from the node and is not translated. The other object methods pass it back as
  // it is, so it has meaning only together with this node.
  void CreateObject(uint32_t port, uint32_t protocolByte1, uint32_t direction, uint32_t protocolByte2,
                    int32_t& handle, tDriverStatus& status) override {
    m_node.CreateObject(port, protocolByte1, direction, protocolByte2, handle, status);
  }
  void DestroyObject(uint32_t port, uint32_t handle, tDriverStatus& status) override {
    m_node.DestroyObject(port, handle, status);
  }
  // The buffer is given as an integer address, so the compiler checks neither its type nor its
  // lifetime.
  void CommitObject(uint32_t port, uint32_t handle, uint64_t bufferAddress, uint64_t bufferSize,
                    tDriverStatus& status) override {
    m_node.CommitObject(port, handle, bufferAddress, bufferSize, status);
  }
  void DecommitObject(uint32_t port, uint32_t handle, tDriverStatus& status) override {
    m_node.DecommitObject(port, handle, status);
  }
  void StartObject(uint32_t port, uint32_t handle, tDriverStatus& status) override {
    m_node.StartObject(port, handle, status);
  }
  void StopObject(uint32_t port, uint32_t handle, tDriverStatus& status) override {
    m_node.StopObject(port, handle, status);
  }
  void SetProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value, uint32_t size,
                   tDriverStatus& status) override;
  void GetProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size, int32_t& bytesWritten,
                   tDriverStatus& status) override;
  void Request0B(uint64_t value64, uint32_t value32, tDriverStatus& status) override;
  // The reference to an array makes the length part of the type: a caller's buffer of any size but
  // 24 bytes does not compile.
  void ReadState(uint32_t port, uint32_t handle, uint32_t kind, uint32_t timeoutMs, uint8_t (&record)[24],
                 tDriverStatus& status) override {
    m_node.ReadState(port, handle, kind, timeoutMs, record, status);
  }
  // The table mutex is not held during the wait, so a long timeout does not keep other threads
  // from the property table.
  void WaitForState(uint32_t port, uint32_t handle, uint32_t condition, uint32_t timeoutMs,
                    tDriverStatus& status) override {
    m_node.WaitForState(port, handle, condition, timeoutMs, status);
  }
  void Request0E(uint32_t value1, uint32_t value2, uint64_t address, uint64_t& value, uint32_t value3,
                 tDriverStatus& status) override {
    m_node.Request0E(value1, value2, address, value, value3, status);
  }
  void ConnectTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                        tDriverStatus& status) override;
  void DisconnectTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                           tDriverStatus& status) override;
  void FutureTimeTrigger(uint32_t port, uint32_t handle, uint64_t time, uint32_t timeScale,
                         tDriverStatus& status) override {
    m_node.FutureTimeTrigger(port, handle, time, timeScale, status);
  }
  void BeginSelfTest(tDriverStatus& status) override;
  void ResetDevice(tDriverStatus& status) override;
  // count is passed by reference and may come back changed, so callers should read it again after
  // the call; ReleaseDescriptors takes its count by value.
  void ReadDescriptors(uint32_t port, uint32_t handle, uint64_t arrayAddress, uint64_t& count, uint32_t timeoutMs,
                       uint32_t mode, tDriverStatus& status) override {
    m_node.ReadDescriptors(port, handle, arrayAddress, count, timeoutMs, mode, status);
  }
  void WriteDescriptors(uint32_t port, uint32_t handle, uint64_t arrayAddress, uint64_t& count, uint32_t timeoutMs,
                        uint32_t mode, tDriverStatus& status) override {
    m_node.WriteDescriptors(port, handle, arrayAddress, count, timeoutMs, mode, status);
  }
  void WriteState(uint32_t port, uint32_t handle, uint32_t value, tDriverStatus& status) override;
  void ReleaseDescriptors(uint32_t port, uint32_t handle, uint64_t count, tDriverStatus& status) override {
    m_node.ReleaseDescriptors(port, handle, count, status);
  }

  // Entries of the property table (one per port).
  size_t PortTableLength() const;

 private:
  // Takes a line from its caller, so that one helper can serve several methods and the status can
  // still tell them apart.
  void NotAvailable(uint32_t line, tDriverStatus& status);
  void Resize(size_t length, nKELAPAL000::tStatus& status);

  // A member and not a base class: calls that the node makes on itself stay within it and do not
  // reach the overrides above.
  tInterfaceProxy_ae m_node;
  // Mutable so that const methods such as PortTableLength can lock it. It also makes the accessor
  // impossible to copy or move.
  mutable std::mutex m_tableMutex;
  // One byte per port. Growing the vector can move its storage, so no reference to an entry may be
  // kept after the mutex is released.
  std::vector<uint8_t> m_table;
};

}  // namespace kelvrnhm_ae_1_0
