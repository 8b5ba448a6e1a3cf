/*
 * Builds the interface object that matches a session's protocol and hooks this builder into the
 * session code through a static object. The hardware data object is bound first and then moved
 * into the new CAN, FlexRay or LIN object. The work runs under RunGuarded, so failures reach the
 * caller as a status and a null pointer, not as an exception.
 */
#include "plugin/interfaces/IcoMaker.h"

#include <string>

#include "plugin/hwaccess/DevicePortAccess.h"
#include "plugin/interfaces/IcoGuard.h"
#include "plugin/interfaces/cIcoCan.h"
#include "plugin/interfaces/cIcoFlex.h"
#include "plugin/interfaces/cIcoLin.h"
#include "plugin/session/SessionSeams.h"
#include "plugin/session/cSession.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kProtocolCan = 1;
constexpr uint32_t kProtocolFlexRay = 2;
constexpr uint32_t kProtocolLin = 3;

// In-memory and subordinate database names carry ':' or '\'.
bool HasNameFlag(const cSession& session) {
    return session.GetDatabaseName().find_first_of(":\\") != std::string::npos;
}

// The constructor's only job is its side effect: registering MakeSessionIco during static
// initialization, so the session code needs no direct call to it.
struct tInstallIcoMaker {
    tInstallIcoMaker() { SetIcoMaker(&MakeSessionIco); }
};
const tInstallIcoMaker g_installIcoMaker;

}  // namespace

std::unique_ptr<iSessionIco> MakeSessionIco(cSession& session, uint32_t cluster, cEnsStatus* status) {
    std::unique_ptr<cIco> ico;
    RunGuarded(status, kIcoBaseFileId, __LINE__, [&] {
        auto hardware = BindSessionDataObject(session.GetDevicePort(), session.GetSharedStatus());
        switch (session.GetProtocol()) {
        case kProtocolCan: {
            // Passed by address so the CAN object can change the mode while it is built; the
            // result is stored back in the session below, unless construction throws.
            uint32_t ioMode = session.GetCanIoMode();
            ico = std::make_unique<cIcoCan>(session.GetDevicePort(), std::move(hardware), session.GetDb(), cluster,
                                            session.IsSubordinate(), HasNameFlag(session), &ioMode, status);
            session.SetCanIoMode(ioMode);
            break;
        }
        case kProtocolFlexRay:
            ico = std::make_unique<cIcoFlex>(session.GetDevicePort(), std::move(hardware), session.GetDb(), cluster,
                                             session.IsSubordinate(), status);
            break;
        case kProtocolLin:
            ico = std::make_unique<cIcoLin>(session.GetDevicePort(), std::move(hardware), session.GetDb(), cluster,
                                            session.IsSubordinate(), session.GetMode(), status);
            break;
        default:
            RaiseIco(kIcoBaseFileId, __LINE__, kelvornErrUnsupportedProtocol);
        }
    });
    // Covers errors thrown inside the guard as well as those a constructor put into the status
    // without throwing. In the second case `ico` is already set, and returning null destroys it.
    if (status->IsFatal()) return nullptr;
    return ico;
}

}  // namespace kelvrnpi
