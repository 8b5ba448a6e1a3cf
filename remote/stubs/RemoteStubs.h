#pragma once
// Client stubs of the remote interface, one per operation. Each takes the
// binding first, returns the server's status and raises the run time's
// failure codes as tRpcFailure. Arrays travel with the current content of
// the caller's buffer; reply arrays are copied back into it.
#include <cstdint>

struct tRpcBinding;

namespace kelvornRemote {

int32_t SystemClose(tRpcBinding* binding, uint32_t SystemRef);
int32_t SystemOpen(tRpcBinding* binding, uint32_t* SystemRef);
int32_t GetProperty(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                    void* PropertyValue);
int32_t GetPropertySize(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t* PropertySize);
int32_t SetProperty(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                    const void* PropertyValue);
int32_t Blink(tRpcBinding* binding, uint32_t InterfaceRef, uint32_t Modifier);
int32_t GetVornPath(tRpcBinding* binding, uint32_t PathKind, uint32_t BufferSize, char* Buffer);
// BaudRate in two 32-bit halves, the high half first; filePathLength counts
// the terminating NUL.
int32_t GetFileSignature64(tRpcBinding* binding, uint8_t isDatabaseFile, uint32_t BaudRateHigh, uint32_t BaudRateLow,
                           const char* filePath, uint32_t filePathLength, uint8_t* signature, uint32_t bufLen);
int32_t GetVersion(tRpcBinding* binding, uint32_t* major, uint32_t* minor, uint32_t* update);
// nameLength counts the terminating NUL.
int32_t dbOpenDatabase(tRpcBinding* binding, const char* DatabaseName, uint32_t nameLength, uint32_t* DatabaseRef);
int32_t dbCloseDatabase(tRpcBinding* binding, uint32_t DatabaseRef, uint32_t Force);
int32_t dbGetProperty(tRpcBinding* binding, uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                      void* PropertyValue);
int32_t dbGetPropertySize(tRpcBinding* binding, uint32_t DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize);
// nameLength counts the terminating NUL.
int32_t dbFindObject(tRpcBinding* binding, uint32_t ParentObjectRef, uint32_t qvClass, const char* ObjectName,
                     uint32_t nameLength, uint32_t* DbObjectRef);
int32_t StartSelfTest(tRpcBinding* binding, uint32_t DeviceRef);
int32_t ProgressSelfTest(tRpcBinding* binding, uint32_t DeviceRef, uint32_t* PercentProgressed);
int32_t StopSelfTest(tRpcBinding* binding, uint32_t DeviceRef, uint8_t* Passed);
int32_t dbGetDatabaseList(tRpcBinding* binding, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                          uint32_t SizeofFilepathBuffer, char* FilepathBuffer, uint32_t* NumberOfDatabases);
int32_t dbGetDatabaseListSizes(tRpcBinding* binding, uint32_t* SizeofAliasBuffer, uint32_t* SizeofFilepathBuffer);
// aliasLength does not count a NUL; none is sent.
int32_t dbIsDatabaseOpen(tRpcBinding* binding, uint32_t aliasLength, const char* aliasName, uint8_t* isOpen);

}  // namespace kelvornRemote
