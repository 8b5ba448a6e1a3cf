/*
 * Turns a hardware id into a board's name, model number, bus, protocol and image indexes.
 * GetBoardCatalogEntry clears the caller's entry, searches kRows and fills the entry in one of two
 * ways: a fixed row brings its own protocol and firmware, a configurable row takes them from the
 * port configuration. The rows are constant and a lookup writes only to the caller's entry and
 * status, so lookups with separate arguments need no lock.
 */
#include "hwmanager/canlin/catalog/cCanLinBoardCatalog.h"

#include "hwmanager/core/catalog/CoreImageNames.h"
#include "hwmanager/core/hwmIds.h"

namespace kelvrnhm::canlin {

namespace {

// Rows are initialised by position, so a field added or moved here shifts the values of every row,
// often without a compile error.
struct tRow {
  uint32_t hardwareIds[2];  // 0: no second id
  const char* modelName;
  uint32_t modelNumber;
  uint32_t busKind;
  uint32_t protocolClass;   // fixed rows
  bool configurable;
  uint32_t firmwareIndex;   // fixed rows; CAN firmware of configurable rows
  // Read only for configurable rows with a LIN transceiver; fixed rows leave it 0.
  uint32_t linFirmwareIndex;
  uint32_t fpgaIndex;
};

constexpr uint32_t kCan = kProtocolCan;
constexpr uint32_t kLin = kProtocolLin;
constexpr uint32_t kFlexRay = kProtocolFlexRay;

// The first match wins, so an id may stand in one row only. The same model can have several rows:
// 0x1101 and 0x1102 are both the PXI-8461 and differ in the FPGA index, 0 and 1.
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
  // 0 fills the unused second id, so without this test an id of 0 would match the first row.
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
  // For example, hardware id 0x1201 gets CAN with firmware 5 for transceivers 1 to 4, and LIN with
  // firmware 6 for transceiver 6.
  if (transceiverId >= 1 && transceiverId <= 4) {
    entry.protocolClass = kProtocolCan;
    entry.firmwareIndex = row.firmwareIndex;
  } else if (transceiverId == 6) {
    entry.protocolClass = kProtocolLin;
    entry.firmwareIndex = row.linFirmwareIndex;
  } else {
    // Any other value, 0 and 5 included, is no error: the entry stays usable without a protocol.
    // Firmware index 0 is also a real index of fixed CAN rows, so callers must test the protocol,
    // not the index.
    entry.protocolClass = kProtocolNone;
    entry.firmwareIndex = 0;
  }
}

}  // namespace

cCanLinBoardCatalog::cCanLinBoardCatalog() : cBoardCatalogBase(kFpgaImages, kFpgaImageCount) {}

const cCanLinBoardCatalog& CanLinBoardCatalog() {
  // Built on the first call; the language makes that safe when several threads call at once.
  static const cCanLinBoardCatalog catalog;
  return catalog;
}

void cCanLinBoardCatalog::GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId,
                                               uint32_t portConfiguration, cEnsStatus& status) const {
  // Cleared first, so that an unknown id leaves default values and not those of an earlier board.
  entry = tBoardCatalogEntry{};
  const tRow* row = FindRow(hardwareId);
  if (row == nullptr) {
    status.SetInternalError(kCatalogComponent, kCatalogFileId, __LINE__);
    return;
  }
  // portConfiguration counts for configurable rows only; fixed rows ignore it.
  if (row->configurable)
    InitConfigurableCatalogEntry(entry, *row, portConfiguration);
  else
    InitCatalogEntry(entry, *row);
}

}  // namespace kelvrnhm::canlin
