/*
 * Turns a creation request into a session object in two layers. The public CreateSession is the
 * exception barrier: it calls Build and converts whatever is thrown into the caller's status.
 * Build checks the request, obtains the port if the mode needs one, picks a constructor by mode
 * and runs it. Success yields an object the caller must delete, failure a null pointer with the
 * error in the status.
 */
#include "plugin/entry/cSessionMaker.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin/entry/cErrorSession.h"
#include "plugin/hwaccess/DevicePortAccess.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kComponentSessionMaker = 9;
constexpr uint32_t kFileIdSessionMaker = 23;

// The checks in Build rely on this not returning once an error is set; after the null check, for
// instance, the code goes straight on to dereference request.params.
void Raise(cEnsStatus* status) { ThrowIfEnsError(*status); }
}  // namespace

iSession* cSessionMaker::CreateSession(const tSessionCreateRequest& request, iDm2PlugInIF* services,
                                       cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    try {
        return Build(request, services, status);
    } catch (...) {
        CatchIntoStatus(status, kComponentSessionMaker, kFileIdSessionMaker, __LINE__);
    }
    return nullptr;
}

iSession* cSessionMaker::Build(const tSessionCreateRequest& request, iDm2PlugInIF* services, cEnsStatus* status) {
    if (!request.params || !services) {
        status->SetInternalError(kComponentSessionMaker, kFileIdSessionMaker, __LINE__);
        Raise(status);
    }
    // Error sessions skip the interface and mode checks, but the params must still be non-null.
    if (request.kind == kRequestError) return new cErrorSession();
    if (request.kind != kRequestInterface && request.kind != kRequestNoInterface) {
        status->SetInternalError(kComponentSessionMaker, kFileIdSessionMaker, __LINE__);
        Raise(status);
    }
    const uint32_t mode = request.params->mode;
    // Interface number 0 and conversion mode must occur together. Interface 3 with kModeConversion
    // gives false != true and is refused, as is interface 0 with any other mode.
    if ((request.interfaceNumber == 0) != (mode == kModeConversion)) {
        status->SetError(kComponentSessionMaker, kFileIdSessionMaker, __LINE__, kelvornErrInterfaceNotFound);
        Raise(status);
    }
    std::shared_ptr<iDevPortEnsIF> port;
    // In conversion mode the port stays null, and the session constructor receives it that way.
    if (mode != kModeConversion) port = CreateDataObject(services, request.protocol, request.interfaceNumber);
    if (mode >= kModeCount) {
        status->SetError(kComponentSessionMaker, kFileIdSessionMaker, __LINE__, kelvornErrInvalidMode);
        Raise(status);
    }
    const tSessionConstructor construct = GetSessionClass(mode);
    if (!construct) {
        // No session class for this mode is part of this build.
        status->SetError(kComponentSessionMaker, kFileIdSessionMaker, __LINE__, kelvornErrNotSupported);
        Raise(status);
    }
    iSession* session = construct(request.protocol, request.interfaceNumber, std::move(port), m_db, status);
    // A constructor may report failure through the status instead of throwing, so the finished
    // object has to be deleted here.
    if (status->IsFatal()) {
        delete session;
        return nullptr;
    }
    return session;
}

}  // namespace kelvrnpi
