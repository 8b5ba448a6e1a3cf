// Database forwards: each runs one function of the database library. They
// keep no state and never load the driver manager.
#include <cstring>

#include "api/calllog/cExportCall.h"
#include "api/status/TranslateStatus.h"
#include "kelvorn.h"
#include "kelvornDB.h"

using namespace nVORNAPI120;

namespace {

// Runs one database-library call with the export's status word.
template <typename F>
int32_t CallDatabase(cExportCall& call, F&& operation) {
    RunGuarded(call.status, kFileExports, __LINE__, [&] { operation(&call.status); });
    return call.Translate();
}

void TraceSearchRecord(cExportCall& call, const void* search) {
    if (!call.Tracing() || !search) return;
    const auto* bytes = static_cast<const uint8_t*>(search);
    const char* keyword = nullptr;
    uint32_t typeCount = 0, limit = 0, offset = 0, flags = 0;
    std::memcpy(&keyword, bytes + 4, sizeof keyword);
    std::memcpy(&typeCount, bytes + 20, sizeof typeCount);
    std::memcpy(&limit, bytes + 24, sizeof limit);
    std::memcpy(&offset, bytes + 28, sizeof offset);
    std::memcpy(&flags, bytes + 32, sizeof flags);
    call.TraceText(keyword, "keyword %s ");
    call.TraceU32(typeCount, "numObjectTypes %d ");
    call.TraceU32(limit, "limit %d ");
    call.TraceU32(offset, "offset %d ");
    call.TraceU32(flags, "flags %x ");
}

}  // namespace

