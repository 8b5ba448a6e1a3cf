#pragma once
// Session factory interface of the entry layer: each plug-in builds its own
// sessions; running the initialiser and the shut-down is shared.
#include <cstdint>

#include "plugin/session/iSession.h"

namespace kelvrnpi {

class iSessionMaker {
public:
    virtual ~iSessionMaker() = default;
    virtual iSession* CreateSession(const tSessionCreateRequest& request, iDm2PlugInIF* services,
                                    cEnsStatus* status) = 0;
    // Stores the handle, then runs the initialiser the params' kind selects.
    virtual void InitSession(const tSessionCreateParams* params, iSession* session, uint32_t handle,
                             cEnsStatus* status);
    virtual void CloseSession(iSession* session, cEnsStatus* status);
};

}  // namespace kelvrnpi
