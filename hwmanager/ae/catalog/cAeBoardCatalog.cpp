/*
 * Answers questions about a board from a constant table keyed by PCI device id.
 * GetBoardCatalogEntry does the lookup, and the model, bus kind and protocol class queries build a
 * fresh entry through it and pick out one field. An id missing from the table therefore reaches
 * their callers as an internal error in status. The image-name and configurable queries give fixed
 * answers without consulting the table.
 */
#include "hwmanager/ae/catalog/cAeBoardCatalog.h"

#include <cstring>

#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "hwmanager/core/hwmIds.h"

namespace kelvrnhm_ae_1_0 {

namespace {

// The names are string literals, so the pointer copied into a catalogue entry stays valid for the
// whole run.
struct tAeCatalogRow {
  uint32_t pciDeviceId;
  const char* modelName;
  uint32_t modelNumber;
};

constexpr tAeCatalogRow kAeCatalogRows[] = {
    {31261, "KEL PXIe-785261 Automotive Ethernet", 785261},
    {31319, "KEL PXIe-785319 Automotive Ethernet", 785319},
    {31320, "KEL PXIe-785320 Automotive Ethernet", 785320},
    {31353, "KEL PXIe-785353 Automotive Ethernet (Q512 prototype)", 785353},
    {31430, "KEL PXIe-785430 Automotive Ethernet", 785430},
};

const tAeCatalogRow* FindAeCatalogRow(uint32_t pciDeviceId) {
  for (const tAeCatalogRow& row : kAeCatalogRows)
    if (row.pciDeviceId == pciDeviceId) return &row;
  return nullptr;
}

}  // namespace

const cAeBoardCatalog& AeBoardCatalog() {
  // Built on the first call; C++ guarantees that concurrent first callers get the same finished
  // object.
  static const cAeBoardCatalog catalog;
  return catalog;
}

void cAeBoardCatalog::GetBoardCatalogEntry(tBoardCatalogEntry& entry, uint32_t hardwareId, uint32_t,
                                           cEnsStatus& status) const {
  // Cleared before the lookup, so an unknown id leaves default values and not those of an earlier
  // board.
  entry = tBoardCatalogEntry{};
  const tAeCatalogRow* row = FindAeCatalogRow(hardwareId);
  if (row == nullptr) {
    status.SetInternalError(kAeComponent, kAeCatalogFileId, __LINE__);
    return;
  }
  entry.modelName = row->modelName;
  entry.modelNumber = row->modelNumber;
  entry.busKind = kAeBusKindPxiExpress;
  entry.protocolClass = kAeProtocolEthernet;
}

bool cAeBoardCatalog::GetCatalogFwImageName(uint32_t, uint32_t, uint32_t, const char* const*,
                                            const char** name) const {
  if (name != nullptr) *name = nullptr;
  return true;
}

bool cAeBoardCatalog::GetCatalogFpgaImageName(uint32_t, const char* const*, const char** name) const {
  if (name != nullptr) *name = nullptr;
  return true;
}

// False means that the property is not one of the two served here. True means that it was handled,
// even when the board is unknown and status carries the error. A null value pointer turns the call
// into a size query.
bool cAeBoardCatalog::GetCatalogModelProperty(uint32_t hardwareId, uint32_t propertyId, uint32_t bufferSize,
                                              void* value, uint32_t* neededSize, cEnsStatus& status) const {
  if (propertyId != kelvrnhm::kPropModelNumber && propertyId != kelvrnhm::kPropModelName) return false;
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, status);
  if (status.IsFatal()) return true;
  if (propertyId == kelvrnhm::kPropModelNumber) {
    if (neededSize != nullptr) *neededSize = sizeof entry.modelNumber;
    // A buffer too small for the number is left untouched, whereas a name is cut to fit.
    if (value != nullptr && bufferSize >= sizeof entry.modelNumber)
      std::memcpy(value, &entry.modelNumber, sizeof entry.modelNumber);
    return true;
  }
  const size_t length = std::strlen(entry.modelName);
  if (neededSize != nullptr) *neededSize = static_cast<uint32_t>(length) + 1;
  if (value == nullptr || bufferSize == 0) return true;
  // One byte is kept for the terminator: the first row's name has 35 characters, so neededSize is
  // 36, and a buffer of 8 gets 7 characters and the terminator. The zero-size test above keeps
  // bufferSize - 1 from wrapping.
  const size_t copied = length < bufferSize - 1 ? length : bufferSize - 1;
  std::memcpy(value, entry.modelName, copied);
  static_cast<char*>(value)[copied] = '\0';
  return true;
}

uint32_t cAeBoardCatalog::GetCatalogBusKind(uint32_t hardwareId, cEnsStatus& status) const {
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, 0, status);
  return entry.busKind;
}

uint32_t cAeBoardCatalog::GetCatalogProtocolClass(uint32_t hardwareId, uint32_t portConfiguration,
                                                  cEnsStatus& status) const {
  tBoardCatalogEntry entry;
  GetBoardCatalogEntry(entry, hardwareId, portConfiguration, status);
  return entry.protocolClass;
}

bool cAeBoardCatalog::IsCatalogConfigurable(uint32_t, cEnsStatus&) const { return false; }

}  // namespace kelvrnhm_ae_1_0
