#pragma once
// Notices connections whose peer has closed while their own thread is busy
// elsewhere (a call waiting in the stack does not read its connection): one
// thread polls every watched descriptor for a hang-up and runs the action
// given for it, once. A watch that is forgotten before its descriptor
// closes never runs; one still held when the descriptor closes is dropped
// without running.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace nKELVRNIPSTACK_23_8 {

class tHangUpWatch {
public:
    using tAction = std::function<void()>;

    // Starts the watching thread; without one (no thread, no event
    // descriptor), Watch watches nothing.
    tHangUpWatch();
    // Ends the thread; actions do not run after it returns.
    ~tHangUpWatch();
    tHangUpWatch(const tHangUpWatch&) = delete;
    tHangUpWatch& operator=(const tHangUpWatch&) = delete;

    // Runs `onHangUp` on the watching thread once the peer of the
    // connected socket `descriptor` has closed; 0 when nothing is watched.
    uint64_t Watch(int descriptor, tAction onHangUp);
    // No action of `id` starts after this returns.
    void Forget(uint64_t id);

private:
    struct tEntry {
        int descriptor;
        tAction action;
    };
    void Run();
    void Wake();

    std::mutex m_mutex;
    // Held while an action runs, so that Forget waits for a running one.
    std::mutex m_running;
    std::map<uint64_t, tEntry> m_entries;
    uint64_t m_nextId = 1;
    bool m_ending = false;
    int m_wake = -1;
    std::thread m_thread;
};

}  // namespace nKELVRNIPSTACK_23_8
