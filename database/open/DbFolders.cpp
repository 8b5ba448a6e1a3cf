/*
 * Decides which folder each kind of database file uses. The setters store overrides in a shared
 * array guarded by one mutex, and each getter asks folderPath, which prefers the override and
 * otherwise builds the default folder from its kind number.
 */
#include "database/open/DbFolders.h"

#include <array>
#include <mutex>

#include "foundation/files/kelPathText.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"

namespace kelvorndb {

namespace {

constexpr int kAliasFileFolderKind = 0;
constexpr int kCacheFolderKind = 1;
constexpr int kConfigFolderKind = 15;

// The overrides, read and written under their own lock: the exports run
// unserialised when the API lock cannot be set up.
std::mutex& overridesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Indexed by the value of DbFolder, so the size must grow with that enum.
std::array<std::optional<std::string>, 4>& overrides() {
    static std::array<std::optional<std::string>, 4> values;
    return values;
}

qvpath::cPath folderPath(DbFolder folder, int defaultKind) {
    // Any stored text counts as an override, even an empty one; only a null path given to the
    // setter restores the default.
    if (const auto text = folderOverride(folder)) {
        qvpath::cPath path;
        path.Append(*text);
        return path;
    }
    qvpath::cSysqWrapper wrapper;
    return qvpath::cPath(defaultKind, wrapper);
}

}  // namespace

void setFolderOverride(DbFolder folder, const char* path) {
    std::lock_guard<std::mutex> guard(overridesMutex());
    auto& slot = overrides()[static_cast<std::size_t>(folder)];
    if (path)
        slot = std::string(path);
    else
        slot.reset();
}

std::optional<std::string> folderOverride(DbFolder folder) {
    std::lock_guard<std::mutex> guard(overridesMutex());
    // Returns a copy made under the lock, so the caller can use it after the lock is released.
    return overrides()[static_cast<std::size_t>(folder)];
}

std::string getCacheDirLocalPath() { return folderPath(DbFolder::Cache, kCacheFolderKind).GetLocalPath(); }

std::string getAliasFileDirPath() { return folderPath(DbFolder::AliasFile, kAliasFileFolderKind).GetPath(); }

std::string getConfigDirPath() { return folderPath(DbFolder::Config, kConfigFolderKind).GetPath(); }

// Both /tmp and /tmp/ with a.db give /tmp/a.db; an empty folder gives a.db alone.
std::string appendPathComponent(const std::string& folder, const std::string& component) {
    if (folder.empty()) return component;
    if (folder.back() == '/') return folder + component;
    return folder + "/" + component;
}

}  // namespace kelvorndb
