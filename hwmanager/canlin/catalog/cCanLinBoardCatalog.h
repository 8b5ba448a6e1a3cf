#pragma once
// The board catalogue of the CAN/LIN hardware manager: one row per hardware
// id, the firmware image table (as table kinds 1 and 2) and the FPGA image
// table. Stateless.
#include "hwmanager/core/catalog/iBoardCatalog.h"

namespace kelvrnhm::canlin {

// Status location of the catalogue.
inline constexpr uint32_t kCatalogComponent = 20;
inline constexpr uint32_t kCatalogFileId = 1;

inline constexpr uint32_t kFirmwareImageCount = 11;
inline constexpr uint32_t kFpgaImageCount = 16;
extern const char* const kFirmwareImages[kFirmwareImageCount];
extern const char* const kFpgaImages[kFpgaImageCount];

class cCanLinBoardCatalog final : public iBoardCatalog {
 public:
  void GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId, uint32_t portConfiguration,
                            cEnsStatus& status) const override;
  bool GetCatalogFwImageName(uint32_t tableKind, uint32_t hardwareId, uint32_t portConfiguration,
                             const char* const* callerTable, const char** name) const override;
  bool GetCatalogFpgaImageName(uint32_t hardwareId, const char* const* callerTable,
                               const char** name) const override;
  bool GetCatalogModelProperty(uint32_t hardwareId, uint32_t propertyId, uint32_t bufferSize, void* value,
                               uint32_t* neededSize, cEnsStatus& status) const override;
  uint32_t GetCatalogBusKind(uint32_t hardwareId, cEnsStatus& status) const override;
  uint32_t GetCatalogProtocolClass(uint32_t hardwareId, uint32_t portConfiguration,
                                   cEnsStatus& status) const override;
  bool IsCatalogConfigurable(uint32_t hardwareId, cEnsStatus& status) const override;

  // Copies the text with its NUL, cut to the buffer and always terminated;
  // `neededSize` gets the length plus 1.
  static void CopyCatalogText(const char* text, uint32_t bufferSize, void* buffer, uint32_t* neededSize);
};

// The process's one catalogue.
const cCanLinBoardCatalog& CanLinBoardCatalog();

}  // namespace kelvrnhm::canlin
