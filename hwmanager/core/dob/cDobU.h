#pragma once
// The generic hardware data object (writing, command and configuration
// objects), base of the other data-object classes. Every operation forwards
// to the device accessor with the object's port index and handle.
#include <memory>

#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/dob/iDobDevice.h"
#include "hwmanager/core/dob/iDobEnsIF.h"
#include "hwmanager/core/proxy/tMessageAddress.h"
#include "hwmanager/core/stream/cCommandStream.h"

class cIcoU;

class cDobU : public iDobEnsIF {
 public:
  static constexpr uint8_t kMode = 3;
  static constexpr uint32_t kMaxEventData = 64;
  static constexpr uint32_t kPropertyTransceiverId = 0xE3000A;
  static constexpr uint32_t kPropertyClusterSetting = 0xE20013;
  static constexpr uint32_t kPropertyOptionalValue = 0x0AE50004;
  static constexpr uint32_t kPropertyStatusBlockSize = 0xE50005;
  static constexpr uint32_t kPropertyStateRowSize = 0xE50006;

  // Creates the object on the device (request 1).
  cDobU(cIcoU* interfaceObject, int32_t parentHandle, iDobDevice* device, int32_t port,
        const kelvrnpi::tMessageAddress* objectId, uint32_t objectType, uint32_t dataStreamType,
        uint8_t protocolType, cEnsStatus& status);
  ~cDobU() override;
  cDobU(const cDobU&) = delete;
  cDobU& operator=(const cDobU&) = delete;

  uint32_t GetVersion() const override { return m_type; }
  uint32_t GetConstant() const override { return 0; }
  void Commit(cEnsStatus& status) override;
  void DeCommit(cEnsStatus& status) override;
  void Read(uint32_t askSize, uint32_t* returnedSize, void* data, cEnsStatus& status, uint32_t frameCount,
            uint32_t* returnedFrames) override;
  bool HasNewData(cEnsStatus& status) override;
  void Write(uint32_t size, const void* data, cEnsStatus& status) override;
  void GetProperty(uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                   cEnsStatus& status) override;
  void SetProperty(uint32_t propertyId, uint32_t size, const void* value, cEnsStatus& status,
                   uint32_t flag) override;
  void Start(cEnsStatus& status, uint32_t flag) override;
  void ControlInterface(cEnsStatus& status, uint32_t value) override;
  void Stop(cEnsStatus& status, uint32_t flag) override;
  void Flush(cEnsStatus& status) override;
  void Connect(uint32_t sourceTerminal, uint32_t destinationTerminal, cEnsStatus& status) override;
  void Disconnect(uint32_t sourceTerminal, uint32_t destinationTerminal, cEnsStatus& status) override;
  void Connect(const char* sourceTerminal, const char* destinationTerminal, cEnsStatus& status) override;
  void Disconnect(const char* ignored1, const char* ignored2, cEnsStatus& status) override;
  void CreateEventRef(uint32_t eventType, uint32_t eventFlags, const void* data, uint32_t dataSize,
                      int32_t* waitRef, cEnsStatus& status) override;
  void Wait(uint32_t waitRef, uint32_t timeout, void* data, uint32_t* value, cEnsStatus& status) override;
  void StopVzTimedLoop(uint32_t ignored, cEnsStatus& status) override;
  void AbortWaitRef(uint32_t waitRef, cEnsStatus& status) override;
  void DeleteWaitRef(uint32_t waitRef, cEnsStatus& status) override;
  void GetState(uint32_t offset, uint32_t size, void* data, cEnsStatus& status) override;
  void CreateCommandStream(iCommandStreamEnsIF** stream, uint32_t maxRequestSize, uint32_t maxResponseSize,
                           cEnsStatus& status, bool synchronous) override;
  void DeleteCommandStream(iCommandStreamEnsIF* stream, cEnsStatus& status) override;
  int32_t GetObjectHandle() const override { return m_ObjectHandle; }
  void SetInterfaceValue(uint32_t value, cEnsStatus& status, uint32_t ignored1, uint32_t ignored2) override;
  void Close(cEnsStatus& status) override;
  uint32_t GetPropertyU32(uint32_t propertyId, cEnsStatus& status) override;
  void ReadStateRow(uint32_t row, uint32_t offset, uint32_t size, void* data, cEnsStatus& status) override;

  int32_t GetPortIndex() const { return m_PortIndex; }
  int32_t GetWaitRef() const { return m_WaitRef; }
  uint16_t GetStateRow() const { return m_StateRow; }

 protected:
  // Internal error, product error: component 2, this module's file id.
  static void InternalError(cEnsStatus& status, uint32_t line);
  static void ProductError(cEnsStatus& status, uint32_t line, int32_t code);
  // The port is ready to move frames (status block readiness word, unless
  // the port's transceiver makes it always ready).
  bool CheckReady(cEnsStatus& status);
  // The device is still there (its status block does not read all ones).
  bool CheckPresent(cEnsStatus& status);
  // False when the status holds an error or the object has no accessor
  // (then with an internal error).
  bool Usable(cEnsStatus& status);
  // Runs `operation` on a fresh status word and merges it into `status`
  // afterwards, so it runs also when `status` already holds an error.
  template <typename Operation>
  void RunAlways(cEnsStatus& status, Operation operation) {
    cEnsStatus fresh;
    if (m_accessor)
      operation(fresh);
    else
      InternalError(fresh, __LINE__);
    status.Merge(fresh);
  }
  iDeviceAccessor* Accessor() const { return m_accessor.get(); }
  iDobDevice* Device() const { return m_device; }
  cIcoU* InterfaceObject() const { return m_interface; }

  uint32_t m_type = 0;
  int32_t m_ObjectHandle = 0;
  int32_t m_ParentHandle;
  int32_t m_WaitRef = -1;
  int32_t m_PortIndex;
  uint16_t m_StateRow = 0;

 private:
  kelhtl::SharedPtr<iDeviceAccessor> m_accessor;
  iDobDevice* m_device;
  std::unique_ptr<cCommandStream> m_stream;
  cIcoU* m_interface;
  std::unique_ptr<iDobRouting> m_routing;
};
