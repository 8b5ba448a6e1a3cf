#pragma once
// The "someip" service of one stack-process connection. Built with every
// shared-memory connection; calls through it hold the connection's mutex.
// Includes Thrift: for IPC code only.
#include <memory>
#include <mutex>

#include "ipstack/idl/SomeIP.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpcClientSomeIP {
public:
    tIpcClientSomeIP(std::mutex& mutex, std::shared_ptr<apache::thrift::protocol::TProtocol> protocol)
        : m_mutex(mutex), m_client(std::move(protocol)) {}

    std::mutex& GetMutex() { return m_mutex; }
    thrift::SomeIPClient& GetClient() { return m_client; }

private:
    std::mutex& m_mutex;
    thrift::SomeIPClient m_client;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
