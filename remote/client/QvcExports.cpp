// The qvc exports: handle 1 runs the same-named function of libkelvorn,
// handles from 2 up run one remote operation on their session.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kelvorn.h"
#include "kelvornc.h"
#include "remote/client/RemoteClientStatus.h"
#include "remote/client/RemoteConnect.h"
#include "remote/client/SessionTable.h"
#include "remote/client/cPathGetter.h"
#include "remote/client/kelvornRemoteClientWrapper.h"

namespace remote = kelvornRemoteClientWrapper;
using namespace nVORNRAPIC100;

namespace {

constexpr uint32_t kNoHandle = 0;
// Used where other throws pass __LINE__, so the line recorded for this error stays the same when
// the code around it moves.
constexpr uint32_t kVornPathNoHandleLine = 759;

// The shape every export but connect and disconnect shares: handle 0
// fails, handle 1 runs `local`, any other handle runs `remote` with its
// session's binding held for the whole call.
template <typename Local, typename Remote>
tApiStatus Dispatch(uint32_t handle, Local&& local, Remote&& remote) {
    // The lookup and both callables run inside RunRemoteExport, so an exception from any of them
    // passes through it before it could reach the C caller.
    return RunRemoteExport([&]() -> tApiStatus {
        if (handle == kNoHandle) return kelvornErrRemoteCall;
        if (handle == qvcLocalHandle) return local();
        const tSessionOwner session = FindSession(handle);
        // A handle without a session gets the same code as handle 0, so callers cannot tell the
        // two apart.
        if (!session) return kelvornErrRemoteCall;
        // Any result of remote is ignored, so a remote operation has to throw to report failure;
        // coming back normally counts as success.
        remote(session->Binding());
        return 0;
    });
}

// A byte output of the public API, as exactly 0 or 1.
template <typename Call>
tApiStatus LocalByteOutput(uint8_t* output, Call&& call) {
    // A null output is handed on, which leaves the verdict to the called function.
    if (output == nullptr) return call(nullptr);
    // Starts from the caller's byte, because the output is written back even when the call fails.
    // If the call leaves value alone, 0 stays 0 and 5 becomes 1.
    bool value = *output != 0;
    const tApiStatus status = call(&value);
    *output = value ? 1 : 0;
    return status;
}

}  // namespace

