/*
 * The exported functions of the database library libkelvornDB: four folder
 * setters and the dba functions. Every dba function except
 * dbaGetReferenceClass takes the caller's status word last and reports
 * through it; none throws.
 *
 * Usable from C and C++. The status word is two 32-bit words: the code
 * (0 none, negative an error, positive a warning) and where it was set. A
 * caller sets it to {0, 0} and clears it again after an error, since a
 * call does nothing while it holds one.
 */
#ifndef KELVORN_DB_H
#define KELVORN_DB_H

#include <stdint.h>

#ifdef __cplusplus
#define KELVORN_DB_EXTERN extern "C"
#if __has_include("foundation/ensStatus/cEnsStatus.h")
#define KELVORN_DB_OWN_STATUS /* the library's own sources: their status class */
class cEnsStatus;
#endif
#else
#define KELVORN_DB_EXTERN extern
#endif
#ifndef KELVORN_DB_OWN_STATUS
typedef struct cEnsStatus {
    int32_t code;
    uint32_t info;
} cEnsStatus;
#endif

#define KELVORN_DB_API KELVORN_DB_EXTERN __attribute__((visibility("default")))

/* A database object reference: database, cluster, frame, signal, subframe,
 * ECU, LIN schedule, LIN schedule entry, PDU, or an error object. */
typedef uint32_t tDbObjectRef;
/* Opaque handle of an object lock. */
typedef void* tDbLockHandle;

/* ---- Folder overrides (NULL clears; not serialised with other calls) ---- */
KELVORN_DB_API void SetAliasFileDir(const char* path);
KELVORN_DB_API void SetDatabaseCacheDir(const char* path);
KELVORN_DB_API void SetDatabaseConfigDir(const char* path);
KELVORN_DB_API void SetTemporaryDir(const char* path);

/* ---- Opening, closing, saving and converting ---------------------------- */
KELVORN_DB_API void dbaOpenDatabase(uint8_t implicitOpen, const char* DatabaseName,
                                    tDbObjectRef* DatabaseRef, cEnsStatus* status);
KELVORN_DB_API void dbaOpenDatabaseByRef(tDbObjectRef DatabaseRef, cEnsStatus* status);
KELVORN_DB_API void dbaCloseDatabase(uint8_t implicitClose, tDbObjectRef DatabaseRef, uint8_t Force,
                                     cEnsStatus* status);
KELVORN_DB_API void dbaSaveDatabase(tDbObjectRef DatabaseRef, const char* DbFilepath, cEnsStatus* status);
KELVORN_DB_API void dbaConvertTxt2Sql64(const char* sourcePath, const char* targetPath, uint64_t baudRate64,
                                        cEnsStatus* status);
/* Returns the status code of the conversion (0 on success). */
KELVORN_DB_API int32_t dbaConvertDb(const char* sourcePath, const char* targetPath, uint64_t baudRate64);
KELVORN_DB_API void dbaGetFileSignature64(uint8_t isDatabaseFile, uint64_t BaudRate64, const char* path,
                                          char* buf, uint32_t bufLen, cEnsStatus* status);
KELVORN_DB_API void dbaGetOpenDatabases(uint32_t* count, char* buffer, uint32_t bufferSize,
                                        cEnsStatus* status);
KELVORN_DB_API void dbaIsDatabaseOpen(const char* DatabaseName, uint8_t* isOpen, cEnsStatus* status);

/* ---- Objects --------------------------------------------------------------- */
KELVORN_DB_API void dbaCreateObject(tDbObjectRef ParentObjRef, uint32_t Class, const char* Name,
                                    tDbObjectRef* DbObjectRef, cEnsStatus* status);
KELVORN_DB_API void dbaFindObject(tDbObjectRef ParentObjectRef, uint32_t Class, const char* ObjectName,
                                  tDbObjectRef* DbObjectRef, cEnsStatus* status);
KELVORN_DB_API void dbaDeleteObject(tDbObjectRef DbObjectRef, cEnsStatus* status);
/* query points to the packed search record; results to limit entries of
 * three u32 (class code, object, cluster). */
KELVORN_DB_API void dbaSearchDatabase(tDbObjectRef databaseRef, const void* query, void* results,
                                      uint32_t* numResults, uint32_t* numTotalResults, cEnsStatus* status);
/* Writes and returns the class code (class << 16); error objects 0xF0000. */
KELVORN_DB_API uint32_t dbaGetReferenceClass(tDbObjectRef DbObjectRef, uint32_t* Class);
KELVORN_DB_API void dbaGetDatabaseRefFromObjRef(tDbObjectRef anyDbObjectRef, tDbObjectRef* databaseRef,
                                                cEnsStatus* status);
