// Alias exports (the alias store does the work) and the exports that are
// not supported on this platform.
#include "database/alias/AliasStore.h"
#include "database/api/ExportFrame.h"
#include "kelvornDB.h"

using namespace kelvorndb;

namespace {

// Reads no argument but the status and does not go through runLockedOnFiles. The exports that end
// here leave their other parameters unnamed, so an output pointer such as the one of
// dbaIsVornInstalled stays unwritten and the caller has to look at the status first.
void notSupported(cEnsStatus* st, uint32_t line) {
    // `line` comes from the __LINE__ of the calling export, so the status points to that export
    // and not to this helper. A null status drops the error.
    if (st) setExportStatus(*st, line, kelvornErrNotSupported);
}

}  // namespace

// The lambda captures the parameters by reference, which holds only while the frame runs it before
// the export returns. It leaves the status to the frame and writes nothing to it itself; the other
// alias exports are built the same way.
void dbaAliasAdd(const char* DatabaseAlias, const char* DatabaseFilepath, uint32_t BaudRate, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) { alias::aliasAdd(DatabaseAlias, DatabaseFilepath, BaudRate); });
}
// The rate stays 64 bits wide down to the store: 5,000,000,000 fits here but is above the
// 4,294,967,295 that dbaAliasAdd can carry.
void dbaAliasAdd64(const char* DatabaseAlias, const char* DatabaseFilepath, uint64_t BaudRate64, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) { alias::aliasAdd64(DatabaseAlias, DatabaseFilepath, BaudRate64); });
}
void dbaAliasSetProperty(const char* DatabaseAlias, uint32_t PropertyID, uint32_t PropertySize,
                         const void* PropertyValue, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) {
        alias::aliasSetProperty(DatabaseAlias, PropertyID, PropertySize, PropertyValue);
    });
}
// No alias is passed, so the size is asked for the property id alone and a buffer can be sized
// before an alias is chosen.
void dbaAliasGetPropertySize(uint32_t PropertyID, uint32_t* PropertySize, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) { alias::aliasGetPropertySize(PropertyID, PropertySize); });
}
void dbaAliasGetProperty(const char* DatabaseAlias, uint32_t PropertyID, uint32_t PropertySize, void* PropertyValue,
                         cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) {
        alias::aliasGetProperty(DatabaseAlias, PropertyID, PropertySize, PropertyValue);
    });
}
void dbaAliasGetList(const char* IPAddress, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                     uint32_t SizeofFilepathBuffer, char* FilepathBuffer, uint32_t* NumberOfDatabases,
                     cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) {
        alias::aliasGetList(IPAddress, SizeofAliasBuffer, AliasBuffer, SizeofFilepathBuffer, FilepathBuffer,
                            NumberOfDatabases);
    });
}
// Gives the two sizes that dbaAliasGetList takes for its buffers. The two calls enter the frame
// separately, so an alias added in between can make these sizes out of date.
void dbaAliasGetListSizes(const char* IPAddress, uint32_t* SizeofAliasBuffer, uint32_t* SizeofFilepathBuffer,
                          cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) {
        alias::aliasGetListSizes(IPAddress, SizeofAliasBuffer, SizeofFilepathBuffer);
    });
}
void dbaAliasRemove(const char* DatabaseAlias, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) { alias::aliasRemove(DatabaseAlias); });
}
void dbaAliasGet64(const char* DatabaseFilepath, uint64_t BaudRate64, uint32_t bufferSize, char* aliasBuffer,
                   cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) {
        alias::aliasGet64(DatabaseFilepath, BaudRate64, bufferSize, aliasBuffer);
    });
}
void dbaDatabaseGet64(const char* DatabaseAlias, uint32_t pathBufferSize, char* pathBuffer, uint64_t* BaudRate64,
                      uint8_t* ignoreAppProtocol, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus&) {
        alias::databaseGet64(DatabaseAlias, pathBufferSize, pathBuffer, BaudRate64, ignoreAppProtocol);
    });
}

void dbaAliasDeploy(const char*, const char*, const char*, uint32_t, cEnsStatus* st) { notSupported(st, __LINE__); }
void dbaAliasUndeploy(const char*, const char*, cEnsStatus* st) { notSupported(st, __LINE__); }
void dbaFileDeploy(const char*, const char*, uint32_t, cEnsStatus* st) { notSupported(st, __LINE__); }
void dbaIsVornInstalled(const char*, uint32_t*, cEnsStatus* st) { notSupported(st, __LINE__); }
void dbaAliasIsDataBaseOpen(const char*, const char*, uint32_t*, cEnsStatus* st) { notSupported(st, __LINE__); }