extern "C" {

tApiStatus qvdbOpenDatabase(const char* DatabaseName, uint32_t* DatabaseRef) {
    cExportCall call("qvdbOpenDatabase", __LINE__);
    call.TraceText(DatabaseName, "DatabaseName %s ");
    call.TracePointer(DatabaseRef, "DatabaseRef %p ");
    RunCallLogVersionCheckOnce();
    if (call.OpenLog("qvdbOpenDatabase")) {
        call.LogText(DatabaseName, "(DatabaseName)");
        call.LogValue(DatabaseRef, "DatabaseRef", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result =
        CallDatabase(call, [&](::cEnsStatus* s) { dbaOpenDatabase(0, DatabaseName, DatabaseRef, s); });
    call.LogReturnValue(DatabaseRef, "*DatabaseRef", kLogPointer);
    call.TraceU32At(DatabaseRef, "DatabaseRef %x ");
    return call.Return(result);
}

tApiStatus qvdbCloseDatabase(uint32_t DatabaseRef, uint32_t Force) {
    cExportCall call("qvdbCloseDatabase", __LINE__);
    call.TraceU32(DatabaseRef, "DatabaseRef %x ");
    call.TraceU32(Force, "Force %d ");
    if (call.OpenLog("qvdbCloseDatabase")) {
        call.LogValue(DatabaseRef, "DatabaseRef", kLogPointer);
        call.LogValue(Force, "Force", kLogInteger);
        call.EndParams();
    }
    return call.Return(CallDatabase(
        call, [&](::cEnsStatus* s) { dbaCloseDatabase(0, DatabaseRef, Force != 0 ? 1 : 0, s); }));
}

tApiStatus qvdbSaveDatabase(uint32_t DatabaseRef, const char* DbFilepath) {
    cExportCall call("qvdbSaveDatabase", __LINE__);
    call.TraceU32(DatabaseRef, "DatabaseRef %x ");
    call.TraceText(DbFilepath, "DbFilepath %s ");
    if (call.OpenLog("qvdbSaveDatabase")) {
        call.LogValue(DatabaseRef, "DatabaseRef", kLogPointer);
        call.LogText(DbFilepath, "(DbFilepath)");
        call.EndParams();
    }
    return call.Return(CallDatabase(call, [&](::cEnsStatus* s) { dbaSaveDatabase(DatabaseRef, DbFilepath, s); }));
}

tApiStatus qvdbCreateObject(uint32_t ParentObjRef, uint32_t Class, const char* Name, uint32_t* DbObjectRef) {
    cExportCall call("qvdbCreateObject", __LINE__);
    call.TraceU32(ParentObjRef, "ParentObjRef %x ");
    call.TraceU32(Class, "Class %x ");
    call.TraceText(Name, "Name %s ");
    call.TracePointer(DbObjectRef, "DbObjectRef %p ");
    if (call.OpenLog("qvdbCreateObject")) {
        call.LogValue(ParentObjRef, "ParentObjRef", kLogPointer);
        call.LogValue(Class, "Class", kLogInteger);
        call.LogText(Name, "(Name)");
        call.LogValue(DbObjectRef, "DbObjectRef", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result =
        CallDatabase(call, [&](::cEnsStatus* s) { dbaCreateObject(ParentObjRef, Class, Name, DbObjectRef, s); });
    call.LogReturnValue(DbObjectRef, "*DbObjectRef", kLogPointer);
    call.TraceU32At(DbObjectRef, "DbObjectRef %x ");
    return call.Return(result);
}

tApiStatus qvdbFindObject(uint32_t ParentObjectRef, uint32_t Class, const char* ObjectName, uint32_t* DbObjectRef) {
    cExportCall call("qvdbFindObject", __LINE__);
    call.TraceU32(ParentObjectRef, "ParentObjectRef %x ");
    call.TraceU32(Class, "Class %x ");
    call.TraceText(ObjectName, "ObjectName %s ");
    call.TracePointer(DbObjectRef, "DbObjectRef %p ");
    if (call.OpenLog("qvdbFindObject")) {
        call.LogValue(ParentObjectRef, "ParentObjectRef", kLogPointer);
        call.LogValue(Class, "Class", kLogInteger);
        call.LogText(ObjectName, "(ObjectName)");
        call.LogValue(DbObjectRef, "DbObjectRef", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallDatabase(
        call, [&](::cEnsStatus* s) { dbaFindObject(ParentObjectRef, Class, ObjectName, DbObjectRef, s); });
    call.LogReturnValue(DbObjectRef, "*DbObjectRef", kLogPointer);
    call.TraceU32At(DbObjectRef, "DbObjectRef %x ");
    return call.Return(result);
}

tApiStatus qvdbDeleteObject(uint32_t DbObjectRef) {
    cExportCall call("qvdbDeleteObject", __LINE__);
    call.TraceU32(DbObjectRef, "DbObjectRef %x ");
    if (call.OpenLog("qvdbDeleteObject")) {
        call.LogValue(DbObjectRef, "DbObjectRef", kLogPointer);
        call.EndParams();
    }
    return call.Return(CallDatabase(call, [&](::cEnsStatus* s) { dbaDeleteObject(DbObjectRef, s); }));
}

tApiStatus qvdbGetPropertySize(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize) {
    cExportCall call("qvdbGetPropertySize", __LINE__);
    call.TraceU32(DbObjectRef, "DbObjectRef %x ");
    call.TraceU32(PropertyID, "PropertyID %x ");
    call.TracePointer(PropertySize, "PropertySize %p ");
    if (call.OpenLog("qvdbGetPropertySize")) {
        call.LogValue(DbObjectRef, "DbObjectRef", kLogPointer);
        call.LogValue(PropertyID, "PropertyID", kLogInteger);
        call.LogValue(PropertySize, "PropertySize", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result =
        CallDatabase(call, [&](::cEnsStatus* s) { dbaGetPropertySize(DbObjectRef, PropertyID, PropertySize, s); });
    call.LogReturnValue(PropertySize, "*PropertySize", kLogInteger);
    call.TraceU32At(PropertySize, "PropertySize %d ");
    return call.Return(result);
}

tApiStatus qvdbGetProperty(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize, void* PropertyValue) {
    cExportCall call("qvdbGetProperty", __LINE__);
    call.TraceU32(DbObjectRef, "DbObjectRef %x ");
    call.TraceU32(PropertyID, "PropertyID %x ");
    call.TraceU32(PropertySize, "PropertySize %d ");
    call.TracePointer(PropertyValue, "PropertyValue %p ");
    if (call.OpenLog("qvdbGetProperty")) {
        call.LogValue(DbObjectRef, "DbObjectRef", kLogPointer);
        call.LogValue(PropertyID, "PropertyID", kLogInteger);
        call.LogValue(PropertySize, "PropertySize", kLogInteger);
        call.LogValue(PropertyValue, "PropertyValue", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallDatabase(
        call, [&](::cEnsStatus* s) { dbaGetProperty(DbObjectRef, PropertyID, PropertySize, PropertyValue, s); });
    if (call.Logging())
        call.LogReturn(PropertyValue, 1, PropertyValue ? PropertySize : 0, "PropertyValue", kLogPointer);
    return call.Return(result);
}

tApiStatus qvdbSetProperty(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                           const void* PropertyValue) {
    cExportCall call("qvdbSetProperty", __LINE__);
    call.TraceU32(DbObjectRef, "DbObjectRef %x ");
    call.TraceU32(PropertyID, "PropertyID %x ");
    call.TraceU32(PropertySize, "PropertySize %d ");
    call.TracePointer(PropertyValue, "PropertyValue %p ");
    if (call.OpenLog("qvdbSetProperty")) {
        call.LogValue(DbObjectRef, "DbObjectRef", kLogPointer);
        call.LogValue(PropertyID, "PropertyID", kLogInteger);
        call.LogValue(PropertySize, "PropertySize", kLogInteger);
        call.LogParam(PropertyValue, 1, PropertyValue ? PropertySize : 0, "PropertyValue", kLogPointer);
        call.EndParams();
    }
    return call.Return(CallDatabase(
        call, [&](::cEnsStatus* s) { dbaSetProperty(DbObjectRef, PropertyID, PropertySize, PropertyValue, s); }));
}

tApiStatus qvdbGetDBCAttributeSize(uint32_t DbObjectRef, uint32_t Mode, const char* AttributeName,
                                   uint32_t* AttributeTextSize) {
    cExportCall call("qvdbGetDBCAttributeSize", __LINE__);
    call.TraceU32(DbObjectRef, "DbObjectRef %x ");
    call.TraceU32(Mode, "Mode %d ");
    call.TraceText(AttributeName, "AttributeName %s ");
    call.TracePointer(AttributeTextSize, "AttributeTextSize %p ");
    if (call.OpenLog("qvdbGetDBCAttributeSize")) {
        call.LogValue(DbObjectRef, "DbObjectRef", kLogPointer);
        call.LogValue(Mode, "Mode", kLogInteger);
        call.LogText(AttributeName, "(AttributeName)");
        call.LogValue(AttributeTextSize, "AttributeTextSize", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaGetDBCAttributeSize(DbObjectRef, Mode, AttributeName, AttributeTextSize, s);
    });
    call.LogReturnValue(AttributeTextSize, "*AttributeTextSize", kLogInteger);
    call.TraceU32At(AttributeTextSize, "AttributeTextSize %d ");
    return call.Return(result);
}

tApiStatus qvdbGetDBCAttribute(uint32_t DbObjectRef, uint32_t Mode, const char* AttributeName,
                               uint32_t AttributeTextSize, char* AttributeText, uint32_t* IsDefault) {
    cExportCall call("qvdbGetDBCAttribute", __LINE__);
    call.TraceU32(DbObjectRef, "DbObjectRef %x ");
    call.TraceU32(Mode, "Mode %d ");
    call.TraceText(AttributeName, "AttributeName %s ");
    call.TraceU32(AttributeTextSize, "AttributeTextSize %d ");
    call.TracePointer(AttributeText, "AttributeText %p ");
    call.TracePointer(IsDefault, "IsDefault %p ");
    if (call.OpenLog("qvdbGetDBCAttribute")) {
        call.LogValue(DbObjectRef, "DbObjectRef", kLogPointer);
        call.LogValue(Mode, "Mode", kLogInteger);
        call.LogText(AttributeName, "(AttributeName)");
        call.LogValue(AttributeTextSize, "AttributeTextSize", kLogInteger);
        call.LogValue(AttributeText, "AttributeText", kLogPointer);
        call.LogValue(IsDefault, "IsDefault", kLogPointer);
        call.EndParams();
    }
    uint8_t isDefault = 0;
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaGetDBCAttribute(DbObjectRef, Mode, AttributeName, AttributeTextSize, AttributeText, &isDefault, s);
    });
    if (IsDefault) *IsDefault = isDefault != 0 ? 1 : 0;
    if (call.Logging() && AttributeText)
        call.LogReturn(AttributeText, 1, uint32_t(strnlen(AttributeText, AttributeTextSize)), "AttributeText",
                       kLogTextValue);
    call.LogReturnValue(IsDefault, "*IsDefault", kLogInteger);
    if (AttributeText) call.TraceTextBounded(AttributeText, AttributeTextSize, "AttributeText %s ");
    call.TraceU32At(IsDefault, "IsDefault %d ");
    return call.Return(result);
}

tApiStatus qvdbMerge(uint32_t TargetClusterRef, uint32_t SourceObjRef, uint32_t CopyMode, const char* Prefix,
                     uint32_t WaitForComplete, uint32_t* PercentComplete) {
    cExportCall call("qvdbMerge", __LINE__);
    call.TraceU32(TargetClusterRef, "TargetClusterRef %x ");
    call.TraceU32(SourceObjRef, "SourceObjRef %x ");
    call.TraceU32(CopyMode, "CopyMode %d ");
    call.TraceText(Prefix, "Prefix %s ");
    call.TraceU32(WaitForComplete, "WaitForComplete %d ");
    call.TracePointer(PercentComplete, "PercentComplete %p ");
    if (call.OpenLog("qvdbMerge")) {
        call.LogValue(TargetClusterRef, "TargetClusterRef", kLogPointer);
        call.LogValue(SourceObjRef, "SourceObjRef", kLogPointer);
        call.LogValue(CopyMode, "CopyMode", kLogInteger);
        call.LogText(Prefix, "(Prefix)");
        call.LogValue(WaitForComplete, "WaitForComplete", kLogInteger);
        call.LogValue(PercentComplete, "PercentComplete", kLogPointer);
        call.EndParams();
    }
    uint32_t percent = 0;
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaMerge(TargetClusterRef, SourceObjRef, CopyMode, Prefix, WaitForComplete, &percent, s);
    });
    if (PercentComplete) *PercentComplete = percent;
    call.LogReturnValue(PercentComplete, "*PercentComplete", kLogInteger);
    call.TraceU32At(PercentComplete, "PercentComplete %d ");
    return call.Return(result);
}

tApiStatus qvdbAddAlias64(const char* DatabaseAlias, const char* DatabaseFilepath, uint64_t BaudRate) {
    cExportCall call("qvdbAddAlias64", __LINE__);
    call.TraceText(DatabaseAlias, "DatabaseAlias %s ");
    call.TraceText(DatabaseFilepath, "DatabaseFilepath %s ");
    call.TraceU64(BaudRate, "BaudRate %ld ");
    if (call.OpenLog("qvdbAddAlias64")) {
        call.LogText(DatabaseAlias, "(DatabaseAlias)");
        call.LogText(DatabaseFilepath, "(DatabaseFilepath)");
        call.LogValue(BaudRate, "BaudRate", kLogInteger);
        call.EndParams();
    }
    return call.Return(
        CallDatabase(call, [&](::cEnsStatus* s) { dbaAliasAdd64(DatabaseAlias, DatabaseFilepath, BaudRate, s); }));
}

tApiStatus qvdbAddAlias(const char* DatabaseAlias, const char* DatabaseFilepath, uint32_t BaudRate) {
    cExportCall call("qvdbAddAlias", __LINE__);
    call.TraceText(DatabaseAlias, "DatabaseAlias %s ");
    call.TraceText(DatabaseFilepath, "DatabaseFilepath %s ");
    call.TraceU32(BaudRate, "BaudRate %d ");
    if (call.OpenLog("qvdbAddAlias")) {
        call.LogText(DatabaseAlias, "(DatabaseAlias)");
        call.LogText(DatabaseFilepath, "(DatabaseFilepath)");
        call.LogValue(BaudRate, "BaudRate", kLogInteger);
        call.EndParams();
    }
    const uint64_t baudRate = BaudRate;  // zero-extended
    return call.Return(
        CallDatabase(call, [&](::cEnsStatus* s) { dbaAliasAdd64(DatabaseAlias, DatabaseFilepath, baudRate, s); }));
}

tApiStatus qvdbRemoveAlias(const char* DatabaseAlias) {
    cExportCall call("qvdbRemoveAlias", __LINE__);
    call.TraceText(DatabaseAlias, "DatabaseAlias %s ");
    if (call.OpenLog("qvdbRemoveAlias")) {
        call.LogText(DatabaseAlias, "(DatabaseAlias)");
        call.EndParams();
    }
    return call.Return(CallDatabase(call, [&](::cEnsStatus* s) { dbaAliasRemove(DatabaseAlias, s); }));
}

tApiStatus qvdbGetDatabaseList(const char* IPAddress, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                               uint32_t SizeofFilepathBuffer, char* FilepathBuffer, uint32_t* NumberOfDatabases) {
    cExportCall call("qvdbGetDatabaseList", __LINE__);
    call.TraceText(IPAddress, "IPAddress %s ");
    call.TraceU32(SizeofAliasBuffer, "SizeofAliasBuffer %d ");
    call.TracePointer(AliasBuffer, "AliasBuffer %p ");
    call.TraceU32(SizeofFilepathBuffer, "SizeofFilepathBuffer %d ");
    call.TracePointer(FilepathBuffer, "FilepathBuffer %p ");
    call.TracePointer(NumberOfDatabases, "NumberOfDatabases %p ");
    if (call.OpenLog("qvdbGetDatabaseList")) {
        call.LogText(IPAddress, "(IPAddress)");
        call.LogValue(SizeofAliasBuffer, "SizeofAliasBuffer", kLogInteger);
        call.LogValue(AliasBuffer, "AliasBuffer", kLogPointer);
        call.LogValue(SizeofFilepathBuffer, "SizeofFilepathBuffer", kLogInteger);
        call.LogValue(FilepathBuffer, "FilepathBuffer", kLogPointer);
        call.LogValue(NumberOfDatabases, "NumberOfDatabases", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaAliasGetList(IPAddress, SizeofAliasBuffer, AliasBuffer, SizeofFilepathBuffer, FilepathBuffer,
                        NumberOfDatabases, s);
    });
    call.LogReturnValue(NumberOfDatabases, "*NumberOfDatabases", kLogInteger);
    call.TraceU32At(NumberOfDatabases, "NumberOfDatabases %d ");
    return call.Return(result);
}

tApiStatus qvdbGetDatabaseListSizes(const char* IPAddress, uint32_t* SizeofAliasBuffer,
                                    uint32_t* SizeofFilepathBuffer) {
    cExportCall call("qvdbGetDatabaseListSizes", __LINE__);
    call.TraceText(IPAddress, "IPAddress %s ");
    call.TracePointer(SizeofAliasBuffer, "SizeofAliasBuffer %p ");
    call.TracePointer(SizeofFilepathBuffer, "SizeofFilepathBuffer %p ");
    if (call.OpenLog("qvdbGetDatabaseListSizes")) {
        call.LogText(IPAddress, "(IPAddress)");
        call.LogValue(SizeofAliasBuffer, "SizeofAliasBuffer", kLogPointer);
        call.LogValue(SizeofFilepathBuffer, "SizeofFilepathBuffer", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaAliasGetListSizes(IPAddress, SizeofAliasBuffer, SizeofFilepathBuffer, s);
    });
    call.LogReturnValue(SizeofAliasBuffer, "*SizeofAliasBuffer", kLogInteger);
    call.LogReturnValue(SizeofFilepathBuffer, "*SizeofFilepathBuffer", kLogInteger);
    call.TraceU32At(SizeofAliasBuffer, "SizeofAliasBuffer %d ");
    call.TraceU32At(SizeofFilepathBuffer, "SizeofFilepathBuffer %d ");
    return call.Return(result);
}

tApiStatus qvdbAliasGet64(const char* DatabaseFilepath, uint64_t BaudRate, uint32_t SizeofAlias, char* Alias) {
    ::cEnsStatus status;
    RunGuarded(status, kFileExports, __LINE__,
               [&] { dbaAliasGet64(DatabaseFilepath, BaudRate, SizeofAlias, Alias, &status); });
    return TranslateAndLogStatus(status);
}

tApiStatus qvdbDatabaseGet64(const char* DatabaseAlias, uint32_t SizeofFilepath, char* Filepath,
                             uint64_t* BaudRate) {
    ::cEnsStatus status;
    RunGuarded(status, kFileExports, __LINE__,
               [&] { dbaDatabaseGet64(DatabaseAlias, SizeofFilepath, Filepath, BaudRate, nullptr, &status); });
    return TranslateAndLogStatus(status);
}

tApiStatus qvhdndbOpenDatabaseByRef(uint32_t DatabaseRef) {
    cExportCall call("qvhdndbOpenDatabaseByRef", __LINE__);
    call.TraceU32(DatabaseRef, "DatabaseRef %x ");
    return call.Return(CallDatabase(call, [&](::cEnsStatus* s) { dbaOpenDatabaseByRef(DatabaseRef, s); }));
}

tApiStatus qvhdndbGetReferenceClass(uint32_t DbObjectRef, uint32_t* Class) {
    cExportCall call("qvhdndbGetReferenceClass", __LINE__);
    call.TraceU32(DbObjectRef, "DbObjectRef %x ");
    // The library writes through the pointer without a check.
    if (!Class) {
        SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
        return call.Finish();
    }
    dbaGetReferenceClass(DbObjectRef, Class);
    call.TraceU32(*Class, "qvClass %d ");
    return call.Return(0);
}

tApiStatus qvhdndbCreateErrorObject(int32_t errStatus, uint32_t* Handle) {
    cExportCall call("qvhdndbCreateErrorObject", __LINE__);
    call.TraceI32(errStatus, "errStatus %d ");
    // The library writes through the pointer without a check.
    if (!Handle) {
        SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
        return call.Finish();
    }
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) { dbaCreateErrorObject(errStatus, Handle, s); });
    call.TraceU32(*Handle, "l_Handle %d ");
    return call.Return(result);
}

tApiStatus qvhdndbSearchDatabase(uint32_t databaseRef, const void* search, void* results, uint32_t* numResults,
                                 uint32_t* numTotalResults) {
    cExportCall call("qvhdndbSearchDatabase", __LINE__);
    call.TraceU32(databaseRef, "databaseRef %x ");
    TraceSearchRecord(call, search);
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaSearchDatabase(databaseRef, search, results, numResults, numTotalResults, s);
    });
    call.TraceU32At(numResults, "numResults %d");
    call.TraceU32At(numTotalResults, "numTotalResults %d");
    return call.Return(result);
}

tApiStatus qvhdndbGetDatabaseRefFromObjRef(uint32_t anyDbObjectRef, uint32_t* databaseRef) {
    cExportCall call("qvhdndbGetDatabaseRefFromObjRef", __LINE__);
    call.TraceU32(anyDbObjectRef, "anyDbObjectRef %x ");
    const tApiStatus result =
        CallDatabase(call, [&](::cEnsStatus* s) { dbaGetDatabaseRefFromObjRef(anyDbObjectRef, databaseRef, s); });
    call.TraceU32At(databaseRef, "databaseRef %x ");
    return call.Return(result);
}

tApiStatus qvhdndbIsDatabaseOpen(const char* aliasName, bool* isOpen) {
    static_assert(sizeof(bool) == sizeof(uint8_t));
    cExportCall call("qvhdndbIsDatabaseOpen", __LINE__);
    call.TraceText(aliasName, "aliasName %s ");
    uint8_t open = 0;
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaIsDatabaseOpen(aliasName, isOpen ? &open : nullptr, s);
    });
    if (isOpen && call.status.IsNonFatal()) *isOpen = open != 0;
    if (isOpen) call.TraceU32(*isOpen ? 1 : 0, "isOpen %d ");
    return call.Return(result);
}

tApiStatus qvhdnGetFileSignature64(bool isDatabaseFile, uint64_t BaudRate, const char* filePathName,
                                   char* signatureBuf, uint32_t bufLen) {
    cExportCall call("qvhdnGetFileSignature64", __LINE__);
    call.TraceU32(isDatabaseFile ? 1 : 0, "isDatabaseFile %d ");
    call.TraceU64(BaudRate, "BaudRate %ld ");
    call.TraceText(filePathName, "filePathName %s ");
    call.TraceU32(bufLen, "bufLen %d ");
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaGetFileSignature64(isDatabaseFile ? 1 : 0, BaudRate, filePathName, signatureBuf, bufLen, s);
    });
    if (signatureBuf) call.TraceTextBounded(signatureBuf, bufLen, "signatureBuf %s ");
    return call.Return(result);
}

