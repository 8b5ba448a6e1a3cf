#pragma once
// Session factory: builds the session class of a creation request, runs its
// initialiser and its shut-down.
#include <cstdint>
#include <memory>

#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/session/iSession.h"

namespace kelvrnpi {

class iSessionMaker {
public:
    virtual ~iSessionMaker() = default;
    virtual iSession* CreateSession(const tSessionCreateRequest& request, iDm2PlugInIF* services,
                                    cEnsStatus* status) = 0;
    virtual void InitSession(const tSessionCreateParams* params, iSession* session, uint32_t handle,
                             cEnsStatus* status) = 0;
    virtual void CloseSession(iSession* session, cEnsStatus* status) = 0;
};

class cSessionMaker final : public iSessionMaker {
public:
    explicit cSessionMaker(std::shared_ptr<keldynlibgen::VornDbInterface> db) : m_db(std::move(db)) {}

    iSession* CreateSession(const tSessionCreateRequest& request, iDm2PlugInIF* services,
                            cEnsStatus* status) override;
    void InitSession(const tSessionCreateParams* params, iSession* session, uint32_t handle,
                     cEnsStatus* status) override;
    void CloseSession(iSession* session, cEnsStatus* status) override;

private:
    iSession* Build(const tSessionCreateRequest& request, iDm2PlugInIF* services, cEnsStatus* status);

    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
};

}  // namespace kelvrnpi
