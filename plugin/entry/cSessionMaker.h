#pragma once
// Session factory of the session plug-in: builds the session class of a
// creation request.
#include <cstdint>
#include <memory>

#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/entry/iSessionMaker.h"

namespace kelvrnpi {

class cSessionMaker final : public iSessionMaker {
public:
    explicit cSessionMaker(std::shared_ptr<keldynlibgen::VornDbInterface> db) : m_db(std::move(db)) {}

    iSession* CreateSession(const tSessionCreateRequest& request, iDm2PlugInIF* services,
                            cEnsStatus* status) override;

private:
    iSession* Build(const tSessionCreateRequest& request, iDm2PlugInIF* services, cEnsStatus* status);

    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
};

}  // namespace kelvrnpi