/* The status is ignored. */
KELVORN_DB_API uint8_t dbaCheckSameDatabase(tDbObjectRef ref1, tDbObjectRef ref2, cEnsStatus* status);
KELVORN_DB_API void dbaGetLastUndefinedReqPropID(tDbObjectRef DbObjectRef, uint32_t* PropertyID,
                                                 cEnsStatus* status);
KELVORN_DB_API void dbaCreateErrorObject(int32_t errStatus, tDbObjectRef* errorRef, cEnsStatus* status);
KELVORN_DB_API tDbLockHandle dbaLockDatabaseObject(tDbObjectRef DbObjectRef, cEnsStatus* status);
KELVORN_DB_API void dbaUnlockDatabaseObject(tDbLockHandle lockHandle);
KELVORN_DB_API void dbaMerge(tDbObjectRef TargetClusterRef, tDbObjectRef SourceObjRef, uint32_t CopyMode,
                             const char* Prefix, uint32_t WaitForComplete, uint32_t* PercentComplete,
                             cEnsStatus* status);

/* ---- Properties ------------------------------------------------------------ */
KELVORN_DB_API void dbaGetPropertySize(tDbObjectRef DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize,
                                       cEnsStatus* status);
KELVORN_DB_API void dbaGetProperty(tDbObjectRef DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                                   void* PropertyValue, cEnsStatus* status);
KELVORN_DB_API void dbaSetProperty(tDbObjectRef DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                                   const void* PropertyValue, cEnsStatus* status);
KELVORN_DB_API void dbaGetDBCAttributeSize(tDbObjectRef DbObjectRef, uint32_t Mode, const char* AttributeName,
                                           uint32_t* AttributeTextSize, cEnsStatus* status);
KELVORN_DB_API void dbaGetDBCAttribute(tDbObjectRef DbObjectRef, uint32_t Mode, const char* AttributeName,
                                       uint32_t AttributeTextSize, char* AttributeText, uint8_t* IsDefault,
                                       cEnsStatus* status);

/* ---- Aliases --------------------------------------------------------------- */
KELVORN_DB_API void dbaAliasAdd(const char* DatabaseAlias, const char* DatabaseFilepath, uint32_t BaudRate,
                                cEnsStatus* status);
KELVORN_DB_API void dbaAliasAdd64(const char* DatabaseAlias, const char* DatabaseFilepath, uint64_t BaudRate64,
                                  cEnsStatus* status);
KELVORN_DB_API void dbaAliasSetProperty(const char* DatabaseAlias, uint32_t PropertyID, uint32_t PropertySize,
                                        const void* PropertyValue, cEnsStatus* status);
KELVORN_DB_API void dbaAliasGetPropertySize(uint32_t PropertyID, uint32_t* PropertySize, cEnsStatus* status);
KELVORN_DB_API void dbaAliasGetProperty(const char* DatabaseAlias, uint32_t PropertyID, uint32_t PropertySize,
                                        void* PropertyValue, cEnsStatus* status);
KELVORN_DB_API void dbaAliasGetList(const char* IPAddress, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                                    uint32_t SizeofFilepathBuffer, char* FilepathBuffer,
                                    uint32_t* NumberOfDatabases, cEnsStatus* status);
KELVORN_DB_API void dbaAliasGetListSizes(const char* IPAddress, uint32_t* SizeofAliasBuffer,
                                         uint32_t* SizeofFilepathBuffer, cEnsStatus* status);
KELVORN_DB_API void dbaAliasRemove(const char* DatabaseAlias, cEnsStatus* status);
KELVORN_DB_API void dbaAliasGet64(const char* DatabaseFilepath, uint64_t BaudRate64, uint32_t bufferSize,
                                  char* aliasBuffer, cEnsStatus* status);
KELVORN_DB_API void dbaDatabaseGet64(const char* DatabaseAlias, uint32_t pathBufferSize, char* pathBuffer,
                                     uint64_t* BaudRate64, uint8_t* ignoreAppProtocol, cEnsStatus* status);

/* ---- Not supported on this platform: always 0xBFF6323B ------------------- */
KELVORN_DB_API void dbaAliasDeploy(const char* IPAddress, const char* DatabaseAlias, const char* DatabaseFilepath,
                                   uint32_t BaudRate, cEnsStatus* status);
KELVORN_DB_API void dbaAliasUndeploy(const char* IPAddress, const char* DatabaseAlias, cEnsStatus* status);
KELVORN_DB_API void dbaFileDeploy(const char* IPAddress, const char* DatabaseFilepath, uint32_t WaitForComplete,
                                  cEnsStatus* status);
KELVORN_DB_API void dbaIsVornInstalled(const char* IPAddress, uint32_t* isInstalled, cEnsStatus* status);
KELVORN_DB_API void dbaAliasIsDataBaseOpen(const char* IPAddress, const char* DatabaseAlias, uint32_t* isOpen,
                                           cEnsStatus* status);

#endif /* KELVORN_DB_H */
