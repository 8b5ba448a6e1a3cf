#pragma once
// What a client of the IP-stack IPC checks before it trusts a server: the
// user the server runs as, right after connecting and before anything is
// sent, and a bound on every wait for the server's reply.
// Includes Thrift: for IPC code only.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// How long a client waits for a server that answers promptly: a connect in
// a full listen queue, a send into a server that does not read, a reply
// that does not come. No call that the server answers without waiting for
// the network takes this long.
inline constexpr int kReplyTimeoutMs = 30000;

// The bound in force (kReplyTimeoutMs unless a test set another).
int ReplyTimeoutMs();
// Tests only: a shorter bound for the connections made from now on.
void SetReplyTimeoutMs(int milliseconds);

// Whether a server running as `serverUid` may serve this process: root or
// the user this process runs as (effective user).
bool IsTrustedServerUser(uid_t serverUid);

// The server behind a connected Unix socket runs as a trusted user, else
// a transport error (type UNKNOWN) that names the user. A socket that is
// not connected (the listen queue stayed full) fails as not open.
void CheckServerCredentials(int socketDescriptor, const std::string& endpointName);

// Whether `failure` is CheckServerCredentials refusing a server's user.
bool IsUntrustedServerRefusal(const apache::thrift::transport::TTransportException& failure);

// Adds to `status` (which holds a code) why a server was not reached: the
// transport failure as "internal_error" and, when nothing listens under its
// name or an untrusted user's server does, the elaboration `notRunningTerm`
// or `untrustedTerm` (none for a null term).
void AppendUnreachedServer(kelerr::Status& status, const apache::thrift::transport::TTransportException& failure,
                           const char* notRunningTerm, const char* untrustedTerm);

// A Thrift socket that sends and receives with the reply bound and checks
// the server's user as soon as it is connected; a refused server's socket
// is closed before anything was written to it. Its descriptor is
// close-on-exec. A connect refused while a socket listens under the name
// is tried again within the bound; one refused with nothing listening
// fails at once.
class tCheckedSocket : public apache::thrift::transport::TSocket {
public:
    tCheckedSocket(const std::string& path, std::shared_ptr<apache::thrift::TConfiguration> configuration,
                   std::string endpointName);
    void open() override;
    // Receive and send wait at most the socket's time-out in all, however
    // many signals interrupt the wait. A receive that finds nothing waits in
    // a poll for input.
    uint32_t read(uint8_t* buffer, uint32_t length) override;
    uint32_t write_partial(const uint8_t* buffer, uint32_t length) override;

    // Bytes received since the socket was made.
    uint64_t Received() const { return m_received; }

private:
    class tRestOfBound;
    // Waits for input until the receive time-out counted from `start` has
    // passed (then a TIMED_OUT transport error); returns early on a signal.
    void WaitForInput(std::chrono::steady_clock::time_point start);
    // Sets the socket's time-out `option` alone; the bound stays as set.
    void SetTimeout(int option, int milliseconds);

    std::string m_endpointName;
    int m_boundMs;
    uint64_t m_received = 0;
};

// A probe of a server: connects on a connection of its own and returns the
// question to ask on it, which the server answers at once; either throws
// when it fails.
using tServerProbe = std::function<std::function<void()>()>;

// What a probe found.
enum class tProbeOutcome {
    kAnswered,   // the question got a reply, a refusal or a status
    kClosed,     // connected, then the server closed the connection (end of
                 // file, a refused send): one at its cap of a user's connections
    kNoReply,    // connected, but no reply within the bound, or a broken one
    kUntrusted,  // a server of another user holds the name
    kUnreached,  // the connect failed: nothing listens, or its queue stayed full
};

// Runs `probe` and its question. A cancellation of the calling thread acts
// only once the probe is over.
tProbeOutcome ProbeServer(const tServerProbe& probe);

// Whether the server is there and serves: it answered, or closed the
// probe's connection.
inline bool ServerAnswered(tProbeOutcome outcome) {
    return outcome == tProbeOutcome::kAnswered || outcome == tProbeOutcome::kClosed;
}

// The wait for the first byte of a reply on one connection. A call that
// the server answers promptly waits at most ReplyTimeoutMs(), the socket's
// receive time-out, which bounds the poll each read waits in. A call that
// may block by design (a receive, an accept, a select, starting a stack)
// waits as long as the server still answers: each time the bound passes
// without a reply, the probe asks the server something on another
// connection; when the probe finds no server (its connect fails, or its
// question gets no reply within the bound or a broken one), or the
// connection has no probe, the call times out. A server that closes the
// probe's connection (one at its cap of a user's connections) is there.
// Not thread-safe: the connection's owner serialises its calls.
class tReplyWait {
public:
    explicit tReplyWait(std::shared_ptr<apache::thrift::transport::TSocket> socket);

    void SetProbe(tServerProbe probe) { m_probe = std::move(probe); }

    // Marks the calls made while it lives as calls that may block.
    class tMayBlock {
    public:
        explicit tMayBlock(tReplyWait& wait) : m_wait(wait), m_previous(wait.m_mayBlock) { wait.m_mayBlock = true; }
        ~tMayBlock() { m_wait.m_mayBlock = m_previous; }
        tMayBlock(const tMayBlock&) = delete;
        tMayBlock& operator=(const tMayBlock&) = delete;

    private:
        tReplyWait& m_wait;
        bool m_previous;
    };

    // Runs `read`, which reads the reply's first bytes, and runs it again
    // while the call may still be answered: after a time-out that came
    // before any byte of the reply. Throws a transport error of type
    // TIMED_OUT when the wait ran out.
    void ReadReply(const std::function<void()>& read);

private:
    std::shared_ptr<apache::thrift::transport::TSocket> m_socket;
    tCheckedSocket* m_checked;  // null on a socket that counts nothing
    int m_bound;                // the receive time-out the socket has
    tServerProbe m_probe;
    bool m_mayBlock = false;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
