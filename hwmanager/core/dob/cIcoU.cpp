/*
 * Creates the port's interface object on the device and maps two areas of device memory, the
 * status block and the state table. Other objects of the port use the status block to test
 * presence and readiness, and the state table to read their own row. The constructor stops at the
 * first failure, and the destructor then unmaps only what was mapped.
 */
#include "hwmanager/core/dob/cIcoU.h"

#include "hwmanager/core/dob/DobTrace.h"

using kelvrnhm::kFileIdDataObject;

namespace {
const kelvrnpi::tMessageAddress kEmptyObjectId{};
constexpr uint32_t kAlwaysReadyTransceiver = 13;
}  // namespace

cIcoU::cIcoU(iDobDevice* device, int32_t port, cEnsStatus& status)
    : cDobU(nullptr, kParentHandle, device, port, &kEmptyObjectId, kObjectType, 0, 0, status) {
  if (status.IsFatal()) return;
  const uint16_t base = static_cast<uint16_t>(static_cast<uint32_t>(port) * kPagesPerPort);

  const uint32_t blockSize = GetPropertyU32(kPropertyStatusBlockSize, status);
  void* block = status.IsFatal() ? nullptr
                                 : Device()->MapMemory(static_cast<uint16_t>(base + kStatusBlockPage), blockSize, 0,
                                                       m_statusBlockMapping, status);
  if (status.IsFatal()) return;
  m_statusBlock = cMappedTable(1, blockSize, block);

  const uint32_t rows = GetPropertyU32(kPropertyStateRowCount, status);
  const uint32_t rowSize = GetPropertyU32(kPropertyStateRowSize, status);
  // Multiplied in 64 bits: 0x10000 rows of 0x10000 bytes would wrap to 0 in 32.
  const uint64_t length = static_cast<uint64_t>(rows) * rowSize;
  void* table = status.IsFatal() ? nullptr
                                 : Device()->MapMemory(static_cast<uint16_t>(base + kStateTablePage), length, 0,
                                                       m_stateTableMapping, status);
  if (status.IsFatal()) return;
  m_stateTable = cMappedTable(rows, rowSize, table);

  // A separate status keeps a failed transceiver query from failing the construction; the port
  // then simply uses the normal readiness check.
  cEnsStatus fresh;
  uint32_t transceiver = 0;
  uint32_t size = 0;
  Device()->GetPortProperty(port, kPropertyTransceiverId, sizeof transceiver, &transceiver, &size, fresh);
  m_alwaysReady = !fresh.IsFatal() && transceiver == kAlwaysReadyTransceiver;
}

cIcoU::~cIcoU() {
  cEnsStatus fresh;
  if (m_statusBlockMapping.address != nullptr) Device()->UnmapMemory(m_statusBlockMapping, fresh);
  // A second status, so that an error from the first unmapping does not hold back the second.
  cEnsStatus second;
  if (m_stateTableMapping.address != nullptr) Device()->UnmapMemory(m_stateTableMapping, second);
}

void cIcoU::ControlInterface(cEnsStatus& status, uint32_t value) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "ControlInterface");
  trace.Unsigned(value, "Value %x ");
  if (!Usable(status)) return;
  Accessor()->ControlInterface(m_PortIndex, m_ObjectHandle, static_cast<uint8_t>(value), status);
}

bool cIcoU::IsGone() const {
  uint32_t word = 0;
  // An incomplete copy counts as not gone.
  return m_statusBlock.CopyEntry(0, kStatusWordOffset, sizeof word, &word) == sizeof word && word == 0xFFFFFFFFu;
}

void cIcoU::GetState(uint32_t offset, uint32_t size, void* data, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "GetState");
  if (status.IsFatal()) return;
  if (IsGone()) {
    ProductError(status, __LINE__, kelvornErrHwDeviceNotOpen);
    return;
  }
  // Unlike the generic object, this one reports from the status block and not from a row of the
  // state table.
  m_statusBlock.CopyEntry(0, offset, size, data);
}

void cIcoU::SetInterfaceValue(uint32_t value, cEnsStatus& status, uint32_t, uint32_t) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "SetInterfaceValue");
  trace.Unsigned(value, "Value %x ");
  if (!Usable(status)) return;
  Accessor()->SetInterfaceValue(m_PortIndex, value, status);
}

void cIcoU::ReadStateRow(uint32_t row, uint32_t offset, uint32_t size, void* data, cEnsStatus& status) {
  if (status.IsFatal()) return;
  m_stateTable.CopyEntry(row, offset, size, data);
}
