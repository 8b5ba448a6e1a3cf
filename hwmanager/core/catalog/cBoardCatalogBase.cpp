/*
 * Answers catalogue questions by fetching one row through the virtual GetBoardCatalogEntry and
 * picking a field or an image name from it. The image-name queries keep the lookup status to
 * themselves and report failure as false, while the others pass the caller's status to the lookup.
 * Queries without a port configuration look up configuration 0.
 */
#include "hwmanager/core/catalog/cBoardCatalogBase.h"

#include <cstring>

#include "hwmanager/core/catalog/CoreImageNames.h"
#include "hwmanager/core/hwmIds.h"

using namespace kelvrnhm;

bool cBoardCatalogBase::GetCatalogFwImageName(uint32_t tableKind, uint32_t hardwareId, uint32_t portConfiguration,
                                                const char* const* callerTable, const char** name) const {
  if (name == nullptr) return false;
  cEnsStatus lookup;
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, portConfiguration, lookup);
  if (lookup.IsFatal()) return false;
  // Kind 0 uses the caller's table, whose length is unknown here, so it must cover every firmware
  // index the catalogue can give. Kinds 1 and 2 share the core table, where index 10 is the last
  // one accepted.
  if (tableKind == 0) {
    if (callerTable == nullptr) return false;
    *name = callerTable[entry.firmwareIndex];
    return true;
  }
  if ((tableKind != 1 && tableKind != 2) || entry.firmwareIndex >= kFirmwareImageCount) return false;
  *name = kFirmwareImages[entry.firmwareIndex];
  return true;
}

bool cBoardCatalogBase::GetCatalogFpgaImageName(uint32_t hardwareId, const char* const* callerTable,
                                                  const char** name) const {
  if (name == nullptr) return false;
  cEnsStatus lookup;
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, lookup);
  // A caller's table takes precedence and is indexed without a bound; the limit applies to the
  // build's own table.
  if (lookup.IsFatal() || (callerTable == nullptr && entry.fpgaIndex >= m_fpgaImageCount)) return false;
  *name = callerTable != nullptr ? callerTable[entry.fpgaIndex] : m_fpgaImages[entry.fpgaIndex];
  return true;
}

void cBoardCatalogBase::CopyCatalogText(const char* text, uint32_t bufferSize, void* buffer,
                                          uint32_t* neededSize) {
  const size_t length = std::strlen(text);
  if (neededSize != nullptr) *neededSize = static_cast<uint32_t>(length) + 1;
  if (buffer == nullptr || bufferSize == 0) return;
  // The zero size was turned away above, so the subtraction cannot wrap. "ABCDE" in a 4-byte
  // buffer becomes "ABC" and a NUL, with `neededSize` 6.
  const size_t copied = length < bufferSize - 1 ? length : bufferSize - 1;
  std::memcpy(buffer, text, copied);
  static_cast<char*>(buffer)[copied] = '\0';
}

bool cBoardCatalogBase::GetCatalogModelProperty(uint32_t hardwareId, uint32_t propertyId, uint32_t bufferSize,
                                                  void* value, uint32_t* neededSize, cEnsStatus& status) const {
  // False means the property is not handled here and leaves the status alone. A failed lookup
  // still returns true, so the caller must check the status as well.
  if (propertyId != kPropModelNumber && propertyId != kPropModelName) return false;
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, status);
  if (status.IsFatal()) return true;
  if (propertyId == kPropModelNumber) {
    if (neededSize != nullptr) *neededSize = sizeof entry.modelNumber;
    // A number is copied whole or not at all. A short buffer raises no error; `neededSize` is the
    // caller's hint.
    if (value != nullptr && bufferSize >= sizeof entry.modelNumber)
      std::memcpy(value, &entry.modelNumber, sizeof entry.modelNumber);
  } else {
    CopyCatalogText(entry.modelName, bufferSize, value, neededSize);
  }
  return true;
}

uint32_t cBoardCatalogBase::GetCatalogBusKind(uint32_t hardwareId, cEnsStatus& status) const {
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, status);
  // The field is returned even after a failed lookup, so check the status before using it. The two
  // queries below behave alike.
  return entry.busKind;
}

uint32_t cBoardCatalogBase::GetCatalogProtocolClass(uint32_t hardwareId, uint32_t portConfiguration,
                                                      cEnsStatus& status) const {
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, portConfiguration, status);
  return entry.protocolClass;
}

bool cBoardCatalogBase::IsCatalogConfigurable(uint32_t hardwareId, cEnsStatus& status) const {
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, status);
  return entry.configurable;
}
