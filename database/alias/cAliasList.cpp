/*
 * Keeps alias records in one vector and serves lookups, property access and the text written back
 * to the alias file. Names and paths are compared without case, and lookups scan the vector from
 * the front. Callers' changes go through Add, SetProperty and Remove, while the parser fills the
 * list through AddRecord, which does not open the database files. WriteFile raises the magnum,
 * drops records whose file is gone, formats the rest and hands the UTF-8 text to the file
 * accessor. Failures leave as exceptions raised through throwAliasError.
 */
#include "database/alias/cAliasList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "database/alias/AliasError.h"
#include "database/alias/AliasRules.h"
#include "database/alias/cAliasFileAccessor.h"
#include "foundation/files/kelPathText.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb::alias {

namespace {

// Copies at most size - 1 characters of `text` into the zeroed buffer.
void copyCut(const std::string& text, uint32_t size, char* buffer) {
    // size must be at least 1: with 0, size - 1 would wrap to 4294967295 and no longer limit the
    // copy. Both callers reject 0 first. With size 4, "Motor" becomes "Mot" and a closing zero.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), size - 1));
}

}  // namespace

cAliasList::cAliasList(std::shared_ptr<iVornApi> api) : m_api(std::move(api)) {}

AliasRecord* cAliasList::findRecord(const std::string& name) {
    for (AliasRecord& record : m_records)
        if (equalsIgnoreCase(record.name, name)) return &record;
    return nullptr;
}

// The reference points into the vector, so it holds only until the next call that adds or removes
// records.
AliasRecord& cAliasList::Find(const std::string& name) {
    AliasRecord* record = findRecord(name);
    if (!record) throwAliasError(kelvornErrAliasUnknown);
    return *record;
}

// Every check, including opening the database, runs before the list is touched, so a throw from
// one of them leaves the records as they were.
void cAliasList::Add(const std::string& name, const std::string& filePath, uint64_t baudRate) {
    checkAliasName(name);
    checkAliasFilePath(filePath);
    const std::string type = checkAliasFileType(filePath);
    // The alias's own record is exempt, so adding the same name and path again is an update. A
    // path held under another name is refused.
    for (const AliasRecord& record : m_records)
        if (equalsIgnoreCase(record.filePath, filePath) && !equalsIgnoreCase(record.name, name))
            throwAliasError(kelvornErrAliasPathInUse);

    AliasRecord fresh;
    fresh.name = name;
    fresh.filePath = filePath;
    fresh.baudRate = baudRate;
    if (type == "DBC") {
        // Reading the mode already opens the database, so a DBC file needs no separate
        // VerifyDatabase call.
        fresh.canIoMode = m_api->GetDbcCanIoMode(filePath);
        if (fresh.canIoMode > 2) throwAliasError(kelvornErrInternal);
        if (fresh.canIoMode == 2) fresh.canFdBaudRate = baudRate;
    } else {
        m_api->VerifyDatabase(filePath);
    }

    // A known name is updated in place: it keeps its position, takes the caller's spelling of the
    // name and keeps its ignoreAppProtocol and canFdIsoMode.
    if (AliasRecord* existing = findRecord(name)) {
        existing->name = name;
        existing->filePath = filePath;
        // A rate of 0 means no change here: a record at 500000 stays at 500000. A new record
        // stores the 0.
        if (baudRate != 0) existing->baudRate = baudRate;
        existing->canIoMode = fresh.canIoMode;
        return;
    }
    m_records.push_back(std::move(fresh));
}

// Stricter than Add: a name already in the list is refused instead of updated, so the first of two
// file entries with the same name stays.
void cAliasList::AddRecord(const AliasRecord& record) {
    checkAliasName(record.name);
    checkAliasFilePath(record.filePath);
    checkAliasFileType(record.filePath);
    for (const AliasRecord& known : m_records)
        if (equalsIgnoreCase(known.name, record.name) || equalsIgnoreCase(known.filePath, record.filePath))
            throwAliasError(kelvornErrAliasPathInUse);
    m_records.push_back(record);
}

// Both property calls use this as their gate: an id it does not list throws before fieldOf is
// reached.
uint32_t cAliasList::GetPropertySize(uint32_t propertyId) {
    switch (propertyId) {
        case qvPropAlias_CanIoMode:
        case qvPropAlias_CanFdIsoMode:
        case qvPropAlias_IgnoreAppProtocol:
            return 4;
        case qvPropAlias_CanFdBaudRate64:
        case qvPropAlias_BaudRate64:
            return 8;
        default:
            throwAliasError(kelvornErrPropertyNotServed);
    }
}

namespace {

// The record field behind an alias property id (already size-checked).
void* fieldOf(AliasRecord& record, uint32_t propertyId) {
    // The default branch stands for the 64-bit baud rate alone, because GetPropertySize has
    // already thrown for unlisted ids.
    switch (propertyId) {
        case qvPropAlias_CanIoMode: return &record.canIoMode;
        case qvPropAlias_CanFdIsoMode: return &record.canFdIsoMode;
        case qvPropAlias_IgnoreAppProtocol: return &record.ignoreAppProtocol;
        case qvPropAlias_CanFdBaudRate64: return &record.canFdBaudRate;
        default: return &record.baudRate;
    }
}

}  // namespace

