/*
 * Finds the source file behind a database name and decides whether the open cache still matches
 * it. resolveSourcePath takes a source file's name as its path and looks an alias up;
 * checkFreshness then compares the signature row, importer version, format version and source
 * identity in turn. It returns early at the first mismatch and clears needImport only when every
 * check has passed.
 */
#include "database/open/SourceResolution.h"

#include "database/core/DatabaseSignature.h"
#include "database/core/DbFileType.h"
#include "database/core/DbStatus.h"
#include "database/open/AliasLookup.h"
#include "database/open/CacheNames.h"
#include "database/open/DebugLog.h"
#include "database/open/FileSignature.h"
#include "database/open/ImporterDispatch.h"
#include "database/open/OpenFileIds.h"
#include "database/open/SourceIdentity.h"
#include "foundation/files/kelPathText.h"
#include "kelvornStatus.h"

namespace kelvorndb {

int32_t resolveSourcePath(const std::string& name, DbFileType type, std::string& sourcePath,
                          AliasSettings* aliasSettings) {
    sourcePath.clear();
    if (aliasSettings) *aliasSettings = AliasSettings{};
    switch (type) {
        case DbFileType::Fibex:
        case DbFileType::Dbc:
        case DbFileType::Kcd:
        case DbFileType::Ldf:
        case DbFileType::Autosar:
            sourcePath = name;
            return 0;
        case DbFileType::Alias: {
            uint64_t baudRate = 0;
            uint8_t ignore = 0;
            int32_t code = lookupAliasDatabase(name.c_str(), sourcePath, baudRate, ignore);
            if (code == kelvornErrAliasUnknown) {
                const auto* entry = sourceCacheMap().find(Utf8PathToLocal(name.c_str()));
                // An alias found in neither place throws instead of returning a code, so entry is
                // not null below. openDatabaseByName catches this, closes its slot and rethrows.
                if (!entry) throwDbError(kFileOpenByName, __LINE__, kelvornErrAliasUnknown);
                sourcePath = entry->first;
            } else if (code != 0) {
                return code;
            }
            // saveDatabase passes null here, as it needs only the path.
            if (aliasSettings) {
                aliasSettings->baudRate = baudRate;
                aliasSettings->ignoreAppProtocol = ignore;
                readAliasCanFdSettings(name.c_str(), *aliasSettings);
            }
            return 0;
        }
        default:
            return logStatusLine(kelvornErrDbUnknownFileType, __LINE__, __FILE__);
    }
}

Freshness checkFreshness(const std::string& source, DbIndex index) {
    Freshness result;
    SourceSignature signature;
    if (getFileSignatureOfSource(source, signature) != 0) return result;
    uint32_t version = 0, importerVersion = 0;
    int64_t time = 0;
    uint64_t size = 0;
    cEnsStatus status;
    readDatabaseSignature(index, &version, &time, &size, &importerVersion, nullptr, nullptr, status);
    if (status.GetCode() == kelvornErrDbRowNotFound && status.IsFatal()) {
        // An empty cache is imported without being recreated.
        result.mustRecreate = false;
        return result;
    }
    // Any other non-empty status, fatal or not, counts as a mismatch.
    if (!status.IsEmpty()) return result;
    // FIBEX sources are exempt from this comparison: their stored importer version may differ from
    // kImporterVersion.
    if (getFileTypeByExtension(source.c_str()) != DbFileType::Fibex && importerVersion != kImporterVersion)
        return result;
    // The sizes are compared by their low 32 bits, so 4294967301 and 5 agree here; the identity
    // check below compares the size in full.
    if (version != kCacheFormatVersion || time != signature.time ||
        static_cast<uint32_t>(size) != static_cast<uint32_t>(signature.size))
        return result;
    // Same time and size is not enough: the very file at the very path.
    SourceIdentity identity;
    if (!readSourceIdentity(source, identity) || !cacheKeepsSourceIdentity(index, identity)) return result;
    result.needImport = false;
    result.mustRecreate = false;
    return result;
}

}  // namespace kelvorndb
