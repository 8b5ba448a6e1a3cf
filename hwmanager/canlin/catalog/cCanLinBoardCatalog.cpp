#include "hwmanager/canlin/catalog/cCanLinBoardCatalog.h"

#include <cstring>

#include "hwmanager/core/hwmIds.h"

namespace kelvrnhm::canlin {

const char* const kFirmwareImages[kFirmwareImageCount] = {
    "vornPciCanFirmware.enb",      "vornPciLinFirmware.enb",      "vornFlexRayFirmware.enb",
    "vornQSeriesCanFirmware.enb",  "vornQSeriesLinFirmware.enb",  "vornH707CanFirmware.enb",
    "vornH707LinFirmware.enb",     "vornPxie8512CanFirmware.enb", "vornPxie8512LinFirmware.enb",
    "vornUsbMk1CanFirmware.enb",   "vornUsbMk1LinFirmware.enb",
};

const char* const kFpgaImages[kFpgaImageCount] = {
    "ensCan1PortFpga.enb",        "ensCan2PortsFpga.enb",       "",
    "ensLin2PortsFpga.enb",       "",                           "ensFlexray2PortsFpga.enb",
    "ensCanQSeries1PortFpga.enb", "ensLinQSeries1PortFpga.enb", "ens9880_2PortFpga.enb",
    "ens9880_1PortFpga.enb",      "",                           "ensPxie8512_2PortFpga.enb",
    "ensPxie8512_6PortFpga.enb",  "ensUsbFpga.enb",             "ensPcie8512_2PortFpga.enb",
    "ensPcie8512_4PortFpga.enb",
};

namespace {

struct tRow {
  uint32_t hardwareIds[2];  // 0: no second id
  const char* modelName;
  uint32_t modelNumber;
  uint32_t busKind;
  uint32_t protocolClass;   // fixed rows
  bool configurable;
  uint32_t firmwareIndex;   // fixed rows; CAN firmware of configurable rows
  uint32_t linFirmwareIndex;
  uint32_t fpgaIndex;
};

constexpr uint32_t kCan = kProtocolCan;
constexpr uint32_t kLin = kProtocolLin;
constexpr uint32_t kFlexRay = kProtocolFlexRay;

constexpr tRow kRows[] = {
    // Fixed rows F1-F22.
    {{0x1101, 0}, "KEL PXI-8461 CAN/LS", 8461, kBusKindPxi, kCan, false, 0, 0, 0},
    {{0x1102, 0}, "KEL PXI-8461 CAN/LS", 8461, kBusKindPxi, kCan, false, 0, 0, 1},
    {{0x1103, 0}, "KEL PXI-8462 CAN/HS", 8462, kBusKindPxi, kCan, false, 0, 0, 0},
    {{0x1104, 0}, "KEL PXI-8462 CAN/HS", 8462, kBusKindPxi, kCan, false, 0, 0, 1},
    {{0x1105, 0}, "KEL PXI-8463 CAN/XS", 8463, kBusKindPxi, kCan, false, 0, 0, 0},
    {{0x1106, 0}, "KEL PXI-8463 CAN/XS", 8463, kBusKindPxi, kCan, false, 0, 0, 1},
    {{0x1107, 0}, "KEL PXI-8464 LIN", 8464, kBusKindPxi, kLin, false, 1, 0, 3},
    {{0x1108, 0}, "KEL PXI-8465 FlexRay", 8465, kBusKindPxi, kFlexRay, false, 2, 0, 5},
    {{0x1109, 0}, "KEL PCI-8461 CAN/LS", 8461, kBusKindPci, kCan, false, 0, 0, 0},
    {{0x110A, 0}, "KEL PCI-8461 CAN/LS", 8461, kBusKindPci, kCan, false, 0, 0, 1},
    {{0x110B, 0}, "KEL PCI-8462 CAN/HS", 8462, kBusKindPci, kCan, false, 0, 0, 0},
    {{0x110C, 0}, "KEL PCI-8462 CAN/HS", 8462, kBusKindPci, kCan, false, 0, 0, 1},
    {{0x110D, 0}, "KEL PCI-8463 CAN/XS", 8463, kBusKindPci, kCan, false, 0, 0, 0},
    {{0x110E, 0}, "KEL PCI-8463 CAN/XS", 8463, kBusKindPci, kCan, false, 0, 0, 1},
    {{0x110F, 0}, "KEL PCI-8464 LIN", 8464, kBusKindPci, kLin, false, 1, 0, 3},
    {{0x1110, 0}, "KEL PCI-8465 FlexRay", 8465, kBusKindPci, kFlexRay, false, 2, 0, 5},
    {{0x1111, 0}, "KEL 9861 CAN/LS", 9861, kBusKindModule, kCan, false, 3, 0, 6},
    {{0x1112, 0}, "KEL 9862 CAN/HS", 9862, kBusKindModule, kCan, false, 3, 0, 6},
    {{0x1113, 0}, "KEL 9866 LIN", 9866, kBusKindModule, kLin, false, 4, 0, 7},
    {{0x1114, 0x1115}, "KEL USB-8491", 8491, kBusKindUsb, kCan, false, 9, 0, 13},
    {{0x1116, 0x1117}, "KEL USB-8492", 8492, kBusKindUsb, kLin, false, 10, 0, 13},
    {{0x1118, 0x1119}, "KEL USB-8493", 8493, kBusKindUsb, kCan, false, 9, 0, 13},
    // Configurable rows C1-C6.
    {{0x1201, 0}, "KEL 9880", 9880, kBusKindModule, 0, true, 5, 6, 8},
    {{0x1202, 0}, "KEL-VORN Integrated Device", 9880, kBusKindModule, 0, true, 3, 4, 9},
    {{0x1203, 0}, "KEL PXIe-8512", 8512, kBusKindPxiExpress, 0, true, 7, 8, 12},
    {{0x1204, 0}, "KEL PXIe-8512", 8512, kBusKindPxiExpress, 0, true, 7, 8, 11},
    {{0x1205, 0}, "KEL PCIe-8512", 8512, kBusKindPciExpress, 0, true, 7, 8, 15},
    {{0x1206, 0}, "KEL PCIe-8512", 8512, kBusKindPciExpress, 0, true, 7, 8, 14},
};

const tRow* FindRow(uint32_t hardwareId) {
  if (hardwareId == 0) return nullptr;
  for (const tRow& row : kRows)
    if (row.hardwareIds[0] == hardwareId || row.hardwareIds[1] == hardwareId) return &row;
  return nullptr;
}

void InitCatalogEntry(tBoardCatalogEntry& entry, const tRow& row) {
  entry.modelName = row.modelName;
  entry.modelNumber = row.modelNumber;
  entry.busKind = row.busKind;
  entry.protocolClass = row.protocolClass;
  entry.configurable = false;
  entry.firmwareIndex = row.firmwareIndex;
  entry.fpgaIndex = row.fpgaIndex;
}

// Protocol and firmware follow the transceiver plugged into the port.
void InitConfigurableCatalogEntry(tBoardCatalogEntry& entry, const tRow& row, uint32_t transceiverId) {
  entry.modelName = row.modelName;
  entry.modelNumber = row.modelNumber;
  entry.busKind = row.busKind;
  entry.configurable = true;
  entry.fpgaIndex = row.fpgaIndex;
  if (transceiverId >= 1 && transceiverId <= 4) {
    entry.protocolClass = kProtocolCan;
    entry.firmwareIndex = row.firmwareIndex;
  } else if (transceiverId == 6) {
    entry.protocolClass = kProtocolLin;
    entry.firmwareIndex = row.linFirmwareIndex;
  } else {
    entry.protocolClass = kProtocolNone;
    entry.firmwareIndex = 0;
  }
}

}  // namespace

const cCanLinBoardCatalog& CanLinBoardCatalog() {
  static const cCanLinBoardCatalog catalog;
  return catalog;
}

void cCanLinBoardCatalog::GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId,
                                               uint32_t portConfiguration, cEnsStatus& status) const {
  entry = tBoardCatalogEntry{};
  const tRow* row = FindRow(hardwareId);
  if (row == nullptr) {
    status.SetInternalError(kCatalogComponent, kCatalogFileId, __LINE__);
    return;
  }
  if (row->configurable)
    InitConfigurableCatalogEntry(entry, *row, portConfiguration);
  else
    InitCatalogEntry(entry, *row);
}

