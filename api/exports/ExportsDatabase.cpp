// Database forwards: each runs one function of the database library. They
// keep no state and never load the driver manager.
#include <cstring>

#include "api/calllog/cExportCall.h"
#include "api/exports/ExportFrame.h"
#include "api/status/TranslateStatus.h"
#include "kelvorn.h"
#include "kelvornDB.h"

using namespace nVORNAPI120;

namespace {

// Runs one database-library call with the export's status word.
template <typename F>
int32_t CallDatabase(cExportCall& call, F&& operation) {
    // The operation receives the address of the record's own status, so what the library reports
    // is what Translate reads next, with no copying in between. The line passed on is this one for
    // every export that comes through here; the export's own line reaches the trace record through
    // ExportName.
    RunGuarded(call.status, kFileExports, __LINE__, [&] { operation(&call.status); });
    return call.Translate();
}

// The body of an export that runs one database-library call.
template <typename F>
auto OnDatabase(F operation) {
    // The operation is copied into the returned body, but the lambdas given here capture the
    // export's parameters by reference. The body may therefore run only while the export is still
    // active, which holds because RunExport calls it before returning.
    return [operation](cExportCall& call) { return CallDatabase(call, operation); };
}

// The body of an export that answers `status` at once.
auto Answer(tApiStatus status) {
    // The status is captured by value and the call object is ignored: call.status stays untouched
    // and nothing is translated, so the value given must already be one the export may return.
    return [status](cExportCall&) { return status; };
}

// The body of an export this system does not implement: an internal error.
int32_t NotImplemented(cExportCall& call) {
    // Has the signature of a body, so exports pass it to RunExport by name. The status is set
    // first because Translate works from call.status.
    SetApiInternalError(call.status, kFileExports, __LINE__);
    return call.Translate();
}

// The fields of a search record.
void TraceSearchRecord(cExportCall& call, const void* search) {
    // Nothing is read from the record unless a trace is being taken, and a null record is skipped
    // because the fields below are copied straight out of its memory.
    if (!call.Tracing() || !search) return;
    const auto* bytes = static_cast<const uint8_t*>(search);
    const char* keyword = nullptr;
    uint32_t typeCount = 0, limit = 0, offset = 0, flags = 0;
    // The fields are picked out by byte offset, and the keyword pointer sits at offset 4, which is
    // not a multiple of 8. Copying with memcpy avoids a misaligned read where pointers are 8 bytes
    // wide; there the keyword covers bytes 4 to 11. The offsets must follow the layout the callers
    // fill in.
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

// The one export here that asks for the logging tool's version check, which RunExport makes after
// tracing the inputs and before opening the call-log record. DatabaseRef is recorded twice: as a
// pointer on the way in, and as the reference behind it once the library has returned.
tApiStatus qvdbOpenDatabase(const char* DatabaseName, uint32_t* DatabaseRef) {
    return RunExport(ExportName("qvdbOpenDatabase").ChecksLogTool(),
                     Params(Text(DatabaseName, "DatabaseName %s ", "(DatabaseName)"),
                            Value(DatabaseRef, "DatabaseRef %p ", "DatabaseRef")),
                     OnDatabase([&](::cEnsStatus* s) { dbaOpenDatabase(0, DatabaseName, DatabaseRef, s); }),
                     Params(OutRef(DatabaseRef, "*DatabaseRef", "DatabaseRef %x ")));
}

// Force is recorded as the caller gave it but reaches the library as 0 or 1: a Force of 5 is
// logged as 5 and passed on as 1. There are no outputs, so RunExport falls back to its empty
// tuple.
tApiStatus qvdbCloseDatabase(uint32_t DatabaseRef, uint32_t Force) {
    return RunExport(
        ExportName("qvdbCloseDatabase"),
        Params(Ref(DatabaseRef, "DatabaseRef %x ", "DatabaseRef"), Value(Force, "Force %d ", "Force")),
        OnDatabase([&](::cEnsStatus* s) { dbaCloseDatabase(0, DatabaseRef, Force != 0 ? 1 : 0, s); }));
}

// The path is recorded as text and handed to the library unchanged; any complaint about it comes
// back through the status word.
tApiStatus qvdbSaveDatabase(uint32_t DatabaseRef, const char* DbFilepath) {
    return RunExport(ExportName("qvdbSaveDatabase"),
                     Params(Ref(DatabaseRef, "DatabaseRef %x ", "DatabaseRef"),
                            Text(DbFilepath, "DbFilepath %s ", "(DbFilepath)")),
                     OnDatabase([&](::cEnsStatus* s) { dbaSaveDatabase(DatabaseRef, DbFilepath, s); }));
}

// The new reference is written by the library directly into the caller's variable. OutRef then
// logs it with the pointer type, like the references among the inputs, where Out would have logged
// it as an integer.
tApiStatus qvdbCreateObject(uint32_t ParentObjRef, uint32_t Class, const char* Name, uint32_t* DbObjectRef) {
    return RunExport(
        ExportName("qvdbCreateObject"),
        Params(Ref(ParentObjRef, "ParentObjRef %x ", "ParentObjRef"), Value(Class, "Class %x ", "Class"),
               Text(Name, "Name %s ", "(Name)"), Value(DbObjectRef, "DbObjectRef %p ", "DbObjectRef")),
        OnDatabase([&](::cEnsStatus* s) { dbaCreateObject(ParentObjRef, Class, Name, DbObjectRef, s); }),
        Params(OutRef(DbObjectRef, "*DbObjectRef", "DbObjectRef %x ")));
}

// Takes the same path as qvdbCreateObject with a lookup in place of the creation. The input entry
// shows the address the caller passed; the output entry, made after the body has run, shows the
// reference stored there.
tApiStatus qvdbFindObject(uint32_t ParentObjectRef, uint32_t Class, const char* ObjectName, uint32_t* DbObjectRef) {
    return RunExport(
        ExportName("qvdbFindObject"),
        Params(Ref(ParentObjectRef, "ParentObjectRef %x ", "ParentObjectRef"), Value(Class, "Class %x ", "Class"),
               Text(ObjectName, "ObjectName %s ", "(ObjectName)"),
               Value(DbObjectRef, "DbObjectRef %p ", "DbObjectRef")),
        OnDatabase([&](::cEnsStatus* s) { dbaFindObject(ParentObjectRef, Class, ObjectName, DbObjectRef, s); }),
        Params(OutRef(DbObjectRef, "*DbObjectRef", "DbObjectRef %x ")));
}

// The reference is recorded before the library runs, so the record names the object even when the
// deletion fails.
tApiStatus qvdbDeleteObject(uint32_t DbObjectRef) {
    return RunExport(ExportName("qvdbDeleteObject"), Params(Ref(DbObjectRef, "DbObjectRef %x ", "DbObjectRef")),
                     OnDatabase([&](::cEnsStatus* s) { dbaDeleteObject(DbObjectRef, s); }));
}

// PropertySize is a pointer here, hence %p on the way in and %d for the value afterwards. When it
// is null the output trace is skipped, while the library still receives the null.
tApiStatus qvdbGetPropertySize(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize) {
    return RunExport(
        ExportName("qvdbGetPropertySize"),
        Params(Ref(DbObjectRef, "DbObjectRef %x ", "DbObjectRef"), Value(PropertyID, "PropertyID %x ", "PropertyID"),
               Value(PropertySize, "PropertySize %p ", "PropertySize")),
        OnDatabase([&](::cEnsStatus* s) { dbaGetPropertySize(DbObjectRef, PropertyID, PropertySize, s); }),
        Params(Out(PropertySize, "*PropertySize", "PropertySize %d ")));
}

// The value's type is not known here, so the output is logged as raw bytes with an element size of
// 1: a PropertySize of 4 gives four one-byte elements. A null PropertyValue is logged with size 0.
// The bytes go to the call log only, since OutBuffer traces nothing.
tApiStatus qvdbGetProperty(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize, void* PropertyValue) {
    return RunExport(
        ExportName("qvdbGetProperty"),
        Params(Ref(DbObjectRef, "DbObjectRef %x ", "DbObjectRef"), Value(PropertyID, "PropertyID %x ", "PropertyID"),
               Value(PropertySize, "PropertySize %d ", "PropertySize"),
               Value(PropertyValue, "PropertyValue %p ", "PropertyValue")),
        OnDatabase([&](::cEnsStatus* s) { dbaGetProperty(DbObjectRef, PropertyID, PropertySize, PropertyValue, s); }),
        Params(OutBuffer(PropertyValue, 1, PropertySize, "PropertyValue")));
}

// The value is an input, so InBuffer logs its bytes before the library runs, while the trace shows
// just the pointer. PropertySize must not exceed what PropertyValue really holds, because that
// many bytes are read for the log.
tApiStatus qvdbSetProperty(uint32_t DbObjectRef, uint32_t PropertyID, uint32_t PropertySize,
                           const void* PropertyValue) {
    return RunExport(
        ExportName("qvdbSetProperty"),
        Params(Ref(DbObjectRef, "DbObjectRef %x ", "DbObjectRef"), Value(PropertyID, "PropertyID %x ", "PropertyID"),
               Value(PropertySize, "PropertySize %d ", "PropertySize"),
               InBuffer(PropertyValue, 1, PropertySize, "PropertyValue %p ", "PropertyValue")),
        OnDatabase([&](::cEnsStatus* s) { dbaSetProperty(DbObjectRef, PropertyID, PropertySize, PropertyValue, s); }));
}

// The attribute is chosen by object, Mode and name together, and all three are recorded ahead of
// the size pointer.
tApiStatus qvdbGetDBCAttributeSize(uint32_t DbObjectRef, uint32_t Mode, const char* AttributeName,
                                   uint32_t* AttributeTextSize) {
    return RunExport(ExportName("qvdbGetDBCAttributeSize"),
                     Params(Ref(DbObjectRef, "DbObjectRef %x ", "DbObjectRef"), Value(Mode, "Mode %d ", "Mode"),
                            Text(AttributeName, "AttributeName %s ", "(AttributeName)"),
                            Value(AttributeTextSize, "AttributeTextSize %p ", "AttributeTextSize")),
                     OnDatabase([&](::cEnsStatus* s) {
                         dbaGetDBCAttributeSize(DbObjectRef, Mode, AttributeName, AttributeTextSize, s);
                     }),
                     Params(Out(AttributeTextSize, "*AttributeTextSize", "AttributeTextSize %d ")));
}

// Needs a body of its own because the library reports the default flag as a single byte while the
// export returns it as a 32-bit word; the text goes directly into the caller's buffer.
tApiStatus qvdbGetDBCAttribute(uint32_t DbObjectRef, uint32_t Mode, const char* AttributeName,
                               uint32_t AttributeTextSize, char* AttributeText, uint32_t* IsDefault) {
    return RunExport(
        ExportName("qvdbGetDBCAttribute"),
        Params(Ref(DbObjectRef, "DbObjectRef %x ", "DbObjectRef"), Value(Mode, "Mode %d ", "Mode"),
               Text(AttributeName, "AttributeName %s ", "(AttributeName)"),
               Value(AttributeTextSize, "AttributeTextSize %d ", "AttributeTextSize"),
               Value(AttributeText, "AttributeText %p ", "AttributeText"),
               Value(IsDefault, "IsDefault %p ", "IsDefault")),
        [&](cExportCall& call) {
            // The library is always given this byte, so a caller may pass a null IsDefault when
            // only the text is wanted.
            uint8_t isDefault = 0;
            const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
                dbaGetDBCAttribute(DbObjectRef, Mode, AttributeName, AttributeTextSize, AttributeText, &isDefault,
                                   s);
            });
            // Must happen inside the body: RunExport logs and traces *IsDefault right after it,
            // and would otherwise record the value from before the call. The flag is brought to 0
            // or 1 and is written whatever the status.
            if (IsDefault) *IsDefault = isDefault != 0 ? 1 : 0;
            return result;
        },
        Params(LogWith([&](cExportCall& call) {
                   // Only the text itself is logged, not the whole buffer. strnlen stops at the
                   // buffer size, so a text that fills it without a final zero is not read past
                   // its end: \"abc\" in a buffer of 64 logs 3 bytes, and 64 characters with no
                   // zero log 64.
                   if (call.Logging() && AttributeText)
                       call.LogReturn(AttributeText, 1, uint32_t(strnlen(AttributeText, AttributeTextSize)),
                                      "AttributeText", kLogTextValue);
               }),
               Out(IsDefault, "*IsDefault", nullptr), TraceWith([&](cExportCall& call) {
                   // The trace needs the same bound as the log, as the text may lack a final zero.
                   // The flag has separate log and trace entries, so this text comes before it in
                   // both records.
                   if (AttributeText) call.TraceTextBounded(AttributeText, AttributeTextSize, "AttributeText %s ");
               }),
               TracedOut(IsDefault, "IsDefault %d ")));
}

