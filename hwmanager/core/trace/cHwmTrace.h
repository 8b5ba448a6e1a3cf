/*
 * Ties a trace record to a scope: the constructor begins it, the methods add parameters, and the
 * destructor adds the outcome and ends it.
 */
#pragma once
// Trace record of one traced hardware-manager operation (component 2):
// opened with the operation's name, closed with the final status code and
// "rStatus Info %x ".
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/traceclient/EnsTrace.h"
#include "hwmanager/core/hwmCodes.h"

class cHwmTrace {
 public:
  // Keeps a reference, not a copy, so the destructor sees the final status. The status must
  // therefore outlive this object: declare it first.
  cHwmTrace(const cEnsStatus& status, uint32_t fileId, uint32_t line, const char* name) : m_status(status) {
    EnsTraceBegin(m_record, kelvrnhm::kComponent, fileId, line, name);
  }
  ~cHwmTrace() {
    // The outcome must be added before EnsTraceEnd closes the record.
    if (!m_record.enabled) return;
    EnsTraceAddParamUnsigned(m_record, m_status.GetInfo(), "rStatus Info %x ");
    EnsTraceSetStatus(m_record, static_cast<uint32_t>(m_status.GetCode()));
    EnsTraceEnd(m_record);
  }
  // A copy would end the same record twice.
  cHwmTrace(const cHwmTrace&) = delete;
  cHwmTrace& operator=(const cHwmTrace&) = delete;

  void Signed(int32_t value, const char* format) { EnsTraceAddParamSigned(m_record, value, format); }
  void Unsigned(uint32_t value, const char* format) { EnsTraceAddParamUnsigned(m_record, value, format); }
  void Pointer(const void* value, const char* format) { EnsTraceAddParamPointer(m_record, value, format); }
  void Text(const char* value, const char* format) { EnsTraceAddParamText(m_record, value, format); }

 private:
  tEnsTraceClientRecord m_record;
  const cEnsStatus& m_status;
};