bool cCanLinBoardCatalog::GetCatalogFwImageName(uint32_t tableKind, uint32_t hardwareId, uint32_t portConfiguration,
                                                const char* const* callerTable, const char** name) const {
  if (name == nullptr) return false;
  cEnsStatus lookup;
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, portConfiguration, lookup);
  if (lookup.IsFatal()) return false;
  if (tableKind == 0) {
    if (callerTable == nullptr) return false;
    *name = callerTable[entry.firmwareIndex];
    return true;
  }
  if ((tableKind != 1 && tableKind != 2) || entry.firmwareIndex >= kFirmwareImageCount) return false;
  *name = kFirmwareImages[entry.firmwareIndex];
  return true;
}

bool cCanLinBoardCatalog::GetCatalogFpgaImageName(uint32_t hardwareId, const char* const* callerTable,
                                                  const char** name) const {
  if (name == nullptr) return false;
  cEnsStatus lookup;
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, lookup);
  if (lookup.IsFatal() || (callerTable == nullptr && entry.fpgaIndex >= kFpgaImageCount)) return false;
  *name = callerTable != nullptr ? callerTable[entry.fpgaIndex] : kFpgaImages[entry.fpgaIndex];
  return true;
}

void cCanLinBoardCatalog::CopyCatalogText(const char* text, uint32_t bufferSize, void* buffer,
                                          uint32_t* neededSize) {
  const size_t length = std::strlen(text);
  if (neededSize != nullptr) *neededSize = static_cast<uint32_t>(length) + 1;
  if (buffer == nullptr || bufferSize == 0) return;
  const size_t copied = length < bufferSize - 1 ? length : bufferSize - 1;
  std::memcpy(buffer, text, copied);
  static_cast<char*>(buffer)[copied] = '\0';
}

