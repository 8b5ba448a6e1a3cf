#pragma once
// Lends a request the driver status of one call and folds what the driver
// answered back into the caller's status word: negative codes as system
// errors, positive codes as system warnings (component 24, file id 2).
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "hwmanager/ae/proxy/tDriverStatus.h"

namespace kelvrnhm_ae_1_0 {

inline constexpr uint32_t kAeComponent = 24;
inline constexpr uint32_t kFileIdAccessor = 2;

class cProxyStatusLink {
 public:
  cProxyStatusLink(cEnsStatus& target, uint32_t line) : m_target(target), m_line(line) {
    // A caller's error makes the proxy send nothing.
    if (target.IsFatal()) m_driver.Set(kelapalerr_softwareFaultAPALInternalUseOnly, 51, nullptr);
  }
  ~cProxyStatusLink() {
    if (m_driver.code < 0) m_target.SetSystemError(kAeComponent, kFileIdAccessor, m_line, m_driver.code);
    else if (m_driver.code > 0) m_target.SetSystemWarning(kAeComponent, kFileIdAccessor, m_line, m_driver.code);
  }
  cProxyStatusLink(const cProxyStatusLink&) = delete;
  cProxyStatusLink& operator=(const cProxyStatusLink&) = delete;

  tDriverStatus& Driver() { return m_driver; }

 private:
  cEnsStatus& m_target;
  uint32_t m_line;
  tDriverStatus m_driver;
};

}  // namespace kelvrnhm_ae_1_0