// WaitForComplete is passed through as given; any waiting happens inside the library call, and the
// progress is read once, when that call returns.
tApiStatus qvdbMerge(uint32_t TargetClusterRef, uint32_t SourceObjRef, uint32_t CopyMode, const char* Prefix,
                     uint32_t WaitForComplete, uint32_t* PercentComplete) {
    return RunExport(
        ExportName("qvdbMerge"),
        Params(Ref(TargetClusterRef, "TargetClusterRef %x ", "TargetClusterRef"),
               Ref(SourceObjRef, "SourceObjRef %x ", "SourceObjRef"), Value(CopyMode, "CopyMode %d ", "CopyMode"),
               Text(Prefix, "Prefix %s ", "(Prefix)"),
               Value(WaitForComplete, "WaitForComplete %d ", "WaitForComplete"),
               Value(PercentComplete, "PercentComplete %p ", "PercentComplete")),
        [&](cExportCall& call) {
            // Gives the library a valid place to write even when the caller passes a null
            // PercentComplete.
            uint32_t percent = 0;
            const tApiStatus result = CallDatabase(call, [&](::cEnsStatus* s) {
                dbaMerge(TargetClusterRef, SourceObjRef, CopyMode, Prefix, WaitForComplete, &percent, s);
            });
            // Copied whatever the status, so a call that fails before reporting progress leaves 0
            // with the caller. It comes before the return because the outputs are recorded
            // straight after the body.
            if (PercentComplete) *PercentComplete = percent;
            return result;
        },
        Params(Out(PercentComplete, "*PercentComplete", "PercentComplete %d ")));
}

