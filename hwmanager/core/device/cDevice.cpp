/*
 * Drives one board through its accessor. The constructor copies the scan entry's data, Instantiate
 * makes the ports and the mutex, and MatchScanEntry registers the ports with the store. Calls that
 * need the open node pass CheckInitialized, which adds the device's lasting m_status to the
 * caller's status and expects a successful Open before it. Opens and port applications are counted
 * separately, and applications have to be unloaded while the node is still open for the accessor
 * to hear of it. Local status copies serve steps that must run despite an earlier error or keep
 * their own error from the caller.
 */
#include "hwmanager/core/device/cDevice.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "hwmanager/core/catalog/iBoardCatalog.h"
#include "hwmanager/core/config/cHwConfigLink.h"
#include "hwmanager/core/dob/cDobMaker.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/osdep/NamedMutex.h"
#include "hwmanager/core/port/cDevPort.h"
#include "hwmanager/core/trace/cHwmTrace.h"
#include "kelvornStatus.h"

using namespace kelvrnhm;

cDevice::cDevice(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
                 cHwConfigLink* link, cEnsStatus& status)
    : m_refreshNumber(refreshNumber), m_link(link) {
  cHwmTrace trace(m_status, kFileIdDevice, __LINE__, "init");
  // Slots beyond the real port count keep this error for good, so GetPortStatus answers -1 and
  // "interface not found" for them.
  for (tPortRecord& record : m_portRecords)
    record.status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrInterfaceNotFound);
  tDeviceFeeder feeder;
  cDeviceScan::QueryDeviceAttribute(busType, entry, feeder, m_status, CurrentHwmBuild().makeAccessor);
  trace.Unsigned(feeder.m_BusType, "feeder.m_BusType  %x\n");
  trace.Unsigned(refreshNumber, "refreshNumber  %x\n");
  m_BusType = feeder.m_BusType;
  m_HardwareId = feeder.m_HardwareId;
  m_HardwareRev = feeder.m_HardwareRev;
  m_SerialNum = feeder.m_SerialNum;
  m_SlotNum = feeder.m_SlotNum;
  m_chassisType = feeder.chassisType;
  m_interfacePath = feeder.interfacePath;
  m_accessor = feeder.accessor;
  // The string copies may run out of memory; the failure is noted in m_status and construction
  // goes on.
  try {
    m_chassisName = feeder.chassisName;
    m_ccaRevision = feeder.ccaRevision;
    m_deviceName = feeder.deviceName;
  } catch (const std::bad_alloc&) {
    InternalError<kFileIdDevice>(m_status, __LINE__);
  }
  // m_ports and m_portRecords hold kMaxPorts slots. A larger count is refused and m_portCount
  // stays 0, so that the port loops run no rounds instead of passing the end of the arrays.
  if (feeder.portCount > kMaxPorts)
    InternalError<kFileIdDevice>(m_status, __LINE__);
  else
    m_portCount = feeder.portCount;
  if (m_link == nullptr) InternalError<kFileIdDevice>(m_status, __LINE__);
  trace.Unsigned(m_HardwareId, "m_HardwareId  %x\n");
  trace.Unsigned(m_SerialNum, "m_SerialNum  %x\n");
  trace.Unsigned(static_cast<uint32_t>(m_SlotNum), "m_SlotNum  %x\n");
  trace.Unsigned(m_HardwareRev, "m_HardwareRev  %x\n");
  (void)status;
}

cDevice::~cDevice() {
  cEnsStatus ignored;
  cHwmTrace trace(ignored, kFileIdDevice, __LINE__, "~cDevice");
  trace.Unsigned(m_SerialNum, "m_SerialNum  %x ");
  // The ports were given a pointer to this device, so they go first, while the mutex and the
  // accessor still exist.
  for (cDevPort*& port : m_ports) {
    delete port;
    port = nullptr;
  }
  kel::vbx::osdep::Mutex::destroy(m_deviceMutex);
  // Drops only this device's reference; a data object that took one through GetAccessorHandle
  // keeps the accessor alive.
  m_accessor.reset();
}

const iBoardCatalog& cDevice::Catalog() const { return m_link->Catalog(); }

