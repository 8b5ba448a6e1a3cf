/*
 * Replaces reading and property setting of the generic object, which has no frame source of its
 * own.
 */
#pragma once
// A data object whose frames are read from a driver queue.
#include "hwmanager/core/dob/cDobU.h"

class cDobUqueRead : public cDobU {
 public:
  static constexpr uint32_t kPropertyEntrySize = 0xE40002;

  using cDobU::cDobU;

  void Read(uint32_t askSize, uint32_t* returnedSize, void* data, cEnsStatus& status, uint32_t frameCount,
            uint32_t* returnedFrames) override;
  void SetProperty(uint32_t propertyId, uint32_t size, const void* value, cEnsStatus& status,
                   uint32_t flag) override;

  int32_t GetEntrySize() const { return m_EntrySize; }

 private:
  // Stays 0 until kPropertyEntrySize has been set successfully; Read only traces it.
  int32_t m_EntrySize = 0;
};
