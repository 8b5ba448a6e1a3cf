/*
 * Remote API of libkelvornc.so.1: a subset of the public API (system,
 * device and interface properties, blink, self test, installation paths,
 * file signatures, version and read-only database queries) on the local
 * host or on a remote target.
 *
 * Every call takes a session handle first: 1 is the local session (the
 * same-named function of libkelvorn.so.1 runs directly); handles from 2 up
 * are remote sessions made by qvcConnect, whose calls travel over plain,
 * unauthenticated TCP (use them on trusted networks only). Every failure
 * of a remote call, and handle 0, give kelvornErrRemoteCall.
 *
 * Usable from C and C++.
 */
#ifndef KELVORNC_H
#define KELVORNC_H

#include <stdint.h>

#include "kelvornStatus.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KELVORNC_API __attribute__((visibility("default")))

/* 0 success, negative error, positive warning. */
typedef int32_t tApiStatus;

/* The local session. */
#define qvcLocalHandle 1u
/* Version of this client; a remote server must report the same major and minor. */
#define qvcVersionMajor 23u
#define qvcVersionMinor 8u
#define qvcVersionUpdate 0u
/* Path kinds of qvcGetVornPath: the product's shared-state folder and its
 * database cache folder, each with a trailing '/'. */
#define qvcPathKind_Vorn 4u
#define qvcPathKind_DbCache 5u

/* Host null, "", "localhost" or "127.0.0.1" gives the local session. */
KELVORNC_API tApiStatus qvcConnect(const char* Host, uint32_t* Handle);
KELVORNC_API tApiStatus qvcDisconnect(uint32_t Handle);
KELVORNC_API tApiStatus qvcCheckVersion(uint32_t Handle, uint32_t* Major, uint32_t* Minor, uint32_t* Update);

KELVORNC_API tApiStatus qvcSystemOpen(uint32_t Handle, uint32_t* SystemRef);
KELVORNC_API tApiStatus qvcSystemClose(uint32_t Handle, uint32_t SystemRef);
KELVORNC_API tApiStatus qvcGetProperty(uint32_t Handle, uint32_t a_SessionRef, uint32_t PropertyID,
                                       uint32_t PropertySize, void* PropertyValue);
KELVORNC_API tApiStatus qvcGetPropertySize(uint32_t Handle, uint32_t a_SessionRef, uint32_t PropertyID,
                                           uint32_t* PropertySize);
KELVORNC_API tApiStatus qvcSetProperty(uint32_t Handle, uint32_t a_SessionRef, uint32_t PropertyID,
                                       uint32_t PropertySize, const void* PropertyValue);
/* Modifier 1 starts, 0 stops the LED blinking of an interface. */
KELVORNC_API tApiStatus qvcBlink(uint32_t Handle, uint32_t InterfaceRef, uint32_t Modifier);
KELVORNC_API tApiStatus qvcGetVornPath(uint32_t Handle, uint32_t PathKind, uint32_t BufferSize, char* Buffer);
KELVORNC_API tApiStatus qvcGetFileSignature64(uint32_t Handle, uint8_t isDatabaseFile, int64_t BaudRate,
                                              const char* filePath, char* signature, uint32_t bufLen);

KELVORNC_API tApiStatus qvcStartSelfTest(uint32_t Handle, uint32_t DeviceRef);
KELVORNC_API tApiStatus qvcProgressSelfTest(uint32_t Handle, uint32_t DeviceRef, uint32_t* PercentProgressed);
/* Writes exactly 0 or 1 to Passed. */
KELVORNC_API tApiStatus qvcStopSelfTest(uint32_t Handle, uint32_t DeviceRef, uint8_t* Passed);

KELVORNC_API tApiStatus qvcdbOpenDatabase(uint32_t Handle, const char* DatabaseName, uint32_t* DatabaseRef);
KELVORNC_API tApiStatus qvcdbCloseDatabase(uint32_t Handle, uint32_t DatabaseRef, uint32_t Force);
KELVORNC_API tApiStatus qvcdbGetProperty(uint32_t Handle, uint32_t DbObjectRef, uint32_t PropertyID,
                                         uint32_t PropertySize, void* PropertyValue);
KELVORNC_API tApiStatus qvcdbGetPropertySize(uint32_t Handle, uint32_t DbObjectRef, uint32_t PropertyID,
                                             uint32_t* PropertySize);
KELVORNC_API tApiStatus qvcdbFindObject(uint32_t Handle, uint32_t ParentObjectRef, uint32_t qvClass,
                                        const char* ObjectName, uint32_t* DbObjectRef);
/* Fills the caller's buffers (zero-filled first) also when the call fails. */
KELVORNC_API tApiStatus qvcdbGetDatabaseList(uint32_t Handle, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                                             uint32_t SizeofFilepathBuffer, char* FilepathBuffer,
                                             uint32_t* NumberOfDatabases);
KELVORNC_API tApiStatus qvcdbGetDatabaseListSizes(uint32_t Handle, uint32_t* SizeofAliasBuffer,
                                                  uint32_t* SizeofFilepathBuffer);
/* Writes exactly 0 or 1 to isOpen. */
KELVORNC_API tApiStatus qvcdbIsDatabaseOpen(uint32_t Handle, const char* aliasName, uint8_t* isOpen);

#ifdef __cplusplus
}
#endif

#endif /* KELVORNC_H */
