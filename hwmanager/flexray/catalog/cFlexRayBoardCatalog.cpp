/*
 * Describes the two FlexRay boards by hardware id and gives the base class an FPGA-name table that
 * differs from the core's in one entry.
 */
#include "hwmanager/flexray/catalog/cFlexRayBoardCatalog.h"

#include <array>

#include "hwmanager/core/catalog/CoreImageNames.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/flexray/hwmFlexRayIds.h"

namespace kelvrnhm::flexray {

namespace {

constexpr uint32_t kFlexRayFirmwareIndex = 2;
constexpr uint32_t kFlexRayFpgaIndex = 5;
constexpr uint32_t kModelNumber = 8465;

const std::array<const char*, kFpgaImageCount>& FlexRayFpgaImages() {
  static const std::array<const char*, kFpgaImageCount> table = [] {
    std::array<const char*, kFpgaImageCount> names{};
    // Copies the core's names so that positions stay the same and the shared table is not altered.
    for (uint32_t i = 0; i < kFpgaImageCount; ++i) names[i] = kFpgaImages[i];
    names[kFlexRayFpgaIndex] = "ensFlexRay2PortsFpga.enb";
    return names;
  }();
  return table;
}

}  // namespace

// The function-local static builds the table on first use, so it is ready even when the catalogue
// is requested during static initialization.
cFlexRayBoardCatalog::cFlexRayBoardCatalog() : cBoardCatalogBase(FlexRayFpgaImages().data(), kFpgaImageCount) {}

const cFlexRayBoardCatalog& FlexRayBoardCatalog() {
  static const cFlexRayBoardCatalog catalog;
  return catalog;
}

void cFlexRayBoardCatalog::GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId, uint32_t,
                                                cEnsStatus& status) const {
  // Clears old contents first, so an unknown id leaves a default entry, not a stale one.
  entry = tBoardCatalogEntry{};
  if (hardwareId == kPxiFlexRayBoard) {
    entry.modelName = "KEL PXI-8465 FlexRay";
    entry.busKind = kBusKindPxi;
  } else if (hardwareId == kPciFlexRayBoard) {
    entry.modelName = "KEL PCI-8465 FlexRay";
    entry.busKind = kBusKindPci;
  } else {
    // An earlier fatal error is kept.
    if (!status.IsFatal()) status.SetInternalError(kCatalogComponent, kCatalogFileId, __LINE__);
    return;
  }
  entry.modelNumber = kModelNumber;
  entry.protocolClass = kProtocolFlexRay;
  entry.firmwareIndex = kFlexRayFirmwareIndex;
  entry.fpgaIndex = kFlexRayFpgaIndex;
}

}  // namespace kelvrnhm::flexray
