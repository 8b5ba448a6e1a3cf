#pragma once
// Request/response commands from a session to the device firmware through
// one data object.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelEnsIF.h"

class iCommandStreamEnsIF : public iEnsIF {
 public:
  // Gets the request buffer for a command to `handle`; true on success.
  virtual bool CreateCommand(int32_t handle, uint32_t serviceCode, int32_t requestSize, void** requestBuffer,
                             cEnsStatus& status, uint8_t flags, bool reserved) = 0;
  virtual bool SendCommandStream(uint32_t* sent, cEnsStatus& status) = 0;
  virtual bool WaitResponse(cEnsStatus& status) = 0;
  virtual bool GetResponse(void** response, int32_t size, cEnsStatus& status) = 0;
  virtual void FinishCommand() = 0;
  virtual void GetState(uint32_t* state) const = 0;
  virtual uint32_t Reserved() const { return 0; }
};