// The baud rate is 64 bits wide from the caller to the library, so it takes the 64-bit trace
// packer and its %ld format.
tApiStatus qvdbAddAlias64(const char* DatabaseAlias, const char* DatabaseFilepath, uint64_t BaudRate) {
    return RunExport(ExportName("qvdbAddAlias64"),
                     Params(Text(DatabaseAlias, "DatabaseAlias %s ", "(DatabaseAlias)"),
                            Text(DatabaseFilepath, "DatabaseFilepath %s ", "(DatabaseFilepath)"),
                            Value(BaudRate, "BaudRate %ld ", "BaudRate")),
                     OnDatabase([&](::cEnsStatus* s) { dbaAliasAdd64(DatabaseAlias, DatabaseFilepath, BaudRate, s); }));
}

// Shares the library function of qvdbAddAlias64. The records keep the caller's 32-bit parameter,
// and only the library sees the widened copy: a BaudRate of 500000 is logged as four bytes and
// passed on as the 64-bit 500000.
tApiStatus qvdbAddAlias(const char* DatabaseAlias, const char* DatabaseFilepath, uint32_t BaudRate) {
    const uint64_t baudRate = BaudRate;  // zero-extended
    return RunExport(ExportName("qvdbAddAlias"),
                     Params(Text(DatabaseAlias, "DatabaseAlias %s ", "(DatabaseAlias)"),
                            Text(DatabaseFilepath, "DatabaseFilepath %s ", "(DatabaseFilepath)"),
                            Value(BaudRate, "BaudRate %d ", "BaudRate")),
                     OnDatabase([&](::cEnsStatus* s) { dbaAliasAdd64(DatabaseAlias, DatabaseFilepath, baudRate, s); }));
}

