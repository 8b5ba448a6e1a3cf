// Session creation and closing.
#include "api/calllog/cExportCall.h"
#include "api/dm/cDmInterface.h"
#include "api/exports/ExportFrame.h"
#include "api/exports/SessionTarget.h"
#include "api/session/InterfaceName.h"
#include "api/session/SessionOwners.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

// The one mode that creates a session without an interface name.
constexpr uint32_t kConversionMode = qvMode_SignalConversionSinglePoint;

// Hands a new session's reference out, noted as this process's first.
void HandOut(uint32_t reference, tSessionRef* sessionRef) {
    // The reference is noted before the caller can see it. The pointer is not tested here, so both
    // creating functions reject null before they reach this point.
    NoteSessionCreated(reference);
    *sessionRef = reference;
}

// Steps 2 to 6 of a session-creating export, after its trace and log.
void CreateSession(cExportCall& call, const char* interfaceName, uint32_t mode, tSessionCreateParams& params,
                   tSessionRef* sessionRef) {
    ::cEnsStatus& status = call.status;
    // Errors in the steps below collect in `status`, and the function first leaves at the IsFatal
    // test further down. A step added before that test must cope with a status that already holds
    // an error.
    tSessionCreateRequest request;
    // In this mode interfaceName is not looked at, so it may be anything, null included. The
    // request's protocol and the monitor flag keep their defaults, and that default protocol is
    // used for the module lookup and the session reference.
    if (mode == kConversionMode) {
        request.requestKind = kCreateRequestNoInterface;
    } else {
        const tInterfaceName parsed = ParseInterfaceName(interfaceName, status);
        request.requestKind = kCreateRequestNamed;
        request.protocol = parsed.protocol;
        request.interfaceNumber = parsed.number;
        // The monitor flag travels in the parameters, while protocol and interface number travel
        // in the request itself.
        params.monitor = parsed.monitor;
    }
    cDmInterface& dm = cDmInterface::Instance();
    // Comes before the protocol lookup and the plug-in lookup, both of which ask the same object.
    dm.EnsureDriverManager(status);
    int32_t module = 0;
    // The lookup is skipped once an error is recorded, so a bad interface name is not followed by
    // an internal error about its protocol.
    if (status.IsNonFatal() && !dm.ModuleOfProtocol(request.protocol, &module))
        SetApiInternalError(status, kFileCreation, __LINE__);
    // Runs even when the status is already fatal, so `facade` must not be used before the status
    // has been tested.
    iPlugInSessionIF* facade = dm.FindPlugInSessionIF(module, status);
    params.mode = mode;
    // The request carries the address and size of `params`, which belongs to the calling export's
    // frame. They are valid for the length of the CreateSession call below.
    request.parameterSize = sizeof params;
    request.parameters = &params;
    // Leaving here comes before the null test, so an earlier error is the one reported, and it
    // leaves the caller's *sessionRef untouched.
    if (status.IsFatal()) return;
    if (!sessionRef) return SetApiError(status, kFileCreation, __LINE__, kelvornErrNullPointer);
    *sessionRef = 0;
    // From here on the caller's variable is 0 until a session is handed out, so a failed creation
    // leaves 0 there and not an old reference.
    uint32_t handle = 0;
    RunGuarded(status, kFileCreation, __LINE__, [&] { facade->CreateSession(&handle, &status, request); });
    if (status.IsNonFatal()) {
        // Combines the plug-in's handle with the protocol into the reference that callers use.
        // This step can fail by itself, hence a second test of the status before the reference is
        // handed out.
        const uint32_t reference = cDmInterface::MakeSessionRef(handle, request.protocol, status);
        if (status.IsNonFatal()) HandOut(reference, sessionRef);
    }
}

// A session that answers every call with `error`.
void CreateErrorSession(::cEnsStatus& status, int32_t error, tSessionRef* sessionRef) {
    cDmInterface& dm = cDmInterface::Instance();
    dm.EnsureDriverManager(status);
    int32_t module = 0;
    // An error session is made under protocol 0, the value also given to MakeSessionRef below. It
    // is an internal error if 0 is not the smallest protocol or has no module.
    if (status.IsNonFatal() && (dm.SmallestProtocol() != 0 || !dm.ModuleOfProtocol(0, &module)))
        SetApiInternalError(status, kFileCreation, __LINE__);
    iPlugInSessionIF* facade = dm.FindPlugInSessionIF(module, status);
    tSessionCreateParams params;
    // The kind tells the plug-in to take errorCode from the parameters; no names, references or
    // mode are filled in.
    params.parameterKind = kCreateParamsError;
    params.errorCode = error;
    tSessionCreateRequest request;
    request.requestKind = kCreateRequestError;
    request.parameterSize = sizeof params;
    request.parameters = &params;
    // Tested only if nothing failed before, so an earlier error is kept. The error set here also
    // makes the next block, which writes through the pointer, be skipped.
    if (status.IsNonFatal() && !sessionRef) SetApiError(status, kFileCreation, __LINE__, kelvornErrNullPointer);
    if (status.IsNonFatal()) {
        *sessionRef = 0;
        uint32_t handle = 0;
        RunGuarded(status, kFileCreation, __LINE__, [&] { facade->CreateSession(&handle, &status, request); });
        // The inner test avoids building a reference from a handle that was not filled in; the
        // next line tests again because MakeSessionRef may set an error too.
        const uint32_t reference = status.IsNonFatal() ? cDmInterface::MakeSessionRef(handle, 0, status) : 0;
        if (status.IsNonFatal()) HandOut(reference, sessionRef);
    }
}

}  // namespace

