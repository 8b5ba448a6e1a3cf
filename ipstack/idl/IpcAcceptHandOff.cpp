/*
 * Numbers each accept of a Thrift listening socket and holds a connection's first read back until
 * that number has been passed. acceptImpl raises the count before it accepts, so a socket that
 * createSocket makes during accept 3 stores 3, and its reader goes on once accept 4 begins.
 * Closing the listening socket ends the serving state, which frees the readers that no further
 * accept would release. The serve loop and the connection threads share the count and the state
 * under one mutex.
 */
#include "ipstack/idl/IpcAcceptHandOff.h"

#include "ipstack/idl/IpcTransport.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;

uint64_t tAcceptHandOff::Current() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepts;
}

void tAcceptHandOff::NextAccept() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_accepts;
    }
    m_changed.notify_all();
}

void tAcceptHandOff::Serving(bool serving) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serving = serving;
    }
    m_changed.notify_all();
}

void tAcceptHandOff::WaitPast(uint64_t accept) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before the first sleep, so a hand-off that came before the read is
    // not missed.
    m_changed.wait(lock, [&] { return !m_serving || m_accepts > accept; });
}

tHandedOffSocket::tHandedOffSocket(THRIFT_SOCKET descriptor, std::shared_ptr<tAcceptHandOff> handOff,
                                   std::shared_ptr<THRIFT_SOCKET> interruptListener)
    : TSocket(descriptor, std::move(interruptListener)),
      m_handOff(std::move(handOff)),
      m_accept(m_handOff->Current()) {}

uint32_t tHandedOffSocket::read(uint8_t* buffer, uint32_t length) {
    AwaitHandOff();
    return TSocket::read(buffer, length);
}

void tHandedOffSocket::AwaitHandOff() {
    if (m_handedOff) return;
    m_handOff->WaitPast(m_accept);
    m_handedOff = true;
}

tHandOffServerSocket::tHandOffServerSocket(const std::string& path) : TServerSocket(path) { MakeCloseOnExec(*this); }

void tHandOffServerSocket::listen() {
    // Set before listening, so that connections accepted after an earlier close wait again.
    m_handOff->Serving(true);
    TServerSocket::listen();
}

void tHandOffServerSocket::close() {
    TServerSocket::close();
    m_handOff->Serving(false);
}

std::shared_ptr<TTransport> tHandOffServerSocket::acceptImpl() {
    m_handOff->NextAccept();
    return AcceptNext();
}

std::shared_ptr<TTransport> tHandOffServerSocket::AcceptNext() { return TServerSocket::acceptImpl(); }

std::shared_ptr<TSocket> tHandOffServerSocket::createSocket(THRIFT_SOCKET client) {
    return std::make_shared<tHandedOffSocket>(client, m_handOff,
                                              interruptableChildren_ ? pChildInterruptSockReader_ : nullptr);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