void cDevice::Instantiate(uint32_t refreshNumber, int32_t registryIndex, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "Instantiate");
  trace.Unsigned(refreshNumber, "RefreshNumber  %x ");
  trace.Unsigned(static_cast<uint32_t>(registryIndex), "DevIndex %x ");
  trace.Unsigned(m_SerialNum, "m_SerialNum  %x ");
  status.Merge(m_status);
  if (status.IsNonFatal()) {
    for (uint32_t index = 0; index < m_portCount; ++index) {
      // A fresh status for each port lets the remaining ports be made after one has failed. The
      // failed slot stays null, which InitApplication checks, and its error is merged into
      // `status`.
      cEnsStatus portStatus;
      cDevPort* port = new (std::nothrow) cDevPort(registryIndex, this, static_cast<int32_t>(index), portStatus);
      if (port == nullptr) {
        InternalError<kFileIdDevice>(status, __LINE__);
      } else if (portStatus.IsFatal()) {
        delete port;
        status.Merge(portStatus);
      } else {
        m_ports[index] = port;
      }
    }
    // Hardware id and serial number in hex make the name the same in each process that sees this
    // board: id 0x1A with serial 0x2B gives "kel_Ens_DeviceMutexName1a_2b". The longest result, 23
    // + 8 + 1 + 8 = 40 characters, fits the buffer.
    char name[96];
    std::snprintf(name, sizeof name, "%s%x_%x", kDeviceMutexPrefix, m_HardwareId, m_SerialNum);
    try {
      kel::vbx::osdep::Mutex::create(m_deviceMutex, kel::vbx::WideString::FromLocalText(name));
    } catch (const kel::vbx::osdep::UntrustedLockPath& refused) {
      m_deviceMutex = nullptr;
      trace.Text(refused.what(), "untrusted lock path %s ");
      status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrUntrustedFile);
    } catch (...) {
      m_deviceMutex = nullptr;
      InternalError<kFileIdDevice>(status, __LINE__);
    }
    // Makes a failure here last: with m_status fatal, CheckInitialized, live opens and
    // MatchScanEntry refuse from now on.
    m_status.Merge(status);
  }
  // Reached after a failure too. MatchScanEntry then returns at once if m_status is fatal, while
  // the registry index is taken in either case.
  MatchScanEntry(m_deviceName, refreshNumber);
  m_registryIndex = registryIndex;
}

// The refresh number is adopted unless m_status is fatal, the name differs or the device reports
// "not open". A node that denies access therefore still counts as matched, with the denial stored
// in its port records.
bool cDevice::MatchScanEntry(const std::string& deviceName, uint32_t refreshNumber) {
  if (m_status.IsFatal()) return false;
  if (deviceName != m_deviceName) return false;
  cEnsStatus scratch;
  bool notOpen = false;
  m_unlistedDenial.Clear();
  // A live open that fails is not counted, so Close belongs in this branch alone.
  if (Open(true, scratch)) {
    uint32_t state = 0;
    uint32_t size = 0;
    // The state value itself is not used. The read shows whether the device answers, and its
    // status becomes the starting status of each port below.
    GetDeviceProperty(0, kPropDeviceState, sizeof state, &state, &size, scratch);
    for (uint32_t index = 0; index < m_portCount; ++index) {
      cEnsStatus portStatus = scratch;
      const int32_t port = static_cast<int32_t>(index);
      uint32_t protocolClass = 0;
      uint32_t classSize = 0;
      GetDeviceProperty(port, kPropPortProtocol, sizeof protocolClass, &protocolClass, &classSize, portStatus);
      // A port without a protocol counts as not found. Once the error is set, CheckInterface
      // refuses both store calls below, so the port is not registered and its number becomes -1.
      if (portStatus.IsNonFatal() && protocolClass == kProtocolNone)
        portStatus.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrInterfaceNotFound);
      if (m_link != nullptr) {
        m_link->RegisterPort(protocolClass, m_SerialNum, index, portStatus);
        int32_t number = -1;
        m_link->GetNumberOfPort(index, m_SerialNum, &number, portStatus);
        m_portRecords[index].number = portStatus.IsFatal() ? -1 : number;
      }
      m_portRecords[index].status = portStatus;
      if (portStatus.GetCode() == kelvornErrHwDeviceNotOpen) notOpen = true;
    }
    Close();
  } else if (scratch.GetCode() == kelvornErrDeviceAccessDenied) {
    // A node this user may not open: its ports say so, not that there is
    // no such port.
    for (uint32_t index = 0; index < m_portCount; ++index) m_portRecords[index].status = scratch;
    // Kept only while the store numbers none of the ports; otherwise the port records already tell
    // which numbers are denied.
    if (!HasListedPort()) m_unlistedDenial = scratch;
  }
  if (notOpen || scratch.GetCode() == kelvornErrHwDeviceNotOpen) return false;
  m_refreshNumber = refreshNumber;
  return true;
}

