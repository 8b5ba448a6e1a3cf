#pragma once
// The board catalogue as the hardware-manager core asks it: what a hardware
// id says about a board (model, bus kind, protocol, transceiver support) and
// which firmware and FPGA image files it needs. Each hardware-manager build
// supplies its own table.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

struct tBoardCatalogEntry {
  const char* modelName = nullptr;
  uint32_t modelNumber = 0;
  uint32_t busKind = 0;        // 1 PCI, 2 PXI, 3 USB, 4 module, 5 PXI Express, 6 PCI Express
  uint32_t protocolClass = 0;  // 0 none, 1 CAN, 2 FlexRay, 3 LIN
  bool configurable = false;   // the ports' protocol follows the plugged transceiver
  uint32_t firmwareIndex = 0;
  uint32_t fpgaIndex = 0;
};

class iBoardCatalog {
 public:
  virtual ~iBoardCatalog() = default;

  // Fills `entry` from the row of `hardwareId`; `portConfiguration` (the
  // port's transceiver id) matters only for configurable boards. An unknown
  // id leaves the entry zeroed and records an internal error.
  virtual void GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId, uint32_t portConfiguration,
                                    cEnsStatus& status) const = 0;
  // Table kind 0 reads `callerTable` (failure without one), kinds 1 and 2
  // the built-in firmware table. False for an unknown id or kind.
  virtual bool GetCatalogFwImageName(uint32_t tableKind, uint32_t hardwareId, uint32_t portConfiguration,
                                     const char* const* callerTable, const char** name) const = 0;
  // The caller's table when given, else the built-in FPGA table.
  virtual bool GetCatalogFpgaImageName(uint32_t hardwareId, const char* const* callerTable,
                                       const char** name) const = 0;
  // Model number (0x80E28008) and model name (0x83E28003); false for any
  // other id. `neededSize` gets the value's size (text length + 1).
  virtual bool GetCatalogModelProperty(uint32_t hardwareId, uint32_t propertyId, uint32_t bufferSize, void* value,
                                       uint32_t* neededSize, cEnsStatus& status) const = 0;
  // 0 (and an internal error) for an unknown id.
  virtual uint32_t GetCatalogBusKind(uint32_t hardwareId, cEnsStatus& status) const = 0;
  virtual uint32_t GetCatalogProtocolClass(uint32_t hardwareId, uint32_t portConfiguration,
                                           cEnsStatus& status) const = 0;
  virtual bool IsCatalogConfigurable(uint32_t hardwareId, cEnsStatus& status) const = 0;
};
