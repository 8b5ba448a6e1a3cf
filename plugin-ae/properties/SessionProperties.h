#pragma once
// The session properties this library serves for an automotive-Ethernet
// session: the six counter texts, the frame filter with its program and
// listing, and the stream receive filter. A session owns one object (the
// counter-name tables and the frame-filter text), asks ServesGet/ServesSet
// first and then calls the matching operation with its data object, holding
// its session mutex.
#include <cstdint>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin-ae/properties/CounterTexts.h"

class iDobEnsIF;

namespace nVORNPLUGIN_AE100 {

class cSessionProperties {
 public:
  // Fills the three counter-name tables (out of memory: 0xBFF63010).
  explicit cSessionProperties(cEnsStatus& status);

  // Ids whose size and get, or whose set, are answered here.
  static bool ServesGet(uint32_t id);
  static bool ServesSet(uint32_t id);

  // A null data object records an internal error.
  void GetPropertySize(iDobEnsIF* dob, uint32_t id, uint32_t& size, cEnsStatus& status);
  void GetProperty(iDobEnsIF* dob, uint32_t id, uint32_t size, void* buffer, cEnsStatus& status);
  void SetProperty(iDobEnsIF* dob, uint32_t id, uint32_t size, const void* value, cEnsStatus& status);

  const std::string& FrameFilterText() const { return m_frameFilterText; }

 private:
  // The names table and values id of a counter property, or null.
  const tCounterNames* CounterTable(uint32_t id, bool& names, uint32_t& valuesId) const;

  tCounterNames m_portCounterNames;
  tCounterNames m_timeSyncCounterNames;
  tCounterNames m_powerStateCounterNames;
  std::string m_frameFilterText;
};

}  // namespace nVORNPLUGIN_AE100
