/*
 * Keeps the watched sockets in a map under m_mutex, from which one thread rebuilds its poll list
 * on every round. Adding, forgetting and ending change the state first and then write to an event
 * descriptor, which breaks the poll so that the thread sees the change. A reported entry leaves
 * the map before its action runs, so the action runs at most once.
 */
#include "ipstack/ipc/tHangUpWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace nKELVRNIPSTACK_23_8 {

tHangUpWatch::tHangUpWatch() {
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) return;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        ::close(m_wake);
        // The constructor still completes, so the destructor will run: -1 keeps it from closing
        // the descriptor again.
        m_wake = -1;
    }
}

tHangUpWatch::~tHangUpWatch() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    if (m_thread.joinable()) {
        Wake();
        m_thread.join();
    }
    if (m_wake >= 0) ::close(m_wake);
}

uint64_t tHangUpWatch::Watch(int descriptor, tAction onHangUp) {
    if (descriptor < 0 || !m_thread.joinable()) return 0;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_nextId++;
        m_entries.emplace(id, tEntry{descriptor, std::move(onHangUp)});
    }
    Wake();
    return id;
}

// Must not be called from an action: the watching thread holds m_running while the action runs, so
// waiting for it there would never end.
void tHangUpWatch::Forget(uint64_t id) {
    if (id == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase(id);
    }
    Wake();
    // An action taken out before the erase may be running: wait for it.
    std::lock_guard<std::mutex> running(m_running);
}

void tHangUpWatch::Wake() {
    const uint64_t one = 1;
    while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void tHangUpWatch::Run() {
    std::vector<pollfd> polled;
    std::vector<uint64_t> ids;
    for (;;) {
        polled.assign(1, pollfd{m_wake, POLLIN, 0});
        ids.assign(1, 0);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_ending) return;
            for (const auto& [id, entry] : m_entries) {
                // No events asked: a hang-up, an error or a closed
                // descriptor is reported all the same.
                polled.push_back(pollfd{entry.descriptor, 0, 0});
                ids.push_back(id);
            }
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;
        if (polled[0].revents != 0) {
            uint64_t drained = 0;
            while (::read(m_wake, &drained, sizeof drained) < 0 && errno == EINTR) {
            }
        }
        for (size_t i = 1; i < polled.size(); ++i) {
            const short events = polled[i].revents;
            if (events == 0) continue;
            // Taken before the entry is looked up: a concurrent Forget has either erased the entry
            // already, or waits here until its action is done.
            std::unique_lock<std::mutex> running(m_running);
            tAction action;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_ending) return;
                const auto found = m_entries.find(ids[i]);
                if (found == m_entries.end()) continue;
                if ((events & (POLLHUP | POLLERR)) != 0 && (events & POLLNVAL) == 0) {
                    action = std::move(found->second.action);
                }
                // Erased whatever the event was, since a hang-up left in the list would make every
                // following poll return at once.
                m_entries.erase(found);
            }
            if (action) action();
        }
    }
}

}  // namespace nKELVRNIPSTACK_23_8
