#pragma once
// gmock doubles of the stack object, a network interface and its IPsec
// support: what reaches them is checked by expectations. Constructors and
// destructors are defined in MockIpStack.cpp, and the strict forms are
// classes of their own, so the mocked methods compile once.
#include <gmock/gmock.h>

#include "ipstack/ip/iIpStack.h"

namespace ipcservertest {

using namespace nKELVRNIPSTACK_23_8;

class MockIPsec : public iIPsec {
public:
    MockIPsec();
    ~MockIPsec() override;
    // The returned context is what a test expects to see again in StartPolicy.
    MOCK_METHOD(int64_t, AddPolicy, (const std::string& peerAddress, uint32_t mode), (override));
    MOCK_METHOD(void, StartPolicy, (int64_t policyContext), (override));
};

class MockNetIf : public iNetIf {
public:
    MockNetIf();
    ~MockNetIf() override;
    MOCK_METHOD(void, BringUp, (), (override));
    MOCK_METHOD(void, Start, (), (override));
    MOCK_METHOD(void, Stop, (), (override));
    MOCK_METHOD(void, BringDown, (), (override));
    MOCK_METHOD(std::string, GetProperty, (uint32_t propertyId), (override));
    MOCK_METHOD(void, SetProperty, (uint32_t propertyId, const std::string& value), (override));
    // Passes ownership to the caller, whereas GetIPsec below returns a plain pointer whose object
    // the test must keep alive.
    MOCK_METHOD(std::unique_ptr<iIPsec>, CreateIPsec, (), (override));
    MOCK_METHOD(iIPsec*, GetIPsec, (), (override));
};

class MockIpStack : public iIpStack {
public:
    MockIpStack();
    ~MockIpStack() override;
    MOCK_METHOD(std::string, GetProperty, (uint32_t propertyId), (override));
    // Returns a plain pointer, so an interface double must outlive the calls that use it.
    MOCK_METHOD(iNetIf*, GetNetIf, (uint32_t netifIndex), (override));
    MOCK_METHOD(std::vector<iNetIf*>, GetNetIfs, (), (override));
    MOCK_METHOD(uint32_t, GetNumNetIfs, (), (override));
    MOCK_METHOD(void, Initialize, (const tIpStackConfig& config), (override));
    // The record is filled in place; an action has to push the interfaces into `info` itself.
    MOCK_METHOD(void, GetInfo, (tIpStackInfo & info), (override));
    MOCK_METHOD(int, socket, (int domain, int type, int protocol, kelerr::Status& status), (override));
    MOCK_METHOD(int, close, (int s, kelerr::Status& status), (override));
    MOCK_METHOD(int, bind, (int s, const qvsockaddr* name, int namelen, kelerr::Status& status), (override));
    MOCK_METHOD(int, accept, (int s, qvsockaddr* addr, int* addrlen, kelerr::Status& status), (override));
    MOCK_METHOD(int, connect, (int s, const qvsockaddr* name, int namelen, kelerr::Status& status), (override));
    MOCK_METHOD(int, listen, (int s, int backlog, kelerr::Status& status), (override));
    MOCK_METHOD(int, recvfrom,
                (int s, void* buffer, int len, int flags, qvsockaddr* from, int* fromlen, kelerr::Status& status),
                (override));
    MOCK_METHOD(int, sendto,
                (int s, const void* data, int len, int flags, const qvsockaddr* to, int tolen, kelerr::Status& status),
                (override));
    MOCK_METHOD(int, setsockopt,
                (int s, int level, int optname, const void* optval, int optlen, kelerr::Status& status), (override));
    MOCK_METHOD(int, getsockopt, (int s, int level, int optname, void* optval, int* optlen, kelerr::Status& status),
                (override));
    MOCK_METHOD(int, getsockname, (int s, qvsockaddr* name, int* namelen, kelerr::Status& status), (override));
    MOCK_METHOD(int, getpeername, (int s, qvsockaddr* name, int* namelen, kelerr::Status& status), (override));
    MOCK_METHOD(int, shutdown, (int s, int how, kelerr::Status& status), (override));
    // The sets are input and output at once: an action reads the sockets up to `count` and then
    // overwrites the set with the ready ones. A null time-out stands for waiting without limit.
    MOCK_METHOD(int, select,
                (tDescriptorSet * readfds, tDescriptorSet* writefds, tDescriptorSet* exceptfds,
                 const qvtimeval* timeout, kelerr::Status& status),
                (override));
    MOCK_METHOD(int, select_socket, (int s, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status),
                (override));
    MOCK_METHOD(int, recv_tcp_high_level,
                (int s, void* buffer, int len, int mode, int timeoutMs, int* received, kelerr::Status& status),
                (override));
    MOCK_METHOD(int, sendto_high_level,
                (int s, const void* data, int len, const qvsockaddr* to, int tolen, int timeoutMs, int* sent,
                 kelerr::Status& status),
                (override));
    MOCK_METHOD(int, recv_udp_high_level,
                (int s, void* buffer, int len, qvsockaddr* from, int* fromlen, int timeoutMs, int* received,
                 kelerr::Status& status),
                (override));
    // There is no status here, so an error shows in the return value alone. On success the action
    // creates the chain and hands it over through `result`.
    MOCK_METHOD(int, getaddrinfo,
                (const char* node, const char* service, const qvaddrinfo* hints,
                 std::unique_ptr<tAddrinfoCAdapter>& result),
                (override));
    MOCK_METHOD(int, getnameinfo,
                (const qvsockaddr* addr, int addrlen, char* host, int hostlen, char* serv, int servlen, int flags,
                 kelerr::Status& status),
                (override));
    MOCK_METHOD(uint32_t, inet_addr, (const char* text), (override));
    MOCK_METHOD(std::string, inet_ntoa, (uint32_t address), (override));
    MOCK_METHOD(int, inet_aton, (const char* text, uint32_t* address), (override));
    // Success is the returned buffer and failure is nullptr, unlike the neighbouring calls that
    // return an int.
    MOCK_METHOD(const char*, inet_ntop, (int family, const void* source, char* buffer, int size, kelerr::Status& status),
                (override));
    MOCK_METHOD(int, inet_pton, (int family, const char* text, void* destination, kelerr::Status& status),
                (override));
    MOCK_METHOD(std::string, GetType, (), (override));
    MOCK_METHOD(void, ChargeConnection, (int s, uint32_t owner, int leftovers, int together), (override));
};

// A call that no expectation matches fails the test, where the plain mock would just print a
// warning.
class StrictMockIPsec final : public testing::StrictMock<MockIPsec> {
public:
    StrictMockIPsec();
    ~StrictMockIPsec() override;
};

class StrictMockNetIf final : public testing::StrictMock<MockNetIf> {
public:
    StrictMockNetIf();
    ~StrictMockNetIf() override;
};

// The form the handler tests use. Calls made during clean-up count as well, so closes and linger
// queries need expectations before the server goes away.
class StrictMockIpStack final : public testing::StrictMock<MockIpStack> {
public:
    StrictMockIpStack();
    ~StrictMockIpStack() override;
};

// The server asks each socket it closes for a client (clear, detach, stop)
// for its linger first; the mock's answer leaves the linger off.
inline void AllowLingerQueries(MockIpStack& stack) {
    using ::testing::_;
    // Matches the linger option alone; other getsockopt calls still need their own expectation.
    // Without an action gmock returns 0 and leaves the value buffer untouched, and no call at all
    // is fine too.
    EXPECT_CALL(stack, getsockopt(_, QV_SOL_SOCKET, QV_SO_LINGER, _, _, _)).Times(::testing::AnyNumber());
}

// Sets `code` at a location of the stack, as a failing socket call does.
inline void FailWith(kelerr::Status& status, int32_t code) {
    // Fills in the status and nothing else. The mock action must still return its own failure
    // value, for example -1 after FailWith(status, -13822), or nullptr for inet_ntop.
    status.SetCodeWithLocation(code, kelerr::SourceLocation{"stack.cpp", 7, "kelvrnipstackp", "stack_error"});
}

}  // namespace ipcservertest
