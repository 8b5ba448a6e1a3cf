/*
 * Answers session property requests by id, delegating the work to the counter-text, frame-filter
 * and receive-filter functions. GetPropertySize and GetProperty first ask CounterTable whether the
 * id is a counter text. If it is not, they need a data object and pass the request to the filter
 * function for that id. Counter names come from tables filled once in the constructor, so they can
 * be read without a data object, while counter values cannot. The stored frame-filter text is the
 * one member handed on by reference, so that it stays with the session between calls.
 */
#include "plugin-ae/properties/SessionProperties.h"

#include <new>

#include "kelvornProperties.h"
#include "plugin-ae/properties/CopyText.h"
#include "plugin-ae/properties/FrameFilter.h"
#include "plugin-ae/properties/PropertyFileIds.h"
#include "plugin-ae/properties/StreamFilter.h"

namespace nVORNPLUGIN_AE100 {

namespace {

// This list and the pairs in CounterTable must name the same ids. ServesGet admits an id by this
// list, and one that CounterTable did not know would run through to the internal error at the end
// of the get functions.
bool IsCounterId(uint32_t id) {
  return id == qvPropSession_IntfEnetStatsCounterNames || id == qvPropSession_IntfEnetStatsCounterValues ||
         id == qvPropSession_IntfEnetTimePortStatsCounterNames ||
         id == qvPropSession_IntfEnetTimePortStatsCounterValues ||
         id == qvPropSession_IntfEnetStatsPhyCounterNames || id == qvPropSession_IntfEnetStatsPhyCounterValues;
}

// False means the caller must stop: either the status was already fatal and is left as it is, or
// the object is null and an internal error is recorded. The caller passes its own line so that the
// error points to the call and not to this helper.
bool HasDob(iDobEnsIF* dob, cEnsStatus& status, uint32_t line) {
  if (status.IsFatal()) return false;
  if (dob == nullptr) status.SetInternalError(kPiaeComponent, kSessionPropertiesFileId, line);
  return dob != nullptr;
}

}  // namespace

cSessionProperties::cSessionProperties(cEnsStatus& status) {
  BuildPortCounterNames(m_portCounterNames, status);
  BuildTimeSyncCounterNames(m_timeSyncCounterNames, status);
  BuildPowerStateCounterNames(m_powerStateCounterNames, status);
}

// EnetFrameFilterProgram is absent here although ServesSet has it, because its get is answered by
// the data object.
bool cSessionProperties::ServesGet(uint32_t id) {
  return IsCounterId(id) || id == qvPropSession_EnetFrameFilter || id == qvPropSession_EnetFrameFilterListing ||
         id == qvPropSession_IntfEnetEptReceiveFilter;
}

// The listing cannot be written, yet its id is claimed so that a set reaches
// SetFrameFilterListing.
bool cSessionProperties::ServesSet(uint32_t id) {
  return id == qvPropSession_EnetFrameFilter || id == qvPropSession_EnetFrameFilterProgram ||
         id == qvPropSession_EnetFrameFilterListing || id == qvPropSession_IntfEnetEptReceiveFilter;
}

// Either id of a names/values pair finds the same table, and valuesId becomes the values id of
// that pair. For IntfEnetStatsCounterNames the result is m_portCounterNames with names true and
// valuesId IntfEnetStatsCounterValues. When null is returned, valuesId keeps what the caller put
// in it.
const tCounterNames* cSessionProperties::CounterTable(uint32_t id, bool& names, uint32_t& valuesId) const {
  names = id == qvPropSession_IntfEnetStatsCounterNames || id == qvPropSession_IntfEnetTimePortStatsCounterNames ||
          id == qvPropSession_IntfEnetStatsPhyCounterNames;
  if (id == qvPropSession_IntfEnetStatsCounterNames || id == qvPropSession_IntfEnetStatsCounterValues) {
    valuesId = qvPropSession_IntfEnetStatsCounterValues;
    return &m_portCounterNames;
  }
  if (id == qvPropSession_IntfEnetTimePortStatsCounterNames || id == qvPropSession_IntfEnetTimePortStatsCounterValues) {
    valuesId = qvPropSession_IntfEnetTimePortStatsCounterValues;
    return &m_timeSyncCounterNames;
  }
  if (id == qvPropSession_IntfEnetStatsPhyCounterNames || id == qvPropSession_IntfEnetStatsPhyCounterValues) {
    valuesId = qvPropSession_IntfEnetStatsPhyCounterValues;
    return &m_powerStateCounterNames;
  }
  return nullptr;
}

void cSessionProperties::GetPropertySize(iDobEnsIF* dob, uint32_t id, uint32_t& size, cEnsStatus& status) {
  if (status.IsFatal()) return;
  bool names = false;
  uint32_t valuesId = 0;
  if (const tCounterNames* table = CounterTable(id, names, valuesId)) {
    // The size of a values text is worked out from the table alone, so this query reads no counter
    // and accepts a null data object.
    if (!names) {
      size = CounterValuesBound(*table);
      return;
    }
    std::string text;
    JoinCounterNames(text, *table, status);
    // One byte is added for the terminator, so a joined text of 10 characters needs 11. After a
    // failed join, size keeps its former value.
    if (!status.IsFatal()) size = uint32_t(text.size() + 1);
    return;
  }
  if (!HasDob(dob, status, __LINE__)) return;
  if (id == qvPropSession_EnetFrameFilter) GetFrameFilterSize(*dob, m_frameFilterText, size, status);
  else if (id == qvPropSession_EnetFrameFilterListing) GetFrameFilterListingSize(*dob, size, status);
  else if (id == qvPropSession_IntfEnetEptReceiveFilter) GetReceiveFilterSize(*dob, size, status);
  else status.SetInternalError(kPiaeComponent, kSessionPropertiesFileId, __LINE__);
}

void cSessionProperties::GetProperty(iDobEnsIF* dob, uint32_t id, uint32_t size, void* buffer, cEnsStatus& status) {
  if (status.IsFatal()) return;
  bool names = false;
  uint32_t valuesId = 0;
  if (const tCounterNames* table = CounterTable(id, names, valuesId)) {
    // Only the counter texts have their buffer checked here; for the filter ids it is passed on
    // unchecked to their get functions.
    if (buffer == nullptr) {
      status.SetInternalError(kPiaeComponent, kSessionPropertiesFileId, __LINE__);
      return;
    }
    std::string text;
    if (names) {
      // Names need no data object, so a null one matters only on the values branch below.
      JoinCounterNames(text, *table, status);
    } else if (HasDob(dob, status, __LINE__)) {
      JoinCounterValues(text, *dob, valuesId, *table, status);
    }
    CopyTextOut(text, size, buffer, status, kSessionPropertiesFileId, __LINE__);
    return;
  }
  if (!HasDob(dob, status, __LINE__)) return;
  if (id == qvPropSession_EnetFrameFilter) GetFrameFilter(*dob, m_frameFilterText, size, buffer, status);
  else if (id == qvPropSession_EnetFrameFilterListing) GetFrameFilterListing(*dob, size, buffer, status);
  else if (id == qvPropSession_IntfEnetEptReceiveFilter) GetReceiveFilter(*dob, size, buffer, status);
  else status.SetInternalError(kPiaeComponent, kSessionPropertiesFileId, __LINE__);
}

// HasDob also covers the check for an earlier fatal status. Setting the filter and setting the
// program both receive m_frameFilterText, as either can affect the text the session keeps.
void cSessionProperties::SetProperty(iDobEnsIF* dob, uint32_t id, uint32_t size, const void* value,
                                     cEnsStatus& status) {
  if (!HasDob(dob, status, __LINE__)) return;
  if (id == qvPropSession_EnetFrameFilter) SetFrameFilter(*dob, m_frameFilterText, size, value, status);
  else if (id == qvPropSession_EnetFrameFilterProgram)
    SetFrameFilterProgram(*dob, m_frameFilterText, size, value, status);
  else if (id == qvPropSession_EnetFrameFilterListing) SetFrameFilterListing(*dob, status);
  else if (id == qvPropSession_IntfEnetEptReceiveFilter) SetReceiveFilter(*dob, size, value, status);
  else status.SetInternalError(kPiaeComponent, kSessionPropertiesFileId, __LINE__);
}

}  // namespace nVORNPLUGIN_AE100
