/*
 * Declares a command stream that owns its request and response buffers and shares the device
 * accessor that carries them. Callers receive pointers into those buffers, so they must not free
 * them or use them after the stream is gone.
 */
#pragma once
// One command at a time: create (fill the request buffer), send, fetch the
// response, finish. The transport is the accessor's SendCommand, which
// returns the response together with the request.
#include <vector>

#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/accessor/iDeviceAccessor.h"
#include "hwmanager/core/stream/iCommandStreamEnsIF.h"

class cCommandStream : public iCommandStreamEnsIF {
 public:
  // Bit 0 of the flags picks the state after a successful send: kResponsePending when set, kDone
  // when clear.
  enum tState : uint32_t { kIdle = 0, kCreated = 1, kSent = 2, kResponsePending = 3, kDone = 4, kNotReady = 5 };

  cCommandStream(int32_t port, kelhtl::SharedPtr<iDeviceAccessor> accessor, cEnsStatus& status,
                 int32_t maxRequestSize, int32_t maxResponseSize, uint32_t type = 0);
  ~cCommandStream() override = default;

  uint32_t GetVersion() const override { return m_type; }
  uint32_t GetConstant() const override { return 0; }
  bool CreateCommand(int32_t handle, uint32_t serviceCode, int32_t requestSize, void** requestBuffer,
                     cEnsStatus& status, uint8_t flags, bool reserved) override;
  bool SendCommandStream(uint32_t* sent, cEnsStatus& status) override;
  bool WaitResponse(cEnsStatus& status) override;
  bool GetResponse(void** response, int32_t size, cEnsStatus& status) override;
  void FinishCommand() override;
  void GetState(uint32_t* state) const override;

 private:
  uint32_t m_type;
  int32_t m_port;
  int32_t m_maxRequestSize;
  // Bytes of the current command, from 0 to m_maxRequestSize; only these are passed to the
  // transport.
  int32_t m_requestSize = 0;
  int32_t m_maxResponseSize;
  // Leaves kNotReady only at the end of a successful constructor.
  uint32_t m_state = kNotReady;
  kelhtl::SharedPtr<iDeviceAccessor> m_accessor;
  std::vector<unsigned char> m_request;
  std::vector<unsigned char> m_response;
  int32_t m_handle = 0;
  uint32_t m_serviceCode = 0;
  uint8_t m_flags = 3;
};