// The alias is the only input and there is no output to record, so the status word alone tells how
// the removal went.
tApiStatus qvdbRemoveAlias(const char* DatabaseAlias) {
    return RunExport(ExportName("qvdbRemoveAlias"), Params(Text(DatabaseAlias, "DatabaseAlias %s ", "(DatabaseAlias)")),
                     OnDatabase([&](::cEnsStatus* s) { dbaAliasRemove(DatabaseAlias, s); }));
}

// The two buffers are recorded as addresses with their sizes, never by content; the only output
// recorded is the number of databases. Each size belongs to the buffer that follows it, and the
// library call keeps that order.
tApiStatus qvdbGetDatabaseList(const char* IPAddress, uint32_t SizeofAliasBuffer, char* AliasBuffer,
                               uint32_t SizeofFilepathBuffer, char* FilepathBuffer, uint32_t* NumberOfDatabases) {
    return RunExport(ExportName("qvdbGetDatabaseList"),
                     Params(Text(IPAddress, "IPAddress %s ", "(IPAddress)"),
                            Value(SizeofAliasBuffer, "SizeofAliasBuffer %d ", "SizeofAliasBuffer"),
                            Value(AliasBuffer, "AliasBuffer %p ", "AliasBuffer"),
                            Value(SizeofFilepathBuffer, "SizeofFilepathBuffer %d ", "SizeofFilepathBuffer"),
                            Value(FilepathBuffer, "FilepathBuffer %p ", "FilepathBuffer"),
                            Value(NumberOfDatabases, "NumberOfDatabases %p ", "NumberOfDatabases")),
                     OnDatabase([&](::cEnsStatus* s) {
                         dbaAliasGetList(IPAddress, SizeofAliasBuffer, AliasBuffer, SizeofFilepathBuffer,
                                         FilepathBuffer, NumberOfDatabases, s);
                     }),
                     Params(Out(NumberOfDatabases, "*NumberOfDatabases", "NumberOfDatabases %d ")));
}

