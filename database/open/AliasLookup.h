#pragma once
// What the open and convert paths need of the alias store. The store
// installs its functions; until then every alias is unknown (0xBFF63150).
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"

namespace kelvorndb {

struct AliasLookup {
    // File path (locale encoding), baud rate and ignore-application-protocol
    // flag of an alias; 0 or a status code (0xBFF63150 unknown alias).
    int32_t (*databaseGet64)(const char* alias, std::string& filePath, uint64_t& baudRate,
                             uint8_t& ignoreAppProtocol) = nullptr;
    // One alias property into `value` (`size` bytes); 0 or a status code.
    int32_t (*getProperty)(const char* alias, uint32_t propertyId, uint32_t size, void* value) = nullptr;
    // The alias registered for a file and baud rate; 0 or a status code.
    int32_t (*aliasGet64)(const char* filePath, uint64_t baudRate, std::string& alias) = nullptr;
};

void setAliasLookup(const AliasLookup& lookup);
const AliasLookup& aliasLookup();

// The lookups above with the "unknown alias" answer when none is installed.
int32_t lookupAliasDatabase(const char* alias, std::string& filePath, uint64_t& baudRate,
                            uint8_t& ignoreAppProtocol);
int32_t lookupAliasProperty(const char* alias, uint32_t propertyId, uint32_t size, void* value);
int32_t lookupAliasOfFile(const char* filePath, uint64_t baudRate, std::string& alias);

// CAN FD baud rate (0x09140002) and CAN FD ISO mode (0x00140004) of an
// alias into `settings`, each read ignoring failures.
void readAliasCanFdSettings(const char* alias, AliasSettings& settings);

}  // namespace kelvorndb