void cAliasList::SetProperty(const std::string& name, uint32_t propertyId, uint32_t size, const void* value) {
    AliasRecord& record = Find(name);
    // The size must match exactly. A larger buffer is refused too, since size is also the number
    // of bytes copied into the field.
    if (GetPropertySize(propertyId) != size) throwAliasError(kelvornErrBufferTooSmall);
    if (propertyId == qvPropAlias_CanIoMode) {
        // The mode is copied out before the test because value is untyped and may not be aligned
        // for a uint32_t.
        uint32_t mode = 0;
        std::memcpy(&mode, value, sizeof mode);
        if (mode > 2) throwAliasError(kelvornErrBadArgument);
    }
    std::memcpy(fieldOf(record, propertyId), value, size);
}

void cAliasList::GetProperty(const std::string& name, uint32_t propertyId, uint32_t size, void* value) {
    AliasRecord& record = Find(name);
    if (GetPropertySize(propertyId) != size) throwAliasError(kelvornErrBufferTooSmall);
    std::memcpy(value, fieldOf(record, propertyId), size);
}

void cAliasList::Remove(const std::string& name) {
    AliasRecord& record = Find(name);
    // The vector is contiguous, so the record's distance from data() is its index: the third
    // record gives 2.
    m_records.erase(m_records.begin() + (&record - m_records.data()));
}

// Only a missing file counts as gone. The file is examined, not opened: an
// open for reading would wait for a writer on a pipe.
bool cAliasList::FileExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    // Other failures, such as a denied permission, answer true, so GetValidAliases keeps the alias
    // of a file it cannot examine.
    return errno != ENOENT;
}

const std::vector<AliasRecord>& cAliasList::GetValidAliases() {
    // Names are gathered as copies first, because Remove erases from the vector and would
    // invalidate the loop over it.
    std::vector<std::string> missing;
    for (const AliasRecord& record : m_records)
        if (!FileExists(record.filePath)) missing.push_back(record.name);
    for (const std::string& name : missing) Remove(name);
    return m_records;
}

void cAliasList::FindAliasByPathAndBaud(const std::string& filePath, uint64_t baudRate, uint32_t size,
                                        char* buffer) {
    if (!buffer || size == 0) throwAliasError(kelvornErrNullPointer);
    // Cleared before the search, so the caller finds an empty string when no record matches and
    // the call throws.
    std::memset(buffer, 0, size);
    for (const AliasRecord& record : m_records) {
        // Both path and rate must match, and the first such record wins. A rate of 0 matches only
        // records that store 0.
        if (equalsIgnoreCase(record.filePath, filePath) && record.baudRate == baudRate) {
            copyCut(record.name, size, buffer);
            return;
        }
    }
    throwAliasError(kelvornErrFileOpen);
}

void cAliasList::DatabaseGet64(const std::string& name, uint32_t size, char* pathBuffer, uint64_t* baudRate,
                               uint8_t* ignoreAppProtocol) {
    if (!pathBuffer || size == 0) throwAliasError(kelvornErrNullPointer);
    std::memset(pathBuffer, 0, size);
    const AliasRecord& record = Find(name);
    copyCut(record.filePath, size, pathBuffer);
    // Both outputs are optional. The flag is reduced to 0 or 1, whatever nonzero value the record
    // holds.
    if (baudRate) *baudRate = record.baudRate;
    if (ignoreAppProtocol) *ignoreAppProtocol = record.ignoreAppProtocol != 0 ? 1 : 0;
}

std::string cAliasList::FormatFile() const {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    // The magnum is written in unsigned form, so -1 appears as 4294967295. The parser reads it as
    // uint32_t and casts it back.
    text += "<KEL-Vorn_Alias_List version=\"1.0\" magnum=\"" + std::to_string(static_cast<uint32_t>(m_magnum)) +
            "\">\n";
    for (const AliasRecord& record : m_records) {
        text += "  <KEL-Vorn_Alias alias=\"" + escapeAliasText(record.name) + "\" filepath=\"" +
                escapeAliasText(record.filePath) + "\" baudrate=\"" + std::to_string(record.baudRate) +
                "\" canfdbaudrate=\"" + std::to_string(record.canFdBaudRate) + "\" caniomode=\"" +
                std::to_string(record.canIoMode) + "\" ignoreapplicationprotocol=\"" +
                std::to_string(record.ignoreAppProtocol) + "\" canfdisomode=\"" +
                std::to_string(record.canFdIsoMode) + "\"/>\n";
    }
    text += "</KEL-Vorn_Alias_List>\n";
    return text;
}

void cAliasList::WriteFile(iAliasFileAccessor& file) {
    // Adding in unsigned arithmetic lets the counter pass 2147483647 and continue at -2147483648
    // without signed overflow. This must come before FormatFile, which writes the new value into
    // the text.
    SetMagnum(static_cast<int32_t>(static_cast<uint32_t>(GetMagnum()) + 1u));
    GetValidAliases();
    std::string utf8;
    // The conversion is finished before Replace is called, so text that cannot be converted leaves
    // the file untouched.
    throwIfAliasError(LocalToUtf8(FormatFile().c_str(), false, utf8));
    file.Replace(utf8);
}

}  // namespace kelvorndb::alias
