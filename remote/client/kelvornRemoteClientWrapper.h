#pragma once
// One call wrapper per remote operation: runs the client stub on the
// session's binding and throws kelerr::Exception (component "kelvornc") for
// every status other than 0; an RPC failure becomes kelvornErrRemoteCall.
#include <cstdint>

struct tRpcBinding;

namespace kelvornRemoteClientWrapper {

void SystemClose(tRpcBinding* binding, uint32_t SystemRef);
void SystemOpen(tRpcBinding* binding, uint32_t* SystemRef);
void GetProperty(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                 void* PropertyValue);
void GetPropertySize(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t* PropertySize);
void SetProperty(tRpcBinding* binding, uint32_t a_SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                 const void* PropertyValue);
void Blink(tRpcBinding* binding, uint32_t InterfaceRef, uint32_t Modifier);
void GetVornPath(tRpcBinding* binding, uint32_t PathKind, uint32_t BufferSize, char* Buffer);
void GetFileSignature64(tRpcBinding* binding, uint8_t isDatabaseFile, int64_t BaudRate, const char* filePath,
                        char* signature, uint32_t bufLen);
void GetVersion(tRpcBinding* binding, uint32_t* Major, uint32_t* Minor, uint32_t* Update);
void dbOpenDatabase(tRpcBinding* binding, const char* DatabaseName, uint32_t* DatabaseRef);
void dbCloseDatabase(tRpcBinding* binding, uint32_t DatabaseRef, uint32_t Force);
void dbGetProperty(tRpcBinding* binding, uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                   void* PropertyValue);
void dbGetPropertySize(tRpcBinding* binding, uint32_t DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize);
void dbFindObject(tRpcBinding* binding, uint32_t ParentObjectRef, uint32_t qvClass, const char* ObjectName,
                  uint32_t* DbObjectRef);
void StartSelfTest(tRpcBinding* binding, uint32_t DeviceRef);
void ProgressSelfTest(tRpcBinding* binding, uint32_t DeviceRef, uint32_t* PercentProgressed);
// Passed is written (0 or 1) only when the operation returned 0.
void StopSelfTest(tRpcBinding* binding, uint32_t DeviceRef, uint8_t* Passed);
void dbGetDatabaseList(tRpcBinding* binding, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                       uint32_t SizeofFilepathBuffer, char* FilepathBuffer, uint32_t* NumberOfDatabases);
void dbGetDatabaseListSizes(tRpcBinding* binding, uint32_t* SizeofAliasBuffer, uint32_t* SizeofFilepathBuffer);
// isOpen is written (0 or 1) only when the operation returned 0.
void dbIsDatabaseOpen(tRpcBinding* binding, const char* aliasName, uint8_t* isOpen);

}  // namespace kelvornRemoteClientWrapper