bool cDevice::HasListedPort() {
  for (uint32_t index = 0; m_link != nullptr && index < m_portCount; ++index) {
    // Each port gets its own status, so a failed lookup does not hide a later port that has a
    // number. Numbers from 0 up count as listed; -1 means none was found.
    cEnsStatus lookup;
    int32_t number = -1;
    m_link->GetNumberOfPort(index, m_SerialNum, &number, lookup);
    if (lookup.IsNonFatal() && number >= 0) return true;
  }
  return false;
}

// A true result means the caller owes one Close, even if `status` is fatal. For example, with the
// count at 0, Open(false) on a node that fails gives count 1 and m_initialized 0. A following
// Open(true) tries the node again: success makes the count 2, failure leaves it at 1.
bool cDevice::Open(bool liveOnly, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "Open");
  trace.Unsigned(liveOnly, "LiveDeviceOnly  %x ");
  bool counted = false;
  // A caller that takes the device as it is may hold it despite a lasting error, so m_status is
  // merged for live opens only.
  if (liveOnly) status.Merge(m_status);
  if (status.IsFatal()) {
    counted = false;
  } else if (m_OpenCount > 0 && (m_initialized != 0 || !liveOnly)) {
    counted = true;
  } else if (!m_accessor) {
    InternalError<kFileIdDevice>(status, __LINE__);
    counted = !liveOnly;
  } else {
    // Also when held without its node open (an open that failed, counted for
    // a caller that takes the device as it is): a live open tries the node
    // again, and tells why it cannot.
    cEnsStatus openStatus;
    m_accessor->Open(m_interfacePath.text, openStatus);
    if (openStatus.IsNonFatal()) {
      m_initialized = 1;
      counted = true;
    } else {
      counted = !liveOnly;
    }
    status.Merge(openStatus);
  }
  if (counted) ++m_OpenCount;
  trace.Unsigned(counted, "l_WasOpenCountIncremented %x ");
  trace.Unsigned(static_cast<uint32_t>(m_OpenCount), "m_OpenCount %x ");
  return counted;
}

void cDevice::Close() {
  cEnsStatus ignored;
  cHwmTrace trace(ignored, kFileIdDevice, __LINE__, "Close");
  trace.Unsigned(static_cast<uint32_t>(m_OpenCount), "m_OpenCount %x ");
  // A surplus Close is ignored, so the count cannot go below 0.
  if (m_OpenCount <= 0) return;
  // The accessor is closed only if its node was opened; a count held from a failed Open(false)
  // just drops to 0.
  if (--m_OpenCount == 0 && m_initialized != 0) {
    m_initialized = 0;
    if (m_accessor) m_accessor->Close();
  }
}

// Also returns false when the caller's status is already fatal, so a chain of guarded accessor
// calls stops at the first error without further checks.
bool cDevice::CheckInitialized(cEnsStatus& status) {
  status.Merge(m_status);
  if (status.IsFatal()) return false;
  if (!m_accessor)
    InternalError<kFileIdDevice>(status, __LINE__);
  else if (m_initialized == 0)
    status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrHwDeviceNotOpen);
  return status.IsNonFatal();
}

