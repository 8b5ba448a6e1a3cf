#pragma once
// The alias store of the process: the alias file "kelvornAlias.xml" in the
// alias-file folder, and the back ends of the alias exports. Every back end
// opens and locks the file, brings the process's list up to date, works on
// it, rewrites the file after a change and releases the lock. Failures are
// thrown as status exceptions; the exports turn them into their status.
// Callers hold the API lock.
#include <cstdint>
#include <memory>
#include <string>

namespace kelvorndb::alias {

class cAutoAliasList;
class iVornApi;

inline constexpr char kAliasFileName[] = "kelvornAlias.xml";

// Opens the store; the first call of the process fixes the file's folder.
// While a store is open in this process, the same store is handed out again.
std::shared_ptr<cAutoAliasList> openAliasStore();
// The alias file path (locale encoding) once the store was initialised, else "".
std::string aliasFilePath();
// Drops the process's list, API object and file path, as at unload; the
// next operation initialises the store again.
void releaseAliasStore();

void aliasAdd64(const char* name, const char* filePath, uint64_t baudRate);
void aliasAdd(const char* name, const char* filePath, uint32_t baudRate);
void aliasSetProperty(const char* name, uint32_t propertyId, uint32_t size, const void* value);
void aliasGetPropertySize(uint32_t propertyId, uint32_t* size);
void aliasGetProperty(const char* name, uint32_t propertyId, uint32_t size, void* value);
void aliasRemove(const char* name);
void aliasGet64(const char* filePath, uint64_t baudRate, uint32_t size, char* aliasBuffer);
void databaseGet64(const char* name, uint32_t pathSize, char* pathBuffer, uint64_t* baudRate,
                   uint8_t* ignoreAppProtocol);
void aliasGetList(const char* target, uint32_t aliasSize, char* aliasBuffer, uint32_t pathSize,
                  char* pathBuffer, uint32_t* count);
void aliasGetListSizes(const char* target, uint32_t* aliasSize, uint32_t* pathSize);

}  // namespace kelvorndb::alias
