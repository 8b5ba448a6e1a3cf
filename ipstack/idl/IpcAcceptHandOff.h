#pragma once
// The hand-off of an accepted connection from a Thrift serve loop
// (TServerFramework::serve) to the connection's thread. The serve loop
// keeps its references to the last accepted connection's socket,
// transports and protocols until it comes back to accept the next one. A
// connection's thread waits for that before its first read: it then holds
// the last references and frees the connection's objects itself, after its
// own last use of them.
// Only for a server whose serve loop accepts again after every connection
// (without a limit of concurrent clients): a connection accepted by hand
// would wait for ever.
// Includes Thrift: for IPC code only.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransport.h>

namespace nKELVRNIPSTACK_LIB_23_8 {

class tAcceptHandOff {
public:
    // The number of the accept now running.
    uint64_t Current();
    // The serve loop starts another accept.
    void NextAccept();
    // The serve loop ended or serves again.
    void Serving(bool serving);
    // Waits until the serve loop has left the accept numbered `accept`.
    void WaitPast(uint64_t accept);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_accepts = 0;
    bool m_serving = true;
};

// An accepted connection whose first read waits for its hand-off.
class tHandedOffSocket : public apache::thrift::transport::TSocket {
public:
    // `interruptListener` as TSocket takes it (may be null).
    tHandedOffSocket(THRIFT_SOCKET descriptor, std::shared_ptr<tAcceptHandOff> handOff,
                     std::shared_ptr<THRIFT_SOCKET> interruptListener = nullptr);

    uint32_t read(uint8_t* buffer, uint32_t length) override;

    // Waits for the hand-off the first time; later calls return at once.
    // The connection's thread alone calls it.
    void AwaitHandOff();

private:
    std::shared_ptr<tAcceptHandOff> m_handOff;
    const uint64_t m_accept;
    bool m_handedOff = false;
};

// A listening socket whose accepted connections are tHandedOffSocket.
class tHandOffServerSocket : public apache::thrift::transport::TServerSocket {
public:
    explicit tHandOffServerSocket(const std::string& path);

    void listen() override;
    // The serve loop closes the socket once it has left its loop and let go
    // of the last connection.
    void close() override;

protected:
    std::shared_ptr<apache::thrift::transport::TTransport> acceptImpl() final;
    // Accepts one connection; the serve loop has let go of the previous one.
    virtual std::shared_ptr<apache::thrift::transport::TTransport> AcceptNext();
    std::shared_ptr<apache::thrift::transport::TSocket> createSocket(THRIFT_SOCKET client) override;
    const std::shared_ptr<tAcceptHandOff>& HandOff() const { return m_handOff; }

private:
    std::shared_ptr<tAcceptHandOff> m_handOff = std::make_shared<tAcceptHandOff>();
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
