#pragma once
// The port's three raw counter arrays as texts: a table per array maps a
// counter's index to its name (an empty name: not reported); the names
// text and the values text list the named counters in index order,
// comma-separated.
#include <cstdint>
#include <map>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"

class iDobEnsIF;

namespace nVORNPLUGIN_AE100 {

using tCounterNames = std::map<int, std::string>;

// Fill a table (status last; out of memory records 0xBFF63010).
void BuildPortCounterNames(tCounterNames& names, cEnsStatus& status);
void BuildTimeSyncCounterNames(tCounterNames& names, cEnsStatus& status);
void BuildPowerStateCounterNames(tCounterNames& names, cEnsStatus& status);

// The names of `names` joined by commas.
void JoinCounterNames(std::string& text, const tCounterNames& names, cEnsStatus& status);
// The values property `valuesId` of the data object (one u64 per table
// entry), the named ones in decimal, joined by commas. Nothing on failure.
void JoinCounterValues(std::string& text, iDobEnsIF& dob, uint32_t valuesId, const tCounterNames& names,
                       cEnsStatus& status);

// Room a values text of `names` can need: 21 bytes per table entry.
inline uint32_t CounterValuesBound(const tCounterNames& names) { return 21u * uint32_t(names.size()); }

}  // namespace nVORNPLUGIN_AE100