// Both sizes are outputs here, so they are recorded as pointers on the way in and as values
// afterwards, each skipped in the trace if its pointer is null.
tApiStatus qvdbGetDatabaseListSizes(const char* IPAddress, uint32_t* SizeofAliasBuffer,
                                    uint32_t* SizeofFilepathBuffer) {
    return RunExport(ExportName("qvdbGetDatabaseListSizes"),
                     Params(Text(IPAddress, "IPAddress %s ", "(IPAddress)"),
                            Value(SizeofAliasBuffer, "SizeofAliasBuffer %p ", "SizeofAliasBuffer"),
                            Value(SizeofFilepathBuffer, "SizeofFilepathBuffer %p ", "SizeofFilepathBuffer")),
                     OnDatabase([&](::cEnsStatus* s) {
                         dbaAliasGetListSizes(IPAddress, SizeofAliasBuffer, SizeofFilepathBuffer, s);
                     }),
                     Params(Out(SizeofAliasBuffer, "*SizeofAliasBuffer", "SizeofAliasBuffer %d "),
                            Out(SizeofFilepathBuffer, "*SizeofFilepathBuffer", "SizeofFilepathBuffer %d ")));
}

// Runs outside RunExport: no cExportCall is made, so there is no trace record of the inputs and no
// cancellation guard from the frame. The status therefore lives in a local, which
// TranslateAndLogStatus turns into the result.
tApiStatus qvdbAliasGet64(const char* DatabaseFilepath, uint64_t BaudRate, uint32_t SizeofAlias, char* Alias) {
    ::cEnsStatus status;
    RunGuarded(status, kFileExports, __LINE__,
               [&] { dbaAliasGet64(DatabaseFilepath, BaudRate, SizeofAlias, Alias, &status); });
    return TranslateAndLogStatus(status);
}

// The reverse lookup of qvdbAliasGet64, from alias to file path and baud rate, with the same
// frameless handling of the status. The library function has one more pointer argument than this
// export offers, and it is passed as null.
tApiStatus qvdbDatabaseGet64(const char* DatabaseAlias, uint32_t SizeofFilepath, char* Filepath,
                             uint64_t* BaudRate) {
    ::cEnsStatus status;
    RunGuarded(status, kFileExports, __LINE__,
               [&] { dbaDatabaseGet64(DatabaseAlias, SizeofFilepath, Filepath, BaudRate, nullptr, &status); });
    return TranslateAndLogStatus(status);
}

// NotLogged clears the log name, so RunExport never opens a call-log record and the reference
// appears in the trace alone.
tApiStatus qvhdndbOpenDatabaseByRef(uint32_t DatabaseRef) {
    return RunExport(ExportName("qvhdndbOpenDatabaseByRef").NotLogged(), Params(Traced(DatabaseRef, "DatabaseRef %x ")),
                     OnDatabase([&](::cEnsStatus* s) { dbaOpenDatabaseByRef(DatabaseRef, s); }));
}