extern "C" {

KELVORNC_API tApiStatus qvcConnect(const char* Host, uint32_t* Handle) {
    // Tested before connecting: with nowhere to store the handle, the caller could never use or
    // disconnect the new session.
    if (Handle == nullptr) return kelvornErrRemoteCall;
    return RunRemoteExport([&]() -> tApiStatus {
        // A local host opens no session; all local connections share the one fixed handle.
        if (IsLocalHost(Host)) {
            *Handle = qvcLocalHandle;
            return 0;
        }
        // The handle is written only after connecting and inserting have both succeeded, so an
        // exception leaves the caller's variable unchanged. The table takes over the session owner
        // by move.
        tSessionOwner session = ConnectSession(Host);
        *Handle = InsertSession(std::move(session));
        return 0;
    });
}

KELVORNC_API tApiStatus qvcDisconnect(uint32_t Handle) {
    if (Handle == kNoHandle) return kelvornErrRemoteCall;
    // There is no table entry to remove for the local handle, so it stays usable after any number
    // of disconnects.
    if (Handle == qvcLocalHandle) return 0;
    return RunRemoteExport([&]() -> tApiStatus {
        RemoveSession(Handle);
        return 0;
    });
}

KELVORNC_API tApiStatus qvcCheckVersion(uint32_t Handle, uint32_t* Major, uint32_t* Minor, uint32_t* Update) {
    return Dispatch(
        Handle,
        [&]() -> tApiStatus {
            // The local answer comes from constants built into this client, without a call to
            // libkelvorn. The pointers are tested together, so one null leaves the other two
            // outputs unwritten.
            if (Major == nullptr || Minor == nullptr || Update == nullptr) return kelvornErrNullPointer;
            *Major = qvcVersionMajor;
            *Minor = qvcVersionMinor;
            *Update = qvcVersionUpdate;
            return 0;
        },
        [&](tRpcBinding* binding) { remote::GetVersion(binding, Major, Minor, Update); });
}

KELVORNC_API tApiStatus qvcSystemOpen(uint32_t Handle, uint32_t* SystemRef) {
    // Dispatch runs the chosen lambda before it returns, so capturing the parameters by reference
    // is enough. The local lambda returns the library's status unchanged.
    return Dispatch(
        Handle, [&] { return qvSystemOpen(SystemRef); },
        [&](tRpcBinding* binding) { remote::SystemOpen(binding, SystemRef); });
}

KELVORNC_API tApiStatus qvcSystemClose(uint32_t Handle, uint32_t SystemRef) {
    // SystemRef is passed on as it is, and nothing here records which side issued it. A reference
    // must therefore be closed through the same Handle that opened it.
    return Dispatch(
        Handle, [&] { return qvSystemClose(SystemRef); },
        [&](tRpcBinding* binding) { remote::SystemClose(binding, SystemRef); });
}

KELVORNC_API tApiStatus qvcGetProperty(uint32_t Handle, uint32_t a_SessionRef, uint32_t PropertyID,
                                       uint32_t PropertySize, void* PropertyValue) {
    // PropertyValue has no type, so PropertySize is all that tells the called side how large the
    // buffer is. qvcGetPropertySize with the same Handle, reference and property supplies the size
    // to allocate.
    return Dispatch(
        Handle, [&] { return qvGetProperty(a_SessionRef, PropertyID, PropertySize, PropertyValue); },
        [&](tRpcBinding* binding) {
            remote::GetProperty(binding, a_SessionRef, PropertyID, PropertySize, PropertyValue);
        });
}

KELVORNC_API tApiStatus qvcGetPropertySize(uint32_t Handle, uint32_t a_SessionRef, uint32_t PropertyID,
                                           uint32_t* PropertySize) {
    return Dispatch(
        Handle, [&] { return qvGetPropertySize(a_SessionRef, PropertyID, PropertySize); },
        [&](tRpcBinding* binding) { remote::GetPropertySize(binding, a_SessionRef, PropertyID, PropertySize); });
}

KELVORNC_API tApiStatus qvcSetProperty(uint32_t Handle, uint32_t a_SessionRef, uint32_t PropertyID,
                                       uint32_t PropertySize, const void* PropertyValue) {
    // The value is only an input, and as in qvcGetProperty its extent is known solely from
    // PropertySize.
    return Dispatch(
        Handle, [&] { return qvSetProperty(a_SessionRef, PropertyID, PropertySize, PropertyValue); },
        [&](tRpcBinding* binding) {
            remote::SetProperty(binding, a_SessionRef, PropertyID, PropertySize, PropertyValue);
        });
}

KELVORNC_API tApiStatus qvcBlink(uint32_t Handle, uint32_t InterfaceRef, uint32_t Modifier) {
    return Dispatch(
        Handle, [&] { return qvBlink(InterfaceRef, Modifier); },
        [&](tRpcBinding* binding) { remote::Blink(binding, InterfaceRef, Modifier); });
}

KELVORNC_API tApiStatus qvcGetVornPath(uint32_t Handle, uint32_t PathKind, uint32_t BufferSize, char* Buffer) {
    try {
        // Handle 0 is caught here although Dispatch would refuse it too. Dispatch returns the bare
        // code, whereas the exception also carries component, file and line to
        // StatusFromCurrentException.
        if (Handle == kNoHandle)
            throw cExceptionBase(kRemoteClientComponent, kExportsFileId, kVornPathNoHandleLine, kelvornErrRemoteCall);
    } catch (...) {
        // Has to be called inside the handler, while the exception is still the current one.
        return StatusFromCurrentException();
    }
    return Dispatch(
        Handle,
        [&]() -> tApiStatus {
            // The local path comes from a cPathGetter rather than a libkelvorn function. The
            // lambda returns 0 unless the getter throws.
            const cPathGetter getter;
            getter.GetPath(PathKind, BufferSize, Buffer);
            return 0;
        },
        [&](tRpcBinding* binding) { remote::GetVornPath(binding, PathKind, BufferSize, Buffer); });
}

KELVORNC_API tApiStatus qvcGetFileSignature64(uint32_t Handle, uint8_t isDatabaseFile, int64_t BaudRate,
                                              const char* filePath, char* signature, uint32_t bufLen) {
    return Dispatch(
        Handle,
        [&] {
            // The library takes a bool and an unsigned rate, so any nonzero byte counts as true
            // and a negative BaudRate wraps: -1 becomes 2^64 - 1. The remote call gets both values
            // unconverted.
            return qvhdnGetFileSignature64(isDatabaseFile != 0, static_cast<uint64_t>(BaudRate), filePath, signature,
                                           bufLen);
        },
        [&](tRpcBinding* binding) {
            // Only the remote branch tests for null; the local function receives the null pointer
            // and judges it itself. It has to be a throw, because Dispatch ignores what this
            // lambda returns.
            if (filePath == nullptr) throw cExceptionBase(kRemoteClientComponent, kExportsFileId, __LINE__,
                                                          kelvornErrNullPointer);
            remote::GetFileSignature64(binding, isDatabaseFile, BaudRate, filePath, signature, bufLen);
        });
}

KELVORNC_API tApiStatus qvcdbOpenDatabase(uint32_t Handle, const char* DatabaseName, uint32_t* DatabaseRef) {
    return Dispatch(
        Handle, [&] { return qvdbOpenDatabase(DatabaseName, DatabaseRef); },
        [&](tRpcBinding* binding) {
            // Tested before the binding is used, so a null name starts no remote operation.
            if (DatabaseName == nullptr) throw cExceptionBase(kRemoteClientComponent, kExportsFileId, __LINE__,
                                                              kelvornErrNullPointer);
            remote::dbOpenDatabase(binding, DatabaseName, DatabaseRef);
        });
}

KELVORNC_API tApiStatus qvcdbCloseDatabase(uint32_t Handle, uint32_t DatabaseRef, uint32_t Force) {
    // DatabaseRef has meaning only on the side that opened the database, so Handle must be the one
    // given to qvcdbOpenDatabase. Force is forwarded without being interpreted.
    return Dispatch(
        Handle, [&] { return qvdbCloseDatabase(DatabaseRef, Force); },
        [&](tRpcBinding* binding) { remote::dbCloseDatabase(binding, DatabaseRef, Force); });
}

KELVORNC_API tApiStatus qvcdbGetProperty(uint32_t Handle, uint32_t DbObjectRef, uint32_t PropertyID,
                                         uint32_t PropertySize, void* PropertyValue) {
    return Dispatch(
        Handle, [&] { return qvdbGetProperty(DbObjectRef, PropertyID, PropertySize, PropertyValue); },
        [&](tRpcBinding* binding) {
            remote::dbGetProperty(binding, DbObjectRef, PropertyID, PropertySize, PropertyValue);
        });
}

KELVORNC_API tApiStatus qvcdbGetPropertySize(uint32_t Handle, uint32_t DbObjectRef, uint32_t PropertyID,
                                             uint32_t* PropertySize) {
    // The size is answered by the side that holds the object, so the buffer it is meant for must
    // be filled through the same Handle.
    return Dispatch(
        Handle, [&] { return qvdbGetPropertySize(DbObjectRef, PropertyID, PropertySize); },
        [&](tRpcBinding* binding) { remote::dbGetPropertySize(binding, DbObjectRef, PropertyID, PropertySize); });
}

KELVORNC_API tApiStatus qvcdbFindObject(uint32_t Handle, uint32_t ParentObjectRef, uint32_t qvClass,
                                        const char* ObjectName, uint32_t* DbObjectRef) {
    return Dispatch(
        Handle, [&] { return qvdbFindObject(ParentObjectRef, qvClass, ObjectName, DbObjectRef); },
        [&](tRpcBinding* binding) {
            // As with a database name, a null is refused here for a remote session and passed on
            // to qvdbFindObject for the local handle.
            if (ObjectName == nullptr) throw cExceptionBase(kRemoteClientComponent, kExportsFileId, __LINE__,
                                                            kelvornErrNullPointer);
            remote::dbFindObject(binding, ParentObjectRef, qvClass, ObjectName, DbObjectRef);
        });
}

KELVORNC_API tApiStatus qvcStartSelfTest(uint32_t Handle, uint32_t DeviceRef) {
    // No self-test state is kept here. Starting, asking for progress and stopping are tied
    // together only by the caller passing the same Handle and DeviceRef.
    return Dispatch(
        Handle, [&] { return qvStartSelfTest(DeviceRef); },
        [&](tRpcBinding* binding) { remote::StartSelfTest(binding, DeviceRef); });
}

KELVORNC_API tApiStatus qvcProgressSelfTest(uint32_t Handle, uint32_t DeviceRef, uint32_t* PercentProgressed) {
    return Dispatch(
        Handle, [&] { return qvProgressSelfTest(DeviceRef, PercentProgressed); },
        [&](tRpcBinding* binding) { remote::ProgressSelfTest(binding, DeviceRef, PercentProgressed); });
}

KELVORNC_API tApiStatus qvcStopSelfTest(uint32_t Handle, uint32_t DeviceRef, uint8_t* Passed) {
    return Dispatch(
        Handle,
        [&] { return LocalByteOutput(Passed, [&](bool* passed) { return qvStopSelfTest(DeviceRef, passed); }); },
        [&](tRpcBinding* binding) {
            // A null output gives kelvornErrRemoteCall, unlike the null input strings of other
            // exports, which give kelvornErrNullPointer.
            if (Passed == nullptr) throw cExceptionBase(kRemoteClientComponent, kExportsFileId, __LINE__,
                                                        kelvornErrRemoteCall);
            remote::StopSelfTest(binding, DeviceRef, Passed);
        });
}

KELVORNC_API tApiStatus qvcdbGetDatabaseList(uint32_t Handle, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                                             uint32_t SizeofFilepathBuffer, char* FilepathBuffer,
                                             uint32_t* NumberOfDatabases) {
    // Either side fills scratch buffers and a local count, and the caller's outputs are written in
    // one place below, whatever the status. Null or zero-sized caller buffers thus never reach the
    // called side.
    tApiStatus status;
    std::vector<char> aliases;
    std::vector<char> paths;
    uint32_t count = 0;
    try {
        // At least one byte, so that data() is not null and the size passed on is not 0: a size of
        // 0 becomes 1, while 260 stays 260.
        aliases.assign(std::max<uint32_t>(SizeofAliasBuffer, 1), '\0');
        paths.assign(std::max<uint32_t>(SizeofFilepathBuffer, 1), '\0');
        status = Dispatch(
            Handle,
            [&] {
                return qvdbGetDatabaseList(nullptr, static_cast<uint32_t>(aliases.size()), aliases.data(),
                                           static_cast<uint32_t>(paths.size()), paths.data(), &count);
            },
            [&](tRpcBinding* binding) {
                remote::dbGetDatabaseList(binding, static_cast<uint32_t>(aliases.size()), aliases.data(),
                                          static_cast<uint32_t>(paths.size()), paths.data(), &count);
            });
    } catch (...) {
        // Asked first, so that unwinding which must not become a status continues. With glibc, for
        // example, a catch-all that swallows a thread cancellation ends the process.
        if (CaughtForeignUnwinding()) throw;
        // Only the scratch buffers can fail here; the outputs stay zero-filled.
        status = StatusFromCurrentException();
        // One vector may already be filled when the other fails. Clearing both makes the copies
        // below take 0 bytes, so just the zeros from memset remain.
        aliases.clear();
        paths.clear();
    }
    if (AliasBuffer != nullptr && SizeofAliasBuffer > 0) {
        std::memset(AliasBuffer, 0, SizeofAliasBuffer);
        // Normally both sizes are equal and the entire scratch buffer is copied; the minimum
        // matters after a failed allocation, when the vector is empty.
        std::memcpy(AliasBuffer, aliases.data(), std::min<size_t>(SizeofAliasBuffer, aliases.size()));
    }
    if (FilepathBuffer != nullptr && SizeofFilepathBuffer > 0) {
        std::memset(FilepathBuffer, 0, SizeofFilepathBuffer);
        std::memcpy(FilepathBuffer, paths.data(), std::min<size_t>(SizeofFilepathBuffer, paths.size()));
    }
    // Written after a failure as well; it is then 0 unless the call had already set the count.
    if (NumberOfDatabases != nullptr) *NumberOfDatabases = count;
    return status;
}

KELVORNC_API tApiStatus qvcdbGetDatabaseListSizes(uint32_t Handle, uint32_t* SizeofAliasBuffer,
                                                  uint32_t* SizeofFilepathBuffer) {
    // Local variables stand in for the outputs, so a caller may pass null for a size it does not
    // need. Both start at 0, which is what a failed call reports unless it had set them.
    uint32_t aliasSize = 0;
    uint32_t pathSize = 0;
    const tApiStatus status = Dispatch(
        Handle, [&] { return qvdbGetDatabaseListSizes(nullptr, &aliasSize, &pathSize); },
        [&](tRpcBinding* binding) { remote::dbGetDatabaseListSizes(binding, &aliasSize, &pathSize); });
    if (SizeofAliasBuffer != nullptr) *SizeofAliasBuffer = aliasSize;
    if (SizeofFilepathBuffer != nullptr) *SizeofFilepathBuffer = pathSize;
    return status;
}

KELVORNC_API tApiStatus qvcdbIsDatabaseOpen(uint32_t Handle, const char* aliasName, uint8_t* isOpen) {
    return Dispatch(
        Handle,
        [&] { return LocalByteOutput(isOpen, [&](bool* open) { return qvhdndbIsDatabaseOpen(aliasName, open); }); },
        [&](tRpcBinding* binding) {
            // The name is tested before the output, so when both are null the caller gets
            // kelvornErrNullPointer.
            if (aliasName == nullptr) throw cExceptionBase(kRemoteClientComponent, kExportsFileId, __LINE__,
                                                           kelvornErrNullPointer);
            if (isOpen == nullptr) throw cExceptionBase(kRemoteClientComponent, kExportsFileId, __LINE__,
                                                        kelvornErrRemoteCall);
            remote::dbIsDatabaseOpen(binding, aliasName, isOpen);
        });
}

}  // extern "C"
