#pragma once
// A file a peer names, opened with the peer's own rights and handed to the
// local API under a path the peer cannot change: a link in a folder of the
// server's own to the open file, or there copies of the .arxml files of an
// AUTOSAR file's folder (so what the local API writes beside the file, an
// import's log, is not written in the peer's folder). What the
// peer may not reach gets a path that does not exist, so the local API
// answers as for a missing file.
#include <mutex>
#include <string>

#include "simulation/rpcserver/RpcdPeer.h"

namespace kelrpcd {

enum class tPinKind {
    ReadFile,     // a regular file the peer may read
    // The folder of an AUTOSAR file: no user but root and the server's own
    // may change it, and the peer may read each of its .arxml files.
    ArxmlFolder,
    // A regular file the peer may read and write: the local API opens an
    // SQLite file for writing and refuses a path with a link, so it keeps
    // its path, which no user but root and the server's own may change.
    SqliteFile,
};

class tPinnedPath {
public:
    // Pins `name` for `peer`; pins of the whole server are made and used
    // one at a time (the local API's database calls run one at a time too).
    tPinnedPath(const tPeer& peer, const std::string& name, tPinKind kind);
    ~tPinnedPath();
    tPinnedPath(const tPinnedPath&) = delete;
    tPinnedPath& operator=(const tPinnedPath&) = delete;

    // The path the local API gets: its last component is the name's.
    const std::string& Path() const { return path_; }

private:
    bool OpenAsPeer(const tPeer& peer, const std::string& name);
    bool Link();

    std::unique_lock<std::mutex> lock_;
    tPinKind kind_;
    int fd_ = -1;        // the file or its folder, opened as the peer
    int folderFd_ = -1;  // the server's folder of links
    int keyFd_ = -1;     // the pin's own folder in it
    std::string key_;
    std::string base_;
    std::string path_;
};

// Whether the peer may reach `path` as `kind` says and no user but root and
// the server's own can change the folders that lead to it (as written and
// as resolved): for a file the
// local API must open by that path itself (the file of an alias).
bool PeerReachesSteadily(const tPeer& peer, const std::string& path, tPinKind kind);

}  // namespace kelrpcd
