/*
 * Holds one process-wide set of alias functions and forwards alias questions to it. The set is
 * replaced as a whole by setAliasLookup, and each lookup tests only the function it needs, so a
 * partly filled set works for the functions it has. The CAN FD reader is built on the property
 * lookup.
 */
#include "database/open/AliasLookup.h"

#include "kelvornStatus.h"

namespace kelvorndb {

namespace {
constexpr uint32_t kAliasCanFdBaudRate64 = 0x09140002;
constexpr uint32_t kAliasCanFdIsoMode = 0x00140004;

AliasLookup& installed() {
    static AliasLookup lookup;
    return lookup;
}
}  // namespace

void setAliasLookup(const AliasLookup& lookup) { installed() = lookup; }
const AliasLookup& aliasLookup() { return installed(); }

int32_t lookupAliasDatabase(const char* alias, std::string& filePath, uint64_t& baudRate,
                            uint8_t& ignoreAppProtocol) {
    if (!installed().databaseGet64) return kelvornErrAliasUnknown;
    return installed().databaseGet64(alias, filePath, baudRate, ignoreAppProtocol);
}

int32_t lookupAliasProperty(const char* alias, uint32_t propertyId, uint32_t size, void* value) {
    if (!installed().getProperty) return kelvornErrAliasUnknown;
    return installed().getProperty(alias, propertyId, size, value);
}

int32_t lookupAliasOfFile(const char* filePath, uint64_t baudRate, std::string& alias) {
    // Cleared before the test so that no old alias survives when no function is installed.
    alias.clear();
    if (!installed().aliasGet64) return kelvornErrAliasUnknown;
    return installed().aliasGet64(filePath, baudRate, alias);
}

// Reads into locals and copies each only on status 0, so a property that cannot be read leaves the
// value already in `settings`.
void readAliasCanFdSettings(const char* alias, AliasSettings& settings) {
    uint64_t canFdBaud = 0;
    if (lookupAliasProperty(alias, kAliasCanFdBaudRate64, sizeof canFdBaud, &canFdBaud) == 0)
        settings.canFdBaudRate = canFdBaud;
    uint32_t isoMode = 0;
    if (lookupAliasProperty(alias, kAliasCanFdIsoMode, sizeof isoMode, &isoMode) == 0)
        settings.canFdIsoMode = isoMode;
}

}  // namespace kelvorndb