// Runs in a fixed order: load the application, then the FPGA image, then the port firmware, each
// step only while the status is not fatal. `*port` is cleared first and set only at the end, so a
// failed call leaves it null.
bool cDevice::InitApplication(int32_t portIndex, uint32_t firmwareConfigId, cDevPort** port, cEnsStatus& status,
                              bool loadFpga, bool loadFirmware) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "InitApplication");
  trace.Unsigned(static_cast<uint32_t>(portIndex), "Port  %x ");
  if (port != nullptr) *port = nullptr;
  status.Merge(m_status);
  if (status.IsFatal()) return false;
  // The range check covers the array, not m_portCount; a slot without a port is caught by the null
  // test.
  if (port == nullptr || portIndex < 0 || static_cast<uint32_t>(portIndex) > kMaxPortIndex ||
      m_ports[portIndex] == nullptr) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return false;
  }
  if (!LoadApplication(portIndex, firmwareConfigId, status)) return false;
  if (loadFpga) {
    std::string path;
    // The result is ignored because false may also mean that the catalogue names no image. Status
    // then stays non-fatal and the empty path is passed on.
    GetVhdlImageName(path, status);
    if (status.IsNonFatal()) DeviceFpgaUpdate(path, status, false);
  }
  if (loadFirmware && status.IsNonFatal()) {
    std::string path;
    GetFwImageName(firmwareConfigId, portIndex, path, status);
    if (status.IsNonFatal()) m_ports[portIndex]->ApplyPortFirmware(firmwareConfigId, path, status);
  }
  if (status.IsFatal()) {
    // Takes back the count from LoadApplication, so a failed start does not keep the device
    // application loaded.
    UnloadApplication(portIndex);
    return false;
  }
  *port = m_ports[portIndex];
  return true;
}

// The device application is loaded once, before the first port application. Each true result
// raises m_applicationCount and has to be matched by one UnloadApplication.
bool cDevice::LoadApplication(int32_t portIndex, uint32_t firmwareConfigId, cEnsStatus& status) {
  if (status.IsFatal()) return false;
  const bool first = m_applicationCount == 0;
  if (first && CheckInitialized(status)) m_accessor->LoadDeviceApplication(status);
  // A failed device load has made `status` fatal, so this check also keeps the port application
  // from being opened on top of it.
  if (CheckInitialized(status)) m_accessor->OpenPortApplication(portIndex, firmwareConfigId, status);
  if (status.IsFatal()) {
    // Undone only when this call did the device load; with a count above 0 other ports still use
    // it.
    if (first && m_accessor && m_initialized != 0) {
      cEnsStatus scratch;
      m_accessor->UnloadDeviceApplication(scratch);
    }
    return false;
  }
  ++m_applicationCount;
  return true;
}

void cDevice::UnloadApplication(int32_t portIndex) {
  // Works on copies of m_status, so accessor errors are dropped and the count goes down even when
  // the node is no longer open.
  cEnsStatus copy = m_status;
  if (m_applicationCount <= 0) return;
  if (CheckInitialized(copy)) m_accessor->ClosePortApplication(portIndex, copy);
  if (--m_applicationCount == 0) {
    // A new copy, so that an error from closing the port application does not prevent the device
    // unload.
    cEnsStatus unload = m_status;
    if (CheckInitialized(unload)) m_accessor->UnloadDeviceApplication(unload);
  }
}

void cDevice::ClearApplication(cDevPort* port, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "ClearApplication");
  if (port == nullptr) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  UnloadApplication(port->GetPortIndex());
}

bool cDevice::GetFwImageName(uint32_t firmwareConfigId, int32_t portIndex, std::string& path, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "GetFwImageName");
  trace.Unsigned(firmwareConfigId, "FwConfigID %x ");
  trace.Unsigned(m_HardwareId, "m_HardwareId %x ");
  trace.Unsigned(m_HardwareRev, "m_HardwareRev %x ");
  path.clear();
  // The plugged transceiver can decide the image of a configurable board, so it is read from the
  // port each time; if that read fails, no path is looked up.
  const uint32_t transceiverId = ReadPortWord(portIndex, kPropTransceiverId, status);
  trace.Unsigned(transceiverId, "dongleId %x ");
  if (status.IsFatal()) return false;
  return m_link->GetFwImagePath(m_HardwareId, m_HardwareRev, firmwareConfigId, transceiverId, path, status);
}

bool cDevice::GetVhdlImageName(std::string& path, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "GetVhdlImageName");
  trace.Unsigned(m_HardwareId, "m_HardwareId %x ");
  trace.Unsigned(m_HardwareRev, "m_HardwareRev %x ");
  path.clear();
  if (m_link == nullptr) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return false;
  }
  return m_link->GetFpgaImagePath(m_HardwareId, m_HardwareRev, path, status);
}

