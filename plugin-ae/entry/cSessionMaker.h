#pragma once
// Session factory of the automotive-Ethernet plug-in: frame-stream sessions
// without a database, mode 6 receiving and mode 9 transmitting.
#include <memory>

#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/entry/iSessionMaker.h"

namespace nVORNPLUGIN_AE100 {

using kelvrnpi::iSession;
using kelvrnpi::tSessionCreateRequest;

class cSessionMaker final : public kelvrnpi::iSessionMaker {
public:
    // The database interface is kept for the maker's lifetime; no session
    // calls it.
    explicit cSessionMaker(std::shared_ptr<keldynlibgen::VornDbInterface> db) : m_db(std::move(db)) {}

    iSession* CreateSession(const tSessionCreateRequest& request, kelvrnpi::iDm2PlugInIF* services,
                            cEnsStatus* status) override;

private:
    iSession* Build(const tSessionCreateRequest& request, kelvrnpi::iDm2PlugInIF* services, cEnsStatus* status);

    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
};

}  // namespace nVORNPLUGIN_AE100
