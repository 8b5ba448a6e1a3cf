#pragma once
// Everything the automotive-Ethernet build says to one board goes through
// this object: it opens the board's node with the proxy its generation
// needs, turns each operation into one request, folds the driver's status
// into the caller's word (component 24, file id 2), and retries blocking
// requests that the driver reports interrupted until their time-out.
// Operations the CAN and LIN boards need (firmware, FPGA, memory windows,
// port applications) do nothing here. No lock: the data objects and the
// device serialise their use of one board.
#include <cstdint>
#include <memory>

#include "hwmanager/ae/formats/EnetFormats.h"
#include "hwmanager/ae/proxy/iInterfaceProxy_ae.h"
#include "hwmanager/core/accessor/iDeviceAccessor.h"
#include "hwmanager/core/apal/tDeviceInterfaceProxy.h"
#include "hwmanager/core/apal/tInterfacePath.h"

namespace kelvrnhm_ae_1_0 {

// Property ids the accessor itself uses.
inline constexpr uint32_t kPropPortCount = 0x00120004;
inline constexpr uint32_t kPropSerialNumber = 0x00120005;
inline constexpr uint32_t kPropPortMac = 0x0A10FEE8;
inline constexpr uint32_t kPropPortLed = 0x0010FEE3;
inline constexpr uint32_t kPropHostIpV4 = 0x03E30015;
inline constexpr uint32_t kPropHostName = 0x03E30016;
inline constexpr uint32_t kPropHostDescription = 0x03E30017;
inline constexpr uint32_t kPropDobHostIpV4 = 0x031000EB;
inline constexpr uint32_t kPropDobHostDescription = 0x031000ED;

// The device-interface type name of these boards.
inline constexpr const char kAeInterfaceType[] = "ae_ae";

// No limit for a blocking request.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class cDeviceAccessor : public iDeviceAccessor {
 public:
  // Closed, with a plain proxy that is not open yet.
  explicit cDeviceAccessor(cEnsStatus& status);
  ~cDeviceAccessor() override = default;