void cDevice::SetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t size, const void* data,
                                cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "SetDeviceProperty");
  trace.Unsigned(static_cast<uint32_t>(port), "Port  %x ");
  trace.Unsigned(propertyId, "PropertyId  %x ");
  trace.Unsigned(size, "Size  %x ");
  if (status.IsFatal()) return;
  // Only ids of the port class need a valid port; for other ids any value, -1 included, passes.
  if (PropertyClassOf(propertyId) == kClassPort && (port < 0 || static_cast<uint32_t>(port) >= m_portCount)) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  if (CheckInitialized(status)) m_accessor->SetDeviceProperty(propertyId, data, size, status);
}

void cDevice::SetPortProperty(int32_t port, uint32_t propertyId, uint32_t size, const void* data,
                              cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "SetPortProperty");
  trace.Unsigned(static_cast<uint32_t>(port), "Port  %x ");
  trace.Unsigned(propertyId, "PropertyId  %x ");
  trace.Unsigned(size, "Size  %x ");
  if (status.IsFatal()) return;
  // Stricter than SetDeviceProperty: an id outside the port class is refused as well. The negative
  // test comes before the cast, so the comparison sees a plain index.
  if (PropertyClassOf(propertyId) != kClassPort || port < 0 || static_cast<uint32_t>(port) >= m_portCount) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  if (CheckInitialized(status)) m_accessor->SetPortProperty(port, propertyId, data, size, status);
}

void cDevice::LedBlink(int32_t port, bool on, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "LedBlink");
  trace.Signed(port, "Port %d ");
  trace.Unsigned(on, "On %x ");
  if (status.IsFatal()) return;
  if (port < 0 || static_cast<uint32_t>(port) >= m_portCount) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  if (CheckInitialized(status)) m_accessor->LedBlink(port, on ? 1 : 0, status);
}

void cDevice::BeginTest(cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "BeginTest");
  if (CheckInitialized(status)) m_accessor->BeginTest(status);
}

void cDevice::TestDevice(uint32_t* percent, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "TestDevice");
  // Starts at 100, so if the device cannot be asked, a caller polling until the test is complete
  // does not wait forever.
  uint32_t progress = 100;
  if (CheckInitialized(status)) m_accessor->TestDevice(&progress, status);
  trace.Signed(static_cast<int32_t>(progress), "PercentProgressed %d ");
  if (percent != nullptr) *percent = progress;
}

void cDevice::EndTest(cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "EndTest");
  // Starts from m_status instead of the caller's status, so the test is ended even after it
  // failed. The result is merged into the caller's status afterwards; ResetDevice works the same
  // way.
  cEnsStatus copy = m_status;
  if (CheckInitialized(copy)) m_accessor->EndTest(copy);
  status.Merge(copy);
}

void cDevice::ResetDevice(cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "ResetDevice");
  cEnsStatus copy = m_status;
  if (CheckInitialized(copy)) m_accessor->ResetDevice(copy);
  status.Merge(copy);
}

void cDevice::Action(uint32_t actionCode, const void* request, uint32_t requestSize, void* response,
                     uint32_t responseSize, uint32_t* bytesReturned, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "Action");
  trace.Signed(static_cast<int32_t>(actionCode), "ActionCodet %d ");
  trace.Unsigned(requestSize, "RequestSize %x ");
  trace.Unsigned(responseSize, "ResponseSize %x ");
  // Stays 0 if the device is not asked, and is handed out in that case too, so the caller never
  // reads a stale count.
  uint32_t returned = 0;
  if (CheckInitialized(status))
    m_accessor->Action(actionCode, request, requestSize, response, responseSize, &returned, status);
  trace.Unsigned(returned, "rBytesReturned %x ");
  if (bytesReturned != nullptr) *bytesReturned = returned;
}

void cDevice::ReadRegister(uint32_t a, uint32_t b, uint32_t* value, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (value == nullptr) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  const uint32_t request[2] = {a, b};
  uint32_t response = 0;
  uint32_t returned = 0;
  // Action 2 sends the two words, 8 bytes, and expects 4 back. A shorter answer is an error, and
  // `*value` is written only after a full one.
  Action(2, request, sizeof request, &response, sizeof response, &returned, status);
  if (status.IsFatal()) return;
  if (returned < sizeof response) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  *value = response;
}

