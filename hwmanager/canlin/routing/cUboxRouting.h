#pragma once
// The routing member of a hardware data object on a chassis module: one
// routing session of the chassis routing service that connects two named
// terminals.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/dob/iDobDevice.h"

namespace kelvrnhm_14_0 {

class cUboxRoutingBase : public iDobRouting {
 public:
  cUboxRoutingBase() = default;
  // As Disconnect; a failure is dropped.
  ~cUboxRoutingBase() override;
  cUboxRoutingBase(const cUboxRoutingBase&) = delete;
  cUboxRoutingBase& operator=(const cUboxRoutingBase&) = delete;

  // A member of the base class cannot route: internal error.
  void Connect(const char* source, const char* destination, cEnsStatus& status) override;
  // Clears the open flag and destroys the session; a failure to destroy it
  // is an internal error.
  virtual void Disconnect(cEnsStatus& status);

  bool IsOpen() const override { return m_open != 0; }
  bool Close() override;
  uint32_t GetSessionId() const { return m_sessionId; }

 protected:
  uint32_t m_sessionId = 0;
  uint8_t m_open = 0;
};

class cUboxRouting : public cUboxRoutingBase {
 public:
  cUboxRouting() = default;
  ~cUboxRouting() override;

  // Opens a session routing `source` to `destination` through the
  // destination's "Pulse" terminal and commits it. Failures reach the
  // status: 0xBFF6318A while a session is open, 0xBFF6318B when none can be
  // made, 0xBFF6318C when a route or the commit fails (the session is then
  // destroyed).
  void Connect(const char* source, const char* destination, cEnsStatus& status) override;

 private:
  void Route(const char* source, const char* destination);
};

}  // namespace kelvrnhm_14_0
