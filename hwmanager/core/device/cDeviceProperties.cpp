// Device and port properties of cDevice: answered from the device's own
// fields, from the board catalogue, from the transceiver word, or read from
// the device through its accessor.
#include <cstring>

#include "hwmanager/core/catalog/iBoardCatalog.h"
#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/image/cImageFile.h"
#include "hwmanager/core/trace/cHwmTrace.h"

using namespace kelvrnhm;

namespace {

// A 4-byte value: the size is always reported; a buffer must hold it.
void CopyWord(uint32_t value, uint32_t bufferSize, void* buffer, uint32_t* size, cEnsStatus& status,
              uint32_t line) {
  // The size is set before any check, so a caller can pass a null buffer to ask for it, and also
  // learns it when the buffer is too small.
  if (size != nullptr) *size = sizeof value;
  if (buffer == nullptr) return;
  if (bufferSize < sizeof value) {
    InternalError<kFileIdDevice>(status, line);
    return;
  }
  std::memcpy(buffer, &value, sizeof value);
}

// A text: the size is its length plus 1; a buffer must have room for the NUL.
void CopyText(const std::string& text, uint32_t bufferSize, void* buffer, uint32_t* size, cEnsStatus& status,
              uint32_t line) {
  // "PXI1" needs 5 bytes. A shorter buffer is an error and receives nothing; the text is never
  // cut.
  const uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
  if (size != nullptr) *size = needed;
  if (buffer == nullptr) return;
  if (bufferSize < needed) {
    InternalError<kFileIdDevice>(status, line);
    return;
  }
  std::memcpy(buffer, text.c_str(), needed);
}

}  // namespace

// Tries the sources in a fixed order: own fields, board catalogue, then the port path or the
// accessor. The first that knows the property ends the search, so a property held in a field never
// reaches the device.
void cDevice::GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer,
                                uint32_t* size, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "GetDeviceProperty");
  trace.Unsigned(static_cast<uint32_t>(port), "Port  %x ");
  trace.Unsigned(propertyId, "PropertyId  %x ");
  trace.Unsigned(bufferSize, "AskSize  %x ");
  if (status.IsFatal()) return;
  const uint32_t propertyClass = PropertyClassOf(propertyId);
  // The port number matters only for port properties; for device properties it is ignored, which
  // lets ReadDeviceWord pass 0 even on a board without ports.
  if ((propertyClass != kClassDevice && propertyClass != kClassPort) ||
      (propertyClass == kClassPort && (port < 0 || static_cast<uint32_t>(port) >= m_portCount))) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  // True from these two helpers means the property was recognised, not that it succeeded; errors
  // are in status.
  if (GetDevicePropertyValue(propertyId, bufferSize, buffer, size, status)) return;
  if (GetCatalogProperty(port, propertyId, bufferSize, buffer, size, status)) return;
  if (propertyClass == kClassPort) {
    GetPortProperty(port, propertyId, bufferSize, buffer, size, status);
  } else if (propertyId == kPropStartTriggerTerminal) {
    // Reached only when the catalogue has no answer for this property; it is refused rather than
    // passed to the accessor.
    status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrHwPropertyRefused);
  } else if (CheckInitialized(status)) {
    m_accessor->GetDeviceProperty(propertyId, buffer, bufferSize, size, status);
  }
}

// Numeric values share the CopyWord call after the switch, while the text cases copy and return on
// their own.
bool cDevice::GetDevicePropertyValue(uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                                     cEnsStatus& status) {
  uint32_t value = 0;
  switch (propertyId) {
    case kPropPortsWithTransceiver: value = CountPortsWithTransceiver(false); break;
    case kPropSerialNumber: value = m_SerialNum; break;
    case kPropSlotNumber: value = static_cast<uint32_t>(m_SlotNum); break;
    case kPropChassisType: value = m_chassisType; break;
    case kPropHardwareRevision: value = m_HardwareRev; break;
    case kPropBusType: value = m_BusType; break;
    case kPropHardwareId: value = m_HardwareId; break;
    case kPropChassisName: CopyText(m_chassisName, bufferSize, buffer, size, status, __LINE__); return true;
    case kPropCcaRevision: CopyText(m_ccaRevision, bufferSize, buffer, size, status, __LINE__); return true;
    case kPropDeviceName: CopyText(m_deviceName, bufferSize, buffer, size, status, __LINE__); return true;
    default: return false;
  }
  CopyWord(value, bufferSize, buffer, size, status, __LINE__);
  return true;
}

