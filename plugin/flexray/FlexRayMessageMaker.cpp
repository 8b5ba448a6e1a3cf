// Makes the FlexRay frame and PDU objects of a session and links them.
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/flexray/FlexRayMessageMaker.h"
#include "plugin/flexray/FlexRayLinks.h"
#include "plugin/flexray/cMessageFlex.h"
#include "plugin/flexray/cPduFlex.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/MessageMaker.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/cSession.h"

namespace kelvrnpi {
namespace {

// Key under which the maker is registered with the message maker. The frame record in
// cMessageFlex.cpp is read with a protocol number of its own, so the two constants are not
// interchangeable.
constexpr uint32_t kProtocolFlexRay = 2;

// Frames and PDUs take the same path: build, test the status, link, test again. The constructors
// report failure through the status, so a non-null object alone proves nothing, and null is
// returned whenever the status is fatal.
std::shared_ptr<iSessionMessage> MakeFlexRay(cSession& session, uint32_t ref, bool isPdu, cEnsStatus* status) {
    try {
        auto helper = MakeDatabaseHelper(session.GetDb());
        std::shared_ptr<cMessage> message;
        if (isPdu)
            message = std::make_shared<cPduFlex>(helper, ref, status);
        else
            message = std::make_shared<cMessageFlex>(helper, ref, -1, status);
        if (status->IsFatal()) return nullptr;
        // Linking needs the session's shared status as owner, so a session without one gets an
        // internal error here and no links are made.
        const std::shared_ptr<void> owner = session.GetSharedStatus();
        if (!owner) {
            status->SetInternalError(kPluginSessionComponent, kFileIdMessageMaker, __LINE__);
            return nullptr;
        }
        if (isPdu)
            LinkNewFlexRayPdu(owner, *helper, message, status);
        else
            LinkNewFlexRayFrame(owner, *helper, message, status);
        return status->IsFatal() ? nullptr : message;
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageMaker, __LINE__);
        return nullptr;
    }
}

struct tRegister {
    tRegister() { RegisterProtocolMessageMaker(kProtocolFlexRay, &MakeFlexRay); }
};
// Its constructor performs the registration during static initialization. RegisterFlexRayMessages
// repeats it with the same key and function.
const tRegister g_register;

}  // namespace

void RegisterFlexRayMessages() { RegisterProtocolMessageMaker(kProtocolFlexRay, &MakeFlexRay); }

}  // namespace kelvrnpi