// The library function takes no status word, so there is nothing to translate after it: the body
// returns 0 once the class has been written. The null check supplies the one error this export can
// report itself.
tApiStatus qvhdndbGetReferenceClass(uint32_t DbObjectRef, uint32_t* Class) {
    return RunExport(ExportName("qvhdndbGetReferenceClass").NotLogged(), Params(Traced(DbObjectRef, "DbObjectRef %x ")),
                     [&](cExportCall& call) {
                         // The library writes through the pointer without a check.
                         if (!Class) {
                             SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
                             return call.Translate();
                         }
                         dbaGetReferenceClass(DbObjectRef, Class);
                         return 0;
                     },
                     Params(TracedOut(Class, "qvClass %d ")));
}

// errStatus is signed and is traced as such, so negative error codes keep their sign. The error
// object's handle is an output and is traced only after the body has run.
tApiStatus qvhdndbCreateErrorObject(int32_t errStatus, uint32_t* Handle) {
    return RunExport(ExportName("qvhdndbCreateErrorObject").NotLogged(), Params(Traced(errStatus, "errStatus %d ")),
                     [&](cExportCall& call) {
                         // The library writes through the pointer without a check.
                         if (!Handle) {
                             SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
                             return call.Translate();
                         }
                         // Reached only with a usable Handle; from here on the library's own
                         // status decides the result.
                         return CallDatabase(call,
                                             [&](::cEnsStatus* s) { dbaCreateErrorObject(errStatus, Handle, s); });
                     },
                     Params(TracedOut(Handle, "l_Handle %d ")));
}

// The search record is opaque to this export, so its fields are traced through TraceSearchRecord
// and the pointer goes to the library as it came. Of the outputs only the two counts are traced;
// the results buffer is not reported.
tApiStatus qvhdndbSearchDatabase(uint32_t databaseRef, const void* search, void* results, uint32_t* numResults,
                                 uint32_t* numTotalResults) {
    return RunExport(ExportName("qvhdndbSearchDatabase").NotLogged(),
                     Params(Traced(databaseRef, "databaseRef %x "),
                            TraceWith([&](cExportCall& call) { TraceSearchRecord(call, search); })),
                     OnDatabase([&](::cEnsStatus* s) {
                         dbaSearchDatabase(databaseRef, search, results, numResults, numTotalResults, s);
                     }),
                     Params(TracedOut(numResults, "numResults %d"), TracedOut(numTotalResults, "numTotalResults %d")));
}

// Works from any object's reference to that of its database. The input shows up in the trace
// first, and the result follows if the caller gave a place for it.
tApiStatus qvhdndbGetDatabaseRefFromObjRef(uint32_t anyDbObjectRef, uint32_t* databaseRef) {
    return RunExport(ExportName("qvhdndbGetDatabaseRefFromObjRef").NotLogged(),
                     Params(Traced(anyDbObjectRef, "anyDbObjectRef %x ")),
                     OnDatabase([&](::cEnsStatus* s) { dbaGetDatabaseRefFromObjRef(anyDbObjectRef, databaseRef, s); }),
                     Params(TracedOut(databaseRef, "databaseRef %x ")));
}

tApiStatus qvhdndbIsDatabaseOpen(const char* aliasName, bool* isOpen) {
    static_assert(sizeof(bool) == sizeof(uint8_t));
    // The library writes a byte, while the caller has a bool, which may hold only true or false.
    // Going through this byte lets any nonzero answer become true. It lives outside the body
    // because the output trace reads it after the body has ended.
    uint8_t open = 0;
    return RunExport(ExportName("qvhdndbIsDatabaseOpen").NotLogged(), Params(TracedText(aliasName, "aliasName %s ")),
                     [&](cExportCall& call) {
                         // A null isOpen is passed on as null rather than hidden behind the local,
                         // so the library sees that the caller gave no place for the answer.
                         const tApiStatus result = CallDatabase(
                             call, [&](::cEnsStatus* s) { dbaIsDatabaseOpen(aliasName, isOpen ? &open : nullptr, s); });
                         // The caller's variable changes only when the status is non-fatal; after
                         // a fatal error it keeps its earlier value.
                         if (isOpen && call.status.IsNonFatal()) *isOpen = open != 0;
                         return result;
                     },
                     Params(TraceWith([&](cExportCall& call) {
                         // Traced from the copy: the caller's variable is never read.
                         if (isOpen) call.TraceU32(open != 0 ? 1 : 0, "isOpen %d ");
                     })));
}

