#pragma once
// The board catalogue of the CAN/LIN hardware manager: one row per hardware
// id over the core's firmware and FPGA image tables. Stateless.
#include "hwmanager/core/catalog/cBoardCatalogBase.h"

namespace kelvrnhm::canlin {

// Status location of the catalogue.
inline constexpr uint32_t kCatalogComponent = 20;
inline constexpr uint32_t kCatalogFileId = 1;

class cCanLinBoardCatalog final : public cBoardCatalogBase {
 public:
  cCanLinBoardCatalog();
  void GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId, uint32_t portConfiguration,
                            cEnsStatus& status) const override;
};

// The process's one catalogue.
const cCanLinBoardCatalog& CanLinBoardCatalog();

}  // namespace kelvrnhm::canlin
