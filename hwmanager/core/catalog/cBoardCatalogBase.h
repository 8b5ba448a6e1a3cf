#pragma once
// The catalogue queries every build answers the same way from its
// `GetBoardCatalogEntry`, the core's firmware table and an FPGA-name table.
#include "hwmanager/core/catalog/iBoardCatalog.h"

class cBoardCatalogBase : public iBoardCatalog {
 public:
  // `fpgaImages`: the build's FPGA-name table of `fpgaImageCount` entries.
  cBoardCatalogBase(const char* const* fpgaImages, uint32_t fpgaImageCount)
      : m_fpgaImages(fpgaImages), m_fpgaImageCount(fpgaImageCount) {}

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

 private:
  const char* const* m_fpgaImages;
  uint32_t m_fpgaImageCount;
};
