#pragma once
// A stop of a threaded Thrift server that may come from any thread, also
// before the server listens: Thrift loses a stop that comes before, and its
// stop reads the listening socket's state without a lock. The stop is
// applied once the server listens, after it.
#include <functional>
#include <mutex>

namespace apache::thrift::server {
class TThreadedServer;
}

namespace nKELVRNIPSTACK_23_8 {

class tServeStop {
public:
    // Stops `server` now when it listens, else once it does.
    void Request(apache::thrift::server::TThreadedServer& server);
    bool IsRequested() const;
    // From the server's preServe event: it listens now. Runs the listening
    // callback first.
    void Listening(apache::thrift::server::TThreadedServer& server);
    // What runs once the server listens (it owns its name then); set before serving.
    void SetOnListening(std::function<void()> callback) { m_onListening = std::move(callback); }

private:
    // Sets `own`; stops `server` when `other` was set already.
    void SetAndStopAfter(bool& own, const bool& other, apache::thrift::server::TThreadedServer& server);

    mutable std::mutex m_mutex;
    bool m_requested = false;
    bool m_listening = false;
    std::function<void()> m_onListening;
};

}  // namespace nKELVRNIPSTACK_23_8