bool cDevice::GetCatalogProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer,
                                 uint32_t* size, cEnsStatus& status) {
  switch (propertyId) {
    case kPropBusKind: {
      const uint32_t busKind = Catalog().GetCatalogBusKind(m_HardwareId, status);
      if (status.IsNonFatal()) CopyWord(busKind, bufferSize, buffer, size, status, __LINE__);
      return true;
    }
    case kPropPortProtocol: {
      // The protocol depends on board and transceiver together, so the transceiver id is read
      // first. If that read fails, the result is still true, which keeps the caller from trying
      // another source.
      const uint32_t transceiverId = ReadPortWord(port, kPropTransceiverId, status);
      if (status.IsFatal()) return true;
      const uint32_t protocolClass = Catalog().GetCatalogProtocolClass(m_HardwareId, transceiverId, status);
      if (status.IsNonFatal()) CopyWord(protocolClass, bufferSize, buffer, size, status, __LINE__);
      return true;
    }
    default: {
      // The catalogue writes to a local size because the caller's pointer may be null.
      uint32_t needed = 0;
      if (!Catalog().GetCatalogModelProperty(m_HardwareId, propertyId, bufferSize, buffer, &needed, status))
        return false;
      if (size != nullptr) *size = needed;
      return true;
    }
  }
}

void cDevice::GetPortProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                              cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "GetPortProperty");
  trace.Unsigned(static_cast<uint32_t>(port), "Port  %x ");
  trace.Unsigned(propertyId, "PropertyId  %x ");
  if (status.IsFatal()) return;
  // Checked again here because ReadPortWord enters without passing through GetDeviceProperty.
  if (PropertyClassOf(propertyId) != kClassPort || port < 0 || static_cast<uint32_t>(port) >= m_portCount) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  if (propertyId == kPropPortTimeStamp) {
    getTimeStamp(port, bufferSize, buffer, size, status);
  } else if (propertyId >= kPropTransceiverId && propertyId <= kPropTransceiverAttrLast) {
    getDongleProperty(port, propertyId, bufferSize, buffer, size, status);
  } else if (CheckInitialized(status)) {
    m_accessor->GetPortProperty(port, propertyId, buffer, bufferSize, size, status);
  }
}

bool cDevice::IsConfigurable(cEnsStatus& status) { return Catalog().IsCatalogConfigurable(m_HardwareId, status); }

// Reads the port's transceiver word and derives the dongle and transceiver ids from it. Other
// attributes are read from the accessor, but only after the word shows that a transceiver is
// there.
void cDevice::getDongleProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer,
                                uint32_t* size, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "getDongleProperty");
  trace.Signed(port, "Port %d ");
  if (size != nullptr) *size = 4;
  // A null buffer is an error here even when size is given, unlike in CopyWord; a pure size query
  // fails although *size has been set to 4.
  if (buffer == nullptr || bufferSize < 4) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return;
  }
  const bool configurable = IsConfigurable(status);
  // A board that is not configurable keeps this fixed word, so both ids can be answered without
  // asking the device.
  uint32_t word = kFixedTransceiverWord;
  if (configurable && CheckInitialized(status)) {
    uint32_t got = 0;
    m_accessor->GetPortProperty(port, kPropTransceiverWord, &word, sizeof word, &got, status);
  }
  if (status.IsFatal()) return;
  const uint32_t dongle = DongleIdOf(word);
  uint32_t value = 0;
  if (propertyId == kPropDongleId) {
    value = dongle;
  } else if (propertyId == kPropTransceiverId) {
    // The transceiver id is the low four bits of the word: a word ending in 0x2B gives 11. With
    // any other dongle id the answer is kNoTransceiverId and not an error, which
    // CountPortsWithTransceiver relies on.
    value = dongle == kDongleWithTransceiver ? (word & 0xFu) : kNoTransceiverId;
  } else if (!configurable) {
    status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrHwNoTransceiverSupport);
    return;
  } else if (dongle != kDongleWithTransceiver) {
    status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrHwPortNotReady);
    return;
  } else {
    uint32_t got = 0;
    m_accessor->GetPortProperty(port, propertyId, &value, sizeof value, &got, status);
    if (status.IsFatal()) return;
  }
  std::memcpy(buffer, &value, sizeof value);
}