void cDevice::WriteRegister(uint32_t a, uint32_t b, uint32_t c, cEnsStatus& status) {
  if (status.IsFatal()) return;
  const uint32_t request[3] = {a, b, c};
  uint32_t returned = 0;
  // Action 1 carries three words, 12 bytes, and expects no answer.
  Action(1, request, sizeof request, nullptr, 0, &returned, status);
}

void cDevice::WritePacket(uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length, const void* data,
                          cEnsStatus& status) {
  if (status.IsFatal()) return;
  // Null data is refused even for length 0.
  if (length > kMaxPacketData || data == nullptr) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  // The request has a fixed size: a at 0, c at 4, d at 8, b at 12, data from 16 and length at 512,
  // which ends at byte 516. Note that c comes before b. The largest data, 124 bytes, ends at 140;
  // the gaps stay zero, and all 516 bytes are sent whatever the length.
  uint8_t request[kPacketRequestSize] = {};
  std::memcpy(request + 0, &a, 4);
  std::memcpy(request + 4, &c, 4);
  request[8] = d;
  std::memcpy(request + 12, &b, 4);
  std::memcpy(request + 16, data, length);
  std::memcpy(request + 512, &length, 4);
  uint32_t returned = 0;
  Action(0, request, sizeof request, nullptr, 0, &returned, status);
}

void cDevice::getTimeStamp(int32_t port, uint32_t bufferSize, void* time, uint32_t* size, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "getTimeStamp");
  trace.Signed(port, "Port %d ");
  // Set before any check, so a caller with a missing or short buffer still learns the size needed.
  if (size != nullptr) *size = 8;
  if (status.IsFatal()) return;
  if (time == nullptr || bufferSize < 8) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  uint64_t stamp = 0;
  if (CheckInitialized(status)) m_accessor->GetTimeStamp(port, &stamp, status);
  // Copied bytewise, so the caller's buffer need not be aligned for a 64-bit value.
  if (status.IsNonFatal()) std::memcpy(time, &stamp, sizeof stamp);
}

std::unique_ptr<iDobMaker> cDevice::CreateDobMaker(int32_t portIndex, cEnsStatus& status) {
  // A maker supplied by the build takes precedence; cDobMaker is the fallback.
  if (const auto makeDobMaker = CurrentHwmBuild().makeDobMaker) return makeDobMaker(this, portIndex, status);
  return std::make_unique<cDobMaker>(this, portIndex, status);
}

kelhtl::SharedPtr<iDeviceAccessor> cDevice::GetAccessorHandle(cEnsStatus& status) {
  if (!m_accessor) InternalError<kFileIdDevice>(status, __LINE__);
  // Returned even when empty, so the caller has to check the status or the handle.
  return m_accessor;
}

void* cDevice::MapMemory(uint16_t pageIndex, uint64_t length, uint32_t writable,
                         nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) {
  // Asks for an accessor only, not for an open node. UnmapMemory does the same, so a mapping can
  // still be passed back after the last Close.
  if (!m_accessor) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return nullptr;
  }
  return m_accessor->MapMemory(pageIndex, length, writable, mapping, status);
}

void cDevice::UnmapMemory(nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) {
  if (!m_accessor) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  m_accessor->UnmapMemory(mapping, status);
}

int32_t cDevice::GetPortStatus(int32_t portIndex, cEnsStatus& status) {
  if (portIndex < 0 || static_cast<uint32_t>(portIndex) > kMaxPortIndex) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return -1;
  }
  // Answers from the last MatchScanEntry without asking the store or the device, so a number
  // changed since then is not seen here.
  status.Merge(m_portRecords[portIndex].status);
  return m_portRecords[portIndex].number;
}

void cDevice::GetPortNumberIfTransceiver(int32_t portIndex, int32_t* number, cEnsStatus& status) {
  status.Merge(m_status);
  if (number != nullptr) *number = -1;
  if (status.IsFatal()) return;
  // A failed read of the dongle id stays in `scratch`: the caller gets -1 without an error, just
  // as for a port that has no transceiver. Only errors of the number lookup reach `status`.
  cEnsStatus scratch;
  const uint32_t dongle = ReadPortWord(portIndex, kPropDongleId, scratch);
  if (scratch.IsNonFatal() && dongle == kDongleWithTransceiver && m_link != nullptr)
    m_link->GetNumberOfPort(static_cast<uint32_t>(portIndex), m_SerialNum, number, status);
}
