/*
 * Forwards each remote operation to its client stub through Run, which turns a non-zero status or
 * an RPC failure into an exception. The wrappers therefore return nothing: coming back normally
 * means status 0. They keep no state between calls; the binding is passed in and stays the
 * caller's. What little they add is the conversion of arguments, such as string lengths, a split
 * 64-bit value and flags reduced to 0 or 1.
 */
#include "remote/client/kelvornRemoteClientWrapper.h"

#include <cstring>

#include "foundation/status/kelerrStatus.h"
#include "remote/client/RemoteClientStatus.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/stubs/RemoteStubs.h"

namespace kelvornRemoteClientWrapper {

namespace stubs = kelvornRemote;

namespace {

constexpr char kSourceFile[] = "kelvornRemoteClientWrapper";

// Runs one stub; a status other than 0 leaves as kelerr::Exception.
template <typename Stub>
void Run(int line, Stub&& stub) {
    // The stub runs inside the try block, so a tRpcFailure joins the same path as a returned
    // status and both end in one kind of exception. Other exceptions pass through unchanged.
    int32_t status;
    try {
        status = stub();
    } catch (const tRpcFailure&) {
        status = kelvornErrRemoteCall;
    }
    if (status == 0) return;
    kelerr::Status record;
    // The line is the one passed in by the wrapper, so the record points at the operation that
    // failed and not at this shared helper.
    record.SetCodeWithFileAndLine(status, kSourceFile, line, nVORNRAPIC100::kComponentName);
    throw kelerr::Exception(std::move(record));
}

// Length of a string sent with its NUL.
uint32_t LengthWithNul(const char* text) {
    // "abc" gives 4. The text must not be null, because strlen reads it at once.
    return static_cast<uint32_t>(std::strlen(text) + 1);
}

}  // namespace

void SystemClose(tRpcBinding* binding, uint32_t SystemRef) {
    Run(__LINE__, [&] { return stubs::SystemClose(binding, SystemRef); });
}

// The caller's pointer goes straight to the stub, so the reference is meaningful only after a
// normal return. The same holds for the other wrappers that pass their output pointers through.
void SystemOpen(tRpcBinding* binding, uint32_t* SystemRef) {
    Run(__LINE__, [&] { return stubs::SystemOpen(binding, SystemRef); });
}

// PropertySize is passed on as given; no check is made here that PropertyValue has that much room,
// so the caller must state the size truthfully.
void GetProperty(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                 void* PropertyValue) {
    Run(__LINE__, [&] { return stubs::GetProperty(binding, a_SessionRef, PropertyID, PropertySize, PropertyValue); });
}

void GetPropertySize(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t* PropertySize) {
    Run(__LINE__, [&] { return stubs::GetPropertySize(binding, a_SessionRef, PropertyID, PropertySize); });
}

void SetProperty(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                 const void* PropertyValue) {
    Run(__LINE__, [&] { return stubs::SetProperty(binding, a_SessionRef, PropertyID, PropertySize, PropertyValue); });
}

void Blink(tRpcBinding* binding, uint32_t InterfaceRef, uint32_t Modifier) {
    Run(__LINE__, [&] { return stubs::Blink(binding, InterfaceRef, Modifier); });
}

void GetVornPath(tRpcBinding* binding, uint32_t PathKind, uint32_t BufferSize, char* Buffer) {
    Run(__LINE__, [&] { return stubs::GetVornPath(binding, PathKind, BufferSize, Buffer); });
}

void GetFileSignature64(tRpcBinding* binding, uint8_t isDatabaseFile, int64_t BaudRate, const char* filePath,
                        char* signature, uint32_t bufLen) {
    // Made unsigned before the split so that the shift brings in zeros and negative values keep
    // their bit pattern: -1 becomes 0xFFFFFFFF in both halves.
    const auto rate = static_cast<uint64_t>(BaudRate);
    Run(__LINE__, [&] {
        // The high half goes first: 0x100000002 is passed as 1 and then 2, while a value such as
        // 9600 is passed as 0 and 9600.
        return stubs::GetFileSignature64(binding, isDatabaseFile, static_cast<uint32_t>(rate >> 32),
                                         static_cast<uint32_t>(rate), filePath, LengthWithNul(filePath),
                                         reinterpret_cast<uint8_t*>(signature), bufLen);
    });
}

// ConnectSession calls this on a fresh binding, so a server that cannot be reached shows up here
// as an exception.
void GetVersion(tRpcBinding* binding, uint32_t* Major, uint32_t* Minor, uint32_t* Update) {
    Run(__LINE__, [&] { return stubs::GetVersion(binding, Major, Minor, Update); });
}

void dbOpenDatabase(tRpcBinding* binding, const char* DatabaseName, uint32_t* DatabaseRef) {
    // The length includes the NUL, unlike the one dbIsDatabaseOpen passes.
    Run(__LINE__,
        [&] { return stubs::dbOpenDatabase(binding, DatabaseName, LengthWithNul(DatabaseName), DatabaseRef); });
}

void dbCloseDatabase(tRpcBinding* binding, uint32_t DatabaseRef, uint32_t Force) {
    Run(__LINE__, [&] { return stubs::dbCloseDatabase(binding, DatabaseRef, Force); });
}

void dbGetProperty(tRpcBinding* binding, uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                   void* PropertyValue) {
    Run(__LINE__, [&] { return stubs::dbGetProperty(binding, DbObjectRef, PropertyID, PropertySize, PropertyValue); });
}

void dbGetPropertySize(tRpcBinding* binding, uint32_t DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize) {
    Run(__LINE__, [&] { return stubs::dbGetPropertySize(binding, DbObjectRef, PropertyID, PropertySize); });
}

void dbFindObject(tRpcBinding* binding, uint32_t ParentObjectRef, uint32_t qvClass, const char* ObjectName,
                  uint32_t* DbObjectRef) {
    // ObjectName must not be null: its length is taken before the stub is entered.
    Run(__LINE__, [&] {
        return stubs::dbFindObject(binding, ParentObjectRef, qvClass, ObjectName, LengthWithNul(ObjectName),
                                   DbObjectRef);
    });
}

void StartSelfTest(tRpcBinding* binding, uint32_t DeviceRef) {
    Run(__LINE__, [&] { return stubs::StartSelfTest(binding, DeviceRef); });
}

void ProgressSelfTest(tRpcBinding* binding, uint32_t DeviceRef, uint32_t* PercentProgressed) {
    Run(__LINE__, [&] { return stubs::ProgressSelfTest(binding, DeviceRef, PercentProgressed); });
}

void StopSelfTest(tRpcBinding* binding, uint32_t DeviceRef, uint8_t* Passed) {
    // The stub writes to a local. When Run throws, the assignment after it is skipped and the
    // caller's flag keeps its old value; otherwise any non-zero byte becomes 1.
    uint8_t passed = 0;
    Run(__LINE__, [&] { return stubs::StopSelfTest(binding, DeviceRef, &passed); });
    *Passed = passed != 0 ? 1 : 0;
}

void dbGetDatabaseList(tRpcBinding* binding, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                       uint32_t SizeofFilepathBuffer, char* FilepathBuffer, uint32_t* NumberOfDatabases) {
    // Both buffers travel with their own size, and neither size is derived from the other or
    // checked here.
    Run(__LINE__, [&] {
        return stubs::dbGetDatabaseList(binding, SizeofAliasBuffer, AliasBuffer, SizeofFilepathBuffer, FilepathBuffer,
                                        NumberOfDatabases);
    });
}

void dbGetDatabaseListSizes(tRpcBinding* binding, uint32_t* SizeofAliasBuffer, uint32_t* SizeofFilepathBuffer) {
    Run(__LINE__, [&] { return stubs::dbGetDatabaseListSizes(binding, SizeofAliasBuffer, SizeofFilepathBuffer); });
}

void dbIsDatabaseOpen(tRpcBinding* binding, const char* aliasName, uint8_t* isOpen) {
    uint8_t open = 0;
    // This length leaves the NUL out, so "abc" is passed as 3 where LengthWithNul would give 4.
    // Length and text also come in the opposite order to dbOpenDatabase; keep both as the stub
    // takes them.
    const auto length = static_cast<uint32_t>(std::strlen(aliasName));
    Run(__LINE__, [&] { return stubs::dbIsDatabaseOpen(binding, length, aliasName, &open); });
    *isOpen = open != 0 ? 1 : 0;
}

}  // namespace kelvornRemoteClientWrapper