// Goes through the virtual GetDeviceProperty, so an override in a derived class can answer. The
// value starts at 0 and a failed read may leave it so; callers must look at status before trusting
// it.
uint32_t cDevice::ReadDeviceWord(uint32_t propertyId, cEnsStatus& status) {
  uint32_t value = 0;
  uint32_t size = 0;
  GetDeviceProperty(0, propertyId, sizeof value, &value, &size, status);
  return value;
}

uint32_t cDevice::ReadPortWord(int32_t port, uint32_t propertyId, cEnsStatus& status) {
  uint32_t value = 0;
  uint32_t size = 0;
  GetPortProperty(port, propertyId, sizeof value, &value, &size, status);
  return value;
}

// The plain count is simply the number of ports. Otherwise each port is asked for its transceiver
// id, and the first failed read ends the loop with the count so far; the error is not reported.
uint32_t cDevice::CountPortsWithTransceiver(bool plain) {
  if (plain) return m_portCount;
  cEnsStatus scratch;
  uint32_t count = 0;
  for (uint32_t index = 0; index < m_portCount; ++index) {
    const uint32_t transceiverId = ReadPortWord(static_cast<int32_t>(index), kPropTransceiverId, scratch);
    if (scratch.IsFatal()) break;
    if (transceiverId != kNoTransceiverId) ++count;
  }
  return count;
}

// Dongle ids 1, 3 and 14 mark a port as not ready. The loop ends as soon as status is fatal, so
// later ports are then not read.
void cDevice::CheckDongles(cEnsStatus& status) {
  for (uint32_t index = 0; index < m_portCount && status.IsNonFatal(); ++index) {
    const uint32_t dongle = ReadPortWord(static_cast<int32_t>(index), kPropDongleId, status);
    if (status.IsNonFatal() && (dongle == 1 || dongle == 3 || dongle == 14))
      status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrHwPortNotReady);
  }
}

void cDevice::GetStateWithDongleCheck(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status) {
  uint32_t state = 0;
  uint32_t got = 0;
  // The qualified call is required: a virtual one would come back to the kPropDeviceState case of
  // cDevicePci and recurse without end.
  cDevice::GetDeviceProperty(0, kPropDeviceState, sizeof state, &state, &got, status);
  CheckDongles(status);
  // CopyPropertyValue does nothing on a fatal status, so a failed dongle check withholds the state
  // that was read.
  CopyPropertyValue(&state, sizeof state, buffer, bufferSize, size, status, __LINE__);
}

// Same as GetStateWithDongleCheck, with a version check of the FPGA in between.
void cDevice::GetStateWithFpgaAndDongleCheck(void* buffer, uint32_t bufferSize, uint32_t* size,
                                             cEnsStatus& status) {
  uint32_t state = 0;
  uint32_t got = 0;
  cDevice::GetDeviceProperty(0, kPropDeviceState, sizeof state, &state, &got, status);
  if (status.IsNonFatal()) {
    std::string path;
    GetVhdlImageName(path, status);
    cImageFile image;
    // Failing to open the image file stays in openStatus and only skips the version check; the
    // state can still be returned. An empty image name skips it too.
    cEnsStatus openStatus;
    if (status.IsNonFatal() && !path.empty() && image.OpenFile(path.c_str(), openStatus) &&
        !IsFpgaVersion(image.GetImageVersion(), status))
      status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrHwFpgaVersionMismatch);
  }
  CheckDongles(status);
  CopyPropertyValue(&state, sizeof state, buffer, bufferSize, size, status, __LINE__);
}

// Shared copy for the state and PCI properties. The caller must give a buffer, a size pointer or
// both. Unlike CopyWord it sets *size only on success, so a buffer that is too small does not
// reveal the size needed.
void cDevice::CopyPropertyValue(const void* value, uint32_t valueSize, void* buffer, uint32_t bufferSize,
                                uint32_t* size, cEnsStatus& status, uint32_t line) {
  if (status.IsFatal()) return;
  if (value == nullptr || (buffer == nullptr && size == nullptr)) {
    InternalError<kFileIdDevice>(status, line);
    return;
  }
  if (buffer != nullptr) {
    if (bufferSize < valueSize) {
      InternalError<kFileIdDevice>(status, line);
      return;
    }
    std::memcpy(buffer, value, valueSize);
  }
  if (size != nullptr) *size = valueSize;
}
