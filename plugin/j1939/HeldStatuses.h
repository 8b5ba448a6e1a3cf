#pragma once
// Failures kept for a driver object's next calls, oldest first: a newer one
// never replaces one not handed out yet. At most kHeldStatuses are kept;
// when more come before the application takes some, the last kept one
// becomes the holder's "lost" entry, which tells that failures were dropped.
#include <cstddef>
#include <deque>
#include <mutex>

namespace qvJ1939 {

inline constexpr size_t kHeldStatuses = 64;

template <typename tEntry>
class cHeldStatuses {
public:
    explicit cHeldStatuses(const tEntry& lost) : m_lost(lost) {}

    void Push(const tEntry& entry) {
        std::lock_guard lock(m_mutex);
        Keep(entry);
    }
    // A state that lasts (a port that keeps failing) is told once while
    // it is the newest held.
    void PushUnlessNewest(const tEntry& entry) {
        std::lock_guard lock(m_mutex);
        if (!m_entries.empty() && m_entries.back() == entry) return;
        Keep(entry);
    }
    // Hands out the oldest; false when none is held.
    bool Take(tEntry* entry) {
        std::lock_guard lock(m_mutex);
        if (m_entries.empty()) return false;
        *entry = m_entries.front();
        m_entries.pop_front();
        return true;
    }
    size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

private:
    void Keep(const tEntry& entry) {
        if (m_entries.size() < kHeldStatuses)
            m_entries.push_back(entry);
        else
            m_entries.back() = m_lost;
    }

    std::mutex m_mutex;
    std::deque<tEntry> m_entries;
    const tEntry m_lost;
};

}  // namespace qvJ1939
