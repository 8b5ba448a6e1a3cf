#pragma once
// The connections being served, a thread each, so that a stop can end
// them. A user other than root and the server's own holds at most
// kConnectionsPerUser at once (peers that cannot be told count as one
// user); a connection beyond that, or one whose thread cannot start, is
// closed at once and said on stderr.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "simulation/rpcserver/RpcdPeer.h"

namespace kelrpcd {

inline constexpr size_t kConnectionsPerUser = 64;

class tConnections {
public:
    using tServe = std::function<void(int fd, const tPeer& peer)>;

    // Serves accepted connection `fd` with `serve` on a thread of its own,
    // then closes it; closes it at once when refused.
    void Start(int fd, tServe serve);
    // Ends every connection and waits for its thread.
    void StopAll();

private:
    struct tWorker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    // Threads that have ended are joined when the next connection starts.
    void ReapLocked();
    void Finish(int fd, bool counted, uid_t user);

    std::mutex m_mutex;
    std::set<int> m_open;
    std::map<uid_t, size_t> m_heldBy;  // connections of each bounded user
    std::set<uid_t> m_told;            // users refused since they last were below the bound
    std::list<std::unique_ptr<tWorker>> m_workers;
};

}  // namespace kelrpcd
