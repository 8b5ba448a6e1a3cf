#include "simulation/rpcserver/RpcdPathGate.h"

#include <optional>
#include <string>

#include "database/core/DbFileType.h"
#include "kelvorn.h"
#include "kelvornStatus.h"
#include "remote/stubs/RemoteInterface.h"
#include "simulation/rpcserver/RpcdPinnedPath.h"

namespace kelrpcd {

namespace {

using kelvorndb::DbFileType;

constexpr size_t kDatabaseOpenName = 0;
constexpr size_t kSignatureIsDatabaseFile = 0;
constexpr size_t kSignaturePath = 3;
constexpr uint32_t kAliasPathSize = 256;  // as the local API reads an alias's path

void SetText(tValue& value, const std::string& text) {
    value.bytes.assign(text.begin(), text.end());
    value.bytes.push_back(0);
}

// What the local API reads of a file of this type: nothing (a name it
// refuses, an in-memory database), the file, or an AUTOSAR file's folder.
// An SQLite file is opened for writing.
std::optional<tPinKind> KindOfFile(DbFileType type) {
    switch (type) {
        case DbFileType::InMemory:
        case DbFileType::Other:
            return std::nullopt;
        case DbFileType::Autosar:
            return tPinKind::ArxmlFolder;
        case DbFileType::Sqlite:
            return tPinKind::SqliteFile;
        default:
            return tPinKind::ReadFile;
    }
}

int32_t RunPinned(uint32_t operation, std::vector<tValue>& values, size_t at, const std::string& name, tPinKind kind,
                  const tVersion& version, const tPeer& peer) {
    const tPinnedPath pinned(peer, name, kind);
    SetText(values[at], pinned.Path());
    return RunOperation(operation, values, version);
}

// An alias is opened by its name (its settings come with it); the peer
// must reach its file steadily. A name that is no alias opens the database
// open under that name only when the client holds it.
int32_t OpenAlias(std::vector<tValue>& values, const std::string& alias, const tVersion& version,
                  const tPeer& peer, const tClientHandles& handles) {
    char path[kAliasPathSize] = {};
    uint64_t baudRate = 0;
    bool reachable = handles.HoldsDatabaseNamed(alias);
    if (!reachable && qvdbDatabaseGet64(alias.c_str(), sizeof path, path, &baudRate) == 0) {
        const std::optional<tPinKind> kind = KindOfFile(kelvorndb::getFileTypeByExtension(path));
        reachable = kind && PeerReachesSteadily(peer, path, *kind);
    }
    if (!reachable) return kelvornErrAliasUnknown;
    return RunOperation(kelvornRemote::kDbOpenDatabase, values, version);
}

int32_t OpenDatabase(std::vector<tValue>& values, const tVersion& version, const tPeer& peer,
                     const tClientHandles& handles) {
    std::string name = Text(values[kDatabaseOpenName]);
    DbFileType type = kelvorndb::getFileTypeByExtension(name.c_str());
    if (type == DbFileType::Alias) return OpenAlias(values, name, version, peer, handles);
    if (type == DbFileType::NoExtension) {
        // The local API opens such a name as an SQLite file.
        name += ".db";
        type = DbFileType::Sqlite;
    }
    const std::optional<tPinKind> kind = KindOfFile(type);
    if (!kind) return RunOperation(kelvornRemote::kDbOpenDatabase, values, version);
    return RunPinned(kelvornRemote::kDbOpenDatabase, values, kDatabaseOpenName, name, *kind, version, peer);
}

// The signature of a database file reads what its open would; that of any
// other file reads the file.
int32_t FileSignature(std::vector<tValue>& values, const tVersion& version, const tPeer& peer) {
    const std::string path = Text(values[kSignaturePath]);
    std::optional<tPinKind> kind = tPinKind::ReadFile;
    if (values[kSignatureIsDatabaseFile].number != 0) {
        const DbFileType type = kelvorndb::getFileTypeByExtension(path.c_str());
        kind = type == DbFileType::Other ? tPinKind::ReadFile : KindOfFile(type);
    }
    if (!kind) return RunOperation(kelvornRemote::kGetFileSignature64, values, version);
    return RunPinned(kelvornRemote::kGetFileSignature64, values, kSignaturePath, path, *kind, version, peer);
}

}  // namespace

int32_t RunForPeer(uint32_t operation, std::vector<tValue>& values, const tVersion& version, const tPeer& peer,
                   const tClientHandles& handles) {
    if (peer.IsPrivileged()) return RunOperation(operation, values, version);
    switch (operation) {
        case kelvornRemote::kDbOpenDatabase:
            return OpenDatabase(values, version, peer, handles);
        case kelvornRemote::kGetFileSignature64:
            return FileSignature(values, version, peer);
        default:
            return RunOperation(operation, values, version);
    }
}

}  // namespace kelrpcd
