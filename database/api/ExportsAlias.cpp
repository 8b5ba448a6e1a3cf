// Alias exports (served once the alias store is built) and the exports that
// are not supported on this platform.
#include "database/api/ExportFrame.h"
#include "kelvornDB.h"

using namespace kelvorndb;

namespace {

void aliasNotServed(cEnsStatus* st, uint32_t line) {
    runLocked(st, line, [&](cEnsStatus& status) { reportNotServed(status, line); });
}

void notSupported(cEnsStatus* st, uint32_t line) {
    if (st) setExportStatus(*st, line, kelvornErrNotSupported);
}

}  // namespace

void dbaAliasAdd(const char*, const char*, uint32_t, cEnsStatus* st) { aliasNotServed(st, __LINE__); }
void dbaAliasAdd64(const char*, const char*, uint64_t, cEnsStatus* st) { aliasNotServed(st, __LINE__); }
void dbaAliasSetProperty(const char*, uint32_t, uint32_t, const void*, cEnsStatus* st) { aliasNotServed(st, __LINE__); }
void dbaAliasGetPropertySize(uint32_t, uint32_t*, cEnsStatus* st) { aliasNotServed(st, __LINE__); }
void dbaAliasGetProperty(const char*, uint32_t, uint32_t, void*, cEnsStatus* st) { aliasNotServed(st, __LINE__); }
void dbaAliasGetList(const char*, uint32_t, char*, uint32_t, char*, uint32_t*, cEnsStatus* st) {
    aliasNotServed(st, __LINE__);
}
void dbaAliasGetListSizes(const char*, uint32_t*, uint32_t*, cEnsStatus* st) { aliasNotServed(st, __LINE__); }
void dbaAliasRemove(const char*, cEnsStatus* st) { aliasNotServed(st, __LINE__); }
void dbaAliasGet64(const char*, uint64_t, uint32_t, char*, cEnsStatus* st) { aliasNotServed(st, __LINE__); }
void dbaDatabaseGet64(const char*, uint32_t, char*, uint64_t*, uint8_t*, cEnsStatus* st) {
    aliasNotServed(st, __LINE__);
}

void dbaAliasDeploy(const char*, const char*, const char*, uint32_t, cEnsStatus* st) { notSupported(st, __LINE__); }
void dbaAliasUndeploy(const char*, const char*, cEnsStatus* st) { notSupported(st, __LINE__); }
void dbaFileDeploy(const char*, const char*, uint32_t, cEnsStatus* st) { notSupported(st, __LINE__); }
void dbaIsVornInstalled(const char*, uint32_t*, cEnsStatus* st) { notSupported(st, __LINE__); }
void dbaAliasIsDataBaseOpen(const char*, const char*, uint32_t*, cEnsStatus* st) { notSupported(st, __LINE__); }