bool cCanLinBoardCatalog::GetCatalogModelProperty(uint32_t hardwareId, uint32_t propertyId, uint32_t bufferSize,
                                                  void* value, uint32_t* neededSize, cEnsStatus& status) const {
  if (propertyId != kPropModelNumber && propertyId != kPropModelName) return false;
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, status);
  if (status.IsFatal()) return true;
  if (propertyId == kPropModelNumber) {
    if (neededSize != nullptr) *neededSize = sizeof entry.modelNumber;
    if (value != nullptr && bufferSize >= sizeof entry.modelNumber)
      std::memcpy(value, &entry.modelNumber, sizeof entry.modelNumber);
  } else {
    CopyCatalogText(entry.modelName, bufferSize, value, neededSize);
  }
  return true;
}

uint32_t cCanLinBoardCatalog::GetCatalogBusKind(uint32_t hardwareId, cEnsStatus& status) const {
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, status);
  return entry.busKind;
}

uint32_t cCanLinBoardCatalog::GetCatalogProtocolClass(uint32_t hardwareId, uint32_t portConfiguration,
                                                      cEnsStatus& status) const {
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, portConfiguration, status);
  return entry.protocolClass;
}

bool cCanLinBoardCatalog::IsCatalogConfigurable(uint32_t hardwareId, cEnsStatus& status) const {
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, status);
  return entry.configurable;
}

}  // namespace kelvrnhm::canlin