tApiStatus qvhdndbAliasSetProperty(const char* DatabaseAlias, uint32_t PropertyID, uint32_t PropertySize,
                                   const void* PropertyValue) {
    cExportCall call("qvhdndbAliasSetProperty", __LINE__);
    call.TraceText(DatabaseAlias, "DatabaseAlias %s ");
    call.TraceU32(PropertyID, "PropertyID %x ");
    call.TraceU32(PropertySize, "PropertySize %d ");
    call.TracePointer(PropertyValue, "PropertyValue %p ");
    if (call.OpenLog("qvhdndbAliasSetProperty")) {
        call.LogText(DatabaseAlias, "(DatabaseAlias)");
        call.LogValue(PropertyID, "PropertyID", kLogInteger);
        call.LogValue(PropertySize, "PropertySize", kLogInteger);
        call.LogParam(PropertyValue, 1, PropertyValue ? PropertySize : 0, "PropertyValue", kLogPointer);
        call.EndParams();
    }
    return call.Return(CallDatabase(call, [&](::cEnsStatus* s) {
        dbaAliasSetProperty(DatabaseAlias, PropertyID, PropertySize, PropertyValue, s);
    }));
}

tApiStatus qvhdndbAliasGetPropertySize(const char* DatabaseAlias, uint32_t PropertyID, uint32_t* PropertySize) {
    cExportCall call("qvhdndbAliasGetPropertySize", __LINE__);
    call.TraceText(DatabaseAlias, "DatabaseAlias %s ");
    call.TraceU32(PropertyID, "PropertyID %x ");
    call.TracePointer(PropertySize, "PropertySize %p ");
    if (call.OpenLog("qvhdndbAliasGetPropertySize")) {
        call.LogText(DatabaseAlias, "(DatabaseAlias)");
        call.LogValue(PropertyID, "PropertyID", kLogInteger);
        call.LogValue(PropertySize, "PropertySize", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result =
        CallDatabase(call, [&](::cEnsStatus* s) { dbaAliasGetPropertySize(PropertyID, PropertySize, s); });
    call.LogReturnValue(PropertySize, "*PropertySize", kLogInteger);
    call.TraceU32At(PropertySize, "PropertySize %d ");
    return call.Return(result);
}

tApiStatus qvhdndbAliasGetProperty(const char* DatabaseAlias, uint32_t PropertyID, uint32_t PropertySize,
                                   void* PropertyValue) {
    cExportCall call("qvhdndbAliasGetProperty", __LINE__);
    call.TraceText(DatabaseAlias, "DatabaseAlias %s ");
    call.TraceU32(PropertyID, "PropertyID %x ");
    call.TraceU32(PropertySize, "PropertySize %d ");
    call.TracePointer(PropertyValue, "PropertyValue %p ");
    if (call.OpenLog("qvhdndbAliasGetProperty")) {
        call.LogText(DatabaseAlias, "(DatabaseAlias)");
        call.LogValue(PropertyID, "PropertyID", kLogInteger);
        call.LogValue(PropertySize, "PropertySize", kLogInteger);
        call.LogValue(PropertyValue, "PropertyValue", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
        dbaAliasGetProperty(DatabaseAlias, PropertyID, PropertySize, PropertyValue, s);
    });
    if (call.Logging())
        call.LogReturn(PropertyValue, 1, PropertyValue ? PropertySize : 0, "PropertyValue", kLogPointer);
    return call.Return(result);
}

// ---- Fixed statuses ------------------------------------------------------------

tApiStatus qvdbDeploy(const char* IPAddress, const char* DatabaseAlias, uint32_t WaitForComplete) {
    cExportCall call("qvdbDeploy", __LINE__);
    call.TraceText(IPAddress, "IPAddress %s ");
    call.TraceText(DatabaseAlias, "DatabaseAlias %s ");
    call.TraceU32(WaitForComplete, "WaitForComplete %d ");
    return call.Return(kelvornErrDeployNotSupported);
}

tApiStatus qvdbUndeploy(const char* IPAddress, const char* DatabaseAlias) {
    cExportCall call("qvdbUndeploy", __LINE__);
    call.TraceText(IPAddress, "IPAddress %s ");
    call.TraceText(DatabaseAlias, "DatabaseAlias %s ");
    return call.Return(kelvornErrDeployNotSupported);
}

tApiStatus qvhdndbAliasIsDatabaseOpen(const char* IPAddress, const char* aliasName) {
    cExportCall call("qvhdndbAliasIsDatabaseOpen", __LINE__);
    call.TraceText(IPAddress, "IPAddress %s ");
    call.TraceText(aliasName, "aliasName %s ");
    return call.Return(kelvornErrDeployNotSupported);
}

tApiStatus qvFileDeploy(const char*, const char*, uint32_t) { return kelvornErrDeployNotSupported; }

tApiStatus qvIsVornInstalled(const char*, uint32_t*) { return kelvornErrDeployNotSupported; }

tApiStatus qvSystemRTDeploy(const char*) { return kelvornErrInternal; }

tApiStatus qvhdnConvertTxt2Sql64(const char* txtDbFilePathName, const char* sqlDbFilePathName, uint64_t BaudRate) {
    cExportCall call("qvhdnConvertTxt2Sql64", __LINE__);
    call.TraceText(txtDbFilePathName, "txtDbFilePathName %s ");
    call.TraceText(sqlDbFilePathName, "sqlDbFilePathName %s ");
    call.TraceU64(BaudRate, "BaudRate %ld ");
    SetApiInternalError(call.status, kFileExports, __LINE__);
    return call.Finish();
}

tApiStatus qvhdnConvertTxt2Sql(const char* txtDbFilePathName, const char* sqlDbFilePathName, uint32_t BaudRate) {
    cExportCall call("qvhdnConvertTxt2Sql", __LINE__);
    call.TraceText(txtDbFilePathName, "txtDbFilePathName %s ");
    call.TraceText(sqlDbFilePathName, "sqlDbFilePathName %s ");
    call.TraceU32(BaudRate, "BaudRate %d ");
    SetApiInternalError(call.status, kFileExports, __LINE__);
    return call.Finish();
}

tApiStatus qvhdndbEnableRenameCaseInsensitive(bool enable) {
    cExportCall call("qvhdndbEnableRenameCaseInsensitive", __LINE__);
    call.TraceU32(enable ? 1 : 0, "enable %d ");
    SetApiInternalError(call.status, kFileExports, __LINE__);
    call.Translate();
    return call.Return(kelvornErrNotSupported);
}

}  // extern "C"