  // ---- data-object operations ----
  void CreateDob(uint32_t port, uint32_t direction, uint8_t protocolByte1, uint8_t protocolByte2, int32_t* handle,
                 cEnsStatus& status);
  void DestroyDob(uint32_t port, uint32_t handle, cEnsStatus& status);  // cleanup
  void DecommitDob(uint32_t port, uint32_t handle, cEnsStatus& status);  // cleanup
  void StartDob(uint32_t port, uint32_t handle, cEnsStatus& status);
  void StopDob(uint32_t port, uint32_t handle, cEnsStatus& status);  // cleanup
  void SetDobProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value, uint32_t size,
                      cEnsStatus& status);
  bool GetDobProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size, uint32_t* returned,
                      cEnsStatus& status);
  void ConnectDobTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                           cEnsStatus& status);
  void DisconnectDobTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                              cEnsStatus& status);  // cleanup
  void CommitDob(uint32_t port, uint32_t handle, void* buffer, uint64_t size, cEnsStatus& status);
  // `count`: capacity in, descriptors filled out. Time-out 0 on an empty
  // queue is no error.
  void ReadDobQueue(uint32_t port, uint32_t handle, tEnetRxDescriptor* descriptors, uint64_t& count,
                    uint32_t timeoutMs, uint32_t readMode, cEnsStatus& status);
  void ReleaseDobQueueEntries(uint32_t port, uint32_t handle, uint64_t count, cEnsStatus& status);
  void WriteDobQueue(uint32_t port, uint32_t handle, const tEnetTxDescriptor* descriptors, uint64_t count,
                     uint32_t timeoutMs, cEnsStatus& status);
  void ReadStateTimeTrigger(uint32_t port, uint32_t handle, uint32_t kind, uint32_t timeoutMs,
                            uint8_t (&record)[24], cEnsStatus& status);
  void FutureTimeTrigger(uint32_t port, uint32_t handle, uint64_t time, uint32_t timeScale, cEnsStatus& status);
  void WaitForCondition(uint32_t port, uint32_t handle, uint32_t condition, uint32_t timeoutMs,
                        cEnsStatus& status);
  // Switches the state and waits up to 1000 ms for its condition (3 on, 2 off).
  void WriteStateAndWait(uint32_t port, uint32_t handle, uint32_t on, cEnsStatus& status);

  // ---- device operations ----
  // Waits up to 1000 ms for the node, then opens it with the proxy of the
  // "ae_ae" interface whose path is `path`. An open accessor stays as it is.
  void OpenPath(const nKELAPAL000::tInterfacePath& path, cEnsStatus& status);
  void Open(const char* devicePath, cEnsStatus& status) override;
  void Close() override;
  bool IsOpen() const override { return m_open; }
  void GetPortProperty(int32_t port, uint32_t id, void* buffer, uint32_t size, uint32_t* returned,
                       cEnsStatus& status) override;
  void SetPortProperty(int32_t port, uint32_t id, const void* value, uint32_t size, cEnsStatus& status) override;
  void GetDeviceProperty(uint32_t id, void* buffer, uint32_t size, uint32_t* returned, cEnsStatus& status) override;
  void SetDeviceProperty(uint32_t id, const void* value, uint32_t size, cEnsStatus& status) override;
  void LedBlink(int32_t port, uint8_t on, cEnsStatus& status) override;
  void BeginTest(cEnsStatus& status) override;
  void TestDevice(uint32_t* percentDone, cEnsStatus& status) override;
  void ResetDevice(cEnsStatus& status) override;

  // The request view of the current proxy (for tests and the device).
  iInterfaceProxy_ae* RequestView() const { return m_requests; }

  // ---- the core's data-object interface, mapped onto the above ----
  void CreateObject(int32_t port, int32_t parentHandle, uint8_t mode, uint8_t objectType, uint8_t dataStreamType,
                    uint8_t protocolType, const kelvrnpi::tMessageAddress* objectId, int32_t* handle,
                    uint16_t* stateRow, cEnsStatus& status) override;
  void CloseObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) override;
  void CommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) override;
  void DecommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) override;
  void StartObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) override;
  void StopObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) override;
  void SetObjectProperty(int32_t port, int32_t handle, uint8_t flag, uint32_t id, const void* value, uint32_t size,
                         cEnsStatus& status) override;
  void GetObjectProperty(int32_t port, int32_t handle, uint8_t mode, uint32_t id, void* buffer, uint32_t size,
                         uint32_t* returned, cEnsStatus& status) override;
  void ControlInterface(int32_t port, int32_t handle, uint8_t value, cEnsStatus& status) override;
  void ReadQueue(int32_t port, int32_t handle, uint32_t frameLimit, void* buffer, uint32_t bufferSize,
                 uint32_t* frames, uint32_t* bytes, cEnsStatus& status) override;
  void WriteObject(int32_t port, int32_t handle, const void* data, uint32_t dataSize, cEnsStatus& status) override;
  void FlushObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) override;
  void SendCommand(int32_t port, int32_t handle, uint8_t flags, uint32_t serviceCode, const void* request,
                   uint32_t requestSize, void* response, uint32_t responseSize, cEnsStatus& status) override;
  void CreateEvent(int32_t port, int32_t handle, uint8_t eventMode, uint16_t eventType, uint8_t eventFlags,
                   const void* data, uint32_t dataSize, uint16_t* waitRef, cEnsStatus& status) override;
  void WaitEvent(int32_t port, uint32_t ignored1, uint32_t ignored2, uint16_t waitRef, uint32_t timeout,
                 cEnsStatus& status) override;
  void AbortWait(int32_t port, uint16_t waitRef, cEnsStatus& status) override;
  void DeleteEvent(int32_t port, int32_t handle, uint8_t mode, uint16_t waitRef, cEnsStatus& status) override;
  void ConnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source, uint32_t destination,
                        cEnsStatus& status) override;
  void DisconnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source, uint32_t destination,
                           cEnsStatus& status) override;

  // ---- device slots without an effect on these boards ----
  void GetTimeStamp(int32_t, uint64_t*, cEnsStatus&) override {}
  void LoadDeviceApplication(cEnsStatus&) override {}
  void UnloadDeviceApplication(cEnsStatus&) override {}
  void EndTest(cEnsStatus&) override {}
  void BeginDeviceImage(uint32_t*, cEnsStatus&) override {}
  void WriteDeviceImageChunk(const void*, uint32_t, cEnsStatus&) override {}
  void EndDeviceImage(cEnsStatus&) override {}
  void BeginPortFirmware(int32_t, uint32_t, uint32_t, uint32_t*, cEnsStatus&) override {}
  void WritePortFirmwareChunk(int32_t, const void*, uint32_t, cEnsStatus&) override {}
  void EndPortFirmware(int32_t, cEnsStatus&) override {}
  void* MapMemory(uint16_t, uint64_t, uint32_t, nKELAPAL000::tMappingRecord&, cEnsStatus&) override {
    return nullptr;
  }
  void UnmapMemory(nKELAPAL000::tMappingRecord&, cEnsStatus&) override {}
  void OpenPortApplication(int32_t, uint32_t, cEnsStatus&) override {}
  void ClosePortApplication(int32_t, cEnsStatus&) override {}
  void SetInterfaceValue(int32_t, uint32_t, cEnsStatus&) override {}
  void BeginPortImage(int32_t, uint32_t, uint32_t*, cEnsStatus&) override {}
  void WritePortImageChunk(int32_t, const void*, uint32_t, cEnsStatus&) override {}
  void EndPortImage(int32_t, cEnsStatus&) override {}
  void StopTimedLoop(int32_t, cEnsStatus&) override {}
  void Action(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*, cEnsStatus&) override {}

 protected:
  // The host-served texts of a port (IPv4 address, interface name and
  // description, by data-object selector), answered from the host's network
  // interface that carries the port's MAC address.
  virtual void GetHostText(uint32_t port, uint32_t selector, void* buffer, uint32_t size, uint32_t* returned,
                           cEnsStatus& status);
  // Called after a successful write of one of the six persisted port
  // settings: records it in the port-settings file.
  virtual void PortSettingWritten(uint32_t port, uint32_t id, const void* value, uint32_t size, cEnsStatus& status);

 private:
  // Records the current value of `id` of every port of the board.
  void PersistAllPortsSetting(uint32_t serial, uint32_t id, const char* item, cEnsStatus& status);

  // The request discipline: open check, driver-status link, relabelling of
  // the product's own codes as user errors. True when sent without error.
  template <typename Send>
  bool Issue(cEnsStatus& status, uint32_t line, Send&& send);
  // The same on a fresh status merged into `status` (cleanup slots).
  template <typename Send>
  void IssueCleanup(cEnsStatus& status, uint32_t line, Send&& send);
  // Blocking request: retried while the driver reports an interrupted wait.
  // `send` gets the milliseconds to send. True when the driver's answer
  // stands: no error, or a read with time-out 0 that found nothing.
  template <typename Send>
  bool IssueBlocking(cEnsStatus& status, uint32_t line, uint32_t timeoutMs, bool readKind, Send&& send);
  void Install(std::shared_ptr<nKELAPAL000::tDeviceInterfaceProxy> proxy, cEnsStatus& status, uint32_t line);
  bool WaitForNode(const char* path);

  std::shared_ptr<nKELAPAL000::tDeviceInterfaceProxy> m_owner;
  iInterfaceProxy_ae* m_requests = nullptr;
  nKELAPAL000::tDeviceInterfaceProxy* m_node = nullptr;
  bool m_open = false;
};

// The accessor this build gives each found device (the scan's hook); null
// with the reason in `status` on failure.
iDeviceAccessor* MakeDeviceAccessor(cEnsStatus& status);

// Seconds (0: do not wait, negative: no limit) as the milliseconds of a
// blocking request, a started millisecond counting whole. NaN is refused
// (false).
bool TimeoutToMilliseconds(double seconds, uint32_t& milliseconds);

}  // namespace kelvrnhm_ae_1_0
