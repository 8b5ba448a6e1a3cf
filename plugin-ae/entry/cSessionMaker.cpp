/*
 * Creates the plug-in's frame-stream sessions on request. CreateSession turns exceptions into
 * statuses around Build, which refuses unsupported parameters, picks the session class by mode and
 * hands back a raw pointer. On failure both return null with an error in the status, so a non-null
 * result is a session whose constructor reported no fatal error.
 */
#include "plugin-ae/entry/cSessionMaker.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin-ae/common/PiaeIds.h"
#include "plugin-ae/session/cFrmRxStreamSession.h"
#include "plugin-ae/session/cFrmTxStreamSession.h"

namespace nVORNPLUGIN_AE100 {
namespace {
constexpr uint32_t kFileId = kSessionMakerFileId;
constexpr int32_t kPlatformOutOfMemory = -52000;
constexpr const char kMemoryDatabase[] = ":memory:";

// Null and empty count alike as not given.
bool IsEmpty(const char* text) { return !text || text[0] == '\0'; }
}  // namespace

iSession* cSessionMaker::CreateSession(const tSessionCreateRequest& request, kelvrnpi::iDm2PlugInIF* services,
                                       cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    try {
        return Build(request, services, status);
    } catch (const std::bad_alloc&) {
        // Reached when a session's constructor runs out of memory; the nothrow new in Build covers
        // only the session object's own storage.
        status->SetError(kPiaeComponent, kFileId, __LINE__, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        status->SetInternalError(kPiaeComponent, kFileId, __LINE__);
    }
    return nullptr;
}

iSession* cSessionMaker::Build(const tSessionCreateRequest& request, kelvrnpi::iDm2PlugInIF* services,
                               cEnsStatus* status) {
    const kelvrnpi::tSessionCreateParams* params = request.params;
    if (!params) {
        status->SetInternalError(kPiaeComponent, kFileId, __LINE__);
        return nullptr;
    }
    // The in-memory database name is accepted like an absent one; other names are refused.
    if (!IsEmpty(params->databaseName) && std::strcmp(params->databaseName, kMemoryDatabase) != 0) {
        status->SetError(kPiaeComponent, kFileId, __LINE__, kelvornErrNotSupported);
        return nullptr;
    }
    if (!IsEmpty(params->clusterName) || !IsEmpty(params->list)) {
        status->SetError(kPiaeComponent, kFileId, __LINE__, kelvornErrNotSupported);
        return nullptr;
    }
    if (request.kind != kelvrnpi::kRequestInterface) {
        status->SetInternalError(kPiaeComponent, kFileId, __LINE__);
        return nullptr;
    }
    cSession* session = nullptr;
    if (params->mode == kelvrnpi::kModeFrameInStream) {
        session = new (std::nothrow) cFrmRxStreamSession(request.protocol, request.interfaceNumber, params->mode,
                                                         services, status);
    } else if (params->mode == kelvrnpi::kModeFrameOutStream) {
        session = new (std::nothrow) cFrmTxStreamSession(request.protocol, request.interfaceNumber, params->mode,
                                                         services, status);
    } else {
        status->SetError(kPiaeComponent, kFileId, __LINE__, kelvornErrInvalidMode);
        return nullptr;
    }
    if (!session) {
        status->SetSystemError(kPiaeComponent, kFileId, __LINE__, kPlatformOutOfMemory);
        return nullptr;
    }
    // Constructors report failure through the status, so an object can exist that must not be
    // handed out; it is deleted here because the caller gets only null.
    if (status->IsFatal()) {
        delete session;
        return nullptr;
    }
    return session;
}

}  // namespace nVORNPLUGIN_AE100