tApiStatus qvhdnGetFileSignature64(bool isDatabaseFile, uint64_t BaudRate, const char* filePathName,
                                   char* signatureBuf, uint32_t bufLen) {
    // Widened once to a 32-bit 0 or 1, so that the trace and the library call use the same value.
    const uint32_t databaseFile = isDatabaseFile ? 1 : 0;
    return RunExport(ExportName("qvhdnGetFileSignature64").NotLogged(),
                     Params(Traced(databaseFile, "isDatabaseFile %d "), Traced(BaudRate, "BaudRate %ld "),
                            TracedText(filePathName, "filePathName %s "), Traced(bufLen, "bufLen %d ")),
                     OnDatabase([&](::cEnsStatus* s) {
                         dbaGetFileSignature64(databaseFile, BaudRate, filePathName, signatureBuf, bufLen, s);
                     }),
                     Params(TraceWith([&](cExportCall& call) {
                         // The signature is traced after the library has filled the buffer, and at
                         // most bufLen characters are read, in case no final zero was written.
                         if (signatureBuf) call.TraceTextBounded(signatureBuf, bufLen, "signatureBuf %s ");
                     })));
}

// Unlike the neighbouring exports that call NotLogged, this one is call-logged too. The value is
// logged as PropertySize single bytes, or none when PropertyValue is null.
tApiStatus qvhdndbAliasSetProperty(const char* DatabaseAlias, uint32_t PropertyID, uint32_t PropertySize,
                                   const void* PropertyValue) {
    return RunExport(ExportName("qvhdndbAliasSetProperty"),
                     Params(Text(DatabaseAlias, "DatabaseAlias %s ", "(DatabaseAlias)"),
                            Value(PropertyID, "PropertyID %x ", "PropertyID"),
                            Value(PropertySize, "PropertySize %d ", "PropertySize"),
                            InBuffer(PropertyValue, 1, PropertySize, "PropertyValue %p ", "PropertyValue")),
                     OnDatabase([&](::cEnsStatus* s) {
                         dbaAliasSetProperty(DatabaseAlias, PropertyID, PropertySize, PropertyValue, s);
                     }));
}

tApiStatus qvhdndbAliasGetPropertySize(const char* DatabaseAlias, uint32_t PropertyID, uint32_t* PropertySize) {
    return RunExport(ExportName("qvhdndbAliasGetPropertySize"),
                     Params(Text(DatabaseAlias, "DatabaseAlias %s ", "(DatabaseAlias)"),
                            Value(PropertyID, "PropertyID %x ", "PropertyID"),
                            Value(PropertySize, "PropertySize %p ", "PropertySize")),
                     OnDatabase([&](::cEnsStatus* s) { dbaAliasGetPropertySize(PropertyID, PropertySize, s); }),
                     Params(Out(PropertySize, "*PropertySize", "PropertySize %d ")));
}

// Follows the pattern of qvdbGetProperty, with an alias in place of an object reference: the
// address is recorded first, and the bytes are logged once the library has returned.
tApiStatus qvhdndbAliasGetProperty(const char* DatabaseAlias, uint32_t PropertyID, uint32_t PropertySize,
                                   void* PropertyValue) {
    return RunExport(ExportName("qvhdndbAliasGetProperty"),
                     Params(Text(DatabaseAlias, "DatabaseAlias %s ", "(DatabaseAlias)"),
                            Value(PropertyID, "PropertyID %x ", "PropertyID"),
                            Value(PropertySize, "PropertySize %d ", "PropertySize"),
                            Value(PropertyValue, "PropertyValue %p ", "PropertyValue")),
                     OnDatabase([&](::cEnsStatus* s) {
                         dbaAliasGetProperty(DatabaseAlias, PropertyID, PropertySize, PropertyValue, s);
                     }),
                     Params(OutBuffer(PropertyValue, 1, PropertySize, "PropertyValue")));
}

