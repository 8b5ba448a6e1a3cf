#pragma once
// The interface-configuration object of a port: made first, parent of the
// port's other data objects, owner of the port's status block and object
// state table windows.
#include "hwmanager/core/apal/tMappingRecord.h"
#include "hwmanager/core/dob/cDobU.h"
#include "hwmanager/core/memory/cMappedTable.h"

class cIcoU : public cDobU {
 public:
  static constexpr int32_t kParentHandle = -2;
  static constexpr uint32_t kObjectType = 1;
  static constexpr uint32_t kPropertyStateRowCount = 0xE50001;
  static constexpr uint32_t kStatusBlockPage = 1024;
  static constexpr uint32_t kStateTablePage = 2048;
  static constexpr uint32_t kPagesPerPort = 8192;
  static constexpr uint32_t kStatusWordOffset = 16;  // readiness and state word of the status block

  cIcoU(iDobDevice* device, int32_t port, cEnsStatus& status);
  ~cIcoU() override;

  void ControlInterface(cEnsStatus& status, uint32_t value) override;
  // Reads the port status block (row 0).
  void GetState(uint32_t offset, uint32_t size, void* data, cEnsStatus& status) override;
  void SetInterfaceValue(uint32_t value, cEnsStatus& status, uint32_t ignored1, uint32_t ignored2) override;
  // Copies up to `size` bytes of object state-table row `row` from `offset`.
  void ReadStateRow(uint32_t row, uint32_t offset, uint32_t size, void* data, cEnsStatus& status) override;

  bool IsAlwaysReady() const { return m_alwaysReady; }
  // A device taken out under its open handles reads all ones through its
  // mapped windows.
  bool IsGone() const;
  const cMappedTable& StatusBlock() const { return m_statusBlock; }
  const cMappedTable& StateTable() const { return m_stateTable; }

 private:
  nKELAPAL000::tMappingRecord m_statusBlockMapping;
  cMappedTable m_statusBlock;
  nKELAPAL000::tMappingRecord m_stateTableMapping;
  cMappedTable m_stateTable;
  bool m_alwaysReady = false;
};
