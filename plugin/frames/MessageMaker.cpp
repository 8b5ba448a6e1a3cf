/*
 * Chooses and runs the function that builds the frame or PDU object for a session. While the
 * module's statics are initialized, g_install fills the CAN and LIN slots of one table and hands
 * MakeSessionMessage to the session base. A later call finds the protocol, loads the maker from
 * that slot and lets it construct the object. A slot nobody has filled gives an
 * unsupported-protocol error, and exceptions end up in the caller's status.
 */
#include "plugin/frames/MessageMaker.h"

#include <array>
#include <atomic>

#include "kelvornProperties.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/cMessageCan.h"
#include "plugin/frames/cMessageLin.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/cSession.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kProtocolCan = 1;
constexpr uint32_t kProtocolLin = 3;
constexpr uint32_t kProtocolCount = 4;

// A function-local static is built on first use, so registrations made by the static initializers
// of other source files work in any order.
std::array<std::atomic<tMessageMaker>, kProtocolCount>& Makers() {
    static std::array<std::atomic<tMessageMaker>, kProtocolCount> makers{};
    return makers;
}

std::shared_ptr<iSessionMessage> MakeCan(cSession& session, uint32_t ref, bool isPdu, cEnsStatus* status) {
    if (isPdu) {
        status->SetInternalError(kPluginSessionComponent, kFileIdMessageMaker, __LINE__);
        return nullptr;
    }
    // Relies on the numeric order of the modes: a mode numbered above kModeSignalOutXY gets an
    // object that is not built for signals.
    const bool forSignals = session.GetMode() <= kModeSignalOutXY;
    auto message = std::make_shared<cMessageCan>(forSignals, MakeDatabaseHelper(session.GetDb()), ref, -1, status);
    // The constructor reports failure through the status, so a half-built object is dropped here.
    return status->IsFatal() ? nullptr : message;
}

std::shared_ptr<iSessionMessage> MakeLin(cSession& session, uint32_t ref, bool isPdu, cEnsStatus* status) {
    if (isPdu) {
        status->SetInternalError(kPluginSessionComponent, kFileIdMessageMaker, __LINE__);
        return nullptr;
    }
    auto message = std::make_shared<cMessageLin>(MakeDatabaseHelper(session.GetDb()), ref, -1, status);
    return status->IsFatal() ? nullptr : message;
}

struct tInstall {
    tInstall() {
        RegisterProtocolMessageMaker(kProtocolCan, &MakeCan);
        RegisterProtocolMessageMaker(kProtocolLin, &MakeLin);
        SetMessageMaker(&MakeSessionMessage);
    }
};
const tInstall g_install;

}  // namespace

void RegisterProtocolMessageMaker(uint32_t protocol, tMessageMaker maker) {
    if (protocol < kProtocolCount) Makers()[protocol].store(maker);
}

uint32_t SessionMessageProtocol(cSession& session, uint32_t ref, bool isPdu) {
    const uint32_t known = session.GetProtocol();
    if (known >= 1 && known <= 3) return known;
    cDatabaseHelper helper(session.GetDb());
    const uint32_t cluster = isPdu ? helper.ReadU32(ref, qvPropPDU_ClusterRef) : helper.GetFrameClusterRef(ref);
    // The database counts protocols from 0 and the maker table from 1, so a stored 0 (CAN) becomes
    // 1.
    return helper.ReadU32(cluster, qvPropClst_Protocol) + 1;
}

std::shared_ptr<iSessionMessage> MakeSessionMessage(cSession& session, uint32_t ref, bool isPdu,
                                                    cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    try {
        const uint32_t protocol = SessionMessageProtocol(session, ref, isPdu);
        const tMessageMaker maker = protocol < kProtocolCount ? Makers()[protocol].load() : nullptr;
        if (!maker) {
            status->SetError(kPluginSessionComponent, kFileIdMessageMaker, __LINE__, kelvornErrUnsupportedProtocol);
            return nullptr;
        }
        return maker(session, ref, isPdu, status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageMaker, __LINE__);
        return nullptr;
    }
}

}  // namespace kelvrnpi
