// Session creation and closing.
#include "api/calllog/cExportCall.h"
#include "api/dm/cDmInterface.h"
#include "api/exports/SessionTarget.h"
#include "api/session/InterfaceName.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

constexpr uint32_t kConversionMode = qvMode_SignalConversionSinglePoint;

// Steps 2 to 6 of a session-creating export, after its trace and log.
void CreateSession(cExportCall& call, const char* interfaceName, uint32_t mode, tSessionCreateParams& params,
                   tSessionRef* sessionRef) {
    ::cEnsStatus& status = call.status;
    tSessionCreateRequest request;
    if (mode == kConversionMode) {
        request.requestKind = kCreateRequestNoInterface;
    } else {
        const tInterfaceName parsed = ParseInterfaceName(interfaceName, status);
        request.requestKind = kCreateRequestNamed;
        request.protocol = parsed.protocol;
        request.interfaceNumber = parsed.number;
        params.monitor = parsed.monitor;
    }
    cDmInterface& dm = cDmInterface::Instance();
    dm.EnsureDriverManager(status);
    int32_t module = 0;
    if (status.IsNonFatal() && !dm.ModuleOfProtocol(request.protocol, &module))
        SetApiInternalError(status, kFileCreation, __LINE__);
    iPlugInSessionIF* facade = dm.FindPlugInSessionIF(module, status);
    params.mode = mode;
    request.parameterSize = sizeof params;
    request.parameters = &params;
    if (status.IsFatal()) return;
    if (!sessionRef) return SetApiError(status, kFileCreation, __LINE__, kelvornErrNullPointer);
    *sessionRef = 0;
    uint32_t handle = 0;
    RunGuarded(status, kFileCreation, __LINE__, [&] { facade->CreateSession(&handle, &status, request); });
    if (status.IsNonFatal()) {
        const uint32_t reference = cDmInterface::MakeSessionRef(handle, request.protocol, status);
        if (status.IsNonFatal()) *sessionRef = reference;
    }
}

}  // namespace