// ---- Fixed statuses ------------------------------------------------------------

tApiStatus qvdbDeploy(const char* IPAddress, const char* DatabaseAlias, uint32_t WaitForComplete) {
    // The library is never called. The arguments are still traced, so a trace shows who tried to
    // deploy what, and the fixed status ends the record.
    return RunExport(ExportName("qvdbDeploy").NotLogged(),
                     Params(TracedText(IPAddress, "IPAddress %s "), TracedText(DatabaseAlias, "DatabaseAlias %s "),
                            Traced(WaitForComplete, "WaitForComplete %d ")),
                     Answer(kelvornErrDeployNotSupported));
}

// Answers like qvdbDeploy: the address and alias are traced, and no database function runs.
tApiStatus qvdbUndeploy(const char* IPAddress, const char* DatabaseAlias) {
    return RunExport(ExportName("qvdbUndeploy").NotLogged(),
                     Params(TracedText(IPAddress, "IPAddress %s "), TracedText(DatabaseAlias, "DatabaseAlias %s ")),
                     Answer(kelvornErrDeployNotSupported));
}

// Gives no open or closed answer, only the fixed status; qvhdndbIsDatabaseOpen is the export that
// really asks the library.
tApiStatus qvhdndbAliasIsDatabaseOpen(const char* IPAddress, const char* aliasName) {
    return RunExport(ExportName("qvhdndbAliasIsDatabaseOpen").NotLogged(),
                     Params(TracedText(IPAddress, "IPAddress %s "), TracedText(aliasName, "aliasName %s ")),
                     Answer(kelvornErrDeployNotSupported));
}

// Answers without RunExport, so unlike qvdbDeploy it leaves no trace record; its parameters are
// unnamed because none is read.
tApiStatus qvFileDeploy(const char*, const char*, uint32_t) { return kelvornErrDeployNotSupported; }

// The output pointer is never written, so a caller must go by the status and not by the variable.
tApiStatus qvIsVornInstalled(const char*, uint32_t*) { return kelvornErrDeployNotSupported; }

// Answers with the internal error rather than the deployment status of the two functions above,
// again without a record.
tApiStatus qvSystemRTDeploy(const char*) { return kelvornErrInternal; }

// No file is opened or created. The inputs are traced, then NotImplemented sets the internal error
// and its translation is returned.
tApiStatus qvhdnConvertTxt2Sql64(const char* txtDbFilePathName, const char* sqlDbFilePathName, uint64_t BaudRate) {
    return RunExport(ExportName("qvhdnConvertTxt2Sql64").NotLogged(),
                     Params(TracedText(txtDbFilePathName, "txtDbFilePathName %s "),
                            TracedText(sqlDbFilePathName, "sqlDbFilePathName %s "),
                            Traced(BaudRate, "BaudRate %ld ")),
                     NotImplemented);
}

// Differs from qvhdnConvertTxt2Sql64 only in the 32-bit baud rate, which is traced with %d in
// place of %ld.
tApiStatus qvhdnConvertTxt2Sql(const char* txtDbFilePathName, const char* sqlDbFilePathName, uint32_t BaudRate) {
    return RunExport(ExportName("qvhdnConvertTxt2Sql").NotLogged(),
                     Params(TracedText(txtDbFilePathName, "txtDbFilePathName %s "),
                            TracedText(sqlDbFilePathName, "sqlDbFilePathName %s "), Traced(BaudRate, "BaudRate %d ")),
                     NotImplemented);
}

tApiStatus qvhdndbEnableRenameCaseInsensitive(bool enable) {
    // Traced keeps a reference, so the converted value is held in a named local that lasts for the
    // whole RunExport call.
    const uint32_t enabled = enable ? 1 : 0;
    return RunExport(ExportName("qvhdndbEnableRenameCaseInsensitive").NotLogged(),
                     Params(Traced(enabled, "enable %d ")),
                     [](cExportCall& call) {
                         // Called for its effect on call.status, where it records the internal
                         // error; its translated result is dropped, and the caller is told that
                         // the setting is not supported.
                         NotImplemented(call);
                         return kelvornErrNotSupported;
                     });
}

}  // extern "C"
