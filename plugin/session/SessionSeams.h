#pragma once
// Registration points through which the frame model and the interface
// objects plug into the session base and the factory without the base
// naming their classes.
#include <cstdint>
#include <memory>
#include <utility>

#include "plugin/session/iSessionParts.h"
#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/session/iSession.h"

class cEnsStatus;

namespace kelvrnpi {

class cSession;

// Makes the frame (isPdu false) or PDU object of a database reference for a
// session; records an error and answers null on failure.
using tMessageMaker = std::shared_ptr<iSessionMessage> (*)(cSession& session, uint32_t ref, bool isPdu,
                                                           cEnsStatus* status);
// Makes the protocol interface object of a session's port for a cluster.
using tIcoMaker = std::unique_ptr<iSessionIco> (*)(cSession& session, uint32_t cluster, cEnsStatus* status);
// Builds the session object of one mode.
using tSessionConstructor = iSession* (*)(uint32_t protocol, uint32_t interfaceNumber,
                                          std::shared_ptr<iDevPortEnsIF> devicePort,
                                          std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status);

void SetMessageMaker(tMessageMaker maker);
tMessageMaker GetMessageMaker();
void SetIcoMaker(tIcoMaker maker);
tIcoMaker GetIcoMaker();
// Registers the session class of a mode (0-12); a later registration replaces.
void RegisterSessionClass(uint32_t mode, tSessionConstructor constructor);
tSessionConstructor GetSessionClass(uint32_t mode);

// The constructor of a session class, for a registration.
template <class tSessionClass>
iSession* MakeSessionOf(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                        std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status) {
    return new tSessionClass(protocol, interfaceNumber, std::move(devicePort), std::move(db), status);
}

// Registers at static-initialisation time:
//   static kelvrnpi::tSessionClassRegistration reg(6, &MakeMySession);
struct tSessionClassRegistration {
    tSessionClassRegistration(uint32_t mode, tSessionConstructor constructor) {
        RegisterSessionClass(mode, constructor);
    }
};

}  // namespace kelvrnpi