extern "C" {

tApiStatus qvCreateSession(const char* DatabaseName, const char* ClusterName, const char* List,
                           const char* Interface, uint32_t Mode, tSessionRef* SessionRef) {
    cExportCall call("qvCreateSession", __LINE__);
    call.TraceText(DatabaseName, "DatabaseName %s ");
    call.TraceText(ClusterName, "ClusterName %s ");
    call.TraceText(List, "List %s ");
    call.TraceText(Interface, "Interface %s ");
    call.TraceU32(Mode, "Mode %d ");
    RunCallLogVersionCheckOnce();
    if (call.OpenLog("qvCreateSession")) {
        call.LogText(DatabaseName, "(DatabaseName)");
        call.LogText(ClusterName, "(ClusterName)");
        call.LogText(List, "(List)");
        call.LogText(Interface, "(Interface)");
        call.LogValue(Mode, "Mode", kLogInteger);
        call.LogValue(SessionRef, "r_pSessionRef", kLogPointer);
        call.EndParams();
    }
    tSessionCreateParams params;
    params.parameterKind = kCreateParamsByNames;
    params.databaseName = DatabaseName;
    params.clusterName = ClusterName;
    params.list = List;
    CreateSession(call, Interface, Mode, params, SessionRef);
    const tApiStatus result = call.Translate();
    call.LogReturnValue(SessionRef, "*r_pSessionRef", kLogPointer);
    call.TraceU32At(SessionRef, "r_pSessionRef %x ");
    return call.Return(result);
}

tApiStatus qvhdnCreateSessionNoError(const char* DatabaseName, const char* ClusterName, const char* List,
                                     const char* Interface, uint32_t Mode, tSessionRef* SessionRef) {
    return qvCreateSession(DatabaseName, ClusterName, List, Interface, Mode, SessionRef);
}

tApiStatus qvCreateSessionByRef(uint32_t NumberOfRef, const uint32_t* ArrayOfDatabaseRef, const char* Interface,
                                uint32_t Mode, tSessionRef* SessionRef) {
    cExportCall call("qvCreateSessionByRef", __LINE__);
    call.TraceU32(NumberOfRef, "NumberOfRef %d ");
    call.TracePointer(ArrayOfDatabaseRef, "ArrayOfDatabaseRef %p ");
    call.TraceText(Interface, "Interface %s ");
    call.TraceU32(Mode, "Mode %d ");
    call.TracePointer(SessionRef, "r_pSessionRef %p ");
    if (call.OpenLog("qvCreateSessionByRef")) {
        call.LogValue(NumberOfRef, "NumberOfRef", kLogInteger);
        call.LogParam(ArrayOfDatabaseRef, NumberOfRef, NumberOfRef * 4, "ArrayOfRef", kLogPointer);
        call.LogText(Interface, "(Interface)");
        call.LogValue(Mode, "Mode", kLogInteger);
        call.LogValue(SessionRef, "r_pSessionRef", kLogPointer);
        call.EndParams();
    }
    tSessionCreateParams params;
    params.parameterKind = kCreateParamsByRefs;
    params.numberOfRefs = NumberOfRef;
    params.refs = ArrayOfDatabaseRef;
    CreateSession(call, Interface, Mode, params, SessionRef);
    const tApiStatus result = call.Translate();
    call.LogReturnValue(SessionRef, "*r_pSessionRef", kLogPointer);
    call.TraceU32At(SessionRef, "r_pSessionRef %x ");
    return call.Return(result);
}

tApiStatus qvhdnCreateSessionByRefNoError(uint32_t NumberOfRef, const uint32_t* ArrayOfDatabaseRef,
                                          const char* Interface, uint32_t Mode, tSessionRef* SessionRef) {
    return qvCreateSessionByRef(NumberOfRef, ArrayOfDatabaseRef, Interface, Mode, SessionRef);
}

tApiStatus qvhdnCreateErrorSession(int32_t Error, tSessionRef* SessionRef) {
    cExportCall call("qvhdnCreateErrorSession", __LINE__);
    call.TraceI32(Error, "Error %d ");
    ::cEnsStatus& status = call.status;
    cDmInterface& dm = cDmInterface::Instance();
    dm.EnsureDriverManager(status);
    int32_t module = 0;
    if (status.IsNonFatal() && (dm.SmallestProtocol() != 0 || !dm.ModuleOfProtocol(0, &module)))
        SetApiInternalError(status, kFileCreation, __LINE__);
    iPlugInSessionIF* facade = dm.FindPlugInSessionIF(module, status);
    tSessionCreateParams params;
    params.parameterKind = kCreateParamsError;
    params.errorCode = Error;
    tSessionCreateRequest request;
    request.requestKind = kCreateRequestError;
    request.parameterSize = sizeof params;
    request.parameters = &params;
    if (status.IsNonFatal() && !SessionRef) SetApiError(status, kFileCreation, __LINE__, kelvornErrNullPointer);
    if (status.IsNonFatal()) {
        *SessionRef = 0;
        uint32_t handle = 0;
        RunGuarded(status, kFileCreation, __LINE__, [&] { facade->CreateSession(&handle, &status, request); });
        if (status.IsNonFatal()) *SessionRef = cDmInterface::MakeSessionRef(handle, 0, status);
    }
    const tApiStatus result = call.Translate();
    call.TraceU32At(SessionRef, "a_SessionRef %x ");
    return call.Return(result);
}

tApiStatus qvClear(tSessionRef SessionRef) {
    cExportCall call("qvClear", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    if (call.OpenLog("qvClear")) {
        call.LogValue(SessionRef, "a_SessionRef", kLogPointer);
        call.EndParams();
    }
    if (const tSessionTarget session = FindSession(SessionRef, call.status)) {
        RunGuarded(call.status, kFileExports, __LINE__,
                   [&] { session.facade->CloseSession(session.handle, &call.status); });
    }
    return call.Finish();
}

}  // extern "C"
