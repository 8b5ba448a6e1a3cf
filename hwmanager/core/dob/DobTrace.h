/*
 * Ties a trace record to a scope: the constructor begins it, the caller may add parameters, and
 * the destructor adds the final status and ends it.
 */
#pragma once
// Trace record of one data-object or command-stream operation (component 2):
// opened with the operation's name, closed with "rStatus Info %x ".
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/traceclient/EnsTrace.h"
#include "hwmanager/core/hwmCodes.h"

class cDobTrace {
 public:
  cDobTrace(const cEnsStatus& status, uint32_t fileId, uint32_t line, const char* name) : m_status(status) {
    EnsTraceBegin(m_record, kelvrnhm::kComponent, fileId, line, name);
  }
  ~cDobTrace() {
    // A record that is not enabled gets no closing entries and no end call.
    if (!m_record.enabled) return;
    EnsTraceAddParamUnsigned(m_record, m_status.GetInfo(), "rStatus Info %x ");
    EnsTraceSetStatus(m_record, static_cast<uint32_t>(m_status.GetCode()));
    EnsTraceEnd(m_record);
  }
  cDobTrace(const cDobTrace&) = delete;
  cDobTrace& operator=(const cDobTrace&) = delete;

  void Signed(int32_t value, const char* format) { EnsTraceAddParamSigned(m_record, value, format); }
  void Unsigned(uint32_t value, const char* format) { EnsTraceAddParamUnsigned(m_record, value, format); }
  void Text(const char* value, const char* format) { EnsTraceAddParamText(m_record, value, format); }

 private:
  tEnsTraceClientRecord m_record;
  // A reference, so the destructor reports the status as it stands at scope exit; the status must
  // outlive this object.
  const cEnsStatus& m_status;
};
