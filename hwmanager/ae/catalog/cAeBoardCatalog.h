#pragma once
// The board catalogue of the automotive-Ethernet build: five PXI Express
// boards keyed by PCI device id, all of the Ethernet protocol class, none
// with firmware or FPGA image files. Stateless.
#include <cstdint>

#include "hwmanager/core/catalog/iBoardCatalog.h"

namespace kelvrnhm_ae_1_0 {

// Status location of the catalogue.
inline constexpr uint32_t kAeCatalogFileId = 1;
inline constexpr uint32_t kAeBusKindPxiExpress = 5;
inline constexpr uint32_t kAeProtocolEthernet = 6;

class cAeBoardCatalog final : public iBoardCatalog {
 public:
  void GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId, uint32_t portConfiguration,
                            cEnsStatus& status) const override;
  // No image names: `*name` becomes null, and success.
  bool GetCatalogFwImageName(uint32_t tableKind, uint32_t hardwareId, uint32_t portConfiguration,
                             const char* const* callerTable, const char** name) const override;
  bool GetCatalogFpgaImageName(uint32_t hardwareId, const char* const* callerTable,
                               const char** name) const override;
  bool GetCatalogModelProperty(uint32_t hardwareId, uint32_t propertyId, uint32_t bufferSize, void* value,
                               uint32_t* neededSize, cEnsStatus& status) const override;
  uint32_t GetCatalogBusKind(uint32_t hardwareId, cEnsStatus& status) const override;
  uint32_t GetCatalogProtocolClass(uint32_t hardwareId, uint32_t portConfiguration,
                                   cEnsStatus& status) const override;
  // No transceiver (dongle) boards in this build.
  bool IsCatalogConfigurable(uint32_t hardwareId, cEnsStatus& status) const override;
};

// The process's one catalogue.
const cAeBoardCatalog& AeBoardCatalog();

}  // namespace kelvrnhm_ae_1_0
