#pragma once
// The board catalogue of the FlexRay hardware manager: a PXI and a PCI
// board, neither configurable. Its FPGA-name table is the core's with the
// FlexRay entry spelled "ensFlexRay2PortsFpga.enb".
#include "hwmanager/core/catalog/cBoardCatalogBase.h"

namespace kelvrnhm::flexray {

class cFlexRayBoardCatalog final : public cBoardCatalogBase {
 public:
  cFlexRayBoardCatalog();
  void GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId, uint32_t portConfiguration,
                            cEnsStatus& status) const override;
};

// The process's one catalogue.
const cFlexRayBoardCatalog& FlexRayBoardCatalog();

}  // namespace kelvrnhm::flexray
