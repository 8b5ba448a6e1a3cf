/*
 * Supplies the shared steps around a session's working life: InitSession runs the initialiser
 * chosen by the params' kind, and CloseSession shuts the session down, ignoring null.
 */
#include "plugin/entry/iSessionMaker.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kInitFileId = 2;
}  // namespace

void iSessionMaker::InitSession(const tSessionCreateParams* params, iSession* session, uint32_t handle,
                                cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!params || !session) {
        status->SetInternalError(kEntryComponent, kInitFileId, __LINE__);
        return;
    }
    // Set before any initialiser runs, so the handle is already in place there. It also matters
    // later, because cSessionRegistry::ReleaseSession refuses a session whose handle is 0.
    session->SetHandle(handle);
    switch (params->kind) {
    case kParamsByNames:
        session->InitByNames(params, status);
        break;
    case kParamsByRefs:
        session->InitByRefs(params, status);
        break;
    case kParamsError:
        session->SetErrorCode(params->errorCode, status);
        break;
    default:
        status->SetInternalError(kEntryComponent, kInitFileId, __LINE__);
    }
}

void iSessionMaker::CloseSession(iSession* session, cEnsStatus* status) {
    if (session) session->Shutdown(status);
}

}  // namespace kelvrnpi
