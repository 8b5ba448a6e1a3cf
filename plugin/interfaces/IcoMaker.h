#pragma once
// Makes the interface object of a session's port by the session's protocol.
// Installed into the session base at load time.
#include <cstdint>
#include <memory>

#include "plugin/session/iSessionParts.h"

class cEnsStatus;

namespace kelvrnpi {

class cSession;

std::unique_ptr<iSessionIco> MakeSessionIco(cSession& session, uint32_t cluster, cEnsStatus* status);

}  // namespace kelvrnpi
