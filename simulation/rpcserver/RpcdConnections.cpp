/*
 * Gives each accepted connection a thread and keeps the books that let StopAll end them. Start
 * registers the descriptor and its user's count, the thread serves and then calls Finish to undo
 * both, and a later Start joins it. One mutex guards the shared containers.
 */
#include "simulation/rpcserver/RpcdConnections.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace kelrpcd {

namespace {

constexpr uid_t kUnknownUser = static_cast<uid_t>(-1);

}  // namespace

void tConnections::Start(int fd, tServe serve) {
    const tPeer peer = ReadPeer(fd);
    const bool counted = !peer.IsPrivileged();
    const uid_t user = peer.known ? peer.uid : kUnknownUser;
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Must run under the lock, since it edits m_workers.
    ReapLocked();
    const auto held = m_heldBy.find(user);
    if (counted && held != m_heldBy.end() && held->second >= kConnectionsPerUser) {
        // insert reports true only for a new entry, so a user's repeated refusals print one line
        // until Finish clears the entry.
        if (m_told.insert(user).second)
            std::fprintf(stderr, "kelsim-rpcd: user %ld holds %zu connections; closing further ones\n",
                         user == kUnknownUser ? -1L : static_cast<long>(user), kConnectionsPerUser);
        ::close(fd);
        return;
    }
    auto worker = std::make_unique<tWorker>();
    tWorker* self = worker.get();
    try {
        // The lock is still held here, so even a thread that ends at once waits in Finish until
        // the lines below have registered it.
        worker->thread = std::thread([this, fd, peer, counted, user, self, serve = std::move(serve)] {
            serve(fd, peer);
            Finish(fd, counted, user);
            // Set after Finish has released the mutex; ReapLocked joins while holding it and would
            // otherwise deadlock.
            self->done = true;
        });
    } catch (const std::system_error& failure) {
        std::fprintf(stderr, "kelsim-rpcd: no thread for a connection (%s); closing it\n", failure.what());
        ::close(fd);
        return;
    }
    m_open.insert(fd);
    if (counted) ++m_heldBy[user];
    m_workers.push_back(std::move(worker));
}

void tConnections::StopAll() {
    std::list<std::unique_ptr<tWorker>> workers;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        workers.swap(m_workers);
    }
    // Joined without the lock, because each ending thread needs it in Finish.
    for (const auto& worker : workers) worker->thread.join();
}

void tConnections::ReapLocked() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (!(*it)->done) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        it = m_workers.erase(it);
    }
}

void tConnections::Finish(int fd, bool counted, uid_t user) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    // Closing and erasing under one lock keeps a new connection that gets the same descriptor
    // number from being erased by mistake.
    m_open.erase(fd);
    if (!counted) return;
    if (--m_heldBy[user] == 0) m_heldBy.erase(user);
    m_told.erase(user);
}

}  // namespace kelrpcd
