/*
 * Carries one command at a time from the caller's request buffer through the accessor to a
 * response buffer, with m_state deciding which call is allowed next. A command goes from idle to
 * created, sent, then response pending or done, and FinishCommand makes the stream idle again.
 * Both buffers are allocated once in the constructor and reused by each command.
 */
#include "hwmanager/core/stream/cCommandStream.h"

#include <new>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "hwmanager/core/dob/DobTrace.h"

using kelvrnhm::kComponent;
using kelvrnhm::InternalError;
using kelvrnhm::kFileIdCommandStream;

cCommandStream::cCommandStream(int32_t port, kelhtl::SharedPtr<iDeviceAccessor> accessor, cEnsStatus& status,
                               int32_t maxRequestSize, int32_t maxResponseSize, uint32_t type)
    : m_type(type),
      m_port(port),
      m_maxRequestSize(maxRequestSize),
      m_maxResponseSize(maxResponseSize),
      m_accessor(std::move(accessor)) {
  try {
    if (maxRequestSize > 0) m_request.assign(static_cast<size_t>(maxRequestSize), 0);
    if (maxResponseSize > 0) m_response.assign(static_cast<size_t>(maxResponseSize), 0);
  } catch (const std::bad_alloc&) {
    // Either allocation may have thrown, so both buffers are emptied; the fatal status then leaves
    // the stream in kNotReady.
    m_request.clear();
    m_response.clear();
    status.SetSystemError(kComponent, kFileIdCommandStream, __LINE__, kelapalerr_memoryFull);
  }
  if (status.IsFatal()) return;
  // Tests the member because the parameter has already been moved from. A response size of zero or
  // less is accepted here and leaves m_response empty.
  if (maxRequestSize < 1 || !m_accessor) {
    InternalError<kFileIdCommandStream>(status, __LINE__);
    return;
  }
  m_state = kIdle;
}

bool cCommandStream::CreateCommand(int32_t handle, uint32_t serviceCode, int32_t requestSize, void** requestBuffer,
                                   cEnsStatus& status, uint8_t flags, bool reserved) {
  cDobTrace trace(status, kFileIdCommandStream, __LINE__, "CreateCommand");
  trace.Unsigned(static_cast<uint32_t>(handle), "Handle %x ");
  trace.Unsigned(serviceCode, "ServiceCode %x ");
  trace.Unsigned(flags, "Flag %x ");
  if (status.IsFatal()) return false;
  if (reserved || requestSize > m_maxRequestSize || requestSize < 0 ||
      ((m_flags & 1) != 0 && m_maxResponseSize <= 0) || m_state != kIdle) {
    InternalError<kFileIdCommandStream>(status, __LINE__);
    return false;
  }
  m_requestSize = requestSize;
  m_flags = flags;
  m_handle = handle;
  m_serviceCode = serviceCode;
  // The caller gets the stream's own buffer, which has room for m_maxRequestSize bytes and still
  // holds what the previous command wrote. It is not resized after construction, so the pointer
  // lasts as long as the stream.
  if (requestBuffer != nullptr) *requestBuffer = m_request.data();
  m_state = kCreated;
  return true;
}

bool cCommandStream::SendCommandStream(uint32_t* sent, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdCommandStream, __LINE__, "SendCommandStream");
  if (status.IsFatal()) return false;
  if (m_state != kCreated) {
    InternalError<kFileIdCommandStream>(status, __LINE__);
    return false;
  }
  // Set before anything can fail: after a refused service code (256, say) or a transport error the
  // state stays kSent, so the command cannot be sent again and FinishCommand must come before the
  // next CreateCommand.
  m_state = kSent;
  if (m_serviceCode > 255) {
    InternalError<kFileIdCommandStream>(status, __LINE__);
    return false;
  }
  m_accessor->SendCommand(m_port, m_handle, m_flags, m_serviceCode, m_request.data(),
                          static_cast<uint32_t>(m_requestSize), m_response.empty() ? nullptr : m_response.data(),
                          static_cast<uint32_t>(m_maxResponseSize > 0 ? m_maxResponseSize : 0), status);
  if (status.IsFatal()) return false;
  if (sent != nullptr) *sent = 1;
  m_state = (m_flags & 1) != 0 ? kResponsePending : kDone;
  return true;
}

bool cCommandStream::WaitResponse(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdCommandStream, __LINE__, "WaitResponse");
  // Does not block, since the response was already fetched during the send; it only tells whether
  // one is there to collect.
  return !status.IsFatal() && m_state == kResponsePending;
}

bool cCommandStream::GetResponse(void** response, int32_t size, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdCommandStream, __LINE__, "GetResponse");
  if (status.IsFatal()) return false;
  if (m_response.empty() || size > m_maxResponseSize) {
    InternalError<kFileIdCommandStream>(status, __LINE__);
    return false;
  }
  if (response != nullptr) *response = m_response.data();
  if (m_state != kResponsePending) {
    InternalError<kFileIdCommandStream>(status, __LINE__);
    return false;
  }
  // The response can be fetched once per command; a second call fails the state test. The bytes
  // stay in the buffer until a later send reuses it.
  m_state = kDone;
  return true;
}

void cCommandStream::FinishCommand() {
  cEnsStatus none;
  cDobTrace trace(none, kFileIdCommandStream, __LINE__, "FinishCommand");
  trace.Unsigned(m_state, "m_State %x ");
  // Drops the command in whatever state it is, even with a response uncollected. A stream whose
  // constructor failed stays kNotReady, so CreateCommand keeps refusing it.
  if (m_state != kNotReady) m_state = kIdle;
}

void cCommandStream::GetState(uint32_t* state) const {
  if (state != nullptr) *state = m_state;
}
