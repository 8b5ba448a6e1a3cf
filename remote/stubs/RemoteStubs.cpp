/*
 * Offers the remote operations as plain functions. Each packs its parameters into tStubArg values
 * with value, ref and array; call then looks up the operation's description and hands both to
 * runStub, whose result goes back unchanged. No state is kept here and no argument is checked:
 * pointers and counts go on as the caller gave them. The order inside the braces must follow the
 * operation's parameter list in RemoteInterface.cpp.
 */
#include "remote/stubs/RemoteStubs.h"

#include "remote/stubs/RemoteInterface.h"
#include "remote/stubs/StubRunner.h"

namespace kelvornRemote {

namespace {

// N is deduced from the braces, but nothing here compares it with the number of parameters in the
// description. The temporary array lives until runStub has returned.
template <size_t N>
int32_t call(tRpcBinding* binding, uint32_t operation, tStubArg (&&args)[N]) {
    // operationDesc gives null for 5 to 7 and above 22, so the operation must be one of the
    // tOperation values.
    return runStub(binding, *operationDesc(operation), std::span<tStubArg>(args, N));
}

// A byte such as isDatabaseFile is widened to 32 bits here; its kByteIn entry in the table still
// marks it as a byte.
tStubArg value(uint32_t v) {
    return {v, nullptr};
}

// The pointer loses its type, so what it points to must match the kind in the table: uint32_t for
// Long, uint8_t for Byte, as with Passed in StopSelfTest.
tStubArg ref(void* r) {
    return {0, r};
}

// const is dropped because tStubArg has one pointer for both directions. The stubs that pass const
// data are described with kArrayIn; making such a parameter in-out would break the promise to the
// caller.
tStubArg array(const void* data, uint32_t count) {
    return {count, const_cast<void*>(data)};
}

}  // namespace

int32_t SystemClose(tRpcBinding* binding, uint32_t SystemRef) {
    return call(binding, kSystemClose, {value(SystemRef)});
}

// SystemRef is in-out in the table, so the value it holds before the call is an input too.
int32_t SystemOpen(tRpcBinding* binding, uint32_t* SystemRef) {
    return call(binding, kSystemOpen, {ref(SystemRef)});
}

// PropertySize is used twice: 64 gives {64, null} for the Long and {64, PropertyValue} for the
// array, so the two agree.
int32_t GetProperty(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                    void* PropertyValue) {
    return call(binding, kGetProperty,
                {value(a_SessionRef), value(PropertyID), value(PropertySize), array(PropertyValue, PropertySize)});
}

// PropertySize is an out parameter here, so its earlier value is no input.
int32_t GetPropertySize(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t* PropertySize) {
    return call(binding, kGetPropertySize, {value(a_SessionRef), value(PropertyID), ref(PropertySize)});
}

int32_t SetProperty(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                    const void* PropertyValue) {
    return call(binding, kSetProperty,
                {value(a_SessionRef), value(PropertyID), value(PropertySize), array(PropertyValue, PropertySize)});
}

int32_t Blink(tRpcBinding* binding, uint32_t InterfaceRef, uint32_t Modifier) {
    return call(binding, kBlink, {value(InterfaceRef), value(Modifier)});
}

int32_t GetVornPath(tRpcBinding* binding, uint32_t PathKind, uint32_t BufferSize, char* Buffer) {
    return call(binding, kGetVornPath, {value(PathKind), value(BufferSize), array(Buffer, BufferSize)});
}

// filePathLength and bufLen each serve as an array's count and as the Long that follows it.
// signature is in-out, so its contents before the call count as input.
int32_t GetFileSignature64(tRpcBinding* binding, uint8_t isDatabaseFile, uint32_t BaudRateHigh, uint32_t BaudRateLow,
                           const char* filePath, uint32_t filePathLength, uint8_t* signature, uint32_t bufLen) {
    return call(binding, kGetFileSignature64,
                {value(isDatabaseFile), value(BaudRateHigh), value(BaudRateLow), array(filePath, filePathLength),
                 value(filePathLength), array(signature, bufLen), value(bufLen)});
}

int32_t GetVersion(tRpcBinding* binding, uint32_t* major, uint32_t* minor, uint32_t* update) {
    return call(binding, kGetVersion, {ref(major), ref(minor), ref(update)});
}

// The name's length is taken as given and not measured, so the caller decides whether a terminator
// is counted.
int32_t dbOpenDatabase(tRpcBinding* binding, const char* DatabaseName, uint32_t nameLength, uint32_t* DatabaseRef) {
    return call(binding, kDbOpenDatabase, {array(DatabaseName, nameLength), value(nameLength), ref(DatabaseRef)});
}

int32_t dbCloseDatabase(tRpcBinding* binding, uint32_t DatabaseRef, uint32_t Force) {
    return call(binding, kDbCloseDatabase, {value(DatabaseRef), value(Force)});
}

int32_t dbGetProperty(tRpcBinding* binding, uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                      void* PropertyValue) {
    return call(binding, kDbGetProperty,
                {value(DbObjectRef), value(PropertyID), value(PropertySize), array(PropertyValue, PropertySize)});
}

// Unlike in GetPropertySize, the size is in-out and needs a value before the call.
int32_t dbGetPropertySize(tRpcBinding* binding, uint32_t DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize) {
    return call(binding, kDbGetPropertySize, {value(DbObjectRef), value(PropertyID), ref(PropertySize)});
}

int32_t dbFindObject(tRpcBinding* binding, uint32_t ParentObjectRef, uint32_t qvClass, const char* ObjectName,
                     uint32_t nameLength, uint32_t* DbObjectRef) {
    return call(binding, kDbFindObject,
                {value(ParentObjectRef), value(qvClass), array(ObjectName, nameLength), value(nameLength),
                 ref(DbObjectRef)});
}

int32_t StartSelfTest(tRpcBinding* binding, uint32_t DeviceRef) {
    return call(binding, kStartSelfTest, {value(DeviceRef)});
}

int32_t ProgressSelfTest(tRpcBinding* binding, uint32_t DeviceRef, uint32_t* PercentProgressed) {
    return call(binding, kProgressSelfTest, {value(DeviceRef), ref(PercentProgressed)});
}

int32_t StopSelfTest(tRpcBinding* binding, uint32_t DeviceRef, uint8_t* Passed) {
    return call(binding, kStopSelfTest, {value(DeviceRef), ref(Passed)});
}

// With sizes 100 and 400 the arguments are 100, {100, AliasBuffer}, 400, {400, FilepathBuffer} and
// the reference to the number of databases.
int32_t dbGetDatabaseList(tRpcBinding* binding, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                          uint32_t SizeofFilepathBuffer, char* FilepathBuffer, uint32_t* NumberOfDatabases) {
    return call(binding, kDbGetDatabaseList,
                {value(SizeofAliasBuffer), array(AliasBuffer, SizeofAliasBuffer), value(SizeofFilepathBuffer),
                 array(FilepathBuffer, SizeofFilepathBuffer), ref(NumberOfDatabases)});
}

// Both sizes are in-out, so they need values before the call.
int32_t dbGetDatabaseListSizes(tRpcBinding* binding, uint32_t* SizeofAliasBuffer, uint32_t* SizeofFilepathBuffer) {
    return call(binding, kDbGetDatabaseListSizes, {ref(SizeofAliasBuffer), ref(SizeofFilepathBuffer)});
}

// The length comes before the name here, but after it in dbOpenDatabase and dbFindObject; copying
// their order would put an array where the table has a Long.
int32_t dbIsDatabaseOpen(tRpcBinding* binding, uint32_t aliasLength, const char* aliasName, uint8_t* isOpen) {
    return call(binding, kDbIsDatabaseOpen, {value(aliasLength), array(aliasName, aliasLength), ref(isOpen)});
}

}  // namespace kelvornRemote
