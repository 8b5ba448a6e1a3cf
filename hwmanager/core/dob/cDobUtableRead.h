#pragma once
// A data object whose newest value is read from a response table in device
// memory (single-point reading). Commit maps the table; DeCommit unmaps it.
#include "hwmanager/core/apal/tMappingRecord.h"
#include "hwmanager/core/dob/cDobU.h"
#include "hwmanager/core/memory/cResponseTable.h"

class cDobUtableRead : public cDobU {
 public:
  static constexpr uint32_t kPropertyTableSize = 0xE40005;

  using cDobU::cDobU;
  ~cDobUtableRead() override;

  void Commit(cEnsStatus& status) override;
  void DeCommit(cEnsStatus& status) override;
  void Read(uint32_t askSize, uint32_t* returnedSize, void* data, cEnsStatus& status, uint32_t frameCount,
            uint32_t* returnedFrames) override;
  bool HasNewData(cEnsStatus& status) override;

  bool IsCommitted() const { return m_committed; }

 private:
  void Withdraw(cEnsStatus& status);

  bool m_committed = false;
  cResponseTable m_table;
  nKELAPAL000::tMappingRecord m_mapping;
};