extern "C" {

tApiStatus qvCreateSession(const char* DatabaseName, const char* ClusterName, const char* List,
                           const char* Interface, uint32_t Mode, tSessionRef* SessionRef) {
    return RunExport(ExportName("qvCreateSession").ChecksLogTool(),
                     Params(Text(DatabaseName, "DatabaseName %s ", "(DatabaseName)"),
                            Text(ClusterName, "ClusterName %s ", "(ClusterName)"), Text(List, "List %s ", "(List)"),
                            Text(Interface, "Interface %s ", "(Interface)"), Value(Mode, "Mode %d ", "Mode"),
                            Logged(SessionRef, "r_pSessionRef")),
                     [&](cExportCall& call) {
                         // Filled in two stages: the kind and the three names here, the mode and
                         // the monitor flag in CreateSession. The name pointers are the caller's
                         // own and are passed on without a test.
                         tSessionCreateParams params;
                         params.parameterKind = kCreateParamsByNames;
                         params.databaseName = DatabaseName;
                         params.clusterName = ClusterName;
                         params.list = List;
                         CreateSession(call, Interface, Mode, params, SessionRef);
                         return call.Translate();
                     },
                     Params(OutRef(SessionRef, "*r_pSessionRef", "r_pSessionRef %x ")));
}

tApiStatus qvhdnCreateSessionNoError(const char* DatabaseName, const char* ClusterName, const char* List,
                                     const char* Interface, uint32_t Mode, tSessionRef* SessionRef) {
    // Adds no frame of its own, so such a call is traced and logged under the name
    // qvCreateSession, with the same result.
    return qvCreateSession(DatabaseName, ClusterName, List, Interface, Mode, SessionRef);
}

tApiStatus qvCreateSessionByRef(uint32_t NumberOfRef, const uint32_t* ArrayOfDatabaseRef, const char* Interface,
                                uint32_t Mode, tSessionRef* SessionRef) {
    return RunExport(
        ExportName("qvCreateSessionByRef"),
        Params(Value(NumberOfRef, "NumberOfRef %d ", "NumberOfRef"),
               Traced(ArrayOfDatabaseRef, "ArrayOfDatabaseRef %p "),
               LogWith([&](cExportCall& call) {
                   call.LogParam(ArrayOfDatabaseRef, NumberOfRef, NumberOfRef * 4, "ArrayOfRef", kLogPointer);
               }),
               Text(Interface, "Interface %s ", "(Interface)"), Value(Mode, "Mode %d ", "Mode"),
               Value(SessionRef, "r_pSessionRef %p ", "r_pSessionRef")),
        [&](cExportCall& call) {
            // The reference array is borrowed from the caller and goes to the plug-in with its
            // count; the kind tells it to read these two fields and not the names.
            tSessionCreateParams params;
            params.parameterKind = kCreateParamsByRefs;
            params.numberOfRefs = NumberOfRef;
            params.refs = ArrayOfDatabaseRef;
            CreateSession(call, Interface, Mode, params, SessionRef);
            return call.Translate();
        },
        Params(OutRef(SessionRef, "*r_pSessionRef", "r_pSessionRef %x ")));
}

tApiStatus qvhdnCreateSessionByRefNoError(uint32_t NumberOfRef, const uint32_t* ArrayOfDatabaseRef,
                                          const char* Interface, uint32_t Mode, tSessionRef* SessionRef) {
    // As with the creation by names, trace and log show the name of the export called here.
    return qvCreateSessionByRef(NumberOfRef, ArrayOfDatabaseRef, Interface, Mode, SessionRef);
}

tApiStatus qvhdnCreateErrorSession(int32_t Error, tSessionRef* SessionRef) {
    // This export is kept out of the call log, so its parameter and its result are given as trace
    // entries alone.
    return RunExport(ExportName("qvhdnCreateErrorSession").NotLogged(), Params(Traced(Error, "Error %d ")),
                     [&](cExportCall& call) {
                         CreateErrorSession(call.status, Error, SessionRef);
                         return call.Translate();
                     },
                     Params(TracedOut(SessionRef, "a_SessionRef %x ")));
}

tApiStatus qvClear(tSessionRef SessionRef) {
    return RunExport(ExportName("qvClear"), Params(Session(SessionRef)), [&](cExportCall& call) {
        // The target converts to false when no session is found. Closing is then skipped, and the
        // status passed to the lookup is translated below.
        if (const tSessionTarget session = FindSession(SessionRef, call.status)) {
            // The plug-in knows the session by its own handle, not by the reference the caller
            // holds.
            RunGuarded(call.status, kFileExports, __LINE__,
                       [&] { session.facade->CloseSession(session.handle, &call.status); });
            // Undoes the note made in HandOut and so takes the full reference. If closing fails,
            // the note stays.
            if (call.status.IsNonFatal()) NoteSessionClosed(SessionRef);
        }
        return call.Translate();
    });
}

}  // extern "C"
